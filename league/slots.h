// The league's games in the BBS's master file, where callers meet them in
// the lobby and play them on the board like any game (service/league_slot.h
// says how a slot is marked). Run inside every exchange, with the league
// state locked and the master file open:
// - what this BBS's callers did in their visits is read from the slots and
//   becomes the league's events: a league game begun, a join, a turn (the
//   position the door accepted, with the door's dice), a result, a note;
// - what the hub confirmed is written into the slots: an offer of another
//   BBS (a slot of its own, "needing another player"), the start with the
//   hub's first mover, the opponent's turn, the end, the opponent's notes
//   (appended to the game's message file), a turn the hub refused (the
//   hub's position again).
// A slot that a visit holds (its lock byte) is left for the next exchange.
#pragma once
#include <cstdint>
#include <string>

#include "league/league.h"

namespace league {

// One pass over the master file; `dir` holds the door's files ("" or ending in "/").
void sync_master(state& s, const std::string& dir);

// A caller is told at his next visit of what became of his action (a game
// joined first from another BBS): "tvxleag.not", one "name<TAB>text" a line.
inline constexpr const char* NOTICES_NAME = "tvxleag.not";
// The notices for `name` (letter case ignored), taken out of the file.
std::string take_notices(const std::string& dir, const char* name);

// How a seat of another BBS is shown and told apart: "NAME@21:1/101",
// the name cut so that the whole fits the record's 25 characters.
std::string seat_text(const char* name, const ftn_addr& bbs);

}  // namespace league
