#include <sys/stat.h>
#include "widget_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "config/client_config.h"
#include "game/board_draw.h"
#include "game/state.h"
#include "platform/display.h"
#include "platform/script.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/sound.h"
#include "game/buttons.h"
#include "game/title.h"
#include "screens/grid.h"
#include "game/help_demo.h"
#include "screens/help.h"
#include "screens/panel.h"
#include "tests/common/contexts.h"

namespace screens_test {

namespace {
std::deque<action> g_actions;  // the scripted user's next steps

void run_user() {
  if (g_actions.empty()) return;
  action a = g_actions.front();
  g_actions.pop_front();
  a();
}
// The wait loops block in input_wait, which ends a headless run without a
// script at once. A script of short waits keeps them going for a bounded
// number of passes (then the run ends with status 3, never hangs).
void use_wait_script() {
  static bool done = false;
  if (done) {
    // Each test starts with the full script again: a test that ran its own
    // script (and reset it) must not leave the next one without waits.
    static const std::string waits = [] {
      std::string t;
      for (int i = 0; i < 40000; ++i) t += "wait 1\n";
      return t;
    }();
    std::string err;
    platform::script_load_text(waits, &err);
    return;
  }
  done = true;
  std::string path = "/tmp/tvx_screens_waits_" + std::to_string(getpid()) + ".txt";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  for (int i = 0; i < 40000; ++i) std::fputs("wait 1\n", f);
  std::fclose(f);
  setenv("TVX_SCRIPT", path.c_str(), 1);
  platform::display_open();
  std::remove(path.c_str());
}
}  // namespace

void user_queue(action a) { g_actions.push_back(std::move(a)); }
size_t user_pending() { return g_actions.size(); }

void user_click(int x, int y, int button) {
  user_queue([=] {
    platform::mouse_event_move(x, y);
    platform::mouse_event_button(button, true);
    platform::mouse_event_button(button, false);
  });
}

void user_click_pointer(int button) {
  user_queue([=] {
    platform::mouse_event_button(button, true);
    platform::mouse_event_button(button, false);
  });
}

void user_key(int ascii) {
  user_queue([=] { platform::key_event(ascii, 0); });
}

void pointer(int* x, int* y) {
  int b = 0;
  platform::mouse_state(&b, x, y);
}

int count_colour(int page, int left, int top, int right, int bottom, int c) {
  int n = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) n += pixel(page, x, y) == c;
  return n;
}

void Screens::SetUp() {
  use_wait_script();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  old_cwd_ = cwd;
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // The board's settings go to dir_/tvx, never the user's own.
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  ASSERT_EQ(mkdir((dir_ + "/tvx").c_str(), 0700), 0);

  platform::gfx_reset();
  int driver = platform::DETECT, mode = platform::EGAHI;
  platform::initgraph(&driver, &mode, "");
  ASSERT_EQ(platform::graphresult(), platform::grOk);
  platform::setbkcolor(0);
  platform::mouse_reset_state();
  platform::mouse_set_present(true);
  int buttons = 0;
  platform::mouse_reset(&buttons);
  platform::key_reset_state();
  platform::sound_reset();

  tvxtest::fresh_board();
  game::client_cfg() = config::client_defaults(config::CLIENT_BOARD, "");
  screens::set_cell_fill(screens::BOARD_CELL_FILL);
  screens::set_click_sound(true);
  screens::set_panel_rect({3, 236, 434, 346});
  screens::set_panel_hooks({game::player_colour, game::panel_title});
  screens::set_panel_dirty(false);
  screens::set_help_dir(std::string(TVX_SOURCE_DIR) + "/data");
  g_actions.clear();
  // The user acts on every pass of a wait loop.
  screens::idle_setup(0, true, run_user);
  game::layout_board();
  game::build_button_bar(false);
}

void Screens::TearDown() {
  screens::idle_setup(119, false, nullptr);
  game::destroy_button_bar();
  g_actions.clear();
  if (!old_cwd_.empty()) (void)chdir(old_cwd_.c_str());
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace screens_test
