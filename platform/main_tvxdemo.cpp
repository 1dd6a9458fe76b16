// tvxdemo: draws every graphics operation of the platform layer on the two
// pages, shows the text screen, and answers the mouse and the keyboard, so
// the raster, the display back-ends and the input path can be seen at a
// glance and driven by scripts in tests.
//
// Keys: t text screen, g graphics again, p pointer as a text bar / arrow,
// b beep, r dice rattle, c print local_now on stdout, x replace this process by itself, Esc quit (0).
// A left click marks its place with a cross; a right click with a box.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "platform/sound.h"
#include "platform/textscreen.h"

using namespace platform;

namespace {

std::string g_started_as = "first";  // "replaced" after the x key

void on_break() {
  restorecrtmode();
  text_write("\nControl-Break pressed.  Press any key to exit.\n");
  if (key_read() == 0) key_read();
  std::exit(1);
}

// Composes the lower strip on the hidden page first, then copies it over.
void draw_composed_strip() {
  setactivepage(1);
  cleardevice();
  setfillstyle(SOLID_FILL, BLUE);
  bar(0, 250, 639, 349);
  setcolor(YELLOW);
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 2);
  settextjustify(CENTER_TEXT, TOP_TEXT);
  outtextxy(320, 260, "Composed on page 1");
  settextstyle(SMALL_FONT, HORIZ_DIR, 2);
  setcolor(LIGHTCYAN);
  outtextxy(320, 300, "small font, copied with getimage / putimage");
  std::vector<uint8_t> strip(imagesize(0, 250, 639, 349));
  getimage(0, 250, 639, 349, strip.data());

  setactivepage(0);
  setvisualpage(0);
  setbkcolor(BLACK);
  cleardevice();
  putimage(0, 250, strip.data(), COPY_PUT);
}

// Fills: bar, bar3d, polygon (a die), ellipse (a checker), flood fill.
void draw_fills() {
  setfillstyle(SOLID_FILL, RED);
  bar(10, 10, 60, 40);
  setcolor(LIGHTRED);
  setfillstyle(SOLID_FILL, BLUE);
  bar3d(70, 10, 212, 30, 0, 0);
  setcolor(YELLOW);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  outtextxy(141, 20, "Roll Dice");
  int die[] = {230, 12, 258, 12, 261, 15, 261, 30, 258, 33, 230, 33, 227, 30, 227, 15, 230, 12};
  setcolor(WHITE);
  setfillstyle(SOLID_FILL, LIGHTGRAY);
  fillpoly(9, die);
  setfillstyle(SOLID_FILL, WHITE);
  setcolor(DARKGRAY);
  fillellipse(300, 22, 14, 9);
  setcolor(GREEN);
  rectangle(330, 8, 380, 38);
  setfillstyle(SOLID_FILL, LIGHTGREEN);
  floodfill(355, 23, GREEN);
}

// Lines of both thicknesses, a triangle as the board's points are drawn.
void draw_lines() {
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  setcolor(WHITE);
  line(400, 10, 460, 40);
  setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
  setcolor(LIGHTMAGENTA);
  line(470, 10, 530, 40);
  rectangle(540, 8, 630, 40);
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  int point[] = {10, 240, 43, 240, 26, 141, 10, 240};
  setcolor(BROWN);
  setfillstyle(SOLID_FILL, BROWN);
  fillpoly(4, point);
}

// Text: three fonts, sizes 1, 2 and 7, the justifications, outtext's pen.
void draw_texts() {
  setcolor(WHITE);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  outtextxy(60, 60, "Default font size 1");
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
  outtextxy(60, 75, "Size 2");
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 1);
  outtextxy(60, 100, "Triplex size 1");
  settextstyle(SMALL_FONT, HORIZ_DIR, 7);
  outtextxy(60, 125, "Small 7");
  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 7);
  setcolor(LIGHTBLUE);
  outtextxy(300, 60, "Tvx");
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  setcolor(LIGHTGRAY);
  const int jx = 560;
  line(jx, 60, jx, 130);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  outtextxy(jx, 65, "left");
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  outtextxy(jx, 90, "centre");
  settextjustify(RIGHT_TEXT, BOTTOM_TEXT);
  outtextxy(jx, 120, "right");
  settextjustify(LEFT_TEXT, TOP_TEXT);
  moveto(60, 185);
  outtext("outtext ");
  outtext("advances ");
  moverel(0, 12);
  outtext("moverel");
}

// A viewport: relative coordinates, clipping at its edge.
void draw_viewport() {
  setviewport(450, 150, 630, 230, 1);
  setfillstyle(SOLID_FILL, CYAN);
  bar(0, 0, 179, 80);
  setcolor(BLACK);
  outtextxy(5, 5, "viewport");
  setfillstyle(SOLID_FILL, MAGENTA);
  fillellipse(170, 60, 30, 30);  // clipped at the right and bottom
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
}

void draw_graphics() {
  mouse_hide();
  draw_composed_strip();
  draw_fills();
  draw_lines();
  draw_texts();
  draw_viewport();
  char info[64];
  std::snprintf(info, sizeof info, "started as: %s", g_started_as.c_str());
  setcolor(WHITE);
  outtextxy(60, 222, info);
  mouse_show();
}

void draw_text_screen() {
  restorecrtmode();
  text_attr(0x07);
  text_clear();
  text_write("tvxdemo text screen\r\n");
  text_printf("started as: %s\r\n", g_started_as.c_str());
  text_write("\x1b[1;33mbright yellow\x1b[0m, \x1b[32mgreen\x1b[0m, \x1b[44;37mwhite on blue\x1b[0m\r\n");
  text_goto(10, 10);
  text_write("row 10, column 10");
  text_goto(1, 25);
  text_write("Press g for graphics, Esc to quit.");
}

void mark(int x, int y, int button) {
  mouse_hide();
  setcolor(button == 0 ? YELLOW : LIGHTGREEN);
  if (button == 0) {
    line(x - 4, y - 4, x + 4, y + 4);
    line(x - 4, y + 4, x + 4, y - 4);
  } else {
    rectangle(x - 4, y - 4, x + 4, y + 4);
  }
  mouse_show();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_started_as = argv[1];
  set_break_handler(on_break);
  key_flush();
  if (!mouse_start(0)) return 1;
  if (!graphics_open()) return 1;
  mouse_limits(0, 0, getmaxx(), getmaxy());
  draw_graphics();
  bool text = false, bar_shape = false;
  for (;;) {
    input_wait(100);
    if (key_pressed()) {
      int k = key_read();
      if (k == 0) k = EXTENDED_KEY + key_read();
      switch (k) {
        case KEY_ESC:
          closegraph();
          return 0;
        case 't':
          text = true;
          draw_text_screen();
          break;
        case 'g':
          if (text) {
            setgraphmode(EGAHI);
            text = false;
            draw_graphics();
          }
          break;
        case 'p': {
          bar_shape = !bar_shape;
          if (bar_shape) {
            mouse_pointer_shape(TEXT_BAR_HOT_X, TEXT_BAR_HOT_Y, TEXT_BAR_MASKS);
          } else {
            int buttons;
            int x, y;
            mouse_state(&buttons, &x, &y);
            mouse_reset(&buttons);  // the default arrow again
            mouse_limits(0, 0, getmaxx(), getmaxy());
            mouse_move(x, y);
            mouse_show();
          }
          break;
        }
        case 'b': tone(500, 8); break;
        case 'c':  // the calendar as this process sees it (virtual time included)
          std::printf("local_now %ld\n", (long)local_now());
          std::fflush(stdout);
          break;
        case 'r':
          if (sound_queue_start(2)) {
            sound_queue_add(60000, 1);
            sound_queue_add(60000, 1);
            for (int i = 0; i < 10; ++i) delay_ms(20);
            sound_queue_stop();
          }
          break;
        case 'x':
          closegraph();
          replace_process("tvxdemo", {"replaced"});
          std::perror("Execl error");
          return 1;
        default: break;
      }
    }
    for (int b = 0; b < 2; ++b) {
      int state, count, x, y;
      mouse_releases(b, &state, &count, &x, &y);
      if (count > 0 && !text) mark(x, y, b);
    }
  }
}
