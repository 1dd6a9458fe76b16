// The window back-end under a virtual X server: the demo driven by a script
// in "sdl" mode snaps the same pictures as the headless run. Skipped where
// xvfb-run or the X server is missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/script.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

const char* k_script =
    "move 100 100\n"
    "click 200 150\n"
    "click right 300 200\n"
    "drag 400 300 420 310\n"
    "key b\n"  // a tone and the dice rattle through SDL audio (the dummy driver)
    "key r\n"
    "key p\n"
    "move 320 175\n"
    "snap smoke\n"
    "key t\n"
    "move 50 30\n"
    "snap smoketext\n"
    "key ESC\n";

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int run(const std::string& dir, const std::string& prefix, const std::string& video) {
  std::ofstream(dir + "/script.txt") << k_script;
  std::string cmd = "cd '" + dir + "' && " + prefix + " env -u TVX_SCRIPT_POS TVX_VIDEO=" + video +
                    " TVX_SCRIPT=script.txt TVX_SNAPDIR=. SDL_AUDIODRIVER=dummy '" +
                    TVX_BIN_DIR + "/tvxdemo' > out.txt 2> err.txt";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void expect_same_png(const std::string& a, const std::string& b) {
  int wa, ha, wb, hb;
  std::vector<uint8_t> pa, pb;
  ASSERT_TRUE(png_read_rgb(a, &wa, &ha, &pa)) << a;
  ASSERT_TRUE(png_read_rgb(b, &wb, &hb, &pb)) << b;
  EXPECT_EQ(wa, wb);
  EXPECT_EQ(ha, hb);
  EXPECT_TRUE(pa == pb) << a << " and " << b << " differ";
}

TEST(WindowSmoke, SdlUnderXvfbSnapsWhatHeadlessSnaps) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  char t1[] = "/tmp/tvx_smoke_h_XXXXXX", t2[] = "/tmp/tvx_smoke_s_XXXXXX";
  std::string headless = mkdtemp(t1), sdl = mkdtemp(t2);
  ASSERT_EQ(run(headless, "", "headless"), 0) << read_file(headless + "/err.txt");
  int rc = run(sdl, "timeout 120 xvfb-run -a -s '-screen 0 1400x1050x24'", "sdl SDL_VIDEODRIVER=x11");
  std::string err = read_file(sdl + "/err.txt");
  if (rc != 0 && (err.find("graphic error") != std::string::npos || err.find("xvfb-run") != std::string::npos ||
                  read_file(sdl + "/out.txt").find("graphic error") != std::string::npos)) {
    fs::remove_all(headless);
    fs::remove_all(sdl);
    GTEST_SKIP() << "no X display: " << err;
  }
  ASSERT_EQ(rc, 0) << err;
  expect_same_png(headless + "/smoke.png", sdl + "/smoke.png");
  expect_same_png(headless + "/smoketext.png", sdl + "/smoketext.png");
  EXPECT_EQ(read_file(headless + "/smoketext.txt"), read_file(sdl + "/smoketext.txt"));
  fs::remove_all(headless);
  fs::remove_all(sdl);
}

}  // namespace
