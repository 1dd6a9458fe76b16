// libFuzzer target: a sequence of requests to the game service in local
// mode, on a master file in a fresh directory. Input: repeated
// [code][len lo][len hi][len bytes of data].
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/door_config.h"
#include "link/link.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/status.h"

namespace {
// Plays the input as requests from the caller ALICE against five planted games, and aborts if a
// game she may neither play nor join has changed. The scratch directory lasts as long as the
// process, but the master file is removed and filled again for each input, so no input sees an
// earlier one's games. Slots 0 and 4 are read before and after the request loop and compared. The
// fatal hook throws, which also ends in an abort.
struct end_of_visit {};
std::string g_dir;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_dir.empty()) {
    char tmpl[] = "/tmp/tvx_fuzz_request_XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    g_dir = std::string(tmpl) + "/";
  }
  service::service_hooks hooks{};
  hooks.print = [](const char*) {};
  hooks.fatal = [](const char*) { throw end_of_visit{}; };
  service::set_hooks(hooks);
  lnk::link_reset();
  lnk::set_mode(lnk::LINK_LOCAL);
  std::remove((g_dir + "master.tvx").c_str());
  service::service_init(g_dir, config::door_defaults(config::DOOR_SERVICE), "ALICE", false);
  try {
    if (!service::open_master()) return 0;
    // Games the caller plays, can join, and two that are others' alone.
    const char* seats[][2] = {{"BOB", "CAROL"}, {"ALICE", "BOB"}, {"ALICE", ""}, {"DAVE", ""}, {"CAROL", "DAVE"}};
    const int8_t states[] = {service::ST_PLAY, service::ST_PLAY, service::ST_NEEDING, service::ST_NEEDING,
                             service::ST_AWAITING};
    for (int k = 0; k < 5; k++) {
      service::game_record r{};
      r.status = states[k];
      // An empty second name starts with NUL: slot 2, ALICE alone, gets 1 player, slot 0 gets 2.
      r.player_count = seats[k][1][0] ? 2 : 1;
      r.skill = 1;
      r.forfeit_days = 10;
      r.turn = 1;
      r.match_index = r.match_games = 1;
      r.group_first = static_cast<int16_t>(k);
      r.group_end = static_cast<int16_t>(k + 1);
      // Times of now keep the planted games from looking stale, whatever the date of the run.
      r.write_time = r.turn_end_time[0] = r.turn_end_time[1] = service::visit_now();
      service::set_text(r.seat_name[0], service::NAME_SIZE, seats[k][0]);
      service::set_text(r.seat_name[1], service::NAME_SIZE, seats[k][1]);
      service::write_record_at(k, r);
    }
    service::start_of_visit_purge();
    // Read after the purge, so a change the purge makes is not blamed on a request.
    service::game_record before[2] = {};
    service::read_record_into(0, &before[0]);
    service::read_record_into(4, &before[1]);
    size_t pos = 0;
    while (pos + 3 <= size) {
      uint8_t code = data[pos];
      size_t len = data[pos + 1] | data[pos + 2] << 8;
      pos += 3;
      // A length past the input is cut to what remains: FF FF with two bytes left gives 2.
      if (len > size - pos) len = size - pos;
      service::handle_request(code, data + pos, static_cast<int>(len));
      pos += len;
    }
    service::game_record after[2] = {};
    service::read_record_into(0, &after[0]);
    service::read_record_into(4, &after[1]);
    for (int k = 0; k < 2; k++) {
      // Encoded bytes are compared because padding in the structs could differ between equal
      // records.
      uint8_t a[service::RECORD_SIZE], b[service::RECORD_SIZE];
      service::encode_record(before[k], a);
      service::encode_record(after[k], b);
      if (std::memcmp(a, b, sizeof a) != 0) std::abort();  // another player's game changed
    }
  } catch (const end_of_visit&) {
    std::abort();  // a request must never end the visit
  }
  service::close_master();
  service::close_share();
  service::close_msg_stream();
  return 0;
}
