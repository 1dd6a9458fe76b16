// Requests a test sends as the clients do, to a service in this process or
// through the link: the slot payload, and the join of a placed game.
#pragma once
#include <cstdint>

#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"

namespace linktest {

inline void send_slot(uint8_t code, int slot) {
  uint8_t b[lnk::SLOT_SIZE];
  lnk::encode_slot(slot, b);
  lnk::send_frame(code, b, sizeof b);
}

// Takes the free seat of the game at `slot` as tvxterm does: the game's
// lock around the join and the start.
inline void join_placed_game(int slot) {
  uint8_t reply[lnk::REPLY_BUF];
  send_slot(lnk::LockGame, slot);
  uint8_t locked = 0;
  lnk::receive_link_byte(&locked);
  send_slot(lnk::SendGame, slot);
  lnk::receive_frame(reply, lnk::SendGame);
  send_slot(lnk::ChangeJoin, slot);
  send_slot(lnk::SendGame, slot);
  lnk::receive_frame(reply, lnk::SendGame);
  send_slot(lnk::ChangeWait, slot);
  send_slot(lnk::UnlockGame, slot);
}

}  // namespace linktest
