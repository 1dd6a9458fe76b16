// Shared set-up of the service tests: a fresh directory per test, the
// service started on it in local link mode (replies land in the exchange),
// the console captured, and helpers to send requests and build games.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "link/link.h"
#include "link/requests.h"
#include "rules/position.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/events.h"
#include "service/export.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "service/record.h"
#include "service/status.h"
#include "tests/common/test_files.h"

namespace svctest {

std::string make_temp_dir();
using tvxtest::read_all;
using tvxtest::write_all;
// A master file's header and one record as they stand on disk.
std::string header_bytes(int version, int count, int spare);
std::string record_bytes(const service::game_record& r);

// Everything the service printed since the last clear.
extern std::string g_console;

struct reply {
  uint8_t code;
  std::vector<uint8_t> data;
  uint8_t byte;
};

class ServiceTest : public ::testing::Test {
 protected:
  std::string dir;
  config::door_config cfg;
  service::service_context* ctx = nullptr;
  void SetUp() override;
  void TearDown() override;

  // Starts (or restarts) the service on dir with the given slots and caller.
  // Each start is a fresh service context, destroyed by the next and by TearDown.
  void start(int max_games = 200, const char* caller = "ALICE", bool open = true, bool local = false);
  // Another caller in the same process (a later visit); local: in tvxterm's local mode.
  void as(const char* caller, bool local = false);

  // Sends one request with the raw bytes; returns what came back.
  reply send(uint8_t code, std::initializer_list<uint8_t> bytes = {});
  reply send_bytes(uint8_t code, const std::vector<uint8_t>& bytes);
  reply send_slot(uint8_t code, int slot);   // SendGame: after the game's LockGame, as the clients do

  // Stored records, written straight into the master file.
  service::game_record stored(int slot);
  void store(int slot, const service::game_record& r);
  // A started game of two players; seat 1 and seat 2 names; whose turn.
  service::game_record game(const char* p1, const char* p2, int turn, int status = 1);

  // Positions as the rules make them. The stored game of the slot (a new
  // game when never written); a position as MainData's 156 bytes.
  rules::position position(int slot);
  static std::vector<uint8_t> block(const rules::position& p);
  // The caller on turn plays a turn as the board does: RollDice, the first
  // legal play of the door's dice; returns the position to send with
  // MainData (after EndTurn), or cube_value 0 when the door refused the roll.
  rules::position played(int slot, int seat);
};

}  // namespace svctest
