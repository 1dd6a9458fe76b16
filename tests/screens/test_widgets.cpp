// The button grid and the message-panel boxes, driven in-process: grids are
// created and hit-tested, boxes answered by a scripted user acting from
// inside their wait loops, pages read back from the raster.
#include <gtest/gtest.h>

#include "link/link.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "game/state.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/script.h"
#include "platform/sound.h"
#include "screens/grid.h"
#include "screens/panel.h"
#include "game/title.h"
#include "widget_fixture.h"

using namespace screens;
using namespace game;
using namespace screens_test;

namespace {

using Grid = Screens;

TEST_F(Grid, FieldsAndClippedExtents) {
  struct {
    int cols, rows, cw, ch, left, top;
    int right, bottom;
  } cases[] = {
      {1, 10, 143, 20, 497, 0, 639, 200},  // the command bar: right clipped from 640
      {2, 1, 40, 15, 100, 100, 180, 115},
      {3, 1, 300, 20, 100, 340, 639, 349},  // runs past the screen both ways
  };
  for (const auto& c : cases) {
    button_grid* g = grid_create(nullptr, c.cols, c.rows, c.cw, c.ch, c.left, c.top, 12);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->cell_count, c.cols * c.rows);
    EXPECT_EQ(g->right, c.right);
    EXPECT_EQ(g->bottom, c.bottom);
    EXPECT_EQ(g->cell_min, std::min(c.cw, c.ch));
    grid_destroy(g);
  }
}

TEST_F(Grid, HitTestBoundaries) {
  button_grid* bar = grid_create(nullptr, 1, 10, 143, 20, 497, 0, 12);
  button_grid* wide = grid_create(nullptr, 3, 1, 300, 20, 100, 340, 12);
  struct {
    const button_grid* g;
    int x, y, cell;
  } cases[] = {
      {bar, 497, 0, 0},    {bar, 496, 0, -1},   {bar, 639, 199, 9}, {bar, 640, 199, -1},
      {bar, 639, 200, -1}, {bar, 560, 20, 1},   {bar, 560, 19, 0},  {bar, 560, -1, -1},
      // Unclipped extents: the grid still hits where it would lie off the screen.
      {wide, 999, 359, 2}, {wide, 1000, 345, -1}, {wide, 400, 360, -1}, {wide, 399, 345, 0},
      {wide, 400, 345, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(grid_hit(c.g, c.x, c.y, 0), c.cell) << c.x << "," << c.y;
  EXPECT_EQ(grid_hit(nullptr, 500, 10, 0), -1);
  EXPECT_EQ(grid_cell_x(bar, 3), 497 + 71);
  EXPECT_EQ(grid_cell_y(bar, 3), 60 + 10);
  EXPECT_EQ(grid_cell_x(wide, 2), 100 + 600 + 150);
  grid_destroy(bar);
  grid_destroy(wide);
}

TEST_F(Grid, CellsFramesHighlightAndErase) {
  int shown = platform::mouse_show_count();
  button_grid* g = grid_create(nullptr, 2, 2, 40, 15, 100, 100, 12);
  EXPECT_EQ(pixel(0, 110, 107), BOARD_CELL_FILL);  // fill
  EXPECT_EQ(pixel(0, 100, 100), 12);                // frame corner
  EXPECT_EQ(pixel(0, 139, 107), 12);                // right edge of cell 0: left + width - 1
  EXPECT_EQ(pixel(0, 140, 107), 12);                // left edge of cell 1
  EXPECT_EQ(pixel(0, 110, 115), 12);                // rows share the line at top + height
  EXPECT_EQ(pixel(0, 110, 130), 12);                // bottom of the last row
  grid_draw_cell(g, 3, 15);                         // the cell being edited
  EXPECT_EQ(pixel(0, 179, 120), 15);
  EXPECT_EQ(pixel(0, 160, 122), BOARD_CELL_FILL);
  grid_clear_cell(g, 3);
  EXPECT_EQ(pixel(0, 160, 122), 0);
  grid_destroy(g);
  EXPECT_EQ(count_colour(0, 100, 100, 180, 131, 0), 81 * 32);
  EXPECT_EQ(platform::mouse_show_count(), shown);  // every hide had its show
}

TEST_F(Grid, LabelIsCentredInTheCell) {
  button_grid* g = grid_create(nullptr, 1, 1, 100, 20, 200, 50, 12);
  platform::setcolor(14);
  grid_label(g, 0, "Ok", 0, 1);
  // "Ok" is 16 x 8: left edge at centre - 8, top at centre - 4 + 1.
  EXPECT_EQ(count_colour(0, 200, 50, 241, 70, 14), 0);
  EXPECT_EQ(count_colour(0, 258, 50, 300, 70, 14), 0);
  EXPECT_GT(count_colour(0, 242, 57, 257, 64, 14), 0);
  EXPECT_EQ(count_colour(0, 200, 50, 300, 56, 14), 0);
  EXPECT_EQ(count_colour(0, 200, 65, 300, 70, 14), 0);
  grid_destroy(g);
}

int tones_logged(const std::string& log) {
  std::ifstream in(log);
  int n = 0;
  std::string line;
  while (std::getline(in, line)) n += !line.empty();
  return n;
}

TEST_F(Grid, HitToneOnlyWithSoundOnAndAskedFor) {
  std::string log = dir_ + "/tones.log";
  setenv("TVX_SOUNDLOG", log.c_str(), 1);
  platform::sound_reset();
  button_grid* g = grid_create(nullptr, 1, 1, 50, 20, 10, 10, 12);
  set_click_sound(true);
  grid_hit(g, 20, 20, 1);
  grid_hit(g, 20, 20, 0);
  grid_hit(g, 200, 200, 1);  // a miss is silent
  play_click();
  EXPECT_EQ(tones_logged(log), 2);
  set_click_sound(false);
  grid_hit(g, 20, 20, 1);
  play_click();
  EXPECT_EQ(tones_logged(log), 2);
  grid_destroy(g);
  platform::sound_reset();
  unsetenv("TVX_SOUNDLOG");
}

TEST_F(Grid, PollsRecordButtonAndPosition) {
  EXPECT_EQ(poll_click(), 0);
  platform::mouse_event_move(33, 44);
  platform::mouse_event_button(1, true);
  EXPECT_EQ(poll_press(), 1);
  EXPECT_EQ(last_click().button, 1);
  platform::mouse_event_move(50, 60);
  platform::mouse_event_button(1, false);
  EXPECT_EQ(poll_click(), 1);
  EXPECT_EQ(last_click().x, 50);
  EXPECT_EQ(last_click().y, 60);
  EXPECT_EQ(last_click().button, 1);
  EXPECT_EQ(poll_click(), 0);  // counted once
  // The left button wins when both were released.
  platform::mouse_event_button(0, true);
  platform::mouse_event_button(0, false);
  platform::mouse_event_button(1, true);
  platform::mouse_event_button(1, false);
  EXPECT_EQ(poll_click(), 1);
  EXPECT_EQ(last_click().button, 0);
}

TEST_F(Grid, IdleCheckAfterTheIntervalOnly) {
  int calls = 0;
  static int* counter;
  counter = &calls;
  idle_setup(119, true, [] { ++*counter; });
  touch_last_click_time();
  platform::clock_skip_ms(118 * 1000);
  idle_check();
  EXPECT_EQ(calls, 0);
  platform::clock_skip_ms(1000);
  idle_check();
  EXPECT_EQ(calls, 1);
  idle_check();  // the clock starts again
  EXPECT_EQ(calls, 1);
  // Stand-alone: no keep-alive, yet the idle clock restarts.
  idle_setup(119, false, [] { ++*counter; });
  platform::clock_skip_ms(200 * 1000);
  idle_check();
  EXPECT_EQ(calls, 1);
  EXPECT_GE(last_click_time(), platform::clock_time() - 1);
  // A local service: the idle check sends nothing, a help click still does.
  idle_setup(119, true, [] { ++*counter; }, false);
  platform::clock_skip_ms(200 * 1000);
  idle_check();
  EXPECT_EQ(calls, 1);
  keepalive();
  EXPECT_EQ(calls, 2);
}

TEST_F(Grid, IdleWaitSleepsUntilTheCheckIsDue) {
  // Five minutes without input, then a click. Active, the keep-alive runs
  // on time at 119 s and again 119 s later, the loop waking only near each;
  // inactive, the whole pause is one wait.
  static std::vector<int64_t> at;
  static int64_t start;
  struct idle_case { bool active; size_t keepalives; int max_passes; };
  for (const idle_case& c : {idle_case{true, 2, 100}, idle_case{false, 0, 2}}) {
    std::string err;
    ASSERT_TRUE(platform::script_load_text("wait 300000\nclick 10 10\n", &err)) << err;
    at.clear();
    start = platform::clock_ms();
    idle_setup(119, c.active, [] { at.push_back(platform::clock_ms() - start); });
    touch_last_click_time();
    // A wait loop as the programs' are, less the poll: a poll takes a
    // script's whole pause at once, the waits take it as they ask.
    int passes = 0;
    while (platform::script_peek()->kind == platform::STEP_WAIT) {
      idle_check();
      idle_wait();
      ++passes;
    }
    int clicked = 0;
    for (int step = 0; step < 3 && !clicked; ++step) clicked = poll_click();  // move, press, release
    EXPECT_EQ(clicked, 1);
    platform::script_reset();
    ASSERT_EQ(at.size(), c.keepalives);
    if (c.active) {
      EXPECT_NEAR(at[0], 119000, 1000);
      EXPECT_NEAR(at[1], 238500, 1500);  // after the first beep's half second
    }
    EXPECT_LE(passes, c.max_passes) << (c.active ? "active" : "inactive");
  }
}

TEST_F(Grid, AWaitWithALineOpenWakesEverySecondAndTellsADroppedLine) {
  static bool gone = false;
  static std::vector<std::string> told;
  static const lnk::client_io io = {[](int, uint8_t*) { return -1; }, [](uint8_t) {}, [] { return gone; }};
  lnk::set_client_io(&io);
  lnk::set_mode(lnk::LINK_CLIENT);
  lnk::set_error_prompt([](const char* m) -> int {
    told.push_back(m);
    return 0;
  });
  std::string err;
  ASSERT_TRUE(platform::script_load_text("wait 10000\nclick 10 10\n", &err)) << err;
  idle_setup(119, false, nullptr);
  int passes = 0;
  int64_t start = platform::clock_ms(), dropped_at = -1;
  while (platform::script_peek()->kind == platform::STEP_WAIT) {
    if (platform::clock_ms() - start >= 4000 && !gone) {
      gone = true;
      dropped_at = platform::clock_ms();
    }
    lnk::check_carrier();  // what the polls do (a poll would take the whole pause at once)
    if (!told.empty()) break;
    idle_wait();
    ++passes;
  }
  platform::script_reset();
  lnk::link_reset();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Carrier Dropped.");
  EXPECT_GE(passes, 4);
  EXPECT_LE(platform::clock_ms() - dropped_at, LINE_LOOK_MS);
}

// ---------------------------------------------------------------- boxes

using Boxes = Screens;

// The answer grid of ask_yes_no("Are you sure you want to Quit?", _, 5).
struct yes_no_geometry {
  int tw = 30 * 8;  // text width of the question
  int q_left = 3 + (432 - 240) / 2;
  int q_top = 236 + 5 * 8;
  int a_top = q_top + 15;
  int cell_w = 240 / 2 + 4;
  int no_x = q_left + cell_w / 2, yes_x = q_left + cell_w + cell_w / 2, y = a_top + 7;
};

TEST_F(Boxes, YesNoDefaultsAndAnswers) {
  yes_no_geometry geo;
  struct {
    const char* name;
    int default_answer;
    int click_x;  // 0: at the pointer as placed
    int button;
    int answer;
  } cases[] = {
      {"default Yes taken", 1, 0, 0, 1},      {"default No taken", 0, 0, 0, 0},
      {"No with the left button", 1, geo.no_x, 0, 0}, {"Yes with the right button", 0, geo.yes_x, 1, 1},
      {"No with the right button", 1, geo.no_x, 1, 0},
  };
  for (const auto& c : cases) {
    int px = -1, py = -1;
    user_queue([&] { pointer(&px, &py); });
    if (c.click_x)
      user_click(c.click_x, geo.y, c.button);
    else
      user_click_pointer(c.button);
    int answer = ask_yes_no("Are you sure you want to Quit?", c.default_answer, 5);
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(px, c.default_answer ? geo.yes_x : geo.no_x) << c.name;
    EXPECT_EQ(py, geo.y + 4) << c.name;  // four pixels below the cell's centre
  }
  EXPECT_TRUE(panel_dirty());
}

TEST_F(Boxes, YesNoConfinesThePointerAndConsumesOtherKeys) {
  yes_no_geometry geo;
  int px = -1, py = -1;
  user_key('x');
  user_queue([] { platform::mouse_event_move(0, 0); });  // pulled back into the answer cells
  user_queue([&] { pointer(&px, &py); });
  user_click_pointer();
  EXPECT_EQ(ask_yes_no("Are you sure you want to Quit?", 1, 5), 0);
  EXPECT_EQ(px, geo.q_left);
  EXPECT_EQ(py, geo.a_top);
  EXPECT_FALSE(platform::key_pressed());
  // The whole screen again, and the boxes gone from the panel.
  platform::mouse_event_move(0, 0);
  pointer(&px, &py);
  EXPECT_EQ(px, 0);
  EXPECT_EQ(py, 0);
  EXPECT_EQ(count_colour(0, 3, 236, 434, 346, 12), 0);
}

TEST_F(Boxes, EscInYesNoEndsTheProgram) {
  EXPECT_EXIT(
      {
        user_key(27);
        ask_yes_no("Are you sure you want to Quit?", 1, 5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(Boxes, ExitPromptYesEndsTheProgram) {
  EXPECT_EXIT(
      {
        user_click_pointer();  // the pointer starts on "Yes"
        ask_exit("Link failure");
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(Boxes, OkBoxLeavesKeysUnread) {
  user_key('a');
  user_queue([] {});
  user_click(3 + (432 - 8 * 9) / 2 + 10, 236 + 3 * 8 + 15 + 7);  // the Ok cell under "Game over"
  tell_ok("Game over", 3);
  EXPECT_EQ(user_pending(), 0u);
  EXPECT_TRUE(platform::key_pressed());
  EXPECT_EQ(platform::key_read(), 'a');
  EXPECT_FALSE(panel_dirty());  // the title came back
}

TEST_F(Boxes, ExitPromptNoPutsThePanelBack) {
  platform::setactivepage(0);
  platform::setviewport(0, 0, 639, 349, 1);
  platform::setfillstyle(platform::SOLID_FILL, 6);
  platform::bar(3, 236, 434, 346);
  yes_no_geometry geo;
  user_click(geo.no_x, 236 + 6 * 8 + 15 + 7);
  ask_exit("Link failure");
  EXPECT_EQ(count_colour(0, 3, 236, 434, 346, 6), 432 * 111);
}

TEST_F(Boxes, MessagesMarkThePanelAndStayInside) {
  struct {
    void (*op)(const char*, int);
    int choice, colour;
  } cases[] = {{msg_center, -1, 10}, {msg_high, 1, 15}, {msg_status_line, 2, 12}, {msg_direct, -1, 10}};
  for (const auto& c : cases) {
    panel_title_now();
    EXPECT_FALSE(panel_dirty());
    c.op("Hello", c.choice);
    EXPECT_TRUE(panel_dirty());
    EXPECT_GT(count_colour(0, 3, 236, 434, 346, c.colour), 0);
    EXPECT_EQ(count_colour(0, 0, 0, 639, 235, c.colour), 0);  // nothing above the panel
  }
  panel_clear();
  EXPECT_EQ(count_colour(0, 3, 236, 434, 346, 0), 432 * 111);
  EXPECT_EQ(count_colour(1, 3, 236, 434, 346, 0), 432 * 111);
}

// ---------------------------------------------------------------- title

using Title = Screens;

TEST_F(Title, DrawnOnceUntilTheNextMessage) {
  panel_title_now();
  EXPECT_GT(count_colour(0, 3, 236, 434, 346, 1), 1000);  // the blue title panel
  platform::setviewport(0, 0, 639, 349, 1);
  platform::putpixel(10, 300, 0);
  panel_title();  // not dirty: nothing drawn
  EXPECT_EQ(pixel(0, 10, 300), 0);
  msg_center("x", -1);
  panel_title();
  EXPECT_EQ(pixel(0, 10, 300), 1);
  EXPECT_FALSE(panel_dirty());
}

TEST_F(Title, MatchLineOnlyForMatchesOfMoreThanOneGame) {
  // The "%d of %d" line in yellow lies below the game number.
  set_title_game(true, 4, 1, 1);
  panel_title_now();
  int single = count_colour(0, 3, 236, 434, 346, 14);
  set_title_game(true, 4, 2, 3);
  panel_title_now();
  int match = count_colour(0, 3, 236, 434, 346, 14);
  EXPECT_GT(match, single);
  set_title_game(false, 0, 0, 0);
}

TEST_F(Title, InformationScreenLeavesThePanelClean) {
  panel_title_now();
  show_info();
  EXPECT_GT(count_colour(0, 3, 236, 434, 346, 15), 100);  // four lines in white
  EXPECT_EQ(count_colour(0, 3, 236, 434, 346, 1), 0);     // over a cleared panel
  EXPECT_FALSE(panel_dirty());                            // it does not mark the panel
}

TEST_F(Title, MouseTypeNames) {
  const struct {
    int type;
    const char* name;
  } cases[] = {{0, "Invalid"}, {1, "Bus"}, {4, "PS/2"}, {5, "HP"}, {6, "Invalid"}, {7, "Invalid"}, {-1, "Invalid"}};
  for (const auto& c : cases) EXPECT_STREQ(mouse_type_name(c.type), c.name) << c.type;
}

}  // namespace
