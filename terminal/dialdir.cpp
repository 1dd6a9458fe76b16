// The dialing directory: its file (parse, format, load, save) and its
// screen (the list, the buttons, the line editor for add and edit).
#include "terminal/dialdir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/colours.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/textscreen.h"

using namespace platform;

namespace terminal {

// ---- the file ----

namespace {

// Only blanks and tabs count as padding. A string made of nothing else gives "", tested first
// because find_last_not_of would have no position to return either.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Runs of blanks and tabs in a name become one blank.
std::string squeeze(const std::string& s) {
  // Because trim has removed the ends, the first character kept is never blank and no trailing one
  // is left: " My \t Board " becomes "My Board".
  std::string out;
  for (char c : trim(s)) {
    bool blank = c == ' ' || c == '\t';
    if (blank && !out.empty() && out.back() == ' ') continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
// refused as control characters. An empty string passes, so dial_check tests for that separately.
bool printable(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) return false;
  return true;
}

}  // namespace

int dial_directory::entries() const {
  int n = 0;
  for (const dial_line& l : lines) n += l.entry() ? 1 : 0;
  return n;
}

// n counts entries from 0 and steps over the raw lines: with a comment, A and B, entry(1) leaves n
// alone at the comment, lowers it to 0 at A and returns B. Past the end it gives null. The pointer
// goes into the lines vector, so adding or erasing a line makes it stale.
dial_line* dial_directory::entry(int n) {
  for (dial_line& l : lines)
    if (l.entry() && n-- == 0) return &l;
  return nullptr;
}

// Shared by the file parser and the editor, so both accept the same entries. error must not be
// null here. The address may hold no blank, since the file format uses the last blank of a line to
// divide name from address.
bool dial_check(const std::string& name, const std::string& address, std::string* error) {
  if (name.empty() || name.size() > DIAL_NAME_MAX || !printable(name)) {
    *error = "A name is 1 to " + std::to_string(DIAL_NAME_MAX) + " printable characters.";
    return false;
  }
  if (address.empty() || address.size() > DIAL_ADDRESS_MAX || !printable(address) ||
      address.find_first_of(" \t") != std::string::npos) {
    *error = "An address is one word, such as bbs.example.org:23 or ssh://me@bbs.example.org.";
    return false;
  }
  conn_address a;
  return parse_address(address, &a, error);
}

dial_directory dial_parse(const std::string& text) {
  dial_directory d;
  size_t at = 0;
  std::string line;
  while (platform::take_line(text, &at, &line)) {
    dial_line l;
    std::string t = trim(line);
    // Splitting at the last blank lets names contain blanks: "My  Board bbs.example.org:23" gives
    // the name "My Board" and the address "bbs.example.org:23".
    size_t cut = t.find_last_of(" \t");
    std::string error;
    if (!t.empty() && t[0] != '#' && cut != std::string::npos &&
        dial_check(squeeze(t.substr(0, cut)), t.substr(cut + 1), &error)) {
      l.name = squeeze(t.substr(0, cut));
      l.address = t.substr(cut + 1);
    } else {
      // Comments, empty lines and lines that fail the check are kept untrimmed, so that
      // dial_format writes them back in their old place instead of losing them at the next save.
      l.is_entry = false;
      l.raw = line;
    }
    d.lines.push_back(l);
  }
  return d;
}

std::string dial_format(const dial_directory& d) {
  std::string out;
  for (const dial_line& l : d.lines) {
    if (l.entry()) out += l.name + " " + l.address;
    else out += l.raw;
    out += '\n';
  }
  return out;
}

// An unreadable file leaves an empty directory in *d, never the previous contents. dial_choose
// ignores the result, so a missing file simply opens as an empty list.
bool dial_load(const std::string& path, dial_directory* d) {
  std::string text;
  if (!read_file(path, &text)) {
    *d = dial_directory{};
    return false;
  }
  *d = dial_parse(text);
  return true;
}

bool dial_save(const std::string& path, const dial_directory& d, std::string* error) {
  std::string text = dial_format(d);
  if (write_file_atomic(path, text.data(), text.size())) return true;
  if (error) *error = "Could not write " + path + ": " + std::strerror(errno);
  return false;
}

// ---- the screen ----

namespace {

// The background goes in the high four bits and the foreground in the low four: 1 and 15 give 31.
constexpr uint8_t attr(int background, int foreground) { return static_cast<uint8_t>(background * 16 + foreground); }
constexpr uint8_t kAttrText = attr(BLACK, LIGHTGRAY), kAttrTitle = attr(BLACK, YELLOW), kAttrChosen = attr(LIGHTGRAY, BLACK),
                  kAttrButton = attr(BLUE, WHITE), kAttrNote = attr(BLACK, LIGHTCYAN);
constexpr int kListTop = 4;        // rows (1-based) of the list
constexpr int kListRows = 17;
constexpr int kButtonRow = 23;
constexpr int kNoteRow = 25;
constexpr int kAddressCol = 44;
constexpr int kDoubleClickMs = 500;

enum button { B_CONNECT, B_ADD, B_EDIT, B_DELETE, B_QUIT, B_COUNT };
struct button_place {
  const char* label;
  int col;  // 1-based, label's first column
};
const button_place kButtons[B_COUNT] = {
    {" Connect (Enter) ", 2}, {" Add (Ins) ", 21}, {" Edit (E) ", 34}, {" Delete (Del) ", 46}, {" Quit (Esc) ", 62}};

// The screen's state while it is shown; owned by dial_choose.
struct dial_screen {
  dial_directory dir;
  std::string path;
  int chosen = 0, top = 0;
  std::string note;
};

// Cuts or pads the text to exactly width cells, so a shorter text fully covers a longer one drawn
// there before.
void put_at(int col, int row, uint8_t attr, const std::string& text, size_t width) {
  std::string t = text.substr(0, width);
  t.resize(width, ' ');
  text_goto(col, row);
  text_attr(attr);
  for (char c : t) text_putc(c);
}

void draw(dial_screen& s) {
  text_attr(kAttrText);
  text_clear();
  text_cursor(false);
  put_at(2, 1, kAttrTitle, "TVX Backgammon - dialing directory", 60);
  put_at(3, 3, kAttrNote, "Name", 40);
  put_at(kAddressCol, 3, kAttrNote, "Address", 35);
  int n = s.dir.entries();
  // The order of the two clamps matters: with no entries the first gives -1 and the second brings
  // it back to 0. This is also what moves the bar up after the last entry is deleted.
  if (s.chosen >= n) s.chosen = n - 1;
  if (s.chosen < 0) s.chosen = 0;
  // Scrolls only as far as needed to keep the bar in view: with top 0 and entry 20 chosen, top
  // becomes 20 - 17 + 1 = 4 and the bar sits on the last list row.
  if (s.chosen < s.top) s.top = s.chosen;
  if (s.chosen >= s.top + kListRows) s.top = s.chosen - kListRows + 1;
  if (n == 0) put_at(3, kListTop, kAttrText, "No BBS yet: press Ins to add one.", 70);
  for (int i = 0; i < kListRows && s.top + i < n; i++) {
    const dial_line* l = s.dir.entry(s.top + i);
    uint8_t attr = s.top + i == s.chosen ? kAttrChosen : kAttrText;
    put_at(2, kListTop + i, attr, " " + l->name, kAddressCol - 2);
    put_at(kAddressCol, kListTop + i, attr, l->address, 79 - kAddressCol);
  }
  for (const button_place& b : kButtons) put_at(b.col, kButtonRow, kAttrButton, b.label, std::strlen(b.label));
  put_at(1, kNoteRow, kAttrNote, s.note, 79);
  text_attr(kAttrText);
  text_mode_show(true);
}

// Special keys arrive as a 0 followed by a scan code, and both must be read or the code would be
// taken for the next key. For ordinary keys *scan is 0.
int read_key(int* scan) {
  int k = key_read();
  *scan = 0;
  if (k == 0) *scan = key_read();
  return k;
}

// A one-line editor on the note row; false when Esc cancels.
bool edit_line(const char* prompt, std::string* value, size_t max) {
  // Editing works on a copy, so Esc leaves *value as it was.
  std::string v = *value;
  for (;;) {
    std::string shown = std::string(prompt) + v;
    put_at(1, kNoteRow, kAttrTitle, shown, 79);
    // The cursor stands just after the text, "Name: " plus four letters putting it in column 11,
    // and stops at column 79 when the line is longer than the row.
    text_goto(static_cast<int>(std::min<size_t>(shown.size(), 78)) + 1, kNoteRow);
    text_cursor(true);
    int scan = 0;
    int k = read_key(&scan);
    if (k == KEY_ENTER) break;
    if (k == KEY_ESC) {
      text_cursor(false);
      return false;
    }
    if (k == KEY_BACKSPACE) {
      if (!v.empty()) v.pop_back();
    } else if (k >= ' ' && k < 127 && v.size() < max) {
      v += static_cast<char>(k);
    }
  }
  text_cursor(false);
  *value = v;
  return true;
}

// Add (entry null) or edit one entry; saved at once.
void edit_entry(dial_screen& s, dial_line* entry) {
  // The fields are edited as copies and stored only once both pass the check, so Esc at either
  // prompt leaves the entry unchanged. After a refusal the loop offers the typed text again.
  std::string name = entry ? entry->name : "";
  std::string address = entry ? entry->address : "";
  for (;;) {
    if (!edit_line("Name: ", &name, DIAL_NAME_MAX)) return;
    if (!edit_line("Address (host:port, telnet://, ssh://user@host): ", &address, DIAL_ADDRESS_MAX)) return;
    name = squeeze(name);
    std::string error;
    if (dial_check(name, address, &error)) break;
    s.note = error;
    draw(s);
    // The message is repeated one row higher because the next prompt overwrites the note row.
    put_at(1, kNoteRow - 1, kAttrNote, error, 79);
  }
  if (entry) {
    entry->name = name;
    entry->address = address;
  } else {
    dial_line l;
    l.name = name;
    l.address = address;
    s.dir.lines.push_back(l);
    // The new line was appended last, so it is also the last entry, and the bar moves to it.
    s.chosen = s.dir.entries() - 1;
  }
  std::string error;
  // If the write fails, the change stays in the list on screen and the note says why.
  s.note = dial_save(s.path, s.dir, &error) ? "Saved." : error;
}

void delete_entry(dial_screen& s) {
  dial_line* l = s.dir.entry(s.chosen);
  if (!l) return;
  put_at(1, kNoteRow, kAttrTitle, "Delete " + l->name + "? (y/n)", 79);
  int scan = 0;
  int k = read_key(&scan);
  if (k != 'y' && k != 'Y') {
    s.note.clear();
    return;
  }
  // The entry number can't serve as an index, since raw lines may stand in between, so the line is
  // found by its address in memory. After the erase l must not be used again.
  for (size_t i = 0; i < s.dir.lines.size(); i++)
    if (&s.dir.lines[i] == l) {
      s.dir.lines.erase(s.dir.lines.begin() + static_cast<long>(i));
      break;
    }
  std::string error;
  s.note = dial_save(s.path, s.dir, &error) ? "Deleted." : error;
}

// Which list line or button a click at pixel (x, y) of the text screen hit.
bool clicked_entry(const dial_screen& s, int y, int* entry) {
  // Text cells are 16 pixels high and rows count from 1: y = 48 gives row 4, the first list row,
  // which shows entry s.top. Rows below the last entry don't count as a hit.
  int row = y / 16 + 1;
  if (row < kListTop || row >= kListTop + kListRows) return false;
  int n = s.top + row - kListTop;
  if (n >= s.dir.entries()) return false;
  *entry = n;
  return true;
}

// Cells are 8 pixels wide: on the button row x = 160 is column 21, the first of Add, while x = 159
// falls in the gap and gives -1.
int clicked_button(int x, int y) {
  int row = y / 16 + 1, col = x / 8 + 1;
  if (row != kButtonRow) return -1;
  for (int b = 0; b < B_COUNT; b++)
    if (col >= kButtons[b].col && col < kButtons[b].col + static_cast<int>(std::strlen(kButtons[b].label))) return b;
  return -1;
}

}  // namespace

bool dial_choose(const std::string& path, conn_address* out, const std::string& again, const std::string& note,
                 std::string* picked) {
  dial_screen s;
  s.path = path;
  dial_load(path, &s.dir);
  s.note = note;
  // An empty again, or an address no longer listed, leaves the first entry chosen; if several
  // entries share the address, the last one wins.
  for (int i = 0; !again.empty() && i < s.dir.entries(); ++i)
    if (s.dir.entry(i)->address == again) s.chosen = i;
  text_mode_show(true);
  mouse_start(0);
  mouse_limits(0, 0, TEXT_COLS * 8 - 1, TEXT_ROWS * 16 - 1);
  int last_click_entry = -1;
  int64_t last_click_ms = 0;
  // Each turn redraws, waits for one action and carries it out. Moving the bar is handled within
  // the wait; only Quit or a connect with a usable address leaves the function.
  for (;;) {
    draw(s);
    int action = -1;
    while (action < 0) {
      if (key_pressed()) {
        int scan = 0;
        int k = read_key(&scan);
        int n = s.dir.entries();
        if (k == KEY_ENTER) action = B_CONNECT;
        else if (k == KEY_ESC || k == 'q' || k == 'Q') action = B_QUIT;
        else if (k == 'e' || k == 'E') action = B_EDIT;
        else if (k == 'a' || k == 'A' || scan == SC_INS) action = B_ADD;
        else if (k == 'd' || k == 'D' || scan == SC_DEL) action = B_DELETE;
        else if (scan == SC_UP || scan == SC_DOWN || scan == SC_PGUP || scan == SC_PGDN || scan == SC_HOME ||
                 scan == SC_END) {
          // Home and End step by the whole length and rely on the clamp: with 5 entries and entry
          // 3 chosen they give -2 and 8, which become 0 and 4.
          int to = s.chosen + (scan == SC_UP ? -1 : scan == SC_DOWN ? 1 : scan == SC_PGUP ? -kListRows
                               : scan == SC_PGDN ? kListRows : scan == SC_HOME ? -n : n);
          // The lower limit is applied last, so an empty list gives 0 and not -1.
          s.chosen = std::max(0, std::min(n - 1, to));
          draw(s);
        }
        continue;
      }
      int state = 0, count = 0, x = 0, y = 0;
      mouse_releases(0, &state, &count, &x, &y);
      if (count > 0) {
        int e = 0;
        if (clicked_entry(s, y, &e)) {
          // A click chooses a line, a double click calls it.
          int64_t now = clock_ms();
          // The bar must still be on the clicked line, as the keys may have moved it between the
          // clicks. Clicks on one line at 1000 and 1400 ms connect; at 1000 and 1600 they only
          // choose.
          if (e == s.chosen && e == last_click_entry && now - last_click_ms <= kDoubleClickMs) action = B_CONNECT;
          last_click_entry = e;
          last_click_ms = now;
          s.chosen = e;
          draw(s);
        } else {
          // A click beside the buttons gives -1, which keeps the wait going.
          action = clicked_button(x, y);
        }
        continue;
      }
      // Reached only when neither a key nor a click was waiting; without the pause the loop would
      // spin.
      input_wait(50);
    }
    // Looked up afresh for each action because adding and deleting make older pointers stale. It
    // is null when the list is empty, and then Connect and Edit do nothing.
    dial_line* l = s.dir.entry(s.chosen);
    switch (action) {
      case B_CONNECT: {
        if (!l) break;
        std::string error;
        if (parse_address(l->address, out, &error)) {
          mouse_hide();
          if (picked) *picked = l->address;
          return true;
        }
        // A refused address keeps the directory open, with the reason on the note row at the next
        // draw.
        s.note = error;
        break;
      }
      case B_ADD: edit_entry(s, nullptr); break;
      case B_EDIT:
        if (l) edit_entry(s, l);
        break;
      case B_DELETE: delete_entry(s); break;
      case B_QUIT: mouse_hide(); return false;
      default: break;
    }
  }
}

}  // namespace terminal
