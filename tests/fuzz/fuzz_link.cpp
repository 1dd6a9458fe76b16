// Random-input suites of the link: line noise and damaged frames reaching
// the door's frame reader and the client's reply reader. Whatever arrives,
// a request is at most the request buffer, a reply at most the reply
// buffer, nothing is written past either, and the reader ends (a frame, or
// the visit's end when the line goes quiet) instead of hanging.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/requests.h"
#include "tests/fuzz/mutate.h"

namespace {

std::string on_line(uint8_t code, const std::string& data) {
  uint16_t len = static_cast<uint16_t>(data.size());
  uint16_t sum = lnk::frame_checksum(code, reinterpret_cast<const uint8_t*>(data.data()), len);
  uint8_t head[5] = {code, uint8_t(len & 0xFF), uint8_t(len >> 8), uint8_t(sum & 0xFF), uint8_t(sum >> 8)};
  std::string bytes(reinterpret_cast<char*>(head), 5);
  bytes += data;
  std::string out;
  for (unsigned char b : bytes) {
    uint8_t ch[2];
    lnk::encode_link_byte(b, ch);
    out.push_back(static_cast<char>(ch[0]));
    out.push_back(static_cast<char>(ch[1]));
  }
  return out;
}

struct end_of_visit {
  std::string message;
};

std::deque<int> g_in;
bool g_carrier = true;
size_t g_out_bytes = 0;
int g_prompts = 0;

void door_setup(const std::string& line) {
  lnk::link_reset();
  g_in.assign(line.begin(), line.end());
  for (int& c : g_in) c &= 0xFF;
  g_carrier = true;
  g_out_bytes = 0;
  lnk::door_io io{};
  io.drop_user = [] { return false; };
  io.carrier_present = [] { return g_carrier; };
  io.remote_key = []() -> int {
    if (g_in.empty()) {
      g_carrier = false;  // the caller has nothing more to say: a hang-up
      return -1;
    }
    int c = g_in.front();
    g_in.pop_front();
    return c;
  };
  io.wait_remote = [](int) { return true; };
  io.send_text = [](const uint8_t*, int n) { g_out_bytes += static_cast<size_t>(n); };
  io.local_key = []() -> int { return -1; };
  io.local_print = [](const char*) {};
  io.fatal = [](const char* m) { throw end_of_visit{m}; };
  lnk::set_door_io(io);
  lnk::set_mode(lnk::LINK_DOOR);
}

const std::set<std::string> door_ends = {"Carrier Dropped.", "Excessive invalid bytes.", "Ctrl-X received.",
                                         "Terminal program aborted."};

std::vector<std::string> sample_frames() {
  return {on_line(lnk::SendGame, std::string("\x05\x00", 2)), on_line(lnk::SendBasics, ""),
          on_line(lnk::MsgData, std::string(300, 'm')), on_line(lnk::MainData, std::string(164, '\xAA')),
          on_line(lnk::SendingNew, std::string(22, '\x01')), on_line(lnk::TransData, std::string(lnk::REQUEST_BUF, 'z'))};
}

TEST(FuzzLink, DoorReadsIntactFramesInOrder) {
  std::vector<std::string> frames = sample_frames();
  std::string line;
  for (auto& f : frames) line += f;
  door_setup(line);
  std::vector<uint8_t> buf(lnk::REQUEST_BUF);
  uint8_t codes[] = {lnk::SendGame, lnk::SendBasics, lnk::MsgData, lnk::MainData, lnk::SendingNew, lnk::TransData};
  int lens[] = {2, 0, 300, 164, 22, lnk::REQUEST_BUF};
  for (int k = 0; k < 6; k++) {
    uint8_t code = 0;
    EXPECT_EQ(lnk::serve_receive_frame(buf.data(), &code), lens[k]);
    EXPECT_EQ(code, codes[k]);
  }
  EXPECT_EQ(lnk::stats().naks_sent, 0);
}

TEST(FuzzLink, DoorFrameReaderSurvivesLineNoise) {
  std::vector<std::string> seeds = sample_frames();
  std::string all;
  for (auto& f : seeds) all += f;
  seeds.push_back(all);
  int frames = 0;
  for (int i = 0; i < 3000; i++) {
    std::string line = fuzz::mutate_case(seeds, 0x11AE, i, 3000);
    door_setup(line);
    // Exactly the request buffer, so ASan sees any write past it.
    std::vector<uint8_t> buf(lnk::REQUEST_BUF);
    std::string end;
    int calls = 0;
    try {
      for (;; calls++) {
        ASSERT_LT(calls, 10000) << "no end to the frames, case " << i;
        uint8_t code = 0;
        int n = lnk::serve_receive_frame(buf.data(), &code);
        ASSERT_GE(n, 0) << i;
        ASSERT_LE(n, lnk::REQUEST_BUF) << i;
        frames++;
      }
    } catch (const end_of_visit& e) {
      end = e.message;
    }
    EXPECT_TRUE(door_ends.count(end)) << "case " << i << " ended with \"" << end << "\"";
    // Every frame read was answered with one link byte (ACK or NAK).
    EXPECT_EQ(g_out_bytes % 2, 0u) << i;
  }
  EXPECT_GT(frames, 1000);
}

// ---- the client's reply reader ----

std::deque<int> g_client_in;
int client_get_wait(int, uint8_t* ch) {
  if (g_client_in.empty()) return -1;  // the wait's time-out
  *ch = static_cast<uint8_t>(g_client_in.front());
  g_client_in.pop_front();
  return 1;
}
void client_put(uint8_t) {}
bool client_carrier_lost() { return false; }

TEST(FuzzLink, ClientReplyReaderSurvivesLineNoise) {
  static const lnk::client_io io{client_get_wait, client_put, client_carrier_lost};
  std::vector<std::string> seeds = {on_line(lnk::SendStatus, std::string(lnk::REPLY_BUF, '\x04')),
                                    on_line(lnk::SendGame, std::string(136, 'g')),
                                    on_line(lnk::SendMsgTxt, std::string(1200, 't'))};
  int replies = 0;
  for (int i = 0; i < 1500; i++) {
    std::string line = fuzz::mutate_case(seeds, 0xC11E, i, 3000);
    lnk::link_reset();
    lnk::set_mode(lnk::LINK_CLIENT);
    lnk::set_client_io(&io);
    g_client_in.assign(line.begin(), line.end());
    for (int& c : g_client_in) c &= 0xFF;
    g_prompts = 0;
    // The player answers No to the error prompts while the line still has
    // characters, then Yes: the program's exit.
    lnk::set_error_prompt([](const char*) -> int {
      g_prompts++;
      return g_client_in.empty() || g_prompts > 5000 ? 1 : 0;
    });
    lnk::set_exit_handler([] { throw end_of_visit{"exit"}; });
    std::vector<uint8_t> buf(lnk::REPLY_BUF);
    uint8_t expected = i % 3 == 0 ? lnk::SendStatus : (i % 3 == 1 ? lnk::SendGame : lnk::SendMsgTxt);
    try {
      int n = lnk::receive_frame(buf.data(), expected);
      EXPECT_GE(n, 0) << i;
      EXPECT_LE(n, lnk::REPLY_BUF) << i;
      replies++;
    } catch (const end_of_visit&) {
    }
  }
  lnk::set_client_io(nullptr);
  lnk::set_mode(lnk::LINK_LOCAL);
  EXPECT_GT(replies, 100);
}

}  // namespace
