// Input scripts: parsing, the running script's position, key names,
// recording, and the PNG files of snapshots. The language is described in
// script.h.
#include "platform/script.h"

#ifndef __EMSCRIPTEN__
#include <png.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/gfx.h"
#include "platform/keyboard.h"

namespace platform {

// The running script; owned here, driven by the input pump in display.cpp.
static struct {
  std::vector<script_step> steps;
  // Index of the next step. It may equal steps.size(), which means used up; script_peek then
  // returns null.
  size_t pos = 0;
  int wait_used = 0;   // of the step at pos when it is a wait
  // Stays true after the last step, so a used-up script (active, nothing to peek at) can be told
  // from no script at all.
  bool active = false;
} g_script;

// The recording file; owned here, fed by display.cpp in "sdl" mode.
static struct {
  // Null means no recording; record_event then returns at once.
  FILE* file = nullptr;
  // Time of the last event recorded, -1 before the first, so that a recording does not open with a
  // wait.
  int64_t last_ms = -1;
  bool secret = false;        // keys are being typed into a secret prompt
  bool secret_marked = false; // its comment line is written
} g_record;

// ---------------------------------------------------------------- key names

struct named_key { const char* name; int ascii, scan; };
// Names are in capitals because key_from_name compares them with the capitalised input. A row with
// ascii 0 is told apart by its scan code, the others by ascii alone.
static const named_key k_named_keys[] = {
  {"ESC", 27, 0}, {"ENTER", 13, 0}, {"BACKSPACE", 8, 0}, {"TAB", 9, 0}, {"SPACE", 32, 0},
  {"DEL", 0, SC_DEL}, {"INS", 0, SC_INS}, {"HOME", 0, SC_HOME}, {"END", 0, SC_END},
  {"PGUP", 0, SC_PGUP}, {"PGDN", 0, SC_PGDN}, {"UP", 0, SC_UP}, {"DOWN", 0, SC_DOWN},
  {"SHIFT-PGUP", 0, SC_SHIFT_PGUP}, {"SHIFT-PGDN", 0, SC_SHIFT_PGDN}, {"SHIFT-INS", 0, SC_SHIFT_INS},
  {"LEFT", 0, SC_LEFT}, {"RIGHT", 0, SC_RIGHT},
  {"F1", 0, SC_F1}, {"F2", 0, SC_F2}, {"F3", 0, SC_F3}, {"F4", 0, SC_F4}, {"F5", 0, SC_F5},
  {"F6", 0, SC_F6}, {"F7", 0, SC_F7}, {"F8", 0, SC_F8}, {"F9", 0, SC_F9}, {"F10", 0, SC_F10},
};

static std::string upper(std::string s) {
  // The cast matters: toupper is undefined for a negative char, which bytes above 127 can be.
  for (char& c : s) c = (char)std::toupper((unsigned char)c);
  return s;
}

// Tries a single character, then the table, then ALT- and CTRL- with a letter. On false, *ascii
// and *scan are left untouched.
bool key_from_name(const std::string& name, int* ascii, int* scan) {
  // Comes before the change to capitals, so "a" and "A" stay different keys.
  if (name.size() == 1) {
    *ascii = (unsigned char)name[0];
    *scan = 0;
    return true;
  }
  std::string u = upper(name);
  for (const named_key& k : k_named_keys) {
    if (u == k.name) {
      *ascii = k.ascii;
      *scan = k.scan;
      return true;
    }
  }
  if (u.size() == 5 && u.compare(0, 4, "ALT-") == 0 && std::isalpha((unsigned char)u[4])) {
    *ascii = 0;
    *scan = alt_scan_code(u[4]);
    return true;
  }
  // Letters map to 1-26: CTRL-C gives 'C' - 'A' + 1 = 3.
  if (u.size() == 6 && u.compare(0, 5, "CTRL-") == 0 && std::isalpha((unsigned char)u[5])) {
    *ascii = u[5] - 'A' + 1;
    *scan = 0;
    return true;
  }
  return false;
}

// The table goes first, so codes with two names get the named key: 13 becomes ENTER and not
// CTRL-M, 8 BACKSPACE, 9 TAB. For a nonzero ascii the scan code is ignored.
std::string key_to_name(int ascii, int scan) {
  for (const named_key& k : k_named_keys)
    if (k.ascii == ascii && (ascii != 0 || k.scan == scan)) return k.name;
  if (ascii > 32 && ascii < 127) return std::string(1, (char)ascii);
  if (ascii >= 1 && ascii <= 26) return std::string("CTRL-") + (char)('A' + ascii - 1);
  if (ascii == 0) {
    // There is just the mapping from letter to scan code, so the way back tries all 26 letters.
    for (char c = 'A'; c <= 'Z'; ++c)
      if (alt_scan_code(c) == scan) return std::string("ALT-") + c;
  }
  return "";
}

// ------------------------------------------------------------------ parsing

static bool to_int(const std::string& s, int lo, int hi, int* out) {
  // from_chars takes no leading blanks or '+' and reports overflow, and the end check refuses
  // "12x". *out is written on success only.
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool snap_name_ok(const std::string& name) {
  // With no '/' allowed below and no leading '.', a name can be neither a path nor "." or "..".
  if (name.empty() || name[0] == '.' || name.size() > 100) return false;
  for (char c : name)
    if (!std::isalnum((unsigned char)c) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

static input_event make_ev(input_kind kind, int x, int y, int button) {
  // The braces zero the fields not set here (ascii, scan, wheel).
  input_event e{};
  e.kind = kind;
  e.x = x;
  e.y = y;
  e.button = button;
  return e;
}

static script_step input_step(const input_event& e, int line) {
  script_step s;
  s.kind = STEP_INPUT;
  s.ev = e;
  // script_step has no default values, so ms must be set even though an input step does not use
  // it.
  s.ms = 0;
  s.line = line;
  return s;
}

static std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// "type TEXT": everything after the single blank behind "type", as typed.
static std::string parse_type(const std::string& raw, int line, std::vector<script_step>* out) {
  // Works on the untrimmed line, so trailing blanks are typed too. The find cannot miss:
  // parse_line has already seen "type" as the first word.
  std::string t = raw.substr(raw.find("type") + 4);
  // One blank is the separator and further ones are text: "type", two blanks and "a" types a
  // blank, then a.
  if (!t.empty() && (t[0] == ' ' || t[0] == '\t')) t.erase(0, 1);
  while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
  if (t.empty()) return "type needs text";
  for (char c : t) {
    input_event e{};
    e.kind = IN_KEY;
    // One event per byte, so a multi-byte UTF-8 character becomes several keys. The cast keeps
    // bytes above 127 positive.
    e.ascii = (unsigned char)c;
    out->push_back(input_step(e, line));
  }
  return "";
}

// "key NAME": a named key, BREAK or a wheel turn; a comment may follow.
static std::string parse_key(const std::string& rest, int line, std::vector<script_step>* out) {
  std::string name = trim(rest);
  // A lone "#" is the key itself, so a comment is looked for in longer text only: "ESC # leave"
  // becomes "ESC", and "# # hash" becomes "#".
  if (name.size() > 1) {
    size_t c = name.find(" #");
    if (c != std::string::npos) name = trim(name.substr(0, c));
  }
  input_event e{};
  e.kind = IN_KEY;
  if (name.empty()) return "key needs a name";
  // BREAK and the wheel turns are not keys with codes and key_from_name does not know them, so
  // they are picked out first.
  if (upper(name) == "BREAK") {
    e.kind = IN_BREAK;
  } else if (upper(name) == "WHEELUP" || upper(name) == "WHEELDOWN") {
    e.kind = IN_WHEEL;
    e.wheel = upper(name) == "WHEELUP" ? 1 : -1;
  } else if (!key_from_name(name, &e.ascii, &e.scan)) {
    return "unknown key name \"" + name + "\"";
  }
  out->push_back(input_step(e, line));
  return "";
}

// The caller must have checked that args holds entries first and first + 1.
static bool to_point(const std::vector<std::string>& args, size_t first, int* x, int* y) {
  return to_int(args[first], 0, 639, x) && to_int(args[first + 1], 0, 399, y);
}

// "press", "release" or "click" with [left|right] X Y.
static std::string parse_button(const std::string& cmd, const std::vector<std::string>& args, int line,
                                std::vector<script_step>* out) {
  int button = 0;
  size_t first = 0;
  // The count decides the form: three arguments start with the button word, two mean the left
  // button.
  if (args.size() == 3) {
    if (args[0] == "left") button = 0;
    else if (args[0] == "right") button = 1;
    else return "button must be left or right";
    first = 1;
  } else if (args.size() != 2) {
    return cmd + " needs [left|right] X Y";
  }
  int x, y;
  if (!to_point(args, first, &x, &y)) return "coordinates must be 0-639, 0-399";
  if (cmd == "click") {
    out->push_back(input_step(make_ev(IN_MOVE, x, y, 0), line));
    out->push_back(input_step(make_ev(IN_PRESS, x, y, button), line));
    out->push_back(input_step(make_ev(IN_RELEASE, x, y, button), line));
  } else {
    out->push_back(input_step(make_ev(cmd == "press" ? IN_PRESS : IN_RELEASE, x, y, button), line));
  }
  return "";
}

// "drag X1 Y1 X2 Y2": press, moves of at most 8 pixels, release.
static std::string parse_drag(const std::vector<std::string>& args, int line, std::vector<script_step>* out) {
  int x1, y1, x2, y2;
  if (args.size() != 4 || !to_point(args, 0, &x1, &y1) || !to_point(args, 2, &x2, &y2))
    return "drag needs X1 Y1 X2 Y2 (0-639, 0-399)";
  out->push_back(input_step(make_ev(IN_PRESS, x1, y1, 0), line));
  int dx = x2 - x1, dy = y2 - y1;
  int span = std::max(std::abs(dx), std::abs(dy));
  // Rounds span / 8 up, and gives at least one move even when both points are equal. For 0 0 to 20
  // 5, span is 20 and n = 27 / 8 = 3.
  int n = std::max(1, (span + 7) / 8);
  // Multiplying before dividing makes the last move land exactly on X2 Y2: 0 0 to 20 5 passes 6 1,
  // 13 3 and 20 5.
  for (int i = 1; i <= n; ++i) out->push_back(input_step(make_ev(IN_MOVE, x1 + dx * i / n, y1 + dy * i / n, 0), line));
  out->push_back(input_step(make_ev(IN_RELEASE, x2, y2, 0), line));
  return "";
}

// A step without an event; the caller fills in ms or name.
static script_step plain_step(step_kind kind, int line) {
  script_step s;
  s.kind = kind;
  s.ev = {};
  s.ms = 0;
  s.line = line;
  return s;
}

// One line into steps; "" on success, else the reason.
static std::string parse_line(const std::string& raw, int line, std::vector<script_step>* out) {
  std::string text = trim(raw);
  if (text.empty() || text[0] == '#') return "";
  size_t sp = text.find_first_of(" \t");
  std::string cmd = text.substr(0, sp);
  // The test for npos is needed: npos + 1 wraps to 0, so a bare "close" would get itself as its
  // argument.
  std::string rest = sp == std::string::npos ? "" : text.substr(sp + 1);

  // type and key are handled before the general splitting because '#' and blanks can be part of
  // what they send.
  if (cmd == "type") return parse_type(raw, line, out);
  if (cmd == "key") return parse_key(rest, line, out);

  // The other commands: blank-separated arguments, then an optional comment.
  std::vector<std::string> args;
  std::istringstream is(rest);
  for (std::string a; is >> a;) {
    // A comment must start a word; in "10#" the '#' stays in the argument, which then fails as a
    // number.
    if (a[0] == '#') break;
    args.push_back(a);
  }
  if (cmd == "move") {
    int x, y;
    if (args.size() != 2 || !to_point(args, 0, &x, &y)) return "move needs X Y (0-639, 0-399)";
    out->push_back(input_step(make_ev(IN_MOVE, x, y, 0), line));
    return "";
  }
  if (cmd == "press" || cmd == "release" || cmd == "click") return parse_button(cmd, args, line, out);
  if (cmd == "drag") return parse_drag(args, line, out);
  if (cmd == "wait") {
    int ms;
    // The upper limit fits a 32-bit int. A wait of 0 is a valid step.
    if (args.size() != 1 || !to_int(args[0], 0, 1000000000, &ms)) return "wait needs MS (0 or more)";
    script_step s = plain_step(STEP_WAIT, line);
    s.ms = ms;
    out->push_back(s);
    return "";
  }
  if (cmd == "close") {
    if (!args.empty()) return "close takes nothing";
    input_event e{};
    e.kind = IN_CLOSE;
    out->push_back(input_step(e, line));
    return "";
  }
  if (cmd == "snap") {
    if (args.size() != 1 || !snap_name_ok(args[0]))
      return "snap needs a NAME of letters, digits, '_', '-', '.'";
    script_step s = plain_step(STEP_SNAP, line);
    s.name = args[0];
    out->push_back(s);
    return "";
  }
  return "unknown command \"" + cmd + "\"";
}

// All or nothing: the first bad line empties *steps again. err may be null.
bool script_parse(const std::string& text, std::vector<script_step>* steps, std::string* err) {
  steps->clear();
  std::istringstream is(text);
  int line = 0;
  for (std::string raw; std::getline(is, raw);) {
    ++line;
    // getline leaves the '\r' of a CRLF file, and trim does not remove it, so a key name would end
    // in it.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string why = parse_line(raw, line, steps);
    if (!why.empty()) {
      if (err) *err = "line " + std::to_string(line) + ": " + why;
      steps->clear();
      return false;
    }
  }
  return true;
}

// ------------------------------------------------------------ the running script

bool script_load_text(const std::string& text, std::string* err) {
  // Comes first, so a text that fails to parse leaves no script running, not the previous one.
  script_reset();
  if (!script_parse(text, &g_script.steps, err)) return false;
  g_script.active = true;
  return true;
}

bool script_load_file(const std::string& path, std::string* err) {
  std::ifstream f(path, std::ios::binary);
  // An unreadable file returns before the reset, so a script loaded earlier stays as it was.
  if (!f) {
    if (err) *err = "cannot be read";
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  return script_load_text(ss.str(), err);
}

bool script_active() { return g_script.active; }

// The pointer goes into the steps vector, so it must not be kept across a load or reset.
const script_step* script_peek() {
  if (!g_script.active || g_script.pos >= g_script.steps.size()) return nullptr;
  return &g_script.steps[g_script.pos];
}

void script_advance() {
  if (g_script.pos < g_script.steps.size()) ++g_script.pos;
  // The count belongs to the step just left; the next wait starts from zero.
  g_script.wait_used = 0;
}

int script_wait_left() {
  const script_step* s = script_peek();
  if (!s || s->kind != STEP_WAIT) return 0;
  return s->ms - g_script.wait_used;
}

void script_wait_use(int ms) {
  const script_step* s = script_peek();
  if (!s || s->kind != STEP_WAIT) return;
  // Negative times count as 0, and time beyond the wait is dropped, not carried on. For a 500 ms
  // wait, uses of 200 and 400 give 200, then min(500, 600) = 500, and the script advances.
  g_script.wait_used = std::min(s->ms, g_script.wait_used + std::max(0, ms));
  if (g_script.wait_used >= s->ms) script_advance();
}

int script_wait_used() { return g_script.wait_used; }

size_t script_position() { return g_script.pos; }

void script_set_position(size_t pos) {
  // A position past the end is cut to the step count, which reads as used up. A wait at the new
  // position starts afresh.
  g_script.pos = std::min(pos, g_script.steps.size());
  g_script.wait_used = 0;
}

void script_reset() {
  g_script.steps.clear();
  g_script.pos = 0;
  g_script.wait_used = 0;
  g_script.active = false;
}

// ---------------------------------------------------------------- recording

bool record_open(const std::string& path) {
  record_close();
  // Appends, so what earlier runs recorded in the file is kept.
  g_record.file = std::fopen(path.c_str(), "a");
  g_record.last_ms = -1;
  return g_record.file != nullptr;
}

void record_event(const input_event& ev, int64_t real_ms) {
  FILE* f = g_record.file;
  if (!f) return;
  // Just keys are held back; mouse events and a break are still written. last_ms is not moved
  // here, so the next recorded event's wait covers the time spent typing.
  if (g_record.secret && ev.kind == IN_KEY) {
    if (!g_record.secret_marked) std::fprintf(f, "# a password was typed here (not recorded)\n");
    g_record.secret_marked = true;
    std::fflush(f);
    return;
  }
  // Shorter pauses are dropped and not added up, since last_ms moves with every event written:
  // events at 0, 60 and 250 ms give a single "wait 190".
  if (g_record.last_ms >= 0 && real_ms - g_record.last_ms >= 100)
    std::fprintf(f, "wait %lld\n", (long long)(real_ms - g_record.last_ms));
  g_record.last_ms = real_ms;
  const char* button = ev.button == 1 ? "right" : "left";
  switch (ev.kind) {
    case IN_MOVE: std::fprintf(f, "move %d %d\n", ev.x, ev.y); break;
    case IN_PRESS: std::fprintf(f, "press %s %d %d\n", button, ev.x, ev.y); break;
    case IN_RELEASE: std::fprintf(f, "release %s %d %d\n", button, ev.x, ev.y); break;
    case IN_BREAK: std::fprintf(f, "key BREAK\n"); break;
    case IN_CLOSE: std::fprintf(f, "close\n"); break;
    case IN_WHEEL:
      // The language has no notch count, so a turn of 3 becomes three WHEELUP lines.
      for (int i = 0; i < std::abs(ev.wheel); ++i) std::fprintf(f, "key %s\n", ev.wheel > 0 ? "WHEELUP" : "WHEELDOWN");
      break;
    case IN_KEY: {
      std::string n = key_to_name(ev.ascii, ev.scan);
      if (!n.empty()) std::fprintf(f, "key %s\n", n.c_str());
      break;
    }
  }
  // Flushed after each event, so the file is up to date even if the program ends abruptly.
  std::fflush(f);
}

void record_secret(bool on) {
  g_record.secret = on;
  // Cleared on every switch, so each secret prompt gets its own comment line.
  g_record.secret_marked = false;
}

void record_close() {
  if (g_record.file) std::fclose(g_record.file);
  g_record.file = nullptr;
}

// --------------------------------------------------------------------- PNG

#ifdef __EMSCRIPTEN__
// The page has no libpng: its tests read the canvas instead.
bool png_write_indexed(const std::string&, const uint8_t*, int, int) { return false; }
bool png_read_rgb(const std::string&, int*, int*, std::vector<uint8_t>*) { return false; }
#else
// pixels must hold w * h bytes, one colour index each, row after row without padding.
bool png_write_indexed(const std::string& path, const uint8_t* pixels, int w, int h) {
  std::vector<uint8_t> rgb((size_t)w * h * 3);
  uint8_t pal[16][3];
  for (int c = 0; c < 16; ++c) gfx_palette_rgb(c, &pal[c][0], &pal[c][1], &pal[c][2]);
  for (size_t i = 0; i < (size_t)w * h; ++i) {
    // The mask keeps the index inside the 16-entry palette whatever the upper bits hold.
    const uint8_t* p = pal[pixels[i] & 15];
    rgb[i * 3] = p[0];
    rgb[i * 3 + 1] = p[1];
    rgb[i * 3 + 2] = p[2];
  }
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = (png_uint_32)w;
  img.height = (png_uint_32)h;
  img.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&img, path.c_str(), 0, rgb.data(), w * 3, nullptr) != 0;
}

// *w and *h are set on success only, but *rgb may already be resized when the read fails.
bool png_read_rgb(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  // Set after the header is read and before the size is taken: it makes libpng convert to 8-bit
  // RGB, and PNG_IMAGE_SIZE then counts three bytes a pixel.
  img.format = PNG_FORMAT_RGB;
  rgb->assign(PNG_IMAGE_SIZE(img), 0);
  if (!png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  *w = (int)img.width;
  *h = (int)img.height;
  return true;
}
#endif

std::string snap_dir() {
  const char* d = std::getenv("TVX_SNAPDIR");
  // An empty variable counts as unset. s is therefore never empty, which back() below relies on.
  std::string s = (d && *d) ? d : ".";
  // The result ends in '/', so a file name can be appended directly: "out" becomes "out/".
  if (s.back() != '/') s += '/';
  return s;
}

}  // namespace platform
