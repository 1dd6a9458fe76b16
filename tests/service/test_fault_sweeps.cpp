// Fault sweeps, SQLite's way: each file operation an action makes is made
// to fail in turn, the 1st, the 2nd, ... until the action runs through
// without meeting the fault. After every fault the files are whole (each
// game as it was or as the action left it, never torn or lost), and the
// next start, with no fault, recovers.
//
// The action runs in a child process: a fault may end it the way a fatal
// file error ends the door (exit code 1), and the files are then looked at
// from outside, as the next visit finds them.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/files.h"
#include "service/export.h"
#include "service/history.h"
#include "rules/block.h"
#include "rules/plays.h"
#include "tests/service/service_fixture.h"

using namespace service;
using namespace svctest;
namespace fs = std::filesystem;

namespace {

int g_report_fd = -1;

// In the child at its exit, however it ends: whether the armed fault came.
void report_hits() {
  int hits = platform::files_fail_hits();
  if (g_report_fd >= 0 && write(g_report_fd, &hits, sizeof hits) != sizeof hits) {}
}

// Runs the action in a child with the nth call of op failing (n = 0: no
// fault); true when the fault was met.
bool run_with_fault(platform::file_op op, int n, const std::function<void()>& action) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::fflush(nullptr);  // nothing buffered is written twice, by the child's exit too
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    g_report_fd = fds[1];
    std::atexit(report_hits);
    platform::files_fail_reset();
    if (n > 0) platform::files_fail_after(op, n, EIO);
    action();
    std::exit(0);
  }
  close(fds[1]);
  int hits = 0;
  if (read(fds[0], &hits, sizeof hits) != sizeof hits) hits = -1;  // the child did not end by exit
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "the action crashed or was killed (status " << status << ")";
  EXPECT_GE(hits, 0);
  return hits > 0;
}

const platform::file_op k_swept_ops[] = {platform::FOP_OPEN, platform::FOP_READ, platform::FOP_WRITE,
                                         platform::FOP_RENAME};
const char* const k_op_names[] = {"open", "read", "write", "lock", "rename"};

// A record with the fields that carry the time of writing cleared, for
// comparing a record written now with one written at another time.
game_record untimed(game_record r) {
  r.write_time = 0;
  r.finish_time = 0;
  for (int k = 0; k < 2; k++) {
    r.turn_end_time[k] = 0;
    r.turn_end_date[k] = rec_date{};
    r.turn_end_clock[k] = rec_clock{};
  }
  r.start_date = rec_date{};
  return r;
}

bool same(const game_record& a, const game_record& b) {
  uint8_t x[RECORD_SIZE], y[RECORD_SIZE];
  encode_record(untimed(a), x);
  encode_record(untimed(b), y);
  return std::memcmp(x, y, RECORD_SIZE) == 0;
}

std::vector<uint8_t> slot_bytes(int slot) {
  return {static_cast<uint8_t>(slot & 0xFF), static_cast<uint8_t>(slot >> 8)};
}

class FaultSweep : public ServiceTest {
 protected:
  // Closes what the service holds, so that a child opens its own.
  void quiesce() {
    service::close_master();
    service::close_share();
    service::close_msg_stream();
  }

  // Empties the directory, for a fresh try.
  void wipe() {
    quiesce();
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
  }

  // The games of the master file, as the next start finds them: that start
  // must succeed and leave the file its full size.
  std::vector<game_record> recover(int games) {
    cfg.max_games = static_cast<int16_t>(games);
    service::service_init(dir, cfg, "NOBODY", false);
    std::vector<game_record> out;
    EXPECT_TRUE(service::open_master()) << "the next start does not open the master file";
    EXPECT_EQ(game_count(), games);
    EXPECT_EQ(fs::file_size(dir + "master.tvx"), 6u + 300u * static_cast<unsigned>(games));
    quiesce();
    for (int g = 0; g < games; g++) out.push_back(stored(g));
    return out;
  }

  // The start of a visit in the child, without the test's assertions: a
  // master file that cannot be opened ends it as it ends the door.
  void visit(int games, const char* caller = "ALICE") {
    cfg.max_games = static_cast<int16_t>(games);
    service::service_init(dir, cfg, caller, false);
    if (!service::open_master()) std::exit(1);
    service::start_of_visit_purge();
  }

  // The files as the action leaves them without any fault.
  void reference(const std::function<void()>& setup, const std::function<void()>& action) {
    wipe();
    setup();
    quiesce();
    ASSERT_FALSE(run_with_fault(platform::FOP_OPEN, 0, action));
  }

  // The sweep: for each operation, fail its 1st, 2nd, ... call until the
  // action no longer meets the fault; `check` looks at the files after each.
  void sweep(const std::function<void()>& setup, const std::function<void()>& action,
             const std::function<void(bool faulted)>& check) {
    int faults = 0;
    for (platform::file_op op : k_swept_ops) {
      int n = 1;
      for (;; n++) {
        SCOPED_TRACE(std::string("failing call ") + std::to_string(n) + " of " + k_op_names[op]);
        ASSERT_LT(n, 400) << "the sweep does not end";
        wipe();
        setup();
        quiesce();
        bool hit = run_with_fault(op, n, action);
        check(hit);
        if (!hit) break;
        faults++;
      }
    }
    EXPECT_GT(faults, 0) << "the action makes no file operation";
  }
};

// Creation: no master file yet; the first start makes it.
TEST_F(FaultSweep, CreationLeavesNoHalfMasterFile) {
  sweep([] {}, [this] { visit(200); },
        [this](bool) {
          for (const game_record& r : recover(200)) ASSERT_EQ(r.status, 0);
        });
}

// Resize from 200 to 300 slots: every game is kept through any one fault.
TEST_F(FaultSweep, ResizeLosesNoGame) {
  auto setup = [this] {
    start(200);
    for (int g = 0; g < 10; g++) store(g * 19, game(("P" + std::to_string(g)).c_str(), "Q", 1 + g % 2));
  };
  sweep(
      setup, [this] { visit(300); },
      [this](bool) {
        std::vector<game_record> games = recover(300);
        for (int g = 0; g < 10; g++)
          ASSERT_STREQ(games[g * 19].seat_name[0], ("P" + std::to_string(g)).c_str()) << "slot " << g * 19;
        EXPECT_FALSE(fs::exists(dir + "master.old"));
      });
}

// A turn: EndTurn and MainData on one game; the game is the old turn or the
// new one, the others untouched.
TEST_F(FaultSweep, TurnIsWrittenWholeOrNotAtAll) {
  // Alice's roll of 3-1 is stored (an earlier visit); she plays it.
  rules::position rolled = rules::new_game();
  std::memcpy(rolled.start_board, rolled.board, sizeof rolled.board);
  rolled.dice[0] = 3;
  rolled.dice[1] = 1;
  rolled.dice_left[0] = 3;
  rolled.dice_left[1] = 1;
  rolled.moves_left = 2;
  rolled.turn_started = 1;
  rules::position played = rolled;
  std::memcpy(played.board, rules::legal_plays(rolled.start_board, 1, 3, 1).front().after, sizeof played.board);
  played.moves_left = 0;
  played.dice_left[0] = played.dice_left[1] = 0;
  std::vector<uint8_t> block = ServiceTest::block(played);
  auto setup = [this, rolled] {
    start(200);
    game_record g = game("ALICE", "BOB", 1);
    rules::encode_block(rolled, g.game_data);
    store(2, g);
    store(3, game("CAROL", "ALICE", 2));
  };
  auto action = [this, block] {
    visit(200);
    send_slot(lnk::SendGame, 2);
    send(lnk::EndTurn);
    send_bytes(lnk::MainData, block);
    send_bytes(lnk::UnlockGame, slot_bytes(2));
  };
  wipe();
  setup();
  game_record before = stored(2), other = stored(3);
  reference(setup, action);
  game_record after = stored(2);
  ASSERT_EQ(after.turn, 2);
  sweep(setup, action, [&](bool) {
    std::vector<game_record> games = recover(200);
    EXPECT_TRUE(same(games[2], before) || same(games[2], after))
        << "turn " << int(games[2].turn) << ", turn count " << games[2].turn_count;
    EXPECT_TRUE(same(games[3], other));
  });
}

// A note: the other player reads it whole, or there is none.
TEST_F(FaultSweep, NoteIsStoredWholeOrNotAtAll) {
  auto header = [](int len) {
    msg_header h{};
    std::strcpy(h.msg_date, "12/22");
    std::strcpy(h.msg_clock, "14:05");
    h.to_seat = 2;
    h.from_seat = 1;
    h.text_len = static_cast<int16_t>(len);
    std::vector<uint8_t> raw(MSG_HEADER_SIZE);
    encode_msg_header(h, raw.data());
    return raw;
  };
  const std::string note = "good game so far";
  auto setup = [this] {
    start(200);
    store(11, game("ALICE", "BOB", 1));
  };
  auto action = [&, this] {
    visit(200);
    send_slot(lnk::SendGame, 11);
    send_bytes(lnk::MsgHeader, header(static_cast<int>(note.size())));
    send_bytes(lnk::MsgData, std::vector<uint8_t>(note.begin(), note.end()));
    send_bytes(lnk::UnlockGame, slot_bytes(11));
  };
  sweep(setup, action, [&, this](bool) {
    recover(200);
    start(200, "BOB");
    send_slot(lnk::SendGame, 11);
    reply h = send(lnk::SendMsg);
    if (h.data.empty()) return;  // not stored: nothing to read
    ASSERT_EQ(h.data.size(), static_cast<size_t>(MSG_HEADER_SIZE));
    msg_header got{};
    decode_msg_header(h.data.data(), &got);
    EXPECT_EQ(got.text_len, static_cast<int16_t>(note.size()));
    reply t = send(lnk::SendMsgTxt);
    EXPECT_EQ(std::string(t.data.begin(), t.data.end()), note);
    quiesce();
  });
}

// History: the lines of a won game are appended whole, in order.
TEST_F(FaultSweep, HistoryKeepsWholeLinesInOrder) {
  game_record g = game("ALICE", "BOB", 1);
  g.game_data[5] = 1;  // a block that was written (cube 1), no dice left to play
  auto setup = [this, g] {
    start(200);
    store(4, g);
  };
  auto action = [this, g] {
    visit(200);
    history_winner(4, g.game_data, 1, 1, false);
  };
  reference(setup, action);
  std::string whole = read_all(history_path(4));
  ASSERT_EQ(whole, "R 2\nW 1 1\n");
  sweep(setup, action, [&, this](bool) {
    recover(200);
    std::string text = read_all(history_path(4));
    EXPECT_EQ(whole.compare(0, text.size(), text), 0) << "not a run of whole lines: " << text;
    EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
    EXPECT_EQ(read_history(4).size(), static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  });
}

// Export: each match file is the old one or the whole new one, and nothing
// else is left in the directory; the next export writes them all.
TEST_F(FaultSweep, ExportLeavesEachFileOldOrNew) {
  auto setup = [this] {
    start(200);
    for (int s : {0, 1}) {
      game_record r = game(s ? "CAROL" : "ALICE", "BOB", 1);
      r.group_first = static_cast<int16_t>(s);
      r.group_end = static_cast<int16_t>(s + 1);
      store(s, r);
    }
    fs::create_directory(dir + "export");
    write_all(dir + "export/" + match_file_name(0, "ALICE", "BOB"), "an older export\n");
  };
  auto action = [this] {
    visit(200);
    export_matches(dir + "export");
  };
  reference(setup, action);
  std::map<std::string, std::string> want;
  for (const auto& e : fs::directory_iterator(dir + "export")) want[e.path().filename().string()] = read_all(e.path());
  ASSERT_EQ(want.size(), 2u);
  const std::string old_text = "an older export\n";
  sweep(setup, action, [&, this](bool) {
    for (const auto& e : fs::directory_iterator(dir + "export")) {
      std::string name = e.path().filename().string();
      ASSERT_TRUE(want.count(name)) << "left in the directory: " << name;
      std::string text = read_all(e.path());
      EXPECT_TRUE(text == want[name] || (name == match_file_name(0, "ALICE", "BOB") && text == old_text)) << name;
    }
    recover(200);
    ASSERT_EQ(run_with_fault(platform::FOP_OPEN, 0, action), false);
    for (const auto& [name, text] : want) EXPECT_EQ(read_all(dir + "export/" + name), text) << name;
  });
}

}  // namespace
