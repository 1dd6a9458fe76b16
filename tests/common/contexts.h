// The programs' contexts in a test. Every test program starts with a board,
// a lobby and a console context current, as tvxboard, tvxterm and tvxdoor
// set their own at start; a test that needs a clean start makes a fresh one
// in place of the current one.
#pragma once

namespace tvxtest {

void fresh_board();    // a new board context (program start, default settings)
void fresh_lobby();    // a new lobby context (tvxterm's run values and lobby)
void fresh_console();  // a new console context with a new port under it

}  // namespace tvxtest
