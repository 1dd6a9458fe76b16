// tvxboard in a real window under a virtual X server, driven by an input
// script through a few clicks: its own snapshots must equal the headless
// run's, pixel for pixel. Skipped where xvfb-run or the X server is missing.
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

namespace fs = std::filesystem;

namespace {

// Roll for the first player, roll the dice, open and close the More page.
const char* k_script =
    "wait 200\n"
    "click 560 30\n"
    "wait 3000\n"
    "wait 100\n"
    "snap chosen\n"
    "click 560 30\n"
    "wait 2000\n"
    "wait 100\n"
    "snap rolled\n"
    "click 560 190\n"
    "wait 500\n"
    "wait 100\n"
    "snap more\n";

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int run(const std::string& dir, const std::string& prefix, const std::string& video) {
  std::ofstream(dir + "/script.txt") << k_script;
  fs::copy_file(std::string(TVX_BIN_DIR) + "/tvxhelp3.hlp", dir + "/tvxhelp3.hlp");
  std::string cmd = "cd '" + dir + "' && " + prefix + " env -u TVX_SCRIPT_POS TVX_SEED=11 TVX_VIDEO=" + video +
                    " TVX_SCRIPT=script.txt TVX_SNAPDIR=. SDL_AUDIODRIVER=dummy '" + TVX_BIN_DIR +
                    "/tvxboard' > out.txt 2> err.txt";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void expect_same_png(const std::string& a, const std::string& b) {
  int wa, ha, wb, hb;
  std::vector<uint8_t> pa, pb;
  ASSERT_TRUE(platform::png_read_rgb(a, &wa, &ha, &pa)) << a;
  ASSERT_TRUE(platform::png_read_rgb(b, &wb, &hb, &pb)) << b;
  EXPECT_EQ(wa, 640);
  EXPECT_EQ(ha, 350);
  EXPECT_EQ(wa, wb);
  EXPECT_EQ(ha, hb);
  EXPECT_TRUE(pa == pb) << a << " and " << b << " differ";
}

TEST(BoardWindowSmoke, SdlUnderXvfbPlaysAsHeadlessDoes) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  char t1[] = "/tmp/tvx_bsmoke_h_XXXXXX", t2[] = "/tmp/tvx_bsmoke_s_XXXXXX";
  std::string headless = mkdtemp(t1), sdl = mkdtemp(t2);
  // The script runs out after the last snapshot: status 3 by design.
  ASSERT_EQ(run(headless, "", "headless"), 3) << slurp(headless + "/err.txt");
  int rc = run(sdl, "timeout 120 xvfb-run -a -s '-screen 0 1400x1050x24'", "sdl SDL_VIDEODRIVER=x11");
  std::string err = slurp(sdl + "/err.txt");
  if (rc != 3 && (err.find("graphic error") != std::string::npos || err.find("xvfb-run") != std::string::npos ||
                  slurp(sdl + "/out.txt").find("graphic error") != std::string::npos)) {
    fs::remove_all(headless);
    fs::remove_all(sdl);
    GTEST_SKIP() << "no X display: " << err;
  }
  ASSERT_EQ(rc, 3) << err;
  EXPECT_NE(err.find("input script ended"), std::string::npos);
  for (const char* name : {"chosen", "rolled", "more"})
    expect_same_png(headless + "/" + name + ".png", sdl + "/" + name + ".png");
  // The dice were rolled: the dice box is no longer empty green.
  int w, h;
  std::vector<uint8_t> px;
  ASSERT_TRUE(platform::png_read_rgb(sdl + "/rolled.png", &w, &h, &px));
  int non_green = 0;
  for (int y = 208; y <= 226; y++)
    for (int x = 500; x <= 636; x++) {
      const uint8_t* p = &px[(size_t(y) * w + x) * 3];
      if (!(p[0] == 0 && p[1] == 0xAA && p[2] == 0)) non_green++;
    }
  EXPECT_GT(non_green, 50);
  fs::remove_all(headless);
  fs::remove_all(sdl);
}

}  // namespace
