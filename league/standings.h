// The league's standings as the BBS shows them beside its own rankings:
// "league.asc" (plain) and "league.ans" (ANSI colours), CR LF line ends,
// rewritten by tvxdoor /i from the hub's merged standings.
#pragma once
#include <string>
#include <vector>

#include "league/packet.h"

namespace league {

inline constexpr const char* STANDINGS_ASCII = "league.asc";
inline constexpr const char* STANDINGS_ANSI = "league.ans";

// The list: title, heading, one line per player (at most 100): place, name,
// the player's BBS, games, wins, net points and rating.
std::string standings_text(const std::string& league_name, const std::vector<standing>& rows, bool ansi);

}  // namespace league
