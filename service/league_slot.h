// League games in the master file. A game of the league between BBSes
// takes a slot on every BBS that shows it, so the lobby, the board and the
// message files treat it as any game; the league's exchange (league/)
// keeps the slot and the hub's game in step. The mark lives in the
// record's reserved bytes, which readers of the original record never
// interpret and conversion copies as found:
//   reserved10[0]     'L': a league game
//   reserved10[1..4]  the hub's game number (u32), 0 until the hub has numbered it
//   reserved17[0..3]  before the number: this BBS's own number of its offer
//                     (0: not offered yet); after it: how far the game's
//                     message file has been shared with the league
// (Byte 15, result_news, is the service's own: see record.h.)
// Seats of callers of other BBSes carry the caller's name and the BBS's
// address ("ANN@21:1/101"), so a caller of this BBS with the same name is
// never taken for them.
#pragma once
#include <cstdint>

#include "service/record.h"

namespace service {

inline constexpr uint8_t LEAGUE_MARK = 'L';

bool is_league_slot(const game_record& r);
uint32_t league_number(const game_record& r);
uint32_t league_word(const game_record& r);
void mark_league(game_record& r, uint32_t number, uint32_t word);

// Set by the door when this BBS belongs to a league (its setting is there
// and sound): callers may then begin league games.
void set_league_member(bool on);
bool league_member();

// The league's standings files beside the rankings (written by tvxdoor /i).
inline constexpr const char* LEAGUE_RANKINGS_ASCII = "league.asc";
inline constexpr const char* LEAGUE_RANKINGS_ANSI = "league.ans";

}  // namespace service
