// Stand-in for the text screen until platform/textscreen.cpp exists; the
// screens never use text mode. Dropped by CMake once the real one is there.
#include <cstdarg>
#include <cstring>

#include "platform/textscreen.h"

namespace platform {
namespace {
bool g_text = false;
}
void text_clear() {}
void text_goto(int, int) {}
void text_attr(uint8_t) {}
uint8_t text_get_attr() { return 7; }
void text_write(const char*) {}
void text_printf(const char*, ...) {}
void text_putc(char) {}
void text_cursor(bool) {}
int text_col() { return 1; }
int text_row() { return 1; }
uint16_t text_cell(int, int) { return ' ' | 7 << 8; }
void text_reset() {}
bool text_mode_shown() { return g_text; }
void text_mode_show(bool text) { g_text = text; }
void text_render(uint8_t* out) { std::memset(out, 0, 640 * 400); }
}  // namespace platform
