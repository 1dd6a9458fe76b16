// tvxdoor: the backgammon door a BBS runs for one caller, and the sysop's
// rankings and maintenance tool.
#include "door/door_main.h"

int main(int argc, char** argv) { return door::door_main(argc, argv); }
