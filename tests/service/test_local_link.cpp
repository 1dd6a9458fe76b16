// The service driven through the link: the client's calls in local mode
// (through the exchange) and the door's request loop over a scripted line.
#include <cstring>
#include <deque>

#include "tests/service/service_fixture.h"

using namespace service;
using namespace svctest;

namespace {

// Sends link frames to the service and checks what comes back, along two paths. In the local tests
// each send_frame is served in this process by the installed dispatcher, and the test then picks
// up the reply frame or bare byte. The door test instead queues encoded characters in g_line_in,
// lets dispatch_requests read them through script_key, and compares what capture_out gathered in
// g_line_out. Queue, output, dispatcher and link mode are global, so a test sets or clears what it
// depends on before sending.
class LinkTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    lnk::set_local_dispatcher(dispatch_one);
  }
};

TEST_F(LinkTest, LocalRequestsAndReplies) {
  start(200, "ALICE");
  uint8_t buf[lnk::REPLY_BUF];
  lnk::send_frame(lnk::SendBasics, nullptr, 0);
  ASSERT_EQ(lnk::receive_frame(buf, lnk::SendBasics), 78);
  EXPECT_EQ(get_s16(buf), 200);
  EXPECT_STREQ(reinterpret_cast<char*>(buf + 6), "ALICE");

  lnk::send_frame(lnk::UpdateTimer, nullptr, 0);  // nothing comes back
  lnk::send_frame(lnk::SendStatus, nullptr, 0);
  EXPECT_EQ(lnk::receive_frame(buf, lnk::SendStatus), 200);

  uint8_t req[22] = {};
  req[2] = 1;
  req[3] = 2;
  req[9] = 7;  // forfeit days
  lnk::send_frame(lnk::SendingNew, req, 22);
  uint8_t byte = 0;
  lnk::receive_link_byte(&byte);
  // The answer is the slot plus one, as a bare link byte: 1 means slot 0, which the requests below
  // name.
  EXPECT_EQ(byte, 1);

  uint8_t s[2] = {0, 0};
  lnk::send_frame(lnk::SendGame, s, 2);
  ASSERT_EQ(lnk::receive_frame(buf, lnk::SendGame), 137);  // the record's 136 bytes, the door's flags
  EXPECT_EQ(buf[rec_off::status], 7);
  EXPECT_EQ(buf[rec_off::caller_seat], 1);

  lnk::send_frame(lnk::LockGame, s, 2);
  lnk::receive_link_byte(&byte);
  EXPECT_EQ(byte, 1);
  lnk::send_frame(lnk::QuitProg, nullptr, 0);  // returns at once
}

TEST_F(LinkTest, OverlongLocalRequestIsDropped) {
  start(200, "ALICE");
  store(0, game("ALICE", "BOB", 1));
  uint8_t s[2] = {0, 0};
  uint8_t buf[lnk::REPLY_BUF];
  // MainData carries no slot, so a game is loaded first; otherwise there would be no record for
  // the overlong frame to damage.
  lnk::send_frame(lnk::SendGame, s, 2);
  lnk::receive_frame(buf, lnk::SendGame);
  std::string before = read_all(dir + "master.tvx");
  std::vector<uint8_t> big(1500, 0x41);
  lnk::send_frame(lnk::MainData, big.data(), 1500);
  EXPECT_TRUE(read_all(dir + "master.tvx") == before);
}

TEST_F(LinkTest, LocalStartCreatesTheFilesAndRegisters) {
  config::door_config c = config::door_defaults(config::DOOR_SERVICE);
  // Differs from the 200 games used elsewhere, so the counts below prove the configuration was
  // read.
  c.max_games = 300;
  ASSERT_TRUE(config::write_door_config(dir + "TVXDOOR.CFG", c));
  // Removes the dispatcher SetUp installed: SendBasics below is answered only if local_start
  // installs one itself.
  lnk::set_local_dispatcher(nullptr);
  // The directory goes in without its trailing slash, and home_dir must give it back with one.
  ASSERT_TRUE(local_start(dir.substr(0, dir.size() - 1), "BOB"));
  EXPECT_EQ(home_dir(), dir);
  EXPECT_EQ(game_count(), 300);
  EXPECT_EQ(g_console.find("created"), std::string::npos);  // local mode prints no notices
  uint8_t buf[lnk::REPLY_BUF];
  lnk::send_frame(lnk::SendBasics, nullptr, 0);
  ASSERT_EQ(lnk::receive_frame(buf, lnk::SendBasics), 78);
  EXPECT_EQ(get_s16(buf), 300);
  // Created at full size: 6 + 300 * 300 = 90006 bytes.
  EXPECT_EQ(read_all(dir + "master.tvx").size(), 6u + 300u * 300u);
}

// ---- the door's loop over a scripted line ----

std::deque<int> g_line_in;
std::string g_line_out;

int script_key() {
  if (g_line_in.empty()) return -1;
  int c = g_line_in.front();
  g_line_in.pop_front();
  return c;
}
void capture_out(const uint8_t* b, int n) { g_line_out.append(reinterpret_cast<const char*>(b), n); }
bool carrier() {
  // A script that runs dry would wait for ever: the test ends there instead.
  if (g_line_in.empty()) {
    ADD_FAILURE() << "the door waited past the script";
    // Recording a failure would only return to the waiting loop, so the whole process ends.
    std::exit(3);
  }
  return true;
}

// One byte travels as two characters; the byte 1, for example, as A0 B1.
void put_byte(uint8_t b) {
  uint8_t ch[2];
  lnk::encode_link_byte(b, ch);
  g_line_in.push_back(ch[0]);
  g_line_in.push_back(ch[1]);
}

// Five header bytes, low halves first, then the data: 22 data bytes give length bytes 22 and 0,
// and 54 characters in all.
void put_frame(uint8_t code, const std::vector<uint8_t>& data) {
  uint16_t len = static_cast<uint16_t>(data.size());
  uint16_t sum = lnk::frame_checksum(code, data.data(), len);
  for (uint8_t b : {code, uint8_t(len & 0xFF), uint8_t(len >> 8), uint8_t(sum & 0xFF), uint8_t(sum >> 8)}) put_byte(b);
  for (uint8_t b : data) put_byte(b);
}

// Swaps the pending script out while put_frame fills the queue, then puts it back untouched.
std::string encoded_frame(uint8_t code, const std::vector<uint8_t>& data) {
  std::deque<int> saved;
  saved.swap(g_line_in);
  put_frame(code, data);
  std::string out(g_line_in.begin(), g_line_in.end());
  g_line_in.swap(saved);
  return out;
}

TEST_F(LinkTest, DoorLoopServesUntilQuitProg) {
  start(200, "ALICE");
  lnk::door_io io{};
  io.remote_key = script_key;
  io.send_text = capture_out;
  io.carrier_present = carrier;
  lnk::set_door_io(io);
  lnk::set_mode(lnk::LINK_DOOR);
  g_line_in.clear();
  g_line_out.clear();
  put_frame(lnk::SendBasics, {});
  put_byte(lnk::ACK);                   // the client takes the reply
  // No ACK is scripted from here on: UpdateTimer has no reply and SendingNew's bare byte is not
  // acknowledged.
  put_frame(lnk::UpdateTimer, {});
  std::vector<uint8_t> req(22, 0);
  req[3] = 1;
  req[9] = 7;  // forfeit days
  put_frame(lnk::SendingNew, req);
  put_frame(lnk::QuitProg, {});
  put_frame(lnk::SendBasics, {});       // never read: the loop has ended
  set_trace(true);
  g_console.clear();
  dispatch_requests();
  EXPECT_EQ(g_line_in.size(), 10u);  // the last frame, five link bytes

  std::string ack = "\xA0\xB1";
  std::vector<uint8_t> basics(78, 0);
  basics[0] = 200;
  basics[2] = 1;
  basics[4] = 2;
  std::memcpy(basics.data() + 6, "ALICE", 5);
  // In order: ACK and reply for SendBasics, ACK for UpdateTimer, ACK and the byte 1 for
  // SendingNew, ACK for QuitProg.
  std::string want = ack + encoded_frame(lnk::SendBasics, basics) + ack + ack + "\xA0\xB1" + ack;
  EXPECT_EQ(g_line_out, want);  // SendingNew answers 1 as a bare link byte
  EXPECT_NE(g_console.find("Fcn=19 QuitProg"), std::string::npos);
  EXPECT_NE(g_console.find("Fcn=28 UpdateTimer"), std::string::npos);
  lnk::set_mode(lnk::LINK_LOCAL);
}

}  // namespace
