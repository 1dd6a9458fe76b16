// Caller-relative status and activity day of each slot, the start-of-visit
// purge of stale games, and the placement and start of a new match.
#pragma once
#include <cstdint>

#include "service/record.h"

namespace service {

void compute_status(int slot);                     // on current_record()
void compute_status_of(game_record& r, int slot);  // on any record of that slot
void start_of_visit_purge();
// The status table from the master file as it is now (other callers' joins
// and moves since the visit began), on the visit's clock; nothing purged.
void refresh_status_table();
int place_new_match(const uint8_t* request, int len);  // 0 or the first game number
uint8_t new_match_reply(int game_number);              // the one-byte reply
int caller_seat_of(const game_record& r);              // last matching seat, 0 none
int seats_of(const game_record& r);                    // player_count, at most 2

// The table as the last purge or refresh left it, one byte a slot.
const int8_t* status_table();
int status_of(int slot);
uint16_t activity_day_of(int slot);  // day of the last activity
int32_t visit_now();                 // local_now at the start of the visit's purge

}  // namespace service
