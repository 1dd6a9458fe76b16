// The headless back-end: no window and no SDL video at all. Input comes
// only from the script (display.cpp); pictures exist only as snapshots.

#include <cstdlib>

#include "platform/clock.h"
#include "platform/display_backend.h"

namespace platform {

static bool hl_open(std::string*) { return true; }
static void hl_close() {}
static void hl_present(const uint8_t*, int, int) {}
static bool hl_poll(input_event*) { return false; }
static bool hl_wait(int) { return false; }
static void hl_warp(int, int) {}
static void hl_flush_keys() {}
// Headless runs have no system clipboard: a test names its text, and what
// the program copies is kept here for the rest of the run.
static std::string g_hl_clip;
static bool g_hl_clip_set = false;
static std::string hl_clipboard() {
  if (g_hl_clip_set) return g_hl_clip;
  const char* t = std::getenv("TVX_CLIPBOARD");
  return t ? t : "";
}
static void hl_clipboard_set(const std::string& text) {
  g_hl_clip = text;
  g_hl_clip_set = true;
}
static void hl_set_title(const std::string&) {}
static int64_t hl_real_ms() { return clock_real_ms(); }

const display_backend backend_headless = {hl_open, hl_close, hl_present, hl_poll,
                                          hl_wait, hl_warp, hl_flush_keys, hl_real_ms,
                                          hl_clipboard, hl_clipboard_set, hl_set_title};

}  // namespace platform
