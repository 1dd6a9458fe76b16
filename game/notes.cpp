// The player messages: the page buffer and its editing steps, the editor
// screen inside the message panel, sending a note, and the reader.
//
// [SECTION] page buffer  [SECTION] editing  [SECTION] screen  [SECTION] editor  [SECTION] reader
#include "game/notes.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "game/door_turn.h"
#include "game/state.h"
#include "game/turn.h"
#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "screens/grid.h"
#include "screens/panel.h"
#include "service/record.h"

namespace game {

using namespace screens;

using namespace platform;

namespace {

// The notes' module state, owned here: the page shared by the editor and
// the reader, and whether the panel shows a note that was read.
struct notes_state {
  note_page page;
  // Cleared when the editor or the reader starts and set only at the end of read_message, so
  // message_panel_click reacts only while a fetched note is on display.
  bool note_shown = false;
};
notes_state n;

// Split marks and row-end zeros count as blank, so a row holding nothing but a split mark is empty
// to row_blank, page_text_len and Backspace.
bool blank(uint8_t c) { return c == ' ' || c == SPLIT_MARK || c == 0; }

// ---- [SECTION] page buffer ----

int stride(const note_page& p) { return p.columns + 1; }

// Rows are 1-based. The result has exactly `columns` characters without the zero byte, so callers
// may index its last column without a length check.
std::string row_get(const note_page& p, int r) {
  return std::string(reinterpret_cast<const char*>(&p.buf[(r - 1) * stride(p)]), static_cast<size_t>(p.columns));
}

// Short text is padded with spaces and long text is cut at the row's width. The closing zero is
// written again each time, which keeps the row valid for draw_row's check.
void row_set(note_page* p, int r, const std::string& text) {
  uint8_t* d = &p->buf[(r - 1) * stride(*p)];
  for (int c = 0; c < p->columns; ++c) d[c] = c < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[c]) : ' ';
  d[p->columns] = 0;
}

// Returns the 1-based column of the last character that is not blank, or 0 for an empty row. The
// value also serves as the length of the row's text.
int last_nonblank(const std::string& s) {
  for (int i = static_cast<int>(s.size()) - 1; i >= 0; --i)
    if (!blank(static_cast<uint8_t>(s[i]))) return i + 1;
  return 0;
}

bool row_blank(const note_page& p, int r) { return last_nonblank(row_get(p, r)) == 0; }

// Drops trailing spaces; a split mark at the end stays, it ends a paragraph.
std::string rtrim(std::string s) {
  size_t end = s.find_last_not_of(' ');
  s.resize(end == std::string::npos ? 0 : end + 1);
  return s;
}

// Removes row r; the rows below move up and a blank row enters at the bottom.
void remove_row(note_page* p, int r) {
  // Copying from the top down reads each row before it is overwritten.
  for (int k = r; k < p->rows; ++k) row_set(p, k, row_get(*p, k + 1));
  row_set(p, p->rows, "");
}

// Opens a blank row at r; the rows below move down and the last falls off.
void open_row(note_page* p, int r) {
  // This runs from the bottom up for the same reason: the other direction would copy row r into
  // every row below it.
  for (int k = p->rows; k > r; --k) row_set(p, k, row_get(*p, k - 1));
  row_set(p, r, "");
}

// Puts `words` in front of row r (one blank between unless the row begins
// with one); what no longer fits goes on to the next row the same way, and
// past the last row it is lost.
void prepend(note_page* p, int r, std::string words) {
  if (r > p->rows || words.empty()) return;
  std::string old = row_get(*p, r);
  std::string joined = words + (blank(static_cast<uint8_t>(old[0])) ? "" : " ") + old;
  joined = rtrim(joined);
  if (static_cast<int>(joined.size()) <= p->columns) {
    row_set(p, r, joined);
    return;
  }
  // Break after the last blank that leaves a fitting row; a single word
  // longer than a row is cut.
  int cut = p->columns;
  // The search starts one past the last column, since a blank there means the row is exactly full.
  // With 10 columns and "hello big world", index 10 is 'w' and index 9 is a blank, so the cut is
  // 9: "hello big" stays and "world" goes on to the next row.
  for (int i = p->columns; i > 0; --i)
    if (joined[i] == ' ') {
      cut = i;
      break;
    }
  std::string rest = joined.substr(static_cast<size_t>(cut));
  size_t start = rest.find_first_not_of(' ');
  row_set(p, r, joined.substr(0, static_cast<size_t>(cut)));
  if (start != std::string::npos) prepend(p, r + 1, rest.substr(start));
}

// The start (1-based) of the word that ends at column `end` of row r.
int word_start(const std::string& s, int end) {
  // s[c - 2] is the character just before 1-based column c. The walk stops at column 1, so a
  // result of 1 means the word begins the row and has nothing in front of it to stay behind.
  int c = end;
  while (c > 1 && !blank(static_cast<uint8_t>(s[c - 2]))) --c;
  return c;
}

}  // namespace

void page_init(note_page* p, int columns, int rows) {
  p->columns = columns < 1 ? 1 : columns;
  p->rows = rows < 1 ? 1 : rows;
  // The buffer includes the two spare rows, and each row's last byte is then set to zero. With 10
  // columns the stride is 11, so the zeros are at indexes 10, 21 and so on.
  p->buf.assign(static_cast<size_t>((p->rows + 2) * stride(*p)), ' ');
  for (int r = 1; r <= p->rows + 2; ++r) p->buf[r * stride(*p) - 1] = 0;
  p->insert = true;
  p->col = p->row = 1;
}

// There is no range check: column `columns` + 1 is the row's zero byte, so a caller must handle a
// cursor standing there before it writes.
uint8_t& page_at(note_page* p, int row, int col) { return p->buf[(row - 1) * stride(*p) + col - 1]; }

int page_text_len(const note_page& p) {
  // The scan covers the visible rows only, not the two spare ones. The result is a buffer offset
  // that includes the zero bytes of earlier rows: with 10 columns, text ending at row 2, column 3
  // gives 11 + 3 = 14.
  for (int i = p.rows * stride(p) - 1; i >= 0; --i)
    if (!blank(p.buf[i])) return i + 1;
  return 0;
}

std::vector<uint8_t> page_row_text(const note_page& p, int row) {
  std::vector<uint8_t> out;
  for (int c = 0; c < p.columns; ++c) {
    uint8_t ch = p.buf[(row - 1) * stride(p) + c];
    // Control codes, split marks and bytes outside printable ASCII become spaces, so every column
    // keeps its place and no zero can end the drawn string early.
    out.push_back(ch < 32 || ch >= 127 ? ' ' : ch);
  }
  return out;
}

// ---- [SECTION] editing ----

namespace {

void cursor_advance(note_page* p) {
  if (p->col < p->columns) {
    ++p->col;
  } else if (p->row < p->rows) {
    p->col = 1;
    ++p->row;
  } else {
    // At the end of the page the cursor rests one past the last column. type_char takes that
    // position on the last row as a full page and refuses the key.
    p->col = p->columns + 1;
  }
}

bool type_char(note_page* p, uint8_t ch) {
  if (p->col > p->columns) {
    if (p->row >= p->rows) return false;  // past the last column of the last row
    p->col = 1;
    ++p->row;
  }
  int r = p->row;
  // Overwrite mode replaces one character in place and never wraps words or shifts text.
  if (!p->insert) {
    page_at(p, r, p->col) = ch;
    cursor_advance(p);
    return true;
  }
  std::string s = row_get(*p, r);
  // A word broken at the previous row's end is joined to this one first.
  if (p->col == 1 && r > 1) {
    std::string prev = row_get(*p, r - 1);
    // A character in the previous row's last column means the word being typed ran into the edge.
    // A split mark there counts as blank, so a finished paragraph is not joined.
    if (!blank(static_cast<uint8_t>(prev[p->columns - 1]))) {
      int ws = word_start(prev, p->columns);
      if (ws > 1) {
        std::string word = prev.substr(static_cast<size_t>(ws - 1));
        row_set(p, r - 1, prev.substr(0, static_cast<size_t>(ws - 1)));
        prepend(p, r, word);
        s = row_get(*p, r);
        size_t b = s.find(' ');
        p->col = b == std::string::npos ? p->columns : static_cast<int>(b) + 1;
      }
    }
  }
  // Word wrap keeps words whole before the insertion.
  if (!blank(static_cast<uint8_t>(s[p->columns - 1]))) {
    bool blank_follows = false;
    for (int c = p->col; c <= p->columns; ++c) blank_follows = blank_follows || s[c - 1] == ' ';
    int ws = word_start(s, p->columns);
    // A space between the cursor and the row's end means the last word is not the one being
    // edited. It goes down alone and the cursor stays where it is.
    if (blank_follows && ws > 1 && r < p->rows) {
      std::string word = s.substr(static_cast<size_t>(ws - 1));
      row_set(p, r, s.substr(0, static_cast<size_t>(ws - 1)));
      prepend(p, r + 1, word);
    } else if (!blank_follows && r < p->rows) {
      // Here the cursor is inside the last word, so that word and the cursor go down together.
      // With the cursor at column 9 and the word starting at 7, the new column is 9 - 7 + 1 = 3.
      // Raising r as well makes the insertion below use the new row.
      int cs = word_start(s, p->col);
      if (cs > 1) {
        std::string word = s.substr(static_cast<size_t>(cs - 1));
        row_set(p, r, s.substr(0, static_cast<size_t>(cs - 1)));
        prepend(p, r + 1, word);
        p->col = p->col - cs + 1;
        p->row = ++r;
      }
    }
    s = row_get(*p, r);
  }
  s.insert(static_cast<size_t>(p->col - 1), 1, static_cast<char>(ch));
  // On the last row no word can move down, so a character pushed past the edge is cut here.
  row_set(p, r, s.substr(0, static_cast<size_t>(p->columns)));
  cursor_advance(p);
  return true;
}

bool enter_key(note_page* p) {
  int r = p->row;
  bool changed = false;
  // With the cursor past the last column there is nothing to split: Enter then only moves the
  // cursor and reports no change.
  if (p->col <= p->columns) {
    std::string s = row_get(*p, r);
    if (r < p->rows) {
      open_row(p, r + 1);
      row_set(p, r + 1, s.substr(static_cast<size_t>(p->col - 1)));
      std::string head = s.substr(0, static_cast<size_t>(p->col - 1));
      // The head has at most `columns` - 1 characters here, so the split mark always fits in the
      // row.
      head.push_back(static_cast<char>(SPLIT_MARK));
      row_set(p, r, head);
    } else {
      // The last row has no row below to take the tail, so the text from the cursor on is dropped
      // and no split mark is set.
      row_set(p, r, s.substr(0, static_cast<size_t>(p->col - 1)));
    }
    changed = true;
  }
  p->col = 1;
  if (p->row < p->rows) ++p->row;
  return changed;
}

bool backspace_key(note_page* p) {
  int r = p->row;
  std::string s = row_get(*p, r);
  if (p->col >= 2) {
    int c = p->col - 1;
    if (c <= p->columns) s.erase(static_cast<size_t>(c - 1), 1);
    row_set(p, r, s);
    p->col = c;
    return true;
  }
  // At column 1 Backspace removes only an empty row. A row with text is left alone and not joined
  // to the one above.
  if (!row_blank(*p, r)) return false;
  remove_row(p, r);
  if (r > 1) {
    p->row = r - 1;
    p->col = p->columns + 1;
  }
  return true;
}

bool del_key(note_page* p) {
  int r = p->row;
  std::string s = row_get(*p, r);
  // Text at or after the cursor means an ordinary delete that closes the gap. A split mark is not
  // text here, so Del at the end of a paragraph goes on to the join below.
  if (p->col <= p->columns && last_nonblank(s) >= p->col) {
    s.erase(static_cast<size_t>(p->col - 1), 1);
    row_set(p, r, s);
    return true;
  }
  // The row is blank from the cursor on: pull the following words up.
  struct word {
    std::string text;
    int row, col;
  };
  std::vector<word> words;
  bool stop = false;
  for (int k = r + 1; k <= p->rows && !stop; ++k) {
    std::string t = row_get(*p, k);
    int c = 0;
    while (c < p->columns && !stop) {
      while (c < p->columns && t[c] == ' ') ++c;
      if (c >= p->columns) break;
      int b = c;
      while (c < p->columns && t[c] != ' ' && static_cast<uint8_t>(t[c]) != SPLIT_MARK) ++c;
      // The mark is kept as part of its word, so the paragraph end travels with the text, and
      // collecting stops there to leave later paragraphs untouched.
      if (c < p->columns && static_cast<uint8_t>(t[c]) == SPLIT_MARK) {
        ++c;
        stop = true;
      }
      words.push_back({t.substr(static_cast<size_t>(b), static_cast<size_t>(c - b)), k, b + 1});
    }
  }
  if (words.empty()) return false;
  // All collected words are erased before any is placed, because a new position may overlap the
  // old position of a word still to come.
  for (const word& w : words)
    for (size_t i = 0; i < w.text.size(); ++i) page_at(p, w.row, w.col + static_cast<int>(i)) = ' ';
  int wr = r, wc = p->col > p->columns ? p->columns + 1 : p->col;
  for (const word& w : words) {
    int len = static_cast<int>(w.text.size());
    // A word must end within the row: with 10 columns and wc at 6, five letters end at column 10
    // and fit, while six would reach 11 and start the next row. A cursor past the last column
    // therefore always begins on the next row.
    if (wc + len - 1 > p->columns) {
      ++wr;
      wc = 1;
    }
    if (wr > p->rows) break;
    for (int i = 0; i < len && wc + i <= p->columns; ++i) page_at(p, wr, wc + i) = static_cast<uint8_t>(w.text[i]);
    wc += len + 1;
  }
  int from_row = words.back().row;
  // If the text now ends above the row the last word came from and that row is empty, it is closed
  // up so that no gap is left before the following text.
  if (wr < from_row && from_row <= p->rows && row_blank(*p, from_row)) remove_row(p, from_row);
  return true;
}

}  // namespace

bool page_key(note_page* p, int key) {
  switch (key) {
    case KEY_ENTER:
      return enter_key(p);
    case KEY_BACKSPACE:
      return backspace_key(p);
    case KEY_DEL:
      return del_key(p);
    case KEY_LEFT:
      if (p->col > 1) --p->col;
      return false;
    case KEY_RIGHT:
      if (p->col <= p->columns) ++p->col;
      return false;
    case KEY_UP:
      if (p->row > 1) --p->row;
      return false;
    case KEY_DOWN:
      if (p->row < p->rows) ++p->row;
      return false;
    case KEY_HOME:
      if (p->col == 1)
        p->row = 1;
      else
        p->col = 1;
      return false;
    case KEY_END: {
      int end = last_nonblank(row_get(*p, p->row)) + 1;
      if (end > p->columns + 1) end = p->columns + 1;
      if (p->col == end && p->row < p->rows) {
        int last = 0;
        for (int r = 1; r <= p->rows; ++r)
          if (!row_blank(*p, r)) last = r;
        p->row = last + 1 > p->rows ? p->rows : last + 1;
        p->col = 1;
      } else {
        p->col = end;
      }
      return false;
    }
    case KEY_PGUP:
    case KEY_PGDN:
      p->row = 1;
      return false;
    case KEY_INS:
      p->insert = !p->insert;
      return false;
    default:
      // The code page's characters too ("é" arrives as 0x82), not DEL.
      if (key >= 32 && key < 256 && key != 127) return type_char(p, static_cast<uint8_t>(key));
      return false;
  }
}

// ---- [SECTION] screen ----

namespace {

struct text_area {
  int cw, lh, left, right, top, bottom;
};

text_area area() {
  // The font is set before measuring, so cell sizes match what is drawn later. Callers of area()
  // also rely on this for their own text output.
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  text_area a{};
  const panel_rect& pr = panel();
  a.cw = textwidth("T");
  a.lh = textheight("T") + 3;
  a.left = pr.left + 2;
  a.right = pr.right - 1;
  // One and a half line heights stay free for the date heading. A font height of 8 gives lh = 11,
  // so the text starts 11 + 5 = 16 pixels below the panel's top.
  a.top = pr.top + a.lh + a.lh / 2;
  a.bottom = pr.bottom - a.lh - 2;
  return a;
}

constexpr int TEXT_BG = BLUE;
constexpr int TEXT_FG = YELLOW;

// This is the roller's seat number, not a drawing colour; choice_colour turns it into one before
// setcolor.
int rolled_last_colour() { return gs().roller; }

// Callers draw on hidden page 1 and finish here, so the screen changes in one step. Page 0 is left
// active for whatever draws next.
void copy_to_shown(int l, int t, int r, int b) {
  std::vector<uint8_t> img(imagesize(l, t, r, b));
  setactivepage(1);
  getimage(l, t, r, b, img.data());
  setactivepage(0);
  putimage(l, t, img.data(), COPY_PUT);
}

void draw_frame(const char* date, const char* clock) {
  text_area a = area();
  const panel_rect& pr = panel();
  mouse_hide();
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  setactivepage(1);
  // The viewport is narrowed to the panel so that clearviewport erases nothing else, then widened
  // again because the drawing below uses full-screen coordinates.
  setviewport(pr.left, pr.top, pr.right, pr.bottom, 1);
  clearviewport();
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  char head[64];
  std::snprintf(head, sizeof head, "Date: %s     Time: %s", date, clock);
  settextjustify(CENTER_TEXT, TOP_TEXT);
  setcolor(choice_colour(rolled_last_colour()));
  outtextxy(pr.left + pr.width() / 2, pr.top + 3, head);
  setfillstyle(SOLID_FILL, TEXT_BG);
  bar(a.left - 2, a.top - 3, a.right + 2, a.bottom - 7);
  copy_to_shown(pr.left, pr.top, pr.right, pr.bottom);
  set_panel_dirty(true);
  mouse_show();
}

void await_key() {
  int k = key_read();
  // An extended key arrives as a zero followed by its scan code; both are taken so the second is
  // not read as a separate key.
  if (k == 0) key_read();
}

// One row of the page on the hidden page, then its strip on the shown page.
void draw_row(const note_page& p, int r) {
  text_area a = area();
  // A row's last byte must be zero. Any other value means something wrote across the row boundary;
  // the user is told, and the row is drawn after a key press.
  if (p.buf[static_cast<size_t>(r * stride(p) - 1)] != 0) {
    msg_status_line("Notes corrupt", -1);
    await_key();
  }
  int y = a.top + (r - 1) * a.lh;
  mouse_hide();
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  setactivepage(1);
  setfillstyle(SOLID_FILL, TEXT_BG);
  bar(a.left, y, a.right, y + a.lh - 1);
  std::vector<uint8_t> t = page_row_text(p, r);
  std::string s(t.begin(), t.end());
  settextjustify(LEFT_TEXT, TOP_TEXT);
  setcolor(TEXT_FG);
  outtextxy(a.left, y, s.c_str());
  copy_to_shown(a.left, y, a.right, y + a.lh - 1);
  mouse_show();
}

void draw_page(const note_page& p) {
  for (int r = 1; r <= p.rows; ++r) draw_row(p, r);
}

void cursor_to_screen(const note_page& p) {
  text_area a = area();
  int x = a.left + (p.col - 1) * a.cw, y = a.top + (p.row - 1) * a.lh;
  moveto(x, y);
  // The mouse pointer doubles as the text cursor, so it has to follow each cursor move.
  mouse_move(x, y);
}

void editing_status(const note_page& p) {
  char text[64];
  std::snprintf(text, sizeof text, " Press ESC when done.   Insert: %s", p.insert ? "On " : "Off");
  msg_status_line(text, rolled_last_colour());
}

int read_editor_key() {
  int k = key_read();
  if (k == 0) return EXTENDED_KEY + key_read();
  return k;
}

}  // namespace

// ---- [SECTION] editor ----

namespace {

// A note from sender_seat to the other seat, dated now.
service::msg_header new_header(int sender_seat) {
  dos_date dd;
  dos_time dt;
  getdate(&dd);
  gettime(&dt);
  service::msg_header h{};
  std::snprintf(h.msg_date, sizeof h.msg_date, "%02u/%02u", static_cast<unsigned>(dd.da_mon) % 100u,
                static_cast<unsigned>(dd.da_day) % 100u);
  std::snprintf(h.msg_clock, sizeof h.msg_clock, "%02u:%02u", dt.ti_hour % 100u, dt.ti_min % 100u);
  h.from_seat = static_cast<int16_t>(sender_seat);
  h.to_seat = static_cast<int16_t>(rules::other_seat(sender_seat));
  return h;
}

enum edit_step { EDIT_ON, EDIT_ABORT, EDIT_SEND };

// Esc's question: abort, edit on (from the page's start) or send.
edit_step ask_after_escape(note_page& p) {
  msg_status_line("Enter (A)bort, (E)dit or (S)end.", rolled_last_colour());
  for (;;) {
    int q = read_editor_key();
    if (q == 'e' || q == 'E') {
      p.col = p.row = 1;
      editing_status(p);
      return EDIT_ON;
    }
    if (q == 'a' || q == 'A' || q == KEY_ESC) return EDIT_ABORT;
    if (q == 's' || q == 'S') return EDIT_SEND;
  }
}

void edit_key(note_page& p, int k) {
  int before_row = p.row;
  bool changed = page_key(&p, k);
  if (k == KEY_INS) editing_status(p);
  // Enter, Del, Backspace and wrapping may move rows: redraw the page;
  // a plain keystroke redraws its row.
  if (k == KEY_ENTER || k == KEY_DEL || k == KEY_BACKSPACE || k == KEY_PGUP || k == KEY_PGDN ||
      (changed && (p.row != before_row || !p.insert))) {
    draw_page(p);
  } else if (changed) {
    for (int r = before_row; r <= p.rows; ++r) draw_row(p, r);
  }
}

// Sends the page's len bytes and tells whether the service stored them.
void send_note(service::msg_header h, const note_page& p, int len) {
  h.text_len = static_cast<int16_t>(len);
  uint8_t hb[service::MSG_HEADER_SIZE];
  service::encode_msg_header(h, hb);
  lnk::send_frame(lnk::MsgHeader, hb, sizeof hb);
  lnk::send_frame(lnk::MsgData, p.buf.data(), len);
  // The service answers whether the note is stored (a full disk keeps it out).
  uint8_t stored = lnk::NOTE_NOT_STORED;
  lnk::receive_link_byte(&stored);
  if (stored == lnk::NOTE_STORED) {
    msg_direct("Message has been sent.", -1);
  } else if (stored == lnk::NOTE_FILE_FULL) {
    // The reason under the notice: the notes already waiting must be read first.
    msg_high("Message has not been sent.", rolled_last_colour());
    msg_below("Too many notes are waiting in this game.", rolled_last_colour(), 14);
  } else {
    msg_direct("Message has not been sent.", rolled_last_colour());
  }
}

}  // namespace

void edit_message(int sender_seat) {
  n.note_shown = false;
  note_page& p = n.page;
  text_area a = area();
  page_init(&p, (a.right - a.left) / a.cw, (a.bottom - a.top) / a.lh);
  service::msg_header h = new_header(sender_seat);
  draw_frame(h.msg_date, h.msg_clock);
  editing_status(p);
  mouse_limits(a.left, a.top + 2, a.right - 4, a.bottom - 8);
  mouse_pointer_shape(TEXT_BAR_HOT_X, TEXT_BAR_HOT_Y, TEXT_BAR_MASKS);
  cursor_to_screen(p);
  mouse_show();  // the command hid the pointer; here it is the text cursor

  edit_step step = EDIT_ON;
  while (step == EDIT_ON) {
    idle_check();
    if (poll_click()) {
      const click_info& c = last_click();
      int col = (c.x - a.left + 3) / a.cw + 1, row = (c.y - a.top + 4) / a.lh + 1;
      p.col = col < 1 ? 1 : col > p.columns + 1 ? p.columns + 1 : col;
      p.row = row < 1 ? 1 : row > p.rows ? p.rows : row;
      cursor_to_screen(p);
      continue;
    }
    if (!key_pressed()) {
      idle_wait();
      continue;
    }
    int k = read_editor_key();
    if (k == KEY_ESC) {
      step = ask_after_escape(p);
    } else {
      edit_key(p, k);
    }
    cursor_to_screen(p);
  }

  panel_clear();
  int len = page_text_len(p);
  // A page without any text is nothing to send.
  if (step == EDIT_SEND && len > 0) {
    send_note(h, p, len);
  } else {
    msg_direct("Message has not been sent.", rolled_last_colour());
  }
  mouse_start(0);
  mouse_limits(0, 0, getmaxx(), getmaxy());
  refresh_buttons();
}

// ---- [SECTION] reader ----

void read_message() {
  note_page& p = n.page;
  text_area a = area();
  page_init(&p, (a.right - a.left) / a.cw, (a.bottom - a.top) / a.lh);
  n.note_shown = false;
  service::game_record& rec = door_record();
  int k = gs().local_player == 2 ? 1 : 0;
  static uint8_t reply[lnk::REPLY_BUF];
  lnk::send_frame(lnk::SendMsg, nullptr, 0);
  int hl = lnk::receive_frame(reply, lnk::SendMsg);
  if (hl < service::MSG_HEADER_SIZE) {
    rec.msg_end = rec.msg_read[0] = rec.msg_read[1] = 0;
    update_unread();
    panel_clear();
    msg_direct("Messages lost - file corrupted. Now okay to use.", -1);
    return;
  }
  service::msg_header h{};
  service::decode_msg_header(reply, &h);
  h.msg_date[5] = h.msg_clock[5] = '\0';
  lnk::send_frame(lnk::SendMsgTxt, nullptr, 0);
  int tl = lnk::receive_frame(reply, lnk::SendMsgTxt);
  // The text is the other program's page; it fills at most this page, and
  // the line ends stay where this page has them.
  int room = p.rows * stride(p);
  for (int i = 0; i < tl && i < room; ++i)
    if ((i + 1) % stride(p) != 0) p.buf[static_cast<size_t>(i)] = reply[i];
  lnk::send_frame(lnk::SendMsgPtr, nullptr, 0);
  int pl = lnk::receive_frame(reply, lnk::SendMsgPtr);
  lnk::decode_msg_ptr(reply, pl, &rec.msg_read[k]);
  update_unread();

  draw_frame(h.msg_date, h.msg_clock);
  draw_page(p);
  if (rec.msg_read[k] < rec.msg_end) {
    mouse_hide();
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    settextjustify(CENTER_TEXT, TOP_TEXT);
    setcolor(choice_colour(rolled_last_colour()));
    const panel_rect& pr = panel();
    outtextxy(pr.left + pr.width() / 2, a.top + p.rows * a.lh + 8, "You have another message.");
    mouse_show();
  }
  n.note_shown = true;
}

void message_panel_click(int x, int y) {
  if (!n.note_shown) return;
  const panel_rect& pr = panel();
  text_area a = area();
  // Only a band two line heights tall at the panel's bottom reacts, which is where the hint about
  // another message is drawn.
  if (x < pr.left || x > pr.right || y > pr.bottom || y < pr.bottom - 2 * a.lh) return;
  if (!gs().unread_messages) return;
  mouse_hide();
  read_message();
  mouse_show();
  refresh_buttons();
}

}  // namespace game
