// The whole link over a pseudo-terminal pair: the client's serial driver on
// one side, the door side with the game service in a child process on the
// other, as a caller's visit runs after the hand-shake.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/door_config.h"
#include "link/link.h"
#include "link/requests.h"
#include "platform/serial.h"
#include "service/context.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "stub_door.h"
#include "tests/common/test_files.h"

namespace {

TEST(LinkPty, ClientDrivesTheServiceThroughTheDoorSide) {
  tvxtest::temp_dir temp("tvxlink");
  std::string dir = temp.path + "/";
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(slave);
    alarm(60);  // never outlive a broken test
    stubdoor::serve(master, dir, "Ann Caller");
  }
  close(master);
  setenv("TVX_COM1", name, 1);
  lnk::link_reset();
  lnk::set_mode(lnk::LINK_CLIENT);
  lnk::set_error_prompt([](const char* m) -> int {
    ADD_FAILURE() << "link error: " << m;
    return 1;
  });
  lnk::set_exit_handler([] { std::abort(); });
  ASSERT_EQ(platform::serial_init(0), 1);
  ASSERT_EQ(platform::serial_open(0, 0, 'N', 8, 1, 4000, 0), 1);
  lnk::set_client_port(0);

  static uint8_t reply[lnk::REPLY_BUF];
  lnk::send_frame(lnk::SendBasics, nullptr, 0);
  ASSERT_EQ(lnk::receive_frame(reply, lnk::SendBasics), 78);
  EXPECT_EQ(reply[0] | reply[1] << 8, 200);  // game_count
  EXPECT_EQ(reply[4] | reply[5] << 8, 2);    // protocol version
  EXPECT_STREQ(reinterpret_cast<char*>(reply + 6), "Ann Caller");

  lnk::send_frame(lnk::SendStatus, nullptr, 0);
  ASSERT_EQ(lnk::receive_frame(reply, lnk::SendStatus), 200);

  uint8_t slot[2] = {4, 0};
  lnk::send_frame(lnk::LockGame, slot, 2);
  uint8_t answer = 0;
  lnk::receive_link_byte(&answer);
  EXPECT_EQ(answer, 1);
  lnk::send_frame(lnk::UnlockGame, slot, 2);
  lnk::send_frame(lnk::UpdateTimer, nullptr, 0);
  lnk::send_frame(lnk::QuitProg, nullptr, 0);

  platform::serial_close(0);
  close(slave);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
