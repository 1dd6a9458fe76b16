// Whole tvxdoor visits over a pseudo-terminal with a caller that sends
// line noise and random requests after the hand-shake: the door answers
// or refuses, and ends with exit code 0 or 1 within its bound when the
// caller quits or hangs up; the sanitizers see nothing, and a game of
// other players stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/requests.h"
#include "service/record.h"
#include "tests/door/door_client.h"
#include "tests/fuzz/mutate.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;
using door_test::door_proc;

namespace {

using tvxtest::read_all;

std::string line_bytes(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    uint8_t c[2];
    lnk::encode_link_byte(b, c);
    out.append(reinterpret_cast<char*>(c), 2);
  }
  return out;
}

std::string frame(uint8_t code, const std::vector<uint8_t>& data) {
  uint16_t len = static_cast<uint16_t>(data.size());
  uint16_t sum = lnk::frame_checksum(code, data.data(), len);
  std::vector<uint8_t> b = {code, uint8_t(len), uint8_t(len >> 8), uint8_t(sum), uint8_t(sum >> 8)};
  b.insert(b.end(), data.begin(), data.end());
  return line_bytes(b);
}

// A master file of 200 slots with one game of two other players in slot 0.
std::string master_with_foreign_game() {
  std::string bytes(service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE) * 200, '\0');
  service::master_header h{service::FILE_VERSION, 200, service::HEADER_SPARE};
  service::encode_header(h, reinterpret_cast<uint8_t*>(&bytes[0]));
  service::game_record g{};
  g.status = service::ST_PLAY;
  g.player_count = 2;
  g.skill = 1;
  g.forfeit_days = 99;
  g.turn = 1;
  g.match_index = g.match_games = 1;
  g.group_first = 0;
  g.group_end = 1;
  g.turn_count = 2;
  g.write_time = g.turn_end_time[0] = g.turn_end_time[1] = 2000000000;  // far ahead: never purged
  service::set_text(g.seat_name[0], service::NAME_SIZE, "BOB");
  service::set_text(g.seat_name[1], service::NAME_SIZE, "CAROL");
  service::encode_record(g, reinterpret_cast<uint8_t*>(&bytes[service::HEADER_SIZE]));
  return bytes;
}

// The door's exit status when it ends within ms; -1 (still running) otherwise.
int exit_within(door_test::door_proc& d, int ms) {
  for (int waited = 0; waited < ms; waited += 20) {
    d.read_some(20);
    int st;
    if (waitpid(d.pid, &st, WNOHANG) == d.pid) {
      d.pid = -1;
      return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
  }
  return -1;
}

TEST(FuzzVisit, NoisyCallersEndTheirVisitsCleanly) {
  tvxtest::temp_dir temp("tvx_fuzz_visit");
  fs::path dir = temp.path;
  std::ofstream((dir / "DOOR.SYS").string(), std::ios::binary) << door_test::door_sys_text("ALICE");
  const std::string master = master_with_foreign_game();
  std::ofstream((dir / "master.tvx").string(), std::ios::binary) << master;
  const std::string foreign = master.substr(service::HEADER_SIZE, service::RECORD_SIZE);
  const std::string ack = line_bytes({lnk::ACK});

  for (int v = 0; v < 8; v++) {
    fuzz::rng r(0x7151 + v);
    std::string line;
    int requests = 5 + static_cast<int>(r.below(25));
    for (int k = 0; k < requests; k++) {
      uint8_t code = static_cast<uint8_t>(1 + r.below(lnk::REQUEST_COUNT));
      if (code == lnk::QuitProg || code == lnk::SendRankings) code = lnk::SendStatus;
      std::vector<uint8_t> d(r.chance(50) ? 2 : r.below(200));
      for (auto& b : d) b = r.byte();
      if (d.size() >= 2) service::put_s16(d.data(), static_cast<int>(r.below(4)) - 1);
      std::string f = frame(code, d);
      if (r.chance(15)) f = fuzz::mutate(f, r);
      line += f + ack;
    }
    bool quit = v % 2 == 0;
    if (quit) line += frame(lnk::QuitProg, {});

    door_test::door_proc d;
    std::string log = "door" + std::to_string(v) + ".log";
    ASSERT_TRUE(d.start(dir.string(), {(dir / "DOOR.SYS").string()}, 1, false, log));
    ASSERT_TRUE(d.expect("TVX to start the Backgammon terminal program.\r\n")) << v;
    size_t from = d.seen.size();
    d.send("  <");
    ASSERT_TRUE(d.expect(".", 10000, from)) << v;
    // Sent in pieces, reading what the door answers in between, so that
    // neither side's buffers fill.
    for (size_t at = 0; at < line.size(); at += 64) {
      d.send(line.substr(at, 64));
      while (d.read_some(2)) {
      }
    }
    // A caller whose requests and replies fell out of step stays linked
    // until the door's idle limit; this one hangs up instead.
    int status = quit ? exit_within(d, 1000) : -1;
    if (status < 0) {
      d.close_line();
      if (d.slave >= 0) close(d.slave);
      d.slave = -1;
      status = d.wait_exit(20000);
    }
    std::string text = read_all(dir / log);
    EXPECT_TRUE(status == 0 || status == 1) << "visit " << v << " status " << status << "\n" << text;
    EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    EXPECT_EQ(text.find("AddressSanitizer"), std::string::npos) << text;
    std::string now = read_all(dir / "master.tvx");
    ASSERT_GE(now.size(), service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE));
    EXPECT_EQ(now.substr(service::HEADER_SIZE, service::RECORD_SIZE), foreign) << "visit " << v;
  }
}

}  // namespace
