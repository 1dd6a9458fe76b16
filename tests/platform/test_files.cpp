#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/format.h"
#include "tests/common/test_files.h"

using namespace platform;

namespace {

// A helper process: runs `body` with a pipe to report to the parent, then
// waits for the parent's go-ahead before it exits (or exits at once).
struct Child {
  pid_t pid = -1;
  int to_parent[2] = {-1, -1};
  int to_child[2] = {-1, -1};

  template <class F>
  void start(F body) {
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(to_child), 0);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(to_parent[0]);
      close(to_child[1]);
      char r = body() ? 'y' : 'n';
      if (write(to_parent[1], &r, 1) != 1) _exit(2);
      char go;
      if (read(to_child[0], &go, 1) < 0) _exit(2);  // until the parent says so (or dies)
      _exit(0);
    }
    close(to_parent[1]);
    close(to_child[0]);
  }
  char reply() {
    char r = '?';
    if (read(to_parent[0], &r, 1) != 1) return '?';
    return r;
  }
  void finish() {
    if (pid <= 0) return;
    close(to_child[1]);
    int st = 0;
    waitpid(pid, &st, 0);
    close(to_parent[0]);
    pid = -1;
  }
  ~Child() { finish(); }
};

}  // namespace

class Files : public ::testing::Test {
 protected:
  tvxtest::temp_dir temp{"tvx_files"};
  std::string dir = temp.path;
  std::string path(const char* name) { return dir + "/" + name; }
  void TearDown() override { files_fail_reset(); }
};

TEST_F(Files, ReadWriteAtOffsetsWholeOrNothing) {
  int fd = file_open_shared(path("m.tvx").c_str(), OPEN_RW | OPEN_CREATE);
  ASSERT_GE(fd, 0);
  const uint8_t rec[4] = {1, 2, 3, 4};
  ASSERT_TRUE(file_write_at(fd, 306, rec, 4));
  EXPECT_EQ(file_size(fd), 310);
  uint8_t back[4] = {};
  ASSERT_TRUE(file_read_at(fd, 306, back, 4));
  EXPECT_EQ(0, memcmp(rec, back, 4));
  uint8_t more[8];
  EXPECT_FALSE(file_read_at(fd, 306, more, 8));  // short: the record runs past the end
  EXPECT_EQ(errno, ENODATA);
  ASSERT_TRUE(file_truncate(fd, 6));
  EXPECT_EQ(file_size(fd), 6);
  file_close(fd);

  // Access is as requested even though locks need a read-write descriptor.
  fd = file_open_shared(path("m.tvx").c_str(), OPEN_READ);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(file_write_at(fd, 0, rec, 1));
  EXPECT_EQ(errno, EBADF);
  file_close(fd);
  fd = file_open_shared(path("absent").c_str(), OPEN_READ);
  EXPECT_LT(fd, 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(error_text("Backgammon Master File Error"),
            "Backgammon Master File Error: No such file or directory");
}

TEST_F(Files, LockHeldByAnotherProcessAndReleasedWhenItExits) {
  std::string share = path("share.tvx");
  std::string zeros(2001, '\0');
  ASSERT_TRUE(write_file_atomic(share, zeros.data(), zeros.size()));
  // The share file is opened read-only, as the service does; its locks must work anyway.
  int fd = file_open_shared(share.c_str(), OPEN_READ);
  ASSERT_GE(fd, 0);
  {
    Child c;
    c.start([&] {
      int cfd = file_open_shared(share.c_str(), OPEN_READ);
      return cfd >= 0 && lock_byte(cfd, 17) == LOCK_OK && lock_byte(cfd, 2000) == LOCK_OK;
    });
    ASSERT_EQ(c.reply(), 'y');
    EXPECT_EQ(lock_byte(fd, 17), LOCK_HELD);
    EXPECT_EQ(lock_byte(fd, 2000), LOCK_HELD);
    EXPECT_EQ(lock_byte(fd, 18), LOCK_OK);  // one byte only
    c.finish();                             // the holder exits without unlocking
  }
  EXPECT_EQ(lock_byte(fd, 17), LOCK_OK);
  EXPECT_EQ(lock_byte(fd, 2000), LOCK_OK);
  EXPECT_EQ(unlock_byte(fd, 17), LOCK_OK);
  EXPECT_EQ(lock_byte(-1, 3), LOCK_FAILED);  // other failures are told apart
  file_close(fd);
}

TEST_F(Files, ExclusiveOpenFailsWhileOthersHaveTheFileOpen) {
  std::string m = path("master.tvx");
  ASSERT_TRUE(write_file_atomic(m, "\2\0\0\0\x70\0", 6));
  {
    Child c;
    c.start([&] { return file_open_shared(m.c_str(), OPEN_RW) >= 0; });
    ASSERT_EQ(c.reply(), 'y');
    EXPECT_LT(file_open_exclusive(m.c_str(), OPEN_RW | OPEN_TRUNC), 0);
    EXPECT_EQ(errno, EACCES);
    std::string content;
    ASSERT_TRUE(read_file(m, &content));
    EXPECT_EQ(content.size(), 6u);  // a refused open truncates nothing
    c.finish();
  }
  int ex = file_open_exclusive(m.c_str(), OPEN_RW);
  ASSERT_GE(ex, 0);
  {
    Child c;  // deny all: a shared open by another process now fails
    c.start([&] { return file_open_shared(m.c_str(), OPEN_READ) < 0 && errno == EACCES; });
    EXPECT_EQ(c.reply(), 'y');
  }
  file_close(ex);
  int a = file_open_shared(m.c_str(), OPEN_READ);
  int b = file_open_shared(m.c_str(), OPEN_RW);  // deny none: openers share
  EXPECT_GE(a, 0);
  EXPECT_GE(b, 0);
  file_close(a);
  file_close(b);
}

// A directory that takes no new file (the temporary) still lets an existing,
// writable settings file be rewritten in place; a new file is not created.
TEST_F(Files, AtomicWriteInAReadOnlyDirectoryRewritesInPlace) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
  std::string sub = path("ro");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string f = sub + "/TVXDOOR.CFG";
  ASSERT_TRUE(write_file_atomic(f, "old contents", 12));
  ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
  EXPECT_TRUE(write_file_atomic(f, "new", 3));
  std::string s;
  ASSERT_TRUE(read_file(f, &s));
  EXPECT_EQ(s, "new");
  EXPECT_FALSE(write_file_atomic(sub + "/OTHER.CFG", "x", 1));
  chmod(sub.c_str(), 0755);
}

// Files replaced together: a file that fails to go in keeps its old
// content, the others are replaced, and no temporary is left behind.
TEST_F(Files, FilesWrittenTogetherEachWholeOrOld) {
  std::string a = path("a.mat"), b = path("b.mat"), c = path("c.mat");
  ASSERT_TRUE(write_file_atomic(b, "old b", 5));
  files_fail(FOP_RENAME, 1, EIO);  // the first rename: a's
  EXPECT_EQ(write_files_durable({{a, "new a"}, {b, "new b"}, {c, std::string(100000, 'c')}}), 2);
  std::string s;
  EXPECT_FALSE(file_exists(a.c_str()));
  ASSERT_TRUE(read_file(b, &s));
  EXPECT_EQ(s, "new b");
  ASSERT_TRUE(read_file(c, &s));
  EXPECT_EQ(s, std::string(100000, 'c'));
  files_fail(FOP_OPEN, 1, ENOSPC);  // a's temporary cannot be made
  EXPECT_EQ(write_files_durable({{a, "new a"}, {b, "newer b"}}), 1);
  ASSERT_TRUE(read_file(b, &s));
  EXPECT_EQ(s, "newer b");
  EXPECT_FALSE(file_exists(a.c_str()));
  EXPECT_EQ(write_files_durable({}), 0);
  EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 2").c_str()), 0);  // b and c, nothing else
}

TEST_F(Files, AtomicWriteKeepsOldFileOnFailureAndFaultsInject) {
  std::string f = path("TVXBOARD.CFG");
  ASSERT_TRUE(write_file_atomic(f, "old", 3));
  chmod(f.c_str(), 0640);
  struct { file_op op; int err; } faults[] = {
      {FOP_OPEN, ENOSPC}, {FOP_WRITE, ENOSPC}, {FOP_RENAME, EIO}};
  for (auto c : faults) {
    files_fail(c.op, 1, c.err);
    EXPECT_FALSE(write_file_atomic(f, "new!", 4));
    EXPECT_EQ(errno, c.err);
    std::string s;
    ASSERT_TRUE(read_file(f, &s));
    EXPECT_EQ(s, "old");
  }
  ASSERT_TRUE(write_file_atomic(f, "new!", 4));
  std::string s;
  ASSERT_TRUE(read_file(f, &s));
  EXPECT_EQ(s, "new!");
  struct stat st{};
  stat(f.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // permissions of the replaced file kept
  EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 1").c_str()),
            0);  // no temporary left behind

  int fd = file_open_shared(f.c_str(), OPEN_RW);
  ASSERT_GE(fd, 0);
  uint8_t b[2];
  files_fail(FOP_READ, 2, EIO);
  EXPECT_FALSE(file_read_at(fd, 0, b, 2));
  EXPECT_FALSE(file_read_at(fd, 0, b, 2));
  EXPECT_TRUE(file_read_at(fd, 0, b, 2));  // the count runs out
  files_fail(FOP_LOCK, 1, EACCES);
  EXPECT_EQ(lock_byte(fd, 5), LOCK_HELD);
  files_fail(FOP_LOCK, 1, ENOLCK);
  EXPECT_EQ(lock_byte(fd, 5), LOCK_FAILED);
  EXPECT_EQ(lock_byte(fd, 5), LOCK_OK);
  files_fail(FOP_OPEN, 1, EMFILE);
  EXPECT_LT(file_open_shared(f.c_str(), OPEN_READ), 0);
  EXPECT_EQ(errno, EMFILE);
  file_close(fd);
  EXPECT_FALSE(read_file(dir, &s));  // a directory is not a file
  EXPECT_LT(file_open_shared(dir.c_str(), OPEN_READ), 0);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_TRUE(file_rename(f.c_str(), path("x").c_str()));
  EXPECT_FALSE(file_exists(f.c_str()));
  EXPECT_TRUE(file_remove(path("x").c_str()));
}

TEST(TextLines, CrLfAndLfAlikeAndALastLineWithoutItsEnd) {
  struct { const char* text; std::vector<std::string> lines; } cases[] = {
      {"", {}},
      {"a\r\nb\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"only", {"only"}},
      {"cr\rinside\n", {"cr\rinside"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    std::string text = c.text, line;
    size_t pos = 0;
    while (platform::take_line(text, &pos, &line)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.text;
  }
}
