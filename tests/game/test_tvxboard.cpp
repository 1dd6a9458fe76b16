// tvxboard as a whole, headless: scripted games with a fixed seed, checked
// on the snapshot pixels the board layout fixes, the saved game file and
// TVXBOARD.CFG byte by byte, and the ways the program ends.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

snapshot snap_of(const board_dir& d, const char* name) {
  snapshot s;
  EXPECT_TRUE(s.load(d.dir / (std::string(name) + ".png"))) << name;
  return s;
}

}  // namespace

TEST(Tvxboard, WholeGameToTheWinner) {
  board_dir d("whole");
  write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
  sim_game g;
  g.script += snap("start");
  g.choose_first();
  int rolls = 0;
  bool first_double = false;
  while (gs().pos.winner == 0 && rolls < 400) {
    g.roll();
    if (rolls == 0) first_double = gs().pos.doubles != 0;
    g.play_roll();
    ++rolls;
    if (rolls == 1) g.script += snap("first_roll");
  }
  ASSERT_NE(gs().pos.winner, 0) << "the simulated game ended";
  int winner = gs().pos.winner;
  g.script += snap("won");
  g.script += QUIT_CLICK;
  g.script += YES_CLICK;
  run_result r = d.run(g.script);
  ASSERT_EQ(r.status, 0) << r.err;

  snapshot start = snap_of(d, "start");
  // Board frame, bar, point colours, the frames around the panels, the bar's frame colour.
  EXPECT_EQ(start.at(1, 1), platform::MAGENTA);
  EXPECT_EQ(start.at(5, 4), platform::CYAN);
  EXPECT_EQ(start.at(100, 115), platform::DARKGRAY);
  EXPECT_EQ(start.at(61, 12), platform::GREEN);   // point 1, empty
  EXPECT_EQ(start.at(61, 218), platform::RED);    // point 13, empty
  EXPECT_EQ(start.at(94, 12), platform::RED);     // point 2
  EXPECT_EQ(start.at(441, 290), platform::LIGHTCYAN);
  EXPECT_EQ(start.at(436, 290), platform::YELLOW);
  EXPECT_EQ(start.at(497, 5), platform::LIGHTRED);
  EXPECT_EQ(start.at(500, 215), platform::GREEN);
  // Starting checkers: five of player 1 (white) on point 0, five of player 2 on point 12.
  EXPECT_EQ(start.at(28, 18), platform::WHITE);
  EXPECT_EQ(start.at(28, 18 + 4 * 19), platform::WHITE);
  EXPECT_EQ(start.at(28, 208), platform::LIGHTRED);
  // The command bar: cell frames in 12, labels in 14 (here "More", offered).
  EXPECT_EQ(start.at(497, 185), platform::LIGHTRED);
  EXPECT_EQ(start.at(530, 180), platform::LIGHTRED);
  int yellow = 0;
  for (int y = 181; y < 200; ++y)
    for (int x = 498; x < 639; ++x) yellow += start.at(x, y) == platform::YELLOW;
  EXPECT_GT(yellow, 20);
  // The cube in the middle of the status panel's right side.
  EXPECT_EQ(start.at(590, 236 + 55 - 12 + 3), platform::BROWN);

  // After the first roll was played both dice are grey.
  snapshot first = snap_of(d, "first_roll");
  for (int off : first_double ? std::vector<int>{-66, -32, 2, 36} : std::vector<int>{-36, 6})
    EXPECT_EQ(first.at(568 + off + 2, 216), platform::DARKGRAY) << off;
  EXPECT_EQ(first.at(568 + (first_double ? -66 : -36) - 4, 216), platform::GREEN);

  snapshot won = snap_of(d, "won");
  // 15 checkers in the winner's tray, the cube three pixels right per winner number.
  int tray = winner == 1 ? TRAY_1 : TRAY_2;
  int colour = start_config().checker_colour[winner];
  // (Later layers of the pyramid overlap earlier ones by half a checker: the
  // first checker shows its outer half, the 15th its whole face.)
  int x, y;
  checker_centre(tray, 0, &x, &y);
  int dir = layout().slot[tray].direction;
  EXPECT_EQ(won.at(x, dir > 0 ? y - 5 : y + 11), colour);
  checker_centre(tray, 14, &x, &y);
  EXPECT_EQ(won.at(x, y), colour);
  int cube_x = 636 - 47 + 3 * winner;
  EXPECT_EQ(won.at(cube_x + 1, 236 + 55 - 12 + 3), platform::BROWN);
  EXPECT_NE(won.at(cube_x - 2, 236 + 55 - 12 + 12), platform::BROWN);
  // New Game is the only game command left: Roll Dice crossed out in the frame colour.
  EXPECT_EQ(won.at(568, 30), platform::LIGHTRED);
  EXPECT_NE(start.at(568, 30), platform::LIGHTRED);
}

TEST(Tvxboard, SaveRestoreAndSettingsFile) {
  board_dir d("save");
  config::client_config cfg = start_config();
  write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(cfg));
  sim_game g;
  g.choose_first();
  g.roll();
  ASSERT_TRUE(g.one_move());
  game_state saved = gs();
  // More, Save Game (cell 5), Yes.
  g.script += MORE_CLICK;
  g.script += click(274, 301);
  g.script += YES_CLICK;
  g.script += snap("saved");
  // Another move, then More, Restore Game (cell 4), Yes: the saved position is back.
  bool second = g.one_move();
  g.script += snap("moved");
  g.script += MORE_CLICK;
  g.script += click(164, 301);
  g.script += YES_CLICK;
  g.script += snap("restored");
  // Finish the restored roll (Quit waits for it), then the speed page.
  gs() = saved;
  g.play_roll();
  // More, View Speed (cell 2), "Medium" (cell 3): the settings file is written.
  g.script += MORE_CLICK;
  g.script += click(164, 281);
  g.script += click(290, 281);
  g.script += QUIT_CLICK;
  g.script += YES_CLICK;
  run_result r = d.run(g.script);
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(read_all(d.dir / "savegame.tvx"), encode_savegame(saved));
  cfg.view_speed = cfg.view_speed_copy = 3;
  EXPECT_EQ(read_all(gametest::settings_file(d.dir, "TVXBOARD.CFG")), config::encode_client_config(cfg));

  snapshot a = snap_of(d, "saved"), b = snap_of(d, "restored");
  for (int y = 0; y <= 230; ++y)
    for (int x = 0; x <= 493; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y << " second move " << second;
}

TEST(Tvxboard, RestoreWithoutOrWithADamagedFileKeepsTheBoard) {
  for (const char* content : {"", "TVX 1 0 1 2 0 0 0 garbage"}) {
    board_dir d("restore_missing");
    write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
    if (*content) write_all(d.dir / "savegame.tvx", content);
    std::string script = snap("before");
    script += MORE_CLICK;
    script += click(164, 301);
    script += YES_CLICK;
    script += snap("after");
    script += QUIT_CLICK;
    script += YES_CLICK;
    run_result r = d.run(script);
    ASSERT_EQ(r.status, 0) << r.err;
    snapshot a = snap_of(d, "before"), b = snap_of(d, "after");
    for (int y = 0; y <= 230; ++y)
      for (int x = 0; x <= 493; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << content << " " << x << "," << y;
  }
}

TEST(Tvxboard, WrongTagEndsWithStatus1) {
  board_dir d("tag");
  write_all(d.dir / "savegame.tvx", "XYZ 1 0 1 2 0 0 0 0 1 1 0 0 0 0 1 0");
  std::string script = MORE_CLICK;
  script += click(164, 301);
  script += YES_CLICK;
  script += "key x\n";
  run_result r = d.run(script);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Data file is not a Backgammon data file.  Press any key to exit."), std::string::npos) << r.err;
}

TEST(Tvxboard, EndsOfTheProgram) {
  struct end_case {
    const char* name;
    std::vector<std::string> args;
    std::string script;
    int status;
  };
  const end_case cases[] = {
      {"Esc twice", {}, std::string("key ESC\n") + SETTLE + "key ESC\n", 1},
      {"Esc then another key, then Quit", {}, std::string("key ESC\n") + SETTLE + "key a\n" + QUIT_CLICK + YES_CLICK, 0},
      {"Quit answered No goes on", {}, QUIT_CLICK + click(160, 300) + QUIT_CLICK + YES_CLICK, 0},
      {"BBSMODE in capitals is stand-alone", {"BBSMODE"}, QUIT_CLICK + YES_CLICK, 0},
      {"a crossed-out button does nothing", {}, click(568, 50) + click(568, 70) + QUIT_CLICK + YES_CLICK, 0},
      {"Control-Break", {}, std::string("key BREAK\n") + SETTLE + "key x\n", 1},
      // One close is enough: no key is waited for (the script has none left).
      {"closing the window", {}, std::string(SETTLE) + "close\n", 1},
      {"closing the window in a question", {}, QUIT_CLICK + "close\n", 1},
  };
  for (const end_case& c : cases) {
    board_dir d("ends");
    run_result r = d.run(c.script, c.args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
  }
}

TEST(Tvxboard, IllegalMoveIsUndoneWithAMessage) {
  // A 6-1 where the 1 played first leaves the 6 blocked, though 6 then 1 works.
  layout_board();
  set_slot_changed_hook(nullptr);
  tvxtest::fresh_board();
  game_state& s = gs();
  for (auto& b : s.pos.board) b = {0, 0};
  s.pos.board[2] = {1, 1};
  s.pos.board[19] = {14, 1};
  s.pos.board[16] = {2, 2};
  s.pos.board[12] = {13, 2};
  s.opening_pending = 0;
  s.roller = s.local_player = 1;
  s.other_player = 2;
  start_roll(6, 1);
  check_dice_usable(0);
  ASSERT_EQ(s.pos.moves_left, 2);
  board_dir d("illegal");
  write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
  write_all(d.dir / "savegame.tvx", encode_savegame(s));
  auto drag = [](int from, int x, int y) {
    point a = press_point(from);
    return "drag " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(x) + " " +
           std::to_string(y) + "\n" + SETTLE;
  };
  std::string script = MORE_CLICK + click(164, 301) + YES_CLICK + snap("before");
  script += drag(2, drop_point(1).x, drop_point(1).y) + snap("undone");   // the 1 first
  script += drag(2, drop_point(16).x, drop_point(16).y) + snap("blocked");  // onto two of player 2
  // The 6 dropped a few pixels beside its point (within half a point width).
  script += drag(2, layout().slot[15].right + 8, drop_point(15).y) + snap("six");
  script += click(568, 50) + snap("undo");  // Undo Move: the checker goes back, the 6 comes back
  run_result r = d.run(script);
  ASSERT_EQ(r.status, 3) << r.err;  // the script ends in the middle of the roll

  snapshot before = snap_of(d, "before"), undone = snap_of(d, "undone"), blocked = snap_of(d, "blocked"),
           six = snap_of(d, "six");
  // The pointer stays where each checker was dropped while dice are left.
  auto under_pointer = [](point p, int x, int y) { return x >= p.x - 1 && x <= p.x + 16 && y >= p.y - 1 && y <= p.y + 20; };
  for (int y = 0; y <= 230; ++y)
    for (int x = 0; x <= 493; ++x) {
      if (!under_pointer(drop_point(1), x, y)) {
        ASSERT_EQ(before.at(x, y), undone.at(x, y)) << "undone " << x << "," << y;
      }
      if (!under_pointer(drop_point(16), x, y)) {
        ASSERT_EQ(before.at(x, y), blocked.at(x, y)) << "blocked " << x << "," << y;
      }
    }
  // "Illegal move has been undone." in the mover's colour replaced the title.
  int white = 0, blue = 0;
  for (int y = 236; y <= 346; ++y)
    for (int x = 3; x <= 434; ++x) {
      white += undone.at(x, y) == start_config().checker_colour[1];
      blue += undone.at(x, y) == platform::BLUE;
    }
  EXPECT_GT(white, 50);
  EXPECT_EQ(blue, 0);
  snapshot undo = snap_of(d, "undo");
  for (int y = 0; y <= 230; ++y)
    for (int x = 0; x <= 493; ++x) ASSERT_EQ(before.at(x, y), undo.at(x, y)) << "undo " << x << "," << y;
  EXPECT_EQ(undo.at(568 - 36 + 2, 216), start_config().die_colour[1]) << "the 6 in colour again";
  EXPECT_EQ(six.at(568 - 36 + 2, 216), platform::DARKGRAY) << "the 6 used";
  point p15 = drop_point(15);
  EXPECT_EQ(six.at(p15.x, layout().slot[15].base_y - 13), start_config().checker_colour[1]);
  point p2 = press_point(2);
  EXPECT_NE(six.at(p2.x, p2.y), start_config().checker_colour[1]);
}

TEST(Tvxboard, CubeAndResignation) {
  const std::string double_click = click(568, 70), resign_click = click(568, 90), new_game_click = click(568, 110);
  const std::string sure_yes = click(288, 306);  // "Are you sure you want to Double?" / "...Resign?", row 6
  const std::string accept_yes = click(274, 322), accept_no = click(170, 322);  // "Do you accept the Double?", row 8
  const std::string save = MORE_CLICK + click(274, 301) + YES_CLICK;
  struct cube_case {
    const char* name;
    std::string commands;
    int winner;  // 0 none, 1 the chosen first player, 2 the other
    int cube_value, cube_owner, end_reason, points;
  };
  const cube_case cases[] = {
      {"double accepted", double_click + sure_yes + accept_yes, 0, 2, 2, 0, 0},
      {"double declined", double_click + sure_yes + accept_no, 1, 1, 0, 0, 1},
      {"double withdrawn", double_click + click(150, 306), 0, 1, 0, 0, 0},
      // Both players still have their back checkers in the other's home board.
      {"resigned at the start: a backgammon", resign_click + sure_yes, 2, 1, 0, 1, 3},
  };
  for (const cube_case& c : cases) {
    board_dir d("cube");
    write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
    sim_game g;
    g.choose_first();
    int chosen = gs().other_player;
    int other = 3 - chosen;
    std::string script = g.script + c.commands + save + snap("after");
    run_result r = d.run(script);
    ASSERT_EQ(r.status, 3) << c.name << ": " << r.err;
    game_state s{};
    tvxtest::fresh_board();
    s = gs();
    ASSERT_EQ(decode_savegame(read_all(d.dir / "savegame.tvx"), &s), SAVE_OK) << c.name;
    int want_winner = c.winner == 1 ? chosen : c.winner == 2 ? other : 0;
    EXPECT_EQ(s.pos.winner, want_winner) << c.name;
    EXPECT_EQ(s.pos.cube_value, c.cube_value) << c.name;
    EXPECT_EQ(s.pos.cube_owner, c.cube_owner == 2 ? other : 0) << c.name;
    EXPECT_EQ(s.pos.end_reason, c.end_reason) << c.name;
    EXPECT_EQ(s.pos.double_offered_by, 0) << c.name;
    if (s.pos.winner) {
      gs() = s;
      EXPECT_EQ(game_points(s.pos.winner), c.points) << c.name;
    }
    snapshot after = snap_of(d, "after");
    // The cube: x moves 3 pixels per winner number; y by its owner (player 1 low, 2 high).
    int owner = s.pos.cube_owner;
    int cube_x = 636 - 47 + 3 * s.pos.winner;
    int cube_y = 236 + (owner == 0 ? 55 - 12 : owner == 1 ? 55 + 11 : 55 - 36);
    EXPECT_EQ(after.at(cube_x + 1, cube_y + 3), platform::BROWN) << c.name;
    EXPECT_NE(after.at(cube_x - 2, cube_y + 12), platform::BROWN) << c.name;
    // New Game is offered exactly when the game has a winner.
    EXPECT_EQ(after.at(568, 110) == platform::LIGHTRED, s.pos.winner == 0) << c.name;
  }
}

TEST(Tvxboard, NewGameAfterAResignation) {
  board_dir d("resign");
  write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
  sim_game g;
  g.choose_first();
  std::string script = g.script + click(568, 90) + click(288, 306) + MORE_CLICK + click(274, 301) + YES_CLICK;
  script += click(568, 110);  // New Game: start position, the first player chosen at once
  script += MORE_CLICK + click(274, 301) + YES_CLICK;
  run_result r = d.run(script);
  ASSERT_EQ(r.status, 3) << r.err;
  game_state s = gs();
  ASSERT_EQ(decode_savegame(read_all(d.dir / "savegame.tvx"), &s), SAVE_OK);
  EXPECT_EQ(s.pos.winner, 0);
  EXPECT_EQ(s.opening_pending, 0);
  EXPECT_EQ(s.pos.cube_value, 1);
  EXPECT_EQ(s.pos.end_reason, 0);
  gs() = s;
  EXPECT_EQ(checker_total(1), 15);
  EXPECT_EQ(pip_count(1), 167);
  EXPECT_EQ(pip_count(2), 167);
}

TEST(Tvxboard, DiceRattle) {
  // The buzz (timer divisor 60000, about 19.9 Hz) plays while the dice roll,
  // except at Full Out or with the dice sound off.
  struct rattle_case {
    const char* name;
    bool write_config;
    int speed, dice_sound;
    bool buzz;
  };
  const rattle_case cases[] = {
      {"no settings file: Fast", false, 0, 1, true},
      {"Full Out", true, 0, 1, false},
      {"Crawl", true, 6, 1, true},
      {"dice sound off", true, 3, 0, false},
  };
  for (const rattle_case& c : cases) {
    board_dir d("rattle");
    if (c.write_config) {
      config::client_config cfg = start_config();
      cfg.view_speed = cfg.view_speed_copy = static_cast<int16_t>(c.speed);
      cfg.dice_sound = static_cast<int16_t>(c.dice_sound);
      write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(cfg));
    }
    run_result r = d.run(ROLL_CLICK + ROLL_CLICK);
    ASSERT_EQ(r.status, 3) << c.name << ": " << r.err;
    std::istringstream log(read_all(d.dir / "sound.log"));
    long start, hz, ms;
    int buzz = 0, clicks = 0;
    while (log >> start >> hz >> ms) {
      buzz += hz == 19;
      clicks += hz == 500;
    }
    EXPECT_EQ(buzz > 0, c.buzz) << c.name;
    EXPECT_EQ(clicks, 2) << c.name << ": the click tone of each Roll Dice";
  }
}

TEST(Tvxboard, DamagedSettingsFileKeepsTheDefaults) {
  const std::string good = config::encode_client_config(start_config());
  std::string huge_speed = good;
  huge_speed.replace(huge_speed.find("0 0 0 0 "), 8, "9 9 0 0 ");  // speeds out of range
  const std::string files[] = {"", "garbage", good.substr(0, good.size() / 2), huge_speed,
                               std::string(300, '\xFF')};
  for (const std::string& f : files) {
    board_dir d("badcfg");
    write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), f);
    run_result r = d.run(ROLL_CLICK + ROLL_CLICK + snap("rolled"));
    EXPECT_EQ(r.status, 3) << r.err;  // played on until the script ended
    EXPECT_EQ(read_all(gametest::settings_file(d.dir, "TVXBOARD.CFG")), f) << "written only when an option page closes";
    snapshot s = snap_of(d, "rolled");
    EXPECT_EQ(s.at(28, 18), platform::WHITE) << "default colours";
  }
}

TEST(Tvxboard, FailedSettingsWriteIsSilent) {
  board_dir d("cfgwrite");
  fs::create_directories(gametest::settings_file(d.dir, "TVXBOARD.CFG"));  // neither readable nor writable as a file
  std::string script = MORE_CLICK + click(164, 281) + click(290, 281) + snap("closed") + QUIT_CLICK + YES_CLICK;
  run_result r = d.run(script);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_directory(gametest::settings_file(d.dir, "TVXBOARD.CFG")));
  EXPECT_EQ(r.err.find("TVXBOARD"), std::string::npos) << r.err;
}

TEST(Tvxboard, SaveThatCannotBeWrittenEndsWithStatus1) {
  board_dir d("savefail");
  fs::create_directories(d.dir / "savegame.tvx");
  std::string script = MORE_CLICK + click(274, 301) + YES_CLICK + "key x\n";
  run_result r = d.run(script);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Unable to open output file.  Press any key to exit."), std::string::npos) << r.err;
}

// The arrow pointer's tip at (x, y): its left edge column is white from the
// second row down, the column beside it on the left is its black outline.
bool pointer_tip_at(const snapshot& s, int x, int y) {
  for (int r = 2; r <= 8; ++r)
    if (s.at(x + 1, y + r) != platform::WHITE || s.at(x, y + r) != platform::BLACK) return false;
  return true;
}

TEST(Tvxboard, EveryQuestionShowsThePointerOnItsDefaultAnswer) {
  const std::string double_click = click(568, 70), resign_click = click(568, 90);
  const std::string sure_yes = click(288, 306);
  struct question_case {
    const char* name;
    std::string commands;
    const char* question;
    int row;
  };
  const question_case cases[] = {
      {"double", double_click, "Are you sure you want to Double?", 6},
      {"accept", double_click + sure_yes, "Do you accept the Double?", 8},
      {"resign", resign_click, "Are you sure you want to Resign?", 6},
      {"quit", QUIT_CLICK, "Are you sure you want to Quit?", 5},
      {"save", MORE_CLICK + click(274, 301), "Are you sure you want to Save?", 5},
  };
  for (const question_case& c : cases) {
    board_dir d("question");
    write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
    sim_game g;
    g.choose_first();
    run_result r = d.run(g.script + c.commands + snap("asked"));
    ASSERT_EQ(r.status, 3) << c.name << ": " << r.err;
    snapshot s = snap_of(d, "asked");
    // The box of the message panel (left 3, width 432, text 8 pixels wide and high).
    int tw = 8 * (int)std::strlen(c.question);
    int left = 3 + (432 - tw) / 2, answer_w = tw / 2 + 4;
    int yes_x = left + answer_w + answer_w / 2, yes_y = 236 + c.row * 8 + 15 + 7 + 4;
    EXPECT_TRUE(pointer_tip_at(s, yes_x, yes_y)) << c.name;
    EXPECT_FALSE(pointer_tip_at(s, left + answer_w / 2, yes_y)) << c.name << ": not on No";
  }
}

TEST(Tvxboard, TitleComesBackInsideThePanel) {
  struct title_case {
    const char* name;
    std::string commands;
  };
  const title_case cases[] = {
      {"at the start", ""},
      {"after Swap Colors", MORE_CLICK + click(274, 261)},
      {"after Ignore", MORE_CLICK + click(274, 321)},
      {"after Quit answered No", QUIT_CLICK + click(160, 300)},
  };
  const int panel_left = 3, panel_top = 236, panel_right = 434;
  for (const title_case& c : cases) {
    board_dir d("title");
    write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
    run_result r = d.run(c.commands + snap("title"));
    ASSERT_EQ(r.status, 3) << c.name << ": " << r.err;
    snapshot s = snap_of(d, "title");
    // The big letters: "B" and the last "n" in light red, the "k" in cyan.
    EXPECT_GT(s.count(panel_left, panel_top, panel_right, panel_top + 60, platform::LIGHTRED), 200) << c.name;
    EXPECT_GT(s.count(panel_left, panel_top, panel_right, panel_top + 60, platform::LIGHTCYAN), 50) << c.name;
    // A margin of blue between them and the panel's top and sides.
    const int margin = 4;
    int band = (panel_right - panel_left + 1) * margin;
    EXPECT_EQ(s.count(panel_left, panel_top, panel_right, panel_top + margin - 1, platform::BLUE), band) << c.name;
    EXPECT_EQ(s.count(panel_left, panel_top, panel_left + margin - 1, panel_top + 60, platform::BLUE), margin * 61)
        << c.name;
    EXPECT_EQ(s.count(panel_right - margin + 1, panel_top, panel_right, panel_top + 60, platform::BLUE), margin * 61)
        << c.name;
  }
}

TEST(Tvxboard, MovesAreFinalOnceTheOpponentDoubles) {
  const std::string double_click = click(568, 70), sure_yes = click(288, 306), sure_no = click(150, 306);
  const std::string accept_yes = click(274, 322);
  const std::string save = MORE_CLICK + click(274, 301) + YES_CLICK;
  struct final_case {
    const char* name;
    std::string commands;
    bool undo_left;
  };
  const final_case cases[] = {
      {"nobody acted yet", "", true},
      {"double withdrawn", double_click + sure_no, true},
      {"double accepted", double_click + sure_yes + accept_yes, false},
  };
  for (const final_case& c : cases) {
    board_dir d("final");
    write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
    sim_game g;
    g.choose_first();
    g.roll();
    g.play_roll();
    ASSERT_GT(gs().moves_made, 0) << "the roll had moves to take back";
    run_result r = d.run(g.script + c.commands + snap("after") + save);
    ASSERT_EQ(r.status, 3) << c.name << ": " << r.err;
    game_state s{};
    ASSERT_EQ(decode_savegame(read_all(d.dir / "savegame.tvx"), &s), SAVE_OK) << c.name;
    EXPECT_EQ(s.moves_made > 0, c.undo_left) << c.name;
    // Undo Move is crossed out (its centre in the bar's frame colour) when the moves are final.
    snapshot after = snap_of(d, "after");
    EXPECT_EQ(after.at(568, 50) == platform::LIGHTRED, !c.undo_left) << c.name;
    // While the mover may still take back, the pointer rests on Undo Move; after that it never does.
    EXPECT_EQ(pointer_tip_at(after, 568, 50), c.undo_left) << c.name;
  }
}

TEST(Tvxboard, OpeningDemonstrationShowsItsOwnDiceAndStatus) {
  board_dir d("demo");
  write_all(gametest::settings_file(d.dir, "TVXBOARD.CFG"), config::encode_client_config(start_config()));
  sim_game g;
  g.script += snap("fresh");
  g.choose_first();
  g.roll();
  ASSERT_TRUE(g.one_move());
  std::string script = g.script + snap("before");
  script += MORE_CLICK + click(164, 261);   // Help
  script += click(568, 98) + snap("demo");  // Opening Moves: the starting position
  script += click(122, 298) + snap("played");  // "4-4" of the openings' grid
  script += click(568, 182) + snap("after");   // Done with Help: the player's game again
  run_result r = d.run(script);
  ASSERT_EQ(r.status, 3) << r.err;
  snapshot fresh = snap_of(d, "fresh"), before = snap_of(d, "before"), demo = snap_of(d, "demo"),
           played = snap_of(d, "played"), after = snap_of(d, "after");
  auto same = [](const snapshot& a, const snapshot& b, const rect& r) {
    for (int y = r.top; y <= r.bottom; ++y)
      for (int x = r.left; x <= r.right; ++x)
        if (a.at(x, y) != b.at(x, y)) return false;
    return true;
  };
  const rect& dice = layout().dice_box;
  const rect& status = layout().status;
  ASSERT_FALSE(same(fresh, before, dice)) << "the player's roll is on the dice";
  ASSERT_FALSE(same(fresh, before, status)) << "and the pips moved";
  EXPECT_TRUE(same(fresh, demo, dice)) << "no dice at the start of the demonstration";
  EXPECT_TRUE(same(fresh, demo, status)) << "the starting pips and cube";
  // "4-4": four used dice of four, and player 1's pips 16 fewer.
  EXPECT_GT(played.count(dice.left, dice.top, dice.right, dice.bottom, platform::DARKGRAY), 4 * 100);
  EXPECT_FALSE(same(demo, played, status));
  EXPECT_TRUE(same(before, after, dice)) << "the player's dice back";
  EXPECT_TRUE(same(before, after, status)) << "the player's status back";
}
