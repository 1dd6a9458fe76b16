// In-process fixture for the screens: a fresh raster and mouse, the game
// state at program start, a scratch working directory for TVXBOARD.CFG and
// the saved game, and a "user" that acts from inside the widgets' wait
// loops (through the idle check's keep-alive, which then runs on every pass).
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "platform/gfx.h"
#include "tests/common/test_files.h"

namespace screens_test {

using action = std::function<void()>;

// Actions the "user" takes, one per pass of a wait loop.
void user_queue(action a);
size_t user_pending();
void user_click(int x, int y, int button = 0);
void user_click_pointer(int button = 0);  // where the pointer is now
void user_key(int ascii);
void pointer(int* x, int* y);

inline int pixel(int page, int x, int y) { return platform::gfx_page(page)[y * platform::SCREEN_W + x]; }
// Number of pixels of colour c in a rectangle of a page.
int count_colour(int page, int left, int top, int right, int bottom, int c);

class Screens : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  tvxtest::temp_dir temp_{"tvx_screens"};
  std::string dir_ = temp_.path;
  std::string old_cwd_;
};

}  // namespace screens_test
