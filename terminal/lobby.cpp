// The game selection screen: five lists of the caller's games, notices and
// six option buttons; rebuilt from the door's answers after every action.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "screens/grid.h"
#include "screens/help.h"
#include "terminal/term.h"

using namespace platform;

namespace terminal {

// The waiting lobby asks for the lists again every REFRESH_MS while a
// refresh costs less than QUICK_MS, so a caller sees an opponent join or move.
constexpr int REFRESH_MS = 5000;
constexpr int QUICK_MS = 300;

namespace {

struct shown_list {
  int list;
  const char* header;
  int colour;
  const char* hint1;
  const char* hint2;
  int hint_colour;
  int gap;   // lines from the second hint to the next header
  int rows;  // screen lines of numbers the list has room for
};
const shown_list kShown[5] = {
    {2, "Games you're active in:", 11, "Click on one of these games", "to see status and view game.", 3, 3, 5},
    {4, "Games it's your turn in:", 12, "Click on one of these games to", "take your turn.", 4, 3, 5},
    {5, "Games you've completed:", 15, "Click on one of these games to", "see winner.", 7, 2, 4},
    {6, "Games awaiting acceptance:", 10, "Click on one of these games to", "accept or refuse opponent.", 2, 2, 4},
    {7, "Games needing another player:", 13, "Click on one of these games", "to join in or leave game.", 5, 2, 4},
};

const char* const kStatusWords[8] = {"New Game",     "In Progress",      "You're Active In", "Claimable",
                                     "Your Turn In", "You've Completed", "Refusable",        "Waiting"};

const char* const kMessages[10][2] = {
    {"", ""},
    {"    Unable to begin a", "  new game at this time. "},
    {"     Game in use", "  by another player. "},
    {"", ""},
    {"", ""},
    {"   Maximum new games per", "  player already reached."},
    {"", ""},
    {"   Tell Sysop to increase", "  number of allowed games!"},
    {"     Maximum games per", "  player already reached."},
    {"  Maximum games waiting", "  limit already reached."},
};

const char* const kButtons[6] = {"Begin New Game", "Show Rankings", "Help", "Review Yours", "Review All", "Quit"};

// Game numbers in cells of "%3d " ten to a line; a BBS with more than 999
// games has four-digit numbers, which would run into each other there, so
// its cells are half a character wider, "%4d" and a gap of four pixels:
// ten still go to a line inside the frame, so the five lines of a list
// hold all its fifty games.
bool wide_numbers() { return run().game_count > 999; }
constexpr int NUMBERS_PER_ROW = 10;
int number_cell_w() { return wide_numbers() ? textwidth("1234") + textwidth("T") / 2 : textwidth("1234"); }

int list_length(int list) {
  int n = 0;
  while (n < LIST_SIZE && run().lists[list][n] != 0) n++;
  return n;
}

// How a shown list lays out its games: per_row to a line in cells of cell_w
// pixels, each number followed by at most name_chars of its opponent's name
// (a correspondence player knows games by opponent, not number). As few
// games go to a line as the list's rows allow, so the names get the room
// there is; a list too long for a name of one character keeps ten numbers
// to a line.
struct list_layout {
  int per_row;
  int cell_w;
  int name_chars;
};
list_layout layout_of(const shown_list& s) {
  const lobby_state& lb = lobby();
  int n = list_length(s.list);
  int per_row = n <= s.rows ? 1 : (n + s.rows - 1) / s.rows;
  int cw = textwidth("T");
  int number_w = textwidth(wide_numbers() ? "1234" : "123");
  if (per_row <= NUMBERS_PER_ROW) {
    int cell = (getmaxx() - lb.margin - lb.list_left) / per_row;
    // One blank after the number, one before the next cell's number.
    int chars = (cell - number_w - 2 * cw) / cw;
    if (chars >= 1) return {per_row, cell, chars};
  }
  return {NUMBERS_PER_ROW, number_cell_w(), 0};
}

// A name cut to `chars` whole characters, without blanks left at its end.
std::string cut_name(const std::string& name, int chars) {
  std::string t = name.substr(0, static_cast<size_t>(chars));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The opponent of each game and how a finished one ended, asked once and
// again only when the game's status changed.
struct known_name {
  bool known = false;
  int8_t status = 0;
  std::string name;
  uint8_t end = lnk::GAME_END_NONE;
  bool news = false;    // the door has news of its end for the caller, not yet shown
  bool queued = false;  // waiting in the context's news
};

}  // namespace

// tvxterm's context: the run values, the lobby's lists, counters and layout,
// and what the lobby keeps of the door's answers.
struct lobby_context {
  run_values run;
  lobby_state lobby;
  struct {
    int64_t at_ms = 0;           // when the lists were last asked for
    int64_t cost_ms = QUICK_MS;  // and what that cost
  } refresh;
  known_name names[MAX_GAMES];
  // Finished games whose end the caller is to be told of, in the order
  // found; one is shown each time the lobby is drawn without a message of
  // its own.
  std::vector<int> news;
};

namespace {
lobby_context* g_current = nullptr;  // what run() and lobby() reach

lobby_context& current() {
  if (!g_current) {
    // tvxterm and every test set a context at start; none is a programming error.
    std::fputs("tvxterm: no lobby context (lobby_create, lobby_set_current)\n", stderr);
    std::abort();
  }
  return *g_current;
}
}  // namespace

lobby_context* lobby_create() {
  lobby_context* ctx = new lobby_context;
  if (!g_current) g_current = ctx;
  return ctx;
}

void lobby_destroy(lobby_context* ctx) {
  if (g_current == ctx) g_current = nullptr;
  delete ctx;
}

void lobby_set_current(lobby_context* ctx) { g_current = ctx; }
lobby_context* lobby_current() { return g_current; }

run_values& run() { return current().run; }
lobby_state& lobby() { return current().lobby; }

namespace {

bool same_player(const char* a, const char* b) {
  auto trimmed = [](const char* s) {
    std::string t = s;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  };
  return trimmed(a) == trimmed(b);
}

// The other seat's name for the caller's games; the originator's for a game
// of others that needs a player; "" while nobody else is in it.
const known_name& facts_of(int slot) {
  known_name& k = current().names[slot];
  int8_t st = lobby().status[slot];
  if (k.known && k.status == st) return k;
  uint8_t d[lnk::SLOT_SIZE];
  lnk::encode_slot(slot, d);
  static uint8_t reply[lnk::REPLY_BUF];
  int n = req_reply(lnk::SendReview, d, sizeof d, reply);
  lnk::review_reply v = lnk::decode_review(reply, n < 0 ? 0 : n);
  const char* me = run().caller_name;
  k.name = same_player(v.seat_name[0], me) ? v.seat_name[1] : v.seat_name[0];
  k.end = v.end;
  k.news = v.news;
  k.known = true;
  k.status = st;
  return k;
}

const std::string& opponent_of(int slot) { return facts_of(slot).name; }

// The caller's finished games (the completed list) whose end the door has
// news of: queued to be shown.
void look_for_news() {
  const int16_t* done = run().lists[5];
  for (int i = 0; i < LIST_SIZE && done[i] != 0; i++) {
    if (done[i] < 0) continue;
    int slot = done[i] - 1;
    known_name& k = current().names[slot];
    facts_of(slot);
    if (k.news && !k.queued) {
      k.queued = true;
      current().news.push_back(slot);
    }
  }
}

// The next news as the lobby's two message lines, told to the door as
// shown; false when there is none.
bool next_news(std::string* first, std::string* second) {
  std::vector<int>& news = current().news;
  while (!news.empty()) {
    int slot = news.front();
    news.erase(news.begin());
    known_name& k = current().names[slot];
    k.queued = false;
    if (!k.news) continue;
    k.news = false;
    const char* how = k.end == lnk::GAME_END_DROPPED    ? "  declined your double."
                      : k.end == lnk::GAME_END_RESIGNED ? "  resigned the game."
                                                        : "  claimed your forfeit.";
    char line[64];
    std::snprintf(line, sizeof line, "  Game %d: %s", slot + 1, k.name.c_str());
    *first = line;
    *second = how;
    req_slot(lnk::ResultSeen, slot);
    return true;
  }
  return false;
}

}  // namespace

const char* status_word(int status) {
  if (status < 0) status = -status;
  return status < 8 ? kStatusWords[status] : "";
}

const char* lobby_message_line(int message, int line) {
  if (message < 0 || message > 9) return "";
  return kMessages[message][line ? 1 : 0];
}

void build_lists(const int8_t* status, int count) {
  run_values& r = run();
  lobby_state& lb = lobby();
  std::memset(r.lists, 0, sizeof r.lists);
  lb.occupied = lb.own_unfinished = lb.waiting = lb.own_waiting = 0;
  int fill[LIST_COUNT] = {};
  auto put = [&](int list, int limit, int slot, int s) {
    if (fill[list] >= limit) return;
    int e = slot + 1;
    r.lists[list][fill[list]++] = static_cast<int16_t>(s < 0 ? -e : e);
  };
  for (int slot = 0; slot < count; slot++) {
    int s = status[slot];
    int a = s < 0 ? -s : s;
    lb.status[slot] = static_cast<int8_t>(s);
    if (a >= 1 && a <= 8) lb.occupied++;
    if (s >= 1 && s <= 8 && s != 5) lb.own_unfinished++;
    if (a == 7) lb.waiting++;
    if (s == 7) lb.own_waiting++;
    if (s >= 2 && s <= 4) put(2, LIST_SIZE, slot, s);
    if (a == 3) put(3, LIST_SIZE, slot, s);
    if (s >= 3 && s <= 4) put(4, LIST_SIZE, slot, s);
    if (s == 5) put(5, 30, slot, s);
    if (s == 6) put(6, 30, slot, s);
    if (s == 7 || s == -7) put(7, LIST_SIZE, slot, s);
  }
}

void rebuild_lists() {
  int64_t start = clock_ms();
  static uint8_t reply[lnk::REPLY_BUF];
  static int8_t table[MAX_GAMES];
  int n = req_reply(lnk::SendStatus, nullptr, 0, reply);
  int count = run().game_count;
  lnk::decode_status(reply, n, count, table);
  build_lists(table, count);
  look_for_news();
  n = req_reply(lnk::SendMinsLeft, nullptr, 0, reply);
  lnk::mins_left_reply m = lnk::decode_mins_left(reply, n);
  lobby().mins_left = m.mins_left;
  lobby().mins_event = m.mins_event;
  current().refresh.at_ms = clock_ms();
  current().refresh.cost_ms = current().refresh.at_ms - start;
}

int lobby_refresh_due_ms() {
  if (current().refresh.cost_ms >= QUICK_MS) return -1;
  int64_t left = current().refresh.at_ms + REFRESH_MS - clock_ms();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool lobby_refresh() {
  run_values& r = run();
  int16_t before[LIST_COUNT][LIST_SIZE];
  std::memcpy(before, r.lists, sizeof before);
  int left = lobby().mins_left, event = lobby().mins_event;
  rebuild_lists();
  // News still waiting is shown at the next drawing.
  return std::memcmp(before, r.lists, sizeof before) != 0 || left != lobby().mins_left ||
         event != lobby().mins_event || !current().news.empty();
}

void draw_button(int left, int top, int right, int bottom, const char* label) {
  setfillstyle(SOLID_FILL, DARKGRAY);
  bar(left, top, right, bottom);
  setcolor(LIGHTRED);
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  rectangle(left, top, right, bottom);
  setcolor(YELLOW);
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  outtextxy((left + right) / 2, (top + bottom) / 2, label);
  settextjustify(LEFT_TEXT, TOP_TEXT);
}

// Drawn on the hidden page, so the pointer stays as it is until show_page.
void begin_page(const char* title, int title_y) {
  int page = 1 - getvisualpage();
  setactivepage(page);
  screens::framed_screen();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 2);
  settextjustify(CENTER_TEXT, TOP_TEXT);
  setcolor(YELLOW);
  outtextxy(getmaxx() / 2, title_y, title);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(LEFT_TEXT, TOP_TEXT);
}

void show_page() {
  int page = getactivepage();
  setvisualpage(page);
  mouse_page(page);
  // Releases from before the picture changed must not choose on the new one.
  int st, cnt, x, y;
  mouse_releases(0, &st, &cnt, &x, &y);
  mouse_releases(1, &st, &cnt, &x, &y);
  mouse_show();
}

void draw_lobby() {
  lobby_state& lb = lobby();
  begin_page("Backgammon Game Selection", 12);
  int h = textheight("T") + 3;
  int m = 2 * textwidth("T");
  int L = m + textwidth("Click on one of these games to") + textwidth("T");
  lb.line_h = h;
  lb.margin = m;
  lb.list_left = L;
  int y = 12 + (7 * h) / 2;
  for (const shown_list& s : kShown) {
    lb.list_y[s.list] = y;
    setcolor(s.colour);
    outtextxy(m, y, s.header);
    setcolor(s.hint_colour);
    outtextxy(m, y + h, s.hint1);
    outtextxy(m, y + 2 * h, s.hint2);
    y += (2 + s.gap) * h;
  }
  lb.other_y = y;
  setcolor(LIGHTBLUE);
  outtextxy(m, y, "Other options:");
  setcolor(WHITE);
  char line[64];
  std::string news1, news2;
  if (lb.message) {
    outtextxy(m, y + h, lobby_message_line(lb.message, 0));
    outtextxy(m, y + 2 * h, lobby_message_line(lb.message, 1));
  } else if (next_news(&news1, &news2)) {
    outtextxy(m, y + h, news1.c_str());
    outtextxy(m, y + 2 * h, news2.c_str());
  } else {
    if (lb.mins_left <= 9) {
      std::snprintf(line, sizeof line, "  Only %d minutes left.", lb.mins_left);
      outtextxy(m, y + h, line);
    }
    if (lb.mins_event <= 14) {
      std::snprintf(line, sizeof line, "  Event in %d minutes.", lb.mins_event);
      outtextxy(m, y + 2 * h, line);
    }
  }
  lb.message = 0;

  lb.cell_w = (getmaxx() - m - L) / 3;
  lb.buttons_top = y + h - h / 2;
  // The whole drawn second row chooses, down to its bottom edge.
  lb.buttons_bottom = lb.buttons_top + 4 * h + 1;
  for (int i = 0; i < 6; i++) {
    int row = i / 3, col = i % 3;
    int top = lb.buttons_top + row * 2 * h;
    int left = L + col * lb.cell_w;
    draw_button(left, top, left + lb.cell_w, top + 2 * h, kButtons[i]);
  }

  const run_values& r = run();
  for (const shown_list& s : kShown) {
    // Only the list's rows are drawn: more would run into the next list or the buttons.
    const list_layout lay = layout_of(s);
    for (int i = 0; i < s.rows * lay.per_row && i < LIST_SIZE && r.lists[s.list][i] != 0; i++) {
      int e = r.lists[s.list][i];
      int game = e < 0 ? -e : e;
      setcolor(e < 0 ? s.colour - 8 : s.colour);
      std::snprintf(line, sizeof line, wide_numbers() ? "%4d" : "%3d ", game);
      std::string text = line;
      if (lay.name_chars > 0) {
        std::snprintf(line, sizeof line, wide_numbers() ? "%4d " : "%3d ", game);
        text = line + cut_name(opponent_of(game - 1), lay.name_chars);
      }
      outtextxy(L + (i % lay.per_row) * lay.cell_w, lb.list_y[s.list] + (i / lay.per_row) * h, text.c_str());
    }
  }
  show_page();
}

void pointer_to_start() {
  const lobby_state& lb = lobby();
  // In a window the caller's pointer is left where it is: never put on Quit.
  if (!display_owns_pointer()) return;
  if (run().lists[4][0] != 0)
    mouse_move(lb.list_left + 18, lb.list_y[4] + 6);
  else
    mouse_move(getmaxx() - 80, lb.buttons_top + 2 * lb.line_h + lb.line_h / 2);
}

void lobby_click(int x, int y) {
  lobby_state& lb = lobby();
  run_values& r = run();
  int h = lb.line_h;
  int L = lb.list_left;
  if (x <= L || x >= getmaxx() - lb.margin) return;
  if (y >= lb.buttons_top && y < lb.buttons_bottom) {
    int col = (x - L) / lb.cell_w;
    if (col > 2) col = 2;
    int cell = col + (y >= lb.buttons_top + 2 * h ? 3 : 0);
    screens::play_click();
    switch (cell) {
      case 0: new_game(new_game_options{}); break;  // rebuilds the lists itself
      case 1: show_rankings(); break;
      case 2:
        setactivepage(getvisualpage());
        screens::help_screen("tvxhelp1.hlp", 'S');
        break;
      case 3: review(0); break;
      case 4: review(1); break;
      case 5:
        req(lnk::QuitProg);
        r.quit = 1;
        break;
    }
    // Back from a page: the games as they are now, not as they were.
    if (cell != 0 && cell != 5) rebuild_lists();
    return;
  }
  int list = -1;
  list_layout lay{};
  for (int i = 0; i < 5; i++) {
    int top = lb.list_y[kShown[i].list] - 3;
    int bottom = (i < 4 ? lb.list_y[kShown[i + 1].list] : lb.other_y) - 3;
    if (y >= top && y < bottom) {
      list = kShown[i].list;
      lay = layout_of(kShown[i]);
    }
  }
  if (list < 0) return;
  // A game's whole cell chooses it, its name too.
  int column = (x - L) / lay.cell_w;
  if (column >= lay.per_row) return;  // right of the last cell
  int index = ((y - lb.list_y[list] + 3) / h) * lay.per_row + column;
  if (index < 0 || index >= LIST_SIZE) return;
  int e = r.lists[list][index];
  if (e == 0) return;
  // An entry after the list's end is no game either.
  for (int i = 0; i < index; i++)
    if (r.lists[list][i] == 0) return;
  screens::play_click();
  int slot = (e < 0 ? -e : e) - 1;
  int cx = x, cy = y;
  if (list == 2 || list == 4 || list == 5) {
    game_status_page(list, slot);
    rebuild_lists();
  } else {
    uint8_t d[lnk::SLOT_SIZE];
    lnk::encode_slot(slot, d);
    if (req_byte(lnk::LockGame, d, sizeof d) == lnk::LOCK_IN_USE) {
      lb.message = 2;
      return;
    }
    // With the lock held the game can change no more: a game that changed
    // since the screen was drawn (joined, accepted) is not offered the
    // choices of the list it left; the screen is drawn again as it is now.
    rebuild_lists();
    int now = lb.status[slot];
    bool still = list == 6 ? now == 6 : (now == 7 || now == -7);
    if (still) game_options_page(list, slot);
    req_slot(lnk::UnlockGame, slot);
    rebuild_lists();
  }
  mouse_move(cx, cy);
}

}  // namespace terminal
