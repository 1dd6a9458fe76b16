// The help file parser: finds "@" + letter and word-wraps the topic's text
// into a buffer of lines. Pure bytes in, lines out, so damaged files can be
// tested; the viewer (help.cpp) shows its messages.
#include <cstdint>

#include "screens/help.h"

namespace screens {

namespace {

constexpr unsigned char TOPIC_MARK = '@';
constexpr unsigned char END_BYTE = 0xFF;  // read as end of file, as the run-time's getc result did
constexpr unsigned char DOS_EOF = 0x1A;   // text files of the DOS era may end with Ctrl-Z

struct wrapper {
  help_text* t;
  int width;
  int line = 0;
  std::string word;

  std::string& cur() { return t->lines[line]; }

  // Closes the current line; past the buffer's end the last line is reused.
  void new_line() {
    if (line + 1 >= static_cast<int>(t->lines.size())) {
      t->overflow = true;
      cur().clear();
    } else {
      ++line;
    }
  }

  // A word that does not fit the rest of the line starts the next one; a word
  // longer than a whole line gets a line of its own (never split).
  void flush_word() {
    if (word.empty()) return;
    int used = static_cast<int>(cur().size());
    if (used > 0 && width - used - 1 < static_cast<int>(word.size())) new_line();
    cur() += word;
    word.clear();
  }
};

}  // namespace


help_text parse_help_topic(const std::string& bytes, char letter, int capacity, int width) {
  help_text t;
  if (capacity < 1) capacity = 1;
  t.lines.assign(static_cast<size_t>(capacity), std::string());
  size_t n = bytes.size();
  size_t i = 0;
  // Text before the topic mark (other topics included) is skipped.
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(bytes[i]) == TOPIC_MARK && i + 1 < n && bytes[i + 1] == letter) {
      t.found = true;
      i += 2;
      break;
    }
  }
  if (!t.found) return t;

  wrapper w{&t, width, 0, {}};
  bool after_break = false;
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == TOPIC_MARK) {
      if (i + 1 < n) {
        unsigned char s = static_cast<unsigned char>(bytes[i + 1]);
        if (s != END_BYTE && s != DOS_EOF && s > ' ') t.successor = static_cast<char>(s);
      }
      break;
    }
    if (c == END_BYTE || c == DOS_EOF) break;
    if (c == '\r') continue;  // CR LF and LF alike
    if (c == '\n') {
      if (after_break) {
        // An empty line ends the paragraph: close the line and leave one empty line.
        w.flush_word();
        if (!w.cur().empty()) {
          w.new_line();
          w.new_line();
        }
      } else if (!w.word.empty()) {
        w.word += ' ';
        w.flush_word();
      }
      after_break = true;
      continue;
    }
    after_break = false;
    if (c == ' ' || c == '\t') {
      w.word += ' ';
      w.flush_word();
      continue;
    }
    if (c < ' ') continue;  // other control bytes would draw as junk
    w.word += static_cast<char>(c);
  }
  w.flush_word();
  t.line_count = w.line + (w.cur().empty() ? 0 : 1);
  t.last_line = w.line;
  return t;
}

}  // namespace screens
