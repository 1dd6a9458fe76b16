// The door turn of tvxboard ("bbsmode"): read the hand-off file, reach the
// game service (over the line, or in-process in local mode), and visit each
// listed game: lock, fetch record and position, tell the caller what
// happened, play in the main loop, report the end of the turn, store the
// position, unlock. The position block itself is game/position_block.h.
#pragma once
#include <cstdint>

#include "service/record.h"

namespace game {

// The whole door-mode flow. Returns false when no game could be reached at
// all (hand-off file missing or damaged, service or port not available);
// the reason was shown. True when the caller quit or the list is done.
bool door_turn();
// Closes the serial line after the door turn (modem lines stay up for tvxterm).
void door_close_line();

// SendMain, unpack, a new game when never written, mirror for seat 2.
// False (position unchanged) when the stored block is damaged.
bool fetch_position();
// Mirror into the stored orientation, pack, MainData with 156 bytes. Leaves
// the position in the stored orientation.
void send_position();

// The record of the game being visited (SendGame's 136 bytes, decoded);
// the messages keep its msg_end / msg_read current.
service::game_record& door_record();
// Recomputes gs().unread_messages from door_record() for the local seat.
void update_unread();

// The fixed name of seat 2 in the sysop's test mode.
constexpr const char* TEST_SEAT_NAME = "Test Player";

}  // namespace game
