// The requests tvxterm sends: thin wrappers over the link's client side.
#include <cstring>

#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "terminal/term.h"

namespace terminal {

void req(uint8_t code) {
  uint8_t none = 0;
  lnk::send_frame(code, &none, 0);
}

void req_slot(uint8_t code, int slot) {
  uint8_t d[lnk::SLOT_SIZE];
  lnk::encode_slot(slot, d);
  lnk::send_frame(code, d, sizeof d);
}

// Sends, then blocks for the framed answer to the same code; facts_of treats a negative result as
// an empty reply.
int req_reply(uint8_t code, const void* data, int len, uint8_t* reply) {
  uint8_t none = 0;
  lnk::send_frame(code, data ? data : &none, len);
  return lnk::receive_frame(reply, code);
}

// For requests answered by one bare byte instead of a frame, as LockGame is; the result stays 0 if
// no byte is stored.
uint8_t req_byte(uint8_t code, const void* data, int len) {
  uint8_t none = 0;
  lnk::send_frame(code, data ? data : &none, len);
  uint8_t b = 0;
  lnk::receive_link_byte(&b);
  return b;
}

void send_update_timer() { req(lnk::UpdateTimer); }

}  // namespace terminal
