// The game history and the match export: matches played through the
// service in this process the way the board program's door turn plays
// them (the same requests in the same order, seat 2 in its mirrored view),
// exported, and imported by GNU Backgammon in its text mode, whose final
// position and score must be the service's. Also a damaged history file,
// the purge, and the match file names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/position.h"
#include "game/position_block.h"
#include "game/state.h"
#include "game/turn.h"
#include "link/link.h"
#include "link/payloads.h"
#include "service/dice.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "service/history.h"
#include "service/league_slot.h"
#include "service/record.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/export.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "service/status.h"
#include "gnubg_import.h"
#include "tests/link/local_requests.h"
#include "tests/common/contexts.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;
using game::gs;
using namespace gnubg_import;

namespace {

struct scratch {
  tvxtest::temp_dir temp;  // kept with TVX_KEEP_TEST_DIRS
  fs::path dir{temp.path};
  explicit scratch(const char* name) : temp("tvx_history_" + std::string(name)) {
    fs::create_directories(dir / "export");
  }
  ~scratch() {
    service::close_master();
    service::close_share();
  }
  std::string home() const { return dir.string() + "/"; }
};

void open_as(const scratch& d, const char* caller) {
  service::close_master();
  service::close_share();
  ASSERT_TRUE(service::local_start(d.home(), caller));
  service::set_trace(false);
}

void close_all() {
  service::close_master();
  service::close_share();
}

using linktest::send_slot;
void send_none(uint8_t code) { lnk::send_frame(code, nullptr, 0); }

service::game_record stored(const scratch& d, int slot) {
  open_as(d, "NOBODY");
  service::game_record r{};
  EXPECT_TRUE(service::read_record_into(slot, &r));
  close_all();
  return r;
}

void store(const scratch& d, int slot, const service::game_record& r) {
  open_as(d, "NOBODY");
  service::current_record() = r;
  service::write_record(slot);
  close_all();
}

const char* const NAMES[3] = {"", "ALICE", "BOB"};

// ALICE asks for a match of `games` games and BOB joins and starts it, as
// the lobby does; the first slot.
int new_match(const scratch& d, int games) {
  open_as(d, NAMES[1]);
  lnk::new_game_request g{};
  g.skill = 1;  // expert: counted in the rankings
  g.match_games = static_cast<uint8_t>(games);
  g.forfeit_days = 5;
  uint8_t req[lnk::NEW_GAME_SIZE];
  lnk::encode_new_game(g, req);
  lnk::send_frame(lnk::SendingNew, req, sizeof req);
  uint8_t byte = 0;
  lnk::receive_link_byte(&byte);
  int slot = byte - 1;
  open_as(d, NAMES[2]);
  linktest::join_placed_game(slot);
  close_all();
  return slot;
}

// One caller's visit of one game, as the board program's door turn makes
// it: lock, record, position (mirrored for seat 2), the caller's actions,
// the end of the turn, the position stored, unlock.
struct visit {
  int slot, seat;
  service::game_record rec{};

  visit(const scratch& d, int slot_, int seat_) : slot(slot_), seat(seat_) {
    open_as(d, NAMES[seat]);
    uint8_t reply[lnk::REPLY_BUF];
    send_slot(lnk::LockGame, slot);
    uint8_t locked = 0;
    lnk::receive_link_byte(&locked);
    EXPECT_EQ(locked, lnk::LOCK_TAKEN);
    send_slot(lnk::SendGame, slot);
    int n = lnk::receive_frame(reply, lnk::SendGame);
    service::decode_game_reply(reply, n, &rec);
    send_none(lnk::SendMain);
    n = lnk::receive_frame(reply, lnk::MainData);
    tvxtest::fresh_board();
    game::game_state& s = gs();
    game::reset_routes();
    game::unpack_result u = game::unpack_position(reply, n < 0 ? 0 : n, &s);
    EXPECT_NE(u, game::BLOCK_DAMAGED);
    if (u == game::BLOCK_NEW_GAME) game::reset_position();
    s.bbs_mode = 0;  // the test sends SetWinner itself
    s.local_player = static_cast<int16_t>(seat);
    s.roller = rec.turn;
    if (s.pos.moves_left == 0) s.roller = static_cast<int16_t>(s.roller % 2 + 1);
    s.other_player = static_cast<int16_t>(3 - s.roller);
    s.own_bar = 26, s.own_tray = 24, s.other_bar = 27, s.other_tray = 25;
    if (seat == 2) game::mirror_position(&s, nullptr);
  }

  void send_position() {
    game::game_state& s = gs();
    if (seat == 2) game::mirror_position(&s, nullptr);
    uint8_t block[game::POSITION_BLOCK_SIZE];
    game::pack_position(s, block);
    lnk::send_frame(lnk::MainData, block, sizeof block);
    if (seat == 2) game::mirror_position(&s, nullptr);
  }

  // As the board does with a door that referees: the position that shows
  // the end, then SetWinner.
  void send_winner(int w, int points) {
    send_position();
    uint8_t b[lnk::WINNER_SIZE];
    lnk::encode_winner(lnk::winner_request{static_cast<uint8_t>(w), static_cast<uint8_t>(points)}, b);
    lnk::send_frame(lnk::SetWinner, b, sizeof b);
  }

  void declare(int w) {
    game::declare_winner(w);
    send_winner(w, game::game_points(w));
  }

  // The caller's roll, played with hits first, then the first legal move
  // along the caller's route.
  void roll(int d0, int d1, bool hits) {
    game::game_state& s = gs();
    s.roller = static_cast<int16_t>(seat);
    s.other_player = static_cast<int16_t>(3 - seat);
    // The door rolls: the test's dice through the door's test setting.
    std::string listed = std::to_string(d0) + std::to_string(d1);
    service::door_test_rolls(listed.c_str());
    send_none(lnk::RollDice);
    uint8_t reply[lnk::REPLY_BUF];
    int n = lnk::receive_frame(reply, lnk::RollDice);
    service::door_test_rolls(nullptr);
    lnk::dice_reply got = lnk::decode_dice(reply, n);
    EXPECT_EQ(got.d0, d0);
    EXPECT_EQ(got.d1, d1);
    game::start_roll(d0, d1);
    send_position();  // the roll is stored before a checker moves
    game::check_dice_usable(s.pos.doubles);
    while (s.pos.moves_left > 0 && s.pos.winner == 0) {
      bool moved = false;
      for (int pass = 0; pass < 2 && !moved; pass++) {
        for (int i = 0; i <= 24 && !moved; i++) {
          int from = s.route[seat][i];
          if (s.pos.board[from].owner != seat || s.pos.board[from].count == 0) continue;
          if (s.pos.board[26].count > 0 && from != 26) continue;  // the board takes only the bar's checker then
          for (int j = i + 1; j <= 25 && !moved; j++) {
            int to = s.route[seat][j];
            bool hit = to < 24 && s.pos.board[to].owner == 3 - seat && s.pos.board[to].count == 1;
            if (pass == 0 && (!hit || !hits)) continue;
            if (!game::try_move(from, to)) continue;
            if (game::enforce_both_dice()) continue;
            moved = true;
          }
        }
      }
      if (!moved) break;
    }
    if (s.pos.winner) send_winner(s.pos.winner, game::game_points(s.pos.winner));
  }

  // The caller shut the opponent out on the bar with this roll.
  bool extra_turn() {
    game::game_state& s = gs();
    if (s.pos.double_offered_by || s.pos.end_reason || s.pos.winner || s.pos.board[27].count == 0) return false;
    for (int k = 18; k <= 23; k++)
      if (s.pos.board[k].owner != seat || s.pos.board[k].count < 2) return false;
    return true;
  }

  // Leaves the game: the end of the turn, the position, the lock.
  void leave() {
    game::game_state& s = gs();
    if (s.pos.turn_started == 1 && s.pos.moves_left == 0) {
      s.pos.turn_started = 0;
      s.pos.end_turn_pending = 1;
    }
    if (s.pos.end_turn_pending) {
      s.pos.end_turn_pending = 0;
      s.pos.last_move_count = s.moves_made;
      send_none(lnk::EndTurn);
    }
    send_position();
    send_slot(lnk::UnlockGame, slot);
    close_all();
  }
};

// Plays a whole turn of the seat on turn with dice from `dice`, extra
// turns included, hitting where it can while `hits`; true while the game
// goes on.
bool play_turn(const scratch& d, int slot, std::mt19937& dice, bool hits = true) {
  service::game_record r = stored(d, slot);
  if (service::stored_state(r.status) != service::ST_PLAY) return false;
  visit v(d, slot, r.turn);
  for (int rolls = 0; rolls < 20; rolls++) {
    v.roll(static_cast<int>(dice() % 6) + 1, static_cast<int>(dice() % 6) + 1, hits);
    if (!v.extra_turn()) break;
    gs().pos.notice_flags |= 1;
    gs().pos.turn_started = 0;
    gs().pos.end_turn_pending = 1;
    v.send_position();
  }
  bool going = gs().pos.winner == 0;
  v.leave();
  return going;
}

void double_offer(const scratch& d, int slot) {
  visit v(d, slot, stored(d, slot).turn);
  gs().pos.double_offered_by = static_cast<int8_t>(v.seat);
  gs().pos.turn_started = 1;
  v.leave();
}

void double_answer(const scratch& d, int slot, bool take) {
  visit v(d, slot, stored(d, slot).turn);
  game::game_state& s = gs();
  ASSERT_NE(s.pos.double_offered_by, 0);
  s.pos.notice_flags |= 4;
  int doubler = s.pos.double_offered_by;
  if (take) {
    s.pos.cube_owner = static_cast<int8_t>(v.seat);
    s.pos.cube_value = static_cast<int8_t>(s.pos.cube_value * 2);
    s.pos.turn_started = 1;
    s.pos.double_offered_by = 0;
  } else {
    v.declare(doubler);
    s.pos.double_offered_by = 0;
  }
  v.leave();
}

void resign(const scratch& d, int slot) {
  visit v(d, slot, stored(d, slot).turn);
  gs().pos.end_reason = 1;
  v.declare(3 - v.seat);
  v.leave();
}

// The seat not on turn claims the game its idle opponent left.
void claim(const scratch& d, int slot, int end_reason) {
  service::game_record r = stored(d, slot);
  int idle = r.turn - 1;
  r.turn_end_time[idle] -= 30 * 86400;
  r.turn_end_time[1 - idle] -= 30 * 86400;
  store(d, slot, r);
  visit v(d, slot, 3 - r.turn);
  gs().pos.notice_flags |= 2;
  gs().pos.end_reason = static_cast<int8_t>(end_reason);
  v.declare(v.seat);
  v.leave();
}

// Exports every match and checks each file against the service: the games
// GNU Backgammon read, their winners and points, the final position of the
// last game; and, for every game, that its history replays to the stored
// position. Returns the files' texts.
std::vector<std::string> export_and_compare(const scratch& d, int first, int games) {
  std::vector<std::string> texts;
  open_as(d, "NOBODY");
  int n = service::export_matches((d.dir / "export").string());
  close_all();
  EXPECT_GE(n, 1);
  service::game_record r0 = stored(d, first);
  fs::path mat = d.dir / "export" / service::match_file_name(first, r0.seat_name[0], r0.seat_name[1]);
  std::ifstream f(mat);
  std::stringstream text;
  text << f.rdbuf();
  texts.push_back(text.str());
  EXPECT_FALSE(text.str().empty()) << mat;
  if (gnubg_program().empty()) {
    ADD_FAILURE() << "GNU Backgammon (gnubg) is not installed; scripts/setup installs it";
    return texts;
  }
  gnubg_result g = import_match(d.dir, mat);
  EXPECT_TRUE(g.ran) << text.str();
  EXPECT_EQ(static_cast<int>(g.games.size()), games) << text.str();
  int last_board[28] = {};
  for (int i = 0; i < games && i < static_cast<int>(g.games.size()); i++) {
    service::game_record r = stored(d, first + i);
    bool over = service::stored_state(r.status) == service::ST_FINISHED && r.points > 0;
    EXPECT_EQ(g.games[i].winner, over ? r.turn : 0) << "game " << i + 1 << "\n" << text.str();
    EXPECT_EQ(g.games[i].points, over ? r.points : 0) << "game " << i + 1 << "\n" << text.str();
    open_as(d, "NOBODY");
    int replayed[28];
    service::replay_position(service::read_history(first + i), replayed);
    close_all();
    stored_board(r, last_board);
    for (int k = 0; k < 28; k++) EXPECT_EQ(replayed[k], last_board[k]) << "game " << i + 1 << " slot " << k;
  }
  // The side on roll comes first or second; the pair must be the stored one.
  std::vector<int> one = side_of(last_board, 1), two = side_of(last_board, 2);
  bool same = (g.board[0] == one && g.board[1] == two) || (g.board[0] == two && g.board[1] == one);
  EXPECT_TRUE(same) << text.str();
  return texts;
}

std::vector<service::history_event> history_of(const scratch& d, int slot) {
  open_as(d, "NOBODY");
  std::vector<service::history_event> h = service::read_history(slot);
  close_all();
  return h;
}

bool has(const std::vector<service::history_event>& h, char kind, int seat) {
  for (const auto& e : h)
    if (e.kind == kind && e.seat == seat) return true;
  return false;
}

// ---- the tests ----

// Played to the last checker, a double taken on the way: hits and entries
// from the bar come with the play; the whole game reaches GNU Backgammon.
TEST(HistoryExport, GamesPlayedOutImportWithTheSamePositionAndScore) {
  for (unsigned seed : {7u, 1234u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    scratch d(("played" + std::to_string(seed)).c_str());
    int slot = new_match(d, 1);
    std::mt19937 dice(seed);
    for (int t = 0; t < 6; t++) play_turn(d, slot, dice);
    double_offer(d, slot);
    double_answer(d, slot, true);
    int turns = 0;
    while (play_turn(d, slot, dice, turns < 20) && turns < 400) turns++;
    service::game_record r = stored(d, slot);
    ASSERT_EQ(r.status, service::ST_FINISHED);
    std::vector<service::history_event> h = history_of(d, slot);
    ASSERT_TRUE(has(h, 'D', 1) || has(h, 'D', 2));
    ASSERT_TRUE(has(h, 'A', 1) || has(h, 'A', 2));
    std::string text = export_and_compare(d, slot, 1)[0];
    EXPECT_NE(text.find("Doubles => 2"), std::string::npos);
    EXPECT_NE(text.find("Takes"), std::string::npos);
    EXPECT_NE(text.find('*'), std::string::npos) << "a hit";
    EXPECT_NE(text.find("bar/"), std::string::npos) << "an entry from the bar";
    EXPECT_NE(text.find("/off"), std::string::npos);
  }
}

// Endings before the last checker, in one match of four games: a double
// dropped, a resignation, a forfeit scored like one, a forfeit scored 0;
// the file's scores run on from game to game.
TEST(HistoryExport, DropResignationAndForfeitsImport) {
  scratch d("endings");
  int first = new_match(d, 4);
  std::mt19937 dice(99);
  for (int g = 0; g < 4; g++)
    for (int t = 0; t < 5 + g; t++) play_turn(d, first + g, dice);
  double_offer(d, first);
  double_answer(d, first, false);
  resign(d, first + 1);
  for (int t = 0; t < 40; t++) play_turn(d, first + 2, dice);  // long enough to score
  claim(d, first + 2, 1);
  claim(d, first + 3, 2);
  EXPECT_TRUE(has(history_of(d, first), 'X', 3 - stored(d, first).turn));
  EXPECT_TRUE(has(history_of(d, first + 1), 'R', 3 - stored(d, first + 1).turn));
  EXPECT_TRUE(has(history_of(d, first + 2), 'F', stored(d, first + 2).turn));
  EXPECT_EQ(stored(d, first + 3).points, 0);
  std::string text = export_and_compare(d, first, 4)[0];
  EXPECT_NE(text.find("Drops"), std::string::npos);
  EXPECT_NE(text.find(" Game 4\n"), std::string::npos);
}

// A history file damaged in the middle gives the events before the damage;
// the game goes on and the export still works.
TEST(HistoryFile, DamagedFileIsReadUpToTheDamageAndNeverStopsAVisit) {
  scratch d("damaged");
  int slot = new_match(d, 1);
  std::mt19937 dice(5);
  for (int t = 0; t < 4; t++) play_turn(d, slot, dice);
  open_as(d, "NOBODY");
  std::string path = service::history_path(slot);
  close_all();
  std::string text;
  {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    text = s.str();
  }
  ASSERT_GE(history_of(d, slot).size(), 4u);
  size_t second = text.find('\n') + 1;
  struct damage {
    const char* what;
    std::string bytes;
    size_t events;
  };
  const damage cases[] = {
      {"a line of junk", text.substr(0, second) + "T 9 9 9 9\n" + text.substr(second), 1},
      {"a move off the board", text.substr(0, second) + "T 1 3 1 1 40 2\n" + text.substr(second), 1},
      {"binary bytes", text.substr(0, second) + std::string("\0\xff\x01T", 4) + "\n" + text.substr(second), 1},
      {"a cut last line", text.substr(0, text.size() - 2), history_of(d, slot).size() - 1},
      {"an endless line", std::string(3 << 20, 'T'), 0},
  };
  for (const damage& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::binary) << c.bytes;
    EXPECT_EQ(history_of(d, slot).size(), c.events);
    open_as(d, "NOBODY");
    EXPECT_EQ(service::export_matches((d.dir / "export").string()), 1);
    close_all();
  }
  // A history that does not start with the game (kept from before, or
  // mixed up): the file holds the game up to the turn that cannot be
  // played, and GNU Backgammon still reads it.
  std::ofstream(path, std::ios::binary) << text.substr(0, second) + "T 2 6 5 1 5 10\n" + text.substr(second);
  open_as(d, "NOBODY");
  ASSERT_EQ(service::export_matches((d.dir / "export").string()), 1);
  close_all();
  if (!gnubg_program().empty()) {
    gnubg_result g = import_match(d.dir, d.dir / "export" / "game0001-ALICE-BOB.mat");
    EXPECT_TRUE(g.ran);
    EXPECT_EQ(g.games.size(), 1u);
  }
  std::ofstream(path, std::ios::binary) << text.substr(0, second) + "junk\n";
  EXPECT_TRUE(play_turn(d, slot, dice));
  EXPECT_EQ(history_of(d, slot).size(), 1u);
}

// The purge deletes an idle game in play with its history; a finished game
// that expires keeps it while the rankings count it; a new match in the
// slot starts a history of its own.
TEST(HistoryFile, PurgeRemovesTheHistoryWithTheGame) {
  scratch d("purge");
  int a = new_match(d, 1);
  int b = new_match(d, 1);
  std::mt19937 dice(11);
  for (int t = 0; t < 3; t++) {
    play_turn(d, a, dice);
    play_turn(d, b, dice);
  }
  resign(d, b);
  for (int slot : {a, b}) {
    service::game_record r = stored(d, slot);
    r.write_time -= 400 * 86400;
    open_as(d, "NOBODY");
    ASSERT_TRUE(service::open_master());
    ASSERT_TRUE(service::write_record_at(slot, r));
    close_all();
  }
  open_as(d, "NOBODY");  // the visit's purge runs at the start
  bool a_kept = fs::exists(service::history_path(a)), b_kept = fs::exists(service::history_path(b));
  close_all();
  EXPECT_EQ(stored(d, a).status, service::ST_EMPTY);
  EXPECT_FALSE(a_kept);
  EXPECT_EQ(stored(d, b).status, service::ST_EXPIRED);
  EXPECT_TRUE(b_kept);
  int again = new_match(d, 1);
  EXPECT_TRUE(again == a || again == b);
  EXPECT_TRUE(history_of(d, again).empty());
}

// A league game in play is the league hub's to end: the purge of a BBS in
// the league leaves it, history and all, however long it waits (the next
// exchange would only bring it back without them). Out of the league it
// is retired as any game.
TEST(HistoryFile, PurgeLeavesALeagueGameInPlayToTheLeague) {
  scratch d("league");
  int a = new_match(d, 1);
  std::mt19937 dice(11);
  for (int t = 0; t < 3; t++) play_turn(d, a, dice);
  service::game_record r = stored(d, a);
  service::mark_league(r, 5, 0);
  r.write_time -= 400 * 86400;
  service::set_league_member(true);
  open_as(d, "NOBODY");
  ASSERT_TRUE(service::open_master());
  ASSERT_TRUE(service::write_record_at(a, r));  // as it stands: no write time of today
  close_all();
  open_as(d, "NOBODY");
  bool kept = fs::exists(service::history_path(a));
  close_all();
  EXPECT_EQ(stored(d, a).status, service::ST_PLAY);
  EXPECT_TRUE(kept);
  service::set_league_member(false);
  open_as(d, "NOBODY");
  kept = fs::exists(service::history_path(a));
  close_all();
  EXPECT_EQ(stored(d, a).status, service::ST_EMPTY);
  EXPECT_FALSE(kept);
}

// Seat 2 shuts seat 1 out and rolls again and again in one visit: each
// roll is kept with its moves (stored as seat 2 saw them), and the match
// file gives the player shut out a dance between them.
TEST(HistoryExport, ExtraTurnsAgainstAClosedBoard) {
  scratch d("extra");
  int slot = new_match(d, 1);
  service::game_record r = stored(d, slot);
  int board[28] = {};
  for (int k = 6; k <= 11; k++) board[k] = -2;  // seat 2's home board, closed
  board[12] = -3;
  board[26] = 1;  // seat 1 on the bar
  board[18] = 4;
  for (int k = 19; k <= 23; k++) board[k] = 2;
  tvxtest::fresh_board();
  game::game_state& s = gs();
  game::reset_position();
  for (int k = 0; k < 28; k++) {
    s.pos.board[k] = {static_cast<int8_t>(board[k] < 0 ? -board[k] : board[k]),
                      static_cast<int8_t>(board[k] > 0   ? 1
                                          : board[k] < 0 ? 2
                                                         : 0)};
    s.pos.start_board[k] = s.pos.board[k];
  }
  game::pack_position(s, r.game_data);
  r.turn = 2;
  store(d, slot, r);
  std::mt19937 dice(3);
  play_turn(d, slot, dice, false);
  std::vector<service::history_event> h = history_of(d, slot);
  ASSERT_GE(h.size(), 2u);
  int replayed[28];
  std::memcpy(replayed, board, sizeof board);
  for (const auto& e : h) {
    EXPECT_EQ(e.kind, 'T');
    EXPECT_EQ(e.seat, 2);
    EXPECT_GT(e.moves, 0);
    for (int k = 0; k < e.moves; k++) EXPECT_TRUE(service::apply_history_move(replayed, 2, e.from[k], e.to[k]));
  }
  int now[28];
  stored_board(stored(d, slot), now);
  for (int k = 0; k < 28; k++) EXPECT_EQ(replayed[k], now[k]) << "slot " << k;
  open_as(d, "NOBODY");
  std::string text = service::match_text(slot, slot + 1);
  close_all();
  EXPECT_NE(text.find("  2) 66: "), std::string::npos) << text;
}

// The sysop's command: the door in the directory of its files writes the
// match files into the directory named, and says how many.
TEST(HistoryExport, DoorCommandWritesTheMatchFiles) {
  scratch d("door");
  int slot = new_match(d, 1);
  std::mt19937 dice(21);
  for (int t = 0; t < 3; t++) play_turn(d, slot, dice);
  std::string cmd = "cd '" + d.dir.string() + "' && timeout 60 '" + TVX_BIN_DIR + "/tvxdoor' /x export 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  std::string out;
  while (std::fgets(line, sizeof line, p)) out += line;
  EXPECT_EQ(pclose(p), 0);
  EXPECT_NE(out.find("1 match file written to export"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(d.dir / "export" / "game0001-ALICE-BOB.mat"));
  cmd = "cd '" + d.dir.string() + "' && timeout 60 '" + TVX_BIN_DIR + "/tvxdoor' /x >/dev/null 2>&1";
  EXPECT_NE(std::system(cmd.c_str()), 0) << "no directory named";
  cmd = "cd '" + d.dir.string() + "' && timeout 60 '" + TVX_BIN_DIR + "/tvxdoor' /x missing >/dev/null 2>&1";
  EXPECT_NE(std::system(cmd.c_str()), 0) << "a directory that is not there";
}

// On one PC the review's S key saves the same match files into the
// current directory.
TEST(HistoryExport, LocalReviewSavesTheMatchFilesHere) {
  scratch d("review");
  int slot = new_match(d, 1);
  std::mt19937 dice(8);
  for (int t = 0; t < 3; t++) play_turn(d, slot, dice);
  resign(d, slot);
  fs::path cwd = d.dir / "cwd";
  fs::create_directories(cwd);
  std::ofstream(d.dir / "script.txt") << "wait 100\nclick 443 340\nwait 100\nkey s\nwait 100\nsnap saved\n"
                                         "click 370 320\nwait 100\nclick 562 331\n";
  pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    setsid();
    if (chdir(cwd.c_str()) != 0) _exit(120);
    if (!std::freopen((d.dir / "stderr.txt").c_str(), "w", stderr)) _exit(121);
    setenv("TVX_VIDEO", "headless", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TVX_SCRIPT", (d.dir / "script.txt").c_str(), 1);
    setenv("TVX_SNAPDIR", d.dir.c_str(), 1);
    unsetenv("TVX_SCRIPT_POS");
    std::string prog = std::string(TVX_BIN_DIR) + "/tvxterm";
    execl(prog.c_str(), prog.c_str(), "local", d.home().c_str(), "CAROL", "X", static_cast<char*>(nullptr));
    _exit(122);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream f(cwd / "game0001-ALICE-BOB.mat");
  std::stringstream saved;
  saved << f.rdbuf();
  open_as(d, "NOBODY");
  std::string expected = service::match_text(slot, slot + 1);
  close_all();
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(saved.str(), expected);
}

TEST(HistoryExport, FileNamesFromPlayerNamesAreSafe) {
  struct name_case {
    const char* one;
    const char* two;
    const char* file;
  };
  const name_case cases[] = {
      {"ALICE", "BOB", "game0007-ALICE-BOB.mat"},
      {"../../etc/passwd", ".hidden", "game0007-______etc_passwd-_hidden.mat"},
      {"", "A NAME LONGER THAN TWENTY", "game0007-_-A_NAME_LONGER_THAN_T.mat"},
  };
  for (const name_case& c : cases) EXPECT_EQ(service::match_file_name(6, c.one, c.two), c.file);
}

}  // namespace

// Which groups get a file, read from the master file in one pass: a group
// from its first started game whose bounds are the group's own; a game
// whose bounds cannot be its group's alone. Each file holds what
// match_text gives for its group, an older file of the same name is
// replaced whole and no temporary file is left.
TEST(HistoryExport, OneFilePerGroupFromOneReadOfTheMasterFile) {
  scratch d("groups");
  struct slot_case {
    int status, first, end;
  };
  const slot_case slots[] = {
      {0, 0, 3}, {1, 0, 3}, {5, 0, 3},  // slot 0 empty: the group is written from slot 1
      {1, 3, 4},                        // a game alone
      {1, 9, 2},                        // damaged bounds: alone
      {5, 4, 6},                        // its group holds slot 4, whose bounds are not its own
      {6, 6, 7},                        // awaiting acceptance: not started
  };
  for (int s = 0; s < static_cast<int>(sizeof slots / sizeof slots[0]); s++) {
    service::game_record r{};
    r.status = static_cast<int8_t>(slots[s].status);
    r.group_first = static_cast<int16_t>(slots[s].first);
    r.group_end = static_cast<int16_t>(slots[s].end);
    r.player_count = 2;
    r.turn = 1;
    r.points = 1;
    std::snprintf(r.seat_name[0], service::NAME_SIZE, "P%d", s);
    std::snprintf(r.seat_name[1], service::NAME_SIZE, "Q%d", s);
    store(d, s, r);
  }
  std::ofstream(d.dir / "export" / "game0002-P1-Q1.mat") << "an older export, longer than the new one\n"
                                                          << std::string(4096, 'x');
  open_as(d, "NOBODY");
  EXPECT_EQ(service::export_matches((d.dir / "export").string()), 4);
  struct want {
    const char* file;
    int first, end;
  };
  const want files[] = {{"game0002-P1-Q1.mat", 0, 3}, {"game0004-P3-Q3.mat", 3, 4},
                        {"game0005-P4-Q4.mat", 4, 5}, {"game0006-P5-Q5.mat", 4, 6}};
  for (const want& w : files) {
    SCOPED_TRACE(w.file);
    std::ifstream f(d.dir / "export" / w.file, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    std::string expected = service::match_text(w.first, w.end);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(text.str(), expected);
  }
  close_all();
  int entries = 0;
  for (const auto& e : fs::directory_iterator(d.dir / "export")) {
    entries++;
    EXPECT_EQ(e.path().extension(), ".mat") << e.path();
  }
  EXPECT_EQ(entries, 4);
}

// A nightly export into the same directory: a file already holding its
// bytes keeps its inode, mode and time; a changed match, a new one and a
// file damaged on disk (shorter, or as long but different) are written whole.
TEST(HistoryExport, AnExportAgainRewritesOnlyWhatDiffers) {
  scratch d("again");
  auto put = [&](int slot, int status) {
    service::game_record r{};
    r.status = static_cast<int8_t>(status);
    r.group_first = static_cast<int16_t>(slot);
    r.group_end = static_cast<int16_t>(slot + 1);
    r.player_count = 2;
    r.turn = 1;
    r.points = 2;
    std::snprintf(r.seat_name[0], service::NAME_SIZE, "P%d", slot);
    std::snprintf(r.seat_name[1], service::NAME_SIZE, "Q%d", slot);
    store(d, slot, r);
  };
  for (int s = 0; s < 5; s++) put(s, service::ST_PLAY);
  fs::path out = d.dir / "export";
  open_as(d, "NOBODY");
  ASSERT_EQ(service::export_matches(out.string()), 5);
  close_all();
  enum change { SAME, CHANGED, NEW, SHORTER, SAME_SIZE };
  struct file_case {
    int slot;
    change what;
  };
  const file_case cases[] = {{0, SAME}, {1, CHANGED}, {2, SHORTER}, {3, SAME_SIZE}, {4, SAME}, {5, NEW}};
  auto file_of = [&](int slot) {
    return out /
           service::match_file_name(slot, ("P" + std::to_string(slot)).c_str(), ("Q" + std::to_string(slot)).c_str());
  };
  // An old time on every file, so one rewritten now cannot pass for untouched.
  const timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  struct stat before[6]{};
  for (const file_case& c : cases) {
    fs::path p = file_of(c.slot);
    if (c.what == NEW) continue;
    ASSERT_EQ(chmod(p.c_str(), 0640), 0);
    std::string text;
    ASSERT_TRUE(platform::read_file(p.string(), &text));
    if (c.what == SHORTER) fs::resize_file(p, text.size() - 1);
    if (c.what == SAME_SIZE) {
      text[text.size() / 2] ^= 1;
      std::ofstream(p, std::ios::binary) << text;
    }
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), old_times, 0), 0) << p;
    ASSERT_EQ(stat(p.c_str(), &before[c.slot]), 0);
  }
  put(1, service::ST_FINISHED);  // its file now says who won
  put(5, service::ST_PLAY);
  open_as(d, "NOBODY");
  EXPECT_EQ(service::export_matches(out.string()), 6);
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.slot);
    fs::path p = file_of(c.slot);
    std::string text;
    ASSERT_TRUE(platform::read_file(p.string(), &text));
    EXPECT_EQ(text, service::match_text(c.slot, c.slot + 1));
    struct stat now {};
    ASSERT_EQ(stat(p.c_str(), &now), 0);
    if (c.what == NEW) continue;
    bool untouched = now.st_ino == before[c.slot].st_ino && now.st_mtim.tv_sec == before[c.slot].st_mtim.tv_sec;
    EXPECT_EQ(untouched, c.what == SAME);
    if (c.what != SAME) {
      EXPECT_NE(now.st_mtim.tv_sec, 1000000000);  // written now
    }
    EXPECT_EQ(now.st_mode & 07777, 0640u);  // a replaced file keeps its mode
  }
  // Nothing changed since: every file stays as it is.
  ASSERT_EQ(stat(file_of(1).c_str(), &before[1]), 0);
  EXPECT_EQ(service::export_matches(out.string()), 6);
  struct stat now {};
  ASSERT_EQ(stat(file_of(1).c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, before[1].st_ino);
  EXPECT_EQ(now.st_mtim.tv_nsec, before[1].st_mtim.tv_nsec);
  close_all();
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator{}), 6);  // no temporary left
}
