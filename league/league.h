// The league's rules as plain functions over one BBS's league state: the
// hub's (global game numbers, each turn checked with the rules layer before
// it counts, races settled by arrival, standings merged) and a member's
// (what the hub confirmed, and the caller's own actions waiting for it).
// Sequence numbers per link make a packet count once and in order. No I/O
// here: a packet comes in as bytes, what is due goes out as packets in
// state.outgoing, and every refusal is a line in state.log.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "league/packet.h"

namespace league {

enum game_state : uint8_t {
  G_OFFERED = 1,  // a member's offer the hub has not numbered yet
  G_OPEN = 2,     // numbered, waiting for a second player
  G_JOINING = 3,  // a member's caller asked to join; the hub has not answered
  G_PLAYING = 4,
  G_OVER = 5,
};

struct league_game {
  uint32_t number = 0;  // the hub's global number; 0 while G_OFFERED
  uint32_t ref = 0;     // the origin BBS's own number of the offer
  ftn_addr bbs[2];      // each seat's BBS
  char name[2][NAME_SIZE] = {};
  uint8_t skill = 0, forfeit_days = 0;
  uint8_t state = 0;
  uint8_t turn = 0;                // the seat to move
  uint16_t turns = 0;              // turns counted by the hub
  uint8_t block[BLOCK_SIZE] = {};  // the position after the last counted turn (all zero: the start)
  uint8_t winner = 0, points = 0, reason = 0;
  uint8_t claimed = 0;         // the hub: the end was the winner's forfeit claim (the result does not say who sent it)
  int64_t last_turn_time = 0;  // the hub's clock at the last counted turn (or the start)
  uint8_t refused = 0;         // the hub's last refusal of this BBS's event about the game (refuse_reason)
  uint8_t pending = 0;         // a member: an event of ours waits for the hub (its kind)
  uint32_t finish_order = 0;   // the hub: games rated in the order they ended
};

struct note {
  uint32_t game = 0;
  uint8_t seat = 0;
  std::string text;
};

// One link: this BBS and one peer (the hub's links are its members; a member's one link is the hub).
inline constexpr size_t MAX_HELD = 1000;  // packets of one link held beyond a gap

struct link_state {
  ftn_addr peer;
  uint32_t sent = 0;                 // sequence number of the last packet made for the peer
  uint32_t received = 0;             // every packet from the peer up to here has counted
  uint32_t acked = 0;                // the peer has every packet of ours up to here
  uint32_t asked = 0;                // resend asked from here (0: none); asked once per gap
  std::vector<std::string> held;     // packets beyond a gap, whole, until the gap is filled
  std::vector<std::string> unacked;  // our packets the peer has not acknowledged, in order
  uint32_t resend_from = 0;          // the peer asked for ours from here (0: no)
};

struct settings {
  uint16_t league_id = 0;
  ftn_addr hub, self;
  std::vector<ftn_addr> members;  // the hub's list (a member's holds the hub)
};

struct outgoing {
  ftn_addr to;
  std::vector<event> events;
};

struct state {
  settings cfg;
  uint32_t next_number = 1;  // the hub's next global game number
  uint32_t next_ref = 1;     // this BBS's next offer number
  uint32_t finished = 0;     // the hub: games ended so far
  std::vector<league_game> games;
  std::vector<link_state> links;
  std::vector<standing> standings;
  std::vector<note> notes;  // notes received for this BBS's callers
  std::vector<outgoing> out;  // events due, by addressee, until an exchange makes them packets
  // Not kept in the state file: the work of one exchange.
  std::vector<std::string> log;  // one line per refusal and per notable event
  int64_t now = 0;               // the clock of this exchange (seconds)
  int (*roll)(int n) = nullptr;  // 0..n-1, the hub's first mover; nullptr: seat 1
};

bool is_hub(const state& s);
league_game* find_game(state& s, uint32_t number);
league_game* find_offer(state& s, const ftn_addr& origin, uint32_t ref);
link_state& link_of(state& s, const ftn_addr& peer);

// --- a caller's actions on this BBS (the hub's own callers act on the hub's table) ---
// Each returns false, changing nothing, when the action is not open to the caller.
bool offer_game(state& s, const char* name, uint8_t skill, uint8_t forfeit_days, uint32_t* ref);
bool join_game(state& s, uint32_t number, const char* name);
// A turn: the dice rolled and the position block after them; the seat is the one to move.
bool play_turn(state& s, uint32_t number, const uint8_t dice[2], const uint8_t block[BLOCK_SIZE]);
bool report_result(state& s, uint32_t number, uint8_t seat_reporting, uint8_t winner, uint8_t points, uint8_t reason);
bool send_note(state& s, uint32_t number, uint8_t seat, const std::string& text);

// --- the exchange ---
// One packet file as it arrived; `secure`: it came through the mailer's
// password-protected inbound. Refusals go to s.log with the reason.
// Returns true when the packet counted (now or held for later), false when refused.
bool receive(state& s, const std::string& bytes, bool secure, const std::string& file_name);
// The hub's nightly: full standings to every member; a member with packets
// the hub has not acknowledged sends an empty packet, so a lost one shows as a gap.
void nightly(state& s);
// The packets due: s.out made into whole packets for each peer, with the
// link's next sequence numbers (s.out is emptied), and the packets a peer
// asked for again. Each new one is kept until the peer acknowledges it.
struct made_packet {
  ftn_addr to;
  uint32_t seq = 0;
  std::string bytes;
};
std::vector<made_packet> make_packets(state& s);

// The standings recomputed from every finished game the hub has counted.
std::vector<standing> compute_standings(const state& s);

// The state file, in one codec (tvxleag.dat); false for a damaged file.
std::string encode_state(const state& s);
bool decode_state(const std::string& bytes, state* s);

}  // namespace league
