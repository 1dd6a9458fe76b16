// What a typical visit costs the door's directory: the calls of one door
// process on the game files (opens, closes, lock and unlock calls, reads,
// writes), counted with strace, and the wall time of the same visit. On a
// network file system each of these calls is a round trip to the server
// (0.3-0.5 ms on a FUSE mount), so the count is what a visit on a shared
// directory costs over one on a local disk.
//
// The visit: the lobby (SendBasics, SendMinsLeft, SendStatus), then one turn
// as the board plays it (LockGame, SendGame, SendMinsLeft, FindInactive,
// SendMain, a note, EndTurn, MainData, UnlockGame), the lobby again, QuitProg.
// TVX_BENCH_DIR names the directory to play in (a GlusterFS or NFS mount, to
// compare with the default, a fresh directory under /tmp); TVX_BENCH_DOOR
// another build's tvxdoor.
//   build/bench/bench_door_files      (the counters: locks, unlocks, reads, ...)
// Calls on absolute paths (the door's own home, not its directory) and
// directory listings are not counted. The master file is opened once for
// the visit and its handle kept; a record is read once per lock and each
// write synced through that handle; notes and history open their files.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#define TVX_BIN_DIR ""  // the door is named by TVX_DOOR_BIN below
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "rules/block.h"
#include "service/record.h"
#include "tests/door/door_client.h"

namespace fs = std::filesystem;

namespace {

constexpr int kGames = 200;

fs::path self_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }
// TVX_BENCH_DOOR: another build's door, to compare with.
std::string door_path() {
  const char* p = std::getenv("TVX_BENCH_DOOR");
  if (p && *p) return p;
  return (self_dir() / ".." / "bin" / "tvxdoor").lexically_normal().string();
}

// The door's directory: master.tvx with 40 games between ANNA and others,
// game 1 Anna's turn; her drop file beside, outside the door's directory.
struct bench_dir {
  fs::path door, node;
  bool own = false;
  bench_dir() {
    const char* d = std::getenv("TVX_BENCH_DIR");
    fs::path base = d && *d ? fs::path(d) : fs::temp_directory_path();
    own = !(d && *d);
    door = base / ("tvx_bench_files_" + std::to_string(::getpid()));
    node = fs::temp_directory_path() / ("tvx_bench_node_" + std::to_string(::getpid()));
    fs::create_directories(door);
    fs::create_directories(node);
    std::ofstream(node / "DOOR.SYS", std::ios::binary) << door_test::door_sys_text("ANNA PLACER");
  }
  ~bench_dir() {
    if (std::getenv("TVX_BENCH_KEEP")) return;
    std::error_code ec;
    fs::remove_all(door, ec);
    fs::remove_all(node, ec);
  }
  void reset() {
    std::string bytes(service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE) * kGames, '\0');
    auto* b = reinterpret_cast<uint8_t*>(bytes.data());
    service::encode_header(service::master_header{2, kGames, 0x70}, b);
    for (int i = 0; i < 40; i++) {
      service::game_record g{};
      g.status = 1;
      g.player_count = 2;
      g.skill = 1;
      g.turn = static_cast<uint8_t>(i == 0 ? 1 : 1 + i % 2);
      g.match_games = g.match_index = 1;
      g.group_first = static_cast<int16_t>(i);
      g.group_end = static_cast<int16_t>(i + 1);
      g.turn_count = 2;
      g.write_time = g.turn_end_time[0] = g.turn_end_time[1] = platform::local_now();
      service::set_text(g.seat_name[0], service::NAME_SIZE, "ANNA PLACER");
      service::set_text(g.seat_name[1], service::NAME_SIZE, ("PLAYER " + std::to_string(i)).c_str());
      rules::encode_block(rules::new_game(), g.game_data);
      service::encode_record(g, b + service::HEADER_SIZE + service::RECORD_SIZE * i);
    }
    std::ofstream(door / "master.tvx", std::ios::binary) << bytes;
    for (const char* f : {"MSGS0001.TVX", "HIST0001.TVX"}) fs::remove(door / f);
  }
};

// `state`: timed from the door's start to QuitProg's acknowledgement (the
// door's one-second wait before it ends is not the caller's).
bool visit(const bench_dir& d, benchmark::State* state = nullptr) {
  door_test::door_proc p;
  if (!p.start(d.door.string(), {(d.node / "DOOR.SYS").string()}, 1, false, (d.node / "door.log").string()))
    return false;
  if (!p.expect("TVX to start the Backgammon terminal program.\r\n")) return false;
  size_t from = p.seen.size();
  p.send("  <");
  if (!p.expect(".", 10000, from)) return false;
  const std::vector<uint8_t> game1 = {0, 0};
  // Anna's turn is a double: a write the door's rules take, as a play is.
  rules::position offer = rules::new_game();
  offer.double_offered_by = 1;
  std::vector<uint8_t> block(rules::BLOCK_SIZE);
  rules::encode_block(offer, block.data());
  bool ok = p.request(lnk::SendBasics) && !p.reply().empty() && p.request(lnk::SendMinsLeft) &&
            !p.reply().empty() && p.request(lnk::SendStatus) && !p.reply().empty() &&
            p.request(lnk::LockGame, game1) && p.link_byte() == lnk::LOCK_TAKEN && p.request(lnk::SendGame, game1) &&
            !p.reply().empty() && p.request(lnk::SendMinsLeft) && !p.reply().empty() &&
            p.request(lnk::FindInactive) && !p.reply().empty() && p.request(lnk::SendMain) && !p.reply().empty() &&
            p.request(lnk::MsgHeader, std::vector<uint8_t>(18, 0)) && p.request(lnk::MsgData, {'g', 'l', ' '}) &&
            p.link_byte() == lnk::NOTE_STORED && p.request(lnk::EndTurn) && p.request(lnk::MainData, block) &&
            p.request(lnk::UnlockGame, game1) && p.request(lnk::SendStatus) && !p.reply().empty() &&
            p.request(lnk::QuitProg);
  if (state) state->PauseTiming();
  bool ended = p.wait_exit() == 0;
  if (state) state->ResumeTiming();
  return ok && ended;
}

// The wrapper the door is started through: strace of the game files' calls.
std::string strace_wrapper(const bench_dir& d, const fs::path& out) {
  fs::path w = d.node / "traced_door.sh";
  std::ofstream(w) << "#!/bin/sh\nexec strace -f -qq -y -o '" << out.string()
                   << "' -e trace=openat,close,fcntl,pread64,pwrite64,read,write,fstat,newfstatat,fsync,fdatasync '"
                   << door_path() << "' \"$@\"\n";
  chmod(w.c_str(), 0755);
  return w.string();
}

// True when the traced call works on a file in the door's directory: a name
// relative to it (the door's current directory) or a descriptor of one.
bool on_door_file(const std::string& line, const std::string& dir) {
  std::string cwd = "AT_FDCWD<" + dir + ">, \"";
  size_t at = line.find(cwd);
  if (at != std::string::npos) return line[at + cwd.size()] != '/';
  return line.find("<" + dir + "/") != std::string::npos;
}

// Counts of the calls on files inside the door's directory, by kind.
std::map<std::string, int> count_calls(const fs::path& trace, const fs::path& dir) {
  std::map<std::string, int> n;
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    if (!on_door_file(line, dir.string())) continue;
    size_t call = line.find_first_not_of("0123456789 ");
    std::string name = line.substr(call, line.find('(', call) - call);
    if (name == "fcntl") {
      if (line.find("SETLK") == std::string::npos) continue;  // F_GETFL asks the kernel only
      name = line.find("F_UNLCK") != std::string::npos ? "unlock" : "lock";
    } else if (name == "pread64" || name == "read") {
      name = "read";
    } else if (name == "pwrite64" || name == "write") {
      name = "write";
    } else if (name == "openat") {
      name = "open";
    } else if (name == "fstat" || name == "newfstatat") {
      name = "stat";
    } else if (name == "fsync" || name == "fdatasync") {
      name = "sync";
    }
    n[name]++;
  }
  return n;
}

bench_dir& dir() {
  static bench_dir d;
  return d;
}

void BM_VisitFileCalls(benchmark::State& state) {
  if (system("command -v strace >/dev/null 2>&1") != 0) {
    state.SkipWithError("strace is not installed (scripts/setup)");
    return;
  }
  bench_dir& d = dir();
  // An installed door's visit: the rankings files are there already.
  setenv("TVX_DOOR_BIN", door_path().c_str(), 1);
  d.reset();
  visit(d);
  fs::path trace = d.node / "door.strace";
  setenv("TVX_DOOR_BIN", strace_wrapper(d, trace).c_str(), 1);
  std::map<std::string, int> n;
  for (auto _ : state) {
    d.reset();
    if (!visit(d)) {
      state.SkipWithError("the visit failed");
      break;
    }
    n = count_calls(trace, d.door);
  }
  unsetenv("TVX_DOOR_BIN");
  int total = 0;
  for (const auto& [k, v] : n) {
    state.counters[k] = v;
    total += v;
  }
  state.counters["all"] = total;
}
BENCHMARK(BM_VisitFileCalls)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Visit(benchmark::State& state) {
  bench_dir& d = dir();
  setenv("TVX_DOOR_BIN", door_path().c_str(), 1);
  for (auto _ : state) {
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
    if (!visit(d, &state)) {
      state.SkipWithError("the visit failed");
      break;
    }
  }
  unsetenv("TVX_DOOR_BIN");
}
BENCHMARK(BM_Visit)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
