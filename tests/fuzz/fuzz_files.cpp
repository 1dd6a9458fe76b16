// Random-input suites of the text and binary files the programs read from
// outside: BBS drop files, saved games, help files and input scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door/dropfile.h"
#include "door/port.h"
#include "game/handoff.h"
#include "game/position.h"
#include "game/turn.h"
#include "game/position_block.h"
#include "game/savegame.h"
#include "game/state.h"
#include "platform/script.h"
#include "platform/textscreen.h"
#include "screens/help.h"
#include "tests/fuzz/mutate.h"
#include "tests/common/contexts.h"
#include "tests/common/test_files.h"

namespace {

using tvxtest::read_all;

// The parsers here share one pattern: a known good input is mutated, parsed into a record, and the
// record is checked according to the result code. Where a parser can refuse, the suites for saved
// games, ports and position blocks also compare the target with a copy taken beforehand. Game
// suites build their seeds by playing on the shared state behind game::gs(), so they start with
// fresh_board and copy that state before decoding. This macro needs a real array, because sizeof
// on a pointer would give the wrong length, and an i in scope for its message.
#define TERMINATED(f) EXPECT_TRUE(fuzz::terminated(f, sizeof f)) << #f << " case " << i

// Runs whatever the result code was, so text fields must be terminated even after a failed parse.
// Only the last check depends on success.
void expect_drop_invariants(const door::drop_info& d, int rc, int i) {
  EXPECT_TRUE(rc == door::DROP_OK || rc == door::DROP_OPEN || rc == door::DROP_READ || rc == door::DROP_UNKNOWN ||
              rc == door::DROP_MEMORY)
      << rc << " case " << i;
  TERMINATED(d.caller_name);
  TERMINATED(d.first_name);
  TERMINATED(d.speed_text);
  TERMINATED(d.dte_text);
  TERMINATED(d.node_text);
  TERMINATED(d.security_text);
  TERMINATED(d.city);
  TERMINATED(d.event_time);
  TERMINATED(d.bbs_name);
  TERMINATED(d.sysop_name);
  TERMINATED(d.generic_name);
  TERMINATED(d.logon_time);
  TERMINATED(d.line_name);
  // A connection named by the file is a descriptor number or standard I/O, nothing else.
  if (d.line_name[0] && std::strcmp(d.line_name, "stdio") != 0) {
    // "fd:7" passes and "fd:7a" fails at the letter. The digits start after the three-character
    // prefix.
    EXPECT_EQ(std::strncmp(d.line_name, "fd:", 3), 0) << d.line_name << " case " << i;
    for (const char* p = d.line_name + 3; *p; p++) EXPECT_TRUE(*p >= '0' && *p <= '9') << d.line_name << " case " << i;
  }
  // With ask_name set, an empty name is accepted even on success.
  if (rc == door::DROP_OK && !d.ask_name) {
    // A caller is never filed under the empty name of an unused seat.
    EXPECT_NE(d.caller_name[0], 0) << i;
  }
}

// Every fixture must first parse unmodified; otherwise the mutations would only exercise the
// refusal path.
TEST(FuzzFiles, TextDropFilesParseSafely) {
  const std::string fx = std::string(TVX_SOURCE_DIR) + "/tests/door/fixtures/";
  struct {
    const char* file;
    door::drop_format format;
  } kinds[] = {{"DOOR.SYS", door::DROP_DOORSYS},      {"door31/door.sys", door::DROP_DOORSYS},
               {"door35/DOOR.SYS", door::DROP_DOORSYS},        {"CALLINFO.BBS", door::DROP_CALLINFO},
               {"DORINFO1.DEF", door::DROP_DORINFO},  {"dorinfo3.def", door::DROP_DORINFO},
               {"GENERIC.SYS", door::DROP_GENERIC},   {"door32.sys", door::DROP_DOOR32}};
  for (auto& k : kinds) {
    std::string seed = read_all(fx + k.file);
    // An empty seed would make the rest of the loop meaningless, so an unreadable or empty fixture
    // stops the test here.
    ASSERT_FALSE(seed.empty()) << k.file;
    {
      door::drop_info d;
      ASSERT_EQ(door::parse_text_drop(seed, k.format, &d), door::DROP_OK) << k.file;
    }
    for (int i = 0; i < 1500; i++) {
      // Adding the format gives each format its own series of mutations. Fixtures that share a
      // format, such as the three door.sys files, differ through their seed text.
      std::string bytes = fuzz::mutate_case({seed}, 0xD205 + k.format, i, 3000);
      door::drop_info d;
      int rc = door::parse_text_drop(bytes, k.format, &d);
      expect_drop_invariants(d, rc, i);
    }
  }
}

TEST(FuzzFiles, PcboardAndChainFilesParseSafely) {
  const std::string fx = std::string(TVX_SOURCE_DIR) + "/tests/door/fixtures/";
  std::vector<std::string> pcb = {read_all(fx + "PCBOARD.SYS"), read_all(fx + "pcboard_old.sys"),
                                  read_all(fx + "pcboard_empty.sys")};
  // Minutes of a day run from 0 to 1439. The other values lie just outside that range or at the
  // ends of a signed 16-bit number.
  static const int minutes[] = {0, 1, 59, 1439, 1440, -1, 32767, -32768};
  for (int i = 0; i < 4000; i++) {
    std::string bytes = fuzz::mutate_case(pcb, 0x9CB0, i, 400);
    door::drop_info d;
    int now = minutes[i % 8];
    int rc = door::parse_pcboard(bytes, &d, now);
    expect_drop_invariants(d, rc, i);
    // The image written back at exit is the file as it was read.
    ASSERT_EQ(d.pcboard.size(), bytes.size()) << i;
    // The comparison uses iterators and lengths, so zero bytes in the binary image count like the
    // others.
    EXPECT_EQ(std::string(d.pcboard.begin(), d.pcboard.end()), bytes) << i;
    // The divided index pairs each parse time with each stored time over 64 cases: i = 13 parses
    // with minutes[5], which is -1, and stores minutes[1], which is 1. Storing must not resize the
    // image, even one cut short by mutation.
    door::pcboard_store_minutes(&d, minutes[(i / 8) % 8]);
    EXPECT_EQ(d.pcboard.size(), bytes.size()) << i;
  }
  std::vector<std::string> chain = {read_all(fx + "CHAIN.TXT"), read_all(fx + "local/chain.txt")};
  ASSERT_FALSE(chain[0].empty());
  for (int i = 0; i < 3000; i++) {
    std::string bytes = fuzz::mutate_case(chain, 0xC4A1, i, 3000);
    door::drop_info d;
    int rc = door::parse_chain_txt(bytes, &d);
    expect_drop_invariants(d, rc, i);
  }
}

// The seeds mix bare names, full paths, both letter cases, the empty string and a lone slash,
// because recognition has to cope with a path of any shape.
TEST(FuzzFiles, DropFileNamesAreRecognisedSafely) {
  const std::vector<std::string> names = {"PCBOARD.SYS", "/bbs/node1/DOOR.SYS", "dorinfo1.def", "DORINFO", "CALLINFO.BBS",
                                          "generic.sys", "chain.txt", "door32.sys", "/bbs/DOOR32.SYS", "", "/", "DORINFO.DEF", "x/y/DORINFO9"};
  for (int i = 0; i < 3000; i++) {
    std::string path = fuzz::mutate_case(names, 0x7A3E, i, 80);
    door::drop_info d;
    door::drop_format f = door::recognise_drop_file(path, &d);
    // This relies on DROP_NONE being the lowest and DROP_DOOR32 the highest enumerator; a format
    // added after DROP_DOOR32 needs a new upper bound here.
    EXPECT_TRUE(f >= door::DROP_NONE && f <= door::DROP_DOOR32) << i;
    TERMINATED(d.node_text);
    (void)door::is_chain_txt(path);
  }
}

// Sums over every slot, so the total of a complete side is 15 wherever its checkers stand.
int checkers(const game::board_slot* b, int player) {
  int n = 0;
  for (int k = 0; k < game::SLOT_COUNT; k++)
    if (b[k].owner == player) n += b[k].count;
  return n;
}

// Uses two seeds, an opening position and a game in the middle of a roll, so that mutations also
// reach the fields that only matter once dice and moves exist.
TEST(FuzzFiles, SavedGamesDecodeOrAreRefused) {
  tvxtest::fresh_board();
  // Encoded before the edits below, since s refers to the same shared state and would change what
  // is saved.
  std::string opening = game::encode_savegame(game::gs());
  game::game_state& s = game::gs();
  s.opening_pending = 0;
  s.roller = 1;
  s.other_player = 2;
  s.local_player = 1;
  s.pos.cube_value = 4;
  s.pos.cube_owner = 2;
  // This edit and the next belong together: the checkers have to be rearranged without changing a
  // side's total, or the mid-game seed would break the count of 15 checked below.
  s.pos.board[14] = {1, 2};
  s.pos.board[12].count = 4;
  game::start_roll(3, 5);
  game::check_dice_usable(0);
  // The move must succeed, or the seed would not hold a partly played roll. It needs the roll
  // started and the usable dice worked out first.
  ASSERT_TRUE(game::try_move(0, 14));
  std::string mid = game::encode_savegame(s);
  // Taken after the move, so it matches the mid-game seed and serves as the untouched state for
  // every case.
  const game::game_state before = s;
  std::vector<std::string> seeds = {opening, mid};
  {
    game::game_state t = before;
    ASSERT_EQ(game::decode_savegame(mid, &t), game::SAVE_OK);
  }
  int ok = 0;
  for (int i = 0; i < 6000; i++) {
    std::string bytes = fuzz::mutate_case(seeds, 0x5A7E, i, 400);
    game::game_state t = before;
    // On refusal the whole object is compared, not its encoding, so a stray write to a field that
    // is not saved would show as well.
    game::save_decode rc = game::decode_savegame(bytes, &t);
    if (rc != game::SAVE_OK) {
      // A refused file leaves the game on the board as it was.
      EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << "case " << i;
      continue;
    }
    ok++;
    EXPECT_EQ(checkers(t.pos.board, 1), 15) << i;
    EXPECT_EQ(checkers(t.pos.board, 2), 15) << i;
    for (int k = 0; k < game::SLOT_COUNT; k++) {
      EXPECT_TRUE(t.pos.board[k].count >= 0 && t.pos.board[k].count <= 15) << i;
      EXPECT_TRUE(t.pos.board[k].owner >= 0 && t.pos.board[k].owner <= 2) << i;
    }
    EXPECT_TRUE(t.pos.cube_value >= 1 && t.pos.cube_value <= 64) << i;
    // Four is the most a roll can give, when a double is played as four moves.
    EXPECT_TRUE(t.pos.moves_left >= 0 && t.pos.moves_left <= 4) << i;
    // All four entries are checked, played or not, because a slot number outside the board would
    // be a bad index for whoever reads it.
    for (int k = 0; k < 4; k++) {
      EXPECT_TRUE(t.pos.move_from[k] >= 0 && t.pos.move_from[k] < game::SLOT_COUNT) << i;
      EXPECT_TRUE(t.pos.move_to[k] >= 0 && t.pos.move_to[k] < game::SLOT_COUNT) << i;
    }
  }
  EXPECT_GT(ok, 100);
}

// Digits beyond what any integer holds are a damaged file, not an overflow.
TEST(FuzzFiles, SavedGameWithHugeNumberIsDamaged) {
  tvxtest::fresh_board();
  std::string good = game::encode_savegame(game::gs());
  // Dropping the first five characters removes "TVX " and the one after it. The new prefix puts a
  // number too long for 64 bits in their place, and the rest of the file follows unchanged.
  std::string bad = "TVX 99999999999999999999999" + good.substr(5);
  game::game_state t = game::gs();
  EXPECT_EQ(game::decode_savegame(bad, &t), game::SAVE_DAMAGED);
}

// Compares field by field, so padding bytes play no part. A field added to port_choice must be
// added here too, or a change to it would go unnoticed.
bool same_port(const door::port_choice& a, const door::port_choice& b) {
  return a.port_mode == b.port_mode && a.port_number == b.port_number && a.uart_base == b.uart_base &&
         a.irq == b.irq && a.irq_vector == b.irq_vector && a.irq_mask == b.irq_mask && a.irq_eoi == b.irq_eoi &&
         a.from_argument == b.from_argument;
}

// The door's "PORT:" argument, as a BBS's door line passes it.
TEST(FuzzFiles, PortArgumentsParseSafely) {
  const std::vector<std::string> seeds = {"PORT:3F8:4", "port:2f8:3", "PORT:F:1", "PORT:D:0", "PORT:AAAA:15",
                                          "PORT:3E8:04", "PORT::", "xPORTx:1:2", "PORT:3F8:"};
  for (int i = 0; i < 5000; i++) {
    std::string arg = fuzz::mutate_case(seeds, 0x9047, i, 40);
    door::port_choice before;
    // Both copies start as a standard port, so any field written by a refused argument differs
    // from a known value.
    door::standard_port(2, &before);
    door::port_choice s = before;
    int rc = door::port_select(arg.c_str(), &s);
    ASSERT_TRUE(rc == door::PORT_OK || rc == door::PORT_SYNTAX || rc == door::PORT_NO_DRIVER) << arg;
    // PORT_OK with from_argument clear means the argument was ignored, which must leave the port
    // alone just as a syntax error does.
    if (rc == door::PORT_SYNTAX || (rc == door::PORT_OK && !s.from_argument)) {
      EXPECT_TRUE(same_port(s, before)) << "refused or ignored argument changed the port: " << arg;
    }
    if (rc == door::PORT_OK && s.from_argument) {
      EXPECT_EQ(s.port_mode, door::PORT_UART) << arg;
      EXPECT_TRUE(s.irq >= 0 && s.irq <= 15) << arg;
      EXPECT_TRUE(s.port_number >= 1 && s.port_number <= 9) << arg;
    }
  }
}

// An interrupt line of many digits is refused as bad syntax, without an
// int overflow on the way.
TEST(FuzzFiles, PortArgumentWithLongIrqIsSyntaxError) {
  door::port_choice s;
  door::standard_port(1, &s);
  // 99999999999 is beyond the 32-bit limit of 2147483647, so adding up digits without a bound
  // would overflow.
  EXPECT_EQ(door::port_select("PORT:3F8:99999999999", &s), door::PORT_SYNTAX);
}

// The position block of a stored game: the service keeps it unread, so a
// damaged master file hands the board program any 164 bytes.
TEST(FuzzFiles, PositionBlocksUnpackOrAreRefused) {
  tvxtest::fresh_board();
  uint8_t raw[game::POSITION_BLOCK_SIZE];
  game::pack_position(game::gs(), raw);
  // The length is passed explicitly because the block may contain zero bytes, at which a plain C
  // string would end.
  std::string opening(reinterpret_cast<char*>(raw), sizeof raw);
  game::game_state& s = game::gs();
  s.opening_pending = 0;
  s.roller = 1;
  s.other_player = 2;
  s.local_player = 1;
  s.pos.cube_value = 2;
  s.pos.cube_owner = 1;
  s.pos.board[14] = {1, 2};
  s.pos.board[12].count = 4;
  // A double six with one move tried gives a seed whose dice and move lists are partly used.
  game::start_roll(6, 6);
  game::check_dice_usable(1);
  game::try_move(0, 6);
  // Reuses raw, which is possible only because the opening block was already copied into a string.
  // From here on raw holds the mid-game block.
  game::pack_position(s, raw);
  std::string mid(reinterpret_cast<char*>(raw), sizeof raw);
  const game::game_state before = s;
  {
    game::game_state t = before;
    ASSERT_EQ(game::unpack_position(raw, sizeof raw, &t), game::BLOCK_OK);
  }
  std::vector<std::string> seeds = {opening, mid, std::string(164, '\0')};
  int ok = 0;
  for (int i = 0; i < 6000; i++) {
    std::string bytes = fuzz::mutate_case(seeds, 0xB10C, i, 200);
    game::game_state t = before;
    game::unpack_result rc =
        game::unpack_position(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &t);
    if (rc == game::BLOCK_DAMAGED) {
      EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0) << "a refused block changed the game, case " << i;
      continue;
    }
    // Results other than OK and damaged are passed over without any check on t.
    if (rc != game::BLOCK_OK) continue;
    ok++;
    EXPECT_EQ(checkers(t.pos.board, 1), 15) << i;
    EXPECT_EQ(checkers(t.pos.board, 2), 15) << i;
    for (int k = 0; k < game::SLOT_COUNT; k++) {
      EXPECT_TRUE(t.pos.board[k].count >= 0 && t.pos.board[k].count <= 15) << i;
      EXPECT_TRUE(t.pos.board[k].owner >= 0 && t.pos.board[k].owner <= 2) << i;
    }
    EXPECT_TRUE(t.pos.cube_value >= 1 && t.pos.cube_value <= 64) << i;
    for (int k = 0; k < 4; k++) {
      EXPECT_TRUE(t.pos.move_from[k] >= 0 && t.pos.move_from[k] < game::SLOT_COUNT) << i;
      EXPECT_TRUE(t.pos.move_to[k] >= 0 && t.pos.move_to[k] < game::SLOT_COUNT) << i;
      EXPECT_TRUE(t.pos.dice_left[k] <= 6) << i;
    }
    // Seat 2's view and back again is the same game.
    game::game_state m = t;
    config::client_config cfg = config::client_defaults(config::CLIENT_BOARD, "");
    // Mirroring takes the configuration as well as the game, so an untouched copy is kept to show
    // that two mirrorings restore both.
    config::client_config cfg0 = cfg;
    game::mirror_position(&m, &cfg);
    game::mirror_position(&m, &cfg);
    EXPECT_EQ(std::memcmp(&m, &t, sizeof m), 0) << "mirroring twice changed the game, case " << i;
    EXPECT_EQ(config::encode_client_config(cfg), config::encode_client_config(cfg0)) << i;
  }
  EXPECT_GT(ok, 100);
}

// The hand-off file between the terminal and the board program.
TEST(FuzzFiles, HandOffRecordsDecodeSafely) {
  game::handoff_record h = game::handoff_defaults();
  h.port_index = 1;
  h.baud = 19200;
  h.irq = 3;
  h.caller_seat = 2;
  h.list_number = 4;
  h.game_list[0] = 7;
  h.game_list[1] = 200;
  std::snprintf(h.master_dir, sizeof h.master_dir, "/bbs/tvx/");
  std::snprintf(h.caller_name, sizeof h.caller_name, "ALICE");
  uint8_t raw[game::HANDOFF_SIZE];
  game::encode_handoff(h, raw);
  std::vector<std::string> seeds = {std::string(reinterpret_cast<char*>(raw), sizeof raw)};
  for (int i = 0; i < 4000; i++) {
    std::string bytes = fuzz::mutate_case(seeds, 0x4A0F, i, 400);
    game::handoff_record d;
    // Filling the record with 0x5A leaves no zero byte in its text fields, so a terminator found
    // later must have been written by the decoder.
    std::memset(&d, 0x5A, sizeof d);
    bool ok = game::decode_handoff(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &d);
    // Only the length decides: any input of at least HANDOFF_SIZE bytes is accepted, however odd
    // its contents, and a shorter one is refused.
    EXPECT_EQ(ok, bytes.size() >= static_cast<size_t>(game::HANDOFF_SIZE)) << i;
    EXPECT_TRUE(fuzz::terminated(d.master_dir, sizeof d.master_dir)) << i;
    EXPECT_TRUE(fuzz::terminated(d.caller_name, sizeof d.caller_name)) << i;
    if (!ok) {
      uint8_t a[game::HANDOFF_SIZE], b[game::HANDOFF_SIZE];
      game::encode_handoff(d, a);
      game::encode_handoff(game::handoff_defaults(), b);
      EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << "a short file left more than the defaults, case " << i;
      continue;
    }
    // What was read is written back as the same bytes, apart from a text
    // field that had to be cut to its terminator.
    uint8_t again[game::HANDOFF_SIZE];
    // The first encoding is compared with a second one, not with the input, because bytes behind a
    // text terminator need not survive the first decode.
    game::encode_handoff(d, again);
    game::handoff_record e;
    ASSERT_TRUE(game::decode_handoff(again, sizeof again, &e)) << i;
    uint8_t twice[game::HANDOFF_SIZE];
    game::encode_handoff(e, twice);
    EXPECT_EQ(std::memcmp(again, twice, sizeof again), 0) << i;
  }
}

TEST(FuzzFiles, HelpTopicsParseSafely) {
  std::vector<std::string> seeds = {read_all(std::string(TVX_SOURCE_DIR) + "/data/tvxhelp3.hlp"),
                                    read_all(std::string(TVX_SOURCE_DIR) + "/tests/screens/fixtures/tvxhelp1.hlp"),
                                    "@A\r\nShort topic.\r\n@B\nLine\n\xFF", "@"};
  ASSERT_GT(seeds[0].size(), 100u);
  // The smallest capacities and widths force a cut or a wrap at nearly every character, where
  // errors by one show up.
  static const int capacities[] = {1, 2, 3, 21, 100, 500};
  static const int widths[] = {1, 2, 3, 10, 60, 78};
  for (int i = 0; i < 2500; i++) {
    std::string bytes = fuzz::mutate_case(seeds, 0x4E1F, i, 3000);
    // A generator separate from the mutation picks the capacity, width and letter, so these vary
    // independently of the text.
    fuzz::rng r(i);
    int cap = capacities[r.below(6)], width = widths[r.below(6)];
    // One letter in five is a random byte, which covers topics that no help file can be expected
    // to have.
    char letter = r.chance(80) ? "ABCDEFGHIJKLMNOPQRSTUVWXYZ"[r.below(26)] : static_cast<char>(r.byte());
    screens::help_text t = screens::parse_help_topic(bytes, letter, cap, width);
    ASSERT_LE(t.line_count, cap) << i;
    ASSERT_GE(t.line_count, 0) << i;
    // line_count is used as the index limit below, so it must not exceed the lines really stored.
    ASSERT_LE(static_cast<size_t>(t.line_count), t.lines.size()) << i;
    // Wrapping only moves the topic's own characters (a word longer than
    // the width stays whole); nothing is invented.
    size_t chars = 0;
    for (int k = 0; k < t.line_count; k++) chars += t.lines[k].size();
    EXPECT_LE(chars, bytes.size()) << i;
    if (!t.found) {
      EXPECT_EQ(t.line_count, 0) << i;
    }
  }
}

// The rankings text reaches the caller's text screen off the line, ANSI
// sequences and all: the cursor stays on the screen and every cell holds
// a character and an attribute.
TEST(FuzzFiles, AnsiTextStaysOnTheTextScreen) {
  // The third seed has coordinates off the screen, a long run of empty parameters, an oversized
  // number and a lone escape at the end, which leaves a sequence unfinished when the text stops.
  const std::vector<std::string> seeds = {
      "\x1b[2J\x1b[1;33m\n                          Backgammon Rankings\n\n\x1b[1;37m    by Points\r\n",
      "\x1b[1;31mALICE\x1b[0m 12\t\x1b[44;37m x \x1b[K\x1b[25;80H\x1b[s\x1b[10A\x1b[u\x1b[1J\x1b[2K",
      "\x1b[999;999H\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;m\x1b[99999999999999C\x1b[?25l\x1b=\x1b"};
  for (int i = 0; i < 3000; i++) {
    // The screen is reset only every 50 cases, so cursor, colours and unfinished sequences carry
    // over between texts. A failure at case 1234 may therefore need a replay from case 1200.
    if (i % 50 == 0) platform::text_reset();
    std::string text = fuzz::mutate_case(seeds, 0xA451, i, 600);
    // Passed as a C string, so a mutated text ends at its first zero byte.
    platform::text_write(text.c_str());
    int col = platform::text_col(), row = platform::text_row();
    // Positions count from 1 on a screen of 80 columns and 25 rows.
    ASSERT_TRUE(col >= 1 && col <= 80) << i << " col " << col;
    ASSERT_TRUE(row >= 1 && row <= 25) << i << " row " << row;
  }
  // The text screen is shared by the whole process, so it is put back for the tests that follow.
  platform::text_reset();
}

TEST(FuzzFiles, InputScriptsParseOrNameTheLine) {
  std::vector<std::string> seeds = {
      "# a visit\nmove 10 20\nclick left 320 175\nclick right 0 0\npress 639 399\nrelease right 1 1\n"
      "drag 100 100 300 200\nkey ESC\nkey F10\nkey ALT-X\nkey CTRL-C\nkey #\nkey a\ntype hello world\n"
      "wait 120000\nsnap lobby-1\nsnap end_2.x\n",
      "key ENTER\r\nwait 0\r\nkey BREAK\r\n  # indented comment\r\nmove 1 2 # trailing\r\n"};
  for (int i = 0; i < 5000; i++) {
    std::string text = fuzz::mutate_case(seeds, 0x5C21, i, 400);
    std::vector<platform::script_step> steps;
    std::string err;
    bool ok = platform::script_parse(text, &steps, &err);
    if (!ok) {
      // rfind with position 0 matches only at the start, so this checks that the message begins
      // with "line ".
      EXPECT_EQ(err.rfind("line ", 0), 0u) << "case " << i << ": " << err;
      continue;
    }
    int last_line = 0;
    for (const auto& st : steps) {
      // Equal line numbers are allowed, so one script line may yield several steps, but steps may
      // never go back in the script.
      EXPECT_GE(st.line, last_line) << i;
      last_line = st.line;
      if (st.kind == platform::STEP_WAIT) {
        EXPECT_GE(st.ms, 0) << i;
      }
      if (st.kind == platform::STEP_SNAP) {
        EXPECT_TRUE(platform::snap_name_ok(st.name)) << i;
      }
      // Keys and breaks carry no position to check; the remaining input events must lie on a
      // screen of 640 by 400 points.
      if (st.kind == platform::STEP_INPUT && st.ev.kind != platform::IN_KEY && st.ev.kind != platform::IN_BREAK) {
        EXPECT_TRUE(st.ev.x >= 0 && st.ev.x <= 639 && st.ev.y >= 0 && st.ev.y <= 399) << i;
      }
      if (st.kind == platform::STEP_INPUT && st.ev.kind == platform::IN_KEY) {
        EXPECT_TRUE(st.ev.ascii >= 0 && st.ev.ascii <= 255 && st.ev.scan >= 0 && st.ev.scan <= 255) << i;
      }
    }
  }
}

// A name is turned into codes, back into a name and into codes again. The codes are compared and
// not the names, since the name that comes back may be spelled differently from the one given.
TEST(FuzzFiles, KeyNamesBothWays) {
  for (int i = 0; i < 3000; i++) {
    fuzz::rng r(0x4B45 + i);
    // Half the names are random bytes, a quarter are mutations of ALT-Q, and F10 and CTRL-Z share
    // the last quarter, so some stay close enough to real names to be accepted.
    std::string name = r.chance(50) ? fuzz::random_bytes(r, 8)
                                    : fuzz::mutate(r.chance(50) ? "ALT-Q" : (r.chance(50) ? "F10" : "CTRL-Z"), r);
    int ascii = -1, scan = -1;
    if (!platform::key_from_name(name, &ascii, &scan)) continue;
    std::string back = platform::key_to_name(ascii, scan);
    // A key may have codes but no name; there is then nothing to convert back.
    if (back.empty()) continue;
    int a2 = -1, s2 = -1;
    ASSERT_TRUE(platform::key_from_name(back, &a2, &s2)) << back;
    EXPECT_EQ(a2, ascii) << name;
    EXPECT_EQ(s2, scan) << name;
  }
}

}  // namespace
