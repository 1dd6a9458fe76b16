// The league's packets: what one BBS's door sends another over the mail
// network, as files the mailer carries (unique 8.3 names ending .TVP).
// One codec for both ends. A packet is a 40-byte header and a body of
// events; the receiver checks the header before it reads one event, and a
// damaged packet is refused with a reason, never half read.
//
// Header (little-endian):
//    0  4 bytes  magic "TVXL"
//    4  u16      version (1)
//    6  u16      league id
//    8  4 x u16  from: zone, net, node, point
//   16  4 x u16  to: the same
//   24  u32      sequence number on this link, from 1
//   28  u32      ack: the sender has every packet of the other way up to this number
//   32  u32      body length
//   36  u32      CRC-32 of bytes 0-35 and the body
// Body: events, each u8 kind, u16 payload length, the payload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace league {

inline constexpr int HEADER_SIZE = 40;
inline constexpr uint16_t PACKET_VERSION = 1;
inline constexpr size_t MAX_BODY = 60000;  // a night's standings of 1000 players fit
inline constexpr int NAME_SIZE = 26;       // a caller's name, as the game record keeps it
inline constexpr int BLOCK_SIZE = 156;     // the position block
inline constexpr int MAX_NOTE = 1200;      // a note, as the message files take it
inline constexpr int MAX_STANDINGS = 1000;

// An FTN address zone:net/node.point; all zero is no address.
struct ftn_addr {
  uint16_t zone = 0, net = 0, node = 0, point = 0;
};
bool operator==(const ftn_addr& a, const ftn_addr& b);
inline bool operator!=(const ftn_addr& a, const ftn_addr& b) { return !(a == b); }
bool is_zero(const ftn_addr& a);
// "21:1/100" or "21:1/100.2"; false (and *a unchanged) for anything else.
bool parse_addr(const std::string& text, ftn_addr* a);
// "21:1/100", with ".n" only for a point.
std::string addr_text(const ftn_addr& a);

enum event_kind : uint8_t {
  EV_OFFER = 1,      // a caller begins a league game: ref is the origin's own number until the hub gives one
  EV_JOIN = 2,       // a caller of `bbs` takes seat 2 of `game`; from the hub: accepted, first_seat moves first
  EV_TURN = 3,       // turn `turn_number` of `game` by `seat`: the dice rolled and the position after it
  EV_RESULT = 4,     // `game` ended: winner seat, points, reason (rules' end reasons)
  EV_NOTE = 5,       // a note of `seat` to the other player of `game`
  EV_STANDINGS = 6,  // the hub's whole standings
  EV_RESEND = 7,     // the receiver lacks this link's packets from `from_seq` on: send them again
  EV_REFUSE = 8,     // the hub refused the sender's event `what` for `game` (or offer `ref`): `reason`
};

enum refuse_reason : uint8_t {
  RF_TAKEN = 1,     // the game was joined first by a caller of another BBS
  RF_NO_GAME = 2,   // no such league game, or it is over
  RF_NOT_SEAT = 3,  // the sender's BBS does not hold that seat, or it is not that seat's turn
  RF_ORDER = 4,     // not the game's next turn
  RF_ILLEGAL = 5,   // the position is no legal play of the dice
  RF_RESULT = 6,    // the result does not follow from the position
};
const char* refuse_text(int reason);

struct standing {
  char name[NAME_SIZE] = {};
  ftn_addr bbs;
  uint16_t games = 0, wins = 0;
  int16_t points = 0;   // net: won minus lost
  uint16_t rating = 0;  // FIBS-style, in tenths
};

// One event; the fields its kind names are used, the others stay zero.
struct event {
  uint8_t kind = 0;
  uint32_t game = 0;  // the hub's global game number; 0 for an offer not yet numbered
  uint32_t ref = 0;   // the origin BBS's own number of its offer
  ftn_addr bbs;       // offer: the origin BBS; join: the joiner's BBS
  char name[NAME_SIZE] = {};
  uint8_t skill = 0, forfeit_days = 0;
  uint8_t seat = 0, first_seat = 0;
  uint16_t turn_number = 0;
  uint8_t dice[2] = {};
  uint8_t block[BLOCK_SIZE] = {};
  uint8_t winner = 0, points = 0, reason = 0;
  uint8_t what = 0;  // refuse: the kind refused
  std::string text;  // note
  std::vector<standing> rows;
  uint32_t from_seq = 0;
};

struct packet {
  uint16_t version = PACKET_VERSION;
  uint16_t league_id = 0;
  ftn_addr from, to;
  uint32_t seq = 0, ack = 0;
  std::vector<event> events;
};

// The whole file.
std::string encode_packet(const packet& p);

enum packet_error {
  PK_OK = 0,
  PK_SHORT,    // shorter than a header
  PK_MAGIC,    // not a league packet
  PK_VERSION,  // another version of the packets
  PK_LENGTH,   // the length in the header is not the file's
  PK_CRC,      // the bytes are not those sent
  PK_EVENT,    // an event is cut short, too long or of no known kind
};
const char* packet_error_text(int e);
// Reads the header only (for the refusals that need no body); PK_OK or the
// first fault of the header's own fields.
packet_error decode_header(const void* data, size_t n, packet* p);
// The whole packet: *p is complete only with PK_OK.
packet_error decode_packet(const void* data, size_t n, packet* p);

// The CRC-32 of zip and of FTN's own tools (reflected, 0xEDB88320).
uint32_t crc32(const void* data, size_t n, uint32_t crc = 0);

// The packet's file name: eight base-36 characters, the sender's address
// folded into 21 bits and the link's sequence number's low 20 bits, so two
// senders and two packets of one link never share a name (the mailer drops
// a second file of the same name as one it already has).
std::string packet_name(const ftn_addr& from, uint32_t seq);

}  // namespace league
