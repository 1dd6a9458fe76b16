// The rankings files: every finished Expert game with points is tallied per
// player, and three side-by-side lists (by points, by games won, by
// winning percentage) are written as plain text and with ANSI colours.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "service/ratings.h"
#include "service/context.h"
#include "service/events.h"
#include "service/host.h"
#include "service/league_slot.h"
#include "service/master.h"
#include "service/rankings.h"
#include "service/status.h"

namespace service {

namespace {

constexpr int MAX_PLAYERS = 150;
constexpr int RANK_ROWS = 18;
constexpr int MIN_PCT_GAMES = 5;

struct result {
  char rank_name[NAME_SIZE];
  int16_t games;
  int16_t wins;
  int32_t score;  // net points; 2000 games of up to 192 points overflow 16 bits
};

struct rank_row {
  char row_name[21];
  int row_player;
  int32_t row_value;
  int row_games;
};

struct rankings {
  std::vector<result> results;                        // reserved whole: the index points into it
  std::unordered_map<std::string_view, int> index;    // rank_name -> its entry
  std::vector<rank_row> by_points, by_wins, by_pct;
};


void tally(rankings& rk, const game_record& r) {
  int st = r.status;
  if ((st != ST_FINISHED && st != ST_EXPIRED) || r.skill == 0 || r.points == 0) return;
  if (is_league_slot(r)) return;  // the league's own list counts it, with the players' BBSes
  if (rk.results.capacity() < MAX_PLAYERS) rk.results.reserve(MAX_PLAYERS);
  for (int k = 0; k < seats_of(r); k++) {
    result* e = nullptr;
    // Exact, as strncmp over the field: the name up to its NUL.
    std::string_view name(r.seat_name[k], strnlen(r.seat_name[k], NAME_SIZE));
    auto found = rk.index.find(name);
    if (found != rk.index.end()) {
      e = &rk.results[found->second];
    } else {
      if (rk.results.size() >= MAX_PLAYERS) continue;
      rk.results.push_back(result{});
      e = &rk.results.back();
      set_text(e->rank_name, r.seat_name[k]);
      rk.index.emplace(std::string_view(e->rank_name, strnlen(e->rank_name, NAME_SIZE)),
                       static_cast<int>(rk.results.size() - 1));
    }
    e->games++;
    if (r.turn == k + 1) {
      e->wins++;
      e->score += r.points;  // unsigned: 128 to 192 are wins, never losses
    } else {
      e->score -= r.points;
    }
  }
}

rank_row row_for(const rankings& rk, int idx, int32_t value) {
  rank_row row{};
  set_text(row.row_name, rk.results[idx].rank_name);
  neutralise_display_codes(row.row_name);
  row.row_player = idx;
  row.row_value = value;
  row.row_games = rk.results[idx].games;
  return row;
}

void build_lists(rankings& rk) {
  int n = static_cast<int>(rk.results.size());
  int rows = std::min(RANK_ROWS, n);
  std::vector<int> idx(n);
  auto reset = [&] { for (int i = 0; i < n; i++) idx[i] = i; };
  std::vector<result>& res = rk.results;
  auto points_order = [&](int a, int b) {
    return res[a].score > res[b].score || (res[a].score == res[b].score && res[a].wins > res[b].wins);
  };
  reset();
  std::stable_sort(idx.begin(), idx.end(), points_order);
  for (int r = 0; r < rows; r++) rk.by_points.push_back(row_for(rk, idx[r], res[idx[r]].score));
  reset();
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
    return res[a].wins > res[b].wins || (res[a].wins == res[b].wins && res[a].games < res[b].games);
  });
  for (int r = 0; r < rows; r++) rk.by_wins.push_back(row_for(rk, idx[r], res[idx[r]].wins));
  for (result& e : res) e.score = e.games >= MIN_PCT_GAMES ? static_cast<int32_t>(e.wins) * 1000 / e.games : 0;
  reset();
  std::stable_sort(idx.begin(), idx.end(), points_order);
  for (int r = 0; r < rows; r++) rk.by_pct.push_back(row_for(rk, idx[r], res[idx[r]].score));
}

void colour(std::string& out, int player) {
  char seq[16];
  char num[8];
  std::snprintf(num, sizeof num, "%d", player % 6 + 31);
  std::snprintf(seq, sizeof seq, "%c[1;%sm", 27, num);
  out += seq;
}

// Each name is cut to its column, so that a row stays one line of a
// caller's 80-column screen (wider, it wraps and scrolls the title away).
std::string format(const rankings& rk, bool ansi, bool winners_only) {
  std::string out;
  char cell[96];
  if (ansi) out += "\x1b[1;33m";
  out += "\n                          Backgammon Rankings\n\n";
  if (ansi) out += "\x1b[1;37m";
  out += "    by Points                by Games Won             by Winning Percentage\n";
  // Under its heading, what the percentage list counts.
  std::snprintf(cell, sizeof cell, "%57s(%d games or more)\n", "", MIN_PCT_GAMES);
  out += cell;
  int rows = static_cast<int>(rk.by_points.size());
  if (rows == 0) {
    // An empty table would look like a broken file.
    out += "\n                        No ranked game has finished yet.\n";
    for (int r = 2; r < RANK_ROWS; r++) out += "\n";
    return out;
  }
  for (int r = 0; r < rows; r++) {
    const rank_row& p = rk.by_points[r];
    if (ansi) colour(out, p.row_player);
    if (winners_only && p.row_value <= 0) {
      std::snprintf(cell, sizeof cell, "%25s", " ");
    } else {
      std::snprintf(cell, sizeof cell, "%5d %-17.17s  ", static_cast<int>(p.row_value), p.row_name);
    }
    out += cell;

    const rank_row& w = rk.by_wins[r];
    if (ansi) colour(out, w.row_player);
    int losses = w.row_games - static_cast<int>(w.row_value);
    char record[24];
    std::snprintf(record, sizeof record, "%d-%d", static_cast<int>(w.row_value), losses);
    if (winners_only && w.row_value < losses) {
      std::snprintf(cell, sizeof cell, "%28s", " ");
    } else {
      std::snprintf(cell, sizeof cell, "%7s %-18.18s  ", record, w.row_name);
    }
    out += cell;

    const rank_row& q = rk.by_pct[r];
    if (ansi) colour(out, q.row_player);
    char pct[16];
    if (q.row_value == 1000) {
      std::snprintf(pct, sizeof pct, "1.000");
    } else {
      std::snprintf(pct, sizeof pct, " .%03d", static_cast<int>(q.row_value));
    }
    if (q.row_value == 0 || (winners_only && q.row_value < 500)) {
      std::snprintf(cell, sizeof cell, "%25s", " ");
    } else {
      std::snprintf(cell, sizeof cell, "%5s %-19.19s", pct, q.row_name);
    }
    out += cell;
    out += "\n";
  }
  for (int r = rows; r < RANK_ROWS; r++) out += "\n";
  return out;
}

// Every record of the master file in one read; the fields are kept in
// *recs for the ratings, which the same rebuild writes.
bool gather(rankings& rk, std::vector<rating_game>* recs = nullptr) {
  if (!open_master()) return false;
  struct ctx_t {
    rankings* rk;
    std::vector<rating_game>* recs;
  } ctx{&rk, recs};
  if (recs) {
    recs->clear();
    recs->reserve(static_cast<size_t>(game_count()));
  }
  scan_records(
      [](int, game_record& r, void* p) {
        ctx_t* c = static_cast<ctx_t*>(p);
        tally(*c->rk, r);
        if (c->recs) c->recs->push_back(rating_game_of(r));
      },
      &ctx);
  close_master();
  build_lists(rk);
  return true;
}

// DOS text mode: the files a BBS shows have CR LF line ends.
std::string crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 64);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The writer and SendRankings agree on where the file is: below the
// service's directory unless the path is absolute.
std::string rankings_file(const char* name) { return name[0] == '/' ? std::string(name) : home_dir() + name; }

void write_one(const rankings& rk, bool ansi) {
  const char* name = ansi ? settings().ansi_rankings_path : settings().ascii_rankings_path;
  std::string text = crlf(format(rk, ansi, settings().winners_only != 0));
  bool ok = platform::write_file_atomic(rankings_file(name), text.data(), text.size());
  char msg[128];
  if (ok) {
    if (trace_on() && !local_mode()) print(ansi ? "ANSI rankings file created." : "ASCII rankings file created.");
  } else {
    log_file_error(rankings_file(name), "rankings file not written");
    std::snprintf(msg, sizeof msg, "%s rankings file not created using %s as path.\n", ansi ? "ANSI" : "ASCII",
                  name);
    print(msg);
    // The old file would go on showing standings without this win; a
    // missing file is rebuilt at the next visit (rebuild_missing_rankings).
    platform::file_remove(rankings_file(name).c_str());
  }
}

}  // namespace

std::string rankings_text(bool ansi) {
  rankings rk;
  if (!gather(rk)) return std::string();
  return crlf(format(rk, ansi, settings().winners_only != 0));
}

// Two nodes rebuilding at once: the one that read the games first could
// write last and leave out the other's win. A lock on a byte past the share
// file's end (no file layout changes) makes the rebuilds take turns; after
// about three seconds a node goes ahead anyway, as before.
static bool take_rankings_turn() { return take_share_turn(RANKINGS_LOCK, 300); }

void write_rankings() {
  open_share();
  bool turn = take_rankings_turn();
  rankings rk;
  std::vector<rating_game> recs;
  bool ok = gather(rk, &recs);
  if (ok) {
    write_one(rk, false);
    write_one(rk, true);
    write_ratings_from(recs);  // in the same turn: a rebuild of one never interleaves with another node's
  }
  // The DOS original printed its free memory here; it says nothing on Linux.
  if (turn && share_handle() >= 0) platform::unlock_byte(share_handle(), RANKINGS_LOCK);
}

void rebuild_missing_rankings() {
  if (platform::file_exists(rankings_file(settings().ascii_rankings_path).c_str()) &&
      platform::file_exists(rankings_file(settings().ansi_rankings_path).c_str()))
    return;
  write_rankings();
}

}  // namespace service
