// The master file: creation, conversion and resizing, single records,
// damaged files, and the share file.
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/clock.h"
#include "platform/files.h"
#include "tests/service/service_fixture.h"

using namespace service;
using namespace svctest;

namespace {

using MasterTest = ServiceTest;

TEST_F(MasterTest, MissingFileIsCreatedWithEmptyRecordsAndRankings) {
  start(200);
  std::string bytes = read_all(dir + "master.tvx");
  ASSERT_EQ(bytes.size(), 6u + 300u * 200u);
  EXPECT_EQ(bytes.substr(0, 6), header_bytes(2, 200, 0x0070));
  EXPECT_EQ(bytes.find_first_not_of('\0', 6), std::string::npos);
  EXPECT_NE(g_console.find("Backgammon Master File created."), std::string::npos);
  EXPECT_EQ(game_count(), 200);
  // Both rankings files, with nothing in them yet but the headings.
  std::string asc = read_all(dir + "rankings.asc");
  EXPECT_NE(asc.find("Backgammon Rankings"), std::string::npos);
  EXPECT_TRUE(platform::file_exists((dir + "rankings.ans").c_str()));
  std::string share = read_all(dir + "share.tvx");
  EXPECT_EQ(share, std::string(2001, '\0'));
}

// tvxterm local reads the door's settings itself: without a usable game
// count there (no file, a damaged one) the master file keeps its size and
// every game in it, instead of shrinking to the default of 200.
TEST_F(MasterTest, LocalStartWithoutAGameCountKeepsTheMasterSize) {
  for (const char* settings : {"", "2 damaged"}) {
    SCOPED_TRACE(settings);
    std::filesystem::remove(dir + "master.tvx");
    start(600);
    store(550, game("ANN", "BOB", 1));
    service::close_master();
    std::filesystem::remove(dir + "TVXDOOR.CFG");
    if (*settings) write_all(dir + "TVXDOOR.CFG", settings);
    ASSERT_TRUE(service::local_start(dir, "BOB"));
    EXPECT_EQ(game_count(), 600);
    EXPECT_EQ(read_all(dir + "master.tvx").size(), 6u + 300u * 600u);
    EXPECT_STREQ(stored(550).seat_name[0], "ANN");
    service::close_master();
  }
}

struct resize_case {
  int version, from, to;
};

class ResizeTest : public ServiceTest, public ::testing::WithParamInterface<resize_case> {};

TEST_P(ResizeTest, KeepsTheGamesThatFit) {
  resize_case c = GetParam();
  std::string bytes = header_bytes(c.version, c.from, 0x1234);
  for (int i = 0; i < c.from; i++) {
    game_record r = game("P1", "P2", 1);
    r.group_first = int16_t(i);
    r.group_end = int16_t(i + 1);
    r.write_time = 1000 + i;  // the purge must not run on these: the test reads the file first
    r.reserved10[2] = 7;      // reserved bytes are copied as found
    bytes += record_bytes(r);
  }
  write_all(dir + "master.tvx", bytes);
  start(c.to, "ALICE", false);
  ASSERT_TRUE(open_master());
  close_master();
  std::string out = read_all(dir + "master.tvx");
  ASSERT_EQ(out.size(), 6u + 300u * c.to);
  EXPECT_EQ(out.substr(0, 6), header_bytes(2, c.to, 0x1234));
  int kept = c.from < c.to ? c.from : c.to;
  for (int i = 0; i < c.to; i++) {
    std::string rec = out.substr(6 + 300 * i, 300);
    if (i < kept) {
      EXPECT_EQ(rec, bytes.substr(6 + 300 * i, 300)) << "slot " << i;
    } else {
      EXPECT_EQ(rec, std::string(300, '\0')) << "slot " << i;
    }
  }
  EXPECT_FALSE(platform::file_exists((dir + "master.old").c_str()));
  EXPECT_NE(g_console.find("Backgammon Master File converted/resized."), std::string::npos);
  EXPECT_EQ(game_count(), c.to);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeTest,
                         ::testing::Values(resize_case{2, 300, 200}, resize_case{2, 200, 300},
                                           resize_case{1, 200, 200}));

TEST_F(MasterTest, DamagedHeaderCountKeepsTheRecordsTheFileHolds) {
  // A header count the file cannot hold, or one below the records it does
  // hold, is not trusted: the records present are.
  for (int count : {30000, 0, -3, 2}) {
    std::string bytes = header_bytes(2, count, 0x70);
    for (int i = 0; i < 5; i++) bytes += record_bytes(game("P1", "P2", 1));
    write_all(dir + "master.tvx", bytes);
    start(200);
    for (int i = 0; i < 5; i++) EXPECT_STREQ(stored(i).seat_name[0], "P1") << count << " slot " << i;
    EXPECT_EQ(stored(5).status, 0);
    close_master();
    close_share();
  }
}

TEST_F(MasterTest, TruncatedFileReadsMissingRecordsAsEmpty) {
  std::string bytes = header_bytes(2, 200, 0x70) + record_bytes(game("ALICE", "BOB", 1));
  bytes += record_bytes(game("CAROL", "DAVE", 1)).substr(0, 100);  // torn last record
  write_all(dir + "master.tvx", bytes);
  start(200);
  EXPECT_EQ(status_of(0), 4);
  EXPECT_EQ(status_of(1), -1);  // what is there of it still says "in play"
  EXPECT_EQ(status_of(150), 0);
  reply r = send_slot(lnk::SendGame, 150);
  ASSERT_EQ(r.data.size(), 137u);  // the record's 136 bytes and the door's flags
  EXPECT_EQ(r.data[0], 0);
}

TEST_F(MasterTest, StoredInPlayValuesReadAsOne) {
  start(200);
  for (int st = 1; st <= 4; st++) {
    store(st, game("CAROL", "DAVE", 1, st));
  }
  as("ALICE");
  for (int st = 1; st <= 4; st++) EXPECT_EQ(status_of(st), -1) << st;
}

TEST_F(MasterTest, WritingPastTheLastSlotEndsTheProgram) {
  start(200);
  set_hooks(service_hooks{});
  EXPECT_EXIT(write_record(200), ::testing::ExitedWithCode(1),
              "Writing game record 201. Greater than number of games 200.");
  EXPECT_EXIT(write_record(-1), ::testing::ExitedWithCode(1), "Writing game record 0.");
}

TEST_F(MasterTest, ReadingOutsideTheFileIsRefused) {
  start(200);
  game_record before = current_record();
  before.turn = 9;
  current_record() = before;
  EXPECT_FALSE(read_record(200));
  EXPECT_FALSE(read_record(-5));
  EXPECT_EQ(current_record().turn, 9);
}

TEST_F(MasterTest, UnusableShareFileTurnsLockingOff) {
  cfg.max_games = 200;
  service_init(dir, cfg, "ALICE", false);
  platform::files_fail(platform::FOP_OPEN, 1, EACCES);
  ASSERT_TRUE(open_master());
  EXPECT_EQ(share_locking(), 0);
  EXPECT_NE(g_console.find("Backgammon Share File Error: Permission denied"), std::string::npos);
  EXPECT_TRUE(lock_slot(5));
  EXPECT_TRUE(lock_slot(2000));
  EXPECT_EQ(send_slot(lnk::LockGame, 7).byte, 1);
}

TEST_F(MasterTest, FailedRenameDuringConversionLeavesTheOldFile) {
  std::string bytes = header_bytes(1, 200, 0x70) + record_bytes(game("ALICE", "BOB", 1));
  write_all(dir + "master.tvx", bytes);
  cfg.max_games = 200;
  service_init(dir, cfg, "ALICE", false);
  set_hooks(service_hooks{});
  EXPECT_EXIT(
      {
        platform::files_fail(platform::FOP_RENAME, 1, EACCES);
        open_master();
      },
      ::testing::ExitedWithCode(1), "Backgammon Master File Error");
  EXPECT_TRUE(read_all(dir + "master.tvx") == bytes);
}

// A record of the old file that cannot be read must not be copied as an
// empty slot while the old file is deleted: the game would be gone.
TEST_F(MasterTest, UnreadableRecordDuringConversionKeepsTheOldFile) {
  std::string bytes = header_bytes(1, 200, 0x70) + record_bytes(game("ALICE", "BOB", 1));
  write_all(dir + "master.tvx", bytes);
  write_all(dir + "share.tvx", std::string(2001, '\0'));
  cfg.max_games = 300;
  service_init(dir, cfg, "ALICE", false);
  set_hooks(service_hooks{});
  EXPECT_EXIT(
      {
        platform::files_fail(platform::FOP_READ, 1, EIO);
        convert_master(1);
      },
      ::testing::ExitedWithCode(1), "Unable to convert/resize Master file.  Press any key to exit.");
  EXPECT_TRUE(read_all(dir + "master.tvx") == bytes);
  EXPECT_FALSE(platform::file_exists((dir + "master.old").c_str()));
}

TEST_F(MasterTest, ConversionWaitsWhileAnotherOpenerHasTheFile) {
  // A new game count while another node is in a visit: the file is used as
  // it is, and resized by the first start that finds it free.
  std::string bytes = header_bytes(2, 200, 0x70) + std::string(300 * 200, '\0');
  write_all(dir + "master.tvx", bytes);
  int other = platform::file_open_shared((dir + "master.tvx").c_str(), platform::OPEN_READ);
  ASSERT_GE(other, 0);
  cfg.max_games = 300;
  service_init(dir, cfg, "ALICE", false);
  ASSERT_TRUE(open_master());
  EXPECT_EQ(game_count(), 200);
  EXPECT_NE(g_console.find("in use on another node: not resized now."), std::string::npos);
  close_master();
  EXPECT_EQ(read_all(dir + "master.tvx"), bytes);
  platform::file_close(other);
  ASSERT_TRUE(open_master());
  EXPECT_EQ(game_count(), 300);
  close_master();
  EXPECT_EQ(read_all(dir + "master.tvx").size(), 6u + 300u * 300u);

  // An older layout cannot be used as it is: refused while in use.
  write_all(dir + "master.tvx", header_bytes(1, 200, 0x70) + std::string(200 * 200, '\0'));
  other = platform::file_open_shared((dir + "master.tvx").c_str(), platform::OPEN_READ);
  ASSERT_GE(other, 0);
  service_init(dir, cfg, "ALICE", false);
  set_hooks(service_hooks{});
  EXPECT_EXIT(open_master(), ::testing::ExitedWithCode(1), "Backgammon Master File Error");
  platform::file_close(other);
  EXPECT_EQ(read_all(dir + "master.tvx").size(), 6u + 200u * 200u);
}

TEST_F(MasterTest, UnopenableMasterFileIsReported) {
  ASSERT_EQ(mkdir((dir + "master.tvx").c_str(), 0755), 0);  // a directory where the file belongs
  cfg.max_games = 200;
  service_init(dir, cfg, "ALICE", false);
  EXPECT_FALSE(open_master());
  EXPECT_NE(g_console.find("Backgammon Master File Error: "), std::string::npos);
}

TEST_F(MasterTest, UncreatableMasterFileEndsTheProgram) {
  cfg.max_games = 200;
  service_init(dir + "missing/", cfg, "ALICE", false);
  set_hooks(service_hooks{});
  EXPECT_EXIT(open_master(), ::testing::ExitedWithCode(1), "Unable to create Master file.  Press any key to exit.");
}

TEST_F(MasterTest, FullDiskDuringConversionRestoresTheOldFile) {
  std::string bytes = header_bytes(1, 200, 0x70) + record_bytes(game("ALICE", "BOB", 1));
  write_all(dir + "master.tvx", bytes);
  write_all(dir + "share.tvx", std::string(2001, '\0'));
  cfg.max_games = 300;
  service_init(dir, cfg, "ALICE", false);
  set_hooks(service_hooks{});
  EXPECT_EXIT(
      {
        platform::files_fail(platform::FOP_WRITE, 1, ENOSPC);
        open_master();
      },
      ::testing::ExitedWithCode(1), "Backgammon New Master File Error: No space left on device");
  EXPECT_TRUE(read_all(dir + "master.tvx") == bytes);
  EXPECT_FALSE(platform::file_exists((dir + "master.old").c_str()));
}

TEST_F(MasterTest, FailedRecordWriteIsNotTakenForDone) {
  start(200);
  store(0, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 0);
  set_hooks(service_hooks{});
  EXPECT_EXIT(
      {
        std::vector<uint8_t> same = block(position(0));  // the stored position, already the rules'
        platform::files_fail(platform::FOP_WRITE, 1, EIO);
        send_bytes(lnk::MainData, same);
      },
      ::testing::ExitedWithCode(1),
      "The game files are not reachable; your turn was not stored.(.|\n)*master.tvx: Input/output error");
  // A refusal that leaves the files reachable (a full disk) keeps its own report.
  EXPECT_EXIT(
      {
        std::vector<uint8_t> same = block(position(0));
        platform::files_fail(platform::FOP_WRITE, 1, ENOSPC);
        send_bytes(lnk::MainData, same);
      },
      ::testing::ExitedWithCode(1), "Backgammon Master File Error: No space left on device");
}

// MainData's record is the turn, and its history line follows it. A file
// lost between the two tells the caller that the turn is stored (it is);
// a lost record write still tells the caller that it is not.
TEST_F(MasterTest, AFileLostAfterTheTurnTellsTheTurnStored) {
  struct {
    platform::file_op op;
    int nth;  // MainData's opens: the master file's for the record, then the history's
    const char* says;
    bool kept;
  } cases[] = {
      {platform::FOP_WRITE, 1, "your turn was not stored\\.(.|\n)*master.tvx: Input/output error", false},
      {platform::FOP_OPEN, 1, "your turn was not stored\\.(.|\n)*master.tvx: Input/output error", false},
      {platform::FOP_OPEN, 2,
       "your turn was stored, but its history line was not\\.(.|\n)*"
       "HIST0001.TVX: Input/output error; the visit ends, its turn stored",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    start(200);
    store(0, game("ALICE", "BOB", 1));
    send_slot(lnk::SendGame, 0);
    set_hooks(service_hooks{});
    std::vector<uint8_t> turn = block(played(0, 1));
    send(lnk::EndTurn);
    EXPECT_EXIT(
        {
          platform::files_fail_after(c.op, c.nth, EIO);
          send_bytes(lnk::MainData, turn);
        },
        ::testing::ExitedWithCode(1), c.says);
    game_record after = stored(0);
    EXPECT_EQ(std::memcmp(after.game_data, turn.data(), 156) == 0, c.kept);
    EXPECT_EQ(after.turn, c.kept ? 2 : 1);
  }
}

// A held game is written only while its lock is still this process's: after
// a wait the lock is taken again, and one that another node now holds (a
// server that lost touch gave it away) or that cannot be confirmed ends the
// visit unwritten. Within the wait nothing is asked again.
TEST_F(MasterTest, AWriteAfterAWaitConfirmsTheLockFirst) {
  struct {
    int err;
    const char* says;
  } cases[] = {{EAGAIN, "share.tvx \\(the lock of game 1, taken over by another node\\): No locks available"},
               {ENOTCONN, "share.tvx: Transport endpoint is not connected"}};
  game_record g = game("ALICE", "BOB", 1);
  g.write_time = 1000;  // any write stamps the time of day
  for (const auto& c : cases) {
    start(200);
    store(0, g);
    send_slot(lnk::SendGame, 0);
    set_hooks(service_hooks{});
    EXPECT_EXIT(
        {
          std::vector<uint8_t> same = block(position(0));
          platform::clock_skip_ms(3000);
          platform::files_fail(platform::FOP_LOCK, 1, c.err);
          send_bytes(lnk::MainData, same);
        },
        ::testing::ExitedWithCode(1), std::string("not stored(.|\n)*") + c.says);
    EXPECT_EQ(stored(0).write_time, 1000) << "nothing written";
  }
  start(200);
  store(0, g);
  send_slot(lnk::SendGame, 0);
  std::vector<uint8_t> same = block(position(0));
  platform::files_fail(platform::FOP_LOCK, 1, EAGAIN);  // not asked: the lock was taken just now
  send_bytes(lnk::MainData, same);
  platform::files_fail_reset();
  EXPECT_NE(stored(0).write_time, 1000);
}

// What a change of the master file cut short by a crash leaves behind, and
// what the next start finds: every game of the old file, none lost.
TEST_F(MasterTest, CutShortChangesAreRecoveredAtTheNextStart) {
  auto games = [&](int n, int32_t when) {
    std::string body;
    for (int i = 0; i < n; i++) {
      game_record g = game(("P" + std::to_string(i)).c_str(), "Q", 1);
      g.write_time = when;
      body += record_bytes(g);
    }
    return body;
  };
  const int32_t then = platform::local_now() - 3600;
  std::string old_file = header_bytes(2, 200, 0x70) + games(150, then) + std::string(300 * 50, '\0');
  // A copy into the new size that stopped after 60 games, one of them since
  // played on (written later than in the old file).
  std::string part = games(60, then);
  game_record later = game("P7", "Q", 2);
  later.write_time = then + 60;
  part.replace(300 * 7, 300, record_bytes(later));
  std::string partial = header_bytes(2, 300, 0x70) + part;

  struct {
    const char* what;
    std::string master, old_master, temp;
    int turn_of_7;
  } cases[] = {
      {"renamed away, new file never made", "", old_file, "", 1},
      {"copy stopped part-way", partial, old_file, "", 2},
      {"temporary never renamed", old_file, "", partial, 1},
      {"temporary complete, old name gone", "", "", old_file, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"master.tvx", "master.old", "master.new"}) platform::file_remove((dir + f).c_str());
    if (!c.master.empty()) write_all(dir + "master.tvx", c.master);
    if (!c.old_master.empty()) write_all(dir + "master.old", c.old_master);
    if (!c.temp.empty()) write_all(dir + "master.new", c.temp);
    start(300);
    EXPECT_EQ(game_count(), 300);
    for (int i = 0; i < 150; i++) {
      ASSERT_EQ(std::string(stored(i).seat_name[0]), "P" + std::to_string(i)) << "game " << i + 1;
    }
    EXPECT_EQ(stored(7).turn, c.turn_of_7);
    EXPECT_EQ(stored(150).status, 0);
    EXPECT_FALSE(platform::file_exists((dir + "master.old").c_str()));
    EXPECT_FALSE(platform::file_exists((dir + "master.new").c_str()));
    close_master();
    close_share();
  }
}

// Several nodes starting at once on a directory without a master file: one
// creates it, and no later one empties it again over the others' games.
TEST_F(MasterTest, NodesStartingTogetherCreateTheFileOnce) {
  constexpr int kNodes = 4;
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> kids;
  for (int n = 0; n < kNodes; n++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) < 0) _exit(90);
      std::string caller = "NODE " + std::to_string(n);
      service_init(dir, cfg, caller.c_str(), false);
      if (!open_master()) _exit(91);
      start_of_visit_purge();
      std::vector<uint8_t> match(22, 0);
      match[3] = 1;
      match[9] = 3;
      // The creation lock may be busy with another node's placement: try again.
      for (int tries = 0; tries < 200; tries++) {
        send_bytes(lnk::SendingNew, match);
        if (lnk::xchg().xchg_byte != 0) _exit(0);
        platform::clock_sleep_ms(5);
        start_of_visit_purge();
      }
      _exit(92);
    }
    kids.push_back(pid);
  }
  close(go[0]);
  close(go[1]);  // all start at once
  for (pid_t pid : kids) {
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  }
  std::set<std::string> owners;
  for (int i = 0; i < 200; i++)
    if (stored(i).status == 7) owners.insert(stored(i).seat_name[0]);
  EXPECT_EQ(owners.size(), static_cast<size_t>(kNodes));
}

}  // namespace
