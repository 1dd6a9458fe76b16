// The screens behind the lobby: New Game Options, the options page of a game
// awaiting acceptance or needing a player, the status page of an active or
// finished game, and the one-line password prompt.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/bytes.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "screens/grid.h"
#include "screens/help.h"
#include "service/record.h"
#include "terminal/term.h"

using namespace platform;

namespace terminal {
namespace {

// The match lengths offered, in the order the "Games per match" row prints them; new_game turns a
// click into an index here. A change in the count must also reach that row's format string and the
// limit of 5 in new_game.
const int kGames[6] = {1, 3, 5, 7, 9, 11};
// Same arrangement for the forfeit row: seven values, so new_game limits its index to 6.
const int kDays[7] = {3, 5, 7, 10, 15, 20, 30};
// Indexed by seat, 0 or 1; the loops that use it are bounded by seats_shown.
const int kSeatColour[2] = {WHITE, LIGHTRED};

// Puts left justification back afterwards, because the plain outtextxy calls in these pages give a
// left edge. The colour stays changed.
void centred(int y, int colour, const char* text) {
  setcolor(colour);
  settextjustify(CENTER_TEXT, TOP_TEXT);
  outtextxy(getmaxx() / 2, y, text);
  settextjustify(LEFT_TEXT, TOP_TEXT);
}

// SendGame: the record as the lobby's dialogs see it (bytes 0 to 135).
service::game_record fetch_game(int slot) {
  // Shared by successive calls, so the record is decoded into r before returning and nothing
  // points into the buffer.
  static uint8_t reply[lnk::REPLY_BUF];
  uint8_t d[lnk::SLOT_SIZE];
  lnk::encode_slot(slot, d);
  int n = req_reply(lnk::SendGame, d, sizeof d, reply);
  service::game_record r{};
  service::decode_game_reply(reply, n, &r);
  // The texts come off the line and are later printed with %s, so the last byte of each is forced
  // to 0 in case a field arrives filled to its end.
  r.password[service::PASSWORD_SIZE - 1] = 0;
  r.seat_name[0][service::NAME_SIZE - 1] = 0;
  r.seat_name[1][service::NAME_SIZE - 1] = 0;
  return r;
}

// Holds the count to 1 or 2: a record with no players still gets one line, and a larger count
// can't index past the two names and colours. The button positions use the same number, so text
// and buttons agree.
int seats_shown(const service::game_record& r) {
  int n = r.player_count;
  if (n < 1) n = 1;
  if (n > 2) n = 2;
  return n;
}

// The first line of the New Game rows, and their step.
int new_game_rows_top(int h) { return 10 + 9 * h; }
// Rows are one and a half lines apart. Multiplying before halving keeps the rounding from adding
// up: with h = 13 the rows start at 127, then 146, 166 and 185.
int new_game_row_y(int i, int h) { return new_game_rows_top(h) + (i * 3 * h) / 2; }

// Where the options page's lines end: title, five option lines, the players.
int options_players_end(int seats, int h) { return 20 + 10 * h + seats * h; }
// Gives the top of the last player's line and has to follow the steps of y in game_status_page: 15
// + 3h for the date, three more lines, 2h down to the column heading, then h for each seat.
int status_players_end(int seats, int h) { return 15 + 8 * h + seats * h; }

// ---- New Game Options ----

struct new_game_layout {
  // Line step: the text height plus 4 pixels of space.
  int h;
  int rows;     // 5, and a sixth (league game) on a BBS of a league
  int row_y[6];
  int edge;     // C: where the choices begin
  dialog_buttons buttons;
};

// Draws the page and returns the positions it used, so that new_game tests clicks against what is
// on the screen.
new_game_layout draw_new_game(const new_game_options& o) {
  new_game_layout lay{};
  begin_page("New Game Options", 10);
  int h = textheight("T") + 4;
  lay.h = h;
  // The heading takes up 9h in steps of 2h, 4h and 3h, which is the distance new_game_rows_top
  // allows; a line added here must be added there too.
  int y = 10 + 2 * h;
  centred(y, LIGHTGREEN, "To avoid excessive inactive new games, be sure");
  centred(y + h, LIGHTGREEN, "to join any game needing more players first");
  centred(y + 2 * h, LIGHTGREEN, "if, of course, its options are to your liking.");
  y += 4 * h;
  setcolor(WHITE);
  outtextxy(32, y, "    Game                 Current          Click on below to    ");
  outtextxy(32, y + h, "   Option                Setting        change current setting.");
  y += 3 * h;
  char rows[6][128];
  std::snprintf(rows[0], sizeof rows[0], "Skill level requested           %-3s          Beginner, Expert",
                o.skill ? "Exp" : "Beg");
  // Each choice is four characters wide, or 32 pixels at 8 pixels a character, which is the
  // divisor new_game uses on the click's x.
  std::snprintf(rows[1], sizeof rows[1], "Games per match  " "               %-2d        %4d%4d%4d%4d%4d%4d",
                o.match_games, kGames[0], kGames[1], kGames[2], kGames[3], kGames[4], kGames[5]);
  std::snprintf(rows[2], sizeof rows[2], "Forfeit after inactive days     %-2d        %4d%4d%4d%4d%4d%4d%4d",
                o.forfeit_days, kDays[0], kDays[1], kDays[2], kDays[3], kDays[4], kDays[5], kDays[6]);
  std::snprintf(rows[3], sizeof rows[3], "Originator right of refusal " "   %3s          No,  Yes",
                o.refusal ? "Yes" : "No ");
  std::snprintf(rows[4], sizeof rows[4], "Password required to join " "     %3s          No,  Yes",
                o.password[0] ? "Yes" : "No ");
  std::snprintf(rows[5], sizeof rows[5], "League game, on every BBS      %3s          No,  Yes",
                o.league ? "Yes" : "No ");
  // The sixth row is formatted regardless but drawn and clickable only when the run has a league,
  // since new_game loops to lay.rows.
  lay.rows = run().league ? 6 : 5;
  const int colours[6] = {LIGHTCYAN, YELLOW, LIGHTMAGENTA, LIGHTGREEN, LIGHTRED, WHITE};
  for (int i = 0; i < lay.rows; i++) {
    lay.row_y[i] = new_game_row_y(i, h);
    setcolor(colours[i]);
    outtextxy(32, lay.row_y[i], rows[i]);
  }
  std::string last = rows[4];
  std::string prefix = last.substr(0, last.find("No,  Yes"));
  // Measured from the password row, whose "No" marks the column for the other rows too. The 32 is
  // the rows' left margin, and the 5 pixels let a click slightly left of the word count.
  lay.edge = 32 + textwidth(prefix.c_str()) - 5;
  lay.buttons = new_game_buttons(h, lay.rows);
  draw_buttons(lay.buttons);
  show_page();
  return lay;
}

// Sends the new game unless a limit is reached, and reports the outcome through the lobby's
// message number. The limits are tested in order and the first one met decides the message.
void begin_new_game(const new_game_options& o) {
  lobby_state& lb = lobby();
  // More than half of the game slots in use gives a message but does not stop the game from being
  // sent; a later message replaces this one. With 100 slots it starts at 51 occupied.
  if (run().game_count / 2 < lb.occupied) lb.message = 7;
  if (lb.own_unfinished >= 50) {
    lb.message = 8;
  } else if (lb.waiting >= 30) {
    lb.message = 9;
  } else if (lb.own_waiting >= 3) {
    lb.message = 5;
  } else {
    uint8_t payload[lnk::NEW_GAME_SIZE];
    sending_new_payload(o, run().game_count, payload);
    // A reply of 0 leads to message 1; with another reply the message stays as it was.
    if (req_byte(lnk::SendingNew, payload, sizeof payload) == 0) lb.message = 1;
  }
  // Done on each path, including those where a limit kept the request from being sent.
  rebuild_lists();
}

}  // namespace

void draw_buttons(const dialog_buttons& buttons) {
  for (const dialog_button& b : buttons) draw_button(b.left, b.top, b.right, b.bottom, b.label);
}

// Edges are inclusive and neighbouring buttons share one, so the search runs backwards and the
// later button wins: with buttons at 165 to 260 and 260 to 355, x = 260 gives index 1. Returns -1
// when the point is on no button.
int button_at(const dialog_buttons& buttons, int x, int y) {
  for (int i = static_cast<int>(buttons.size()) - 1; i >= 0; --i) {
    const dialog_button& b = buttons[static_cast<size_t>(i)];
    if (x >= b.left && x <= b.right && y >= b.top && y <= b.bottom) return i;
  }
  return -1;
}

// Compares the whole label, case included, and returns the first match or -1.
int button_named(const dialog_buttons& buttons, const char* label) {
  for (size_t i = 0; i < buttons.size(); ++i)
    if (std::strcmp(buttons[i].label, label) == 0) return static_cast<int>(i);
  return -1;
}

// A row of three under the options: Begin game, Forget it, Help.
dialog_buttons new_game_buttons(int h, int rows) {
  // Two lines below the last row, so a league row pushes the buttons down: with h = 12 the top is
  // 214 for five rows and 232 for six.
  int top = new_game_row_y(rows - 1, h) + 2 * h;
  const char* labels[3] = {"Begin game", "Forget it", "Help"};
  dialog_buttons b;
  // The order matters, as new_game acts on the index: 0 begins, 1 leaves, 2 shows help. The labels
  // are string literals and so outlive the local array.
  for (int i = 0; i < 3; i++) b.push_back({165 + i * 95, top, 165 + (i + 1) * 95, top + 2 * h, labels[i]});
  return b;
}

// Awaiting acceptance (list 6): three in a column; needing players (list 7):
// join or leave, and accept, side by side.
dialog_buttons options_buttons(int list, int seats, bool player, int h, int cx) {
  // game_options_page acts on the index of the button, and index 1 means refuse in list 6 but
  // accept in the other layout, so the order here and the tests there must change together.
  int y = options_players_end(seats, h);
  dialog_buttons b;
  if (list == 6) {
    int top = y + 2 * h;
    const char* labels[3] = {"Accept this opponent", "Refuse this opponent", "Return to game selection screen"};
    for (int i = 0; i < 3; i++) b.push_back({cx - 140, top + i * 2 * h, cx + 140, top + (i + 1) * 2 * h, labels[i]});
  } else {
    // Two buttons of 170 pixels, 340 together, hence the start 170 left of the centre.
    int top = y + 3 * h, left = cx - 170;
    b.push_back({left, top, left + 170, top + 2 * h, player ? "Leave this game" : "Join this game"});
    b.push_back({left + 170, top, left + 340, top + 2 * h, "Accept this status"});
  }
  return b;
}

// The game (take the turn or view it) above the way back.
dialog_buttons status_buttons(int list, int seats, int h, int cx) {
  // Index 0 hands off to the game and index 1 returns; game_status_page relies on that order.
  int top = status_players_end(seats, h) + 2 * h;
  return {{cx - 140, top, cx + 140, top + 2 * h, list == 4 ? "Take your turn" : "View game"},
          {cx - 140, top + 2 * h, cx + 140, top + 4 * h, "Return to game selection screen"}};
}

void sending_new_payload(const new_game_options& o, int game_count, uint8_t out[lnk::NEW_GAME_SIZE]) {
  // Starts zeroed, so a field not set below goes out as 0.
  lnk::new_game_request r{};
  r.game_count = static_cast<int16_t>(game_count);
  r.skill = o.skill;
  r.match_games = o.match_games;
  r.refusal = o.refusal;
  r.forfeit_days = o.forfeit_days;
  platform::set_text(r.password, o.password);
  r.league = o.league;
  lnk::encode_new_game(r, out);
}

// Works on its own copy of the options, so the caller's stay untouched. The outer loop draws the
// page; the inner one waits until a choice changes something, then leaves so that the page is
// drawn again with the new settings.
void new_game(new_game_options o) {
  for (;;) {
    new_game_layout lay = draw_new_game(o);
    int h = lay.h;
    // Runs after each redraw, so the pointer returns to Begin game after a choice too.
    mouse_move(lay.buttons[0].centre_x(), lay.buttons[0].centre_y());
    bool redraw = false;
    while (!redraw) {
      int key = 0;
      int r = wait_input(&key);
      // Leaves the inner loop only: the page is drawn again with the options as they are.
      if (r == 3) break;
      // Keys do nothing on this page; only a click goes further.
      if (r != 1) continue;
      int x = screens::last_click().x, y = screens::last_click().y;
      if (int b = button_at(lay.buttons, x, y); b >= 0) {
        screens::play_click();
        if (b == 0) {
          begin_new_game(o);
          return;
        }
        if (b == 1) return;
        // Directs drawing to the page being shown before the help screen starts; the page is
        // redrawn afterwards because help has been drawn over it.
        setactivepage(getvisualpage());
        screens::help_screen("tvxhelp2.hlp", 'N');
        redraw = true;
        break;
      }
      int row = -1;
      for (int i = 0; i < lay.rows; i++) {
        // A row's band runs from 3 pixels above its text to 3 above the next row's, without gaps.
        // With h = 12 the first row takes y from 115 to 132. The last row has no successor and
        // uses the row step instead.
        int top = lay.row_y[i] - 3;
        int bottom = (i < lay.rows - 1 ? lay.row_y[i + 1] : lay.row_y[i] + (3 * h) / 2) - 3;
        if (y >= top && y < bottom) row = i;
      }
      // A click on the option's name or its current setting, left of the choices, is ignored
      // without a sound or a redraw.
      if (row < 0 || x <= lay.edge) continue;
      int dx = x - lay.edge;
      screens::play_click();
      switch (row) {
        case 0: o.skill = dx / 80 == 0 ? 0 : 1; break;
        // The columns start a little left of lay.edge, which the 8 makes up for: dx = 45 gives 53
        // / 32 = 1, a match of 3. A click far to the right, such as dx = 300, would give 9 and is
        // held to the last choice.
        case 1: o.match_games = static_cast<uint8_t>(kGames[std::min(5, (dx + 8) / 32)]); break;
        case 2: o.forfeit_days = static_cast<uint8_t>(kDays[std::min(6, (dx + 8) / 32)]); break;
        case 3: o.refusal = dx / 32 == 0 ? 0 : 1; break;
        case 4:
          if (dx / 32 == 0) {
            std::memset(o.password, 0, sizeof o.password);
          } else {
            // An empty answer leaves the password empty, and the row then shows No again.
            platform::set_text(o.password, password_prompt().c_str());
          }
          break;
        case 5: o.league = dx / 32 == 0 ? 0 : 1; break;
      }
      // Applied after each choice, whichever row was clicked, so a beginner game can't keep a
      // longer match: choosing 5 games at Beginner falls back to 1.
      if (o.skill == 0) o.match_games = 1;
      // A league game is one game, and whoever reaches the hub first plays it.
      if (o.league) {
        o.match_games = 1;
        o.refusal = 0;
        std::memset(o.password, 0, sizeof o.password);
      }
      redraw = true;
    }
  }
}

// Draws on the page already shown, below the dialog, and returns what was typed in capitals, at
// most 8 characters. Enter is the one way out, and on an empty line it returns an empty text.
std::string password_prompt() {
  int maxx = getmaxx(), maxy = getmaxy();
  mouse_hide();
  setactivepage(getvisualpage());
  setfillstyle(SOLID_FILL, getbkcolor());
  bar(100, maxy - 16, maxx - 5, maxy - 5);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  const char* ask = "Type password (press Enter when done): ";
  setcolor(LIGHTGREEN);
  outtextxy(100, maxy - 16, ask);
  int fx = 100 + textwidth(ask);
  // Drops keys pressed before the prompt appeared, which would otherwise become part of the
  // password.
  key_flush();
  std::string text;
  for (;;) {
    setfillstyle(SOLID_FILL, getbkcolor());
    // Clears room for eight of the letter W before each redraw, so a character removed by
    // Backspace disappears.
    bar(fx, maxy - 16, fx + 8 * textwidth("W"), maxy - 5);
    setcolor(YELLOW);
    outtextxy(fx, maxy - 16, text.c_str());
    int k = key_read();
    // A 0 announces a special key such as an arrow, whose code follows; it is read and dropped, or
    // it could pass for a typed letter.
    if (k == 0) {
      key_read();
      continue;
    }
    if (k == KEY_ENTER) break;
    if (k == KEY_BACKSPACE) {
      if (!text.empty()) text.pop_back();
    } else if (k >= ' ' && k <= 'z' && text.size() < 8) {
      text += static_cast<char>(k);
    }
  }
  // Passwords for a new game and for joining both come through here, so the case they were typed
  // in makes no difference.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  screens::play_click();
  mouse_show();
  return text;
}

// ---- game options page (lists 6 and 7) ----

// Draws the page and puts the pointer on its first button, a player's on
// Accept this status; returns the buttons.
dialog_buttons draw_game_options(int list, int slot, const service::game_record& rec) {
  char line[96];
  std::snprintf(line, sizeof line, list == 6 ? "Game %d - Awaiting Acceptance" : "Game %d - Needing More Players",
                slot + 1);
  begin_page(line, 20);
  int h = textheight("T") + 4;
  // From here y advances inside the calls, and the steps must add up to options_players_end, which
  // places the buttons without looking at y: five lines of h, then 2h, then h per seat.
  int y = 20 + 3 * h;
  centred(y, WHITE, "          Game Options            ");
  std::snprintf(line, sizeof line, "Skill level:             %s", rec.skill == 1 ? "  Expert" : "Beginner");
  centred(y += h, LIGHTCYAN, line);
  std::snprintf(line, sizeof line, "Games per match:               %2d", rec.match_games);
  centred(y += h, YELLOW, line);
  std::snprintf(line, sizeof line, "Inactive forfeit days:         %2d", rec.forfeit_days);
  centred(y += h, LIGHTMAGENTA, line);
  std::snprintf(line, sizeof line, "Right of refusal:             %3s", rec.refusal ? "Yes" : " No");
  centred(y += h, LIGHTGREEN, line);
  // A seated caller sees the password itself, for instance to pass it on; to others the page says
  // only whether one is needed.
  if (rec.password[0] && rec.caller_seat != 0)
    std::snprintf(line, sizeof line, "Password is:            %9s", rec.password);
  else std::snprintf(line, sizeof line, "Password required to join:    %3s", rec.password[0] ? "Yes" : " No");
  centred(y += h, LIGHTRED, line);
  centred(y += 2 * h, YELLOW, "Current players are:");
  for (int s = 0; s < seats_shown(rec); s++) centred(y += h, kSeatColour[s], rec.seat_name[s]);
  bool player = rec.caller_seat != 0;
  dialog_buttons buttons = options_buttons(list, seats_shown(rec), player, h, getmaxx() / 2);
  draw_buttons(buttons);
  // The buttons are 2h high, so the match note at 4h and 5h below this top stays clear of them.
  int last_top = buttons.back().top;
  if (rec.match_games > 1) {
    centred(last_top + 3 * h + h, YELLOW, "Participating in this 'game' will result in playing");
    std::snprintf(line, sizeof line, "a match of %d concurrent games with your opponent.", rec.match_games);
    centred(last_top + 5 * h, YELLOW, line);
  }
  show_page();
  const dialog_button& start = buttons[list != 6 && player ? 1 : 0];
  mouse_move(start.centre_x(), start.centre_y());
  return buttons;
}

// Only the service knows a game's password (a caller who is not a player is
// told only that there is one): it travels with the join, and a join the
// service refused shows that it was wrong. True when the page closes.
bool join_from_options(int slot, bool player, service::game_record* rec) {
  std::string pw;
  // Worked out before the record is fetched again, since the test after the join needs to know
  // whether a password was asked for. A player who is leaving is not asked.
  bool asked = !player && rec->password[0];
  if (asked) pw = password_prompt();
  lnk::join_request join{};
  join.slot = static_cast<int16_t>(slot);
  platform::set_text(join.password, pw.c_str());
  uint8_t jd[lnk::JOIN_SIZE];
  lnk::encode_join(join, jd);
  // Joining and leaving send the same request. Its result is not read here but seen in the record
  // fetched next.
  lnk::send_frame(lnk::ChangeJoin, jd, sizeof jd);
  *rec = fetch_game(slot);
  // The last player left: the game is no more, and its page would offer
  // to join or accept an empty slot. The lobby shows it gone.
  if (player && rec->status == service::ST_EMPTY) return true;
  // Still without a seat after giving a password: taken as a refusal. The pause keeps the message
  // readable before the caller's loop redraws the page.
  if (asked && rec->caller_seat == 0) {
    mouse_hide();
    setcolor(LIGHTRED);
    outtextxy(490, getmaxy() - 16, "Password invalid.");
    mouse_show();
    delay_ms(2500);
  }
  return false;
}

// Each pass draws the page from rec and waits; a key or a click beside the buttons just draws it
// again. After a join or leave rec is the fresh record, so the button changes between Join and
// Leave.
void game_options_page(int list, int slot) {
  service::game_record rec = fetch_game(slot);
  for (;;) {
    dialog_buttons buttons = draw_game_options(list, slot, rec);
    bool player = rec.caller_seat != 0;
    int key = 0;
    if (wait_input(&key) != 1) continue;
    int b = button_at(buttons, screens::last_click().x, screens::last_click().y);
    if (b < 0) continue;
    screens::play_click();
    if (list == 6) {
      if (b == 0) {
        // Seats count from 1, and 0 means the caller is not a player. Accept changes the game only
        // for seat 1; for others it simply closes the page.
        if (rec.caller_seat == 1) req_slot(lnk::ChangeWait, slot);
        return;
      }
      // Index 2, the return button, sends nothing and closes the page as well.
      if (b == 1) req_slot(lnk::SetWaiting, slot);
      return;
    }
    if (b == 1) {
      // Only a full game with the right of refusal takes this request; one still short of a
      // player, or without that right, goes through ChangeWait.
      if (rec.player_count == 2 && rec.refusal)
        req_slot(lnk::SetRefusable, slot);
      else
        req_slot(lnk::ChangeWait, slot);
      return;
    }
    if (lobby().own_unfinished > 50) {
      lobby().message = 8;
      return;
    }
    // A game that has its two players takes no third: nothing to ask for
    // or to send, the page stays as it is.
    if (!player && rec.player_count >= 2) continue;
    if (join_from_options(slot, player, &rec)) return;
  }
}

// ---- game status page (lists 2, 4 and 5) ----

void game_status_page(int list, int slot) {
  service::game_record rec = fetch_game(slot);
  // Starts from the click made before this page opened, so a key pressed before any click here
  // still has a row to act on.
  int last_y = screens::last_click().y;
  for (;;) {
    char line[128];
    std::snprintf(line, sizeof line, "Game %d - %s", slot + 1, status_word(list));
    begin_page(line, 15);
    int h = textheight("T") + 4;
    int tw = textwidth("T");
    int y = 15 + 3 * h;
    // Two digits: years since 1900 would print "126" from 2000 on.
    auto year = [](const service::rec_date& d) { return d.year < 1900 ? 0 : (d.year - 1900) % 100; };
    std::snprintf(line, sizeof line, "Date started:            %02d/%02d/%02d", rec.start_date.month,
                  rec.start_date.day, year(rec.start_date));
    centred(y, LIGHTGREEN, line);
    // Shows half the stored count, rounded down: 7 is shown as turn 3.
    std::snprintf(line, sizeof line, "At turn number:              %4d", rec.turn_count / 2);
    centred(y += h, LIGHTGRAY, line);
    std::snprintf(line, sizeof line, "Skill level:             %s", rec.skill == 1 ? "  Expert" : "Beginner");
    centred(y += h, LIGHTCYAN, line);
    std::snprintf(line, sizeof line, "Inactive forfeit days:         %2d", rec.forfeit_days);
    centred(y += h, LIGHTMAGENTA, line);
    y += 2 * h;
    setcolor(YELLOW);
    outtextxy(54, y, "Player Name              Player Last Played        Status");
    for (int s = 0; s < seats_shown(rec); s++) {
      y += h;
      char status[48] = "";
      // Up to status 4 the turn field tells who moves next; above it the same field names the
      // winner, and the other player's status stays blank.
      if (rec.status <= 4) {
        std::snprintf(status, sizeof status, "%s", rec.turn == s + 1 ? "Next Player" : "Last Player");
      } else if (rec.turn == s + 1) {
        std::snprintf(status, sizeof status, "The winner of %d point%s", rec.points, rec.points == 1 ? "" : "s");
      }
      setcolor(kSeatColour[s]);
      outtextxy(50, y, rec.seat_name[s]);
      const service::rec_date& d = rec.turn_end_date[s];
      const service::rec_clock& c = rec.turn_end_clock[s];
      if (d.month == 0)  // has not ended a turn in this game yet: no date to show
        std::snprintf(line, sizeof line, "%-17s      %s", "not yet", status);
      else
        std::snprintf(line, sizeof line, "%02d/%02d/%02d at %02d:%02d      %s", d.month, d.day, year(d), c.hour,
                      c.minute, status);
      outtextxy(50 + 26 * tw, y, line);
    }
    dialog_buttons buttons = status_buttons(list, seats_shown(rec), h, getmaxx() / 2);
    draw_buttons(buttons);
    show_page();
    mouse_move(buttons[0].centre_x(), buttons[0].centre_y());

    int key = 0;
    int r = wait_input(&key);
    if (r == 3) continue;
    // A key acts on the button in the row of the last click.
    int x = buttons[0].centre_x(), yc = last_y;
    if (r == 1) {
      x = screens::last_click().x;
      yc = screens::last_click().y;
      // Remembered even when the click misses the buttons, so a later key follows the newest
      // click.
      last_y = yc;
    }
    // When the remembered row lies outside both buttons, a key finds nothing and the page is drawn
    // again.
    int b = button_at(buttons, x, yc);
    if (b < 0) continue;
    screens::play_click();
    if (b == 1) return;
    hand_off(list, slot, rec.caller_seat, r == 2 && key == 'E');
    return;  // the hand-off file could not be written
  }
}

}  // namespace terminal
