// The door turn's data: the position block (layout, round trip, the check
// of damaged blocks, mirroring) and the hand-off file, byte by byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/handoff.h"
#include "game/position.h"
#include "game/turn.h"
#include "game/position_block.h"
#include "game/state.h"
#include "tests/common/contexts.h"

using namespace game;

namespace {

// A position in play: seat 1's opening 6-1 played to make its bar point.
void sample_position(game_state* s) {
  // The board calls take no state argument and work on the shared state behind gs(), so the
  // position is built there and copied out at the end.
  tvxtest::fresh_board();
  game_state& g = gs();
  g.roller = 1;
  g.local_player = 1;
  start_roll(6, 1);
  // Route indexes are steps along the seat's way: 12 to 18 uses the 6 and 17 to 18 the 1. An
  // ASSERT that fails returns from this helper before the copy to s, which is why the function is
  // void and hands its result back through a pointer.
  ASSERT_TRUE(try_move(g.route[1][12], g.route[1][18]));
  ASSERT_TRUE(try_move(g.route[1][17], g.route[1][18]));
  *s = g;
}

// Packs into a buffer that starts as zeros, so two positions can be compared as whole blocks with
// one ==.
std::vector<uint8_t> packed(const game_state& s) {
  std::vector<uint8_t> b(POSITION_BLOCK_SIZE);
  pack_position(s, b.data());
  return b;
}

}  // namespace

// Pins each field to a fixed byte. The per-slot arrays are 28 bytes long: counts from 20, owners
// from 48, the turn's starting counts from 76 and owners from 104. The remaining dice follow at
// 132, then five history arrays of four bytes each from 136 up to 155.
TEST(PositionBlock, FieldsAtTheirOffsets) {
  tvxtest::fresh_board();
  game_state s = gs();
  s.pos.moves_left = 2;
  s.pos.last_move_count = 3;
  s.pos.turn_started = 1;
  s.pos.doubles = 1;
  s.pos.cube_owner = 2;
  s.pos.cube_value = 8;
  s.pos.double_offered_by = 1;
  s.pos.winner = 2;
  s.pos.end_reason = 1;
  s.pos.end_turn_pending = 1;
  s.pos.notice_flags = 5;
  s.pos.dice[0] = 4;
  s.pos.dice[1] = 6;
  s.pos.dice_left[0] = 4;
  s.pos.dice_left[3] = 6;
  // Count and owner are stored in separate arrays, so this one slot lands at 76 + 7 = 83 and 104 +
  // 7 = 111.
  s.pos.start_board[7] = {3, 2};
  for (int i = 0; i < 4; ++i) {
    s.pos.move_from[i] = static_cast<int8_t>(10 + i);
    s.pos.move_to[i] = static_cast<int8_t>(20 + i);
    s.pos.move_hit[i] = static_cast<int8_t>(i ? 27 : 0);
    s.pos.move_die_slot[i] = static_cast<int8_t>(i);
    s.pos.move_die[i] = static_cast<int8_t>(i + 1);
  }
  std::vector<uint8_t> b = packed(s);
  struct {
    int offset;
    int value;
  } cases[] = {
      {0, 2},  {1, 3},  {2, 1},  {3, 1},  {4, 2},          {5, 8},          {6, 1},          {7, 2},
      {8, 1},  {9, 1},  {10, 5}, {11, 0}, {17, 0},         {18, 4},         {19, 6},         {20 + 0, 5},
      {48 + 0, 1},     {20 + 11, 2},     {48 + 11, 1},     {20 + 12, 5},     {48 + 12, 2},     {76 + 7, 3},     {104 + 7, 2},    {132, 4},
      {135, 6},        {136, 10},        {139, 13},        {140, 20},       {144, 0},        {145, 27},
      {148, 0},        {151, 3},         {152, 1},         {155, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(b[c.offset], c.value) << "offset " << c.offset;
}

TEST(PositionBlock, RoundTripAndNewGame) {
  game_state s;
  sample_position(&s);
  s.pos.cube_value = 4;
  s.pos.notice_flags = 3;
  std::vector<uint8_t> b = packed(s);
  game_state t{};
  ASSERT_EQ(unpack_position(b.data(), b.size(), &t), BLOCK_OK);
  // Packing again compares all the stored fields at once. The routes and other state outside the
  // block are not covered by this.
  EXPECT_EQ(packed(t), b);
  EXPECT_EQ(std::memcmp(t.pos.board, s.pos.board, sizeof s.pos.board), 0);

  // A block never written (all zero, as the service creates it) is a new game.
  std::vector<uint8_t> zero(164, 0);
  game_state n = s;
  // The fields end at offset 155, so this also shows that a buffer longer than the block is
  // accepted.
  EXPECT_EQ(unpack_position(zero.data(), zero.size(), &n), BLOCK_NEW_GAME);
  EXPECT_EQ(n.pos.moves_left, 0);
  EXPECT_EQ(n.pos.winner, 0);
}

TEST(PositionBlock, DamagedBlocksAreRefusedAndChangeNothing) {
  game_state s;
  sample_position(&s);
  // A legal cube value keeps the base block valid, so each refusal below comes from the changed
  // byte and not from the cube.
  s.pos.cube_value = 2;
  const std::vector<uint8_t> good = packed(s);
  struct {
    const char* what;
    int offset;
    int value;
  } cases[] = {
      {"moves_left above four", 0, 5},       {"negative moves_left", 0, 0xFF},
      {"history count above four", 1, 9},    {"cube not a power of two", 5, 3},
      {"cube above 64", 5, 128},             {"negative cube", 5, 0xF0},
      {"cube owner 3", 4, 3},                {"winner 7", 7, 7},
      {"end reason 3", 8, 3},                {"die 7", 18, 7},
      {"negative count", 20 + 3, 0xFE},      {"count 16", 20 + 0, 16},
      {"owner 3", 48 + 5, 3},                {"checkers without owner", 48 + 11, 0},
      {"sixteen checkers of a side", 20 + 1, 1},
      {"start board count 40", 76 + 2, 40}, {"die left 9", 133, 9},
      {"history slot 28", 136, 28},          {"negative history slot", 140, 0x80},
      {"hit slot 30", 144, 30},              {"die slot 4", 148, 4},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> b = good;
    // Bytes above 127 stand for negative numbers here: 0xFF is -1, 0xFE is -2 and 0x80 is -128. A
    // reader that checked only the upper limit of a signed value would let them through.
    b[c.offset] = static_cast<uint8_t>(c.value);
    // A sixteenth checker needs an owner as well; with the count alone the block would be refused
    // for having checkers without an owner, and the limit of fifteen would go untested.
    if (std::string(c.what) == "sixteen checkers of a side") b[48 + 1] = 1;
    game_state t = s;
    // No valid block can hold 42 moves, so finding it afterwards shows that the refused block did
    // not reach this field.
    t.pos.moves_left = 42;
    EXPECT_EQ(unpack_position(b.data(), b.size(), &t), BLOCK_DAMAGED) << c.what;
    EXPECT_EQ(t.pos.moves_left, 42) << c.what << ": state untouched";
  }
  game_state t{};
  // One byte less than the full block, whose last field is at offset 155.
  EXPECT_EQ(unpack_position(good.data(), 155, &t), BLOCK_DAMAGED) << "short block";
  EXPECT_EQ(unpack_position(nullptr, 0, &t), BLOCK_DAMAGED);
  // With dice to play, both dice must be real.
  std::vector<uint8_t> b = good;
  // Offset 0 is moves_left and offset 18 the first die.
  b[0] = 1;
  b[18] = 0;
  EXPECT_EQ(unpack_position(b.data(), b.size(), &t), BLOCK_DAMAGED);
}

// The mirror swaps slots 0 to 11 with 12 to 23 by adding or taking away 12, and swaps the two
// trays and the two bars. Routes and colours change seats, while the owner numbers on the checkers
// stay.
TEST(PositionBlock, MirrorMapsSlotsRoutesColoursAndHistory) {
  tvxtest::fresh_board();
  game_state& s = gs();
  config::client_config cfg = config::client_defaults(config::CLIENT_BOARD, "");
  cfg.checker_colour[1] = 15;
  cfg.checker_colour[2] = 4;
  cfg.die_colour[1] = 1;
  cfg.die_colour[2] = 2;
  cfg.pip_colour[1] = 11;
  cfg.pip_colour[2] = 12;
  s.pos.board[3] = {2, 1};
  s.pos.board[15] = {0, 0};
  s.pos.board[TRAY_1] = {4, 1};
  s.pos.board[BAR_2] = {1, 2};
  s.pos.last_move_count = 2;
  s.pos.move_from[0] = 11;
  s.pos.move_to[0] = 5;
  s.pos.move_hit[0] = BAR_2;
  s.pos.move_from[1] = BAR_1;
  s.pos.move_to[1] = 20;
  // A hit of 0 means no hit, not slot 0, so the mirror must leave it at 0 instead of turning it
  // into 12.
  s.pos.move_hit[1] = 0;
  s.pos.move_from[2] = 7;  // beyond last_move_count: left alone
  game_state before = s;
  config::client_config cfg_before = cfg;

  mirror_position(&s, &cfg);
  struct {
    int slot, from;
  } slots[] = {{15, 3}, {3, 15}, {0, 12}, {12, 0}, {11, 23}, {23, 11}, {TRAY_2, TRAY_1}, {TRAY_1, TRAY_2},
               {BAR_1, BAR_2}, {BAR_2, BAR_1}};
  for (const auto& c : slots) {
    EXPECT_EQ(s.pos.board[c.slot].count, before.pos.board[c.from].count) << c.slot;
    EXPECT_EQ(s.pos.board[c.slot].owner, before.pos.board[c.from].owner) << c.slot << ": owners keep their numbers";
  }
  for (int i = 0; i < SLOT_COUNT; ++i) {
    EXPECT_EQ(s.route[1][i], before.route[2][i]);
    EXPECT_EQ(s.route[2][i], before.route[1][i]);
  }
  // Seat 2 now plays along the screen's route 1: from the upper right (bar 26) to tray 24.
  EXPECT_EQ(s.route[2][0], BAR_1);
  // Before the mirror this was the second entry of route 1, so the table of slots is unchanged and
  // only the seat using it differs.
  EXPECT_EQ(s.route[2][1], 11);
  EXPECT_EQ(s.route[2][25], TRAY_1);
  EXPECT_EQ(cfg.checker_colour[1], 4);
  EXPECT_EQ(cfg.checker_colour[2], 15);
  EXPECT_EQ(cfg.die_colour[1], 2);
  EXPECT_EQ(cfg.pip_colour[2], 11);
  // First move: 11 + 12 = 23, 5 + 12 = 17, and the hit goes from one bar to the other. Second
  // move: the bar changes, 20 - 12 = 8, and the 0 for no hit stays.
  int16_t want_from[2] = {23, BAR_2}, want_to[2] = {17, 8}, want_hit[2] = {BAR_1, 0};
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(s.pos.move_from[k], want_from[k]) << k;
    EXPECT_EQ(s.pos.move_to[k], want_to[k]) << k;
    EXPECT_EQ(s.pos.move_hit[k], want_hit[k]) << k;
  }
  // Mapped like the others it would have become 19.
  EXPECT_EQ(s.pos.move_from[2], 7);

  // The mirror is its own inverse: the same call enters and leaves the mirrored view, and the
  // mirrored flag returns to 0.
  mirror_position(&s, &cfg);
  EXPECT_EQ(std::memcmp(s.pos.board, before.pos.board, sizeof s.pos.board), 0);
  EXPECT_EQ(std::memcmp(s.route, before.route, sizeof s.route), 0);
  EXPECT_EQ(std::memcmp(s.pos.move_from, before.pos.move_from, sizeof s.pos.move_from), 0);
  EXPECT_EQ(std::memcmp(s.pos.move_to, before.pos.move_to, sizeof s.pos.move_to), 0);
  EXPECT_EQ(std::memcmp(s.pos.move_hit, before.pos.move_hit, sizeof s.pos.move_hit), 0);
  EXPECT_EQ(std::memcmp(cfg.checker_colour, cfg_before.checker_colour, sizeof cfg.checker_colour), 0);
  EXPECT_EQ(s.mirrored, 0);
}

TEST(PositionBlock, SeatTwoStoresWhatSeatOneWouldStore) {
  // Seat 2 plays its opening 6-1 (its own route) in the mirrored view; the block
  // sent is the one seat 1's program would store for the same position.
  tvxtest::fresh_board();
  game_state& s = gs();
  s.local_player = 2;
  s.roller = 2;
  start_roll(6, 1);
  // Taken after the roll, so both runs start from the same dice and the same start_board.
  game_state plain = s;
  ASSERT_TRUE(try_move(s.route[2][12], s.route[2][18]));
  ASSERT_TRUE(try_move(s.route[2][17], s.route[2][18]));
  // s refers to the shared state, which is overwritten next, so the first result has to be copied
  // out now.
  game_state stored_view = s;

  s = plain;
  mirror_position(&s, nullptr);
  // The same step numbers are used as in the first run. The mirror exchanged the routes, so they
  // now name the mirrored slots.
  ASSERT_TRUE(try_move(s.route[2][12], s.route[2][18]));
  ASSERT_TRUE(try_move(s.route[2][17], s.route[2][18]));
  // The mirror maps only last_move_count history entries. The count must be set before mirroring
  // back, or the moves just played would keep their mirrored slots.
  s.pos.last_move_count = s.moves_made;
  stored_view.pos.last_move_count = stored_view.moves_made;
  // start_board was taken before the mirror, so it goes through it as well.
  mirror_position(&s, nullptr);
  EXPECT_EQ(packed(s), packed(stored_view));
}

TEST(Handoff, LayoutByteByByteAndBack) {
  handoff_record h = handoff_defaults();
  h.port_index = 1;
  // 38400 does not fit a signed 16-bit field and is held as -27136. The bits are still 0x9600,
  // stored low byte first as 00 96, and the cast back to unsigned below recovers the rate.
  h.baud = static_cast<int16_t>(38400);
  h.irq = 4;
  h.caller_seat = 2;
  h.list_number = 4;
  h.local_flag = 1;
  h.game_list[0] = 12;
  h.game_list[1] = 300;
  // The list starts at offset 14 with two bytes an entry, so the last of the fifty is at 14 + 2 *
  // 49 = 112, and -1 gives FF FF. Likewise 300 is 0x012C, stored as 2C 01 at 16 and 17.
  h.game_list[49] = -1;
  // The eleven characters occupy offsets 149 to 159, with a zero at 160.
  std::snprintf(h.master_dir, sizeof h.master_dir, "/tmp/games/");
  std::snprintf(h.caller_name, sizeof h.caller_name, "Ann Lee");
  uint8_t b[HANDOFF_SIZE];
  encode_handoff(h, b);
  struct {
    int offset;
    int value;
  } cases[] = {{0, 1},    {1, 0},    {2, 0x00}, {3, 0x96}, {4, 4},    {6, 2},    {8, 4},   {10, 1},
               {11, 0},   {12, 1},   {14, 12},  {15, 0},   {16, 0x2C}, {17, 0x01}, {112, 0xFF}, {113, 0xFF},
               {114, 0},  {148, 0},  {149, '/'}, {159, '/'}, {160, 0},  {213, 'A'}, {219, 'e'}, {220, 0},
               {238, 0}};
  for (const auto& c : cases) EXPECT_EQ(b[c.offset], c.value) << "offset " << c.offset;
  handoff_record r;
  ASSERT_TRUE(decode_handoff(b, sizeof b, &r));
  uint8_t again[HANDOFF_SIZE];
  encode_handoff(r, again);
  EXPECT_EQ(std::memcmp(b, again, sizeof b), 0);
  EXPECT_EQ(static_cast<uint16_t>(r.baud), 38400);
  EXPECT_EQ(r.game_list[1], 300);
}

TEST(Handoff, ShortOrGarbageFiles) {
  // The process number keeps test runs at the same time from sharing one file.
  std::string path = testing::TempDir() + "gamerec_test_" + std::to_string(getpid()) + ".tvx";
  handoff_record r;
  std::remove(path.c_str());
  EXPECT_FALSE(read_handoff(path, &r)) << "missing";
  for (size_t n : {size_t{0}, size_t{1}, size_t{238}}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<uint8_t> junk(n, 0x41);
    // An empty vector may return a null pointer from data(), so nothing is written for the empty
    // file.
    if (n) std::fwrite(junk.data(), 1, n, f);
    std::fclose(f);
    EXPECT_FALSE(read_handoff(path, &r)) << n << " bytes";
    // r was never initialised, so these zeros show that a failed read still leaves the record with
    // defined values.
    EXPECT_EQ(r.local_flag, 0);
    EXPECT_EQ(r.game_list[0], 0);
  }
  // Text fields without a terminator come back terminated.
  std::vector<uint8_t> junk(HANDOFF_SIZE, 0x41);
  // Only the length decides here: a full-sized record of meaningless values is decoded without
  // complaint.
  ASSERT_TRUE(decode_handoff(junk.data(), junk.size(), &r));
  EXPECT_EQ(std::strlen(r.master_dir), static_cast<size_t>(HANDOFF_DIR_SIZE - 1));
  EXPECT_EQ(std::strlen(r.caller_name), static_cast<size_t>(HANDOFF_NAME_SIZE - 1));
  handoff_record w = handoff_defaults();
  w.game_list[0] = 3;
  ASSERT_TRUE(write_handoff(path, w));
  ASSERT_TRUE(read_handoff(path, &r));
  EXPECT_EQ(r.game_list[0], 3);
  EXPECT_EQ(r.reserved, 1);
  std::remove(path.c_str());
}

// Two players at one PC in one directory: the process's own copy of the
// hand-off wins over a gamerec.tvx the other one's terminal wrote since.
TEST(Handoff, TheProcesssOwnCopyWinsOverTheFile) {
  // The current directory belongs to the whole process and HANDOFF_FILE is a relative name, so the
  // test moves to its own directory and must move back for the tests after it.
  std::string cwd = std::filesystem::current_path().string();
  std::string dir = testing::TempDir() + "handoff_own_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  handoff_record bob = handoff_defaults(), ann = handoff_defaults(), r;
  std::snprintf(bob.caller_name, sizeof bob.caller_name, "Bob Baker");
  std::snprintf(ann.caller_name, sizeof ann.caller_name, "Ann Lee");
  ann.game_list[0] = 7;
  ASSERT_TRUE(write_handoff(HANDOFF_FILE, bob));
  unsetenv("TVX_HANDOFF");
  ASSERT_TRUE(read_own_or_file_handoff(&r));
  EXPECT_STREQ(r.caller_name, "Bob Baker") << "no copy: the file";
  // The copy is kept in the environment variable TVX_HANDOFF, which is why the loop below can
  // damage it with setenv.
  keep_own_handoff(ann);
  ASSERT_TRUE(read_own_or_file_handoff(&r));
  EXPECT_STREQ(r.caller_name, "Ann Lee");
  EXPECT_EQ(r.game_list[0], 7);
  for (const char* bad : {"", "zz", "00"}) {  // a damaged copy: the file
    setenv("TVX_HANDOFF", bad, 1);
    ASSERT_TRUE(read_own_or_file_handoff(&r));
    EXPECT_STREQ(r.caller_name, "Bob Baker") << bad;
  }
  // Two characters for each byte give the right length, so only the check of the digits can refuse
  // this copy.
  std::string hex(2 * HANDOFF_SIZE, 'g');
  setenv("TVX_HANDOFF", hex.c_str(), 1);
  EXPECT_FALSE(own_handoff(&r)) << "not hex";
  unsetenv("TVX_HANDOFF");
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
}

TEST(PositionBlock, RandomBytesNeverBreakTheReader) {
  // Blocks from a damaged master file: whatever the bytes, the reader either
  // refuses them or yields a position that packs back to the same block.
  uint32_t x = 12345;
  // A fixed seed gives the same blocks on each run, so a reported block number can be reproduced.
  // The byte comes from bits 16 to 23, because the low bits of such a generator repeat after short
  // periods.
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return static_cast<uint8_t>(x >> 16);
  };
  game_state base;
  sample_position(&base);
  base.pos.cube_value = 1;
  std::vector<uint8_t> good = packed(base);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> b = good;
    // A few random bytes in a good block, or all of it random.
    if (i % 4 == 0)
      for (uint8_t& v : b) v = next();
    else
      for (int k = 0; k < 1 + i % 3; ++k) b[next() % POSITION_BLOCK_SIZE] = next() % 8;
    // A fresh copy each round, so no block is judged on values left by the one before.
    game_state t = base;
    unpack_result u = unpack_position(b.data(), b.size(), &t);
    if (u != BLOCK_OK) continue;
    ++accepted;
    std::vector<uint8_t> again = packed(t);
    // Bytes 11 to 17 are not read; the notice flags keep their three bits.
    for (int k = 11; k <= 17; ++k) b[k] = 0;
    // The reader drops the upper five bits, so the expected block must too: a stored 13 comes back
    // as 5.
    b[10] &= 7;
    ASSERT_EQ(again, b) << "block " << i;
    game_state m = t;
    mirror_position(&m, nullptr);
    mirror_position(&m, nullptr);
    ASSERT_EQ(packed(m), again) << "mirroring twice, block " << i;
  }
  // Guards the loop itself: a reader that refused every block would skip all the checks above and
  // still pass.
  EXPECT_GT(accepted, 100);
}


TEST(PositionBlock, SettingsWrittenDuringSeatTwosViewKeepTheCallersColours) {
  // An option page closing while seat 2's mirrored view is shown writes
  // TVXBOARD.CFG; the colours in it are the caller's, not the swapped ones.
  std::string dir = testing::TempDir() + "tvx_mirror_cfg_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // Changed for the whole process, so it is removed again below.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // the settings in dir/tvx
  tvxtest::fresh_board();
  config::client_config& cfg = client_cfg();
  cfg.checker_colour[1] = 15;
  cfg.checker_colour[2] = 4;
  // The mirror works on the shared position and the shared settings together, since
  // save_client_config takes no arguments and has to find out from shared state that the colours
  // are swapped.
  mirror_position(&gs(), &cfg);
  ASSERT_EQ(cfg.checker_colour[1], 4);
  save_client_config();
  // Starts with the swapped colours 4 and 15, so a read that filled in nothing could not pass the
  // checks below.
  config::client_config back = cfg;
  EXPECT_TRUE(config::read_client_config(dir + "/tvx/" + config::CLIENT_CONFIG_NAME, &back));
  EXPECT_EQ(back.checker_colour[1], 15);
  EXPECT_EQ(back.checker_colour[2], 4);
  // Puts the shared state and settings back for the tests that follow.
  mirror_position(&gs(), &cfg);
  unsetenv("XDG_CONFIG_HOME");
  // The directory is left before it is deleted, so the process does not stay in one that no longer
  // exists.
  EXPECT_EQ(chdir(old), 0);
  EXPECT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
}
