// The league's games in a member's master file, without the mailer: the
// member's state is changed as the hub's packets would change it, and each
// exchange's pass over the master file is checked for what it queues for
// the hub and what it writes into the slots.
#include <gtest/gtest.h>

#include <cstring>

#include "league/league.h"
#include "league/slots.h"
#include "rules/result.h"
#include "service/context.h"
#include "service/history.h"
#include "service/league_slot.h"
#include "service/master.h"
#include "tests/common/test_files.h"
#include "tests/league/play.h"

using namespace league;

namespace {

struct member {
  tvxtest::temp_dir t{"tvxslots"};
  std::string dir;
  state s;
  ftn_addr m2;

  member() {
    dir = t.path + "/";
    parse_addr("21:1/100", &s.cfg.hub);
    parse_addr("21:1/101", &s.cfg.self);
    parse_addr("21:1/102", &m2);
    s.cfg.league_id = 7;
    s.cfg.members = {s.cfg.hub};
    service::service_init(dir, service::read_settings(dir), "", false);
    EXPECT_TRUE(service::open_master());
  }
  ~member() {
    service::close_master();
    service::close_share();
  }

  // A game of the hub's table: `ours` seat 1 is this BBS's caller, seat 2 one of member 2.
  league_game& game(uint8_t state_now, uint8_t turn = 1) {
    league_game g;
    g.number = 5;
    g.bbs[0] = s.cfg.self;
    g.bbs[1] = m2;
    std::strcpy(g.name[0], "ANN");
    std::strcpy(g.name[1], "BOB");
    g.skill = 1;
    g.forfeit_days = 10;
    g.state = state_now;
    g.turn = turn;
    s.games.push_back(g);
    return s.games.back();
  }
  int slot() {
    for (int i = 0; i < service::game_count(); i++) {
      service::game_record r{};
      service::read_record_at(i, &r);
      if (r.status && service::is_league_slot(r) && service::league_number(r) == 5) return i;
    }
    return -1;
  }
  service::game_record rec() {
    service::game_record r{};
    service::read_record_at(slot(), &r);
    return r;
  }
  void put(const service::game_record& r) { service::write_record_at(slot(), r); }
  std::vector<event> queued() {
    std::vector<event> e;
    for (const outgoing& o : s.out) e.insert(e.end(), o.events.begin(), o.events.end());
    s.out.clear();
    return e;
  }
};

TEST(LeagueSlots, ATurnIsQueuedOnceAndOneTheHubRefusesIsTakenBack) {
  member m;
  m.game(G_PLAYING, 1);
  sync_master(m.s, m.dir);
  service::game_record r = m.rec();
  ASSERT_EQ(r.status, service::ST_PLAY) << "the hub's game in play has its slot";
  EXPECT_STREQ(r.seat_name[0], "ANN");
  EXPECT_STREQ(r.seat_name[1], "BOB@21:1/102");
  EXPECT_EQ(r.turn, 1);

  // Ann's turn as the door stored it.
  uint8_t blk[BLOCK_SIZE];
  leaguetest::next_block(m.s.games[0], 1, 6, 1, blk);
  std::memcpy(r.game_data, blk, BLOCK_SIZE);
  r.turn = 2;
  r.turn_count = 3;
  m.put(r);
  sync_master(m.s, m.dir);
  std::vector<event> e = m.queued();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, EV_TURN);
  EXPECT_EQ(e[0].turn_number, 1);
  EXPECT_EQ(e[0].dice[0], 6);
  EXPECT_EQ(e[0].dice[1], 1);
  EXPECT_EQ(std::memcmp(e[0].block, blk, BLOCK_SIZE), 0);
  sync_master(m.s, m.dir);
  EXPECT_TRUE(m.queued().empty()) << "sent once, while the hub has it";
  EXPECT_EQ(m.rec().turn_count, 3) << "the slot keeps the turn meanwhile";

  // The hub refuses it: Ann's slot has the hub's position and her turn again.
  m.s.games[0].pending = 0;
  m.s.games[0].refused = RF_ILLEGAL;
  sync_master(m.s, m.dir);
  r = m.rec();
  EXPECT_EQ(r.turn, 1);
  EXPECT_EQ(r.turn_count, 2);
  EXPECT_EQ(std::memcmp(r.game_data, m.s.games[0].block, BLOCK_SIZE), 0);
  EXPECT_TRUE(m.queued().empty());
}

TEST(LeagueSlots, TheOpponentsTurnAndNotesComeIntoTheSlotAndOursGoOut) {
  member m;
  m.game(G_PLAYING, 2);
  sync_master(m.s, m.dir);
  league_game& g = m.s.games[0];
  // Bob's turn, as the hub counted it, and his note.
  leaguetest::next_block(g, 2, 5, 2, g.block);
  g.turns = 1;
  g.turn = 1;
  m.s.notes.push_back(note{5, 2, "hello from Bob"});
  sync_master(m.s, m.dir);
  service::game_record r = m.rec();
  EXPECT_EQ(r.turn, 1) << "Ann's turn now";
  EXPECT_EQ(r.turn_count, 3);
  EXPECT_EQ(std::memcmp(r.game_data, g.block, BLOCK_SIZE), 0);
  std::string file = tvxtest::read_all(service::message_path(m.slot()));
  ASSERT_EQ(file.size(), 18u + 14u);
  EXPECT_EQ(file.substr(18), "hello from Bob");
  EXPECT_EQ(r.msg_end, 32);
  EXPECT_TRUE(m.s.notes.empty());
  EXPECT_TRUE(m.queued().empty()) << "Bob's own note is not sent back";

  // Ann answers with a note of her own, appended as the message editor does.
  service::msg_header h{};
  h.from_seat = 1;
  h.to_seat = 2;
  h.text_len = 6;
  uint8_t head[service::MSG_HEADER_SIZE];
  service::encode_msg_header(h, head);
  file += std::string(reinterpret_cast<char*>(head), sizeof head) + "thanks";
  tvxtest::write_all(service::message_path(m.slot()), file);
  r.msg_end = static_cast<int32_t>(file.size());
  m.put(r);
  sync_master(m.s, m.dir);
  std::vector<event> e = m.queued();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, EV_NOTE);
  EXPECT_EQ(e[0].seat, 1);
  EXPECT_EQ(e[0].text, "thanks");
  sync_master(m.s, m.dir);
  EXPECT_TRUE(m.queued().empty()) << "each note once";
}

TEST(LeagueSlots, AJoinTheHubGaveToAnotherBbsFreesTheSlotAndTellsTheCallerOnce) {
  member m;
  league_game& offer = m.game(G_OPEN);
  offer.bbs[0] = m.m2;  // Bob's offer, of member 2
  std::strcpy(offer.name[0], "BOB");
  sync_master(m.s, m.dir);
  service::game_record r = m.rec();
  ASSERT_EQ(r.status, service::ST_NEEDING);
  EXPECT_STREQ(r.seat_name[0], "BOB@21:1/102");
  // Carl of this BBS joins in a visit.
  std::strcpy(r.seat_name[1], "CARL");
  r.player_count = 2;
  m.put(r);
  sync_master(m.s, m.dir);
  std::vector<event> e = m.queued();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].kind, EV_JOIN);
  EXPECT_STREQ(e[0].name, "CARL");
  // The hub had a join from the hub's own caller first.
  league_game& g = m.s.games[0];
  g.state = G_PLAYING;
  g.bbs[1] = m.s.cfg.hub;
  std::strcpy(g.name[1], "DORA");
  g.refused = RF_TAKEN;
  g.pending = 0;
  int at = m.slot();
  sync_master(m.s, m.dir);
  EXPECT_EQ(m.slot(), -1) << "a game between callers of other BBSes is not kept here";
  service::game_record freed{};
  service::read_record_at(at, &freed);
  EXPECT_EQ(freed.status, service::ST_EMPTY);
  EXPECT_EQ(take_notices(m.dir, "carl"), "League game 5 was joined first by a caller of another BBS.\r\n");
  EXPECT_EQ(take_notices(m.dir, "CARL"), "");
}

TEST(LeagueSlots, TheHubsOwnCallersOfferAndJoinCountAtOnce) {
  member m;
  // This BBS is the hub now, with two members.
  m.s.cfg.self = m.s.cfg.hub;
  ftn_addr m1;
  parse_addr("21:1/101", &m1);
  m.s.cfg.members = {m1, m.m2};
  // Hugo begins a league game in a visit: the slot as SendingNew leaves it.
  service::game_record r{};
  r.status = service::ST_NEEDING;
  r.player_count = 1;
  r.skill = 1;
  r.forfeit_days = 10;
  r.match_games = 1;
  std::strcpy(r.seat_name[0], "HUGO");
  service::mark_league(r, 0, 0);
  service::write_record_at(3, r);
  sync_master(m.s, m.dir);
  service::read_record_at(3, &r);
  EXPECT_EQ(service::league_number(r), 1u) << "numbered by the hub itself";
  std::vector<event> e = m.queued();
  ASSERT_EQ(e.size(), 2u) << "offered to both members";
  EXPECT_EQ(e[0].kind, EV_OFFER);

  // Member 2's offer, and Hugo joins it in a visit: the game starts in the same exchange.
  league_game& offer = m.game(G_OPEN);
  offer.bbs[0] = m.m2;
  std::strcpy(offer.name[0], "BOB");
  sync_master(m.s, m.dir);
  service::game_record o = m.rec();
  ASSERT_EQ(o.status, service::ST_NEEDING);
  std::strcpy(o.seat_name[1], "HUGO");
  o.player_count = 2;
  m.put(o);
  sync_master(m.s, m.dir);
  o = m.rec();
  EXPECT_EQ(o.status, service::ST_PLAY);
  EXPECT_STREQ(o.seat_name[0], "BOB@21:1/102");
  EXPECT_STREQ(o.seat_name[1], "HUGO");
  EXPECT_EQ(o.turn, find_game(m.s, 5)->turn);
}

TEST(LeagueSlots, TheHubsCopyOfAGameBetweenTwoMembersEndsItsHistoryAsTheMembersDo) {
  // Ann of member 1 against Bob of member 2, whose turn it is and who has
  // not played for eleven days. The result's event does not say who sent
  // it: the hub's copy must still tell a claim from a resignation.
  const int bob_worth = rules::points(rules::new_game().board, 1, rules::END_RESIGNED, 1);
  struct end_case {
    const char* what;
    int reporter;  // the seat whose BBS reports the end; Ann (seat 1) wins each
    uint8_t reason;
    int points;
    const char* history;
  } cases[] = {
      {"a claim early in the game", 1, rules::END_FORFEIT_ZERO, 0, "F 1\nW 1 0\n"},
      {"a claim late in the game, scored like a resignation", 1, rules::END_RESIGNED, bob_worth, "F 1\n"},
      {"Bob's resignation", 2, rules::END_RESIGNED, bob_worth, "R 2\n"},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.what);
    member m;
    ftn_addr m1 = m.s.cfg.self;
    m.s.cfg.self = m.s.cfg.hub;
    m.s.cfg.members = {m1, m.m2};
    league_game& g = m.game(G_PLAYING, 2);
    g.bbs[0] = m1;
    sync_master(m.s, m.dir);
    ASSERT_EQ(m.rec().status, service::ST_PLAY);

    // The reporting member's exchange, carried by hand to the hub.
    state from;
    from.cfg.league_id = m.s.cfg.league_id;
    from.cfg.hub = m.s.cfg.hub;
    from.cfg.self = g.bbs[c.reporter - 1];
    from.cfg.members = {m.s.cfg.hub};
    from.games = {g};
    ASSERT_TRUE(report_result(from, 5, static_cast<uint8_t>(c.reporter), 1, static_cast<uint8_t>(c.points), c.reason));
    m.s.now = 11 * 86400 + 1;
    for (const made_packet& p : make_packets(from)) ASSERT_TRUE(receive(m.s, p.bytes, true, "x.tvp"));
    ASSERT_EQ(find_game(m.s, 5)->state, G_OVER) << "the hub counted it";
    m.queued();

    sync_master(m.s, m.dir);
    service::game_record r = m.rec();
    EXPECT_EQ(r.status, service::ST_FINISHED);
    EXPECT_EQ(r.turn, 1);
    EXPECT_EQ(r.points, c.points);
    std::string want = c.history;
    if (want.find("W ") == std::string::npos) want += "W 1 " + std::to_string(c.points) + "\n";
    EXPECT_EQ(tvxtest::read_all(service::history_path(m.slot())), want);
  }
}

TEST(LeagueSlots, AnotherBbssSeatIsShownWithItsAddressWithinTheNameField) {
  ftn_addr a;
  ASSERT_TRUE(parse_addr("21:1/102", &a));
  EXPECT_EQ(seat_text("BOB", a), "BOB@21:1/102");
  std::string long_name = seat_text("BARTHOLOMEW MONTGOMERY-SMITH", a);
  EXPECT_EQ(long_name.size(), static_cast<size_t>(NAME_SIZE - 1));
  EXPECT_EQ(long_name.substr(long_name.size() - 9), "@21:1/102");
}

}  // namespace
