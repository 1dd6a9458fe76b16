// The keyboard as the PC gives it: key_read returns an ASCII code, or 0
// followed (on the next call) by the scan code of an extended key. The
// names of the keys every program compares with are here.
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
int alt_scan_code(char letter);        // Alt-A.. Alt-Z: 30, 48, 46, ... (0 if not a letter)

int key_pressed();                     // nonzero when a key waits (polls input once)
int key_read();                        // waits for a key
void key_flush();                      // drops waiting keys

// For the back-ends and the script.
void key_event(int ascii, int scan);   // ascii 0: extended key with that scan code
void key_reset_state();                // tests

}  // namespace platform
