// The mouse driver's semantics as a table: counts since the last call and
// the place of the last press or release per button, ranges that confine
// the pointer, the show counter.
#include <gtest/gtest.h>

#include <vector>

#include "platform/mouse.h"
#include "platform/textscreen.h"

using namespace platform;

namespace {

// 'm' pointer moves to a,b; 'p'/'r' button a goes down/up; 'x'/'y' ranges
// a..b; 'M' mouse_move(a, b); 's' show; 'h' hide; 'P'/'R' read the press /
// release counts of button a (and so clear them).
struct op { char kind; int a, b; };

// One row: the operations, then the expected results. Each row starts from a fresh reset with the
// pointer shown, so it begins at 320,175, the middle of 640 x 350, with a show count of 0.
struct mouse_case {
  const char* what;
  std::vector<op> ops;
  int button;                       // the button read afterwards
  int presses, press_x, press_y;
  int releases, release_x, release_y;
  int x, y, show;
};

// Replays a row's operations in order. The values read by 'P' and 'R' are dropped, as those calls
// are made just to clear the counts.
void run(const std::vector<op>& ops) {
  for (const op& o : ops) {
    int st, n, x, y;
    switch (o.kind) {
      case 'm': mouse_event_move(o.a, o.b); break;
      case 'p': mouse_event_button(o.a, true); break;
      case 'r': mouse_event_button(o.a, false); break;
      case 'x': mouse_x_range(o.a, o.b); break;
      case 'y': mouse_y_range(o.a, o.b); break;
      case 'M': mouse_move(o.a, o.b); break;
      case 's': mouse_show(); break;
      case 'h': mouse_hide(); break;
      case 'P': mouse_presses(o.a, &st, &n, &x, &y); break;
      case 'R': mouse_releases(o.a, &st, &n, &x, &y); break;
    }
  }
}

TEST(MouseDriver, Table) {
  const mouse_case cases[] = {
      {"two clicks: counted, last press where the second was",
       {{'m', 10, 20}, {'p', 0, 0}, {'r', 0, 0}, {'m', 30, 40}, {'p', 0, 0}, {'r', 0, 0}},
       0, 2, 30, 40, 2, 30, 40, 30, 40, 0},
      {"press here, release there",
       {{'m', 10, 20}, {'p', 0, 0}, {'m', 50, 60}, {'r', 0, 0}},
       0, 1, 10, 20, 1, 50, 60, 50, 60, 0},
      {"buttons are counted apart",
       {{'m', 5, 6}, {'p', 1, 0}, {'r', 1, 0}, {'m', 7, 8}, {'p', 0, 0}},
       1, 1, 5, 6, 1, 5, 6, 7, 8, 0},
      {"a press while down is no new press",
       {{'p', 0, 0}, {'p', 0, 0}, {'r', 0, 0}, {'r', 0, 0}},
       0, 1, 320, 175, 1, 320, 175, 320, 175, 0},
      {"reading clears the count, keeps the place",
       {{'m', 3, 4}, {'p', 0, 0}, {'r', 0, 0}, {'P', 0, 0}, {'R', 0, 0}},
       0, 0, 3, 4, 0, 3, 4, 3, 4, 0},
      {"ranges confine moves and presses",
       {{'x', 100, 200}, {'y', 50, 60}, {'m', 10, 300}, {'p', 0, 0}},
       0, 1, 100, 60, 0, 0, 0, 100, 60, 0},
      {"a range given backwards is swapped",
       {{'x', 200, 100}, {'m', 500, 10}},
       0, 0, 0, 0, 0, 0, 0, 200, 10, 0},
      {"a new range pulls the pointer in",
       {{'m', 600, 300}, {'x', 0, 100}, {'y', 0, 100}},
       0, 0, 0, 0, 0, 0, 0, 100, 100, 0},
      {"mouse_move is confined too",
       {{'x', 0, 100}, {'M', 150, 20}},
       0, 0, 0, 0, 0, 0, 0, 100, 20, 0},
      {"the pointer stays inside the screen",
       {{'m', 5000, -7}},
       0, 0, 0, 0, 0, 0, 0, 639, 0, 0},
      {"show never counts above 0",
       {{'s', 0, 0}, {'s', 0, 0}, {'h', 0, 0}},
       0, 0, 0, 0, 0, 0, 0, 320, 175, -1},
      {"two hides need two shows",
       {{'h', 0, 0}, {'h', 0, 0}, {'s', 0, 0}},
       0, 0, 0, 0, 0, 0, 0, 320, 175, -1},
      {"a button the driver lacks counts nothing",
       {{'p', 2, 0}, {'r', 2, 0}},
       2, 0, 0, 0, 0, 0, 0, 320, 175, 0},
  };
  for (const mouse_case& c : cases) {
    SCOPED_TRACE(c.what);
    text_mode_show(false);  // graphics mode: the driver's screen is 640 x 350
    // Driver state is shared by the whole process, so each row has to clear what the one before
    // left.
    mouse_reset_state();
    int buttons = 0;
    EXPECT_NE(mouse_reset(&buttons), 0);
    EXPECT_EQ(buttons, 2);
    // Reset leaves the count at -1, and this show raises it to 0. From there two hides and a show
    // go -1, -2, -1, as the table expects.
    mouse_show();
    run(c.ops);
    int st, n, x, y;
    mouse_presses(c.button, &st, &n, &x, &y);
    EXPECT_EQ(n, c.presses);
    // The place is compared just in rows that expect a press, so the zeros in other rows are
    // fillers.
    if (c.presses) {
      EXPECT_EQ(x, c.press_x);
      EXPECT_EQ(y, c.press_y);
    }
    // The first read cleared the count, so a second one with no event between must give 0.
    mouse_presses(c.button, &st, &n, &x, &y);
    EXPECT_EQ(n, 0) << "counts are since the last call";
    mouse_releases(c.button, &st, &n, &x, &y);
    EXPECT_EQ(n, c.releases);
    if (c.releases) {
      EXPECT_EQ(x, c.release_x);
      EXPECT_EQ(y, c.release_y);
    }
    mouse_state(&st, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(mouse_show_count(), c.show);
  }
}

TEST(MouseDriver, StateAndReset) {
  text_mode_show(false);
  mouse_reset_state();
  int b;
  mouse_reset(&b);
  mouse_event_button(0, true);
  int st, x, y;
  mouse_state(&st, &x, &y);
  // The state is a bit mask: button 0 down gives 1, and button 1 down as well gives 1 + 2 = 3.
  EXPECT_EQ(st, 1);
  mouse_event_button(1, true);
  mouse_state(&st, &x, &y);
  EXPECT_EQ(st, 3);
  EXPECT_EQ(mouse_show_count(), -1) << "reset leaves the pointer hidden";
  // Had this range outlived the reset, the move to 600 would have stopped at 20.
  mouse_x_range(10, 20);
  mouse_reset(&b);
  mouse_event_move(600, 300);
  mouse_state(&st, &x, &y);
  EXPECT_EQ(x, 600) << "reset gives the whole screen again";
  int major, minor, type, irq;
  mouse_version(&major, &minor, &type, &irq);
  EXPECT_GE(type, 1);
  EXPECT_LE(type, 5);
  // With no mouse present, reset returns 0. Presence is put back at once because later tests use
  // the same driver state.
  mouse_set_present(false);
  EXPECT_EQ(mouse_reset(&b), 0);
  mouse_set_present(true);
}

TEST(MouseDriver, PointerDrawnOnlyWhenShownOnItsPage) {
  text_mode_show(false);
  mouse_reset_state();
  int b;
  mouse_reset(&b);
  mouse_event_move(100, 100);
  // Filled with colour 1, so a pixel drawn in black (0) or white (15) stands out from the
  // background.
  std::vector<uint8_t> pic(640 * 350, 1), clean = pic;
  mouse_draw_pointer(pic.data(), 0);
  EXPECT_EQ(pic, clean) << "hidden";
  mouse_show();
  // The pointer is on page 0, so drawing for page 1 must leave the picture alone even though it is
  // shown.
  mouse_draw_pointer(pic.data(), 1);
  EXPECT_EQ(pic, clean) << "another page";
  mouse_draw_pointer(pic.data(), 0);
  EXPECT_NE(pic, clean);
  // Every changed pixel is in the 16 x 16 cell at the hot spot.
  for (int y = 0; y < 350; ++y)
    for (int x = 0; x < 640; ++x)
      if (pic[y * 640 + x] != clean[y * 640 + x]) {
        EXPECT_GE(x, 100);
        EXPECT_LT(x, 116);
        EXPECT_GE(y, 100);
        EXPECT_LT(y, 116);
      }
  // The text-cursor bar of the message editor: white on columns 5-11 of
  // row 13, black at its two ends, the hot spot at (5, 7).
  uint16_t masks[32];
  // The first 16 words are ANDed with the screen and the last 16 XORed, one word per row with the
  // leftmost pixel in the top bit. 0xFFFF with 0 leaves a row unchanged, so row 13 alone will
  // draw.
  for (int i = 0; i < 16; ++i) masks[i] = 0xFFFF, masks[16 + i] = 0;
  // 0xF007 clears columns 4 to 12, and 0x07F0 then turns columns 5 to 11 white, leaving 4 and 12
  // black.
  masks[13] = 0xF007;
  masks[16 + 13] = 0x07F0;
  mouse_pointer_shape(5, 7, masks);
  std::vector<uint8_t> bar(640 * 350, 1);
  mouse_draw_pointer(bar.data(), 0);
  int changed = 0;
  for (int x = 0; x < 640; ++x)
    for (int y = 0; y < 350; ++y)
      if (bar[y * 640 + x] != 1) {
        ++changed;
        // The hot spot (5, 7) sits at 100,100, so the cell starts at 95,93. Row 13 lands on y 106,
        // and columns 4 to 12 on x 99 to 107, nine pixels in all.
        EXPECT_EQ(y, 100 - 7 + 13);
        EXPECT_GE(x, 99);
        EXPECT_LE(x, 107);
        EXPECT_EQ(bar[y * 640 + x], (x == 99 || x == 107) ? 0 : 15) << x;
      }
  EXPECT_EQ(changed, 9);
}

}  // namespace
