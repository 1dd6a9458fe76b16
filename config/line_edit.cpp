// The line editor's key rules and the fields' number reading, apart from the
// console so the tests can drive them without a terminal.
#include <cctype>

#include "config/setup_screen.h"
#include "platform/keys.h"

namespace config {

edit_result edit_key(edit_state* st, int key) {
  if (st->after_prefix) {  // the scan code of an arrow or function key is no character
    st->after_prefix = false;
    return EDIT_MORE;
  }
  if (key == 0 || key == 224) {
    st->after_prefix = true;
    return EDIT_MORE;
  }
  if (key == platform::KEY_ESC) return EDIT_ESCAPE;
  if (key == platform::KEY_ENTER || key == platform::KEY_LINEFEED) return EDIT_DONE;
  if (key == platform::KEY_BACKSPACE) {
    if (!st->text.empty()) st->text.pop_back();
    st->preloaded = false;
  } else if (key >= 32 && key <= 122) {
    if (st->preloaded) st->text.clear();
    st->preloaded = false;
    if (st->text.size() < st->max_len) st->text.push_back(char(key));
  }
  return EDIT_MORE;
}

long field_number(const std::string& text) {
  size_t p = 0;
  while (p < text.size() && std::isspace(uint8_t(text[p]))) p++;
  bool neg = false;
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) neg = text[p++] == '-';
  long v = 0;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; p++) {
    v = v * 10 + (text[p] - '0');
    if (v > 1000000000L) return neg ? -v : v;  // beyond every range; stop before overflow
  }
  return neg ? -v : v;
}

}  // namespace config
