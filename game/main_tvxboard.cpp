// tvxboard: the graphical backgammon board, stand-alone or as a door turn.
#include "game/board_main.h"

int main(int argc, char** argv) { return game::board_main(argc, argv); }
