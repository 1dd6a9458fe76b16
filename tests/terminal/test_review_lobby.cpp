// Release review of tvxterm, played headless in local mode: faults a player
// would meet on the game selection screen and the pages behind it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct session {
  fs::path dir;
  explicit session(const char* name) {
    dir = fs::temp_directory_path() / ("tvx_review_" + std::string(name) + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~session() { fs::remove_all(dir); }

  // tvxterm in local mode as `first last` on the script; its exit status.
  int play(const std::string& script, const char* first, const char* last) {
    {
      std::ofstream f(dir / "script.txt");
      f << script;
    }
    pid_t pid = fork();
    if (pid == 0) {
      alarm(60);
      setsid();
      if (chdir(dir.c_str()) != 0) _exit(120);
      if (!std::freopen((dir / "stderr.txt").c_str(), "w", stderr)) _exit(121);
      setenv("TVX_VIDEO", "headless", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("TVX_SCRIPT", (dir / "script.txt").c_str(), 1);
      setenv("TVX_SNAPDIR", dir.c_str(), 1);
      setenv("TVX_SEED", "5", 1);
      unsetenv("TVX_SCRIPT_POS");
      std::string prog = std::string(TVX_BIN_DIR) + "/tvxterm";
      std::string d = dir.string() + "/";
      execl(prog.c_str(), prog.c_str(), "local", d.c_str(), first, last, static_cast<char*>(nullptr));
      _exit(122);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string err() {
    std::ifstream f(dir / "stderr.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

std::string click(int x, int y) { return "click " + std::to_string(x) + " " + std::to_string(y) + "\n"; }

// The option buttons' second row is drawn from y 320 to 342 (two lines of 11
// centred on the third line below "Other options:" at 292). Its lower part
// must choose as the rest of the button does.
TEST(ReviewLobby, LowerEdgeOfAnOptionButtonChoosesIt) {
  session s("lower_edge");
  for (int y : {322, 331, 338, 341}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(s.play("wait 100\n" + click(562, y), "Ann", "Lee"), 0) << s.err();  // "Quit"
  }
  // "Review All" near its lower edge opens the review; "Done with Review"
  // and then "Quit" end the run normally.
  EXPECT_EQ(s.play("wait 100\n" + click(443, 340) + "wait 100\n" + click(370, 320) + "wait 100\n" + click(562, 331),
                   "Ann", "Lee"),
            0)
      << s.err();
}

}  // namespace
