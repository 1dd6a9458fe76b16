// The league mark of a record.
#include "service/league_slot.h"

#include "platform/bytes.h"

namespace service {

// Keeps a league game's mark and two numbers in the reserved bytes of the record passed in;
// storing that record is left to the caller.
static bool g_member = false;

bool is_league_slot(const game_record& r) { return r.reserved10[0] == LEAGUE_MARK; }

// Also 0 without the mark, so only is_league_slot tells an unnumbered league game from an ordinary
// one.
uint32_t league_number(const game_record& r) {
  return is_league_slot(r) ? platform::byte_reader(r.reserved10, sizeof r.reserved10).u32(1) : 0;
}

uint32_t league_word(const game_record& r) {
  return is_league_slot(r) ? platform::byte_reader(r.reserved17, sizeof r.reserved17).u32(0) : 0;
}

static void put_u32(uint8_t* p, uint32_t v) {
  // Lowest byte first on any machine: 0x0102 becomes 02 01 00 00.
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void mark_league(game_record& r, uint32_t number, uint32_t word) {
  r.reserved10[0] = LEAGUE_MARK;
  put_u32(r.reserved10 + 1, number);
  put_u32(r.reserved17, word);
}

void set_league_member(bool on) { g_member = on; }
bool league_member() { return g_member; }

}  // namespace service
