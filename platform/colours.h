// The sixteen colours of the palette by name, for the graphics pages and
// the text screen's attributes alike (an attribute is background * 16 +
// foreground).
#pragma once

namespace platform {

enum colors {
  BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHTGRAY,
  DARKGRAY, LIGHTBLUE, LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE
};

}  // namespace platform
