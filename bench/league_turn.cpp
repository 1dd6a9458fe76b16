// A league turn's way from one BBS to the opponent's over real binkd on
// loopback (not a Google Benchmark program; bench/side_by_side.sh runs it):
// three BBS trees, a hub and two members, each with its own binkd daemon
// on 127.0.0.1-3 and binkd's exec running tvxdoor /i on every packet
// received. A round: the mover's caller has played (the league state as
// the door leaves it), then, timed, the mover's tvxdoor /i hands the turn
// to binkd, one poll carries it to the hub, whose exec checks it and hands
// it on, and one poll carries it to the opponent's BBS, whose exec counts
// it. The floor: binkd moving a file of the turn packet's size alone over
// the same two hops, one poll each, no program run on receipt.
//   league_turn BINDIR [ROUNDS]      (BINDIR holds tvxdoor; default 21 rounds)
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config/league_config.h"
#include "league/exchange.h"
#include "platform/files.h"
#include "rules/block.h"
#include "rules/plays.h"
#include "tests/league/binkd_tools.h"

using namespace league;
using leaguetest::bbs;
using leaguetest::BINKD;
using leaguetest::can_bind;
using leaguetest::can_connect;
using leaguetest::files_in;

namespace {

std::string bin_dir, top;  // top: the three BBS trees, removed after a good run

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A program run to its end (bounded by timeout(1)), its output to `log`.
int run(const std::vector<std::string>& args, const std::string& cwd, const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    std::vector<char*> argv = {const_cast<char*>("timeout"), const_cast<char*>("30")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("timeout", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bbs b[3];  // hub, member 1, member 2

std::string box_of(int k) { return leaguetest::box_of(b[k]); }
// The filebox on BBS `i` that binkd sends to BBS `k` from.
std::string box(int i, int k) { return b[i].root + "/box/" + box_of(k); }

bool write_setup(int i) {
  std::FILE* f = std::fopen(b[i].cfg().c_str(), "w");
  if (!f) return false;
  std::fputs(leaguetest::binkd_cfg(b, i, bin_dir, 2).c_str(), f);
  std::fclose(f);
  return config::write_league_config(b[i].dir() + config::LEAGUE_CONFIG_NAME, leaguetest::league_setting(b, i));
}

bool start(bbs& x) {
  x.pid = fork();
  if (x.pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execl(BINKD, BINKD, x.cfg().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int t = 0; t < 100 && !can_connect(x.ip.c_str(), x.port); t++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return can_connect(x.ip.c_str(), x.port);
}

void stop(bbs& x) {
  if (x.pid <= 0) return;
  kill(x.pid, SIGTERM);
  for (int t = 0; t < 100; t++) {
    if (waitpid(x.pid, nullptr, WNOHANG) == x.pid) return void(x.pid = -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(x.pid, SIGKILL);
  waitpid(x.pid, nullptr, 0);
  x.pid = -1;
}

int exchange(int i) { return run({bin_dir + "/tvxdoor", "/i"}, b[i].dir(), b[i].root + "/exchange.out"); }
// One poll of `to` by `from`: binkd -p exits when the session is over.
int poll(int from, int to) {
  return run({BINKD, "-q", "-p", "-P", b[to].addr, b[from].cfg()}, b[from].root, b[from].root + "/poll.out");
}

// Waits (1 ms steps, at most 10 s) until done() holds.
template <class F>
bool wait_for(F done) {
  for (int t = 0; t < 10000; t++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

state load(int i) {
  state s;
  config::league_config lc;
  config::read_league_config(b[i].dir() + config::LEAGUE_CONFIG_NAME, &lc);
  std::string why;
  settings cfg;
  settings_of(lc, &cfg, &why);
  load_state(b[i].dir(), &s);
  s.cfg = cfg;
  return s;
}

// Every BBS's packets go round until nothing is left (untimed).
void settle() {
  for (int round = 0; round < 3; round++)
    for (int m : {1, 2}) {
      poll(m, 0);
      exchange(0);
      poll(0, m);
      exchange(m);
    }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int fail(const char* why) {
  std::fprintf(stderr, "league_turn: %s (the trees and binkd's logs are kept in %s)\n", why, top.c_str());
  for (bbs& x : b) stop(x);
  return 1;
}

// The three BBSes (the hub and two members) on their own loopback
// addresses, set up and with binkd listening; nullptr or what failed.
const char* set_up_bbses() {
  const char* ips[3] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
  const char* names[3] = {"hub", "m1", "m2"};
  const char* addrs[3] = {"21:1/100", "21:1/101", "21:1/102"};
  int base = 20000 + static_cast<int>(getpid() % 20000);
  for (int i = 0; i < 3; i++) {
    if (!can_bind(ips[i], 0)) return "127.0.0.1-3 cannot be bound here";
    int p = base + i * 7;
    while (!can_bind(ips[i], p)) p++;
    b[i].name = names[i];
    b[i].addr = addrs[i];
    b[i].ip = ips[i];
    b[i].root = top + "/" + names[i];
    b[i].port = p;
    for (const char* d : {"", "/bbs", "/in", "/insec", "/out", "/box", "/tmp"}) mkdir((b[i].root + d).c_str(), 0770);
  }
  for (int i = 0; i < 3; i++)
    if (!write_setup(i)) return "cannot write the setup";
  for (bbs& x : b)
    if (!start(x)) return "a binkd does not listen";
  return nullptr;
}

// Ann offers on member 1, Bob joins on member 2: the game's number, or 0
// with why set.
uint32_t begin_game(const char** why) {
  state s = load(1);
  uint32_t ref = 0;
  if (!offer_game(s, "ANN ARCHER", 1, 3, &ref) || !save_state(b[1].dir(), s)) return *why = "no offer", 0;
  exchange(1);
  settle();
  s = load(1);
  league_game* offer = find_offer(s, s.cfg.self, ref);
  if (!offer || !offer->number) return *why = "the hub did not number the offer", 0;
  uint32_t number = offer->number;
  s = load(2);
  if (!join_game(s, number, "BOB BAKER") || !save_state(b[2].dir(), s)) return *why = "no join", 0;
  exchange(2);
  settle();
  return number;
}

struct timings {
  std::vector<double> whole, export_ms, hop1, hop2, cat_ms, floor_ms;
  size_t packet_bytes = 0;
};

// The floor: a file of the packet's size, member 1 to the hub to member 2,
// one poll a hop (a name binkd's exec does not run on, unique per round),
// taken in turns with the rounds so that the machine's load falls on both alike.
bool floor_trip(int r, timings& t) {
  char name[32];
  std::snprintf(name, sizeof name, "FL%06u.DAT", static_cast<unsigned>(r % 1000000));
  std::string body(t.packet_bytes, 'x'), at_hub = b[0].root + "/in/" + name, at_m2 = b[2].root + "/in/" + name;
  if (!platform::write_file_atomic(box(1, 0) + "/" + name, body.data(), body.size())) return false;
  double t0 = now_ms();
  poll(1, 0);
  if (!wait_for([&] { return access(at_hub.c_str(), F_OK) == 0; })) return false;
  std::rename(at_hub.c_str(), (box(0, 2) + "/" + name).c_str());
  poll(0, 2);
  if (!wait_for([&] { return access(at_m2.c_str(), F_OK) == 0; })) return false;
  t.floor_ms.push_back(now_ms() - t0);
  unlink(at_m2.c_str());
  return true;
}

// The mover's caller plays the first legal play of the round's dice into
// his BBS's state; nullptr or what failed.
const char* play_first_legal(int r, int mover, uint32_t number, int* want) {
  state ms = load(mover);
  league_game* g = find_game(ms, number);
  if (!g) return "the mover does not know the game";
  *want = g->turns + 1;
  uint8_t dice[2] = {static_cast<uint8_t>(1 + (r * 5) % 6), static_cast<uint8_t>(1 + (r * 3 + 2) % 6)};
  rules::position p = rules::new_game();
  bool fresh = std::all_of(g->block, g->block + BLOCK_SIZE, [](uint8_t v) { return v == 0; });
  if (!fresh) rules::decode_block(g->block, BLOCK_SIZE, &p);
  std::vector<rules::play> plays = rules::legal_plays(p.board, g->turn, dice[0], dice[1]);
  if (plays.empty()) return "no legal play";
  std::memcpy(p.board, plays[0].after, sizeof p.board);
  p.dice[0] = dice[0];
  p.dice[1] = dice[1];
  uint8_t blk[BLOCK_SIZE];
  rules::encode_block(p, blk);
  if (!play_turn(ms, number, dice, blk) || !save_state(b[mover].dir(), ms)) return "the turn was not taken";
  return nullptr;
}

// The turn timed from the mover's tvxdoor /i until the opponent's BBS
// counted it, hop by hop; nullptr or what failed.
const char* time_turn(int mover, int opp, uint32_t number, int want, timings& t) {
  double t0 = now_ms();
  exchange(mover);
  double t1 = now_ms();
  std::vector<std::string> out = files_in(box(mover, 0), ".TVP");
  if (out.size() != 1) return "not one packet handed to binkd";
  std::string packet = box(mover, 0) + "/" + out[0];
  struct stat st;
  if (stat(packet.c_str(), &st) == 0) t.packet_bytes = static_cast<size_t>(st.st_size);
  std::string copy = top + "/turn.tvp";  // for the floors, before binkd takes it
  std::filesystem::copy_file(packet, copy, std::filesystem::copy_options::overwrite_existing);
  double t2 = now_ms();
  poll(mover, 0);
  if (!wait_for([&] { return !files_in(box(0, opp), ".TVP").empty(); })) return "the hub passed nothing on";
  double t3 = now_ms();
  poll(0, opp);
  if (!wait_for([&] {
        state o = load(opp);
        league_game* x = find_game(o, number);
        return x && x->turns == want;
      }))
    return "the opponent's BBS did not count the turn";
  double t4 = now_ms();
  t.whole.push_back(t4 - t0);
  t.export_ms.push_back(t1 - t0);
  t.hop1.push_back(t3 - t2);
  t.hop2.push_back(t4 - t3);
  double c0 = now_ms();
  run({"cat", copy}, top, "/dev/null");
  t.cat_ms.push_back(now_ms() - c0);
  return nullptr;
}

void print_report(const timings& t) {
  double w = median(t.whole), f = median(t.floor_ms);
  std::printf(
      "league turn over binkd, %zu rounds (medians): member to hub to member %.1f ms: the mover's "
      "tvxdoor /i %.1f ms, to the hub and checked there %.1f ms, on to the opponent and counted %.1f ms\n",
      t.whole.size(), w, median(t.export_ms), median(t.hop1), median(t.hop2));
  std::printf("binkd moving a %zu-byte file alone over the same two hops %.1f ms: ratio %.2f\n", t.packet_bytes, f,
              f > 0 ? w / f : 0);
  std::printf("turn packet as binkd carries it: %zu bytes\n", t.packet_bytes);
  std::printf(
      "tvxdoor /i handing the turn to binkd (the whole process) %.2f ms, cat of the packet %.2f ms: ratio %.1f\n",
      median(t.export_ms), median(t.cat_ms), median(t.cat_ms) > 0 ? median(t.export_ms) / median(t.cat_ms) : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: league_turn BINDIR [ROUNDS]\n");
    return 2;
  }
  bin_dir = std::filesystem::absolute(argv[1]).string();
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
  if (access(BINKD, X_OK) != 0) return std::fprintf(stderr, "league_turn: binkd is not installed\n"), 2;
  if (access((bin_dir + "/tvxdoor").c_str(), X_OK) != 0)
    return std::fprintf(stderr, "league_turn: no tvxdoor in %s\n", argv[1]), 2;
  char tmpl[] = "/tmp/tvx_league_turn_XXXXXX";
  if (!mkdtemp(tmpl)) return fail("no temporary directory");
  top = tmpl;
  if (const char* why = set_up_bbses()) return fail(why);
  const char* why = nullptr;
  uint32_t number = begin_game(&why);
  if (!number) return fail(why);

  ftn_addr m1;
  parse_addr(b[1].addr, &m1);
  timings t;
  for (int r = 0; r < rounds; r++) {
    state h = load(0);
    league_game* hg = find_game(h, number);
    if (!hg || hg->state != G_PLAYING) break;
    int mover = hg->bbs[hg->turn - 1] == m1 ? 1 : 2, opp = 3 - mover;
    int want = 0;
    if (const char* e = play_first_legal(r, mover, number, &want)) return fail(e);
    if (const char* e = time_turn(mover, opp, number, want, t)) return fail(e);
    // What the turn set off (acknowledgements) goes round untimed.
    for (int m : {1, 2}) {
      poll(m, 0);
      poll(0, m);
    }
    if (!floor_trip(r, t)) return fail("the floor file did not go round");
  }
  if (t.whole.empty()) return fail("no turn was measured");
  print_report(t);
  for (bbs& x : b) stop(x);
  std::filesystem::remove_all(top);
  return 0;
}
