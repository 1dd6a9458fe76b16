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

TEST_F(league_net, FaultsAndForgeriesCountNothingForgedAndEveryBbsConverges) {
  uint32_t g = offered(*this, 1, "ANN ARCHER");
  act(2, [&](state& s) { ASSERT_TRUE(join_game(s, g, "BOB BAKER")); });
  settle();
  int turns = 0;
  auto counted = [&] { return static_cast<int>(find_game(*std::make_unique<state>(load(0)), g)->turns); };

  {
    SCOPED_TRACE("a packet lost before binkd sent it");
    int m = mover(g);
    play(g, 3, 1);
    take(m, 0);
    settle();
    EXPECT_EQ(counted(), turns);
    night();
    EXPECT_EQ(counted(), ++turns);
    agree(g);
  }
  {
    SCOPED_TRACE("a packet sent twice");
    int m = mover(g);
    play(g, 4, 2);
    auto copy = take(m, 0);
    give(m, copy);
    poll(m, 0);
    give(m, copy);
    poll(m, 0);
    settle();
    EXPECT_EQ(counted(), ++turns);
    EXPECT_NE(log_of(0).find("a duplicate"), std::string::npos);
    agree(g);
  }
  {
    SCOPED_TRACE("packets reordered");
    int m = mover(g);
    play(g, 5, 3);
    auto first = take(m, 0);
    act(m, [&](state& s) {
      league_game* x = find_game(s, g);
      ASSERT_TRUE(send_note(s, g, x->bbs[0] == s.cfg.self ? 1 : 2, "after my turn"));
    });
    poll(m, 0);  // the note arrives first: held, the turn asked for again
    give(m, first);
    settle();
    EXPECT_EQ(counted(), ++turns);
    agree(g);
  }
  {
    SCOPED_TRACE("a corrupted packet");
    int m = mover(g);
    play(g, 6, 1);
    auto bad = take(m, 0);
    ASSERT_EQ(bad.size(), 1u);
    std::string saved = bad[0].second;
    bad[0].second[bad[0].second.size() - 3] ^= 0x20;
    give(m, bad);
    poll(m, 0);
    EXPECT_EQ(counted(), turns);
    EXPECT_NE(log_of(0).find("bad CRC"), std::string::npos);
    EXPECT_FALSE(files_in(b[0].dir() + "tvxleag/bad").empty()) << "kept for the sysop";
    night();
    EXPECT_EQ(counted(), ++turns);
    agree(g);

    SCOPED_TRACE("a packet in the unprotected inbound");
    std::string forged = saved;
    tvxtest::write_all(b[0].root + "/insec/ZZZZZZZZ.TVP", forged);
    ASSERT_EQ(exchange(0), 0);
    EXPECT_NE(log_of(0).find("not from the secure inbound"), std::string::npos);
    EXPECT_EQ(counted(), turns);
  }
  {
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
    tvxtest::write_all(b[0].root + "/in/" + packet_name(p.from, 1), encode_packet(p));
    ASSERT_EQ(exchange(0), 0);
    EXPECT_NE(log_of(0).find("21:1/666 is no member"), std::string::npos);
    for (auto& x : load(0).games) EXPECT_STRNE(x.name[0], "MALLORY");
  }
  {
    SCOPED_TRACE("a turn with an illegal move");
    int m = mover(g);
    play(g, 2, 2, true);
    settle();
    EXPECT_EQ(counted(), turns);
    EXPECT_EQ(find_game(*std::make_unique<state>(load(m)), g)->refused, RF_ILLEGAL);
    EXPECT_NE(log_of(0).find("not a legal play"), std::string::npos);
    play(g, 2, 2);
    settle();
    EXPECT_EQ(counted(), ++turns);
    agree(g);
  }
  {
    SCOPED_TRACE("two callers joining one offer at once");
    uint32_t h = offered(*this, 0, "HAL HUBBARD");
    act(1, [&](state& s) { ASSERT_TRUE(join_game(s, h, "ANN ARCHER")); });
    act(2, [&](state& s) { ASSERT_TRUE(join_game(s, h, "BOB BAKER")); });
    poll(2, 0);  // Bob's join reaches the hub first
    settle();
    agree(h);
    EXPECT_STREQ(find_game(*std::make_unique<state>(load(0)), h)->name[1], "BOB BAKER");
    EXPECT_EQ(find_game(*std::make_unique<state>(load(1)), h)->refused, RF_TAKEN);
  }
  {
    SCOPED_TRACE("a member down for a while, then back");
    stop(b[2]);
    uint32_t k = offered(*this, 1, "ANN ARCHER");  // settles with member 2 down: its copy waits
    EXPECT_FALSE(waiting(0, 2).empty()) << "the hub keeps member 2's packets until binkd can send them";
    EXPECT_FALSE(find_game(*std::make_unique<state>(load(2)), k));
    ASSERT_TRUE(start(2)) << "member 2's binkd is back on its port";
    settle();
    agree(k);
    agree(g);
  }
}

}  // namespace
