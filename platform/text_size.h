// The one text-screen size: the client programs' text mode, the ANSI
// terminal's screen, the setup programs' screen, the size a caller's telnet
// announces and the door's guess when the terminal cannot be asked.
#pragma once

namespace platform {

constexpr int TEXT_COLS = 80;
constexpr int TEXT_ROWS = 25;

}  // namespace platform
