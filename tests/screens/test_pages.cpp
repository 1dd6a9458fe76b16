// The command bar, the option pages and their settings file, and the help
// viewer with the opening demonstration, driven in-process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/client_config.h"
#include "game/position.h"
#include "game/savegame.h"
#include "game/state.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "game/buttons.h"
#include "game/help_demo.h"
#include "screens/help.h"
#include "screens/panel.h"
#include "widget_fixture.h"

using namespace screens;
using namespace game;
using namespace screens_test;

namespace {

class Pages : public Screens {
 protected:
  // The settings file as written, decoded; false when there is none.
  bool written(config::client_config* cfg) {
    std::string bytes;
    if (!platform::read_file(dir_ + "/tvx/TVXBOARD.CFG", &bytes)) return false;
    *cfg = config::client_defaults(config::CLIENT_SETUP, "");
    return config::decode_client_config(bytes, cfg);
  }
  void click_at_cell(const button_grid* g, int cell) { set_last_click(grid_cell_x(g, cell), grid_cell_y(g, cell), 0); }
};

TEST_F(Pages, BarLabelsAndModes) {
  EXPECT_STREQ(command_label(5, false), "New Game");
  EXPECT_STREQ(command_label(5, true), "Next Game");
  EXPECT_STREQ(command_label(7, true), "Match Status");
  for (int cell : {0, 7, 8}) {
    EXPECT_FALSE(command_offered(cell, false)) << cell;
    EXPECT_TRUE(command_offered(cell, true)) << cell;
  }
  EXPECT_TRUE(command_offered(9, false));
}

// A cross runs corner to corner; the middle of a cell's upper-left quarter
// diagonal is crossed only when the cell is.
bool crossed(int cell) {
  int x = 497 + 35, y = cell * 20 + 5;
  return pixel(0, x, y) == 12;
}

TEST_F(Pages, BarCrossesUnavailableAndUnofferedCells) {
  int16_t disabled[10] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  draw_button_bar(disabled);
  const bool stand_alone[10] = {true, false, true, false, false, false, false, true, true, false};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(crossed(i), stand_alone[i]) << i;
  EXPECT_GT(count_colour(0, 497, 20, 639, 40, 14), 0);  // labels are in the clean picture
  EXPECT_EQ(count_colour(1, 497, 0, 639, 200, 12), 0);  // page 1 was cleared again
  build_button_bar(true);
  draw_button_bar(nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(crossed(i)) << i;
}

TEST_F(Pages, MorePageCellsPerMode) {
  int shown = platform::mouse_show_count();
  open_more_page();
  EXPECT_EQ(platform::mouse_show_count(), shown);
  ASSERT_NE(more_page(), nullptr);
  EXPECT_EQ(more_page()->cell_count, 8);
  EXPECT_EQ(more_page()->left, 3 + (432 - 220) / 2);
  EXPECT_EQ(more_page()->top, 236 + (111 - 80) / 2);
  EXPECT_EQ(game::gs().ui_state, game::UI_MORE);
  int px, py;
  pointer(&px, &py);
  EXPECT_EQ(px, grid_cell_x(more_page(), 0));
  build_button_bar(true);
  open_more_page();
  EXPECT_EQ(more_page()->cell_count, 4);
  EXPECT_EQ(more_page()->rows, 2);
}

TEST_F(Pages, MorePageIgnoreAndBeside) {
  game::game_state& g = game::gs();
  open_more_page();
  click_at_cell(more_page(), 7);  // "Ignore"
  g.command_taken = 0;
  EXPECT_EQ(more_page_click(), 0);
  EXPECT_EQ(g.command_taken, 1);
  EXPECT_EQ(g.ui_state, 0);
  EXPECT_EQ(more_page(), nullptr);
  open_more_page();
  set_last_click(10, 10, 0);  // beside the page: it stays drawn but inactive
  g.command_taken = 0;
  EXPECT_EQ(more_page_click(), 0);
  EXPECT_EQ(g.command_taken, 0);
  EXPECT_EQ(g.ui_state, 0);
  EXPECT_GT(count_colour(0, 3, 236, 434, 346, BOARD_CELL_FILL), 0);
}

TEST_F(Pages, ViewSpeedPageResultsWritten) {
  struct {
    const char* name;
    int cell;  // -1: a click outside the page
    int speed;
    int taken;
  } cases[] = {{"Slow", 4, 4, 1}, {"Full Out", 0, 0, 1}, {"No change", 7, 2, 1}, {"outside", -1, 2, 0}};
  for (const auto& c : cases) {
    game::client_cfg().view_speed = game::client_cfg().view_speed_copy = 2;
    std::remove((dir_ + "/tvx/TVXBOARD.CFG").c_str());
    open_speed_page();
    ASSERT_EQ(game::gs().ui_state, game::UI_SPEED);
    button_grid* page = nullptr;
    // The pointer starts on the current speed ("Fast", cell 2).
    int px, py;
    pointer(&px, &py);
    EXPECT_EQ(py, 236 + (111 - 80) / 2 + 20 + 10) << c.name;
    EXPECT_EQ(px, 3 + (432 - 286) / 2 + 143 / 2) << c.name;
    (void)page;
    if (c.cell >= 0)
      set_last_click(3 + (432 - 286) / 2 + (c.cell % 2) * 143 + 5, 236 + 15 + (c.cell / 2) * 20 + 5, 0);
    else
      set_last_click(600, 300, 0);
    game::gs().command_taken = 0;
    EXPECT_EQ(option_page_click(), c.taken) << c.name;
    EXPECT_EQ(game::gs().ui_state, 0) << c.name;
    EXPECT_EQ(game::client_cfg().view_speed, c.speed) << c.name;
    EXPECT_EQ(game::client_cfg().view_speed_copy, c.speed) << c.name;
    config::client_config file{};
    ASSERT_TRUE(written(&file)) << c.name << ": the page writes the file whenever it closes";
    EXPECT_EQ(file.view_speed, c.speed) << c.name;
    EXPECT_EQ(file.view_speed_copy, c.speed) << c.name;
    EXPECT_FALSE(panel_dirty()) << c.name;  // the title is back
  }
}

TEST_F(Pages, SoundsPageTogglesAndWrites) {
  struct {
    int cell, click, dice;
  } cases[] = {{0, 0, 1}, {0, 1, 1}, {1, 1, 0}, {2, 1, 0}, {-1, 1, 0}};
  const int left = 3 + (432 - 214) / 2, top = 236 + (111 - 60) / 2;
  for (const auto& c : cases) {
    open_sounds_page();
    int px, py;
    pointer(&px, &py);
    EXPECT_EQ(py, top + 2 * 20 + 10);  // on "No change"
    set_last_click(c.cell >= 0 ? left + 10 : 10, top + (c.cell >= 0 ? c.cell : 0) * 20 + 10, 0);
    option_page_click();
    EXPECT_EQ(game::client_cfg().click_sound, c.click) << c.cell;
    EXPECT_EQ(game::client_cfg().dice_sound, c.dice) << c.cell;
    EXPECT_EQ(click_sound(), c.click != 0) << "the live flag follows at once";
    config::client_config file{};
    ASSERT_TRUE(written(&file));
    EXPECT_EQ(file.click_sound, c.click);
    EXPECT_EQ(file.dice_sound, c.dice);
  }
}

TEST_F(Pages, SwapColorsWritesTheSettings) {
  config::client_config& cfg = game::client_cfg();
  swap_colors();
  EXPECT_EQ(cfg.checker_colour[1], 12);
  EXPECT_EQ(cfg.checker_colour[2], 15);
  EXPECT_EQ(cfg.die_colour[1], 4);
  EXPECT_EQ(cfg.pip_colour[2], 4);
  config::client_config file{};
  ASSERT_TRUE(written(&file));
  EXPECT_EQ(file.checker_colour[1], 12);
  EXPECT_EQ(file.die_colour[2], 15);
}

TEST_F(Pages, SettingsWriteFailureIsSilent) {
  // A directory in the file's place: the write fails, the page still closes.
  ASSERT_EQ(mkdir((dir_ + "/tvx/TVXBOARD.CFG").c_str(), 0755), 0);
  open_speed_page();
  set_last_click(3 + (432 - 286) / 2 + 5, 236 + 15 + 5, 0);
  EXPECT_EQ(option_page_click(), 1);
  EXPECT_EQ(game::client_cfg().view_speed, 0);
  EXPECT_EQ(game::gs().ui_state, 0);
}

TEST_F(Pages, EditNamesByKeys) {
  game::game_state& g = game::gs();
  open_names_page();
  ASSERT_EQ(g.ui_state, game::UI_NAMES);
  const int left = 3 + (432 - 180) / 2, top = 236 + (111 - 40) / 2;
  // Player 1: erase "Player 1" and one Backspace more, then 21 letters (the last ignored).
  for (int i = 0; i < 9; ++i) platform::key_event(8, 0);
  platform::key_event(0, platform::SC_LEFT);  // ignored
  platform::key_event(7, 0);                  // below space: ignored
  platform::key_event('{', 0);                // above "z": ignored
  for (int i = 0; i < 21; ++i) platform::key_event('a' + i % 26, 0);
  platform::key_event(13, 0);
  set_last_click(left + 20, top + 5, 0);
  EXPECT_EQ(option_page_click(), 1);
  EXPECT_STREQ(game::client_cfg().player_name[1], "abcdefghijklmnopqrst");
  EXPECT_EQ(g.ui_state, game::UI_NAMES);
  int px, py;
  pointer(&px, &py);
  EXPECT_EQ(py, top + 20 + 10);  // on to the second name
  // Player 2 becomes "Ann".
  for (int i = 0; i < 8; ++i) platform::key_event(8, 0);
  for (char ch : std::string("Ann")) platform::key_event(ch, 0);
  platform::key_event(13, 0);
  set_last_click(left + 20, top + 25, 0);
  option_page_click();
  EXPECT_STREQ(game::client_cfg().player_name[2], "Ann");
  pointer(&px, &py);
  EXPECT_EQ(py, 180 + 10);  // after the last name: "More"
  // A click elsewhere closes the page and writes the names.
  set_last_click(600, 300, 0);
  EXPECT_EQ(option_page_click(), 0);
  EXPECT_EQ(g.ui_state, 0);
  config::client_config file{};
  ASSERT_TRUE(written(&file));
  EXPECT_STREQ(file.player_name[1], "abcdefghijklmnopqrst");
  EXPECT_STREQ(file.player_name[2], "Ann");
}

// ---------------------------------------------------------------- help

using Help = Pages;

// The help grid in the bar's place: 1 x 7 cells of 143 x 28.
int help_y(int cell) { return cell * 28 + 14; }
constexpr int HELP_X = 497 + 71;

TEST_F(Help, TopicsPagesSuccessorAndDone) {
  std::string bytes;
  ASSERT_TRUE(platform::read_file(std::string(TVX_SOURCE_DIR) + "/data/tvxhelp3.hlp", &bytes));
  const int per_page = 111 / 12;
  const int pages_of_i = (parse_help_topic(bytes, 'I', 100, 54).line_count - 1) / per_page + 1;
  std::vector<help_view> seen;
  auto look = [&] { user_queue([&] { seen.push_back(help_state()); }); };
  int hint = -1, text_page0 = 0;
  user_queue([&] { hint = count_colour(0, 3, 236, 434, 346, 13); });  // "First click on a topic."
  user_click(HELP_X, help_y(5));  // "Next Page" before a topic: nothing
  look();
  user_click(HELP_X, help_y(4));  // "Previous Page" likewise
  look();
  user_click(HELP_X, help_y(0));  // "The Objective"
  look();
  user_queue([&] { text_page0 = count_colour(0, 3, 236, 434, 346, 11); });
  for (int p = 1; p < pages_of_i; ++p) user_click(HELP_X, help_y(5));
  look();                          // the last page of "I"
  user_click(HELP_X, help_y(5));  // past it: the successor "V"
  look();
  user_click(HELP_X, help_y(4));  // "Previous Page" on page 0 stays
  look();
  user_click(HELP_X, help_y(2));  // "The Buttons"
  look();
  for (int p = 0; p < 20; ++p) user_click(HELP_X, help_y(5));  // "R" names "O": no further topic
  look();
  user_click(HELP_X, help_y(6));  // "Done"
  help();
  EXPECT_EQ(user_pending(), 0u);
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[0].page, -1);
  EXPECT_EQ(seen[1].page, -1);
  EXPECT_EQ(seen[2].topic, 'I');
  EXPECT_EQ(seen[2].page, 0);
  EXPECT_EQ(seen[3].topic, 'I');
  EXPECT_EQ(seen[3].page, pages_of_i - 1);
  EXPECT_EQ(seen[4].topic, 'V');
  EXPECT_EQ(seen[4].page, 0);
  EXPECT_EQ(seen[5].page, 0);
  EXPECT_EQ(seen[7].topic, 'R');
  EXPECT_EQ(seen[7].page, (seen[7].line_count - 1) / per_page);
  EXPECT_GT(hint, 0);
  EXPECT_GT(text_page0, 200);  // light cyan text in the panel
  EXPECT_FALSE(panel_dirty());
  // The bar's place is free for the caller to redraw.
  EXPECT_EQ(count_colour(0, 497, 0, 639, 196, 12), 0);
}

TEST_F(Help, TerminalScreenPages) {
  set_help_dir(TVX_TEST_DIR "/fixtures");
  screens::set_cell_fill(TERM_CELL_FILL);
  std::vector<help_view> seen;
  int px = -1, py = -1, yellow = 0;
  // Each click is followed by the keep-alive, which is this test's user too.
  auto click = [&](int cell) {
    user_click(175 + cell * 100 + 50, 320);
    user_queue([] {});
  };
  user_queue([&] {
    pointer(&px, &py);
    yellow = count_colour(0, 48, 8, 623, 297, 14);
  });
  click(1);
  user_queue([&] { seen.push_back(help_state()); });
  click(1);  // no page past the last
  user_queue([&] { seen.push_back(help_state()); });
  click(0);
  user_queue([&] { seen.push_back(help_state()); });
  click(2);
  help_screen("tvxhelp1.hlp", 'S');
  EXPECT_EQ(user_pending(), 0u);
  EXPECT_EQ(px, 175 + 150);  // on "Next Page"
  EXPECT_EQ(py, 305 + 15);
  EXPECT_GT(yellow, 100);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].page, 1);
  EXPECT_EQ(seen[1].page, 1);
  EXPECT_EQ(seen[2].page, 0);
  EXPECT_EQ(seen[0].line_count, 40);  // 20 lines, each with the empty line of its paragraph
  EXPECT_EQ(pixel(0, 1, 1), 15);      // the white frame
  EXPECT_EQ(pixel(0, 200, 320), 0);   // the grid is gone
}

// "Next Page" goes up to the page of the topic's last line as loaded: a
// topic of one-line paragraphs that closes with a paragraph end on a page's
// last line has one empty page more; without that end it has none.
TEST_F(Help, TerminalNextPageStopsAtTheLastLinesPage) {
  struct pages_case {
    int paragraphs;
    bool closing_break;
    int last_page;
  };
  const pages_case cases[] = {{11, true, 0}, {12, true, 1}, {12, false, 0}, {13, true, 1}, {24, true, 2}};
  set_help_dir(dir_);
  for (const pages_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.paragraphs) + (c.closing_break ? " closed" : " open"));
    std::string text = "@S\n";
    for (int i = 0; i < c.paragraphs; ++i) text += "Paragraph " + std::to_string(i) + (i + 1 < c.paragraphs || c.closing_break ? "\n\n" : "\n");
    ASSERT_TRUE(platform::write_file_atomic(dir_ + "/pages.hlp", text.data(), text.size()));
    int page = -1;
    for (int k = 0; k < 4; ++k) {
      user_click(175 + 150, 320);  // "Next Page"
      user_queue([] {});           // the click's keep-alive
    }
    user_queue([&] { page = help_state().page; });
    user_click(175 + 250, 320);  // "Done"
    help_screen("pages.hlp", 'S');
    EXPECT_EQ(user_pending(), 0u);
    EXPECT_EQ(page, c.last_page);
  }
}

TEST_F(Help, MissingFileSaysSoAndGoesOn) {
  set_help_dir(dir_ + "/nowhere");
  int text = -1;
  // The key that answers "Unable to open help text file." is typed with the click.
  user_queue([] {
    platform::mouse_event_move(HELP_X, help_y(1));
    platform::mouse_event_button(0, true);
    platform::mouse_event_button(0, false);
    platform::key_event(' ', 0);
  });
  user_queue([&] { text = count_colour(0, 3, 236, 434, 346, 11); });
  user_click(HELP_X, help_y(5));
  user_click(HELP_X, help_y(6));
  help();
  EXPECT_EQ(text, 0);  // an empty page
  EXPECT_EQ(user_pending(), 0u);
  EXPECT_FALSE(platform::key_pressed());
}

TEST_F(Help, DemonstrationPlaysOpeningsOnItsOwnCopyOfTheGame) {
  game::game_state& g = game::gs();
  // A game in progress: player 2 to roll, one of player 1's back checkers moved up.
  ASSERT_TRUE(g.pos.board[11].count == 2 && g.pos.board[11].owner == 1);
  g.pos.board[11].count = 1;
  g.pos.board[9] = {1, 1};
  g.roller = 2;
  g.other_player = 1;
  game::board_slot before[game::SLOT_COUNT];
  std::memcpy(before, g.pos.board, sizeof before);

  const int demo_left = (3 + 434) / 2 - 168, demo_top = 346 - 8 - 48;
  auto demo_cell = [&](int c) { user_click(demo_left + (c % 7) * 48 + 24, demo_top + (c / 7) * 16 + 8); };
  game::board_slot after_66[game::SLOT_COUNT], after_31[game::SLOT_COUNT], start[game::SLOT_COUNT];
  user_click(HELP_X, help_y(3));  // "Opening Moves"
  // The board shows the demonstration's own game; the player's stays as it was.
  bool game_untouched = true;
  auto shown = [&](game::board_slot* out) {
    const game::game_state* demo = game::demo_game();
    if (demo) std::memcpy(out, demo->pos.board, sizeof start);
    game_untouched = game_untouched && demo && demo != &g && std::memcmp(g.pos.board, before, sizeof before) == 0;
  };
  user_queue([&] { shown(start); });
  demo_cell(15);  // 6-6
  user_queue([&] { shown(after_66); });
  demo_cell(3);  // 1-3
  user_queue([&] { shown(after_31); });
  user_click(HELP_X, help_y(6));  // "Done" first ends the demonstration
  help();
  EXPECT_EQ(user_pending(), 0u);

  // The starting position for the demonstration.
  EXPECT_EQ(start[11].count, 2);
  EXPECT_EQ(start[9].count, 0);
  // 6-6: 24/18(2) 13/7(2).
  EXPECT_EQ(after_66[11].count, 0);
  EXPECT_EQ(after_66[5].count, 2);
  EXPECT_EQ(after_66[5].owner, 1);
  EXPECT_EQ(after_66[0].count, 3);
  EXPECT_EQ(after_66[17].count, 2);
  // 1-3 after taking 6-6 back: 8/5 6/5.
  EXPECT_EQ(after_31[11].count, 2);
  EXPECT_EQ(after_31[5].count, 0);
  EXPECT_EQ(after_31[0].count, 5);
  EXPECT_EQ(after_31[19].count, 2);
  EXPECT_EQ(after_31[18].count, 4);
  EXPECT_EQ(after_31[16].count, 2);
  EXPECT_TRUE(game_untouched);
  // The player's game is back.
  for (int i = 0; i < game::SLOT_COUNT; ++i) {
    EXPECT_EQ(g.pos.board[i].count, before[i].count) << i;
    EXPECT_EQ(g.pos.board[i].owner, before[i].owner) << i;
  }
  EXPECT_EQ(g.roller, 2);
}

}  // namespace
