// What one caller may ask of the service at most: the settings of a new
// match within the lobby's choices, games held waiting for an opponent,
// password tries per game and visit, notes waiting per game. The limits
// that are the sysop's come from TVXRATE.CFG (config/door_extras.h).
#pragma once
#include <cstdint>

#include "config/door_extras.h"
#include "link/payloads.h"

namespace service {

inline constexpr int MIN_MATCH_GAMES = 1, MAX_MATCH_GAMES = 11;  // the lobby's choices
inline constexpr int MIN_FORFEIT_DAYS = 3, MAX_FORFEIT_DAYS = 30;
inline constexpr int MAX_WRONG_PASSWORDS = 3;  // per game and visit
const config::door_extras& door_limits();      // TVXRATE.CFG's, as read when the context was made
// Why a new match's settings are refused (nullptr: they are the lobby's).
const char* new_match_refusal(const lnk::new_game_request& ng);
// Games whose only player is the caller, waiting for an opponent (stored 7 or 8).
int games_waiting_of_caller();
// ChangeJoin's password: false once MAX_WRONG_PASSWORDS wrong ones were
// given for the slot in this visit; a wrong one is logged and paid for with a pause.
bool join_tries_left(int slot);
void join_password_wrong(int slot);
// Why no further note goes into the open message file (nullptr: it may);
// *size_out, when given, is the file's size (-1 when it cannot be read).
const char* note_refusal(int fd, int64_t* size_out = nullptr);

}  // namespace service
