// The dispatcher and the handler of every request of the link: one request
// from the local exchange (local mode), or the door's loop until QuitProg.
#pragma once
#include <cstdint>
#include <string>

namespace service {

void dispatch_one();                                              // one request from the local exchange
void dispatch_requests();                                         // the door: until QuitProg
void handle_request(uint8_t code, const uint8_t* data, int len);  // one request already received
std::string trace_line(uint8_t code, const uint8_t* buf, int len);

// Writing the current game from a request: the record is read again and
// only the named fields are taken from current_record() (FIELDS_TURN: the
// pending end of turn, if any), so no handler writes back another node's
// older copy.
enum record_fields { FIELDS_POSITION = 1, FIELDS_MESSAGES = 2, FIELDS_WINNER = 4, FIELDS_TURN = 8 };
void write_current_fields(int fields);
// True when this connection holds the current game's lock (LockGame).
bool caller_holds_current();
// The client said in SendBasics that it shows the door's notices (DoorNotice).
bool peer_takes_notices();

}  // namespace service
