// The title in the message panel and the information screen.
#include "game/title.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/gfx.h"
#include "platform/mouse.h"
#include "screens/panel.h"

namespace game {

using namespace screens;

using namespace platform;

namespace {
// Title values, owned here; the door turn sets them per game.
struct title_state {
  bool door_mode = false;
  int slot = 0;
  int match_index = 0;
  int match_games = 0;
};
title_state t;

constexpr const char* GAME_NAME = "Backgammon";
constexpr int LETTER_COLOURS[10] = {12, 14, 15, 11, 6, 10, 13, 9, 7, 12};
constexpr int TITLE_MARGIN = 5;  // pixels between the big letters and the panel's edge
constexpr const char* RELEASE_LINE = " Release 1.0";
constexpr const char* RELEASE_DATE = " December 22, 2026";

void draw_title() {
  const panel_rect& r = panel();
  mouse_hide();
  setactivepage(1);
  setviewport(r.left, r.top, r.right, r.bottom, 1);
  clearviewport();
  setfillstyle(SOLID_FILL, BLUE);
  bar(0, 0, r.width() - 1, r.height() - 1);

  settextstyle(TRIPLEX_FONT, HORIZ_DIR, 7);
  settextjustify(LEFT_TEXT, CENTER_TEXT);
  int big_t = textheight("T");
  // Vertically centred text at y = 15 would put the tops of the size-7
  // capitals above the panel: the line sits a margin below the top instead.
  moveto((r.width() - textwidth(GAME_NAME)) / 2, std::max(15, TITLE_MARGIN + big_t / 2));
  for (int i = 0; GAME_NAME[i]; ++i) {
    char letter[2] = {GAME_NAME[i], 0};
    setcolor(LETTER_COLOURS[i]);
    outtext(letter);
  }

  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  int h = textheight("T") + 3;
  int base = (big_t - 10) + h - 1;
  settextjustify(LEFT_TEXT, CENTER_TEXT);
  setcolor(LIGHTGREEN);
  outtextxy(0, base + 3 * h - 5, RELEASE_LINE);
  setcolor(LIGHTMAGENTA);
  outtextxy(0, base + 4 * h - 5, RELEASE_DATE);

  if (t.door_mode) {
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    int x = r.width() / 2;
    int y = r.height() / 2 + (3 * h) / 2 - 3;
    setcolor(LIGHTGRAY);
    outtextxy(x, y, "Game");
    y += (3 * h) / 2;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d", t.slot + 1);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
    outtextxy(x, y, buf);
    if (t.match_games > 1) {
      y += (3 * h) / 2 + 3;
      settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
      setcolor(YELLOW);
      std::snprintf(buf, sizeof buf, "%d of %d", t.match_index, t.match_games);
      outtextxy(x, y, buf);
    }
  }
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  setactivepage(0);
  mouse_show();
  panel_flush();
}

long memory_available() {
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long size = sysconf(_SC_PAGESIZE);
  if (pages < 0 || size < 0) return 0;
  return pages * size;
}
}  // namespace

void set_title_game(bool door_mode, int slot, int match_index, int match_games) {
  t = {door_mode, slot, match_index, match_games};
}

void panel_title() {
  if (!panel_dirty()) return;
  draw_title();
  set_panel_dirty(false);
}

void panel_title_now() {
  set_panel_dirty(true);
  panel_title();
}

const char* mouse_type_name(int type) {
  static const char* const names[6] = {"Invalid", "Bus", "Serial", "InPort", "PS/2", "HP"};
  if (type < 1 || type > 5) return names[0];
  return names[type];
}

void show_info() {
  int major = 0, minor = 0, type = 0, irq = 0;
  mouse_version(&major, &minor, &type, &irq);
  if (type < 1 || type > 5) type = 0;
  const panel_rect& r = panel();
  mouse_hide();
  setviewport(r.left, r.top, r.right, r.bottom, 1);
  clearviewport();
  setcolor(WHITE);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  int th = textheight("T");
  char buf[80];
  std::snprintf(buf, sizeof buf, "Mouse Type: %s   ", mouse_type_name(type));
  outtextxy(10, th, buf);
  std::snprintf(buf, sizeof buf, "Software Version: %d.%d   ", major, minor);
  outtextxy(10, 3 * th, buf);
  std::snprintf(buf, sizeof buf, "IRQ Number: %d   ", irq);
  outtextxy(10, 5 * th, buf);
  std::snprintf(buf, sizeof buf, "Memory available:%7ld bytes", memory_available());
  outtextxy(10, 7 * th, buf);
  mouse_show();
}

}  // namespace game
