// tvxterm meeting the real tvxdoor as a caller does: the door has started
// first and its greeting is already on the line, unread, when the caller
// runs tvxterm a second later; over a pseudo-terminal and over tcp.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/terminal/caller_rig.h"

namespace fs = std::filesystem;

namespace {

constexpr int kQuit[2] = {562, 331};
const char* const kGreetingLine = "TVX to start the Backgammon terminal program.\r\n";

struct rig : callertest::scratch {
  door_test::door_proc door;
  explicit rig(const char* name) : callertest::scratch(name, "Early Caller") {}
  bool start_door() { return door.start(bbs_dir.string(), {(bbs_dir / "DOOR.SYS").string()}); }
  gametest::run_result caller(const std::string& com1, const std::string& script) {
    return term({"1", "0", "0"}, script, {{"TVX_COM1", com1}});
  }
};

const std::string kLobbyAndQuit = "wait 100\nsnap lobby\nclick " + std::to_string(kQuit[0]) + " " +
                                  std::to_string(kQuit[1]) + "\n";

void expect_lobby(const rig& r, const gametest::run_result& res) {
  EXPECT_EQ(res.err.find("Invalid first byte"), std::string::npos) << res.err;
  // "Games you're active in:" in its colour: the lobby came up.
  EXPECT_GT(gametest::count_colour(r.pc_dir / "lobby.png", 16, 50, 200, 57, 11), 50) << res.err;
}

// The line between the door and the caller: the door's output is held from
// its start and is waiting for the caller the moment his end opens; then
// every byte goes both ways, the caller's with a line's latency, so that
// the door's answer comes well after what was waiting.
struct line_between {
  int caller = -1;            // our end of the caller's side
  int caller_slave = -1;      // pseudo-terminal: kept open so the line never reads as hung up
  std::string caller_name;    // what the caller's TVX_COM1 names
  int listener = -1;
  std::atomic<bool> stop{false};
  std::thread relay;
  bool slow = false;          // the door's bytes go one at a time, as on a slow modem line

  void to_caller(const char* b, size_t n) {
    for (size_t i = 0; i < n; i++) {
      if (write(caller, b + i, 1) < 0) return;
      if (slow) usleep(1500);
    }
  }

  bool open_pty() {
    char name[128];
    if (openpty(&caller, &caller_slave, name, nullptr, nullptr) != 0) return false;
    door_test::raw_mode(caller_slave);
    caller_name = name;
    return true;
  }
  bool open_tcp() {
    int port = 0;
    listener = callertest::listen_loopback(&port);
    caller_name = "tcp:127.0.0.1:" + std::to_string(port);
    return listener >= 0;
  }

  void start(int door_line, std::string held) {
    if (caller >= 0 && !held.empty() && write(caller, held.data(), held.size()) < 0) return;
    if (caller >= 0) held.clear();
    relay = std::thread([this, door_line, held] {
      if (caller < 0) {  // tcp: the caller connects when he starts
        pollfd l{listener, POLLIN, 0};
        if (poll(&l, 1, 30000) <= 0) return;
        caller = accept(listener, nullptr, nullptr);
        if (caller < 0) return;
        to_caller(held.data(), held.size());
      }
      std::deque<std::pair<int64_t, std::string>> to_door;
      char buf[4096];
      while (!stop) {
        int64_t now = door_test::now_ms();
        while (!to_door.empty() && to_door.front().first <= now) {
          if (write(door_line, to_door.front().second.data(), to_door.front().second.size()) < 0) {}
          to_door.pop_front();
        }
        pollfd p[2] = {{door_line, POLLIN, 0}, {caller, POLLIN, 0}};
        if (poll(p, 2, 10) <= 0) continue;
        if (p[0].revents & POLLIN) {
          ssize_t k = read(door_line, buf, sizeof buf);
          if (k > 0) to_caller(buf, static_cast<size_t>(k));
        }
        if (p[1].revents & (POLLIN | POLLHUP)) {
          ssize_t k = read(caller, buf, sizeof buf);
          if (k <= 0) {
            if (caller_slave >= 0) continue;  // a pty's slave between two programs
            break;
          }
          to_door.push_back({now + kLatencyMs, std::string(buf, static_cast<size_t>(k))});
        }
      }
    });
  }
  ~line_between() {
    stop = true;
    if (relay.joinable()) relay.join();
    if (caller >= 0) close(caller);
    if (caller_slave >= 0) close(caller_slave);
    if (listener >= 0) close(listener);
  }
  static constexpr int kLatencyMs = 200;
};

void visit_with_greeting_waiting(line_between& line, const char* name) {
  rig r(name);
  ASSERT_TRUE(r.start_door());
  ASSERT_TRUE(r.door.expect(kGreetingLine));
  line.start(r.door.line, r.door.seen);
  usleep(1000000);  // the caller reads it and starts the program
  gametest::run_result res = r.caller(line.caller_name, kLobbyAndQuit);
  EXPECT_EQ(res.status, 0) << res.err;
  expect_lobby(r, res);
  int st = -1;
  for (int i = 0; i < 500 && st < 0; i++) {
    int w = 0;
    if (waitpid(r.door.pid, &w, WNOHANG) == r.door.pid) {
      st = WIFEXITED(w) ? WEXITSTATUS(w) : 128;
      r.door.pid = -1;
    } else {
      usleep(20000);
    }
  }
  EXPECT_EQ(st, 0) << "the door ends after QuitProg";
  line.stop = true;
  if (line.relay.joinable()) line.relay.join();
}

TEST(DoorStart, GreetingAlreadyOnAPseudoTerminalIsPassedOver) {
  line_between line;
  ASSERT_TRUE(line.open_pty());
  visit_with_greeting_waiting(line, "pty");
}

TEST(DoorStart, GreetingWaitingOnATcpConnectionIsPassedOver) {
  line_between line;
  ASSERT_TRUE(line.open_tcp());
  visit_with_greeting_waiting(line, "tcp");
}

// The greeting still coming in, a byte at a time, when the caller starts:
// every read holds a piece of it, and the answer comes alone.
TEST(DoorStart, GreetingArrivingByteByByteIsPassedOver) {
  line_between line;
  line.slow = true;
  ASSERT_TRUE(line.open_tcp());
  visit_with_greeting_waiting(line, "slow");
}

}  // namespace
