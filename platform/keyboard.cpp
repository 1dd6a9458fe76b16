// The BIOS keyboard buffer: keys from the input pump wait here until the
// program reads them, as ASCII or as 0 followed by the scan code.
#include "platform/keyboard.h"

#include "platform/display.h"
#include "platform/display_backend.h"

namespace platform {

// The type-ahead buffer; owned here, filled by key_event from the pump.
constexpr int KEY_BUFFER = 64;      // more than the BIOS's 15; extra keys are dropped
static struct {
  int ascii[KEY_BUFFER], scan[KEY_BUFFER];
  int head = 0, count = 0;
  int pending_scan = -1;            // second half of an extended key
} g_keys;

void key_event(int ascii, int scan) {
  if (g_keys.count == KEY_BUFFER) return;
  int i = (g_keys.head + g_keys.count) % KEY_BUFFER;
  g_keys.ascii[i] = ascii & 0xFF;
  g_keys.scan[i] = scan & 0xFF;
  ++g_keys.count;
}

static bool key_waiting() { return g_keys.pending_scan >= 0 || g_keys.count > 0; }

int key_pressed() {
  if (key_waiting()) return 1;
  input_poll();
  return key_waiting() ? 1 : 0;
}

int key_read() {
  if (g_keys.pending_scan >= 0) {
    int s = g_keys.pending_scan;
    g_keys.pending_scan = -1;
    return s;
  }
  while (g_keys.count == 0) {
    if (window_closed()) return KEY_ESC;
    if (!input_can_arrive()) return console_key_wait();
    if (!input_poll() && g_keys.count == 0) input_wait(-1);
  }
  int a = g_keys.ascii[g_keys.head], s = g_keys.scan[g_keys.head];
  g_keys.head = (g_keys.head + 1) % KEY_BUFFER;
  --g_keys.count;
  if (a == 0) g_keys.pending_scan = s;
  return a;
}

void key_flush() {
  input_flush_keys();
  g_keys.head = g_keys.count = 0;
  g_keys.pending_scan = -1;
}

void key_reset_state() {
  g_keys.head = g_keys.count = 0;
  g_keys.pending_scan = -1;
}

}  // namespace platform
