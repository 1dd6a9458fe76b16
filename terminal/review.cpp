// The two read-only views of the lobby: the BBS's rankings text on the text
// screen, and the review list of games, twenty lines a page; on one PC the
// review's S key saves the matches as GNU Backgammon match files.
#include <cstdio>
#include <cstring>
#include <string>

#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/serial.h"
#include "platform/textscreen.h"
#include "screens/grid.h"
#include "service/export.h"
#include "service/history.h"
#include "terminal/term.h"

using namespace platform;

namespace terminal {
namespace {

const char* const kReviewStatus[8] = {"",           " In Progress", " Active",    " Claimable",
                                      " Your Turn", "",             " Refusable", " Waiting"};

struct review_view {
  int line_h, list_top, list_left, list_right, list_bottom;
  int next;   // slot the next group starts at
  int all;
};

void show_group(review_view& v, int start) {
  mouse_hide();
  setfillstyle(SOLID_FILL, getbkcolor());
  bar(v.list_left, v.list_top, v.list_right, v.list_bottom);
  mouse_show();
  int count = run().game_count;
  int lines = 0, slot = start, last = -1;
  static uint8_t reply[lnk::REPLY_BUF];
  for (; slot < count && lines < 20; slot++) {
    int s = lobby().status[slot];
    if (s == 0 || s == 9 || s == 8 || s == -8) continue;
    if (!v.all && s < 0) continue;
    std::memset(reply, 0, lnk::REVIEW_REPLY_SIZE);
    uint8_t d[lnk::SLOT_SIZE];
    lnk::encode_slot(slot, d);
    req_reply(lnk::SendReview, d, sizeof d, reply);
    std::string text = review_line(reply, slot);
    mouse_hide();
    setcolor(lines % 2 == 0 ? LIGHTMAGENTA : LIGHTCYAN);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    outtextxy(v.list_left, v.list_top + lines * v.line_h, text.c_str());
    mouse_show();
    lines++;
    last = slot;
  }
  v.next = lines == 20 ? last + 1 : count;
}

void wait_key_or_button() {
  for (;;) {
    if (key_pressed()) {
      if (key_read() == 0) key_read();
      return;
    }
    if (screens::poll_click()) return;
    screens::idle_wait();
  }
}

// On one PC the games are at hand: the matches go into the current
// directory as GNU Backgammon match files, and a line above the buttons
// says how many.
void save_match_files(screens::button_grid* g) {
  int n = service::export_matches(".");
  char line[80];
  if (n < 0)
    std::snprintf(line, sizeof line, "The games could not be read.");
  else
    std::snprintf(line, sizeof line, "%d match file%s for GNU Backgammon saved here.", n, n == 1 ? "" : "s");
  int y = (g ? g->top : 305) - textheight("T") - 4;
  mouse_hide();
  setfillstyle(SOLID_FILL, getbkcolor());
  bar(textwidth("T") * 2, y, getmaxx() - textwidth("T") * 2, y + textheight("T"));
  setcolor(YELLOW);
  settextjustify(CENTER_TEXT, TOP_TEXT);
  outtextxy(getmaxx() / 2, y, line);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  mouse_show();
}

}  // namespace

std::string review_line(const uint8_t* summary, int slot) {
  lnk::review_reply v = lnk::decode_review(summary, lnk::REVIEW_REPLY_SIZE);
  int status = v.status;
  if (status < 0) status = -status;
  int points = v.points;  // up to 192 (a cube of 64, backgammon): unsigned, as the rankings count it
  char word[32] = "";
  if (status == 5)
    // Three-digit points close up to the word, so the line keeps its columns
    // (one more character would run over the frame).
    std::snprintf(word, sizeof word, points < 100 ? "%2d %s won by" : "%d%s won by", points,
                  points == 1 ? "pnt" : "pts");
  else if (status < 8)
    std::snprintf(word, sizeof word, "%s", kReviewStatus[status]);
  int gm = status < 7 ? v.match_index : v.match_games;
  // A seat that has not ended a turn yet is stored as month 0, day 0: shown
  // as a blank date, as the status page says "not yet", not as a date.
  char played[2][8];
  for (int s = 0; s < 2; ++s)
    std::snprintf(played[s], sizeof played[s], v.turn_end_date[s].month ? "%02d/%02d" : "--/--",
                  v.turn_end_date[s].month, v.turn_end_date[s].day);
  char line[160];
  std::snprintf(line, sizeof line, "%4d %-13s %1d  %3d  %-14s %s  %-14s %s %2s%3d%3d", slot + 1, word, v.turn,
                v.turn_count / 2, v.seat_name[0], played[0], v.seat_name[1], played[1], v.skill == 1 ? "E" : "B", gm,
                v.forfeit_days);
  return line;
}

// One rankings text as the door sends it, up to its 0xFF, then a key.
static void show_one_rankings(bool league) {
  if (league) {
    uint8_t which = lnk::RANKINGS_LEAGUE;
    lnk::send_frame(lnk::SendRankings, &which, 1);
    text_attr(LIGHTGRAY);
    text_clear();
  } else {
    req(lnk::SendRankings);
  }
  if (!run().local && run().port_open) {
    for (;;) {
      uint8_t c = 0;
      // The keyboard is looked at whenever the line pauses, as a running
      // transfer gives no time for a key between two characters anyway.
      if (serial_get(run().port_index, &c) == 0) {
        if (key_pressed()) {
          // The rest of the text is the door's still: taken off the line
          // before the door is told the caller leaves.
          while (c != 0xFF && serial_get_wait(run().port_index, 500, &c) >= 0) {
          }
          leave_program(true);
        }
        if (serial_get_wait(run().port_index, 500, &c) < 0) break;
      }
      if (c == 0xFF) break;
      if (c == lnk::CH_NOTICE && lnk::takes_notices()) lnk::receive_notice();
      text_putc(static_cast<char>(c));
    }
  }
  text_attr(WHITE);
  text_write(league || !run().league ? "\r\nPress any key or button to continue."
                                     : "\r\nPress any key or button for the league's rankings.");
  wait_key_or_button();
  text_write("\x1b[0m");
  text_attr(LIGHTGRAY);
}

// The BBS's own rankings, then, on a BBS of a league, the league's beside them.
void show_rankings() {
  mouse_hide();
  restorecrtmode();
  show_one_rankings(false);
  if (run().league) show_one_rankings(true);
  enter_graphics_again();
}

void review(int all) {
  mouse_hide();
  setactivepage(getvisualpage());
  screens::framed_screen();
  char title[64];
  std::snprintf(title, sizeof title, "Backgammon Review Games (%s)", all ? "All" : "Yours");
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
  settextjustify(CENTER_TEXT, TOP_TEXT);
  setcolor(YELLOW);
  outtextxy(getmaxx() / 2, 12, title);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  review_view v{};
  v.all = all;
  int tw = textwidth("T");
  v.line_h = textheight("T") + 3;
  v.list_left = tw;
  v.list_right = getmaxx() - tw;
  int y = 12 + 2 * v.line_h;
  setcolor(LIGHTGRAY);
  outtextxy(tw, y, "Game   Game      Curr Game  Player 1      Last    Player 2      Last  Sk Gm Ff");
  outtextxy(tw, y + v.line_h, " No.  Status     Plyr Turn    Name       Played     Name       Played Lv Mt Dy");
  v.list_top = y + 2 * v.line_h;
  mouse_show();
  screens::button_grid* g = screens::grid_create(nullptr, 2, 1, 100, 30, 220, 305, LIGHTRED);
  v.list_bottom = (g ? g->top : 305) - tw;
  if (g) {
    setcolor(YELLOW);
    screens::grid_label(g, 0, "Next Group", 0, 1);
    screens::grid_label(g, 1, "Done with", -1, 0);
    screens::grid_label(g, 1, "Review", 0, 0);
  }
  req(lnk::OpenMaster);
  show_group(v, 0);
  if (g) screens::pointer_to_cell(g, 0);
  for (;;) {
    int key = 0;
    int r = wait_input(&key);
    if (r == 3) break;  // back from the exit prompt: the picture is gone
    if (r == 2 && (key == 's' || key == 'S') && run().local) save_match_files(g);
    if (r != 1) continue;
    req(lnk::UpdateTimer);
    const screens::click_info& c = screens::last_click();
    int cell = g ? screens::grid_hit(g, c.x, c.y, 1) : 1;
    if (cell == 0) show_group(v, v.next);
    if (cell == 1) break;
  }
  req(lnk::CloseMaster);
  screens::grid_destroy(g);
  mouse_hide();  // until the lobby is shown again
}

}  // namespace terminal
