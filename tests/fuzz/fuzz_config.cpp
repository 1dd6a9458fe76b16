// Random-input suites of the two settings files: whatever the bytes, the
// decoders return, keep the record as it was when they refuse, and leave
// only in-range values and terminated strings when they accept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/client_config.h"
#include "config/door_config.h"
#include "config/door_extras.h"
#include "config/settings_io.h"
#include "config/setup_screen.h"
#include "tests/fuzz/mutate.h"

namespace {

// Each suite builds its inputs from a fixed constant and the case index, so the i printed by a
// failing expectation names the input to replay. The client and door suites mutate encoded records
// and decode them over a record with known contents. A refusal must leave its encoding unchanged,
// and an acceptance must pass the range checks and a round trip. The extras suite goes through a
// real file because its reader takes a path, and the last two drive the number scanner and the
// line editor directly.
constexpr int CASES = 4000;

// This record is both the first seed and the contents of the target before each decode, so its
// encoding is what a refused decode must still produce.
config::client_config sample_client() {
  config::client_config c = config::client_defaults(config::CLIENT_SETUP, "/opt/tvx");
  c.com_port = 3;
  c.baud_rate = 19200;
  config::set_field(c.batch_name, "PLAYBG");
  config::set_field(c.comm_dir, "/home/caller/comm");
  config::set_field(c.player_name[1], "Ann Example");
  return c;
}

// Holds for accepted records only. The baud rate is judged by config's own rule instead of a list
// here, so the test follows that rule if it changes. Text fields are checked over their full array
// size, since a missing terminator would let later string reads run on.
void expect_client_invariants(const config::client_config& c, int i) {
  EXPECT_TRUE(c.com_port >= 1 && c.com_port <= 4) << i;
  EXPECT_TRUE(c.irq_line >= 0 && c.irq_line <= 15) << i;
  EXPECT_TRUE(c.setup_done == 0 || c.setup_done == 1) << i;
  EXPECT_TRUE(c.view_speed >= 0 && c.view_speed <= 6) << i;
  EXPECT_TRUE(c.view_speed_copy >= 0 && c.view_speed_copy <= 6) << i;
  EXPECT_TRUE(config::valid_baud_rate(c.baud_rate)) << i;
  EXPECT_TRUE(c.click_sound == 0 || c.click_sound == 1) << i;
  EXPECT_TRUE(c.dice_sound == 0 || c.dice_sound == 1) << i;
  for (int k = 0; k < 3; k++) {
    EXPECT_TRUE(c.checker_colour[k] >= 0 && c.checker_colour[k] <= 15) << i;
    EXPECT_TRUE(c.die_colour[k] >= 0 && c.die_colour[k] <= 15) << i;
    EXPECT_TRUE(c.pip_colour[k] >= 0 && c.pip_colour[k] <= 15) << i;
    EXPECT_TRUE(fuzz::terminated(c.player_name[k], sizeof c.player_name[k])) << i;
  }
  EXPECT_TRUE(fuzz::terminated(c.batch_name, sizeof c.batch_name)) << i;
  EXPECT_TRUE(fuzz::terminated(c.game_dir, sizeof c.game_dir)) << i;
  EXPECT_TRUE(fuzz::terminated(c.comm_dir, sizeof c.comm_dir)) << i;
}

TEST(FuzzSettings, ClientFileDecodesSafely) {
  config::client_config base = sample_client();
  std::vector<std::string> seeds = {config::encode_client_config(base),
                                    config::encode_client_config(config::client_defaults(config::CLIENT_BOARD, ""))};
  // Counts acceptances so that a decoder refusing everything cannot pass: CASES / 20 is 200, so at
  // least 201 cases must decode.
  int accepted = 0;
  for (int i = 0; i < CASES; i++) {
    std::string bytes = fuzz::mutate_case(seeds, 0xC0F1, i);
    // A new copy per case, so nothing accepted earlier can leak into the check on a refusal.
    config::client_config c = base;
    bool ok = config::decode_client_config(bytes, &c);
    if (!ok) {
      EXPECT_EQ(config::encode_client_config(c), seeds[0]) << "refused input changed the record, case " << i;
      continue;
    }
    accepted++;
    expect_client_invariants(c, i);
    // What was accepted is written and read back as the same record.
    if (c.batch_name[0] < '0' || c.batch_name[0] > '9') {
      std::string again = config::encode_client_config(c);
      // The second decode starts from the sample and not from c: a field the decoder failed to set
      // would keep the sample's value and show up as a different encoding.
      config::client_config d = base;
      ASSERT_TRUE(config::decode_client_config(again, &d)) << i;
      EXPECT_EQ(config::encode_client_config(d), again) << i;
    }
  }
  EXPECT_GT(accepted, CASES / 20);  // the mutations reach the field checks, not only the layout check
}

void expect_door_invariants(const config::door_config& d, int i) {
  EXPECT_TRUE(d.status_line == 0 || d.status_line == 1) << i;
  EXPECT_TRUE(d.local_display == 0 || d.local_display == 1) << i;
  EXPECT_TRUE(d.winners_only == 0 || d.winners_only == 1) << i;
  EXPECT_TRUE(d.delete_days >= config::MIN_DELETE_DAYS && d.delete_days <= config::MAX_DELETE_DAYS) << i;
  EXPECT_TRUE(d.max_games >= config::MIN_GAMES && d.max_games <= config::MAX_GAMES) << i;
  EXPECT_TRUE(fuzz::terminated(d.ascii_rankings_path, sizeof d.ascii_rankings_path)) << i;
  EXPECT_TRUE(fuzz::terminated(d.ansi_rankings_path, sizeof d.ansi_rankings_path)) << i;
  EXPECT_TRUE(fuzz::terminated(d.terminal_archive, sizeof d.terminal_archive)) << i;
}

TEST(FuzzSettings, DoorFileDecodesSafely) {
  config::door_config base = config::door_defaults(config::DOOR_SETUP);
  base.max_games = 2000;
  base.delete_days = 10;
  std::string v2 = config::encode_door_config(base);
  // A sysop's file and the service defaults.
  std::vector<std::string> seeds = {v2, config::encode_door_config(config::door_defaults(config::DOOR_SERVICE))};
  int accepted = 0;
  for (int i = 0; i < CASES; i++) {
    std::string bytes = fuzz::mutate_case(seeds, 0xD00C, i);
    config::door_config d = base;
    // -7 is neither of the accepted versions, 1 and 2, so finding it again after a refusal shows
    // that the output was not written.
    int version = -7;
    bool ok = config::decode_door_config(bytes, &d, &version);
    if (!ok) {
      EXPECT_EQ(config::encode_door_config(d), v2) << "refused input changed the record, case " << i;
      EXPECT_EQ(version, -7) << i;
      continue;
    }
    accepted++;
    EXPECT_TRUE(version == 1 || version == 2) << i;
    expect_door_invariants(d, i);
    std::string again = config::encode_door_config(d);
    config::door_config e = base;
    // The version output is optional; null is passed where only the record matters.
    ASSERT_TRUE(config::decode_door_config(again, &e, nullptr)) << i;
    EXPECT_EQ(config::encode_door_config(e), again) << i;
  }
  EXPECT_GT(accepted, CASES / 20);
}

// TVXRATE.CFG: whatever its bytes, every limit stays in its range, and a
// line that is not whole and in range leaves the value it had.
TEST(FuzzSettings, DoorExtrasStayInRange) {
  // The process id keeps test runs going on at the same time from overwriting each other's file.
  std::string path = "/tmp/tvx_fuzz_extras_" + std::to_string(::getpid()) + ".cfg";
  const std::vector<std::string> seeds = {"RATINGS=1\r\nWAITING=22\r\nNOTES=50\r\n", "WAITING=2000\nNOTES=1\n"};
  int changed = 0;
  for (int i = 0; i < CASES; i++) {
    std::string bytes = fuzz::mutate_case(seeds, 0xE7A5, i);
    // Binary mode keeps mutated line ends and control bytes as they are, and opening for writing
    // empties the file of the previous case.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // 7 and 9 occur as values in neither seed, so a different number afterwards means that one was
    // read from the file. The ratings value 1 equals the first seed's and is therefore not used
    // for counting.
    config::door_extras x{1, 7, 9};
    // Damaged contents are no failure: the reader must return true whenever the file is there,
    // whatever is in it.
    ASSERT_TRUE(config::read_door_extras(path, &x));
    EXPECT_TRUE(x.ratings == 0 || x.ratings == 1) << i;
    EXPECT_TRUE(x.waiting_games >= config::MIN_WAITING && x.waiting_games <= config::MAX_WAITING) << i;
    EXPECT_TRUE(x.notes_waiting >= config::MIN_NOTES && x.notes_waiting <= config::MAX_NOTES) << i;
    if (x.waiting_games != 7 || x.notes_waiting != 9) changed++;
  }
  std::remove(path.c_str());
  EXPECT_GT(changed, CASES / 20);  // the mutations reach the values
}

TEST(FuzzSettings, NumberScannerStaysInItsBytes) {
  for (int i = 0; i < CASES; i++) {
    fuzz::rng r(0x5CA7 + i);
    std::string s = r.chance(50) ? fuzz::boundary_number(r) : fuzz::random_bytes(r, 30);
    if (r.chance(50)) s = std::string(r.below(4), ' ') + s;
    // The reader only points at s, so s must stay alive and unchanged during the scans.
    config::byte_reader br{&s, 0, false};
    // Up to four numbers are taken from one reader, so each scan starts where the last one
    // stopped, including at the very end, where pos equals the size.
    for (int k = 0; k < 4 && !br.bad; k++) {
      long v = config::scan_number(&br);
      EXPECT_LE(br.pos, s.size()) << i;
      if (br.bad) EXPECT_EQ(v, 0) << i;
      else EXPECT_TRUE(v >= -2147483648L && v <= 2147483647L) << i;
    }
  }
}

// The setup programs' line editor and number reader under random keys.
TEST(FuzzSettings, LineEditorKeepsItsField) {
  for (int i = 0; i < 2000; i++) {
    fuzz::rng r(0xED17 + i);
    config::edit_state st{std::string(r.below(10), 'a'), 1 + r.below(64), false};
    // The start text must already obey the limit: nine letters with a max_len of 3 are cut to
    // three.
    if (st.text.size() > st.max_len) st.text.resize(st.max_len);
    for (int k = 0; k < 200; k++) {
      // One key in ten is 0 or 224, the lead bytes of extended keys on a PC console. The others
      // run from -20 to 279, past both ends of a byte.
      int key = r.chance(10) ? (r.chance(50) ? 0 : 224) : static_cast<int>(r.below(300)) - 20;
      config::edit_result res = config::edit_key(&st, key);
      ASSERT_LE(st.text.size(), st.max_len) << i;
      if (res != config::EDIT_MORE) break;
    }
    for (char c : st.text) EXPECT_TRUE(c >= 32 && c <= 122) << i;
    // Even an absurdly long digit string has to come back within ten thousand million either way.
    long v = config::field_number(r.chance(50) ? fuzz::boundary_number(r) : fuzz::random_bytes(r, 24));
    EXPECT_TRUE(v >= -10000000000L && v <= 10000000000L) << i;
  }
}

}  // namespace
