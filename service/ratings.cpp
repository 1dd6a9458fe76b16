// The ratings list: finished matches gathered from the master file, rated
// in the order they were decided, and written as two text files.
#include "service/ratings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "config/door_extras.h"
#include "platform/files.h"
#include "service/context.h"
#include "service/events.h"
#include "service/host.h"
#include "service/league_slot.h"
#include "service/master.h"

namespace service {

namespace {

constexpr int MAX_PLAYERS = 150;
constexpr int RATING_ROWS = 18;

// One match folded from its game slots. The two arrays share an index: names[0] and points[0]
// belong to seat 1, names[1] and points[1] to seat 2.
struct finished_match {
  int32_t decided;   // the last finish_time of its games
  int first;         // its first slot: the order of matches decided at once
  char names[2][NAME_SIZE];
  int points[2];
  int games;
};


// Dividing by 100.0 keeps fractions: experience 0 gives 5.0, 150 gives 3.5, and 400 meets the flat
// 1.0 without a jump.
double factor(int experience) { return experience < 400 ? std::max(1.0, 5.0 - experience / 100.0) : 1.0; }

// In a finished game turn holds the winner's seat. Only 1 and 2 pass, because finished_matches
// uses turn - 1 as an index into points.
bool finished(const rating_game& r) {
  return (r.status == ST_FINISHED || r.status == ST_EXPIRED) && (r.turn == 1 || r.turn == 2);
}

// The matches every game of which is finished, Expert, between the same two
// players as the first game's.
std::vector<finished_match> finished_matches(const std::vector<rating_game>& recs) {
  std::vector<finished_match> out;
  int count = static_cast<int>(recs.size());
  for (int slot = 0; slot < count; slot++) {
    const rating_game& r = recs[slot];
    // When a match's first slot fails here the whole match stays unrated, since its later slots
    // are passed over below.
    if (!finished(r) || r.skill == 0 || r.player_count < 2) continue;
    int f = r.group_first, e = r.group_end;
    // A group range that can't hold this slot makes the game a match of its own. Slot 7 with a
    // range of 0 to 0 becomes 7 to 8.
    if (f < 0 || e > count || slot < f || slot >= e || e - f > 255) f = slot, e = slot + 1;
    if (slot != f) continue;  // rated once, from its first game
    finished_match m{};
    m.first = f;
    m.games = e - f;
    std::memcpy(m.names, r.seat_name, sizeof m.names);
    bool whole = true;
    for (int g = f; g < e && whole; g++) {
      const rating_game& x = recs[g];
      // Names must match seat by seat, as points are added by seat number. The compares stop at
      // NAME_SIZE because a full field may have no NUL.
      whole = finished(x) && x.skill != 0 && (g == slot || (x.group_first == r.group_first && x.group_end == r.group_end)) &&
              std::strncmp(x.seat_name[0], r.seat_name[0], NAME_SIZE) == 0 &&
              std::strncmp(x.seat_name[1], r.seat_name[1], NAME_SIZE) == 0;
      // Leaves before the addition, so an unfinished game's turn is never used as an index.
      if (!whole) break;
      m.points[x.turn - 1] += x.points;
      m.decided = std::max(m.decided, x.finish_time);
    }
    // Equal totals name no winner, so such a match is not rated.
    if (whole && m.points[0] != m.points[1]) out.push_back(m);
  }
  // Each rating builds on the ones before it, so the order changes the results. First slots are
  // unique, which settles every tie.
  std::stable_sort(out.begin(), out.end(), [](const finished_match& a, const finished_match& b) {
    return a.decided < b.decided || (a.decided == b.decided && a.first < b.first);
  });
  return out;
}

// Finds a player by exact name, letter case included, or adds one with the starting values.
// Returns null when a new name meets a full list. The pointer is good only while the list doesn't
// reallocate.
rated_player* find_player(std::vector<rated_player>& list, std::unordered_map<std::string, size_t>& index,
                          const char* name) {
  std::string n(name, strnlen(name, NAME_SIZE));
  auto found = index.find(n);
  if (found != index.end()) return &list[found->second];
  if (list.size() >= MAX_PLAYERS) return nullptr;
  // Must come before the push_back: the size now is the position the new player will take.
  index.emplace(n, list.size());
  list.push_back(rated_player{});
  list.back().name = n;
  return &list.back();
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

bool ratings_on() {
  config::door_extras x = config::door_extras_defaults();
  config::read_door_extras(home_dir() + config::DOOR_EXTRAS_NAME, &x);
  return x.ratings != 0;
}

}  // namespace

// Works from the gap's absolute size, then gives the higher side the rest of 1. For 1500 against
// 1700 over 4 games the exponent is 200 * 2 / 2000 = 0.2, so the chances are about 0.39 and 0.61.
double match_chance(double own, double other, int n) {
  double d = std::fabs(own - other);
  double underdog = 1.0 / (std::pow(10.0, d * std::sqrt(static_cast<double>(n)) / 2000.0) + 1.0);
  return own <= other ? underdog : 1.0 - underdog;
}

void rate_match(rated_player& winner, rated_player& loser, int n) {
  if (n < 1) n = 1;
  // Taken once, before either rating moves, and the factors are read before experience grows. Two
  // new players over 4 games: 4 * 2 * 0.5 = 4, times 5, gives 1520 and 1480. With unequal
  // experience the gain and the loss differ.
  double change = 4.0 * std::sqrt(static_cast<double>(n)) * match_chance(loser.rating, winner.rating, n);
  winner.rating += change * factor(winner.experience);
  loser.rating -= change * factor(loser.experience);
  winner.experience += n;
  loser.experience += n;
  winner.matches++;
  loser.matches++;
}

// League slots still yield an entry, with a status that finished() rejects, because
// finished_matches takes a position in the vector as the slot number.
rating_game rating_game_of(const game_record& r) {
  rating_game g;
  // A league game is rated in the league's list, beside the BBS's own.
  g.status = is_league_slot(r) ? static_cast<int8_t>(ST_EMPTY) : r.status;
  g.turn = r.turn;
  g.skill = r.skill;
  g.player_count = r.player_count;
  g.points = r.points;
  g.group_first = r.group_first;
  g.group_end = r.group_end;
  g.finish_time = r.finish_time;
  std::memcpy(g.seat_name, r.seat_name, sizeof g.seat_name);
  return g;
}

std::vector<rated_player> ratings_from_records(const std::vector<rating_game>& recs) {
  std::vector<rated_player> list;
  std::unordered_map<std::string, size_t> index;
  list.reserve(MAX_PLAYERS);  // find_player's pointers stay good while it grows
  for (const finished_match& m : finished_matches(recs)) {
    int w = m.points[0] > m.points[1] ? 0 : 1;
    rated_player* a = find_player(list, index, m.names[w]);
    // A match needs both players in the list; otherwise no rating changes.
    if (!a) continue;
    size_t at = a - list.data();
    rated_player* b = find_player(list, index, m.names[1 - w]);
    if (!b) continue;
    rate_match(list[at], *b, m.games);
  }
  // Sorted only after the last match, since index holds positions in the unsorted list.
  std::stable_sort(list.begin(), list.end(),
                   [](const rated_player& a, const rated_player& b) { return a.rating > b.rating; });
  return list;
}

bool read_all_records(std::vector<rating_game>* recs) {
  if (!open_master()) return false;
  recs->clear();
  recs->reserve(static_cast<size_t>(game_count()));
  bool ok = scan_records(
      [](int, game_record& r, void* ctx) { static_cast<std::vector<rating_game>*>(ctx)->push_back(rating_game_of(r)); },
      recs);
  close_master();
  return ok;
}

std::vector<rated_player> ratings_from_games() {
  std::vector<rating_game> recs;
  if (!read_all_records(&recs)) return {};
  return ratings_from_records(recs);
}

// Lines are built with a bare LF and converted once at the end. Short lists are padded to
// RATING_ROWS, so the text keeps its 23 lines.
static std::string ratings_text_of(const std::vector<rated_player>& list, bool ansi) {
  std::string out;
  if (ansi) out += "\x1b[1;33m";
  out += "\n                          Backgammon Ratings\n\n";
  if (ansi) out += "\x1b[1;37m";
  out += "    Rank  Player                 Rating   Matches  Experience\n\n";
  int rows = std::min(RATING_ROWS, static_cast<int>(list.size()));
  for (int i = 0; i < rows; i++) {
    const rated_player& p = list[i];
    char line[120];
    if (ansi) {
      std::snprintf(line, sizeof line, "%c[1;%dm", 27, i % 6 + 31);
      out += line;
    }
    std::string name = p.name.substr(0, 20);
    // Done on the cut copy, one byte for one, so the column width holds and the list keeps the
    // real name.
    neutralise_display_codes(name.data());
    std::snprintf(line, sizeof line, "    %4d  %-20s %8.2f  %7d  %10d\n", i + 1, name.c_str(), p.rating, p.matches,
                  p.experience);
    out += line;
  }
  for (int i = rows; i < RATING_ROWS; i++) out += "\n";
  return crlf(out);
}

std::string ratings_text(bool ansi) { return ratings_text_of(ratings_from_games(), ansi); }

// Swaps the file name and keeps the directory: "out/rank.asc" gives "out/ratings.asc" below
// home_dir(), while an absolute path stays absolute.
std::string ratings_path(bool ansi) {
  std::string base = ansi ? settings().ansi_rankings_path : settings().ascii_rankings_path;
  size_t cut = base.rfind('/');
  std::string dir = cut == std::string::npos ? std::string() : base.substr(0, cut + 1);
  std::string path = dir + (ansi ? "ratings.ans" : "ratings.asc");
  return path[0] == '/' ? path : home_dir() + path;
}

void write_ratings() {
  // Asked before the scan, so a switched-off list costs no read of the master file.
  if (!ratings_on()) return;
  std::vector<rating_game> recs;
  if (read_all_records(&recs)) write_ratings_from(recs);
}

void write_ratings_from(const std::vector<rating_game>& recs) {
  // Asked here too, as write_rankings calls this directly.
  if (!ratings_on()) return;
  std::vector<rated_player> list = ratings_from_records(recs);
  for (bool ansi : {false, true}) {
    std::string text = ratings_text_of(list, ansi);
    std::string path = ratings_path(ansi);
    if (!platform::write_file_atomic(path, text.data(), text.size())) {
      log_file_error(path, "ratings file not written");
      char msg[160];
      std::snprintf(msg, sizeof msg, "%s ratings file not created using %s as path.\n", ansi ? "ANSI" : "ASCII",
                    path.c_str());
      print(msg);
    }
  }
}

}  // namespace service
