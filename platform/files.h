// Files with DOS sharing modes and one-byte locks, as the service and the
// settings use them. Locks are open-file-description locks (F_OFD_SETLK) of
// one byte; "held elsewhere" is told apart from every other failure.
// Deny-none opens take a shared lock on a sentinel byte far beyond any
// record; exclusive opens take it exclusively and fail while any other
// process has the file open. Every call can be made to fail in tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// OPEN_NEW: create the file, failing with EEXIST when it is there already.
// OPEN_HELD: a deny-none open without a sentinel lock of its own, for a
// process that already holds a deny-none open of the file (one lock round
// trip less on a network file system; the exclusive opens stay out all the same).
enum open_modes { OPEN_READ = 1, OPEN_WRITE = 2, OPEN_RW = 3, OPEN_CREATE = 4, OPEN_TRUNC = 8, OPEN_NEW = 16,
                  OPEN_HELD = 32 };

int file_open_shared(const char* path, int mode);     // deny none; -1 with errno
int file_open_exclusive(const char* path, int mode);  // deny all; -1 with errno (EACCES when in use)
void file_close(int fd);
// A second descriptor of the same open (its sentinel lock, its access): no
// call on the file system, so none of its round trips. -1 with errno.
int file_dup(int fd);
// close() that says whether the file system took the writes: a network file
// system may hold writes back and refuse them only here.
bool file_close_checked(int fd);
bool file_read_at(int fd, int64_t offset, void* buf, size_t n);        // whole or false
// Up to n bytes, fewer where the file ends (no size asked first: a round
// trip less on a network file system); -1 with errno.
int64_t file_read_upto(int fd, int64_t offset, void* buf, size_t n);
bool file_write_at(int fd, int64_t offset, const void* buf, size_t n); // whole or false
int64_t file_size(int fd);
bool file_truncate(int fd, int64_t size);
bool file_exists(const char* path);
bool file_rename(const char* from, const char* to);  // false with errno
bool file_remove(const char* path);                  // false with errno
// Forces a file's bytes, or a directory entry's change (rename, create,
// remove of `path`), to the disk before the call returns.
bool file_sync(int fd);
bool dir_sync(const char* path);
// True when another open (deny none or exclusive) keeps an exclusive open of
// the file out; false when it is free or not there.
bool file_in_use(const char* path);

enum lock_result { LOCK_OK = 0, LOCK_HELD = 5, LOCK_FAILED = 1 };     // 5: DOS "access denied"
lock_result lock_byte(int fd, int64_t offset);
lock_result unlock_byte(int fd, int64_t offset);

// An error that means the file system is gone (a network share whose server
// or link is lost: EIO, ENOTCONN, ESTALE and their kin, or a lock the server
// no longer keeps), as opposed to a refusal (full disk, permissions).
bool file_error_lost(int err);

// A bound on every call above that can wait on the file system: when one has
// not returned after `ms` milliseconds (a dead network mount), `on_expiry`
// runs on a watchdog thread with the file's path and must end the process
// (the process ends when it returns). 0 takes the bound off.
void file_bound_set(int ms, void (*on_expiry)(const char* path));

// A log that several processes append to: each file_append is one write
// at the file's end (O_APPEND), so lines of two nodes never mix. -1 with errno.
int file_open_append(const char* path);
bool file_append(int fd, const void* buf, size_t n);

// "%s: %s" text of the last error, as the run-time's perror prints it.
std::string error_text(const char* prefix);

// Read a whole small file (settings, drop files, help): false when it cannot be read.
bool read_file(const std::string& path, std::string* out);
// Write a whole file through a temporary name and rename, so a failure leaves the old one.
// A new file gets 0666 less the umask, a replaced one keeps its mode; but see
// files_shared_by_group.
bool write_file_atomic(const std::string& path, const void* data, size_t n);
// The door's programs (tvxdoor, doorsetup) call this once at start: from
// then on every file made here (write_file_atomic, OPEN_CREATE, OPEN_NEW,
// file_open_append) is 0660, the group's, whatever the umask, and a
// replaced file loses write access for others.
void files_shared_by_group(bool on);
// Removes the temporary files that write_file_atomic left for `path` when a
// process was killed in the middle (path ".XXXXXX"), those older than
// min_age_seconds, which no writer still works on; "dir/*.mat" takes every
// file name ending in ".mat". Returns how many were removed.
int remove_stale_temps(const std::string& path, int min_age_seconds = 60);
// The same for several paths, each directory listed once.
int remove_stale_temps(const std::vector<std::string>& paths, int min_age_seconds = 60);
// Several files (path, content) replaced together: all written under
// temporary names, made durable at once, renamed, then each directory
// synced once; after a crash each file is whole, new or old. A file that
// already holds exactly its bytes (and has the mode it would get) is left
// untouched, and with nothing changed nothing is synced. The number now in
// place; each file not written is added to *failed with its errno.
int write_files_durable(const std::vector<std::pair<std::string, std::string>>& files,
                        std::vector<std::pair<std::string, int>>* failed = nullptr);

// Fault injection for tests: the next `count` calls of `op` fail with errno `err`
// (FOP_LOCK with EACCES or EAGAIN reads as LOCK_HELD, as a real conflict does).
enum file_op { FOP_OPEN, FOP_READ, FOP_WRITE, FOP_LOCK, FOP_RENAME, FOP_COUNT };
void files_fail(file_op op, int count, int err);
// The sweep's fault: the first n - 1 calls of `op` succeed, the nth fails
// with `err`, the ones after it succeed again.
void files_fail_after(file_op op, int n, int err);
int files_fail_hits();  // faults injected since the last reset: whether the nth call came at all
void files_fail_reset();

}  // namespace platform
