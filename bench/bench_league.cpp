// The league's costs: bytes and codec time of a turn packet, the hub's
// check of a turn (the rules' legal plays), and tvxdoor /i's work per
// packet against only reading the packets' files.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "config/league_config.h"
#include "league/exchange.h"
#include "platform/files.h"
#include "rules/block.h"
#include "rules/plays.h"

using namespace league;

namespace {

// The parse result is dropped, so pass only well-formed literals here.
ftn_addr A(const char* t) {
  ftn_addr a;
  parse_addr(t, &a);
  return a;
}

// A turn: the first legal play of 6-5 from the start, as member 1 sends it.
packet turn_packet() {
  rules::position p = rules::new_game();
  // Indexing plays[0] below needs a non-empty list, which 6-5 from the starting position gives for
  // seat 1.
  std::vector<rules::play> plays = rules::legal_plays(p.board, 1, 6, 5);
  std::memcpy(p.board, plays[0].after, sizeof p.board);
  packet k;
  k.league_id = 7;
  k.from = A("21:1/101");
  k.to = A("21:1/100");
  // One past the 2 that hub_before records as received from 21:1/101, so this packet is the next
  // in order on that link; change the two together.
  k.seq = 3;
  k.ack = 2;
  event e;
  e.kind = EV_TURN;
  // Game, turn, seat and sender have to agree with the game hub_before sets up: game 1, seat 1 to
  // move, played from 21:1/101.
  e.game = 1;
  e.turn_number = 1;
  e.seat = 1;
  e.dice[0] = 6;
  e.dice[1] = 5;
  rules::encode_block(p, e.block);
  k.events.push_back(e);
  return k;
}

void BM_TurnPacketEncode(benchmark::State& st) {
  packet p = turn_packet();
  size_t bytes = 0;
  for (auto _ : st) {
    std::string b = encode_packet(p);
    bytes = b.size();
    benchmark::DoNotOptimize(b);
  }
  st.counters["bytes_per_turn_packet"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TurnPacketEncode);

void BM_TurnPacketDecode(benchmark::State& st) {
  std::string b = encode_packet(turn_packet());
  for (auto _ : st) {
    // A fresh packet for each pass, so events from one decode can't pile up in the next; building
    // and freeing it is part of the measured time.
    packet q;
    benchmark::DoNotOptimize(decode_packet(b.data(), b.size(), &q));
  }
}
BENCHMARK(BM_TurnPacketDecode);

// The hub's state before the turn: game 1 between members 1 and 2, seat 1 to move.
state hub_before() {
  state s;
  s.cfg.league_id = 7;
  // Hub and self being the same address is what makes this state the hub's own rather than a
  // member's.
  s.cfg.hub = s.cfg.self = A("21:1/100");
  s.cfg.members = {A("21:1/101"), A("21:1/102")};
  league_game g;
  g.number = 1;
  g.bbs[0] = A("21:1/101");
  g.bbs[1] = A("21:1/102");
  std::strcpy(g.name[0], "ANN");
  std::strcpy(g.name[1], "BOB");
  g.state = G_PLAYING;
  g.turn = 1;
  s.games.push_back(g);
  s.next_number = 2;
  link_state l;
  l.peer = A("21:1/101");
  l.received = 2;
  s.links.push_back(l);
  return s;
}

void BM_HubCountsATurn(benchmark::State& st) {
  std::string b = encode_packet(turn_packet());
  state base = hub_before();
  for (auto _ : st) {
    st.PauseTiming();
    // receive works on the state it is given, so each pass needs its own copy, still at received
    // 2, or the same packet would arrive as a repeat. The copying is untimed, but the copy is
    // destroyed after timing resumes.
    state s = base;
    st.ResumeTiming();
    benchmark::DoNotOptimize(receive(s, b, true, "x.tvp"));
  }
}
BENCHMARK(BM_HubCountsATurn);

// N packets from the hub in a member's secure inbound (notes, one a packet).
struct scratch {
  std::string path;
  scratch() {
    char name[] = "/tmp/tvxbench_XXXXXX";
    // mkdtemp fills in the X's of name in place. If it fails, path falls back to the shared /tmp,
    // which the destructor must then leave alone.
    path = mkdtemp(name) ? name : "/tmp";
  }
  ~scratch() {
    std::error_code ec;
    if (path != "/tmp") std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& n) const { return path + "/" + n; }
};

// The packets are encoded once, in the constructor, and kept in memory; fill writes them out, as
// often as a benchmark needs its starting point back.
struct inbound_tree {
  scratch t;
  config::league_config c;
  std::vector<std::pair<std::string, std::string>> files;
  explicit inbound_tree(int n) {
    for (const char* d : {"/bbs", "/in", "/box"}) mkdir((t.path + d).c_str(), 0770);
    c.id = 7;
    c.hub = "21:1/100";
    c.address = "21:1/101";
    c.inbound = t / "in";
    c.filebox = t / "box";
    for (int i = 1; i <= n; i++) {
      packet p;
      p.league_id = 7;
      p.from = A("21:1/100");
      p.to = A("21:1/101");
      // Numbered 1 to n without a gap, to suit a member with no saved state; the number also goes
      // into packet_name, giving each packet its own file.
      p.seq = static_cast<uint32_t>(i);
      event e;
      e.kind = EV_NOTE;
      e.game = 1;
      e.seat = 2;
      e.text = "a note of the length callers write, a line or two of text.";
      p.events.push_back(e);
      files.push_back({t / ("in/" + packet_name(p.from, p.seq)), encode_packet(p)});
    }
  }
  void fill() {
    for (auto& f : files) platform::write_file_atomic(f.first, f.second.data(), f.second.size());
    // With the state of an earlier pass left in place, packets 1 to n would be ones already
    // received.
    platform::file_remove((t.path + "/bbs/" + STATE_NAME).c_str());
  }
};

void BM_ExchangeImportsPackets(benchmark::State& st) {
  inbound_tree tree(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    st.PauseTiming();
    tree.fill();
    st.ResumeTiming();
    exchange_report r = run_exchange(tree.t.path + "/bbs/", tree.c, false, 1000, nullptr);
    // An exchange that turned packets away would do less work and look fast, so a count other than
    // the argument is reported as an error.
    if (r.imported != st.range(0)) st.SkipWithError("not every packet counted");
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_ExchangeImportsPackets)->Arg(100)->Unit(benchmark::kMillisecond);

// The floor: only reading the same files.
void BM_ReadingThePacketsOnly(benchmark::State& st) {
  inbound_tree tree(static_cast<int>(st.range(0)));
  // Once is enough, outside the loop: reading leaves the files where they are.
  tree.fill();
  for (auto _ : st) {
    size_t n = 0;
    for (auto& f : tree.files) {
      std::string b;
      platform::read_file(f.first, &b);
      n += b.size();
    }
    benchmark::DoNotOptimize(n);
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}
// The same 100 packets as the import benchmark, so the two times and item rates compare directly.
BENCHMARK(BM_ReadingThePacketsOnly)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
