// Random-input suites of the game service: garbage requests from a caller,
// damaged master files and damaged message files. A request may change the
// caller's own games and place new ones in free slots; it never touches a
// game the caller does not play in, never ends the visit, and every reply
// fits its buffer.
#include <gtest/gtest.h>

#include <fstream>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/requests.h"
#include "platform/files.h"
#include "service/history.h"
#include "service/record.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/events.h"
#include "service/export.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "service/status.h"
#include "tests/fuzz/mutate.h"
#include "tests/service/service_fixture.h"

namespace {

using svctest::ServiceTest;

struct fatal_end {
  std::string message;
};
void throw_fatal(const char* m) { throw fatal_end{m}; }
void quiet(const char*) {}

constexpr int SLOTS = 200;

// A request of random code and length; the slot field holds a boundary
// value or a slot of the file.
std::vector<uint8_t> random_request(fuzz::rng& r, uint8_t* code) {
  static const int slot_values[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, SLOTS - 1, SLOTS, SLOTS + 1, 2000, 32767, -32768, -2};
  static const int lengths[] = {0, 1, 2, 3, 4, 9, 18, 19, 22, 23, 163, 164, 165, 1199, 1200};
  // The original table's 41 codes; this system's own come with the random bytes.
  *code = r.chance(90) ? static_cast<uint8_t>(1 + r.below(41)) : r.byte();
  size_t len = r.chance(70) ? static_cast<size_t>(lengths[r.below(sizeof lengths / sizeof lengths[0])]) : r.below(1201);
  std::vector<uint8_t> d(len);
  for (auto& b : d) b = r.chance(30) ? fuzz::boundary_byte(r) : r.byte();
  if (len >= 2 && r.chance(80)) {
    int v = slot_values[r.below(sizeof slot_values / sizeof slot_values[0])];
    service::put_s16(d.data(), v);
  }
  if (len >= 4 && r.chance(50)) d[3] = static_cast<uint8_t>(r.below(4));  // a seat for GameNumb
  if (*code == lnk::SendingNew && len >= 22 && r.chance(50)) {
    // Often the lobby's own choices, so that placements are reached.
    d[2] = static_cast<uint8_t>(r.below(2));
    d[3] = static_cast<uint8_t>(1 + r.below(11));
    d[5] = static_cast<uint8_t>(r.below(2));
    d[9] = static_cast<uint8_t>(3 + r.below(28));
  }
  return d;
}

class FuzzService : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    service::service_hooks hooks{};
    hooks.print = quiet;
    hooks.fatal = throw_fatal;
    service::set_hooks(hooks);
  }
  std::string master() { return svctest::read_all(dir + "master.tvx"); }
  std::string record_bytes(const std::string& m, int slot) {
    size_t off = service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE) * slot;
    return m.size() >= off + service::RECORD_SIZE ? m.substr(off, service::RECORD_SIZE) : std::string();
  }
  // One request; false when it ended the visit.
  bool request(uint8_t code, const std::vector<uint8_t>& d, std::string* fatal_text) {
    try {
      reply rp = send_bytes(code, d);
      EXPECT_LE(rp.data.size(), static_cast<size_t>(lnk::REPLY_BUF));
    } catch (const fatal_end& e) {
      *fatal_text = e.message;
      return false;
    }
    return true;
  }
  using reply = svctest::reply;
};

TEST_F(FuzzService, GarbageRequestsLeaveOtherPlayersGamesAlone) {
  // No limit on the games ALICE holds waiting: the placements keep writing.
  std::ofstream(dir + "TVXRATE.CFG", std::ios::binary) << "WAITING=2000\r\n";
  start(SLOTS, "ALICE");
  // Games of other players that ALICE can neither join nor change.
  const int foreign[] = {0, 4, 6};
  store(0, game("BOB", "CAROL", 1));
  store(1, game("ALICE", "BOB", 1));
  store(2, game("ALICE", nullptr, 0, service::ST_NEEDING));
  store(3, game("DAVE", nullptr, 0, service::ST_NEEDING));
  service::game_record fin = game("BOB", "CAROL", 2, service::ST_FINISHED);
  fin.points = 2;
  store(4, fin);
  store(5, game("ALICE", "CAROL", 2));
  store(6, game("CAROL", "DAVE", 0, service::ST_AWAITING));
  store(7, game("BOB", "ALICE", 2, service::ST_AWAITING));
  as("ALICE");
  const std::string before = master();
  ASSERT_EQ(before.size(), service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE) * SLOTS);

  fuzz::rng r(0x5E5E);
  int fatals = 0, changes = 0;
  std::string first_fatal;
  for (int i = 0; i < 3000; i++) {
    // Often a game is loaded first, as the client does before changing it.
    if (r.chance(40)) {
      std::vector<uint8_t> sg(2);
      service::put_s16(sg.data(), static_cast<int>(r.below(9)));
      std::string f;
      request(lnk::SendGame, sg, &f);
    }
    uint8_t code;
    std::vector<uint8_t> d = random_request(r, &code);
    std::string f;
    const std::string prev = master();
    const int held = service::current_slot();
    if (!request(code, d, &f)) {
      if (fatals++ == 0) first_fatal = "code " + std::to_string(code) + " len " + std::to_string(d.size()) + ": " + f;
      as("ALICE");
    }
    std::string now = master();
    ASSERT_EQ(now.size(), before.size()) << "request " << i << " code " << int(code);
    ASSERT_EQ(now.substr(0, service::HEADER_SIZE), before.substr(0, service::HEADER_SIZE)) << i;
    for (int slot : foreign)
      ASSERT_EQ(record_bytes(now, slot), record_bytes(before, slot))
          << "slot " << slot << " changed by request " << i << " code " << int(code);
    // One request writes only the game it holds, that game's match, or
    // free slots for a new match.
    for (int slot = 0; slot < SLOTS; slot++) {
      std::string was = record_bytes(prev, slot);
      if (record_bytes(now, slot) == was) continue;
      changes++;
      service::game_record g{};
      service::decode_record(reinterpret_cast<const uint8_t*>(was.data()), was.size(), &g);
      bool in_group = held >= g.group_first && held < g.group_end;
      bool allowed = slot == held || slot == service::current_slot() || g.status == service::ST_EMPTY || in_group;
      ASSERT_TRUE(allowed) << "request " << i << " code " << int(code) << " held " << held << " changed slot "
                           << slot;
    }
  }
  EXPECT_EQ(fatals, 0) << "first: " << first_fatal;
  std::printf("[ info ] %d slot writes\n", changes);
  EXPECT_GT(changes, 50);  // the requests reach the handlers that write
  // Every game stays a game the programs can read.
  std::string now = master();
  for (int slot = 0; slot < SLOTS; slot++) {
    service::game_record g{};
    service::decode_record(reinterpret_cast<const uint8_t*>(now.data()) + service::HEADER_SIZE +
                               static_cast<size_t>(service::RECORD_SIZE) * slot,
                           service::RECORD_SIZE, &g);
    EXPECT_LE(g.player_count, 2) << slot;
    EXPECT_TRUE(fuzz::terminated(g.seat_name[0], service::NAME_SIZE)) << slot;
    EXPECT_TRUE(fuzz::terminated(g.seat_name[1], service::NAME_SIZE)) << slot;
    EXPECT_TRUE(fuzz::terminated(g.password, service::PASSWORD_SIZE)) << slot;
  }
}

// A damaged record whose match group reaches over other players' games:
// starting, joining or leaving it must write only the games of that match.
TEST_F(FuzzService, DamagedMatchGroupWritesOnlyItsOwnGames) {
  start(SLOTS, "ALICE");
  struct {
    int status;
    const char* second;
    uint8_t code;
  } cases[] = {{service::ST_NEEDING, "BOB", lnk::ChangeWait},   // start the match
               {service::ST_NEEDING, nullptr, lnk::ChangeJoin},  // leave it
               {service::ST_AWAITING, "BOB", lnk::ChangeWait}};
  for (auto& c : cases) {
    store(0, game("CAROL", "DAVE", 1));
    store(1, game("CAROL", "DAVE", 2));
    service::game_record g = game("ALICE", c.second, 0, c.status);
    g.group_first = 0;  // damaged: the match is slot 2 alone
    g.group_end = 3;
    store(2, g);
    as("ALICE");
    const std::string before = master();
    send_slot(lnk::SendGame, 2);
    send_slot(c.code, 2);
    std::string now = master();
    EXPECT_EQ(record_bytes(now, 0), record_bytes(before, 0)) << int(c.code);
    EXPECT_EQ(record_bytes(now, 1), record_bytes(before, 1)) << int(c.code);
  }
}

// ---- the door's request loop over a line ----

std::string line_bytes(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    uint8_t ch[2];
    lnk::encode_link_byte(b, ch);
    out.push_back(static_cast<char>(ch[0]));
    out.push_back(static_cast<char>(ch[1]));
  }
  return out;
}

std::string frame_on_line(uint8_t code, const std::vector<uint8_t>& data) {
  uint16_t len = static_cast<uint16_t>(data.size());
  uint16_t sum = lnk::frame_checksum(code, data.data(), len);
  std::vector<uint8_t> b = {code, uint8_t(len & 0xFF), uint8_t(len >> 8), uint8_t(sum & 0xFF), uint8_t(sum >> 8)};
  b.insert(b.end(), data.begin(), data.end());
  return line_bytes(b);
}

std::string g_line;
size_t g_line_pos = 0;
bool g_line_up = true;

void door_line(const std::string& line) {
  g_line = line;
  g_line_pos = 0;
  g_line_up = true;
  lnk::link_reset();
  lnk::door_io io{};
  io.drop_user = [] { return false; };
  io.carrier_present = [] { return g_line_up; };
  io.remote_key = []() -> int {
    if (g_line_pos >= g_line.size()) {
      g_line_up = false;  // the caller has nothing more to say: a hang-up
      return -1;
    }
    return static_cast<uint8_t>(g_line[g_line_pos++]);
  };
  io.wait_remote = [](int) { return true; };
  io.send_text = [](const uint8_t*, int) {};
  io.local_key = []() -> int { return -1; };
  io.local_print = [](const char*) {};
  io.fatal = throw_fatal;
  lnk::set_door_io(io);
  lnk::set_mode(lnk::LINK_DOOR);
}

// A whole visit of random requests as frames on the line, each reply
// acknowledged (or not) by the caller, with line noise: the door's loop
// ends on QuitProg or the hang-up, never elsewhere, and other players'
// games stay as they were.
TEST_F(FuzzService, DoorRequestLoopOverANoisyLine) {
  start(SLOTS, "ALICE");
  store(0, game("BOB", "CAROL", 1));
  store(1, game("ALICE", "BOB", 1));
  store(2, game("DAVE", nullptr, 0, service::ST_NEEDING));
  store(3, game("CAROL", "DAVE", 2));
  const std::string before = master();
  const std::string ack = line_bytes({lnk::ACK});
  const std::set<std::string> ends = {"Carrier Dropped.", "Excessive invalid bytes.", "Ctrl-X received.",
                                      "Terminal program aborted."};
  int quits = 0;
  for (int v = 0; v < 150; v++) {
    fuzz::rng r(0xD0D0 + v);
    std::string line;
    int requests = 1 + static_cast<int>(r.below(30));
    for (int k = 0; k < requests; k++) {
      uint8_t code;
      std::vector<uint8_t> d = random_request(r, &code);
      if (code == lnk::QuitProg && r.chance(70)) code = lnk::SendGame;
      std::string f = frame_on_line(code, d);
      if (r.chance(10)) f = fuzz::mutate(f, r);
      line += f;
      // The caller's acknowledgement of the reply (frames and single
      // bytes alike are acknowledged only for frames; extra ACKs are noise).
      int acks = static_cast<int>(r.below(3));
      for (int a = 0; a < acks; a++) line += r.chance(90) ? ack : line_bytes({lnk::NAK});
    }
    if (v % 2) line += frame_on_line(lnk::QuitProg, {});
    service::service_init(dir, cfg, "ALICE", false);
    ASSERT_TRUE(service::open_master());
    service::start_of_visit_purge();
    door_line(line);
    std::string end;
    try {
      service::dispatch_requests();
      quits++;
    } catch (const fatal_end& e) {
      end = e.message;
    }
    if (!end.empty()) {
      EXPECT_TRUE(ends.count(end)) << "visit " << v << " ended with \"" << end << "\"";
    }
    service::close_msg_stream();
    service::close_master();
    service::close_share();
    std::string now = master();
    ASSERT_EQ(now.size(), before.size()) << v;
    EXPECT_EQ(record_bytes(now, 0), record_bytes(before, 0)) << "visit " << v;
    EXPECT_EQ(record_bytes(now, 3), record_bytes(before, 3)) << "visit " << v;
  }
  lnk::set_mode(lnk::LINK_LOCAL);
  EXPECT_GT(quits, 3);  // some visits stay in step with their replies up to the QuitProg
}

// The header's slot count at its boundaries, with files that hold fewer
// or more records than it says: the games the file holds are kept.
class FuzzHeader : public FuzzService {
 protected:
  void check_counts(std::initializer_list<int> counts) {
    static const int held[] = {5, 200, 300};
    for (int count : counts) {
      for (int records : held) {
        std::string bytes(service::HEADER_SIZE + static_cast<size_t>(service::RECORD_SIZE) * records, '\0');
        service::master_header h{service::FILE_VERSION, static_cast<int16_t>(count), service::HEADER_SPARE};
        service::encode_header(h, reinterpret_cast<uint8_t*>(&bytes[0]));
        const char* names[] = {"BOB", "CAROL", "DAVE", "ERIN", "FRANK"};
        for (int k = 0; k < 5; k++) {
          service::game_record g = game(names[k], "ALICE", 1);
          service::encode_record(g, reinterpret_cast<uint8_t*>(&bytes[service::HEADER_SIZE + service::RECORD_SIZE * k]));
        }
        svctest::write_all(dir + "master.tvx", bytes);
        std::remove((dir + "master.old").c_str());
        std::string f;
        try {
          start(SLOTS, "ALICE");
        } catch (const fatal_end& e) {
          f = e.message;
        }
        ASSERT_EQ(f, "") << count << " " << records;
        for (int k = 0; k < 5; k++) {
          service::game_record g = stored(k);
          EXPECT_STREQ(g.seat_name[0], names[k])
              << "header count " << count << ", " << records << " records, slot " << k;
        }
        service::close_master();
        service::close_share();
      }
    }
  }
};

TEST_F(FuzzHeader, CountsAtTheirBoundariesKeepStoredGames) {
  check_counts({0, -1, 5, 6, 199, 200, 201, 2000, 2001, 32767, -32768});
}

// A header that counts fewer games than the file holds (a damaged count).
TEST_F(FuzzHeader, CountBelowTheRecordsInTheFileKeepsThem) { check_counts({1, 2, 4}); }

// A master file of a real installation, damaged: every record random or
// mutated, the header's count wrong, the file cut or grown. Opening,
// purging, the lobby's requests and the rankings must cope.
TEST_F(FuzzService, DamagedMasterFilesOpenOrRefuseSafely) {
  start(SLOTS, "ALICE");
  store(0, game("BOB", "CAROL", 1));
  store(1, game("ALICE", "BOB", 1));
  service::game_record fin = game("ALICE", "CAROL", 2, service::ST_FINISHED);
  fin.points = 4;
  fin.skill = 1;
  store(2, fin);
  store(3, game("DAVE", nullptr, 0, service::ST_NEEDING));
  service::close_master();
  service::close_share();
  const std::string good = master();
  std::vector<std::string> seeds = {good.substr(0, service::HEADER_SIZE + 5 * service::RECORD_SIZE), good};

  int opened = 0;
  for (int i = 0; i < 150; i++) {
    fuzz::rng r(0xBAD0 + i);
    std::string bytes = fuzz::mutate(seeds[r.below(seeds.size())], r);
    // Some whole records of noise, names without their NUL.
    int noisy = static_cast<int>(r.below(4));
    for (int k = 0; k < noisy && bytes.size() > service::HEADER_SIZE; k++) {
      size_t off = service::HEADER_SIZE + service::RECORD_SIZE * r.below(5);
      for (size_t b = off; b < off + service::RECORD_SIZE && b < bytes.size(); b++) bytes[b] = static_cast<char>(r.byte());
      if (r.chance(50) && off + 136 <= bytes.size()) {
        for (size_t b = off + 84; b < off + 136; b++) bytes[b] = 'N';
        bytes[off] = static_cast<char>(r.chance(50) ? service::ST_FINISHED : 1);
        bytes[off + 2] = 2;
        bytes[off + 3] = 1;
        bytes[off + 7] = static_cast<char>(1 + r.below(192));
      }
    }
    svctest::write_all(dir + "master.tvx", bytes);
    std::remove((dir + "master.old").c_str());
    std::string f;
    bool was_opened = false;
    try {
      service::service_init(dir, cfg, r.chance(50) ? "ALICE" : "NNNNNNNNNNNNNNNNNNNNNNNNN", false);
      if (!service::open_master()) continue;
      was_opened = true;
      opened++;
      service::start_of_visit_purge();
      for (int k = 0; k < 40; k++) {
        uint8_t code;
        std::vector<uint8_t> d = random_request(r, &code);
        if (k % 3 == 0) {
          code = lnk::SendGame;
          d.assign(2, 0);
          service::put_s16(d.data(), static_cast<int>(r.below(6)));
        }
        send_bytes(code, d);
      }
      std::string plain = service::rankings_text(false);
      std::string ansi = service::rankings_text(true);
      EXPECT_FALSE(plain.empty()) << i;
    } catch (const fatal_end& e) {
      f = e.message;
    }
    EXPECT_EQ(f, "") << "case " << i;
    service::close_master();
    service::close_share();
    service::close_msg_stream();
    // No stored game is dropped: the file still holds every whole record
    // it had, up to the installation's slot count.
    if (was_opened) {
      size_t whole = bytes.size() > service::HEADER_SIZE ? (bytes.size() - service::HEADER_SIZE) / service::RECORD_SIZE : 0;
      if (whole > SLOTS) whole = SLOTS;
      EXPECT_GE(master().size(), service::HEADER_SIZE + whole * service::RECORD_SIZE) << i;
    }
  }
  EXPECT_GT(opened, 100);
}

// What a cut-short change of the master file leaves (a temporary
// replacement, the previous file under master.old) in any state of damage,
// with the master file there or not: the next start recovers or refuses
// without a crash, leaves neither file behind, and never lets a leftover
// temporary replace a master file that is there.
TEST_F(FuzzService, LeftoversOfACutShortChangeRecoverSafely) {
  start(SLOTS, "ALICE");
  for (int k = 0; k < 6; k++) store(k, game("BOB", "CAROL", 1 + k % 2));
  service::close_master();
  service::close_share();
  const std::string good = master();
  const std::string files[] = {dir + "master.tvx", dir + "master.old", dir + "master.new"};
  int opened = 0;
  for (int i = 0; i < 200; i++) {
    fuzz::rng r(0x0D1E + i);
    bool have[3];
    do {
      for (bool& h : have) h = r.chance(60);
    } while (!have[1] && !have[2]);
    for (int f = 0; f < 3; f++) {
      std::remove(files[f].c_str());
      if (!have[f]) continue;
      std::string bytes = f == 0 && r.chance(50) ? good : fuzz::mutate(good, r);
      if (r.chance(20)) bytes.resize(r.below(bytes.size() + 1));
      svctest::write_all(files[f], bytes);
    }
    const std::string before = have[0] ? svctest::read_all(files[0]) : "";
    std::string f;
    bool ok = false;
    try {
      service::service_init(dir, cfg, "ALICE", false);
      ok = service::open_master();
      if (ok) service::start_of_visit_purge();
    } catch (const fatal_end& e) {
      f = e.message;
    }
    service::close_master();
    service::close_share();
    EXPECT_EQ(f, "") << "case " << i;
    EXPECT_FALSE(platform::file_exists(files[1].c_str())) << i;
    EXPECT_FALSE(platform::file_exists(files[2].c_str())) << i;
    if (!ok) continue;
    opened++;
    std::string after = master();
    service::master_header h{};
    ASSERT_GE(after.size(), static_cast<size_t>(service::HEADER_SIZE)) << i;
    service::decode_header(reinterpret_cast<const uint8_t*>(after.data()), &h);
    EXPECT_EQ(h.file_version, 2) << i;
    EXPECT_EQ(h.game_count, SLOTS) << i;
    if (have[0] && !have[1] && before == good) {
      EXPECT_EQ(after, good) << i;
    }
  }
  EXPECT_GT(opened, 150);
}

// The players' message file damaged, and the record's offsets into it
// anywhere: reading the notes answers with what can be read, within the
// note limit, and writing a note still works.
TEST_F(FuzzService, DamagedMessageFilesAreReadSafely) {
  start(SLOTS, "ALICE");
  const std::string path = service::message_path(1);
  // A good file of two notes: header (date, clock, to, from, length) and text.
  auto note = [](int to, int from, const std::string& text) {
    service::msg_header h{};
    std::memcpy(h.msg_date, "12/22", 6);
    std::memcpy(h.msg_clock, "14:30", 6);
    h.to_seat = static_cast<int16_t>(to);
    h.from_seat = static_cast<int16_t>(from);
    h.text_len = static_cast<int16_t>(text.size());
    uint8_t raw[service::MSG_HEADER_SIZE];
    service::encode_msg_header(h, raw);
    return std::string(reinterpret_cast<char*>(raw), sizeof raw) + text;
  };
  const std::string good = note(1, 2, "Good game so far.") + note(1, 2, std::string(300, 'x'));

  for (int i = 0; i < 600; i++) {
    fuzz::rng r(0x4D53 + i);
    std::string bytes = r.chance(10) ? fuzz::random_bytes(r, 2000) : fuzz::mutate(good, r);
    svctest::write_all(path, bytes);
    service::game_record g = game("ALICE", "BOB", 1);
    static const int32_t offsets[] = {0, 1, 17, 18, 35, 353, -1, 0x7FFFFFFF, -2147483647 - 1, 1200, 100000};
    g.msg_end = r.chance(50) ? static_cast<int32_t>(bytes.size()) : offsets[r.below(11)];
    g.msg_read[0] = r.chance(50) ? 0 : offsets[r.below(11)];
    g.msg_read[1] = offsets[r.below(11)];
    store(1, g);
    std::string f;
    try {
      send_slot(lnk::SendGame, 1);
      for (int k = 0; k < 6; k++) {
        reply h = send(lnk::SendMsg);
        EXPECT_TRUE(h.data.empty() || h.data.size() == service::MSG_HEADER_SIZE) << i;
        if (h.data.empty()) break;
        reply t = send(lnk::SendMsgTxt);
        EXPECT_LE(t.data.size(), static_cast<size_t>(service::MAX_MSG_TEXT)) << i;
        reply p = send(lnk::SendMsgPtr);
        EXPECT_EQ(p.data.size(), 4u) << i;
      }
      // A reply and its header of random bytes.
      std::vector<uint8_t> hd(service::MSG_HEADER_SIZE);
      for (auto& b : hd) b = r.byte();
      send_bytes(lnk::MsgHeader, hd);
      send_bytes(lnk::MsgData, std::vector<uint8_t>(1 + r.below(service::MAX_MSG_TEXT), 'y'));
    } catch (const fatal_end& e) {
      f = e.message;
    }
    EXPECT_EQ(f, "") << "case " << i;
    // The note just written is readable by the opponent.
    service::game_record after = stored(1);
    EXPECT_GE(after.msg_end, 0) << i;
    std::string file = svctest::read_all(path);
    EXPECT_LE(static_cast<size_t>(after.msg_end), file.size()) << i;
  }
}

// History files of random or mutated lines: the reader keeps to the
// layout's ranges, and the match file and the replay are made without a
// fault, whatever the file holds.
TEST_F(FuzzService, DamagedHistoryFilesAreReadSafely) {
  start(SLOTS, "ALICE");
  const std::string good =
      "T 1 3 1 2 16 19 18 19\nT 2 6 4 2 23 17 12 8\nD 1 2\nA 2\nT 1 6 6 4 0 5 0 5 11 17 11 17\n"
      "T 2 5 5 4 27 19 19 14 6 1 6 1\nX 2\nR 1\nF 2\nW 1 2\n";
  service::game_record g = game("ALICE", "BOB", 1, service::ST_FINISHED);
  g.points = 2;
  store(1, g);
  for (int i = 0; i < 1500; i++) {
    fuzz::rng r(0x4853 + i);
    std::string bytes = r.chance(10) ? fuzz::random_bytes(r, 2000) : fuzz::mutate(good, r);
    svctest::write_all(service::history_path(1), bytes);
    std::vector<service::history_event> h = service::read_history(1);
    for (const service::history_event& e : h) {
      EXPECT_TRUE(e.seat == 1 || e.seat == 2) << i;
      EXPECT_TRUE(e.moves >= 0 && e.moves <= 4) << i;
      for (int k = 0; k < e.moves; k++) {
        EXPECT_TRUE(e.from[k] >= 0 && e.from[k] < 28) << i;
        EXPECT_TRUE(e.to[k] >= 0 && e.to[k] < 28) << i;
      }
    }
    int board[28];
    service::replay_position(h, board);
    int total[2] = {0, 0};
    for (int v : board) total[v > 0 ? 0 : 1] += v > 0 ? v : -v;
    EXPECT_EQ(total[0], 15) << i;  // moves that cannot be made are left out
    EXPECT_EQ(total[1], 15) << i;
    std::string text = service::match_text(1, 2);
    EXPECT_NE(text.find(" Game 1\n"), std::string::npos) << i;
    EXPECT_EQ(text.find('\0'), std::string::npos) << i;
  }
}

}  // namespace
