// The board screen drawn in memory (headless pages): layout numbers, point
// colours, checker pyramids, dice and their grey, the cube, the glide, and
// the pick-up and drop tests of the drag.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/board_draw.h"
#include "game/drag.h"
#include "game/position.h"
#include "game/state.h"
#include "game/turn.h"
#include "platform/gfx.h"
#include "game/buttons.h"
#include "screens/panel.h"
#include "tests/common/contexts.h"

using namespace game;

namespace {

// Colour index of one pixel, read straight from the page's rows; x and y must lie on the screen,
// as nothing checks them.
int px(int page, int x, int y) { return platform::gfx_page(page)[y * platform::SCREEN_W + x]; }

// Graphics and layout are set up once for the suite, while the board is renewed and drawn before
// each test. Tests may therefore change gs() freely, but anything they change must be drawn again
// before its pixels are read.
class BoardDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Has to be in the environment before initgraph is called.
    setenv("TVX_VIDEO", "headless", 1);
    int driver = platform::DETECT, mode = platform::EGAHI;
    platform::initgraph(&driver, &mode, "");
    game::build_button_bar(false);
    layout_board();
    const rect& p = layout().panel;
    // The message panel takes its rectangle from the layout, so this follows layout_board.
    screens::set_panel_rect({p.left, p.top, p.right, p.bottom});
  }
  void SetUp() override {
    tvxtest::fresh_board();
    gs().opening_pending = 0;
    draw_board();
  }
  // Clears the bars and trays as well as the points; it changes only the state, and the pages keep
  // their old pixels until the next draw.
  void empty_board() {
    for (auto& b : gs().pos.board) b = {0, 0};
  }
};

}  // namespace

TEST_F(BoardDraw, LayoutNumbers) {
  const board_layout& L = layout();
  struct area {
    const char* name;
    rect got;
    int l, t, r, b;
  };
  // One row for each rectangle, with the expected left, top, right and bottom; the name tells in a
  // failure which area is off.
  const area areas[] = {
      {"dice box", L.dice_box, 498, 206, 638, 228}, {"board", L.board, 0, 0, 493, 230},
      {"tray column", L.tray_column, 441, 0, 493, 230}, {"status panel", L.status, 443, 236, 636, 346},
      {"message panel", L.panel, 3, 236, 434, 346}, {"button bar", L.bar_grid, 497, 0, 639, 200},
  };
  for (const area& a : areas) {
    EXPECT_EQ(a.got.left, a.l) << a.name;
    EXPECT_EQ(a.got.top, a.t) << a.name;
    EXPECT_EQ(a.got.right, a.r) << a.name;
    EXPECT_EQ(a.got.bottom, a.b) << a.name;
  }
  EXPECT_EQ(L.W, 33);
  EXPECT_EQ(L.H, 99);
  // Columns from x 12, the bar between points 5 and 6; slot k above slot 12 + k.
  EXPECT_EQ(L.slot[0].left, 12);
  // Six columns of 33 end at 12 + 198 - 1 = 209. The bar takes the seventh, 210 to 242, so slot 6
  // starts at 243 and slot 11 ends at 440.
  EXPECT_EQ(L.slot[5].right, 12 + 6 * 33 - 1);
  EXPECT_EQ(L.slot[6].left, 12 + 7 * 33);
  EXPECT_EQ(L.slot[11].right, 440);
  EXPECT_EQ(L.slot[12].left, L.slot[0].left);
  EXPECT_EQ(L.slot[0].top, 9);
  EXPECT_EQ(L.slot[0].bottom, 108);
  EXPECT_EQ(L.slot[12].bottom, 221);
  EXPECT_EQ(L.slot[12].top, 122);
  EXPECT_EQ(L.slot[TRAY_1].left, 451);
  EXPECT_EQ(L.slot[TRAY_1].direction, -1);
  EXPECT_EQ(L.slot[TRAY_2].direction, 1);
  EXPECT_EQ(L.slot[BAR_1].base_y, 122);
  EXPECT_EQ(L.slot[BAR_1].direction, 1);
  EXPECT_EQ(L.slot[BAR_2].base_y, 108);
  EXPECT_EQ(L.slot[BAR_2].direction, -1);
}

TEST_F(BoardDraw, BoardColoursAndPoints) {
  empty_board();
  draw_all_slots();
  draw_frames();
  // Both pages are checked, since the drawing has to reach the visible page and the clean copy
  // alike.
  for (int page : {0, 1}) {
    EXPECT_EQ(px(page, 1, 1), platform::MAGENTA);
    EXPECT_EQ(px(page, 5, 4), platform::CYAN);
    EXPECT_EQ(px(page, 9, 7), platform::MAGENTA);
    EXPECT_EQ(px(page, 100, 115), platform::DARKGRAY);  // between the rows
    EXPECT_EQ(px(page, 226, 60), platform::MAGENTA);    // bar column
    EXPECT_EQ(px(page, 215, 60), platform::CYAN);
  }
  for (int k = 0; k < 24; ++k) {
    const slot_geom& g = layout().slot[k];
    // Red and green alternate along a row, and the lower row starts with the other colour, so slot
    // 0 is red and slot 12 below it green.
    int want = k < 12 ? (k % 2 ? platform::GREEN : platform::RED) : (k % 2 ? platform::RED : platform::GREEN);
    int x = (g.left + g.right) / 2;
    EXPECT_EQ(px(0, x, g.base_y + 3 * g.direction), want) << "point " << k;
    EXPECT_EQ(px(0, x, g.tip_y - 5 * g.direction), want) << "point " << k;
    // At the height of the tip the column's edge must show the board, which proves that the point
    // narrows and is no plain bar.
    EXPECT_EQ(px(0, g.left + 1, g.tip_y - 5 * g.direction), platform::DARKGRAY) << "point " << k;
  }
  // Frames: dice box outline 12, status 11, message panel 14, three pixels thick.
  EXPECT_EQ(px(0, 497, 215), platform::LIGHTRED);
  EXPECT_EQ(px(0, 500, 215), platform::GREEN);
  for (int x : {440, 441, 442}) EXPECT_EQ(px(0, x, 290), platform::LIGHTCYAN);
  for (int x : {435, 436, 437}) EXPECT_EQ(px(0, x, 290), platform::YELLOW);
}

// Checks checker_centre for all fifteen indices in both rows, then a few pixels that show the
// layers were painted in the right order.
TEST_F(BoardDraw, FifteenCheckersMakeAPyramid) {
  empty_board();
  gs().pos.board[1] = {15, 1};
  gs().pos.board[13] = {15, 2};
  draw_slot(1);
  draw_slot(13);
  const int layer_sizes[5] = {5, 4, 3, 2, 1};
  for (int slot : {1, 13}) {
    const slot_geom& g = layout().slot[slot];
    int colour = client_cfg().checker_colour[gs().pos.board[slot].owner];
    int x = (g.left + g.right) / 2;
    // A checker reaches 9 pixels above its centre and 13 below it, so the two rows need different
    // distances from their base.
    int first = g.direction > 0 ? g.base_y + 9 : g.base_y + 6 - 19;
    int index = 0;
    for (int layer = 0; layer < 5; ++layer) {
      for (int j = 0; j < layer_sizes[layer]; ++j, ++index) {
        // Checkers in a layer stand 19 apart and each layer starts 9 further from the base. Index
        // 4 is the fifth of the first layer, at 76 from the first centre; index 5 opens the second
        // layer at 9, and index 14 is the top one at 36.
        int y = first + g.direction * (9 * layer + 19 * j);
        int cx, cy;
        checker_centre(slot, index, &cx, &cy);
        EXPECT_EQ(cx, x);
        EXPECT_EQ(cy, y) << slot << " layer " << layer;
      }
    }
    // Later layers overlap earlier ones by half a checker: the single top
    // checker shows whole, the first layer's fifth shows its far rim, and the
    // stack ends there.
    int top_y = first + g.direction * 36;
    EXPECT_EQ(px(0, x, top_y), colour) << slot;
    EXPECT_EQ(px(1, x, top_y), colour) << slot;
    int fifth = first + g.direction * 76;
    // The uneven reach above and below the centre also explains the extra 4 here: both probes land
    // inside the far rim, and 6 pixels further on is past the checker in either direction.
    int rim = g.direction > 0 ? fifth + 4 + 6 : fifth - 6;
    EXPECT_EQ(px(0, x, rim), colour) << slot;
    EXPECT_NE(px(0, x, rim + g.direction * 6), colour) << slot;
    // The black outline at the stack's base end.
    EXPECT_EQ(px(0, x, g.direction > 0 ? first - 9 : first + 4 + 9), platform::BLACK) << slot;
  }
}

TEST_F(BoardDraw, DiceFacesTurnGreyWhenUsed) {
  empty_board();
  gs().pos.board[0] = {15, 1};
  gs().pos.board[23] = {15, 2};
  gs().roller = 1;
  // A double gives four dice to draw, hence the four offsets, 34 apart.
  start_roll(2, 2);
  check_dice_usable(1);
  draw_dice();
  // The middle of the dice box, (498 + 638) / 2, and its top edge.
  const int mid = 568, top = 206;
  const int offsets[4] = {-66, -32, 2, 36};
  int body = client_cfg().die_colour[1];
  for (int off : offsets) EXPECT_EQ(px(0, mid + off + 2, top + 10), body) << off;
  EXPECT_EQ(px(0, mid + offsets[0] + 6, top + 4), client_cfg().pip_colour[1]);  // a pip of face 2
  // Slot 13 is two steps from slot 0 on player 1's route, so each move uses up one 2 and greys one
  // die, from the left.
  ASSERT_TRUE(try_move(0, 13));
  ASSERT_TRUE(try_move(0, 13));
  draw_dice();
  EXPECT_EQ(px(0, mid + offsets[0] + 2, top + 10), platform::DARKGRAY);
  EXPECT_EQ(px(0, mid + offsets[1] + 2, top + 10), platform::DARKGRAY);
  EXPECT_EQ(px(0, mid + offsets[2] + 2, top + 10), body);
  // Takes back only the second move, so the second die alone regains its colour; the state changes
  // here, the picture with the next draw_dice.
  undo_move();
  draw_dice();
  EXPECT_EQ(px(0, mid + offsets[1] + 2, top + 10), body) << "back in colour after Undo Move";
  // Two dice at -36 and +6.
  start_roll(6, 1);
  check_dice_usable(0);
  draw_dice();
  EXPECT_EQ(px(0, mid - 36 + 2, top + 10), body);
  EXPECT_EQ(px(0, mid + 6 + 2, top + 10), body);
  // The fourth die of the double stood here, so green shows that the old dice were wiped before
  // the two new ones were drawn.
  EXPECT_EQ(px(0, mid + 40, top + 10), platform::GREEN);
}

// Checks where the cube stands for each owner, and how it shifts once there is a winner.
TEST_F(BoardDraw, CubePlacement) {
  struct cube_case {
    int owner, winner, x, y;
  };
  // x = 636 - 47 + 3 * winner; y = 236 + offset (110 / 2 = 55).
  const cube_case cases[] = {
      {0, 0, 589, 236 + 55 - 12}, {1, 0, 589, 236 + 55 + 11}, {2, 0, 589, 236 + 55 - 36},
      {0, 1, 592, 236 + 55 - 12}, {0, 2, 595, 236 + 55 - 12},
  };
  for (const cube_case& c : cases) {
    gs().pos.cube_owner = static_cast<int8_t>(c.owner);
    gs().pos.winner = static_cast<int8_t>(c.winner);
    draw_status_panel();
    // Two probes inside opposite corners and two just outside pin both place and size. The last
    // case probes x 594, which lies inside the cube drawn at 592 by the case before, so the panel
    // has to be cleared on each draw.
    EXPECT_EQ(px(0, c.x + 1, c.y + 3), platform::BROWN) << c.owner << "/" << c.winner;
    EXPECT_EQ(px(0, c.x + 35, c.y + 21), platform::BROWN);
    EXPECT_NE(px(0, c.x - 1, c.y + 12), platform::BROWN);
    EXPECT_NE(px(0, c.x + 1, c.y + 26), platform::BROWN);
  }
}

TEST_F(BoardDraw, StatusPanelBlocks) {
  draw_status_panel();
  // Player 2's block at the top in its colour, player 1's at the bottom.
  auto row_has = [](int y0, int y1, int colour) {
    for (int y = y0; y <= y1; ++y)
      for (int x = 443; x < 580; ++x)
        if (px(0, x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(row_has(242, 250, client_cfg().checker_colour[2]));
  EXPECT_TRUE(row_has(346 - 6 - 8, 346 - 6, client_cfg().checker_colour[1]));
  EXPECT_EQ(px(0, 446, 290), platform::DARKGRAY);
}

TEST_F(BoardDraw, GlideLeavesTheCleanPageAlone) {
  draw_all_slots();
  // A copy of page 1 before any glide, to compare with afterwards.
  std::vector<uint8_t> clean(platform::gfx_page(1), platform::gfx_page(1) + platform::SCREEN_W * platform::SCREEN_H);
  // The glide paints the checker in the current fill colour, and yellow makes its end position
  // easy to find.
  platform::setfillstyle(platform::SOLID_FILL, platform::YELLOW);
  glide_checker(100, 60, 160, 70, 6);
  EXPECT_EQ(px(0, 160, 70), platform::YELLOW);
  EXPECT_EQ(px(0, 100, 60), clean[60 * 640 + 100]) << "the old place is restored";
  const rect& s = scratch_area();
  for (int y = 0; y < platform::SCREEN_H; ++y)
    for (int x = 0; x < platform::SCREEN_W; ++x) {
      // The scratch area of page 1 is left out of the comparison; everything around it must be
      // unchanged.
      if (x >= s.left && x <= s.right && y >= s.top && y <= s.bottom) continue;
      // ASSERT stops at the first wrong pixel instead of reporting every one of them.
      ASSERT_EQ(platform::gfx_page(1)[y * 640 + x], clean[y * 640 + x]) << x << "," << y;
    }
  // Zero steps count as one: a jump to the end.
  glide_checker(160, 70, 300, 80, 0);
  EXPECT_EQ(px(0, 300, 80), platform::YELLOW);
  // The second glide starts where the first ended, so that spot too must come back from the clean
  // page.
  EXPECT_EQ(px(0, 160, 70), clean[70 * 640 + 160]);
}

// Walks through one drag's questions in order: which slot a press picks up, then where a release
// puts the checker. State changed for one check is put back by hand before the next, so the order
// of the blocks matters.
TEST_F(BoardDraw, PickUpAndDrop) {
  game_state& s = gs();
  s.roller = s.local_player = 1;
  s.other_player = 2;
  start_roll(3, 5);
  check_dice_usable(0);
  const slot_geom& g0 = layout().slot[0];
  int x0 = (g0.left + g0.right) / 2;
  struct press {
    const char* name;
    int x, y, slot;
  };
  // Slot 0 holds five checkers 19 pixels apart, so the fifth lies 4 * 19 = 76 from the first; 10
  // pixels further is already a miss.
  const press presses[] = {
      {"first checker of point 0", x0, 9 + 8, 0},
      {"fifth checker", x0, 9 + 8 + 4 * 19, 0},
      {"just past the fifth checker", x0, 9 + 8 + 4 * 19 + 10, -1},
      {"empty part of the point", x0, 9 + 8 + 5 * 19, -1},
      {"the other player's checkers", x0, 221 - 14, -1},
      {"tray column", 460, 200, -1},
      {"below the board", x0, 240, -1},
  };
  for (const press& p : presses) {
    EXPECT_EQ(pick_slot(p.x, p.y), p.slot) << p.name;
  }
  // Nobody moves before the roll, nor the player not at the board.
  s.local_player = 2;
  EXPECT_EQ(pick_slot(x0, 17), -1);
  s.local_player = 1;
  // With a checker on the bar only the bar can be picked.
  s.pos.board[BAR_1] = {1, 1};
  // One checker fewer here makes up for the one on the bar, which keeps player 1 at fifteen.
  s.pos.board[0].count = 4;
  EXPECT_EQ(pick_slot(x0, 17), -1);
  const slot_geom& bar = layout().slot[BAR_1];
  EXPECT_EQ(pick_slot((bar.left + bar.right) / 2, bar.base_y + 8), BAR_1);
  s.pos.board[BAR_1] = {0, 1};
  s.pos.board[0].count = 5;

  // Drops: from point 0 (route index 12) a 3 reaches slot 14, a 5 slot 16.
  s.pos.board[0].count--;
  const slot_geom& g14 = layout().slot[14];
  const slot_geom& g16 = layout().slot[16];
  int mid14 = (g14.left + g14.right) / 2, mid16 = (g16.left + g16.right) / 2;
  EXPECT_EQ(drop_slot(0, mid14, 170), 14);
  // This x lies over slot 15, four steps away, which neither 3 nor 5 reaches. Half a point is
  // about 16 pixels, so slot 14, 10 pixels away, takes the drop.
  EXPECT_EQ(drop_slot(0, g14.right + 10, 170), 14) << "within half a point of 14 (15 refused)";
  EXPECT_EQ(drop_slot(0, g16.left - 1, 170), 16) << "the gap beside 16: 15 is refused, 16 accepted";
  EXPECT_EQ(drop_slot(0, mid16, 170), 16);
  EXPECT_EQ(drop_slot(0, x0, 50), -1) << "back on the source";
  EXPECT_EQ(drop_slot(0, (layout().slot[12].left + layout().slot[12].right) / 2, 170), -1) << "blocked by five";
  EXPECT_EQ(drop_slot(0, 467, 50), -1) << "the other player's tray";
  // Two candidates in the second pass: the lower-numbered legal one wins.
  s.pos.dice_left[0] = 3;
  s.pos.dice_left[1] = 4;
  int between = (layout().slot[14].right + layout().slot[15].left) / 2;
  EXPECT_EQ(drop_slot(0, between, 170), 14);
  // Back anywhere on the source point puts the checker back, also beside
  // its middle, where the second pass would reach the next point with a 1.
  empty_board();
  s.pos.board[8] = {2, 1};
  s.pos.board[0] = {13, 2};
  // Replaces the dice changed by hand above. Player 1 moves towards lower slots in the upper row,
  // so the 1 leads from slot 8 to slot 7.
  start_roll(1, 2);
  check_dice_usable(0);
  s.pos.board[8].count--;
  const slot_geom& g8 = layout().slot[8];
  for (int x : {g8.left + 2, (g8.left + g8.right) / 2 - 5, g8.right - 2})
    EXPECT_EQ(drop_slot(8, x, 50), -1) << "back on the source at x " << x;
  // Only 5 pixels left of the first x in the loop above, but across the column's border, so here
  // the drop is a move.
  EXPECT_EQ(drop_slot(8, layout().slot[7].right - 2, 50), 7) << "on the next point a 1 moves it";
}
