// The programs' contexts in a test. Every test program starts with a board
// context current, as tvxboard sets its own at start; a test that needs a
// clean start makes a fresh one in place of the current one.
#pragma once

namespace tvxtest {

void fresh_board();  // a new board context (program start, default settings)

}  // namespace tvxtest
