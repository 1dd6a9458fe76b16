/*
 * Drives the game service in-process for the tests, with a scratch directory holding its master
 * file. Set-up fixes the random state and clock and captures printed text; a context is then
 * created for one caller, requests go straight to the handler, and the answer is read back from
 * the link's exchange buffer. Separate helpers bypass the requests and read or write records in
 * the master file itself, so a test can compare what the service answered with what it stored.
 * Sending requires a context made beforehand, since set-up creates none.
 */
#include "tests/service/service_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/rnd.h"
#include "rules/block.h"
#include "rules/plays.h"

namespace svctest {

// Global because the print hook is a plain function with no fixture to reach; emptied at each
// set-up so that one test's output does not show in the next.
std::string g_console;

static void capture(const char* text) { g_console += text; }

std::string make_temp_dir() { return tvxtest::make_temp_dir("tvx_service") + "/"; }

std::string header_bytes(int version, int count, int spare) {
  uint8_t h[service::HEADER_SIZE];
  service::encode_header(service::master_header{int16_t(version), int16_t(count), int16_t(spare)}, h);
  return std::string(reinterpret_cast<char*>(h), service::HEADER_SIZE);
}

std::string record_bytes(const service::game_record& r) {
  uint8_t b[service::RECORD_SIZE];
  service::encode_record(r, b);
  return std::string(reinterpret_cast<char*>(b), service::RECORD_SIZE);
}

void ServiceTest::SetUp() {
  dir = make_temp_dir();
  cfg = config::door_defaults(config::DOOR_SERVICE);
  g_console.clear();
  platform::files_fail_reset();
  platform::clock_set_offset_s(0);
  // A fixed starting state makes the random sequence repeat from run to run.
  platform::srand_state(12345);
  lnk::link_reset();
  lnk::set_mode(lnk::LINK_LOCAL);
  service::service_hooks hooks{};
  hooks.print = capture;
  service::set_hooks(hooks);
}

void ServiceTest::TearDown() {
  service::destroy_context(ctx);
  // Nulled so that a later start cannot destroy the same context twice.
  ctx = nullptr;
  service::set_hooks(service::service_hooks{});
  platform::files_fail_reset();
  platform::clock_set_offset_s(0);
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

// A fresh context of its own, the test's earlier one destroyed.
static service::service_context* fresh(service::service_context* old, const std::string& dir,
                                       const config::door_config& cfg, const char* caller, bool local) {
  // The old context goes before the new one is created on the same directory, so the two never
  // coexist.
  service::destroy_context(old);
  service::service_context* c = service::create_context(dir, cfg, caller, local);
  // open_master and the purge take no context argument; they depend on this being set first.
  service::set_current_context(c);
  return c;
}

void ServiceTest::start(int max_games, const char* caller, bool open, bool local) {
  // Must precede the creation of the context, which is handed cfg.
  cfg.max_games = static_cast<int16_t>(max_games);
  ctx = fresh(ctx, dir, cfg, caller, local);
  if (open) {
    ASSERT_TRUE(service::open_master());
    service::start_of_visit_purge();
  }
}

void ServiceTest::as(const char* caller, bool local) {
  // Directory and settings stay the same, so the new caller meets the games the previous one left.
  ctx = fresh(ctx, dir, cfg, caller, local);
  ASSERT_TRUE(service::open_master());
  service::start_of_visit_purge();
}

reply ServiceTest::send_bytes(uint8_t code, const std::vector<uint8_t>& bytes) {
  lnk::exchange& x = lnk::xchg();
  // The exchange outlives a request. Clearing it means a request that sets no answer yields code
  // 0, no data and byte 0xEE, not the previous reply.
  x.xchg_size = 0;
  x.xchg_code = 0;
  x.xchg_byte = 0xEE;
  service::handle_request(code, bytes.data(), static_cast<int>(bytes.size()));
  reply r;
  r.code = x.xchg_code;
  r.data.assign(x.xchg_data, x.xchg_data + x.xchg_size);
  r.byte = x.xchg_byte;
  return r;
}

reply ServiceTest::send(uint8_t code, std::initializer_list<uint8_t> bytes) {
  return send_bytes(code, std::vector<uint8_t>(bytes));
}

reply ServiceTest::send_slot(uint8_t code, int slot) {
  // The clients take a game's lock before they load a game to change it;
  // send_bytes sends a SendGame alone.
  if (code == lnk::SendGame) send(lnk::LockGame, {static_cast<uint8_t>(slot & 0xFF), static_cast<uint8_t>((slot >> 8) & 0xFF)});
  // The slot travels low byte first: slot 258 is sent as 2, 1.
  return send(code, {static_cast<uint8_t>(slot & 0xFF), static_cast<uint8_t>((slot >> 8) & 0xFF)});
}

service::game_record ServiceTest::stored(int slot) {
  std::string bytes = read_all(dir + "master.tvx");
  service::game_record r{};
  size_t off = service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE) * slot;
  // A slot past the end of the file, or a missing file's empty contents, gives an all-zero record.
  if (bytes.size() >= off + service::RECORD_SIZE) {
    service::decode_record(reinterpret_cast<const uint8_t*>(bytes.data()) + off, service::RECORD_SIZE, &r);
  }
  return r;
}

void ServiceTest::store(int slot, const service::game_record& r) {
  uint8_t raw[service::RECORD_SIZE];
  service::encode_record(r, raw);
  int fd = platform::file_open_shared((dir + "master.tvx").c_str(), platform::OPEN_RW);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(platform::file_write_at(fd, service::HEADER_SIZE + int64_t(service::RECORD_SIZE) * slot, raw,
                                      service::RECORD_SIZE));
  platform::file_close(fd);
}

rules::position ServiceTest::position(int slot) {
  rules::position p{};
  service::game_record r = stored(slot);
  // A block that does not decode is replaced by the opening position, so callers cannot tell the
  // two apart.
  if (rules::decode_block(r.game_data, rules::BLOCK_SIZE, &p) != rules::BLOCK_OK) p = rules::new_game();
  return p;
}

std::vector<uint8_t> ServiceTest::block(const rules::position& p) {
  std::vector<uint8_t> b(rules::BLOCK_SIZE);
  rules::encode_block(p, b.data());
  return b;
}

rules::position ServiceTest::played(int slot, int seat) {
  // The roll request carries no slot, so the game the service is rolling for must be the one named
  // by slot.
  reply dice = send(lnk::RollDice);
  rules::position p = position(slot);
  // Without two dice, or with a first die of 0, no move is made and the position returns with a
  // cube value of 0.
  if (dice.data.size() != 2 || dice.data[0] == 0) {
    p.cube_value = 0;
    return p;
  }
  // Plays are generated from the board at the start of the turn, not from p.board, which the
  // chosen play's result then overwrites.
  std::vector<rules::play> plays = rules::legal_plays(p.start_board, seat, dice.data[0], dice.data[1]);
  const rules::play& first = plays.front();
  std::memcpy(p.board, first.after, sizeof p.board);
  p.moves_left = 0;
  std::memset(p.dice_left, 0, sizeof p.dice_left);
  // Only this many move entries are rewritten; later ones keep their old contents.
  p.last_move_count = static_cast<int8_t>(first.count);
  for (int k = 0; k < first.count; ++k) {
    p.move_from[k] = first.moves[k].from;
    p.move_to[k] = first.moves[k].to;
  }
  if (rules::borne_off(p.board, seat) == rules::CHECKERS) p.winner = static_cast<int8_t>(seat);
  p.turn_started = 0;
  return p;
}

service::game_record ServiceTest::game(const char* p1, const char* p2, int turn, int status) {
  service::game_record r{};
  r.status = static_cast<int8_t>(status);
  // A null p2 makes a game with one player, whose second name stays zeroed.
  r.player_count = p2 ? 2 : 1;
  r.skill = 1;
  r.forfeit_days = 10;
  r.turn = static_cast<uint8_t>(turn);
  r.match_index = 1;
  r.match_games = 1;
  r.turn_count = 2;
  // One clock reading serves all three times, so they are exactly equal.
  int32_t now = platform::local_now();
  r.write_time = now;
  r.turn_end_time[0] = r.turn_end_time[1] = now;
  service::set_text(r.seat_name[0], service::NAME_SIZE, p1);
  if (p2) service::set_text(r.seat_name[1], service::NAME_SIZE, p2);
  return r;
}

}  // namespace svctest
