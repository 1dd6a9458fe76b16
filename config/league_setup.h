// doorsetup /league: the league setting (TVXLEAG.CFG) through a numbered
// menu with an explanation screen per option, as doorsetup's own menu: the
// league's name and ID, the hub's address and this BBS's, binkd's
// directories and, on the hub, the member list. Numbers and addresses are
// checked where they are typed; what tvxdoor /i would refuse, and
// directories that do not exist, are listed under the menu. The session
// passwords stay in binkd.cfg alone: binkd checks them and delivers only
// protected sessions into the secure inbound, so the door never needs them.
#pragma once

namespace config {

// On the open screen; the file is written through the league setting's
// codec when the sysop leaves the menu. Returns the exit code: 0 written,
// 1 the file could not be read or written (Escape ends the program at once).
int league_setup(const char* path);

}  // namespace config
