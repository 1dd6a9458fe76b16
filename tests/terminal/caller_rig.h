// What the tests of tvxterm reaching a door share: the scratch directories
// of a BBS's door (with a DOOR.SYS for one caller) and of the caller's PC,
// tvxterm run headless in the latter, and a listener on a free loopback port.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/door/door_client.h"
#include "tests/game/program_run.h"
#include "tests/common/test_files.h"

namespace callertest {

namespace fs = std::filesystem;

struct scratch {
  tvxtest::temp_dir temp;  // kept with TVX_KEEP
  fs::path dir{temp.path}, bbs_dir, pc_dir;
  scratch(const char* name, const char* caller) : temp("tvx_caller_" + std::string(name)) {
    bbs_dir = dir / "bbs";
    pc_dir = dir / "pc";
    fs::create_directories(bbs_dir);
    fs::create_directories(pc_dir);
    gametest::write_all(bbs_dir / "DOOR.SYS", door_test::door_sys_text(caller));
  }
  ~scratch() {
    if (!std::getenv("TVX_KEEP")) fs::remove_all(dir);
  }
  gametest::run_result term(const std::vector<std::string>& args, const std::string& script,
                            std::vector<std::pair<std::string, std::string>> env = {}) {
    env.push_back({"TVX_SEED", "3"});
    return gametest::run_headless(pc_dir, std::string(TVX_BIN_DIR) + "/tvxterm", args, script, env);
  }
  std::string text(const char* name) const { return gametest::read_all(pc_dir / name); }
};

// A listening socket on 127.0.0.1 and its port; -1 on failure.
inline int listen_loopback(int* port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return s;
}

}  // namespace callertest
