// Faults found in a review of the game service against its file formats
// and request rules; each test shows one and keeps it mended.
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "tests/service/service_fixture.h"

using namespace service;
using namespace svctest;

namespace {

using ReviewTest = ServiceTest;

// A record of the old file that cannot be read must not be copied as an
// empty slot while the old file is deleted: the game would be gone.
TEST_F(ReviewTest, UnreadableRecordDuringConversionKeepsTheOldFile) {
  std::string bytes = header_bytes(1, 200, 0x70) + record_bytes(game("ALICE", "BOB", 1));
  write_all(dir + "master.tvx", bytes);
  write_all(dir + "share.tvx", std::string(2001, '\0'));
  cfg.max_games = 300;
  service_init(dir, cfg, "ALICE", false);
  set_hooks(service_hooks{});
  EXPECT_EXIT(
      {
        platform::files_fail(platform::FOP_READ, 1, EIO);
        convert_master(1);
      },
      ::testing::ExitedWithCode(1), "Unable to convert/resize Master file.  Press any key to exit.");
  EXPECT_TRUE(read_all(dir + "master.tvx") == bytes);
  EXPECT_FALSE(platform::file_exists((dir + "master.old").c_str()));
}

std::string g_sent;
void capture_sent(const uint8_t* b, int n) { g_sent.append(reinterpret_cast<const char*>(b), size_t(n)); }

// The terminal reads the rankings text until the byte 0xFF. A player's name
// (it comes from the BBS's drop file) may hold that byte; sent as it is, it
// would end the transfer early and leave the rest of the text on the line,
// where the next reply is expected.
TEST_F(ReviewTest, RankingsTextNeverCarriesTheEndMarkEarly) {
  start(200);
  game_record g = game("J\xFF" "RGEN", "BOB", 1, 5);
  g.points = 2;
  g.skill = 1;
  store(0, g);
  write_rankings();
  std::string file = read_all(dir + "rankings.asc");
  ASSERT_NE(file.find("J\xFF" "RGEN"), std::string::npos);  // the file keeps the name as stored

  lnk::door_io io{};
  io.send_text = capture_sent;
  lnk::set_door_io(io);
  lnk::set_mode(lnk::LINK_DOOR);
  service_hooks hooks{};
  hooks.caller_ansi = [] { return false; };
  set_hooks(hooks);
  g_sent.clear();
  handle_request(lnk::SendRankings, nullptr, 0);
  lnk::set_mode(lnk::LINK_LOCAL);
  ASSERT_EQ(g_sent.size(), file.size() + 1);
  EXPECT_EQ(g_sent.find('\xFF'), file.size());  // only the end mark
  EXPECT_NE(g_sent.find("J RGEN"), std::string::npos);
}

}  // namespace
