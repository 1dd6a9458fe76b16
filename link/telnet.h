// The telnet codec, one for the door's telnet layer and the caller's
// connection: a streaming decoder (state kept across reads) that takes
// commands and sub-negotiations out of the input, turns IAC IAC into one
// 0xFF and, outside binary mode, CR NUL into CR; an encoder that doubles
// 0xFF and, outside binary mode, sends a CR not followed by LF as CR NUL;
// and option negotiation as one small state machine per option and side
// (the "Q method": only a change of state is answered, so two ends can
// never loop). Replies wait in a bounded queue of whole commands.
#pragma once
#include <cstddef>
#include <cstdint>

namespace lnk {

namespace tn {
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, GA = 249, NOP = 241,
                  SE = 240;
constexpr uint8_t OPT_BINARY = 0, OPT_ECHO = 1, OPT_SGA = 3, OPT_TTYPE = 24, OPT_NAWS = 31;
constexpr uint8_t TTYPE_IS = 0, TTYPE_SEND = 1;
}  // namespace tn

// Which end this is decides the options agreed and offered at the start.
// TELNET_CLIENT: binary both ways, suppress-go-ahead, the server's echo,
// window size (80 x 25) and terminal type ("ANSI"). TELNET_DOOR: binary
// both ways, suppress-go-ahead, and the door's echo.
enum telnet_role { TELNET_CLIENT, TELNET_DOOR };

// One option's state on one side.
enum telnet_q : uint8_t { Q_NO, Q_YES, Q_WANTNO, Q_WANTYES };

constexpr int TELNET_REPLY_SLOTS = 64;
constexpr int TELNET_REPLY_BYTES = 16;
constexpr int TELNET_SB_MAX = 64;    // longer sub-negotiations are cut; only their start is used
constexpr int TELNET_ENCODE_MAX = 3; // most bytes one data byte becomes on the wire

// Told of every command taken out of the input (verb IAC-less, e.g. tn::DO);
// for SB the option is the first byte and sb holds the rest (cut at TELNET_SB_MAX).
using telnet_command_fn = void (*)(void* ctx, uint8_t verb, uint8_t option, const uint8_t* sb, size_t sb_len);

struct telnet_t {
  telnet_role role = TELNET_DOOR;
  // decoder
  uint8_t state = 0;
  uint8_t verb = 0;
  bool after_cr = false;
  uint8_t sb[TELNET_SB_MAX] = {};
  int sb_len = 0;
  // encoder: a CR went out and the byte after it decides whether NUL follows
  bool out_cr = false;
  // negotiation
  telnet_q us[256] = {};
  telnet_q him[256] = {};
  // replies owed to the peer, whole commands
  uint8_t reply[TELNET_REPLY_SLOTS][TELNET_REPLY_BYTES] = {};
  uint8_t reply_len[TELNET_REPLY_SLOTS] = {};
  int reply_head = 0, reply_count = 0;
  int64_t dropped = 0;   // negotiations left unanswered because the queue was full
  telnet_command_fn on_command = nullptr;
  void* command_ctx = nullptr;
};

// Resets *t for a new connection and queues this role's opening offers.
void telnet_init(telnet_t* t, telnet_role role);

// Decodes n bytes from the peer into data (room for n bytes always
// suffices); returns the number of data bytes. Replies are queued.
size_t telnet_decode(telnet_t* t, const uint8_t* in, size_t n, uint8_t* data);

// Takes the queued replies that fit whole into max bytes; a command that
// does not fit stays queued for the next call.
size_t telnet_take_reply(telnet_t* t, uint8_t* out, size_t max);
size_t telnet_reply_bytes(const telnet_t* t);   // everything queued

// Encodes n data bytes for the peer into out (room for n * TELNET_ENCODE_MAX).
size_t telnet_encode(telnet_t* t, const uint8_t* in, size_t n, uint8_t* out);
// How many wire bytes telnet_encode would make of the one byte b now.
size_t telnet_encode_need(const telnet_t* t, uint8_t b);

bool telnet_binary_in(const telnet_t* t);    // the peer sends binary
bool telnet_binary_out(const telnet_t* t);   // we send binary
bool telnet_peer_echoes(const telnet_t* t);

}  // namespace lnk
