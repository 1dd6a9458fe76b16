// Three BBS trees on loopback, a hub and two members, each with its own
// league state and its own real binkd on its own loopback address, started
// and stopped here. The packets travel only through binkd: a member's
// tvxdoor /i writes them, `binkd -p -P` carries them, binkd's exec runs
// tvxdoor /i on the receiver. The callers' actions are the league's own
// functions on each BBS's state file, between exchanges.
#include "tests/league/binkd_net.h"

using namespace league;
using namespace leaguetest;

namespace {

uint32_t offered(league_net& n, int at, const char* name) {
  uint32_t ref = 0;
  n.act(at, [&](state& s) { ASSERT_TRUE(offer_game(s, name, 1, 3, &ref)); });
  n.settle();
  state s = n.load(at);
  league_game* g = find_offer(s, s.cfg.self, ref);
  EXPECT_TRUE(g && g->number) << "the hub numbered the offer";
  return g ? g->number : 0;
}

TEST_F(league_net, AnnAndBobPlayAGameAcrossTwoMembersThroughBinkd) {
  uint32_t g = offered(*this, 1, "ANN ARCHER");
  ASSERT_NE(g, 0u);
  {
    state m2 = load(2);
    league_game* x = find_game(m2, g);
    ASSERT_TRUE(x) << "the offer is listed on member 2";
    EXPECT_EQ(x->state, G_OPEN);
    EXPECT_EQ(addr_text(x->bbs[0]), "21:1/101");
  }
  act(2, [&](state& s) { ASSERT_TRUE(join_game(s, g, "BOB BAKER")); });
  settle();
  agree(g);
  for (int t = 0; t < 8; t++) {
    play(g, 1 + (t * 5) % 6, 1 + (t * 3 + 2) % 6);
    settle();
    agree(g);
  }
  EXPECT_EQ(load(0).games[0].turns, 8);
  // A note from Ann reaches Bob's BBS.
  act(1, [&](state& s) {
    league_game* x = find_game(s, g);
    ASSERT_TRUE(send_note(s, g, x->bbs[0] == s.cfg.self ? 1 : 2, "well played"));
  });
  settle();
  // It waits in the game's message file there, as a note of Ann's seat to Bob's.
  std::string msgs = league_messages(2, g);
  ASSERT_EQ(msgs.size(), 18u + 11u);
  EXPECT_EQ(msgs.substr(18), "well played");
  EXPECT_TRUE(load(2).notes.empty()) << "handed to the message file";
  // Ann resigns on her BBS; the hub scores it and every BBS gets the standings.
  act(1, [&](state& s) {
    league_game* x = find_game(s, g);
    uint8_t ann = x->bbs[0] == s.cfg.self ? 1 : 2, bob = static_cast<uint8_t>(3 - ann);
    rules::position p;
    ASSERT_NE(rules::decode_block(x->block, BLOCK_SIZE, &p), rules::BLOCK_DAMAGED);
    uint8_t worth = static_cast<uint8_t>(rules::points(p.board, bob, rules::END_RESIGNED, 1));
    ASSERT_TRUE(report_result(s, g, ann, bob, worth, rules::END_RESIGNED));
  });
  settle();
  agree(g);
  for (int i = 0; i < 3; i++) {
    state s = load(i);
    EXPECT_EQ(find_game(s, g)->state, G_OVER);
    ASSERT_EQ(s.standings.size(), 2u) << b[i].name;
    EXPECT_STREQ(s.standings[0].name, "BOB BAKER");
  }
  EXPECT_NE(log_of(0).find("league result"), std::string::npos);
  // Each member shows the league's standings beside its own rankings.
  for (int i : {1, 2}) EXPECT_NE(tvxtest::read_all(b[i].dir() + "league.asc").find("BOB BAKER"), std::string::npos);
}

// The turns the hub has counted in game g.
int counted(league_net& n, uint32_t g) {
  return static_cast<int>(find_game(*std::make_unique<state>(n.load(0)), g)->turns);
}

// A packet lost before binkd sent it comes again at night.
void lost_before_binkd_sent_it(league_net& n, uint32_t g, int* turns) {
  SCOPED_TRACE("a packet lost before binkd sent it");
  int m = n.mover(g);
  n.play(g, 3, 1);
  n.take(m, 0);
  n.settle();
  EXPECT_EQ(counted(n, g), *turns);
  n.night();
  EXPECT_EQ(counted(n, g), ++*turns);
  n.agree(g);
}

// A packet sent twice is counted once.
void sent_twice(league_net& n, uint32_t g, int* turns) {
  SCOPED_TRACE("a packet sent twice");
  int m = n.mover(g);
  n.play(g, 4, 2);
  auto copy = n.take(m, 0);
  n.give(m, copy);
  n.poll(m, 0);
  n.give(m, copy);
  n.poll(m, 0);
  n.settle();
  EXPECT_EQ(counted(n, g), ++*turns);
  EXPECT_NE(n.log_of(0).find("a duplicate"), std::string::npos);
  n.agree(g);
}

// A note that overtakes the turn before it is held until the turn comes.
void reordered(league_net& n, uint32_t g, int* turns) {
  SCOPED_TRACE("packets reordered");
  int m = n.mover(g);
  n.play(g, 5, 3);
  auto first = n.take(m, 0);
  n.act(m, [&](state& s) {
    league_game* x = find_game(s, g);
    ASSERT_TRUE(send_note(s, g, x->bbs[0] == s.cfg.self ? 1 : 2, "after my turn"));
  });
  n.poll(m, 0);  // the note arrives first: held, the turn asked for again
  n.give(m, first);
  n.settle();
  EXPECT_EQ(counted(n, g), ++*turns);
  n.agree(g);
}

// A corrupted packet is kept aside and asked for again; the same packet in the
// unprotected inbound is refused.
void corrupted_then_unprotected(league_net& n, uint32_t g, int* turns) {
  SCOPED_TRACE("a corrupted packet");
  int m = n.mover(g);
  n.play(g, 6, 1);
  auto bad = n.take(m, 0);
  ASSERT_EQ(bad.size(), 1u);
  std::string saved = bad[0].second;
  bad[0].second[bad[0].second.size() - 3] ^= 0x20;
  n.give(m, bad);
  n.poll(m, 0);
  EXPECT_EQ(counted(n, g), *turns);
  EXPECT_NE(n.log_of(0).find("bad CRC"), std::string::npos);
  EXPECT_FALSE(files_in(n.b[0].dir() + "tvxleag/bad").empty()) << "kept for the sysop";
  n.night();
  EXPECT_EQ(counted(n, g), ++*turns);
  n.agree(g);

  SCOPED_TRACE("a packet in the unprotected inbound");
  std::string forged = saved;
  tvxtest::write_all(n.b[0].root + "/insec/ZZZZZZZZ.TVP", forged);
  ASSERT_EQ(n.exchange(0), 0);
  EXPECT_NE(n.log_of(0).find("not from the secure inbound"), std::string::npos);
  EXPECT_EQ(counted(n, g), *turns);
}

// A packet from a node that is no member offers nothing.
void from_no_member(league_net& n) {
  SCOPED_TRACE("a packet from a node that is no member");
  packet p;
  p.league_id = 7;
  parse_addr("21:1/666", &p.from);
  parse_addr("21:1/100", &p.to);
  p.seq = 1;
  event e;
  e.kind = EV_OFFER;
  e.bbs = p.from;
  std::strcpy(e.name, "MALLORY");
  p.events.push_back(e);
  tvxtest::write_all(n.b[0].root + "/in/" + packet_name(p.from, 1), encode_packet(p));
  ASSERT_EQ(n.exchange(0), 0);
  EXPECT_NE(n.log_of(0).find("21:1/666 is no member"), std::string::npos);
  for (auto& x : n.load(0).games) EXPECT_STRNE(x.name[0], "MALLORY");
}

// A turn with an illegal move is refused until a legal one comes.
void illegal_move(league_net& n, uint32_t g, int* turns) {
  SCOPED_TRACE("a turn with an illegal move");
  int m = n.mover(g);
  n.play(g, 2, 2, true);
  n.settle();
  EXPECT_EQ(counted(n, g), *turns);
  EXPECT_EQ(find_game(*std::make_unique<state>(n.load(m)), g)->refused, RF_ILLEGAL);
  EXPECT_NE(n.log_of(0).find("not a legal play"), std::string::npos);
  n.play(g, 2, 2);
  n.settle();
  EXPECT_EQ(counted(n, g), ++*turns);
  n.agree(g);
}

// Two callers joining one offer at once: the first join the hub sees wins.
void two_joins_at_once(league_net& n) {
  SCOPED_TRACE("two callers joining one offer at once");
  uint32_t h = offered(n, 0, "HAL HUBBARD");
  n.act(1, [&](state& s) { ASSERT_TRUE(join_game(s, h, "ANN ARCHER")); });
  n.act(2, [&](state& s) { ASSERT_TRUE(join_game(s, h, "BOB BAKER")); });
  n.poll(2, 0);  // Bob's join reaches the hub first
  n.settle();
  n.agree(h);
  EXPECT_STREQ(find_game(*std::make_unique<state>(n.load(0)), h)->name[1], "BOB BAKER");
  EXPECT_EQ(find_game(*std::make_unique<state>(n.load(1)), h)->refused, RF_TAKEN);
}

// A member down for a while, then back, catches up.
void member_down_then_back(league_net& n, uint32_t g) {
  SCOPED_TRACE("a member down for a while, then back");
  n.stop(n.b[2]);
  uint32_t k = offered(n, 1, "ANN ARCHER");  // settles with member 2 down: its copy waits
  EXPECT_FALSE(n.waiting(0, 2).empty()) << "the hub keeps member 2's packets until binkd can send them";
  EXPECT_FALSE(find_game(*std::make_unique<state>(n.load(2)), k));
  ASSERT_TRUE(n.start(2)) << "member 2's binkd is back on its port";
  n.settle();
  n.agree(k);
  n.agree(g);
}

TEST_F(league_net, FaultsAndForgeriesCountNothingForgedAndEveryBbsConverges) {
  uint32_t g = offered(*this, 1, "ANN ARCHER");
  act(2, [&](state& s) { ASSERT_TRUE(join_game(s, g, "BOB BAKER")); });
  settle();
  int turns = 0;
  lost_before_binkd_sent_it(*this, g, &turns);
  sent_twice(*this, g, &turns);
  reordered(*this, g, &turns);
  ASSERT_NO_FATAL_FAILURE(corrupted_then_unprotected(*this, g, &turns));
  ASSERT_NO_FATAL_FAILURE(from_no_member(*this));
  illegal_move(*this, g, &turns);
  two_joins_at_once(*this);
  ASSERT_NO_FATAL_FAILURE(member_down_then_back(*this, g));
}

}  // namespace
