// Files with DOS sharing modes and one-byte record locks on Linux.
//
// Sharing: every open takes an open-file-description lock on a sentinel byte
// far beyond any record: shared (read) for deny-none opens, exclusive (write)
// for deny-all opens, so an exclusive open fails while any other opener
// exists and vice versa. Record locks are one-byte exclusive OFD locks; a
// conflict is LOCK_HELD (DOS error 5). DOS locks do not depend on the access
// a file was opened with, while fcntl's do, so descriptors are opened
// read-write whenever the file permits and the requested access is enforced
// here.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// Module state, owned here: requested access per descriptor and the
// injected faults of the tests.
static std::vector<uint8_t> g_access;  // index fd: OPEN_READ / OPEN_WRITE bits; 0 unknown
static std::vector<std::string> g_path;  // index fd: the path it was opened with, for the watchdog
static int g_fail_count[FOP_COUNT];
static int g_fail_errno[FOP_COUNT];
static int g_fail_skip[FOP_COUNT];  // calls that still succeed before the armed ones fail
static int g_fail_hits = 0;         // faults injected since the last reset

static constexpr off_t kSentinel = static_cast<off_t>(1) << 62;
static constexpr size_t kReadFileMax = 64u << 20;  // "small file" bound for read_file

static bool injected(file_op op) {
  if (g_fail_count[op] <= 0) return false;
  if (g_fail_skip[op] > 0) {
    --g_fail_skip[op];
    return false;
  }
  --g_fail_count[op];
  ++g_fail_hits;
  errno = g_fail_errno[op];
  return true;
}

void files_fail(file_op op, int count, int err) {
  if (op < 0 || op >= FOP_COUNT) return;
  g_fail_count[op] = count;
  g_fail_errno[op] = err;
  g_fail_skip[op] = 0;
}

void files_fail_after(file_op op, int n, int err) {
  if (op < 0 || op >= FOP_COUNT || n < 1) return;
  g_fail_count[op] = 1;
  g_fail_errno[op] = err;
  g_fail_skip[op] = n - 1;
}

int files_fail_hits() { return g_fail_hits; }

void files_fail_reset() {
  for (int i = 0; i < FOP_COUNT; ++i) g_fail_count[i] = g_fail_errno[i] = g_fail_skip[i] = 0;
  g_fail_hits = 0;
}

// ---- the bound on calls that wait on the file system ----
// One watchdog thread, started with the first bound, sleeps until a call
// begins and then until that call's bound is up, so an idle program is
// never woken by it. A call only stores itself, and wakes the watchdog only
// when it sleeps without a deadline: one that sleeps towards an earlier
// call's bound finds the newer call when it wakes, so a burst of calls costs
// no thread switch each.
static std::atomic<int> g_bound_ms{0};
static std::atomic<int64_t> g_call_since{0};   // steady ms when the call began, 0 none
static void (*g_on_expiry)(const char*) = nullptr;
static char g_call_path[512];
static bool g_watch_idle = false;   // under g_bound_mutex: the watchdog sleeps without a deadline
// Never destroyed: at exit the watchdog is still waiting on them, and a
// condition variable's destructor would wait for it.
static std::mutex& g_bound_mutex = *new std::mutex;
static std::condition_variable& g_bound_wake = *new std::condition_variable;

static int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

static void watchdog() {
  std::unique_lock<std::mutex> hold(g_bound_mutex);
  for (;;) {
    int bound = g_bound_ms.load();
    int64_t since = g_call_since.load();
    if (bound <= 0 || since == 0) {
      g_watch_idle = true;
      g_bound_wake.wait(hold);
      g_watch_idle = false;
      continue;
    }
    int64_t left = since + bound - steady_ms();
    if (left > 0) {
      g_bound_wake.wait_for(hold, std::chrono::milliseconds(left));
      continue;   // the call may have ended, or another begun
    }
    // The main thread is stuck inside the call; this one ends the process,
    // which also takes that thread out of its wait. The handler's own file
    // calls (the log) must not wait for this thread's lock.
    hold.unlock();
    if (g_on_expiry) g_on_expiry(g_call_path);
    _exit(1);
  }
}

void file_bound_set(int ms, void (*on_expiry)(const char* path)) {
  static bool started = false;
  g_on_expiry = on_expiry;
  g_bound_ms.store(ms > 0 ? ms : 0);
  if (ms > 0 && !started) {
    started = true;
    std::thread(watchdog).detach();
  }
  g_bound_wake.notify_one();
}

struct call_bound {
  bool on;
  explicit call_bound(const char* path) : on(g_bound_ms.load() > 0) {
    if (!on) return;
    bool wake;
    {
      std::lock_guard<std::mutex> hold(g_bound_mutex);
      std::snprintf(g_call_path, sizeof g_call_path, "%s", path ? path : "");
      g_call_since.store(steady_ms());
      wake = g_watch_idle;
    }
    if (wake) g_bound_wake.notify_one();
  }
  explicit call_bound(int fd)
      : call_bound(fd >= 0 && static_cast<size_t>(fd) < g_path.size() ? g_path[fd].c_str() : "") {}
  ~call_bound() {
    if (on) g_call_since.store(0);   // the watchdog sees it at the bound, or at the next call
  }
};

bool file_error_lost(int err) {
  switch (err) {
    case EIO: case ENOTCONN: case ESTALE: case EBADFD: case ETIMEDOUT: case EHOSTDOWN: case EHOSTUNREACH:
    case ENETDOWN: case ENETUNREACH: case ECONNRESET: case ECONNABORTED: case ENOLCK: case ESHUTDOWN:
      return true;
    default:
      return false;
  }
}

static void set_access(int fd, int mode) {
  if (fd < 0) return;
  if (static_cast<size_t>(fd) >= g_access.size()) g_access.resize(fd + 1, 0);
  g_access[fd] = static_cast<uint8_t>(mode & OPEN_RW);
}

static void set_path(int fd, const char* path) {
  if (fd < 0) return;
  if (static_cast<size_t>(fd) >= g_path.size()) g_path.resize(fd + 1);
  g_path[fd] = path;
}

static bool has_access(int fd, int bit) {
  if (fd < 0) return false;
  if (static_cast<size_t>(fd) >= g_access.size() || g_access[fd] == 0) return true;  // not ours
  return (g_access[fd] & bit) != 0;
}

static int ofd_lock(int fd, short type, off_t start) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = 1;
  fl.l_pid = 0;
  int r;
  do {
    r = fcntl(fd, F_OFD_SETLK, &fl);
  } while (r != 0 && errno == EINTR);
  return r;
}

// A write over the process's file-size limit must fail like a full disk
// (EFBIG) instead of killing the program half-way through a record.
static void ignore_size_limit_signal() {
  static bool done = false;
  if (done) return;
  done = true;
  signal(SIGXFSZ, SIG_IGN);
}

// The door's files are shared by the BBS's group (callers who log in under
// accounts of their own run the door as themselves), never by every user
// of the machine, whatever the umask. The callers' own programs keep the
// usual 0666 less the umask for what they write in their home directories.
static constexpr mode_t kGroupMode = 0660;
static bool g_group_shared = false;   // set once by the door's programs

void files_shared_by_group(bool on) { g_group_shared = on; }

static mode_t new_file_mode() {
  if (g_group_shared) return kGroupMode;
  mode_t um = umask(0);
  umask(um);
  return 0666 & ~um;
}

// open(2), creating the file when asked to and it is not there (O_EXCL
// tells a file made here from one that was there already). A file that is
// there is opened first: it mostly is, and on a network file system each
// try is a round trip.
static int open_creating(const char* path, int flags) {
  if (!(flags & O_CREAT)) return open(path, flags, 0666);
  if (!(flags & O_EXCL)) {
    int fd = open(path, flags & ~O_CREAT, 0666);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  for (int tries = 0;; tries++) {
    int fd = open(path, flags | O_EXCL, 0666);
    if (fd >= 0) {
      if (g_group_shared) fchmod(fd, kGroupMode);  // the umask may have taken group bits away
      return fd;
    }
    if (errno != EEXIST || (flags & O_EXCL) || tries > 0) return -1;
    // Made by another process meanwhile: that one is opened.
    fd = open(path, flags & ~O_CREAT, 0666);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
}

static int open_with_sharing(const char* path, int mode, bool exclusive) {
  ignore_size_limit_signal();
  if (injected(FOP_OPEN)) return -1;
  call_bound bound(path);
  if ((mode & OPEN_RW) == 0) {
    errno = EINVAL;
    return -1;
  }
  int extra = O_CLOEXEC | ((mode & (OPEN_CREATE | OPEN_NEW)) ? O_CREAT : 0) | ((mode & OPEN_NEW) ? O_EXCL : 0);
  // Truncation waits until the sharing check passed: an open refused for
  // sharing must not have emptied someone else's file.
  int fd = open_creating(path, O_RDWR | extra);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR) && !(mode & OPEN_NEW)) {
    int acc = (mode & OPEN_RW) == OPEN_RW ? O_RDWR : (mode & OPEN_WRITE) ? O_WRONLY : O_RDONLY;
    fd = open_creating(path, acc | extra);
  }
  if (fd < 0) return -1;
  struct stat st{};
  // A directory is not a file to open; a file already held open is known
  // not to be one (a round trip less on a network file system).
  if (!(mode & OPEN_HELD) && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  int acc = fcntl(fd, F_GETFL) & O_ACCMODE;
  // A shared lock needs read access, an exclusive one write access; a
  // descriptor that cannot carry its sentinel lock simply goes without it.
  bool can_lock = exclusive ? acc != O_RDONLY : acc != O_WRONLY && !(mode & OPEN_HELD);
  if (can_lock && ofd_lock(fd, exclusive ? F_WRLCK : F_RDLCK, kSentinel) != 0) {
    int e = errno;
    close(fd);
    errno = (e == EAGAIN || e == EACCES) ? EACCES : e;
    return -1;
  }
  if (exclusive && !can_lock) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  if ((mode & OPEN_TRUNC) && ftruncate(fd, 0) != 0) {
    int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  set_access(fd, mode);
  set_path(fd, path);
  return fd;
}

int file_open_shared(const char* path, int mode) { return open_with_sharing(path, mode, false); }
int file_open_exclusive(const char* path, int mode) { return open_with_sharing(path, mode, true); }

void file_close(int fd) { file_close_checked(fd); }

int file_dup(int fd) {
  int d = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (d < 0) return -1;
  set_access(d, static_cast<size_t>(fd) < g_access.size() ? g_access[fd] : 0);
  std::string path = static_cast<size_t>(fd) < g_path.size() ? g_path[fd] : std::string();
  set_path(d, path.c_str());
  return d;
}

bool file_close_checked(int fd) {
  if (fd < 0) return false;
  call_bound bound(fd);
  if (static_cast<size_t>(fd) < g_access.size()) g_access[fd] = 0;
  return close(fd) == 0;  // the description's locks go with it
}

bool file_read_at(int fd, int64_t offset, void* buf, size_t n) {
  if (injected(FOP_READ)) return false;
  if (!has_access(fd, OPEN_READ) || offset < 0) {
    errno = offset < 0 ? EINVAL : EBADF;
    return false;
  }
  call_bound bound(fd);
  auto* p = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = ENODATA;  // the file ends before the record does
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

int64_t file_read_upto(int fd, int64_t offset, void* buf, size_t n) {
  if (injected(FOP_READ)) return -1;
  if (!has_access(fd, OPEN_READ) || offset < 0) {
    errno = offset < 0 ? EINVAL : EBADF;
    return -1;
  }
  call_bound bound(fd);
  auto* p = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

bool file_write_at(int fd, int64_t offset, const void* buf, size_t n) {
  if (injected(FOP_WRITE)) return false;
  if (!has_access(fd, OPEN_WRITE) || offset < 0) {
    errno = offset < 0 ? EINVAL : EBADF;
    return false;
  }
  call_bound bound(fd);
  auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    ssize_t r = pwrite(fd, p + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

int64_t file_size(int fd) {
  call_bound bound(fd);
  struct stat st{};
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool file_truncate(int fd, int64_t size) {
  if (injected(FOP_WRITE)) return false;
  if (!has_access(fd, OPEN_WRITE) || size < 0) {
    errno = size < 0 ? EINVAL : EBADF;
    return false;
  }
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

bool file_exists(const char* path) {
  call_bound bound(path);
  struct stat st{};
  return path && stat(path, &st) == 0;
}

bool file_rename(const char* from, const char* to) {
  if (injected(FOP_RENAME)) return false;
  call_bound bound(from);
  return std::rename(from, to) == 0;
}

bool file_remove(const char* path) {
  call_bound bound(path);
  return unlink(path) == 0;
}

bool file_sync(int fd) {
  if (injected(FOP_WRITE)) return false;
  call_bound bound(fd);
  int r;
  do {
    r = fsync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

bool dir_sync(const char* path) {
  std::string dir = path ? path : "";
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = file_sync(fd);
  close(fd);
  return ok;
}

bool file_in_use(const char* path) {
  call_bound bound(path);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl{};
  fl.l_type = F_WRLCK;  // would an exclusive open's lock fit?
  fl.l_whence = SEEK_SET;
  fl.l_start = kSentinel;
  fl.l_len = 1;
  bool busy = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return busy;
}

static lock_result lock_op(int fd, int64_t offset, short type) {
  if (injected(FOP_LOCK)) return (errno == EACCES || errno == EAGAIN) ? LOCK_HELD : LOCK_FAILED;
  if (fd < 0 || offset < 0 || offset >= kSentinel) {
    errno = fd < 0 ? EBADF : EINVAL;
    return LOCK_FAILED;
  }
  call_bound bound(fd);
  if (ofd_lock(fd, type, static_cast<off_t>(offset)) == 0) return LOCK_OK;
  if (errno == EAGAIN || errno == EACCES) return LOCK_HELD;
  return LOCK_FAILED;
}

lock_result lock_byte(int fd, int64_t offset) { return lock_op(fd, offset, F_WRLCK); }
lock_result unlock_byte(int fd, int64_t offset) { return lock_op(fd, offset, F_UNLCK); }

int file_open_append(const char* path) {
  ignore_size_limit_signal();
  if (injected(FOP_OPEN)) return -1;
  return open_creating(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC);
}

bool file_append(int fd, const void* buf, size_t n) {
  if (injected(FOP_WRITE)) return false;
  ssize_t r;
  do {
    r = write(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  if (r >= 0 && static_cast<size_t>(r) != n) errno = ENOSPC;
  return r >= 0 && static_cast<size_t>(r) == n;
}

std::string error_text(const char* prefix) {
  const char* msg = std::strerror(errno);
  if (!prefix || !*prefix) return msg;
  return std::string(prefix) + ": " + msg;
}

bool read_file(const std::string& path, std::string* out) {
  if (injected(FOP_OPEN)) return false;
  call_bound bound(path.c_str());
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  struct stat st{};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return false;
  }
  char buf[8192];
  for (;;) {
    if (injected(FOP_READ)) {
      int e = errno;
      close(fd);
      errno = e;
      return false;
    }
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      errno = e;
      return false;
    }
    if (r == 0) break;
    if (data.size() + static_cast<size_t>(r) > kReadFileMax) {
      close(fd);
      errno = EFBIG;
      return false;
    }
    data.append(buf, static_cast<size_t>(r));
  }
  close(fd);
  *out = std::move(data);
  return true;
}

// Rewrites an existing file where it stands: only when no temporary file
// can be made beside it. A file that does not exist yet is not created here.
static bool write_in_place(const std::string& path, const void* data, size_t n) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  bool ok = true;
  while (done < n) {
    ssize_t r = write(fd, p + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(r);
  }
  // Shrink only after the whole new content is in: a failure leaves the old tail, never a hole.
  if (ok && ftruncate(fd, static_cast<off_t>(n)) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  return ok;
}

// Writes the new content beside `path` under a temporary name (forced to
// the disk when `sync`): STAGED with its name in *tmp; IN_PLACE when the
// directory takes no new file and the file was rewritten where it stands;
// STAGE_FAILED (errno set) otherwise, nothing left behind.
enum stage_result { STAGE_FAILED, STAGED, IN_PLACE };
static stage_result stage_file(const std::string& path, const void* data, size_t n, bool sync, std::string* tmp) {
  ignore_size_limit_signal();
  if (injected(FOP_OPEN)) return STAGE_FAILED;
  call_bound bound(path.c_str());
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) {
    // The directory takes no new file but the file itself may be writable
    // (a sysop's read-only door directory): write it in place then. A file
    // that is not there either keeps the directory's error, the real reason.
    int e = errno;
    if (write_in_place(path, data, n)) return IN_PLACE;
    if (errno == ENOENT) errno = e;
    return STAGE_FAILED;
  }
  if (fd < 0) return STAGE_FAILED;
  // Keep the permissions of the file being replaced (for the door's files
  // never writable by everyone); a new one gets new_file_mode() rather than
  // mkstemp's 0600.
  struct stat st{};
  mode_t keep = g_group_shared ? static_cast<mode_t>(07775) : static_cast<mode_t>(07777);
  mode_t perm = stat(path.c_str(), &st) == 0 ? (st.st_mode & keep) : new_file_mode();
  auto fail = [&](int e) {
    close(fd);
    unlink(name.data());
    errno = e;
    return STAGE_FAILED;
  };
  if (fchmod(fd, perm) != 0) return fail(errno);
  auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    if (injected(FOP_WRITE)) return fail(errno);
    ssize_t r = write(fd, p + done, n - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (r == 0) return fail(ENOSPC);
    done += static_cast<size_t>(r);
  }
  if (sync && fsync(fd) != 0) return fail(errno);
  if (close(fd) != 0) {
    int e = errno;
    unlink(name.data());
    errno = e;
    return STAGE_FAILED;
  }
  *tmp = name.data();
  return STAGED;
}

static bool rename_staged(const std::string& tmp, const std::string& path) {
  if (injected(FOP_RENAME) || std::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    errno = e;
    return false;
  }
  return true;
}

// The temporary files of write_file_atomic are the file's name, a dot and
// six characters of mkstemp.
static bool temp_of(const std::string& entry, const std::string& base) {
  if (entry.size() != base.size() + 7 || entry.compare(0, base.size(), base) != 0 || entry[base.size()] != '.')
    return false;
  for (size_t i = base.size() + 1; i < entry.size(); i++)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return false;
  return true;
}

int remove_stale_temps(const std::string& path, int min_age_seconds) {
  return remove_stale_temps(std::vector<std::string>{path}, min_age_seconds);
}

// One listing per directory, whatever the number of names in it: on a
// network file system each listing is several round trips.
int remove_stale_temps(const std::vector<std::string>& paths, int min_age_seconds) {
  struct wanted {
    std::string prefix, base;  // prefix: the path up to and with its last slash
    bool any_name;
    std::string suffix;
  };
  std::vector<std::pair<std::string, std::vector<wanted>>> dirs;
  for (const std::string& path : paths) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    wanted w;
    w.prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    w.base = slash == std::string::npos ? path : path.substr(slash + 1);
    w.any_name = w.base.empty() || w.base[0] == '*';  // "*.mat": every temp of a name ending so
    w.suffix = w.any_name && !w.base.empty() ? w.base.substr(1) : std::string();
    auto it = std::find_if(dirs.begin(), dirs.end(), [&](const auto& d) { return d.first == dir; });
    if (it == dirs.end()) it = dirs.insert(dirs.end(), {dir, {}});
    it->second.push_back(w);
  }
  int removed = 0;
  time_t now = time(nullptr);
  for (const auto& [dir, names] : dirs) {
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      for (const wanted& w : names) {
        bool match;
        if (w.any_name) {
          match = name.size() > w.suffix.size() + 7 && temp_of(name, name.substr(0, name.size() - 7)) &&
                  name.compare(name.size() - 7 - w.suffix.size(), w.suffix.size(), w.suffix) == 0;
        } else {
          match = temp_of(name, w.base);
        }
        if (!match) continue;
        std::string full = w.prefix + name;
        struct stat st {};
        // A temporary file younger than that may be another node's write in progress.
        if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= min_age_seconds &&
            unlink(full.c_str()) == 0)
          removed++;
        break;
      }
    }
    closedir(d);
  }
  return removed;
}

bool write_file_atomic(const std::string& path, const void* data, size_t n) {
  std::string tmp;
  stage_result r = stage_file(path, data, n, true, &tmp);
  if (r != STAGED) return r == IN_PLACE;
  return rename_staged(tmp, path);
}

// One directory of a batch of files replaced together: opened once, its
// names listed once, so each file costs only its own create, write and
// rename, each relative to the directory.
struct batch_dir {
  std::string path;
  int fd = -1;
  std::vector<std::string> names;  // sorted; what was there before the batch
  bool listed = false;             // false: every file's old mode is asked for
  int err = 0;                     // why it could not be opened
  bool staged = false;             // a new content waits here: its file system is synced
  bool renamed = false;            // a new name went in: the directory is synced
};

static batch_dir open_batch_dir(const std::string& path) {
  batch_dir d;
  d.path = path;
  d.fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd < 0) {
    d.err = errno;
    return d;
  }
  int again = dup(d.fd);
  DIR* list = again >= 0 ? fdopendir(again) : nullptr;
  if (!list) {
    if (again >= 0) close(again);
    return d;
  }
  while (dirent* e = readdir(list)) d.names.emplace_back(e->d_name);
  closedir(list);
  std::sort(d.names.begin(), d.names.end());
  d.listed = true;
  return d;
}

// The temporary name of a file of the batch: its name, a dot and six
// letters or digits, as write_file_atomic's (so remove_stale_temps knows
// them); made with the file's final mode, so no fchmod follows.
static int create_temp(const batch_dir& d, const std::string& name, mode_t perm, uint64_t* seed, std::string* tmp) {
  static const char k_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string t = name + ".";
    for (int k = 0; k < 6; k++) {
      *seed = *seed * 6364136223846793005ULL + 1442695040888963407ULL;
      t += k_chars[(*seed >> 33) % 62];
    }
    int fd = openat(d.fd, t.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, perm);
    if (fd >= 0 || errno != EEXIST) {
      if (fd >= 0) *tmp = t;
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

static bool write_all_fd(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    if (injected(FOP_WRITE)) return false;
    ssize_t r = write(fd, data.data() + done, data.size() - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

// The batch's directory of path (opened and listed the first time one of
// its files comes), and the file's name in it.
static size_t batch_dir_of(std::vector<batch_dir>& dirs, const std::string& path, std::string* name) {
  size_t slash = path.rfind('/');
  std::string dir_path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t di = 0;
  while (di < dirs.size() && dirs[di].path != dir_path) di++;
  if (di == dirs.size()) dirs.push_back(open_batch_dir(dir_path));
  return di;
}

// The modes of the batch's temporary files: a new file's, and the bits of
// a replaced file's mode that are kept.
struct batch_modes {
  mode_t fresh, keep;
};

// Whether the regular file `name` in d holds exactly `data` (a link is
// not followed: it is replaced as before).
static bool holds_bytes(const batch_dir& d, const std::string& name, const std::string& data) {
  int fd = openat(d.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == data.size();
  char buf[65536];
  size_t done = 0;
  while (same && done < data.size()) {
    ssize_t r = pread(fd, buf, std::min(sizeof buf, data.size() - done), static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    same = r > 0 && std::memcmp(buf, data.data() + done, static_cast<size_t>(r)) == 0;
    if (same) done += static_cast<size_t>(r);
  }
  // Longer than its size said (still being written to): not the same.
  same = same && pread(fd, buf, 1, static_cast<off_t>(done)) == 0;
  close(fd);
  return same;
}

// One file's new content under its temporary name (tmp); errno says why
// when it failed. A file that already holds exactly these bytes, with the
// mode it would get, stays as it is (its time and inode too): IN_PLACE.
static stage_result stage_batch_file(batch_dir& d, const std::string& path, const std::string& name,
                                     const std::string& data, const batch_modes& modes, uint64_t* seed,
                                     std::string* tmp) {
  if (injected(FOP_OPEN)) return STAGE_FAILED;
  if (d.fd < 0) {
    errno = d.err;
    return STAGE_FAILED;
  }
  call_bound bound(path.c_str());
  // Keep the permissions of a file being replaced (for the door's files
  // never writable by everyone); a new one gets the new files' mode.
  mode_t perm = modes.fresh;
  struct stat st {};
  bool there = !d.listed || std::binary_search(d.names.begin(), d.names.end(), name);
  if (there && fstatat(d.fd, name.c_str(), &st, 0) == 0) perm = st.st_mode & modes.keep;
  if (there && S_ISREG(st.st_mode) && (st.st_mode & 07777) == perm &&
      static_cast<uint64_t>(st.st_size) == data.size() && holds_bytes(d, name, data))
    return IN_PLACE;
  int fd = create_temp(d, name, perm, seed, tmp);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) {
    // The directory takes no new file but the file itself may be writable
    // (a sysop's read-only door directory): write it in place then. A file
    // that is not there either keeps the directory's error, the real reason.
    int e = errno;
    if (write_in_place(path, data.data(), data.size())) return IN_PLACE;
    if (errno == ENOENT) errno = e;
  }
  if (fd < 0) return STAGE_FAILED;
  bool ok = write_all_fd(fd, data);
  int e = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    unlinkat(d.fd, tmp->c_str(), 0);
    errno = e;
    return STAGE_FAILED;
  }
  return STAGED;
}

// Every new content on the disk before any name points at it: one sync
// of each directory's file system; false when a file must be synced on its own.
static bool sync_batch_dirs(const std::vector<batch_dir>& dirs) {
  bool all_synced = true;
  for (const batch_dir& d : dirs) {
    if (!d.staged) continue;  // nothing new here to make durable
#ifdef __EMSCRIPTEN__
    (void)d;
    all_synced = false;  // no syncfs in the web page: each file is synced on its own
#else
    all_synced = all_synced && d.fd >= 0 && !injected(FOP_WRITE) && syncfs(d.fd) == 0;
#endif
  }
  return all_synced;
}

// The temporary file (synced first unless its file system was) renamed to
// its name; on failure it is removed and errno says why.
static bool put_in_place(const batch_dir& d, const std::string& path, const std::string& tmp, const std::string& name,
                         bool synced) {
  if (!synced) {
    int fd = openat(d.fd, tmp.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && file_sync(fd);
    int e = errno;
    if (fd >= 0) close(fd);
    if (!ok) {
      unlinkat(d.fd, tmp.c_str(), 0);
      errno = e;
      return false;
    }
  }
  call_bound bound(path.c_str());
  if (injected(FOP_RENAME) || renameat(d.fd, tmp.c_str(), d.fd, name.c_str()) != 0) {
    int e = errno;
    unlinkat(d.fd, tmp.c_str(), 0);
    errno = e;
    return false;
  }
  return true;
}

int write_files_durable(const std::vector<std::pair<std::string, std::string>>& files,
                        std::vector<std::pair<std::string, int>>* failed) {
  auto failure = [&](const std::string& path) {
    if (failed) failed->emplace_back(path, errno);
  };
  if (files.empty()) return 0;
  ignore_size_limit_signal();
  struct staged_file {
    size_t dir, index;
    std::string name, tmp;
  };
  std::vector<batch_dir> dirs;
  std::vector<staged_file> staged;
  int written = 0;
  uint64_t seed = static_cast<uint64_t>(steady_ms()) * 2654435761u ^ static_cast<uint64_t>(getpid()) << 32;
  // Each temporary file is made with its final mode: the umask is out of
  // the way while they are made, back before anything else runs.
  mode_t um = umask(0);
  batch_modes modes;
  modes.fresh = g_group_shared ? kGroupMode : (0666 & ~um);
  modes.keep = g_group_shared ? static_cast<mode_t>(07775) : static_cast<mode_t>(07777);
  for (size_t i = 0; i < files.size(); i++) {
    const std::string& path = files[i].first;
    std::string name, tmp;
    size_t di = batch_dir_of(dirs, path, &name);
    stage_result r = stage_batch_file(dirs[di], path, name, files[i].second, modes, &seed, &tmp);
    if (r == STAGED) {
      staged.push_back({di, i, name, tmp});
      dirs[di].staged = true;
    } else if (r == IN_PLACE) {
      written++;
    } else {
      failure(path);
    }
  }
  umask(um);
  bool all_synced = sync_batch_dirs(dirs);
  for (const staged_file& f : staged) {
    if (put_in_place(dirs[f.dir], files[f.index].first, f.tmp, f.name, all_synced)) {
      written++;
      dirs[f.dir].renamed = true;
    } else {
      failure(files[f.index].first);
    }
  }
  // The new names on the disk: one sync of each directory, after all of them.
  for (batch_dir& d : dirs) {
    if (d.fd < 0) continue;
    if (d.renamed) file_sync(d.fd);
    close(d.fd);
  }
  return written;
}

}  // namespace platform
