// The league's exchange through the mailer's directories (tvxdoor /i):
// packets the mailer delivered are taken from its secure inbound (and any
// left in its unprotected inbound are refused), what is due is handed to
// the mailer's outbound, and the league state is kept beside the door's
// files. A run never waits for the network: it reads and writes
// directories and returns; the mailer carries the files when it will.
//   tvxleag.dat   the league state (league.h's codec)
//   tvxleag.lck   one run at a time (a one-byte lock; a second run finds it held: busy)
//   tvxleag/out/Z.N.F.P/   packets handed to the mailer through a flow file,
//                 which the mailer deletes once it has sent them
//   tvxleag/bad/  refused packets, kept for the sysop
//   league.asc, league.ans   the hub's standings, for the BBS to show (standings.h)
// Outbound: with FILEBOX, one folder per link below it (Z.N.F.P), into which
// a packet is renamed whole; with OUTBOUND, a binkley-style flow file
// NNNNnnnn.flo ("^path" lines) appended only under the link's NNNNnnnn.bsy,
// taken with O_EXCL; while the mailer holds it the packet waits for the next run.
// Nothing handed to the mailer is ever deleted here; a packet stays in the
// state until the peer acknowledges it, so a lost one can be sent again.
#pragma once
#include <string>
#include <vector>

#include "config/league_config.h"
#include "league/league.h"

namespace league {

inline constexpr const char* STATE_NAME = "tvxleag.dat";
inline constexpr const char* LOCK_NAME = "tvxleag.lck";
inline constexpr const char* SPOOL_DIR = "tvxleag";

// The league's settings from the sysop's setting; false with *why for an
// address or a directory that is missing or malformed.
bool settings_of(const config::league_config& c, settings* s, std::string* why);

// The state in `dir` ("" the current directory; else ending in "/"): a
// missing file is a new league; false for a damaged one, which is kept.
bool load_state(const std::string& dir, state* s);
bool save_state(const std::string& dir, const state& s);

struct exchange_report {
  int imported = 0;  // packets that counted (or wait beyond a gap)
  int refused = 0;
  int written = 0;    // packets handed to the mailer
  int waiting = 0;    // packets whose link's flow file the mailer held (.bsy)
  bool busy = false;  // another run held the lock: nothing done
  std::string error;  // the run could not be made: setting, state or directory
};

// One run: import, the nightly work when asked, export, save. `dir` holds
// the door's files; `now` is the clock; `log` gets each line of the run.
// `between`, when given, runs with the state locked after the import and
// before the export: the door's work on its master file (league/slots.h).
exchange_report run_exchange(const std::string& dir, const config::league_config& c, bool nightly, int64_t now,
                             void (*log)(const char* line), void (*between)(state& s, void* ctx) = nullptr,
                             void* ctx = nullptr);

// A BSO flow file's base name for an address ("0001006a" for 21:1/106; a
// point's is in NNNNnnnn.pnt/0000pppp).
std::string bso_base(const ftn_addr& a);
// The per-link filebox folder's name ("21.1.106.0").
std::string box_name(const ftn_addr& a);

}  // namespace league
