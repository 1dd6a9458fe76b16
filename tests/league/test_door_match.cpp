// A league match by real door visits: Ann calls member 1, Bob member 2,
// each through his own tvxterm and tvxboard (headless, scripted) and his
// BBS's tvxdoor; the turns travel over the three real binkd daemons of the
// league's test net. Ann begins a league game in the lobby, Bob finds it on
// his BBS (with the BBS it comes from) and joins it, and they play it to its
// end: rolls with the door's dice, a note, a double taken, a resignation.
// After every step all three BBSes agree on the game in their master
// files, on its history and, at the end, on the league's standings.
// Shorter games end by a forfeit claim and by a dropped double, and two
// callers race to join one offer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "game/state.h"
#include "service/league_slot.h"
#include "service/record.h"
#include "tests/league/binkd_net.h"
#include "tests/system/bbs_rig.h"

using namespace leaguetest;
namespace fs = std::filesystem;

namespace {

const std::string kQuitGame = systest::command(game::CMD_QUIT);
const std::string kMessages = systest::command(game::CMD_MESSAGES);
// The New Game page of a league BBS: its sixth row's "Yes", and Begin game one row lower.
constexpr int kLeagueYes[2] = {420, 210};
constexpr int kBeginLeagueGame[2] = {212, 244};
constexpr int kRankings[2] = {443, 309};

struct league_door : league_net {
  systest::caller_pc pc[3];  // the callers of member 1 (Ann) and member 2 (Bob)
  fs::path node[3];
  int visits = 0;

  void SetUp() override {
    league_net::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::path root = tmp->path;
    pc[1] = systest::make_caller(root / "ann", "ANN ARCHER");
    pc[2] = systest::make_caller(root / "bob", "BOB BAKER");
    node[1] = systest::make_node(root / "node1", "ANN ARCHER", "GR");
    node[2] = systest::make_node(root / "node2", "BOB BAKER", "GR");
  }

  // A visit of member i's caller; it ends normally, and the door refuses nothing he sends.
  systest::visit_result visit(int i, const std::string& script, int seed) {
    return visit_as(i, pc[i], node[i], script, seed);
  }
  systest::visit_result visit_as(int i, const systest::caller_pc& who, const fs::path& drop, const std::string& script,
                                 int seed) {
    ++visits;
    systest::visit_result r = systest::door_visit(b[i].dir(), drop, who, script, seed);
    EXPECT_EQ(r.term_status, 0) << "visit " << visits << ": " << r.term_err;
    EXPECT_EQ(r.door_status, 0) << "visit " << visits << ": " << r.door_log;
    EXPECT_NE(r.from_door.find("Normal Quit to BBS \r\n"), std::string::npos) << "visit " << visits;
    return r;
  }

  // Ann begins a league game on member 1's New Game page (its sixth row); the hub numbers it.
  uint32_t begin_league_game() {
    visit(1,
          "wait 100\n" + systest::lclick(systest::kBeginNew) + "wait 100\n" + systest::lclick(kLeagueYes) +
              "wait 100\nsnap league_new\n" + systest::lclick(kBeginLeagueGame) + "wait 100\n" +
              systest::lclick(systest::kQuit) + "wait 100\n",
          21);
    service::game_record own = systest::master_record(b[1].dir(), 0);
    EXPECT_EQ(own.status, service::ST_NEEDING);
    EXPECT_TRUE(service::is_league_slot(own)) << "a league game";
    settle();
    return service::league_number(systest::master_record(b[1].dir(), 0));
  }

  // The slot of league game n in BBS i's master file; -1 for none.
  int slot_of(int i, uint32_t n) {
    for (int slot = 0; slot < 200; slot++) {
      service::game_record r = systest::master_record(b[i].dir(), slot);
      if (r.status != service::ST_EMPTY && service::is_league_slot(r) && service::league_number(r) == n) return slot;
    }
    return -1;
  }
  service::game_record rec(int i, uint32_t n) {
    int slot = slot_of(i, n);
    EXPECT_GE(slot, 0) << b[i].name << " shows league game " << n;
    return systest::master_record(b[i].dir(), slot < 0 ? 0 : slot);
  }
  void put_rec(int i, uint32_t n, const service::game_record& r) {
    int slot = slot_of(i, n);
    ASSERT_GE(slot, 0);
    uint8_t raw[service::RECORD_SIZE];
    service::encode_record(r, raw);
    std::string m = tvxtest::read_all(b[i].dir() + "master.tvx");
    m.replace(6 + service::RECORD_SIZE * static_cast<size_t>(slot), service::RECORD_SIZE,
              reinterpret_cast<const char*>(raw), service::RECORD_SIZE);
    tvxtest::write_all(b[i].dir() + "master.tvx", m);
  }
  // Ann begins a league game, Bob joins it, the hub starts it; the seat to move.
  int started(uint32_t* n) {
    *n = begin_league_game();
    visit(2, systest::join_script(), 22);
    settle();
    for (int i = 0; i < 3; i++) EXPECT_EQ(rec(i, *n).status, service::ST_PLAY) << b[i].name;
    return rec(1, *n).turn;
  }
  std::string history(int i, uint32_t n) {
    char name[32];
    std::snprintf(name, sizeof name, "HIST%04d.TVX", slot_of(i, n) + 1);
    return tvxtest::read_all(b[i].dir() + name);
  }

  // Every BBS's master file holds the game as the hub counted it.
  void agree_master(uint32_t n, bool position = true) {
    service::game_record h = rec(0, n);
    std::string hist = history(0, n);
    for (int i : {1, 2}) {
      SCOPED_TRACE(b[i].name);
      service::game_record r = rec(i, n);
      EXPECT_EQ(service::stored_state(r.status), service::stored_state(h.status));
      EXPECT_EQ(r.turn, h.turn);
      EXPECT_EQ(r.turn_count, h.turn_count);
      EXPECT_EQ(r.points, h.points);
      if (position) {
        EXPECT_EQ(std::memcmp(r.game_data, h.game_data, league::BLOCK_SIZE), 0);
      }
      EXPECT_EQ(history(i, n), hist);
    }
  }

  // It is offered on member 2 and on the hub, with the BBS it comes from.
  void check_offered(uint32_t n) {
    for (int i : {0, 2}) {
      service::game_record r = rec(i, n);
      EXPECT_EQ(r.status, service::ST_NEEDING) << b[i].name;
      EXPECT_STREQ(r.seat_name[0], "ANN ARCHER@21:1/101") << b[i].name;
    }
  }

  // Bob joins it in member 2's lobby; the hub starts the game on every BBS.
  // Gives the seat that moves first.
  void bob_joins(uint32_t n, int* first) {
    visit(2, systest::join_script(), 22);
    EXPECT_EQ(rec(2, n).player_count, 2);
    settle();
    for (int i = 0; i < 3; i++) ASSERT_EQ(rec(i, n).status, service::ST_PLAY) << b[i].name;
    EXPECT_STREQ(rec(1, n).seat_name[1], "BOB BAKER@21:1/102");
    EXPECT_STREQ(rec(2, n).seat_name[0], "ANN ARCHER@21:1/101");
    EXPECT_STREQ(rec(2, n).seat_name[1], "BOB BAKER");
    agree(n);
    agree_master(n);
    *first = rec(1, n).turn;
    ASSERT_TRUE(*first == 1 || *first == 2);
  }

  // Three turns with the door's dice, each on the mover's own BBS; the other
  // BBS's lobby has it as its caller's turn at the next visit. Ann sends Bob
  // a note with her first turn; it reaches his message file and he reads it.
  void three_turns(uint32_t n, int first, int second) {
    bool note_sent = false, note_read = false;
    for (int turn = 0; turn < 3; turn++) {
      const int seat = turn % 2 == 0 ? first : second;  // seat 1 is Ann's, on member 1
      const std::string tag = "v" + std::to_string(visits + 1);
      SCOPED_TRACE(tag);
      const int seed = 100 + visits;
      service::game_record before = rec(seat, n);
      ASSERT_EQ(before.turn, seat);
      systest::planned_turn plan = systest::plan_turn(before, seat, seed);
      std::string script = systest::into_turn(tag);
      bool reads = seat == 2 && note_sent && !note_read;
      if (reads) script += systest::ok_click(5) + kMessages + "snap " + tag + "_note\n";
      script += plan.script;
      bool writes = seat == 1 && !note_sent;
      if (writes)
        script += kMessages + "type Your move, Bob\n" + systest::SETTLE + "key ESC\n" + systest::SETTLE + "key s\n" +
                  systest::SETTLE;
      visit(seat, script + kQuitGame + systest::back_and_quit(tag + "_back"), seed);
      settle();
      agree(n);
      agree_master(n);
      service::game_record after = rec(3 - seat, n);
      EXPECT_EQ(after.turn, 3 - seat) << "the opponent's turn on his BBS";
      EXPECT_EQ(after.turn_count, before.turn_count + 1);
      game::game_state got{};
      ASSERT_TRUE(systest::stored_position(after, &got));
      EXPECT_EQ(got.pos.dice[0], plan.dice[0]);
      EXPECT_EQ(got.pos.dice[1], plan.dice[1]);
      if (writes) {
        note_sent = true;
        char name[32];
        std::snprintf(name, sizeof name, "MSGS%04d.TVX", slot_of(2, n) + 1);
        std::string file = tvxtest::read_all(b[2].dir() + name);
        ASSERT_EQ(file.size(), 18u + 14u) << "on Bob's BBS";
        EXPECT_EQ(file.substr(18), "Your move, Bob");
      }
      if (reads) {
        note_read = true;
        EXPECT_EQ(rec(2, n).msg_read[1], rec(2, n).msg_end) << "Bob read it";
      }
    }
    EXPECT_TRUE(note_read);
  }

  // The second mover doubles, the other takes on his own BBS, the doubler rolls.
  void double_taken_and_rolled(uint32_t n, int doubler, int taker) {
    visit(doubler,
          systest::into_turn("d") + systest::command(game::CMD_DOUBLE) +
              systest::yes_click("Are you sure you want to Double?", 6) + kQuitGame + systest::back_and_quit("d_back"),
          200);
    settle();
    agree_master(n);
    game::game_state s{};
    ASSERT_TRUE(systest::stored_position(rec(taker, n), &s));
    EXPECT_EQ(s.pos.double_offered_by, doubler);
    visit(taker,
          systest::into_turn("a") + systest::yes_click("Do you accept the Double?", 8) + kQuitGame +
              systest::back_and_quit("a_back"),
          201);
    settle();
    agree_master(n);
    ASSERT_TRUE(systest::stored_position(rec(doubler, n), &s));
    EXPECT_EQ(s.pos.cube_value, 2);
    EXPECT_EQ(s.pos.cube_owner, taker);
    systest::planned_turn plan = systest::plan_turn(rec(doubler, n), doubler, 202);
    visit(doubler,
          systest::into_turn("r") + systest::ok_click(5) + plan.script + kQuitGame + systest::back_and_quit("r_back"),
          202);
    settle();
    agree(n);
    agree_master(n);
  }

  // The taker resigns: the hub scores it, every BBS ends the game the same way.
  void taker_resigns(uint32_t n, int doubler, int taker) {
    visit(taker,
          systest::into_turn("x") + systest::command(game::CMD_RESIGN) +
              systest::yes_click("Are you sure you want to Resign?", 6) + kQuitGame + systest::back_and_quit("x_back"),
          203);
    settle();
    agree(n);
    agree_master(n, false);
    for (int i = 0; i < 3; i++) {
      SCOPED_TRACE(b[i].name);
      service::game_record r = rec(i, n);
      EXPECT_EQ(r.status, service::ST_FINISHED);
      EXPECT_EQ(r.turn, doubler) << "the winner's seat";
      EXPECT_GT(r.points, 0);
      league::state st = load(i);
      ASSERT_EQ(st.standings.size(), 2u);
      EXPECT_STREQ(st.standings[0].name, doubler == 1 ? "ANN ARCHER" : "BOB BAKER");
      std::string list = tvxtest::read_all(b[i].dir() + "league.asc");
      EXPECT_NE(list.find("ANN ARCHER"), std::string::npos);
      EXPECT_NE(list.find("BOB BAKER"), std::string::npos);
    }
    EXPECT_EQ(rec(doubler, n).result_news, doubler)
        << "his lobby tells the winner of the resignation, as on his own BBS";
    std::string hist = history(0, n);
    EXPECT_NE(hist.find("D "), std::string::npos) << hist;
    EXPECT_NE(hist.find("A "), std::string::npos) << hist;
    EXPECT_NE(hist.find("R " + std::to_string(taker)), std::string::npos) << hist;
    for (int i : {1, 2}) {
      std::string log = log_of(i);
      for (const char* request : {"MainData", "RollDice", "EndTurn", "SetWinner"})
        EXPECT_EQ(log.find(std::string("refused ") + request), std::string::npos) << log;
      EXPECT_EQ(log.find("league refused"), std::string::npos) << log;
    }
    EXPECT_EQ(log_of(0).find("league refused"), std::string::npos) << log_of(0);
  }

  // The BBS's own rankings count its own games; the league's list counts this
  // one, and Show Rankings in the lobby shows it after the BBS's own.
  void check_rankings(int taker) {
    EXPECT_EQ(tvxtest::read_all(b[taker].dir() + "rankings.asc").find("@21:1/"), std::string::npos);
    std::string shown =
        visit(2,
              "wait 100\n" + systest::lclick(kRankings) + "wait 100\nkey x\nwait 100\n" +
                  "snap league_rankings\nkey x\nwait 100\n" + systest::lclick(systest::kQuit) + "wait 100\n",
              204)
            .from_door;
    size_t list = shown.find("Loopback League Standings");
    ASSERT_NE(list, std::string::npos) << shown;
    EXPECT_NE(shown.find("21:1/101", list), std::string::npos) << "each player with his BBS";
    EXPECT_NE(shown.find("21:1/102", list), std::string::npos);
  }
};

TEST_F(league_door, AnnAndBobPlayALeagueMatchByDoorVisitsOverBinkd) {
  const uint32_t n = begin_league_game();
  ASSERT_NE(n, 0u) << "the hub numbered it";
  check_offered(n);
  int first = 0;
  ASSERT_NO_FATAL_FAILURE(bob_joins(n, &first));
  const int second = 3 - first;
  ASSERT_NO_FATAL_FAILURE(three_turns(n, first, second));
  const int doubler = second, taker = first;
  ASSERT_NO_FATAL_FAILURE(double_taken_and_rolled(n, doubler, taker));
  ASSERT_NO_FATAL_FAILURE(taker_resigns(n, doubler, taker));
  check_rankings(taker);
}

TEST_F(league_door, AForfeitClaimCountsWhenTheHubsClockSaysSo) {
  uint32_t n = 0;
  const int idle = started(&n), claimant = 3 - idle;
  ASSERT_TRUE(idle == 1 || idle == 2);
  // On the claimant's BBS the opponent has not played for eleven days (ten allowed).
  auto age_here = [&] {
    service::game_record r = rec(claimant, n);
    r.turn_end_time[idle - 1] -= 11 * 86400;
    put_rec(claimant, n, r);
  };
  const std::string claim = systest::into_turn("f") + systest::yes_click("Do you want to claim a forfeit?", 6) +
                            kQuitGame + systest::back_and_quit("f_back");
  // The hub's clock has the last turn only minutes ago: the claim is refused,
  // and the game goes on on the claimant's BBS as on the others.
  age_here();
  visit(claimant, claim, 300);
  EXPECT_EQ(rec(claimant, n).status, service::ST_FINISHED) << "the door took the claim";
  settle();
  for (int i = 0; i < 3; i++) EXPECT_EQ(rec(i, n).status, service::ST_PLAY) << b[i].name;
  EXPECT_EQ(rec(claimant, n).turn, idle);
  EXPECT_NE(log_of(0).find("the result does not follow from the position"), std::string::npos);
  agree_master(n);
  // Eleven days by the hub's clock too: the claim counts everywhere.
  {
    state h = load(0);
    find_game(h, n)->last_turn_time -= 11 * 86400;
    ASSERT_TRUE(save_state(b[0].dir(), h));
  }
  visit(claimant, claim, 301);
  settle();
  for (int i = 0; i < 3; i++) {
    service::game_record r = rec(i, n);
    EXPECT_EQ(r.status, service::ST_FINISHED) << b[i].name;
    EXPECT_EQ(r.turn, claimant) << b[i].name;
    EXPECT_EQ(r.points, 0) << "claimed this early, a forfeit scores nothing";
  }
  agree(n);
  agree_master(n, false);
  EXPECT_NE(history(0, n).find("F " + std::to_string(claimant)), std::string::npos) << history(0, n);
  EXPECT_EQ(rec(idle, n).result_news, idle) << "the idle player is told of the claim at his BBS";
}

TEST_F(league_door, ADroppedDoubleEndsTheGameOnBothBbsesAndTheWinnerIsTold) {
  uint32_t n = 0;
  const int doubler = started(&n), dropper = 3 - doubler;
  ASSERT_TRUE(doubler == 1 || doubler == 2);
  visit(doubler,
        systest::into_turn("d") + systest::command(game::CMD_DOUBLE) +
            systest::yes_click("Are you sure you want to Double?", 6) + kQuitGame + systest::back_and_quit("d_back"),
        400);
  settle();
  visit(dropper,
        systest::into_turn("x") + systest::no_click("Do you accept the Double?", 8) + "wait 100\n" + kQuitGame +
            systest::back_and_quit("x_back"),
        401);
  settle();
  agree(n);
  agree_master(n, false);
  const char* winner = doubler == 1 ? "ANN ARCHER" : "BOB BAKER";
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(b[i].name);
    service::game_record r = rec(i, n);
    EXPECT_EQ(r.status, service::ST_FINISHED);
    EXPECT_EQ(r.turn, doubler);
    EXPECT_EQ(r.points, 1) << "the cube as it stood";
    league::state st = load(i);
    ASSERT_EQ(st.standings.size(), 2u);
    EXPECT_STREQ(st.standings[0].name, winner);
    EXPECT_EQ(st.standings[0].wins, 1);
    EXPECT_NE(tvxtest::read_all(b[i].dir() + "league.asc").find(winner), std::string::npos);
  }
  EXPECT_NE(history(0, n).find("X " + std::to_string(dropper)), std::string::npos) << history(0, n);
  EXPECT_EQ(rec(doubler, n).result_news, doubler) << "the doubler's lobby tells him, as of a drop on his own BBS";
  for (int i = 0; i < 3; i++) EXPECT_EQ(log_of(i).find("league refused"), std::string::npos) << log_of(i);
}

TEST_F(league_door, TwoCallersOfTwoMembersJoinOneOfferAndTheSecondIsTold) {
  const uint32_t n = begin_league_game();
  ASSERT_NE(n, 0u);
  // Carl on member 1 (Ann's BBS) and Bob on member 2 both join before
  // either BBS hears of the other; Bob's join reaches the hub first.
  systest::caller_pc carl = systest::make_caller(fs::path(tmp->path) / "carl", "CARL CARTER");
  fs::path carl_node = systest::make_node(fs::path(tmp->path) / "node3", "CARL CARTER", "GR");
  visit_as(1, carl, carl_node, systest::join_script(), 23);
  visit(2, systest::join_script(), 22);
  ASSERT_EQ(rec(1, n).player_count, 2);
  ASSERT_EQ(rec(2, n).player_count, 2);
  poll(2, 0);
  settle();
  for (int i = 0; i < 3; i++) {
    service::game_record r = rec(i, n);
    EXPECT_EQ(r.status, service::ST_PLAY) << b[i].name;
    EXPECT_STREQ(r.seat_name[1], i == 2 ? "BOB BAKER" : "BOB BAKER@21:1/102") << b[i].name;
  }
  agree(n);
  agree_master(n);
  EXPECT_NE(log_of(0).find("joined first by a caller of another BBS"), std::string::npos);
  // Carl is told at his next visit, once.
  std::string told = "League game " + std::to_string(n) + " was joined first by a caller of another BBS.";
  const std::string quit = "wait 100\n" + systest::lclick(systest::kQuit) + "wait 100\n";
  EXPECT_NE(visit_as(1, carl, carl_node, quit, 24).from_door.find(told), std::string::npos);
  EXPECT_EQ(visit_as(1, carl, carl_node, quit, 25).from_door.find(told), std::string::npos);
  // The refusal of Carl's join says nothing of the game's turns on his BBS:
  // the first turn, whoever's it is, reaches the other BBS.
  const int seat = rec(1, n).turn;
  systest::planned_turn plan = systest::plan_turn(rec(seat, n), seat, 26);
  visit(seat, systest::into_turn("t") + plan.script + kQuitGame + systest::back_and_quit("t_back"), 26);
  settle();
  EXPECT_EQ(rec(3 - seat, n).turn, 3 - seat);
  EXPECT_EQ(rec(3 - seat, n).turn_count, 3);
  agree(n);
  agree_master(n);
}

}  // namespace
