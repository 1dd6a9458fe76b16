// tvxterm: the caller's lobby of the backgammon door.
#include "terminal/term.h"

int main(int argc, char** argv) { return terminal::terminal_main(argc, argv); }
