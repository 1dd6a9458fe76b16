// The hub's and the members' rules over three BBSes whose packets are
// carried by hand: numbering, races, turns checked by the rules, results
// and standings, and the sequence faults (lost, duplicate, reordered,
// corrupted, forged). After every case all three agree.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "league/league.h"
#include "rules/block.h"
#include "rules/plays.h"
#include "rules/result.h"

using namespace league;

namespace {

ftn_addr A(const char* t) {
  ftn_addr a;
  parse_addr(t, &a);
  return a;
}

struct net {
  state hub, m1, m2;
  std::vector<made_packet> wire;  // made, not yet delivered
  net() {
    settings c;
    c.league_id = 7;
    c.hub = A("21:1/100");
    c.members = {A("21:1/101"), A("21:1/102")};
    hub.cfg = c;
    hub.cfg.self = c.hub;
    for (state* m : {&m1, &m2}) {
      m->cfg = c;
      m->cfg.members = {c.hub};
    }
    m1.cfg.self = A("21:1/101");
    m2.cfg.self = A("21:1/102");
  }
  state& at(const ftn_addr& a) { return a == hub.cfg.self ? hub : a == m1.cfg.self ? m1 : m2; }
  void collect() {
    for (state* s : {&hub, &m1, &m2})
      for (made_packet& p : make_packets(*s)) wire.push_back(p);
  }
  // Delivers everything until nothing more is made.
  void settle() {
    for (int round = 0; round < 20; round++) {
      collect();
      if (wire.empty()) return;
      std::vector<made_packet> w;
      w.swap(wire);
      for (made_packet& p : w) receive(at(p.to), p.bytes, true, packet_name(p.to, p.seq));
    }
    FAIL() << "the exchange never settles";
  }
};

// The block after seat's play of d0-d1 (its first legal play) from the game's position.
void next_block(const league_game& g, int seat, int d0, int d1, uint8_t out[BLOCK_SIZE], int pick = 0) {
  rules::position p = rules::new_game();
  bool fresh = true;
  for (int i = 0; i < BLOCK_SIZE; i++) fresh = fresh && g.block[i] == 0;
  if (!fresh) rules::decode_block(g.block, BLOCK_SIZE, &p);
  std::vector<rules::play> plays = rules::legal_plays(p.board, seat, d0, d1);
  ASSERT_FALSE(plays.empty());
  std::memcpy(p.board, plays[static_cast<size_t>(pick) % plays.size()].after, sizeof p.board);
  p.dice[0] = static_cast<uint8_t>(d0);
  p.dice[1] = static_cast<uint8_t>(d1);
  rules::encode_block(p, out);
}

// Both members and the hub hold the same game.
void agree(net& n, uint32_t number) {
  league_game* h = find_game(n.hub, number);
  ASSERT_TRUE(h);
  for (state* m : {&n.m1, &n.m2}) {
    league_game* g = find_game(*m, number);
    ASSERT_TRUE(g) << addr_text(m->cfg.self);
    EXPECT_EQ(g->state, h->state);
    EXPECT_EQ(g->turns, h->turns);
    EXPECT_EQ(g->turn, h->turn);
    EXPECT_EQ(std::memcmp(g->block, h->block, BLOCK_SIZE), 0);
    EXPECT_STREQ(g->name[0], h->name[0]);
    EXPECT_STREQ(g->name[1], h->name[1]);
    EXPECT_EQ(g->winner, h->winner);
  }
}

// Ann on member 1 offers, Bob on member 2 joins: the game's number, from the hub.
uint32_t started(net& n) {
  uint32_t ref = 0;
  EXPECT_TRUE(offer_game(n.m1, "ANN", 1, 3, &ref));
  n.settle();
  league_game* g = find_offer(n.m1, n.m1.cfg.self, ref);
  EXPECT_TRUE(g && g->number && g->state == G_OPEN);
  uint32_t number = g ? g->number : 0;
  EXPECT_TRUE(find_game(n.m2, number)) << "the offer is listed on the other member";
  EXPECT_TRUE(join_game(n.m2, number, "BOB"));
  n.settle();
  agree(n, number);
  return number;
}

// The seat to move plays its first legal play of d0-d1 on its own BBS.
void turn(net& n, uint32_t number, int d0, int d1) {
  league_game* h = find_game(n.hub, number);
  state& s = h->bbs[h->turn - 1] == n.m1.cfg.self ? n.m1 : n.m2;
  league_game* g = find_game(s, number);
  uint8_t b[BLOCK_SIZE], dice[2] = {static_cast<uint8_t>(d0), static_cast<uint8_t>(d1)};
  next_block(*g, g->turn, d0, d1, b);
  ASSERT_TRUE(play_turn(s, number, dice, b));
}

TEST(LeagueRules, AnOfferIsNumberedListedJoinedAndPlayedAcrossBbses) {
  net n;
  uint32_t g = started(n);
  EXPECT_EQ(g, 1u);
  for (int i = 0; i < 6; i++) {
    turn(n, g, 1 + i % 6, 1 + (i * 5) % 6);
    n.settle();
    agree(n, g);
  }
  EXPECT_EQ(find_game(n.hub, g)->turns, 6);
  // Notes travel with the game to the other player's BBS.
  league_game* h = find_game(n.hub, g);
  uint8_t ann_seat = h->bbs[0] == n.m1.cfg.self ? 1 : 2;
  EXPECT_TRUE(send_note(n.m1, g, ann_seat, "hello from Ann"));
  n.settle();
  ASSERT_EQ(n.m2.notes.size(), 1u);
  EXPECT_EQ(n.m2.notes[0].text, "hello from Ann");
}

TEST(LeagueRules, AnIllegalTurnIsRefusedAndCountsNowhere) {
  net n;
  uint32_t g = started(n);
  league_game* h = find_game(n.hub, g);
  state& mover = h->bbs[h->turn - 1] == n.m1.cfg.self ? n.m1 : n.m2;
  league_game* mg = find_game(mover, g);
  uint8_t b[BLOCK_SIZE], dice[2] = {6, 5};
  next_block(*mg, mg->turn, 6, 5, b);
  uint8_t bad[BLOCK_SIZE];
  std::memcpy(bad, b, sizeof bad);
  dice[1] = 4;  // the position is 6-5's, the dice say 6-4
  ASSERT_TRUE(play_turn(mover, g, dice, bad));
  n.settle();
  agree(n, g);
  EXPECT_EQ(find_game(n.hub, g)->turns, 0);
  EXPECT_EQ(find_game(mover, g)->refused, RF_ILLEGAL);
  EXPECT_EQ(find_game(mover, g)->pending, 0) << "the caller may play the turn again";
  bool logged = false;
  for (auto& l : n.hub.log) logged = logged || l.find("not a legal play") != std::string::npos;
  EXPECT_TRUE(logged);
  dice[1] = 5;
  ASSERT_TRUE(play_turn(mover, g, dice, b));
  n.settle();
  agree(n, g);
  EXPECT_EQ(find_game(n.hub, g)->turns, 1);
}

TEST(LeagueRules, TwoJoinsAtOnceTheFirstToReachTheHubWinsTheOtherIsTold) {
  net n;
  uint32_t ref;
  ASSERT_TRUE(offer_game(n.hub, "HAL", 1, 3, &ref));
  n.settle();
  uint32_t g = find_offer(n.hub, n.hub.cfg.self, ref)->number;
  ASSERT_TRUE(join_game(n.m2, g, "BOB"));
  ASSERT_TRUE(join_game(n.m1, g, "ANN"));
  n.collect();
  // Member 2's join reaches the hub first.
  auto from = [](const made_packet& p) {
    packet q;
    decode_packet(p.bytes.data(), p.bytes.size(), &q);
    return q.from;
  };
  std::vector<made_packet> w;
  w.swap(n.wire);
  for (const ftn_addr& first : {n.m2.cfg.self, n.m1.cfg.self})
    for (auto& p : w)
      if (from(p) == first) receive(n.hub, p.bytes, true, "join");
  n.settle();
  agree(n, g);
  EXPECT_STREQ(find_game(n.hub, g)->name[1], "BOB");
  EXPECT_EQ(find_game(n.m1, g)->refused, RF_TAKEN);
  EXPECT_EQ(find_game(n.m1, g)->state, G_PLAYING);
}

TEST(LeagueRules, AResultIsCheckedAndTheStandingsReachEveryMember) {
  net n;
  uint32_t g = started(n);
  league_game* h = find_game(n.hub, g);
  // Bob's BBS claims a win that the position does not show.
  uint8_t bob = h->bbs[0] == n.m2.cfg.self ? 1 : 2, ann = static_cast<uint8_t>(3 - bob);
  ASSERT_TRUE(report_result(n.m2, g, bob, bob, 2, 0));
  n.settle();
  EXPECT_EQ(find_game(n.hub, g)->state, G_PLAYING);
  EXPECT_EQ(find_game(n.m2, g)->refused, RF_RESULT);
  // A forfeit before the hub's clock allows it is refused; after it, it counts.
  if (find_game(n.hub, g)->turn == bob) {  // Bob moves, so Ann waits
    turn(n, g, 3, 1);
    n.settle();
  }
  ASSERT_EQ(find_game(n.hub, g)->turn, ann);
  rules::position pos;
  ASSERT_NE(rules::decode_block(find_game(n.hub, g)->block, BLOCK_SIZE, &pos), rules::BLOCK_DAMAGED);
  uint8_t worth = static_cast<uint8_t>(rules::points(pos.board, bob, rules::END_RESIGNED, 1));
  ASSERT_TRUE(report_result(n.m2, g, bob, bob, worth, rules::END_RESIGNED));
  n.settle();
  EXPECT_EQ(find_game(n.hub, g)->state, G_PLAYING);
  // Ann resigns on her own BBS: scored on the board as it stands.
  ASSERT_TRUE(report_result(n.m1, g, ann, bob, worth, rules::END_RESIGNED));
  n.settle();
  agree(n, g);
  EXPECT_EQ(find_game(n.hub, g)->state, G_OVER);
  for (state* s : {&n.hub, &n.m1, &n.m2}) {
    ASSERT_EQ(s->standings.size(), 2u);
    EXPECT_STREQ(s->standings[0].name, "BOB");
    EXPECT_EQ(s->standings[0].wins, 1);
    EXPECT_EQ(s->standings[1].points, -worth);
    EXPECT_GT(s->standings[0].rating, s->standings[1].rating);
  }
}

// Ann and Carl both call member 1: the hub cannot tell their seats apart by
// the sender, so a claim that scores nothing is judged by its clock too.
TEST(LeagueRules, AClaimBetweenTwoCallersOfOneMemberIsJudgedByTheHubsClock) {
  net n;
  uint32_t ref = 0;
  ASSERT_TRUE(offer_game(n.m1, "ANN", 1, 3, &ref));
  n.settle();
  uint32_t g = find_offer(n.m1, n.m1.cfg.self, ref)->number;
  ASSERT_TRUE(join_game(n.m1, g, "CARL"));
  n.settle();
  league_game* h = find_game(n.hub, g);
  ASSERT_EQ(h->state, G_PLAYING);
  uint8_t waiting = h->turn, claimant = static_cast<uint8_t>(3 - waiting);
  ASSERT_TRUE(report_result(n.m1, g, claimant, claimant, 0, rules::END_FORFEIT_ZERO));
  n.settle();
  EXPECT_EQ(find_game(n.hub, g)->state, G_PLAYING) << "the forfeit days have not passed on the hub's clock";
  n.hub.now += 4 * 86400;
  find_game(n.m1, g)->refused = 0;
  ASSERT_TRUE(report_result(n.m1, g, claimant, claimant, 0, rules::END_FORFEIT_ZERO));
  n.settle();
  EXPECT_EQ(find_game(n.hub, g)->state, G_OVER);
  EXPECT_EQ(find_game(n.hub, g)->claimed, 1);
  EXPECT_EQ(find_game(n.m1, g)->winner, claimant);
}

// The faults of the carrier, each done to the packets of one exchange.
TEST(LeagueRules, LostDuplicateReorderedCorruptedAndForgedPacketsLeaveEveryBbsAgreeing) {
  struct fault {
    const char* what;
    void (*apply)(net& n, std::vector<made_packet>& w);
  };
  fault faults[] = {
      {"lost", [](net&, std::vector<made_packet>& w) { w.erase(w.begin()); }},
      {"sent twice", [](net&, std::vector<made_packet>& w) { w.push_back(w.front()); }},
      {"reordered", [](net&, std::vector<made_packet>& w) { std::reverse(w.begin(), w.end()); }},
      {"corrupted",
       [](net& n, std::vector<made_packet>& w) {
         std::string b = w.front().bytes;
         b[b.size() / 2] ^= 0x55;
         EXPECT_FALSE(receive(n.at(w.front().to), b, true, "bad"));
       }},
      {"unprotected inbound",
       [](net& n, std::vector<made_packet>& w) {
         EXPECT_FALSE(receive(n.at(w.front().to), w.front().bytes, false, "open"));
       }},
      {"from no member",
       [](net& n, std::vector<made_packet>& w) {
         packet p;
         decode_packet(w.front().bytes.data(), w.front().bytes.size(), &p);
         p.from = A("21:1/666");
         std::string b = encode_packet(p);
         EXPECT_FALSE(receive(n.at(w.front().to), b, true, "forged"));
       }},
      {"another league",
       [](net& n, std::vector<made_packet>& w) {
         packet p;
         decode_packet(w.front().bytes.data(), w.front().bytes.size(), &p);
         p.league_id = 8;
         EXPECT_FALSE(receive(n.at(w.front().to), encode_packet(p), true, "other"));
       }},
  };
  for (const fault& f : faults) {
    SCOPED_TRACE(f.what);
    net n;
    uint32_t g = started(n);
    // Three turns whose packets suffer the fault together.
    for (int i = 0; i < 3; i++) {
      turn(n, g, 2 + i, 1);
      n.collect();
      // Deliver this turn's packets to the hub at once, the next turn may follow.
      std::vector<made_packet> w;
      w.swap(n.wire);
      if (i == 1) f.apply(n, w);
      for (auto& p : w) receive(n.at(p.to), p.bytes, true, "x");
      n.settle();
      // The night: the hub's standings and a member's empty packet show every gap.
      for (int night = 0; night < 2; night++) {
        nightly(n.hub);
        nightly(n.m1);
        nightly(n.m2);
        n.settle();
      }
    }
    agree(n, g);
    EXPECT_EQ(find_game(n.hub, g)->turns, 3);
    for (state* s : {&n.hub, &n.m1, &n.m2})
      for (auto& l : s->links) EXPECT_TRUE(l.held.empty()) << addr_text(s->cfg.self);
  }
}

TEST(LeagueRules, AMemberDownForAWhileCatchesUp) {
  net n;
  uint32_t g = started(n);
  // Member 2 is down: what the hub sends it waits, and member 1 plays on.
  std::vector<made_packet> parked;
  for (int i = 0; i < 4; i++) {
    league_game* h = find_game(n.hub, g);
    if (h->bbs[h->turn - 1] == n.m2.cfg.self) break;
    turn(n, g, 4, 2);
    n.collect();
    std::vector<made_packet> w;
    w.swap(n.wire);
    for (auto& p : w)
      if (p.to == n.m2.cfg.self) parked.push_back(p);
      else receive(n.at(p.to), p.bytes, true, "x");
    n.collect();
    for (auto& p : n.wire)
      if (p.to == n.m2.cfg.self) parked.push_back(p);
      else receive(n.at(p.to), p.bytes, true, "x");
    n.wire.clear();
  }
  // Back up: the parked packets arrive late, after a nightly one.
  nightly(n.hub);
  n.collect();
  std::vector<made_packet> w;
  w.swap(n.wire);
  for (auto& p : w) receive(n.at(p.to), p.bytes, true, "x");
  for (auto& p : parked) receive(n.at(p.to), p.bytes, true, "x");
  n.settle();
  agree(n, g);
}

TEST(LeagueRules, TheStateFileKeepsEverythingAndADamagedOneIsRefused) {
  net n;
  uint32_t g = started(n);
  turn(n, g, 6, 1);
  n.collect();  // leaves packets unacknowledged in the links
  std::string b = encode_state(n.m1);
  state back;
  back.cfg = n.m1.cfg;
  ASSERT_TRUE(decode_state(b, &back));
  EXPECT_EQ(encode_state(back), b);
  for (size_t cut = 0; cut < b.size(); cut += 7) {
    state s;
    EXPECT_FALSE(decode_state(b.substr(0, cut), &s)) << cut;
  }
  // A claim the hub counted is kept; a file of the first version, which had
  // no such flag, is still read, with no game claimed.
  find_game(n.hub, g)->claimed = 1;
  std::string hub_bytes = encode_state(n.hub);
  state hub_back;
  ASSERT_TRUE(decode_state(hub_bytes, &hub_back));
  EXPECT_EQ(find_game(hub_back, g)->claimed, 1);
  std::string v1 = hub_bytes;
  v1[4] = 1;
  const size_t claimed_at = 22 + 4 + 4 + 2 * 8 + 2 * NAME_SIZE + 4 + 2 + BLOCK_SIZE + 3;  // in the first game
  ASSERT_EQ(v1[claimed_at], 1);
  v1.erase(claimed_at, 1);
  ASSERT_TRUE(decode_state(v1, &hub_back));
  EXPECT_EQ(find_game(hub_back, g)->claimed, 0);
  find_game(n.hub, g)->claimed = 0;
  EXPECT_EQ(encode_state(hub_back), encode_state(n.hub));
  std::string big = b;
  big[18] = static_cast<char>(0xFF);  // a game count beyond the bytes
  big[19] = static_cast<char>(0xFF);
  state s;
  EXPECT_FALSE(decode_state(big, &s));
}

}  // namespace
