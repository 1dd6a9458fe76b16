// tvxdoor /i: the league's exchange with the mailer, run by the mailer's
// exec on a packet's arrival or by the BBS's nightly event (/i /n). It
// reads TVXLEAG.CFG from the current directory, logs to the door's log and
// returns at once when another run is at work.
#pragma once

namespace door {

int league_main(int argc, char** argv);

}  // namespace door
