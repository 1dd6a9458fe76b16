// tvxboard as a whole, headless, for what the screens promise the player:
// the option pages' choices reach TVXBOARD.CFG, and the help file is found
// beside the program whatever the working directory.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/client_config.h"
#include "platform/files.h"
#include "platform/gfx.h"
#include "tests/common/test_files.h"

namespace fs = std::filesystem;

namespace {

struct program_dir {
  tvxtest::temp_dir temp;
  fs::path dir{temp.path};
  explicit program_dir(const char* name) : temp("tvx_screens_" + std::string(name)) {}

  // Runs tvxboard on the script in the scratch directory; its exit status.
  int run(const std::string& script) {
    {
      std::ofstream f(dir / "script.txt");
      f << script;
    }
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(120);
      if (!std::freopen((dir / "stderr.txt").c_str(), "w", stderr)) _exit(121);
      setenv("TVX_VIDEO", "headless", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("TVX_SCRIPT", (dir / "script.txt").c_str(), 1);
      setenv("TVX_SNAPDIR", dir.c_str(), 1);
      setenv("TVX_SEED", "99", 1);
      setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // the settings in dir/tvx, never the user's
      std::string prog = std::string(TVX_BIN_DIR) + "/tvxboard";
      execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
      _exit(122);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Pixels of a snapshot in palette colour c inside a rectangle.
int count_in_snapshot(const fs::path& png, int left, int top, int right, int bottom, int c) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, png.c_str())) return -1;
  img.format = PNG_FORMAT_RGB;
  std::vector<png_byte> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return -1;
  // The window may be scaled; map screen pixels onto the picture.
  uint8_t r, g, b;
  platform::gfx_palette_rgb(c, &r, &g, &b);
  int n = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      int sx = x * static_cast<int>(img.width) / platform::SCREEN_W;
      int sy = y * static_cast<int>(img.height) / platform::SCREEN_H;
      const png_byte* p = &px[(static_cast<size_t>(sy) * img.width + sx) * 3];
      n += p[0] == r && p[1] == g && p[2] == b;
    }
  return n;
}

// Command bar cells are 20 high at x 497-639; the "More" page's cells 110 x 20
// from (109, 251); "Quit" then "Yes" of its question.
const char* const OPEN_MORE = "click 568 190\n";
const char* const QUIT_YES = "click 568 130\nclick 285 298\n";

TEST(Program, OptionPagesWriteTheSettingsFile) {
  program_dir d("options");
  std::string script = "wait 100\n";
  script += OPEN_MORE;
  script += "click 164 281\n";  // "View Speed"
  script += "click 147 301\n";  // "Slow"
  script += OPEN_MORE;
  script += "click 273 281\n";  // "Set Sounds"
  script += "click 219 291\n";  // "Dice sound is On"
  script += OPEN_MORE;
  script += "click 273 261\n";  // "Swap Colors"
  script += OPEN_MORE;
  script += "click 164 321\n";  // "Edit Names"
  script += "click 219 281\n";  // the first name
  for (int i = 0; i < 8; ++i) script += "key BACKSPACE\n";
  script += "type Zed\nkey ENTER\n";
  script += "click 600 300\n";  // elsewhere: done
  script += QUIT_YES;
  ASSERT_EQ(d.run(script), 0) << platform::read_file((d.dir / "stderr.txt").string(), &script) << script;
  std::string bytes;
  ASSERT_TRUE(platform::read_file((d.dir / "tvx" / "TVXBOARD.CFG").string(), &bytes));
  config::client_config cfg = config::client_defaults(config::CLIENT_SETUP, "");
  ASSERT_TRUE(config::decode_client_config(bytes, &cfg));
  EXPECT_EQ(cfg.view_speed, 4);
  EXPECT_EQ(cfg.view_speed_copy, 4);
  EXPECT_EQ(cfg.click_sound, 1);
  EXPECT_EQ(cfg.dice_sound, 0);
  EXPECT_EQ(cfg.checker_colour[1], 12);
  EXPECT_EQ(cfg.checker_colour[2], 15);
  EXPECT_STREQ(cfg.player_name[1], "Zed");
  EXPECT_STREQ(cfg.player_name[2], "Player 2");
  EXPECT_EQ(cfg.setup_done, 0);
}

TEST(Program, HelpFileFoundBesideTheProgram) {
  program_dir d("help");
  std::string script = "wait 100\n";
  script += OPEN_MORE;
  script += "click 164 261\n";  // "Help"
  script += "click 568 14\n";   // "The Objective"
  script += "snap objective\n";
  script += "click 568 182\n";  // "Done with Help"
  script += "snap after\n";
  script += QUIT_YES;
  ASSERT_EQ(d.run(script), 0);
  ASSERT_FALSE(fs::exists(d.dir / "tvxhelp3.hlp"));
  // Light cyan text fills the message panel; afterwards only the title's
  // light cyan letter is left of that colour.
  EXPECT_GT(count_in_snapshot(d.dir / "objective.png", 3, 236, 434, 346, 11), 1000);
  EXPECT_LT(count_in_snapshot(d.dir / "after.png", 3, 236, 434, 346, 11), 500);
  EXPECT_GT(count_in_snapshot(d.dir / "after.png", 3, 236, 434, 346, 1), 10000);  // the title's blue
}

TEST(Program, EveryHelpPageStartsWithText) {
  // From "The Objective" page after page through its successors, each
  // page's first line (4 pixels below the panel's top) has text.
  program_dir d("help_pages");
  std::string script = "wait 100\n";
  script += OPEN_MORE;
  script += "click 164 261\n";  // "Help"
  script += "click 568 14\n";   // "The Objective"
  const int pages = 30;          // more than the topics before the demonstration have
  for (int n = 0; n < pages; ++n) {
    script += "wait 10\nsnap page" + std::to_string(n) + "\n";
    script += "click 568 154\n";  // "Next Page"
  }
  script += "click 568 182\n";  // "Done with Help"
  script += QUIT_YES;
  ASSERT_EQ(d.run(script), 0);
  for (int n = 0; n < pages; ++n) {
    fs::path png = d.dir / ("page" + std::to_string(n) + ".png");
    EXPECT_GT(count_in_snapshot(png, 11, 236 + 4, 434, 236 + 4 + 7, 11), 0) << "page " << n;
  }
}

}  // namespace
