// tvxboard: whole stand-alone games played headless to
// their end (a double taken and a gammon, a declined double, a resignation
// and a new game), each checked on the exit status, the saved game file and
// the snapshot pixels of the cube and the winner's block.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/client_config.h"
#include "board_driver.h"
#include "game/board_draw.h"
#include "game/position.h"
#include "game/savegame.h"
#include "game/state.h"
#include "game/turn.h"
#include "platform/gfx.h"
#include "platform/rnd.h"
#include "tests/common/contexts.h"

using namespace game;
using namespace gametest;
namespace fs = std::filesystem;

namespace {


const std::string& ROLL = ROLL_CLICK;
const std::string& DOUBLE = DOUBLE_CLICK;
const std::string& RESIGN = RESIGN_CLICK;
const std::string& NEW_GAME = NEW_GAME_CLICK;
const std::string& QUIT = QUIT_CLICK;
const std::string& ROW5_YES = YES_CLICK;
const std::string ROW6_YES = click(288, 306);   // "Are you sure you want to Double?" / "...Resign?"
const std::string ACCEPT_YES = click(274, 322);  // "Do you accept the Double?", row 8
const std::string ACCEPT_NO = click(170, 322);
const std::string SAVE = MORE_CLICK + click(274, 301) + ROW5_YES;

// A game whose script snaps the first checker on a bar, with a double.
struct qa_game : sim_game {
  explicit qa_game(int seed) : sim_game(seed) { snap_first_bar = true; }

  // The player about to roll doubles and the other accepts.
  void double_accepted() {
    script += DOUBLE + ROW6_YES + ACCEPT_YES;
    game_state& s = gs();
    s.pos.cube_owner = s.roller;  // the player asked
    s.pos.cube_value = static_cast<int8_t>(s.pos.cube_value * 2);
    s.pos.turn_started = 1;
  }

  // Plays on until a winner; the first player to roll after `double_at` rolls doubles.
  void play_out(int double_at) {
    for (int rolls = 0; gs().pos.winner == 0 && rolls < 400; ++rolls) {
      if (rolls == double_at) double_accepted();
      roll();
      play_roll();
    }
  }
};

game_state saved_state(const board_dir& d) {
  tvxtest::fresh_board();
  game_state s = gs();
  EXPECT_EQ(decode_savegame(read_all(d.dir / "savegame.tvx"), &s), SAVE_OK);
  return s;
}

// The cube's top-left corner in the status panel (x 443-636, y 236-346).
point cube_corner(int winner, int owner) {
  return {636 - 47 + 3 * winner, 236 + (owner == 0 ? 55 - 12 : owner == 1 ? 55 + 11 : 55 - 36)};
}

}  // namespace

// A game with a double taken early, played to the end, scoring a gammon: the
// winner line, the cube at 2 on the taker's side shifted by the winner, and
// New Game then starting a clean game with a chosen first player.
TEST(WholeGames, DoubleTakenAndAGammon) {
  int seed = 0, winner = 0;
  qa_game* found = nullptr;
  for (int s = 1; s < 400 && !found; ++s) {
    auto* g = new qa_game(s);
    g->choose_first();
    g->play_out(1);
    if (gs().pos.winner && game_points(gs().pos.winner) == 2 * gs().pos.cube_value && gs().pos.cube_value == 2) {
      found = g;
      seed = s;
      winner = gs().pos.winner;
    } else {
      delete g;
    }
  }
  ASSERT_NE(found, nullptr) << "a seed giving a gammon after one taken double";
  ASSERT_GE(found->bar_slot, 0) << "a hit in the game";
  game_state end = gs();
  int bar_slot = found->bar_slot, bar_count = found->bar_count;
  board_dir d("gammon");
  write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
  std::string script = found->script + snap("won") + SAVE + snap("saved_won") + NEW_GAME + snap("new_game") +
                       QUIT + ROW5_YES;
  delete found;
  run_result r = d.run(script, {}, seed);
  ASSERT_EQ(r.status, 0) << r.err;

  game_state s = saved_state(d);
  EXPECT_EQ(s.pos.winner, winner);
  EXPECT_EQ(s.pos.cube_value, 2);
  EXPECT_EQ(s.pos.cube_owner, end.pos.cube_owner);
  EXPECT_EQ(s.pos.end_reason, 0);
  gs() = s;
  EXPECT_EQ(game_points(winner), 4);
  EXPECT_EQ(gs().end_kind, 2);

  snapshot won;
  ASSERT_TRUE(won.load(d.dir / "won.png"));
  point c = cube_corner(winner, end.pos.cube_owner);
  EXPECT_EQ(won.at(c.x + 1, c.y + 3), platform::BROWN);
  EXPECT_GT(won.count(c.x + 8, c.y + 4, c.x + 28, c.y + 20, platform::YELLOW), 10) << "the cube's value";
  // The winner's four lines in the winner's colour fill more of the panel than a name alone.
  int colour = start_config().checker_colour[winner];
  EXPECT_GT(won.count(443, 236, 580, 346, colour), 400);

  // The hit checker on its bar, stacked from the middle of the board outward.
  snapshot bar;
  ASSERT_TRUE(bar.load(d.dir / "bar.png"));
  int owner = bar_slot == BAR_1 ? 1 : 2;
  for (int k = 0; k < bar_count; ++k) {
    int x, y;
    checker_centre(bar_slot, k, &x, &y);
    EXPECT_EQ(bar.at(x, y), start_config().checker_colour[owner]) << k;
    EXPECT_EQ(bar_slot == BAR_1 ? y > 115 : y < 115, true) << "bar in its own half";
  }
  int x, y;
  checker_centre(bar_slot, bar_count, &x, &y);
  EXPECT_NE(bar.at(x, y + (bar_slot == BAR_1 ? 3 : -3)), start_config().checker_colour[owner]) << "no more than the count";

  // New Game: the start position, the cube back in the middle at 1, New Game crossed out.
  snapshot fresh;
  ASSERT_TRUE(fresh.load(d.dir / "new_game.png"));
  point m = cube_corner(0, 0);
  EXPECT_EQ(fresh.at(m.x + 1, m.y + 3), platform::BROWN);
  EXPECT_EQ(fresh.at(568, 110), platform::LIGHTRED);
  EXPECT_NE(fresh.at(568, 30), platform::LIGHTRED) << "Roll Dice offered";
}

// A declined double ends the game at once for the doubler, one point (cube 1).
TEST(WholeGames, DoubleDeclined) {
  const int seed = 77;
  qa_game g(seed);
  g.choose_first();
  g.roll();
  g.play_roll();
  int doubler = gs().other_player;  // the player about to roll
  board_dir d("declined");
  write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
  std::string script = g.script + DOUBLE + snap("sure") + ROW6_YES + snap("accept_question") + ACCEPT_NO +
                       snap("declined") + SAVE + QUIT + ROW5_YES;
  run_result r = d.run(script, {}, seed);
  ASSERT_EQ(r.status, 0) << r.err;
  game_state s = saved_state(d);
  EXPECT_EQ(s.pos.winner, doubler);
  EXPECT_EQ(s.pos.cube_value, 1);
  EXPECT_EQ(s.pos.cube_owner, 0);
  gs() = s;
  EXPECT_EQ(game_points(doubler), 1);

  snapshot q;
  ASSERT_TRUE(q.load(d.dir / "accept_question.png"));
  // The asked player's name and two lines in that player's colour above the question box.
  int asked_colour = start_config().checker_colour[3 - doubler];
  EXPECT_GT(q.count(3, 236, 434, 300, asked_colour), 200);
  snapshot after;
  ASSERT_TRUE(after.load(d.dir / "declined.png"));
  EXPECT_NE(after.at(568, 110), platform::LIGHTRED) << "New Game offered once there is a winner";
  EXPECT_EQ(after.at(568, 30), platform::LIGHTRED) << "Roll Dice crossed out";
}

// A resignation after some play, then New Game and a second game played to its end.
TEST(WholeGames, ResignationThenNewGameToTheEnd) {
  const int seed = 31;
  qa_game g(seed);
  g.choose_first();
  for (int i = 0; i < 6; ++i) {
    g.roll();
    g.play_roll();
  }
  int resigner = gs().other_player;
  g.script += RESIGN + snap("resign_question") + ROW6_YES + snap("resigned");
  gs().pos.end_reason = 1;
  int resign_points = game_points(3 - resigner);
  g.script += NEW_GAME;
  reset_position();
  // New Game chooses the first player at once.
  {
    int n = name_panel_steps(0);
    int pick = -1;
    for (int i = 0; i < n; ++i) pick = next_name_pick(pick);
    game_state& s = gs();
    s.pos.winner = 0;
    s.pos.end_reason = 0;
    s.pos.cube_value = 1;
    s.pos.cube_owner = 0;
    s.other_player = static_cast<int16_t>(pick + 1);
    s.roller = static_cast<int16_t>(2 - pick);
    s.opening_pending = 0;
  }
  g.play_out(-1);
  ASSERT_NE(gs().pos.winner, 0);
  int second_winner = gs().pos.winner;
  board_dir d("resign");
  write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
  run_result r = d.run(g.script + snap("second_won") + SAVE + QUIT + ROW5_YES, {}, seed);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GE(resign_points, 1);
  game_state s = saved_state(d);
  EXPECT_EQ(s.pos.winner, second_winner);
  gs() = s;
  EXPECT_EQ(checker_total(second_winner), 15);
}

// Looking at the opening demonstration puts the game aside in memory: a game
// the player saved earlier stays in savegame.tvx, and the game on the board
// (first player chosen) comes back and goes on with a real roll.
TEST(WholeGames, HelpDemonstrationKeepsTheSavedGame) {
  layout_board();
  board_dir d("helpsave");
  write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
  const std::string help = click(568, 190) + click(164, 261);
  const std::string opening = click(568, 98), done = click(568, 182);
  const std::string demo_66 = click(50 + 1 * 48 + 24, 290 + 2 * 16 + 8);
  std::string script = SAVE + ROLL + help + opening + demo_66 + done + snap("after_help") + ROLL + snap("rolled") +
                       "key ESC\n" + SETTLE + "key ESC\n";
  run_result r = d.run(script, {}, 9);
  ASSERT_EQ(r.status, 1) << r.err;
  game_state s = saved_state(d);
  EXPECT_EQ(s.opening_pending, 1) << "the game saved before the first roll, not the one the demonstration put aside";
  gs() = s;
  EXPECT_EQ(pip_count(1), 167);
  EXPECT_EQ(pip_count(2), 167);

  snapshot after, rolled;
  ASSERT_TRUE(after.load(d.dir / "after_help.png"));
  ASSERT_TRUE(rolled.load(d.dir / "rolled.png"));
  // The start position is back (the 6-6 demonstration moved both back checkers of point 11).
  point p11 = press_point(11);
  EXPECT_EQ(after.at(p11.x, p11.y), start_config().checker_colour[1]);
  // Roll Dice now rolls: dice in the dice box (x 498-638, y 206-228), not only its green.
  EXPECT_GT(rolled.count(500, 207, 636, 227, platform::GREEN), 0);
  EXPECT_LT(rolled.count(500, 207, 636, 227, platform::GREEN), 137 * 21 - 400);
}

// Esc-Esc ends the program from the help viewer too; Esc and another key
// bring back the help picture that was showing.
TEST(WholeGames, EscapeKeysWorkInsideHelp) {
  board_dir d("helpesc");
  write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
  const std::string help = click(568, 190) + click(164, 261);
  std::string script = help + click(568, 14) + "key ESC\n" + snap("prompt") + "key a\n" + snap("page_back") +
                       "key ESC\n" + SETTLE + "key ESC\n" + SETTLE;
  run_result r = d.run(script, {}, 3);
  ASSERT_EQ(r.status, 1) << r.err;
  snapshot prompt, back;
  ASSERT_TRUE(prompt.load(d.dir / "prompt.png"));
  ASSERT_TRUE(back.load(d.dir / "page_back.png"));
  // The question in light red, no help text (light cyan) left in the panel.
  EXPECT_GT(prompt.count(3, 236, 434, 346, platform::LIGHTRED), 200);
  EXPECT_EQ(prompt.count(3, 236, 434, 346, platform::LIGHTCYAN), 0);
  // The topic's page again, and the help buttons still in the bar's place.
  EXPECT_GT(back.count(3, 236, 434, 346, platform::LIGHTCYAN), 200);
  EXPECT_EQ(back.count(3, 236, 434, 346, platform::LIGHTRED), 0);
  EXPECT_EQ(back.at(497, 28), platform::LIGHTRED) << "the help grid's frame between its first two cells";
}

// Esc's question or the information screen over an open option page ends the
// page: a later click where its cells were hidden changes nothing.
TEST(WholeGames, EscapeOrInfoClosesAnOpenPage) {
  struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"speed_esc", click(568, 190) + click(164, 281) + "key ESC\n" + SETTLE + "key a\n" + SETTLE + click(164, 321)},
      {"speed_info", click(568, 190) + click(164, 281) + "key i\n" + SETTLE + click(164, 321)},
      {"more_esc", click(568, 190) + "key ESC\n" + SETTLE + "key a\n" + SETTLE + click(164, 301)},
  };
  for (auto& c : cases) {
    board_dir d(c.name);
    config::client_config cfg = start_config();
    write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(cfg));
    run_result r = d.run(c.script + snap("after"), {}, 6);
    ASSERT_EQ(r.status, 3) << c.name << ": " << r.err;
    config::client_config now = cfg;
    ASSERT_TRUE(config::read_client_config((gametest::settings_file(d.dir, "TVXBOARD.CFG")).string(), &now)) << c.name;
    EXPECT_EQ(now.view_speed, cfg.view_speed) << c.name << ": a hidden speed cell took the click";
    snapshot after;
    ASSERT_TRUE(after.load(d.dir / "after.png"));
    // Behind Esc's question the title is back whole: no hole where the page's
    // cells were and no "Are you sure" box (the pointer's outline sits left of x 180).
    if (std::string(c.name).find("esc") != std::string::npos) {
      EXPECT_EQ(after.count(180, 255, 430, 340, platform::BLACK), 0) << c.name;
    }
  }
}
