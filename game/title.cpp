// The title in the message panel and the information screen.
#include "game/title.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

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

// The finished panel for the values it was drawn from, with the drawing
// state the drawing leaves behind: the stroked capitals are the costliest
// part of a redisplay and come out the same every time.
struct title_image {
  bool valid = false;
  panel_rect r{};
  title_state from{};
  std::vector<uint8_t> pixels;
  int colour = 0, hjust = 0, vjust = 0, cpx = 0, cpy = 0;
};
title_image g_title;

bool same_title(const title_image& k, const panel_rect& r) {
  return k.valid && k.r.left == r.left && k.r.top == r.top && k.r.right == r.right && k.r.bottom == r.bottom &&
         k.from.door_mode == t.door_mode && k.from.slot == t.slot && k.from.match_index == t.match_index &&
         k.from.match_games == t.match_games;
}

void paint_title(const panel_rect& r) {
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
}

void draw_title() {
  const panel_rect& r = panel();
  mouse_hide();
  setactivepage(1);
  setviewport(r.left, r.top, r.right, r.bottom, 1);
  if (same_title(g_title, r)) {
    putimage(0, 0, g_title.pixels.data(), COPY_PUT);
    setfillstyle(SOLID_FILL, BLUE);
    setcolor(g_title.colour);
    settextjustify(g_title.hjust, g_title.vjust);
    moveto(g_title.cpx, g_title.cpy);
  } else {
    paint_title(r);
    // Only a panel wholly on the page is its own viewport, so only then
    // does the image hold everything the drawing did.
    g_title.valid = r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= getmaxx() &&
                    r.bottom <= getmaxy();
    if (g_title.valid) {
      g_title.r = r;
      g_title.from = t;
      g_title.pixels.resize(imagesize(0, 0, r.width() - 1, r.height() - 1));
      getimage(0, 0, r.width() - 1, r.height() - 1, g_title.pixels.data());
      g_title.colour = getcolor();
      g_title.hjust = t.door_mode ? CENTER_TEXT : LEFT_TEXT;
      g_title.vjust = CENTER_TEXT;
      g_title.cpx = getx();
      g_title.cpy = gety();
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
