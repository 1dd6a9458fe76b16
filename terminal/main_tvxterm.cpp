// tvxterm: the caller's terminal and lobby for the backgammon door.
#include "platform/program_info.h"
#include "terminal/term.h"

namespace {
// The synopsis, variables and files of tvxterm(6).
const char* const k_help =
    "Usage: tvxterm [dial]                 the dialing directory TVXDIAL.TXT\n"
    "       tvxterm telnet HOST[:PORT]     (or telnet://HOST:PORT)\n"
    "       tvxterm ssh [USER@]HOST[:PORT] (or ssh://USER@HOST:PORT)\n"
    "       tvxterm PORT [BAUD [IRQ]]      the door over serial port 1-4\n"
    "       tvxterm local DIRECTORY FIRST-NAME [LAST-NAME]\n"
    "       tvxterm bbsmode                the return from tvxboard\n"
    "       tvxterm --help | --version\n"
    "\n"
    "Environment: TVX_COM<n>, TVX_CONNECT_TIMEOUT_MS, TVX_SESSION, TVX_TITLE, TVX_HANDOFF,\n"
    "  TVX_VIDEO, TVX_SCRIPT, TVX_SNAPDIR, TVX_SEED, TVX_RECORD, TVX_SOUNDLOG,\n"
    "  TVX_CLIPBOARD, HOME, USER, XDG_CONFIG_HOME.\n"
    "Files: $XDG_CONFIG_HOME/tvx/TVXDIAL.TXT, ~/.ssh/known_hosts, gamerec.tvx (current\n"
    "  directory), tvxhelp1.hlp and tvxhelp2.hlp (help).\n"
    "Exit status: 0 Quit, 1 a failed start, Esc's exit, Control-Break or a link error,\n"
    "  2 bad script line, 3 script ended.\n";
}  // namespace

int main(int argc, char** argv) {
  // Answered before a context exists, so nothing on this path may call run() or lobby(), which
  // abort without one; an answered option ends the program with status 0.
  if (platform::answer_help_or_version(argc, argv, "tvxterm", k_help)) return 0;
  // tvxterm's one context, for the whole run.
  terminal::lobby_set_current(terminal::lobby_create());
  // From here on the run values and the lobby's state are reached through run() and lobby(), so
  // the context has to be current before this call. It is not destroyed on return but lasts until
  // the process ends, and the value returned here becomes the exit status.
  return terminal::terminal_main(argc, argv);
}
