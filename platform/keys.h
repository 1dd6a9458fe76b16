// The names of the PC's keys that every program compares with: an ASCII
// code, or (after a 0) the BIOS scan code of an extended key. No reading
// of keys here (platform/keyboard.h reads them), so the programs without a
// window use these names without the display library.
#pragma once

namespace platform {

enum ascii_keys {
  KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_LINEFEED = 10, KEY_ENTER = 13, KEY_ESC = 27, KEY_RUBOUT = 127
};

enum scan_codes {
  SC_F1 = 59, SC_F2, SC_F3, SC_F4, SC_F5, SC_F6, SC_F7, SC_F8, SC_F9, SC_F10,
  SC_HOME = 71, SC_UP = 72, SC_PGUP = 73, SC_LEFT = 75, SC_RIGHT = 77,
  SC_END = 79, SC_DOWN = 80, SC_PGDN = 81, SC_INS = 82, SC_DEL = 83
};
// Keys the PC keyboard cannot tell apart from PgUp / PgDn, given codes of
// their own (outside the BIOS's) so the terminal can page its scrollback.
// Shift+Insert (or Ctrl+Shift+V) gets one too: the terminal pastes on it.
enum shifted_scan_codes { SC_SHIFT_PGUP = 0xF0, SC_SHIFT_PGDN = 0xF1, SC_SHIFT_INS = 0xF2 };
// Where one number holds either kind of key: ASCII, or EXTENDED_KEY + scan code.
constexpr int EXTENDED_KEY = 0x100;
enum extended_keys {
  KEY_HOME = EXTENDED_KEY + SC_HOME, KEY_UP = EXTENDED_KEY + SC_UP, KEY_PGUP = EXTENDED_KEY + SC_PGUP,
  KEY_LEFT = EXTENDED_KEY + SC_LEFT, KEY_RIGHT = EXTENDED_KEY + SC_RIGHT, KEY_END = EXTENDED_KEY + SC_END,
  KEY_DOWN = EXTENDED_KEY + SC_DOWN, KEY_PGDN = EXTENDED_KEY + SC_PGDN, KEY_INS = EXTENDED_KEY + SC_INS,
  KEY_DEL = EXTENDED_KEY + SC_DEL
};
// Alt-A.. Alt-Z: 30, 48, 46, ... (0 if not a letter)
constexpr int alt_scan_code(char letter) {
  constexpr int codes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  char c = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  return c >= 'A' && c <= 'Z' ? codes[c - 'A'] : 0;
}

}  // namespace platform
