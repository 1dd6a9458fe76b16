// Whole-system visits: real callers on a real BBS. Two tvxdoor nodes share
// one master-file directory; each caller's tvxterm runs headless on a
// pseudo-terminal, hands off to tvxboard for the turns and comes back. A
// one-game match is placed, joined and played over several visits (rolls,
// checker moves, a note, a double offered and accepted, a resignation) and
// the master file, the rankings and both lobbies are checked at the end;
// the same in local mode. Then a three-game match played by Next Game, both
// callers on at once, a Control-Break after a roll, and a caller short of time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bbs_rig.h"
#include "game/state.h"
#include "game/turn.h"
#include "platform/gfx.h"
#include "platform/rnd.h"
#include "platform/script.h"
#include "service/export.h"
#include "service/history.h"
#include "service/record.h"
#include "../service/gnubg_import.h"
#include "tests/common/test_files.h"

using namespace systest;

namespace {

constexpr int kRankings[2] = {443, 309};
constexpr int kReviewAll[2] = {443, 331};

// The leftmost pixel of colour c between rows top and bottom; 640 when none.
int leftmost(const fs::path& png, int top, int bottom, int c) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!platform::png_read_rgb(png.string(), &w, &h, &rgb)) return -1;
  uint8_t pr, pg, pb;
  platform::gfx_palette_rgb(c, &pr, &pg, &pb);
  for (int x = 0; x < w; ++x)
    for (int y = top; y <= bottom && y < h; ++y) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      if (p[0] == pr && p[1] == pg && p[2] == pb) return x;
    }
  return 640;
}

// The two lines of notices under "Other options:" in a lobby snapshot, read back.
std::vector<std::string> lobby_notice(const fs::path& png) {
  gametest::snapshot s;
  if (!s.load(png)) return {"unreadable " + png.string()};
  const int blue = 1;  // the lobby's background
  return {s.text_at(16, 292 + 11, 31, blue), s.text_at(16, 292 + 22, 31, blue)};
}
using lines = std::vector<std::string>;

const std::string kMessages = command(game::CMD_MESSAGES);
const std::string kQuitGame = command(game::CMD_QUIT);

struct bbs_test : ::testing::Test {
  // Short (the master directory travels in a 64-byte field of the hand-off
  // file), removed after the test unless TVX_KEEP is set.
  tvxtest::temp_dir temp{"tvxsys"};
  fs::path root{temp.path}, master;
  fs::path node1, node2;
  caller_pc anna, bert;
  int visits = 0;
  bool local = false;  // tvxterm local on the master directory, no door

  void SetUp() override {
    master = root / "bbs";
    fs::create_directories(master);
    node1 = make_node(root / "node1", "ANNA PLACER", "NG");
    node2 = make_node(root / "node2", "BERT JOINER", "GR");
    anna = make_caller(root / "anna", "ANNA PLACER");
    bert = make_caller(root / "bert", "BERT JOINER");
  }
  void TearDown() override {
    // What the official programs send in a visit is never refused by the door.
    std::string log = read_all(master / "tvxdoor.log");
    for (const char* request : {"MainData", "RollDice", "EndTurn", "SetWinner"})
      EXPECT_EQ(log.find(std::string("refused ") + request), std::string::npos) << log;
  }

  // One visit through the caller's node; every visit must end normally.
  visit_result visit(const caller_pc& pc, const std::string& script, int seed) {
    ++visits;
    write_all(pc.dir / ("script" + std::to_string(visits) + ".txt"), script);
    if (local) {
      visit_result r = local_visit(master, pc, script, seed);
      EXPECT_EQ(r.term_status, 0) << "visit " << visits << " of " << pc.name << ": " << r.term_err;
      return r;
    }
    visit_result r = door_visit(master, node_of(pc), pc, script, seed);
    EXPECT_EQ(r.term_status, 0) << "visit " << visits << " of " << pc.name << ": " << r.term_err;
    EXPECT_EQ(r.door_status, 0) << "visit " << visits << ": " << r.door_log;
    EXPECT_NE(r.from_door.find("Normal Quit to BBS \r\n"), std::string::npos)
        << "visit " << visits << " of " << pc.name << ":\n" << r.door_log;
    return r;
  }

  void play_match();

  // Anna places a one-game match, Bert joins it; gives the seat that moves first.
  void place_and_join_one_game(int* first) {
    visit(anna,
          "wait 100\n" + lclick(kBeginNew) + "wait 100\n" + lclick(kBeginGame) + "wait 100\nsnap placed\n" +
              lclick(kQuit) + "wait 100\n",
          21);
    service::game_record r = master_record(master, 0);
    ASSERT_EQ(r.status, service::ST_NEEDING);
    EXPECT_EQ(r.match_games, 1);
    EXPECT_STREQ(r.seat_name[0], "ANNA PLACER");

    // Bert finds it under "Games needing another player:" and joins.
    visit(bert,
          "wait 100\n" + lclick(kFirstGameX, kListNeeding + 2) + "wait 100\n" + lclick(320 - 85, kPageTop + 12) +
              "wait 100\n" + lclick(320 + 85, kPageTop + 24) + "wait 100\nsnap joined\n" + lclick(kQuit) + "wait 100\n",
          22);
    r = master_record(master, 0);
    ASSERT_EQ(r.status, service::ST_PLAY);
    ASSERT_EQ(r.player_count, 2);
    EXPECT_STREQ(r.seat_name[1], "BERT JOINER");
    *first = r.turn;
    ASSERT_TRUE(*first == 1 || *first == 2);
  }

  // One turn with a roll and checker moves; Anna's first turn writes Bert a
  // note, which Bert is told of and reads in his next one.
  void play_turn(int seat, caller_pc* const* seat_pc, bool* note_sent, bool* note_read) {
    const std::string tag = "v" + std::to_string(visits + 1);
    SCOPED_TRACE(tag + " " + seat_pc[seat]->name);
    const int seed = 100 + visits;
    service::game_record before = master_record(master, 0);
    planned_turn plan = plan_turn(before, seat, seed);
    std::string script = into_turn(tag);
    bool reads = seat == 2 && *note_sent && !*note_read;
    if (reads) script += ok_click(5) + kMessages + "snap " + tag + "_note\n";
    script += plan.script + "snap " + tag + "_moved\n";
    bool writes = seat == 1 && !*note_sent;
    if (writes) script += kMessages + "type Your move, Bert\n" + SETTLE + "key ESC\n" + SETTLE + "key s\n" + SETTLE;
    visit(*seat_pc[seat], script + kQuitGame + back_and_quit(tag + "_back"), seed);
    service::game_record after = master_record(master, 0);
    EXPECT_EQ(after.turn, 3 - seat) << "the turn passed";
    EXPECT_EQ(after.turn_count, before.turn_count + 1);
    game::game_state got{};
    ASSERT_TRUE(stored_position(after, &got));
    EXPECT_EQ(got.pos.dice[0], plan.dice[0]);
    EXPECT_EQ(got.pos.dice[1], plan.dice[1]);
    EXPECT_GT(got.pos.last_move_count, 0);
    for (int k = 0; k < game::SLOT_COUNT; ++k) {
      EXPECT_EQ(got.pos.board[k].count, plan.stored.pos.board[k].count) << "slot " << k;
      if (got.pos.board[k].count) {
        EXPECT_EQ(got.pos.board[k].owner, plan.stored.pos.board[k].owner) << "slot " << k;
      }
    }
    // The status page before the turn: "Date started:            mm/dd/yy"
    // centred, 33 characters wide with a two-digit year (34 with "126").
    EXPECT_GE(leftmost(seat_pc[seat]->dir / (tag + "_status.png"), 51, 58, 10), (640 - 33 * 8) / 2 - 1);
    // Back in the lobby the game waits for the opponent: "Games you're active in:".
    fs::path back = seat_pc[seat]->dir / (tag + "_back.png");
    EXPECT_THAT(gametest::text_in(back, 264, kListActive, 636, kListActive + 7, 11), testing::StartsWith("1 "));
    EXPECT_EQ(count_colour(back, 264, kListTurn, 620, kListTurn + 7, 12), 0);
    if (writes) {
      *note_sent = true;
      std::string file = read_all(master / "MSGS0001.TVX");
      ASSERT_EQ(file.size(), 18u + 15u);
      EXPECT_EQ(file.substr(18), "Your move, Bert");
      EXPECT_EQ(after.msg_end, 33);
      EXPECT_EQ(after.msg_read[1], 0) << "Bert has not read it";
    }
    if (reads) {
      *note_read = true;
      EXPECT_FALSE(fs::exists(master / "MSGS0001.TVX")) << "read by both: the file goes";
      EXPECT_EQ(after.msg_end, 0);
      // The note's text in yellow on the blue text area of the panel.
      EXPECT_GT(count_colour(bert.dir / (tag + "_note.png"), 5, 252, 433, 333, 14), 20);
    }
  }

  // The second mover doubles instead of rolling: that ends his turn.
  void double_accepted_and_rolled(int doubler, int taker, caller_pc* const* seat_pc) {
    std::string tag = "v" + std::to_string(visits + 1);
    visit(*seat_pc[doubler],
          into_turn(tag) + command(game::CMD_DOUBLE) + yes_click("Are you sure you want to Double?", 6) + "snap " +
              tag + "_doubled\n" + kQuitGame + back_and_quit(tag + "_back"),
          200);
    service::game_record r = master_record(master, 0);
    game::game_state s{};
    ASSERT_TRUE(stored_position(r, &s));
    EXPECT_EQ(r.turn, taker);
    EXPECT_EQ(s.pos.double_offered_by, doubler);
    EXPECT_EQ(s.pos.cube_value, 1);

    // The other caller is asked at the start of his next visit and accepts.
    tag = "v" + std::to_string(visits + 1);
    visit(*seat_pc[taker],
          into_turn(tag) + "snap " + tag + "_asked\n" + yes_click("Do you accept the Double?", 8) + "snap " + tag +
              "_accepted\n" + kQuitGame + back_and_quit(tag + "_back"),
          201);
    r = master_record(master, 0);
    ASSERT_TRUE(stored_position(r, &s));
    EXPECT_EQ(r.turn, doubler);
    EXPECT_EQ(s.pos.double_offered_by, 0);
    EXPECT_EQ(s.pos.cube_value, 2);
    EXPECT_EQ(s.pos.cube_owner, taker);

    // The doubler is told the answer, then rolls and moves.
    tag = "v" + std::to_string(visits + 1);
    planned_turn plan = plan_turn(r, doubler, 202);
    visit(*seat_pc[doubler],
          into_turn(tag) + "snap " + tag + "_told\n" + ok_click(5) + plan.script + "snap " + tag + "_moved\n" +
              kQuitGame + back_and_quit(tag + "_back"),
          202);
    r = master_record(master, 0);
    ASSERT_TRUE(stored_position(r, &s));
    EXPECT_EQ(r.turn, taker);
    EXPECT_EQ(s.pos.dice[0], plan.dice[0]);
    EXPECT_EQ(s.pos.dice[1], plan.dice[1]);
    EXPECT_EQ(s.pos.notice_flags & 4, 0) << "the answer was told";
  }

  // The taker resigns at the start of his turn: the doubler wins.
  void taker_resigns(int doubler, int taker, caller_pc* const* seat_pc, std::string* loser_back, std::string* ranks) {
    std::string tag = "v" + std::to_string(visits + 1);
    *loser_back = tag + "_back";
    visit(*seat_pc[taker],
          into_turn(tag) + command(game::CMD_RESIGN) + "snap " + tag + "_resign\n" +
              yes_click("Are you sure you want to Resign?", 6) + "snap " + tag + "_resigned\n" + kQuitGame +
              back_and_quit(*loser_back),
          203);
    service::game_record r = master_record(master, 0);
    game::game_state s{};
    ASSERT_TRUE(stored_position(r, &s));
    EXPECT_EQ(r.status, service::ST_FINISHED);
    EXPECT_EQ(r.turn, doubler) << "the winner's seat";
    EXPECT_EQ(s.pos.winner, doubler);
    EXPECT_EQ(s.pos.end_reason, 1);
    game::gs() = s;
    EXPECT_EQ(r.points, game::game_points(doubler)) << "the cube times the kind of win";
    EXPECT_GE(r.points, 2);
    *ranks = read_all(master / "rankings.asc");
    const std::string& winner = seat_pc[doubler]->name;
    const std::string& loser = seat_pc[taker]->name;
    EXPECT_NE(ranks->find(std::to_string(r.points) + " " + winner), std::string::npos) << *ranks;
    EXPECT_NE(ranks->find("1-0 " + winner), std::string::npos) << *ranks;
    EXPECT_NE(ranks->find("0-1 " + loser), std::string::npos) << *ranks;
  }

  // The winner's lobby on his next visit, and the rankings as the service
  // sends them to a caller.
  // Then he looks at the finished game: its status page, the board with
  // the notice of the resignation, and back; looking changes nothing.
  void winner_looks_back(int doubler, int taker, caller_pc* const* seat_pc, const std::string& loser_back,
                         const service::game_record& finished, const std::string& ranked) {
    const std::string& winner = seat_pc[doubler]->name;
    const std::string& loser = seat_pc[taker]->name;
    visit_result last =
        visit(*seat_pc[doubler],
              "wait 100\nsnap winner_lobby\n" + lclick(kRankings) + "wait 100\nsnap rankings\nkey x\n" + "wait 100\n" +
                  lclick(kReviewAll) + "wait 100\nsnap review\n" + lclick(220 + 150, 320) + "wait 100\n" +
                  lclick(kFirstGameX, kListDone + 2) + "wait 100\nsnap done_status\n" + lclick(10, 170) +
                  "wait 100\nkey e\nwait 100\nsnap done_board\n" + ok_click(5) + kQuitGame + back_and_quit("done_back"),
              204);
    service::game_record looked = master_record(master, 0);
    EXPECT_EQ(looked.status, finished.status);
    EXPECT_EQ(looked.turn, finished.turn);
    EXPECT_EQ(looked.points, finished.points);
    EXPECT_EQ(looked.turn_count, finished.turn_count);
    EXPECT_EQ(std::memcmp(looked.game_data, finished.game_data, service::GAME_DATA_SIZE), 0);
    EXPECT_EQ(read_all(master / "rankings.asc"), ranked);
    // Review All lists the one game: a line in the first line's colour, no second line.
    EXPECT_THAT(gametest::text_in(seat_pc[doubler]->dir / "review.png", 8, 56, 630, 63, 13), testing::StartsWith("1 "));
    EXPECT_EQ(count_colour(seat_pc[doubler]->dir / "review.png", 8, 67, 600, 74, 11), 0);
    // "Your opponent resigned." with its Ok box (light red) in the panel.
    EXPECT_GT(count_colour(seat_pc[doubler]->dir / "done_board.png", 3, 236, 434, 346, 12), 0);
    // Bert's BBS knows him as an ANSI caller: he is sent the colour file.
    if (!local) {
      bool ansi = seat_pc[doubler] == &bert;
      EXPECT_EQ(last.from_door.find("\x1b[") != std::string::npos, ansi);
    }
    std::string shown = read_all(seat_pc[doubler]->dir / "rankings.txt");
    EXPECT_NE(shown.find("Backgammon Rankings"), std::string::npos) << shown;
    EXPECT_NE(shown.find("1-0 " + winner), std::string::npos) << shown;
    // The winner is told of the resignation in his first lobby, once: not
    // when he comes back from the board; the loser is not told.
    EXPECT_EQ(lobby_notice(seat_pc[doubler]->dir / "winner_lobby.png"),
              (lines{"  Game 1: " + loser, "  resigned the game."}));
    EXPECT_EQ(lobby_notice(seat_pc[doubler]->dir / "done_back.png"), (lines{"", ""}));
    EXPECT_EQ(lobby_notice(seat_pc[taker]->dir / (loser_back + ".png")), (lines{"", ""}));
    EXPECT_EQ(master_record(master, 0).result_news, 0);
    // Both lobbies: game 1 under "Games you've completed:" only.
    for (const fs::path& png :
         {seat_pc[doubler]->dir / "winner_lobby.png", seat_pc[taker]->dir / (loser_back + ".png")}) {
      SCOPED_TRACE(png.string());
      EXPECT_THAT(gametest::text_in(png, 264, kListDone, 636, kListDone + 7, 15), testing::StartsWith("1 "));
      EXPECT_EQ(count_colour(png, 264, kListActive, 620, kListActive + 7, 11), 0);
      EXPECT_EQ(count_colour(png, 264, kListTurn, 620, kListTurn + 7, 12), 0);
    }
  }

  // The match as GNU Backgammon reads it from the sysop's export: the same
  // winner and points, the same final position.
  void export_reads_in_gnubg(const service::game_record& finished) {
    fs::path out = root / "export";
    fs::create_directories(out);
    std::string cmd = "cd '" + master.string() + "' && timeout 60 '" + std::string(TVX_BIN_DIR) + "/tvxdoor' /x '" +
                      out.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    fs::path mat = out / service::match_file_name(0, finished.seat_name[0], finished.seat_name[1]);
    std::string text = read_all(mat);
    EXPECT_NE(text.find("Doubles => 2"), std::string::npos) << text;
    EXPECT_NE(text.find("Takes"), std::string::npos) << text;
    ASSERT_FALSE(gnubg_import::gnubg_program().empty()) << "GNU Backgammon (gnubg) is installed by scripts/setup";
    gnubg_import::gnubg_result g = gnubg_import::import_match(root, mat);
    ASSERT_TRUE(g.ran) << text;
    ASSERT_EQ(g.games.size(), 1u) << text;
    EXPECT_EQ(g.games[0].winner, finished.turn) << text;
    EXPECT_EQ(g.games[0].points, finished.points) << text;
    int board[28];
    gnubg_import::stored_board(finished, board);
    std::vector<int> one = gnubg_import::side_of(board, 1), two = gnubg_import::side_of(board, 2);
    EXPECT_TRUE((g.board[0] == one && g.board[1] == two) || (g.board[0] == two && g.board[1] == one)) << text;
  }

  // Anna places a match (the new game's defaults, changed by `options`:
  // clicks on the options page) and Bert joins it from his node.
  void place_and_join(const std::string& options = "") {
    visit(anna, place_script(options), 21);
    visit(bert, join_script(), 22);
  }
  const fs::path& node_of(const caller_pc& pc) const { return &pc == &anna ? node1 : node2; }
};

}  // namespace

void bbs_test::play_match() {
  int first = 0;
  ASSERT_NO_FATAL_FAILURE(place_and_join_one_game(&first));
  const int second = 3 - first;
  caller_pc* seat_pc[3] = {nullptr, &anna, &bert};

  // Three turns with rolls and checker moves; Anna sends Bert a note in her
  // first turn, which Bert is told of and reads in his next one.
  bool note_sent = false, note_read = false;
  for (int turn = 0; turn < 3; turn++) {
    const int seat = turn % 2 == 0 ? first : second;
    ASSERT_NO_FATAL_FAILURE(play_turn(seat, seat_pc, &note_sent, &note_read));
  }
  EXPECT_TRUE(note_read);

  const int doubler = second, taker = first;
  ASSERT_NO_FATAL_FAILURE(double_accepted_and_rolled(doubler, taker, seat_pc));
  std::string loser_back, ranks;
  ASSERT_NO_FATAL_FAILURE(taker_resigns(doubler, taker, seat_pc, &loser_back, &ranks));
  const service::game_record finished = master_record(master, 0);
  const std::string ranked = ranks;
  winner_looks_back(doubler, taker, seat_pc, loser_back, finished, ranked);
  export_reads_in_gnubg(finished);
}

TEST_F(bbs_test, TwoCallersOnTwoNodesPlayAMatchOverSeveralVisits) { play_match(); }

TEST_F(bbs_test, TwoCallersPlayTheSameMatchInLocalMode) {
  local = true;
  play_match();
}

TEST_F(bbs_test, AThreeGameMatchIsPlayedGameAfterGameInOneVisit) {
  // Anna places a match of three concurrent games; Bert joins and all three start.
  place_and_join(lclick(419, 139) + "wait 100\n");  // games per match: 3
  ASSERT_EQ(master_record(master, 0).match_games, 3);
  caller_pc* seat_pc[3] = {nullptr, &anna, &bert};
  for (int slot = 0; slot < 3; slot++) {
    service::game_record r = master_record(master, slot);
    ASSERT_TRUE(r.status >= 1 && r.status <= 4) << "slot " << slot << " started";
    ASSERT_TRUE(r.turn == 1 || r.turn == 2);
  }
  // Each caller takes his turn in every game that is his: the first one from
  // the lobby, the others by Next Game, then Quit. Anna first; then all
  // three are Bert's.
  for (int seat : {1, 2}) {
    std::vector<int> games;  // in lobby order
    for (int slot = 0; slot < 3; slot++)
      if (master_record(master, slot).turn == seat) games.push_back(slot);
    if (seat == 2) {
      EXPECT_EQ(games.size(), 3u);
    }
    if (games.empty()) continue;
    SCOPED_TRACE(seat_pc[seat]->name);
    const int seed = 300 + seat;
    std::string script = into_turn("m" + std::to_string(seat));
    std::vector<planned_turn> plans;
    std::vector<service::game_record> before;
    for (size_t k = 0; k < games.size(); k++) {
      before.push_back(master_record(master, games[k]));
      // One random generator for the whole visit: each game's roll takes the next two numbers.
      plans.push_back(plan_turn(before.back(), seat, seed, static_cast<int>(k)));
      script += "snap m" + std::to_string(seat) + "_g" + std::to_string(k) + "\n" + plans.back().script +
                "snap m" + std::to_string(seat) + "_g" + std::to_string(k) + "_moved\n" +
                (k + 1 < games.size() ? command(game::CMD_NEW_GAME) : kQuitGame);
    }
    visit(*seat_pc[seat], script + back_and_quit("m" + std::to_string(seat) + "_back"), seed);
    for (size_t k = 0; k < games.size(); k++) {
      SCOPED_TRACE("game " + std::to_string(games[k] + 1));
      service::game_record after = master_record(master, games[k]);
      EXPECT_EQ(after.turn, 3 - seat);
      EXPECT_EQ(after.turn_count, before[k].turn_count + 1);
      game::game_state got{};
      ASSERT_TRUE(stored_position(after, &got));
      EXPECT_EQ(got.pos.dice[0], plans[k].dice[0]);
      EXPECT_EQ(got.pos.dice[1], plans[k].dice[1]);
      for (int i = 0; i < game::SLOT_COUNT; ++i)
        EXPECT_EQ(got.pos.board[i].count, plans[k].stored.pos.board[i].count) << i;
    }
  }
  // Every game waits for Anna now.
  for (int slot = 0; slot < 3; slot++) EXPECT_EQ(master_record(master, slot).turn, 1) << "slot " << slot;
}

// Over a modem line the caller who leaves by the exit prompt (lower-case y
// counts) or by Esc twice on the board really leaves: the abort (0xC1)
// goes to the door, which goes back to the BBS with its error exit.
// A double dropped: the doubler hears of it in the lobby of his next visit,
// and in that visit only.
TEST_F(bbs_test, ADroppedDoubleIsToldToTheDoublerOnceInTheLobby) {
  place_and_join();
  service::game_record r = master_record(master, 0);
  caller_pc* seat_pc[3] = {nullptr, &anna, &bert};
  const int doubler = r.turn, dropper = 3 - r.turn;
  visit(*seat_pc[doubler], into_turn("d1") + command(game::CMD_DOUBLE) +
                               yes_click("Are you sure you want to Double?", 6) + kQuitGame + back_and_quit("d1_back"),
        60);
  visit(*seat_pc[dropper], into_turn("d2") + "snap d2_asked\n" + no_click("Do you accept the Double?", 8) +
                               "wait 100\nsnap d2_dropped\n" + kQuitGame + back_and_quit("d2_back"),
        61);
  r = master_record(master, 0);
  ASSERT_EQ(r.status, service::ST_FINISHED);
  ASSERT_EQ(r.turn, doubler);
  EXPECT_EQ(r.result_news, doubler);
  EXPECT_EQ(lobby_notice(seat_pc[dropper]->dir / "d2_back.png"), (lines{"", ""}));
  // Through the door, then on one PC: each visit's lobby as drawn first.
  for (int i = 0; i < 2; i++) {
    local = i == 1;
    std::string tag = "d" + std::to_string(3 + i);
    visit(*seat_pc[doubler], "wait 100\nsnap " + tag + "\n" + lclick(kQuit) + "wait 100\n", 62 + i);
    lines want = i == 0 ? lines{"  Game 1: " + seat_pc[dropper]->name, "  declined your double."} : lines{"", ""};
    EXPECT_EQ(lobby_notice(seat_pc[doubler]->dir / (tag + ".png")), want) << tag;
  }
  EXPECT_EQ(master_record(master, 0).result_news, 0);
}

TEST_F(bbs_test, LeavingByEscOverAModemLineSendsTheAbort) {
  place_and_join();
  const std::string scripts[] = {"wait 100\nkey ESC\nkey y\n",
                                 into_turn("m") + "key ESC\nwait 100\nkey ESC\n"};
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    service::game_record before = master_record(master, 0);
    const caller_pc& pc = before.turn == 1 ? anna : bert;
    visit_result r = door_visit(master, node_of(pc), pc, script, 5);
    EXPECT_EQ(r.term_status, 1) << r.term_err;
    EXPECT_NE(r.door_log.find("Terminal program aborted."), std::string::npos) << r.door_log;
    EXPECT_NE(r.from_door.find("Error Quit to BBS"), std::string::npos) << r.door_log;
    EXPECT_EQ(master_record(master, 0).turn_count, before.turn_count);
  }
}

// The same caller visits the same directory again and again (the files,
// the hand-off file and the caller's settings all there from the visit
// before), through the door and then on one PC: every visit ends by itself.
TEST_F(bbs_test, RepeatedVisitsToOneDirectoryAllEnd) {
  place_and_join();
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE(i);
    local = i >= 12;  // then the same on one PC (tvxterm local on the directory)
    const caller_pc& pc = i % 3 == 2 ? bert : anna;
    std::string script = i % 2 ? "wait 100\n" + lclick(kQuit) + "wait 100\n"
                               : into_turn("r" + std::to_string(i)) + "wait 100\n" + command(game::CMD_QUIT) +
                                     back_and_quit("rb" + std::to_string(i));
    visit(pc, script, 40 + i);
    if (HasFailure()) break;
  }
}

TEST_F(bbs_test, ALocalDirectoryTooLongForTheHandOffFileIsRefusedAloud) {
  // The hand-off file keeps the directory in 64 bytes: a longer one cannot
  // be played, and the caller is told so where he can still read it.
  fs::path deep = master / std::string(70, 'd');
  fs::create_directories(deep);
  visit_result r = local_visit(deep, anna, "wait 100\n" + lclick(kQuit), 1);
  EXPECT_EQ(r.term_status, 1);
  EXPECT_NE(r.term_err.find("Directory name too long.\n"), std::string::npos) << r.term_err;
  EXPECT_FALSE(fs::exists(deep / "master.tvx"));
}

TEST_F(bbs_test, ACallerWhoBreaksOffMidTurnFindsHisRollWaiting) {
  place_and_join();
  service::game_record r = master_record(master, 0);
  ASSERT_EQ(r.status, service::ST_PLAY);
  const int seat = r.turn;
  caller_pc& pc = seat == 1 ? anna : bert;
  planned_turn plan = plan_turn(r, seat, 400);
  // He rolls, then Control-Break: the terminal's abort ends the door's visit too.
  visit_result v = door_visit(master, node_of(pc), pc,
                              into_turn("b1") + command(game::CMD_ROLL_DICE) + "key BREAK\nwait 100\nsnap b1_break\nkey x\n",
                              400);
  EXPECT_EQ(v.term_status, 1) << v.term_err;
  EXPECT_EQ(v.door_status, 1);
  EXPECT_NE(v.door_log.find("Terminal program aborted."), std::string::npos) << v.door_log;
  EXPECT_NE(v.from_door.find("Error Quit to BBS \r\n"), std::string::npos);
  EXPECT_NE(read_all(pc.dir / "b1_break.txt").find("Control-Break pressed."), std::string::npos);
  // The roll was stored as it was made; the turn is still his.
  r = master_record(master, 0);
  game::game_state s{};
  ASSERT_TRUE(stored_position(r, &s));
  EXPECT_EQ(r.turn, seat);
  EXPECT_EQ(s.pos.turn_started, 1);
  EXPECT_GT(s.pos.moves_left, 0);
  EXPECT_EQ(s.pos.dice[0], plan.dice[0]);
  EXPECT_EQ(s.pos.dice[1], plan.dice[1]);

  // Next visit (another seed: no new roll may happen): the game is not left
  // locked, the same dice wait, and he moves and ends the turn.
  planned_turn rest = plan_turn(r, seat, 401);
  EXPECT_EQ(rest.script.find("click 568 30"), std::string::npos) << "no roll planned";
  visit(pc, into_turn("b2") + rest.script + "snap b2_moved\n" + kQuitGame + back_and_quit("b2_back"), 401);
  r = master_record(master, 0);
  ASSERT_TRUE(stored_position(r, &s));
  EXPECT_EQ(r.turn, 3 - seat);
  EXPECT_EQ(s.pos.dice[0], plan.dice[0]);
  EXPECT_EQ(s.pos.dice[1], plan.dice[1]);
  EXPECT_EQ(s.pos.moves_left, 0);
  for (int k = 0; k < game::SLOT_COUNT; ++k) EXPECT_EQ(s.pos.board[k].count, plan.stored.pos.board[k].count) << k;
}

TEST_F(bbs_test, ClosingTheBoardWindowMidTurnKeepsTheRoll) {
  // One close of the window ends the board as Control-Break does, with no
  // key waited for (the script has none), and the door's visit ends with it.
  place_and_join();
  service::game_record r = master_record(master, 0);
  const int seat = r.turn;
  caller_pc& pc = seat == 1 ? anna : bert;
  planned_turn plan = plan_turn(r, seat, 400);
  visit_result v = door_visit(master, node_of(pc), pc, into_turn("c1") + command(game::CMD_ROLL_DICE) + "close\n", 400);
  EXPECT_EQ(v.term_status, 1) << v.term_err;
  EXPECT_EQ(v.door_status, 1);
  EXPECT_NE(v.door_log.find("Terminal program aborted."), std::string::npos) << v.door_log;
  r = master_record(master, 0);
  game::game_state s{};
  ASSERT_TRUE(stored_position(r, &s));
  EXPECT_EQ(r.turn, seat);
  EXPECT_EQ(s.pos.dice[0], plan.dice[0]);
  EXPECT_EQ(s.pos.dice[1], plan.dice[1]);
}

TEST_F(bbs_test, BothCallersOnAtOnceTakeTheirTurnsInOneMatch) {
  // A three-game match: after the join each game has its own first mover.
  place_and_join(lclick(419, 139) + "wait 100\n");
  std::vector<int> games[3];
  for (int slot = 0; slot < 3; slot++) {
    service::game_record r = master_record(master, slot);
    ASSERT_TRUE(r.status >= 1 && r.status <= 4) << "slot " << slot << " started";  // 2 to 4 read as 1
    ASSERT_TRUE(r.turn == 1 || r.turn == 2);
    games[r.turn].push_back(slot);
  }
  // Fixed by the door's seed: the first game is Anna's, the others Bert's.
  ASSERT_EQ(games[1], std::vector<int>{0});
  ASSERT_EQ(games[2], (std::vector<int>{1, 2}));

  // Both call in at the same time on their nodes and play; Anna starts once
  // Bert's door has read the file, so Bert's lobby lists exactly his two
  // games whatever Anna does meanwhile, and hers starts with game 1.
  caller_pc* seat_pc[3] = {nullptr, &anna, &bert};
  std::vector<planned_turn> plans[3];
  std::vector<service::game_record> before[3];
  std::vector<visit_plan> visits;
  for (int seat : {2, 1}) {
    const int seed = 500 + seat;
    std::string script = into_turn("c" + std::to_string(seat));
    for (size_t k = 0; k < games[seat].size(); k++) {
      before[seat].push_back(master_record(master, games[seat][k]));
      plans[seat].push_back(plan_turn(before[seat].back(), seat, seed, static_cast<int>(k)));
      script += plans[seat].back().script + (k + 1 < games[seat].size() ? command(game::CMD_NEW_GAME) : kQuitGame);
    }
    script += back_and_quit("c" + std::to_string(seat) + "_back");
    visits.push_back({node_of(*seat_pc[seat]), seat_pc[seat], script, seed, seat == 1 ? 0 : -1});
  }
  std::vector<visit_result> v = door_visits(master, visits);
  ASSERT_EQ(v.size(), 2u);
  for (const visit_result& r : v) {
    EXPECT_EQ(r.term_status, 0) << r.term_err;
    EXPECT_EQ(r.door_status, 0) << r.door_log;
    EXPECT_NE(r.from_door.find("Normal Quit to BBS \r\n"), std::string::npos) << r.door_log;
  }
  // Neither node undid the other's turns.
  for (int seat : {1, 2}) {
    for (size_t k = 0; k < games[seat].size(); k++) {
      SCOPED_TRACE("game " + std::to_string(games[seat][k] + 1));
      service::game_record after = master_record(master, games[seat][k]);
      EXPECT_EQ(after.turn, 3 - seat);
      EXPECT_EQ(after.turn_count, before[seat][k].turn_count + 1);
      EXPECT_STREQ(after.seat_name[0], "ANNA PLACER");
      EXPECT_STREQ(after.seat_name[1], "BERT JOINER");
      game::game_state got{};
      ASSERT_TRUE(stored_position(after, &got));
      EXPECT_EQ(got.pos.dice[0], plans[seat][k].dice[0]);
      EXPECT_EQ(got.pos.dice[1], plans[seat][k].dice[1]);
      for (int i = 0; i < game::SLOT_COUNT; ++i)
        EXPECT_EQ(got.pos.board[i].count, plans[seat][k].stored.pos.board[i].count) << i;
    }
  }
}

TEST_F(bbs_test, ACallerShortOfTimeIsToldInTheLobbyAndOnTheBoard) {
  place_and_join();
  service::game_record r = master_record(master, 0);
  const int seat = r.turn;
  caller_pc& pc = seat == 1 ? anna : bert;
  // His BBS gives him four minutes this call.
  make_node(node_of(pc).parent_path(), pc.name, "NG", 4);
  planned_turn plan = plan_turn(r, seat, 600);
  visit(pc, "wait 100\nsnap t_lobby\n" + into_turn("t") + "snap t_told\n" + ok_click(5) + plan.script + kQuitGame +
                back_and_quit("t_back"),
        600);
  // "  Only 4 minutes left." under "Other options:" (white), and the board's notice with its Ok box.
  EXPECT_EQ(gametest::text_in(pc.dir / "t_lobby.png", 16, 303, 260, 310, 15), "Only 4 minutes left.");
  EXPECT_GT(count_colour(pc.dir / "t_told.png", 3, 236, 434, 346, 12), 0);
  r = master_record(master, 0);
  game::game_state s{};
  ASSERT_TRUE(stored_position(r, &s));
  EXPECT_EQ(r.turn, 3 - seat) << "the turn was played after the notice";
  EXPECT_EQ(s.pos.dice[0], plan.dice[0]);
  EXPECT_EQ(s.pos.dice[1], plan.dice[1]);
}

// The door's files stop answering in the middle of a request (a pipe nobody
// writes stands in for a dead network mount, as in the shared-directory
// tests, and TVX_FILE_TIMEOUT is one second): tvxterm shows the door's
// notice, with no link error prompt for text on the line, and the visit
// ends by itself with nothing stored. (The board's side, a notice in a
// reply's place or between requests, is the link's: tests/link.)
TEST_F(bbs_test, LostGameFilesAreToldInTheLobby) {
  place_and_join();
  const service::game_record before = master_record(master, 0);
  const std::string told = "The game files are not reachable; your turn was not stored.";
  // SendRankings reads the rankings file of the caller's kind (Anna's node is plain text).
  fs::path pipe = master / "rankings.asc";
  fs::remove(pipe);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  setenv("TVX_FILE_TIMEOUT", "1", 1);
  visit_result r = door_visit(master, node1, anna,
                              "wait 100\n" + lclick(kRankings) +
                                  "wait 300\nsnap lost\nkey x\n"
                                  "wait 200\n",
                              70);
  unsetenv("TVX_FILE_TIMEOUT");
  fs::remove(pipe);
  EXPECT_EQ(r.door_status, 1) << r.door_log;
  EXPECT_NE(r.door_log.find("no answer within 1 seconds"), std::string::npos) << r.door_log;
  EXPECT_NE(r.term_status, -1) << "tvxterm ended by itself: " << r.term_err;
  EXPECT_EQ(r.term_err.find("Invalid first byte"), std::string::npos) << r.term_err;
  EXPECT_EQ(r.from_door.find(told), std::string::npos) << "the text went as a notice, not as text";
  EXPECT_EQ(gametest::text_in(anna.dir / "lost.png", 0, 146, 639, 160, 15), told);
  EXPECT_EQ(master_record(master, 0).turn_count, before.turn_count);
}
