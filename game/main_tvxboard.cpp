// tvxboard: the graphical backgammon board, stand-alone or as a door turn.
#include "game/board_main.h"
#include "game/state.h"
#include "platform/program_info.h"

namespace {
// The synopsis, variables and files of tvxboard(6).
const char* const k_help =
    "Usage: tvxboard                 the two-player game at one PC\n"
    "       tvxboard bbsmode [seat]  a door turn, started by tvxterm (seat 1, 2 or 3: the sysop's test)\n"
    "       tvxboard --help | --version\n"
    "\n"
    "Environment: TVX_VIDEO (sdl or headless), TVX_SCRIPT (input script), TVX_SNAPDIR,\n"
    "  TVX_SEED (fixed dice), TVX_RECORD, TVX_SOUNDLOG, TVX_COM<n> (serial port n),\n"
    "  TVX_TITLE, TVX_HANDOFF, XDG_CONFIG_HOME, SDL_AUDIODRIVER.\n"
    "Files: $XDG_CONFIG_HOME/tvx/TVXBOARD.CFG (settings), savegame.tvx, gamerec.tvx and\n"
    "  helpgame.tvx (current directory), tvxhelp3.hlp (help).\n"
    "Exit status: 0 quit, 1 Esc twice, Control-Break or no graphics, 2 bad script line,\n"
    "  3 script ended.\n";
}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, "tvxboard", k_help)) return 0;
  // The board program's one context, for the whole run.
  game::board_set_current(game::board_create());
  return game::board_main(argc, argv);
}
