// Reading the BBS's drop file into the caller's identity and limits.
//
// [SECTION] helpers: lines, fields, numbers
// [SECTION] recognising and finding the file
// [SECTION] text formats: DOOR.SYS, CALLINFO.BBS, DORINFOx.DEF, GENERIC.SYS
// [SECTION] CHAIN.TXT
// [SECTION] PCBOARD.SYS and its write-back
#include "door/dropfile.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bytes.h"
#include "platform/files.h"
#include "service/record.h"

namespace door {

namespace {

// ---- [SECTION] helpers ----

// Drop files larger than this are not drop files; refusing them keeps a
// wrong path (a disk image, a log) from being read whole.
constexpr size_t MAX_DROP_BYTES = 1 << 20;

// Splits text into lines: CR LF or LF ends a line, a lone CR stays in it,
// Ctrl-Z ends the data.
std::vector<std::string> split_lines(const std::string& bytes, size_t max_lines) {
  std::vector<std::string> lines;
  std::string cur;
  bool open = false;
  // A file saved by an editor that marks UTF-8 starts with a byte-order mark;
  // left in line 1 it would hide the port ("COM1:") or the comm type.
  size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (size_t i = start; i < bytes.size() && lines.size() < max_lines; i++) {
    char c = bytes[i];
    if (c == 0x1A) break;
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
      open = false;
      continue;
    }
    cur += c;
    open = true;
  }
  if (open && lines.size() < max_lines) lines.push_back(cur);
  return lines;
}

// Line n (from 1), or nullptr when the file is shorter.
const std::string* line_at(const std::vector<std::string>& lines, size_t n) {
  return n >= 1 && n <= lines.size() ? &lines[n - 1] : nullptr;
}

// At most max characters of src, and no more than the field holds.
void copy_text(char* dst, size_t size, const std::string& src, size_t max) {
  platform::set_text(dst, std::min(size, max + 1), src.c_str());
}

void copy_text(char* dst, size_t size, const std::string* src, size_t max) {
  if (src) copy_text(dst, size, *src, max);
}

int16_t clamp16(long v) {
  return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

// A decimal number from the first max characters of a line; not a number: 0.
long number_of(const std::string& s, size_t max) {
  std::string head = s.substr(0, max);
  return std::strtol(head.c_str(), nullptr, 10);
}

void take_number(int16_t* dst, const std::string* line, size_t max = 6) {
  if (line) *dst = clamp16(number_of(*line, max));
}

void take_yes_no(uint8_t* dst, const std::string* line) {
  if (!line || line->empty()) return;
  char c = (*line)[0];
  if (c == 'Y' || c == 'y') *dst = 1;
  if (c == 'N' || c == 'n') *dst = 0;
}

// "COMn" or "COMn:": the digit after COM; anything else is port 0 (local).
int16_t com_digit(const std::string& s) {
  if (s.size() >= 4 && std::isdigit(static_cast<unsigned char>(s[3]))) return static_cast<int16_t>(s[3] - '0');
  return 0;
}

void set_local(drop_info* info) {
  info->port_number = 0;
  platform::set_text(info->speed_text, "Local");
}

void set_logon_time(drop_info* info, int now_minutes) {
  now_minutes = ((now_minutes % 1440) + 1440) % 1440;
  std::snprintf(info->logon_time, sizeof info->logon_time, "%02d:%02d", now_minutes / 60, now_minutes % 60);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

int read_whole(const std::string& path, std::string* out, size_t limit) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return DROP_OPEN;
  out->clear();
  char buf[4096];
  size_t n;
  int result = DROP_OK;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (out->size() + n > limit) {
      result = DROP_MEMORY;
      break;
    }
    out->append(buf, n);
  }
  if (result == DROP_OK && std::ferror(f)) result = DROP_READ;
  std::fclose(f);
  return result;
}

}  // namespace

bool drop_is_local(const drop_info& in) {
  return in.port_number == 0 || in.speed_text[0] == 'L' || in.speed_text[0] == 'l';
}

void first_word(const char* name, char out[16]) {
  size_t n = 0;
  while (name[n] && name[n] != ' ' && n < 15) n++;
  std::memcpy(out, name, n);
  out[n] = 0;
}

bool name_would_change(const drop_info& in) {
  if (!in.name_field[0]) return false;  // a name the caller typed (GENERIC.SYS), or none read
  std::string given = in.name_given;
  // Blanks and the stray CR of a CR CR LF line at its end are no part of a name.
  while (!given.empty() && (given.back() == ' ' || given.back() == '\r' || given.back() == '\t')) given.pop_back();
  return given != in.caller_name;
}

void trim_name(char* name) {
  size_t n = std::strlen(name);
  while (n > 1 && name[n - 1] == ' ') name[--n] = 0;
}

static void given_name(drop_info* in, const std::string* line, const char* field) {
  in->name_given = line ? *line : std::string();
  in->name_field = field;
}

// The caller's name and first name as the games file them.
static void clean_name(char* name, size_t size) {
  std::string clean = service::clean_player_name(name, size - 1);
  std::memcpy(name, clean.c_str(), clean.size() + 1);
}

// ---- [SECTION] recognising and finding the file ----

drop_format recognise_drop_file(const std::string& path, drop_info* info) {
  std::string up = upper(path);
  drop_format f = DROP_NONE;
  size_t at;
  if (up.find("PCBOARD") != std::string::npos) {
    f = DROP_PCBOARD;
  } else if (up.find("CALLINFO.BBS") != std::string::npos) {
    f = DROP_CALLINFO;
  } else if ((at = up.find("DORINFO")) != std::string::npos) {
    f = DROP_DORINFO;
    char x = at + 7 < up.size() ? up[at + 7] : 0;
    if (info && std::isalnum(static_cast<unsigned char>(x))) {
      info->node_text[0] = x;
      info->node_text[1] = 0;
      // Synchronet names nodes 10-15 in hexadecimal (DORINFOA.DEF ... DORINFOF.DEF).
      if (x >= 'A' && x <= 'F') std::snprintf(info->node_text, sizeof info->node_text, "%d", x - 'A' + 10);
    }
  } else if (up.find("DOOR.SYS") != std::string::npos) {
    f = DROP_DOORSYS;
  } else if (up.find("GENERIC.SYS") != std::string::npos) {
    f = DROP_GENERIC;
  } else if (up.find("DOOR32.SYS") != std::string::npos) {
    f = DROP_DOOR32;
  }
  if (info) info->format = f;
  return f;
}

bool is_chain_txt(const std::string& path) { return upper(path).find("CHAIN.TXT") != std::string::npos; }

std::string resolve_case(const std::string& path) {
  if (platform::file_exists(path.c_str())) return path;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string want = upper(name);
  DIR* d = opendir(dir.c_str());
  if (!d) return path;
  std::string found;
  while (dirent* e = readdir(d)) {
    if (upper(e->d_name) == want) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  if (found.empty()) return path;
  return slash == std::string::npos ? found : dir + found;
}

// ---- [SECTION] text formats ----

static void parse_door_sys(const std::vector<std::string>& L, drop_info* in) {
  if (auto* l = line_at(L, 1)) in->port_number = com_digit(*l);
  if (in->port_number == 0) set_local(in);
  else copy_text(in->speed_text, sizeof in->speed_text, line_at(L, 2), 5);
  copy_text(in->node_text, sizeof in->node_text, line_at(L, 4), 3);
  copy_text(in->dte_text, sizeof in->dte_text, line_at(L, 5), 5);
  take_yes_no(&in->screen_display, line_at(L, 6));
  take_yes_no(&in->printer, line_at(L, 7));
  take_yes_no(&in->page_bell, line_at(L, 8));
  take_yes_no(&in->caller_alarm, line_at(L, 9));
  copy_text(in->caller_name, sizeof in->caller_name, line_at(L, 10), 25);
  given_name(in, line_at(L, 10), "DOOR.SYS line 10, the user's name");
  copy_text(in->city, sizeof in->city, line_at(L, 11), 24);
  if (auto* l = line_at(L, 15)) {
    copy_text(in->security_text, sizeof in->security_text, *l, 5);
    take_number(&in->security_level, l, 5);
  }
  take_number(&in->minutes_at_start, line_at(L, 19), 5);
  if (auto* l = line_at(L, 20)) {
    std::string g = upper(l->substr(0, 2));
    if (g == "GR") in->ansi_mode = 1;
    if (g == "NG" || g == "7E") in->ansi_mode = 0;
    if (g == "7E") in->seven_bit = 1;
  }
  take_number(&in->screen_lines, line_at(L, 21), 3);
  take_number(&in->user_record, line_at(L, 26));
  copy_text(in->event_time, sizeof in->event_time, line_at(L, 37), 5);
  take_yes_no(&in->error_corrected, line_at(L, 38));
  take_yes_no(&in->ansi_capable, line_at(L, 39));
  take_number(&in->time_credit, line_at(L, 42));
}

static void parse_callinfo(const std::vector<std::string>& L, drop_info* in) {
  copy_text(in->caller_name, sizeof in->caller_name, line_at(L, 1), 25);
  given_name(in, line_at(L, 1), "CALLINFO.BBS line 1, the user's name");
  if (auto* l = line_at(L, 2); l && !l->empty()) {
    static const char* const speeds[] = {"2400", "300", "1200", "9600", "19200", "Local"};
    int code = (*l)[0] - '0';
    if (code >= 0 && code <= 5) platform::set_text(in->speed_text, speeds[code]);
    if (code == 5) set_local(in);
  }
  copy_text(in->city, sizeof in->city, line_at(L, 3), 24);
  if (auto* l = line_at(L, 4)) {
    copy_text(in->security_text, sizeof in->security_text, *l, 5);
    take_number(&in->security_level, l, 5);
  }
  take_number(&in->minutes_at_start, line_at(L, 5), 5);
  if (auto* l = line_at(L, 6); l && !l->empty()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>((*l)[0])));
    if (c == 'C') in->ansi_mode = 1;
    if (c == 'M') in->ansi_mode = 0;
  }
  take_number(&in->user_record, line_at(L, 8));
  take_number(&in->screen_lines, line_at(L, 24), 3);
  // Wildcat puts the word LOCAL or REMOTE at line 30 and "COMn" at 31.
  // Synchronet and WWIV write both two lines earlier (WWIV the port as a
  // bare digit); read there, line 31 would be their DTE rate, whose fourth
  // character would pass for the port of a local call.
  auto mode_word = [](const std::string* l) {
    std::string w = l ? upper(l->substr(0, 6)) : "";
    return w.rfind("LOCAL", 0) == 0 || w.rfind("REMOTE", 0) == 0;
  };
  size_t mode_line = !mode_word(line_at(L, 30)) && mode_word(line_at(L, 28)) ? 28 : 30;
  bool local = false;
  if (auto* l = line_at(L, mode_line); l && !l->empty() && std::toupper(static_cast<unsigned char>((*l)[0])) == 'L') {
    local = true;
  }
  if (auto* l = line_at(L, mode_line + 1)) {
    bool bare = l->size() == 1 && std::isdigit(static_cast<unsigned char>((*l)[0]));
    in->port_number = bare ? static_cast<int16_t>((*l)[0] - '0') : com_digit(*l);
  }
  if (local) set_local(in);
  copy_text(in->dte_text, sizeof in->dte_text, line_at(L, 33), 5);
  take_yes_no(&in->error_corrected, line_at(L, 35));
  copy_text(in->node_text, sizeof in->node_text, line_at(L, 38), 3);
}

static void parse_dorinfo(const std::vector<std::string>& L, drop_info* in) {
  copy_text(in->bbs_name, sizeof in->bbs_name, line_at(L, 1), 63);
  std::string sysop = (line_at(L, 2) ? *line_at(L, 2) : "") + " " + (line_at(L, 3) ? *line_at(L, 3) : "");
  copy_text(in->sysop_name, sizeof in->sysop_name, sysop, 25);
  if (auto* l = line_at(L, 4)) in->port_number = com_digit(*l);
  if (in->port_number == 0) set_local(in);
  else copy_text(in->speed_text, sizeof in->speed_text, line_at(L, 5), 5);
  if (auto* l = line_at(L, 7)) copy_text(in->first_name, sizeof in->first_name, *l, 15);
  if (line_at(L, 7)) {
    std::string name = *line_at(L, 7);
    if (auto* last = line_at(L, 8); last && !last->empty()) name += " " + *last;
    copy_text(in->caller_name, sizeof in->caller_name, name, 25);
    given_name(in, &name, "DORINFOx.DEF lines 7 and 8, the user's first and last name");
  }
  copy_text(in->city, sizeof in->city, line_at(L, 9), 24);
  if (auto* l = line_at(L, 10)) {
    long n = number_of(*l, 6);
    if (n == 0) in->seven_bit = 1;
    if (n & 1) in->ansi_capable = 1;
    if (n & 2) in->ansi_mode = 1;
  }
  if (auto* l = line_at(L, 11)) {
    copy_text(in->security_text, sizeof in->security_text, *l, 5);
    take_number(&in->security_level, l, 5);
  }
  take_number(&in->minutes_at_start, line_at(L, 12), 5);
}

static void parse_generic(const std::vector<std::string>& L, drop_info* in) {
  copy_text(in->generic_name, sizeof in->generic_name, line_at(L, 1), 15);
  if (auto* l = line_at(L, 2)) in->port_number = com_digit(*l);
  if (in->port_number == 0) set_local(in);
  take_number(&in->minutes_at_start, line_at(L, 3), 5);
  in->ask_name = true;
}

// DOOR32.SYS: comm type, handle, baud, BBS, user record, real name, alias,
// security, minutes left, emulation, node.
static void parse_door32(const std::vector<std::string>& L, drop_info* in) {
  int16_t type = 0, handle = 0;
  take_number(&type, line_at(L, 1));
  take_number(&handle, line_at(L, 2));
  copy_text(in->speed_text, sizeof in->speed_text, line_at(L, 3), 5);
  copy_text(in->bbs_name, sizeof in->bbs_name, line_at(L, 4), 63);
  take_number(&in->user_record, line_at(L, 5));
  // The handle, as callers know each other on the BBS (Synchronet's DOOR.SYS
  // and WWIV's CHAIN.TXT name them so too); the real name, often private,
  // would stand in the rankings every caller reads. It serves when no
  // handle is given.
  copy_text(in->caller_name, sizeof in->caller_name, line_at(L, 7), 25);
  given_name(in, line_at(L, 7), "DOOR32.SYS line 7, the user's handle");
  if (in->caller_name[0] == 0) {
    copy_text(in->caller_name, sizeof in->caller_name, line_at(L, 6), 25);
    given_name(in, line_at(L, 6), "DOOR32.SYS line 6, the user's real name");
  }
  if (auto* l = line_at(L, 8)) {
    copy_text(in->security_text, sizeof in->security_text, *l, 5);
    take_number(&in->security_level, l, 5);
  }
  if (auto* l = line_at(L, 9)) {
    // Some hosts write seconds, or a huge value: more than a day is taken
    // as seconds, and never more than a day is given. WWIV always writes
    // seconds, so its 20 minutes (1200) must not become 20 hours.
    long m = number_of(*l, 9);
    bool seconds = std::strncmp(in->bbs_name, "WWIV", 4) == 0;
    if (seconds || m > 1440) m /= 60;
    in->minutes_at_start = clamp16(std::clamp<long>(m, -1, 1440));
  }
  if (auto* l = line_at(L, 10)) {
    long e = number_of(*l, 3);
    in->ansi_mode = e >= 1;
    in->seven_bit = e == 0;
  }
  copy_text(in->node_text, sizeof in->node_text, line_at(L, 11), 3);
  if (type == 0) {
    set_local(in);
  } else {
    in->port_number = 1;
    // Handle 0 is standard input: a host that redirects a stdio door writes
    // it, and the caller's output then belongs on standard output (fd 0 may
    // be the read end of a pipe).
    if (type == 2 && handle == 0) std::snprintf(in->line_name, sizeof in->line_name, "stdio");
    else if (type == 2 && handle > 0) std::snprintf(in->line_name, sizeof in->line_name, "fd:%d", handle);
    if (drop_is_local(*in) && in->port_number != 0) in->speed_text[0] = 0;   // a remote caller is never "Local"
  }
}

int parse_text_drop(const std::string& bytes, drop_format format, drop_info* in) {
  in->screen_display = 1;
  // Each format reads at most this many lines; the rest is read past.
  size_t limit = format == DROP_DOORSYS   ? 52
                 : format == DROP_CALLINFO ? 39
                 : format == DROP_DORINFO  ? 13
                 : format == DROP_DOOR32   ? 11
                                           : 3;
  std::vector<std::string> lines = split_lines(bytes, limit);
  switch (format) {
    case DROP_DOORSYS: parse_door_sys(lines, in); break;
    case DROP_CALLINFO: parse_callinfo(lines, in); break;
    case DROP_DORINFO: parse_dorinfo(lines, in); break;
    case DROP_GENERIC: parse_generic(lines, in); break;
    case DROP_DOOR32: parse_door32(lines, in); break;
    default: return DROP_UNKNOWN;
  }
  clean_name(in->caller_name, sizeof in->caller_name);
  clean_name(in->first_name, sizeof in->first_name);
  if (in->first_name[0] == 0) first_word(in->caller_name, in->first_name);
  // A caller without a name would be filed under the empty name of unused
  // seats; only GENERIC.SYS, which asks for the name, may leave it out.
  if (!in->ask_name && (in->caller_name[0] == 0 || std::strcmp(in->caller_name, " ") == 0)) return DROP_READ;
  return DROP_OK;
}

// ---- [SECTION] CHAIN.TXT ----

int parse_chain_txt(const std::string& raw, drop_info* in) {
  std::vector<std::string> L = split_lines(raw.substr(0, 2048), 30);
  take_number(&in->user_record, line_at(L, 1));
  copy_text(in->caller_name, sizeof in->caller_name, line_at(L, 2), 25);
  given_name(in, line_at(L, 2), "CHAIN.TXT line 2, the user's alias");
  if (auto* l = line_at(L, 3)) first_word(l->c_str(), in->first_name);
  take_number(&in->screen_lines, line_at(L, 10), 3);
  if (auto* l = line_at(L, 11)) {
    copy_text(in->security_text, sizeof in->security_text, *l, 4);
    take_number(&in->security_level, l, 4);
  }
  if (auto* l = line_at(L, 14)) in->ansi_mode = number_of(*l, 6) != 0;
  bool remote = line_at(L, 15) && number_of(*line_at(L, 15), 6) != 0;
  if (auto* l = line_at(L, 16)) {
    // Clamped before the cast: "1e300", "inf" or "nan" must not become undefined behaviour.
    double m = std::strtod(l->c_str(), nullptr) / 60;
    if (m != m) m = 0;
    if (m > 32767) m = 32767;
    if (m < -32768) m = -32768;
    in->minutes_at_start = static_cast<int16_t>(m);
  }
  if (auto* l = line_at(L, 20)) {
    copy_text(in->speed_text, sizeof in->speed_text, *l, 5);
    copy_text(in->dte_text, sizeof in->dte_text, *l, 5);
  }
  copy_text(in->bbs_name, sizeof in->bbs_name, line_at(L, 22), 62);
  platform::set_text(in->node_text, "0");
  // The converted image holds "COMn:" and the minutes; only those two are
  // taken from it, as from a GENERIC.SYS that asks no name.
  in->port_number = 0;
  if (remote) {
    const std::string* l = line_at(L, 21);
    if (l && !l->empty() && std::isdigit(static_cast<unsigned char>((*l)[0]))) in->port_number = static_cast<int16_t>((*l)[0] - '0');
  }
  if (in->port_number == 0) set_local(in);
  in->screen_display = 1;
  in->format = DROP_GENERIC;
  in->from_chain = true;
  in->ask_name = false;
  clean_name(in->caller_name, sizeof in->caller_name);
  clean_name(in->first_name, sizeof in->first_name);
  if (in->caller_name[0] == 0) return DROP_READ;
  return DROP_OK;
}

int convert_chain_txt(const std::string& path, drop_info* in, int now_minutes) {
  in->path = resolve_case(path);
  std::string bytes;
  int r = read_whole(in->path, &bytes, MAX_DROP_BYTES);
  if (r != DROP_OK) return r;
  r = parse_chain_txt(bytes, in);
  set_logon_time(in, now_minutes);
  return r;
}

// ---- [SECTION] PCBOARD.SYS ----

namespace {

uint8_t byte_at(const std::string& b, size_t off) { return off < b.size() ? static_cast<uint8_t>(b[off]) : 0; }
uint16_t word_at(const std::string& b, size_t off) {
  const uint8_t two[2] = {byte_at(b, off), byte_at(b, off + 1)};
  return platform::get_u16(two);
}
uint8_t flag_at(const std::string& b, size_t off) { return byte_at(b, off) & 1; }
// A fixed text field; NULs end it, trailing blanks are removed.
std::string text_at(const std::string& b, size_t off, size_t n) {
  std::string s;
  for (size_t i = off; i < off + n && i < b.size() && b[i]; i++) s += b[i];
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "HH:MM" (or "HHMM") as minutes of the day; -1 when it is not a time.
int time_minutes(const std::string& t) {
  std::string d;
  for (char c : t)
    if (std::isdigit(static_cast<unsigned char>(c))) d += c;
  if (d.size() < 3) return d.empty() ? -1 : std::atoi(d.c_str());
  int mm = std::atoi(d.substr(d.size() - 2).c_str());
  int hh = std::atoi(d.substr(0, d.size() - 2).c_str());
  return hh * 60 + mm;
}

// The blank-separated words of a padded field, at most max_words of them,
// joined by single blanks.
std::string padded_words(const std::string& raw, int max_words) {
  std::string name;
  int words = 0;
  for (size_t i = 0; i < raw.size() && words < max_words;) {
    while (i < raw.size() && raw[i] == ' ') i++;
    size_t j = i;
    while (j < raw.size() && raw[j] != ' ') j++;
    if (j > i) {
      if (!name.empty()) name += ' ';
      name += raw.substr(i, j - i);
      words++;
    }
    i = j;
  }
  return name;
}

// The newer layout (a ':' at offset 114); false when it names no caller.
bool read_newer_pcboard(const std::string& b, drop_info* in) {
  in->error_corrected = flag_at(b, 9);
  uint8_t g = byte_at(b, 11);
  if (g == '7') in->seven_bit = 1;
  else in->ansi_mode = g & 1;
  std::string dte = text_at(b, 13, 5);
  copy_text(in->dte_text, sizeof in->dte_text, dte.substr(0, dte.find(' ')), 5);
  copy_text(in->speed_text, sizeof in->speed_text, text_at(b, 18, 5), 5);
  in->user_record = static_cast<int16_t>(word_at(b, 23));
  if (byte_at(b, 25) == ' ') return false;
  copy_text(in->first_name, sizeof in->first_name, text_at(b, 25, 15), 15);
  in->minutes_allowed = static_cast<int16_t>(word_at(b, 61));
  in->time_credit = static_cast<int16_t>(word_at(b, 78));
  // Up to three words of the padded name, joined by single blanks.
  std::string raw = text_at(b, 84, 25);
  copy_text(in->caller_name, sizeof in->caller_name, padded_words(raw, 3), 25);
  // Runs of blanks are the field's padding; a fourth word is the name's.
  std::string all = padded_words(raw, INT_MAX);
  given_name(in, &all, "PCBOARD.SYS offset 84, the user's name");
  in->minutes_at_start = static_cast<int16_t>(word_at(b, 109));
  unsigned node = byte_at(b, 111);
  if (node == 0xFF && b.size() >= 2) node = word_at(b, b.size() - 2);
  std::snprintf(in->node_text, sizeof in->node_text, "%u", node);
  copy_text(in->event_time, sizeof in->event_time, text_at(b, 112, 5), 5);
  in->event_active = flag_at(b, 117);
  in->event_sliding = flag_at(b, 119);
  uint8_t p = byte_at(b, 125);
  in->port_number = p >= '0' && p <= '9' ? static_cast<int16_t>(p - '0') : 0;
  in->ansi_capable = flag_at(b, 128);
  if (in->port_number == 0) set_local(in);
  return true;
}

// The older layout: the minutes left are reckoned from the logon time.
void read_older_pcboard(const std::string& b, drop_info* in, int now_minutes) {
  std::string speed = text_at(b, 10, 4);
  copy_text(in->speed_text, sizeof in->speed_text, speed, 4);
  if (!speed.empty() && speed[0] == 'L') set_local(in);
  else in->port_number = 1;
  in->user_record = static_cast<int16_t>(word_at(b, 70));
  copy_text(in->caller_name, sizeof in->caller_name, text_at(b, 14, 25), 25);
  std::string raw = text_at(b, 14, 25);
  given_name(in, &raw, "PCBOARD.SYS offset 14, the user's name");
  copy_text(in->first_name, sizeof in->first_name, text_at(b, 41, 15), 15);
  uint8_t g = byte_at(b, 56);
  if (g == '7') in->seven_bit = 1;
  else in->ansi_mode = g & 1;
  std::string logon = text_at(b, 84, 5);
  in->time_credit = static_cast<int16_t>(word_at(b, 119));
  int allowed = time_minutes(text_at(b, 76, 4));
  int since = time_minutes(logon);
  if (allowed < 0) allowed = 0;
  int used = since < 0 ? 0 : now_minutes - since;
  if (used < 0) used += 1440;
  in->minutes_allowed = clamp16(allowed);
  in->minutes_at_start = clamp16(allowed - used);
  platform::set_text(in->node_text, " ");
}

}  // namespace

int parse_pcboard(const std::string& b, drop_info* in, int now_minutes) {
  in->pcboard.assign(b.begin(), b.end());
  in->screen_display = flag_at(b, 0);
  in->printer = flag_at(b, 2);
  in->page_bell = flag_at(b, 4);
  in->caller_alarm = flag_at(b, 6);
  if (b.size() < 29) return DROP_READ;
  bool blank = true;
  for (size_t i = 9; i < 29; i++) blank = blank && b[i] == ' ';
  if (blank) return DROP_READ;
  in->pcboard_newer = byte_at(b, 114) == ':';
  if (in->pcboard_newer) {
    if (!read_newer_pcboard(b, in)) return DROP_READ;
  } else {
    read_older_pcboard(b, in, now_minutes);
  }
  clean_name(in->caller_name, sizeof in->caller_name);
  clean_name(in->first_name, sizeof in->first_name);
  if (in->caller_name[0] == 0 || std::strcmp(in->caller_name, " ") == 0) return DROP_READ;
  return DROP_OK;
}

void pcboard_store_minutes(drop_info* in, int minutes) {
  if (!in->pcboard_newer || in->pcboard.size() < 111) return;
  platform::put_s16(in->pcboard.data() + 109, clamp16(minutes));
}

bool write_back_pcboard(const drop_info& in) {
  if (in.format != DROP_PCBOARD || in.pcboard.empty()) return false;
  std::vector<uint8_t> img = in.pcboard;
  size_t at = in.pcboard_newer ? 78 : 119;
  if (img.size() >= at + 2) {
    platform::put_s16(img.data() + at, in.time_credit);
  }
  FILE* f = std::fopen(in.path.c_str(), "r+b");
  if (!f) return false;
  bool ok = std::fwrite(img.data(), 1, img.size(), f) == img.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

int read_drop_file(const std::string& path, drop_format format, drop_info* in, int now_minutes) {
  in->path = resolve_case(path);
  std::string bytes;
  int r = read_whole(in->path, &bytes, MAX_DROP_BYTES);
  if (r != DROP_OK) return r;
  in->format = format;
  r = format == DROP_PCBOARD ? parse_pcboard(bytes, in, now_minutes) : parse_text_drop(bytes, format, in);
  set_logon_time(in, now_minutes);
  return r;
}

}  // namespace door
