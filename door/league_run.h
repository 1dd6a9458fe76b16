// tvxdoor /i: the league's exchange with the mailer, run by the mailer's
// exec on a packet's arrival or by the BBS's nightly event (/i /n). It
// reads TVXLEAG.CFG from the current directory, logs to the door's log and,
// when another run is at work, waits for it (at most five seconds).
//
// A visit of a league member runs the same exchange at its start (what the
// mailer delivered reaches the lobby) and at its end (what the caller did
// is queued for the hub). Neither waits for the network: only for another
// run's hold on the league's files, briefly and with a bound.
#pragma once
#include <string>

namespace door {

int league_main(int argc, char** argv);

// With the service set up: whether this BBS is in a league (TVXLEAG.CFG is
// there and sound); marks the service so.
bool league_setting_usable();
// One exchange with the master file kept in step (league/slots.h); false
// when there is no league, or the run could not be made.
bool league_visit_exchange();
// What the caller is to be told of his league games (CR LF lines), taken
// from the notices file; "" for nothing.
std::string league_notices_for(const char* caller);

}  // namespace door
