// tvxdoor: the backgammon door a BBS runs for one caller, and the sysop's
// rankings and maintenance tool.
#include "door/console.h"
#include "door/door_main.h"
#include "platform/program_info.h"

namespace {
// The synopsis, variables and files of tvxdoor(6).
const char* const k_help =
    "Usage: tvxdoor DROPFILE [PORT:AAAA:X [n]]  door mode for one caller (DOOR.SYS, DOOR32.SYS,\n"
    "                                           PCBOARD.SYS, CALLINFO.BBS, DORINFOx.DEF,\n"
    "                                           GENERIC.SYS, CHAIN.TXT; n: test caller 0-7)\n"
    "       tvxdoor /r        create or resize master.tvx, rewrite the rankings files\n"
    "       tvxdoor /m        the sysop's maintenance menu\n"
    "       tvxdoor /x DIR    every match as a GNU Backgammon match file in DIR\n"
    "       tvxdoor /i [/n]   the league's exchange with the mailer (/n: the nightly run)\n"
    "       tvxdoor /locktest [SECONDS]  on two nodes at once: do the share file's locks hold?\n"
    "       tvxdoor [/?]      parameter examples\n"
    "       tvxdoor --help | --version\n"
    "\n"
    "Environment: TVX_COM<n> (the caller's line for port n: a device, stdio, fd:N or\n"
    "  tcp:HOST:PORT), TVX_TELNET=1 (a raw telnet socket),\n"
    "  TVX_FILE_TIMEOUT (seconds one file call may take, 20), COMSPEC, SHELL, TZ;\n"
    "  JOURNAL_STREAM, INVOCATION_ID or SSH_CONNECTION: the log on standard error too.\n"
    "Files, in the current directory: TVXDOOR.CFG, TVXRATE.CFG, TVXLEAG.CFG, master.tvx, share.tvx,\n"
    "  MSGS####.TVX, HIST####.TVX, rankings.asc, rankings.ans, ratings.asc, ratings.ans,\n"
    "  tvxleag.dat, tvxdoor.log (the sysop's log).\n"
    "Exit status: 0 a normal end, 1 a drop-file or port error or a visit cut short.\n";
}  // namespace

// Runs in three steps whose order matters: a help or version request is answered first, then the
// console is created and made current, and only then does door_main get control, so whatever it
// calls can count on a current console.
int main(int argc, char** argv) {
  // A true result means the request has been dealt with, so the run ends with status 0 before a
  // console exists; "tvxdoor --help" thus needs no drop file or port.
  if (platform::answer_help_or_version(argc, argv, "tvxdoor", k_help)) return 0;
  // The door's one console, for the whole run.
  door::console_set_current(door::console_create());
  // The arguments go on unchanged, and door_main's result becomes the process's exit status, which
  // k_help documents as 0 or 1 for the BBS or script that started the door; keep the two in step.
  return door::door_main(argc, argv);
}
