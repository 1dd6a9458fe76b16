// The master and share files: open, create, convert and resize,
// single-record reads and writes, and the one-byte share-file locks through
// which several door processes keep out of each other's games.
//
// [SECTION] state
// [SECTION] master file
// [SECTION] conversion
// [SECTION] records
// [SECTION] share file and locks
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/rnd.h"
#include "service/maintenance.h"
#include "service/context.h"
#include "service/events.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/parts.h"
#include "service/rankings.h"

namespace service {

// ---- [SECTION] state ----

// The files' part of the service's context.
struct file_state {
  int16_t game_count = 0;               // slots of the open master file
  int16_t max_games = 200;              // from the door configuration
  int16_t header_spare = HEADER_SPARE;  // carried into a converted file
  int16_t share_locking = 1;            // 1 while share-file locks are in use
  bool share_unusable = false;          // the share file is there but takes no lock: no visit
  int master_fd = -1;                   // whole-file scans and OpenMaster..CloseMaster
  int visit_fd = -1;                    // held through a door visit (hold_master_for_visit)
  bool visit_rw = false;                // visit_fd may write
  int share_fd = -1;
  bool held[SHARE_SIZE] = {};             // share-file bytes this process has locked
  int64_t confirmed_at[SHARE_SIZE] = {};  // when each held byte was last known to be ours (steady ms)
  std::vector<uint8_t> scan;              // the bytes of the last whole-file scan, reused by the next
  // The record of the game whose lock this process holds, as last read or
  // written under that lock: no other node writes it meanwhile, so it is
  // read from the file once per lock (and again after a wait, see confirm_lock).
  int cached_slot = -1;
  game_record cached{};
  // Set once this request's record write has stored the caller's turn, so
  // that a file lost in the writes after it (its history line) is not told
  // as a lost turn. The files' watchdog thread reads it too.
  std::atomic<bool> turn_stored{false};
  char turn_history[512] = {};  // that turn's history file
};

file_state* new_file_state(const config::door_config& cfg) {
  file_state* f = new file_state;
  // The configuration is the sysop's, but a slot count outside what the
  // share file can lock would make every lock fail.
  f->max_games = cfg.max_games;
  if (f->max_games < 1 || f->max_games > MAX_SLOTS) f->max_games = 200;
  return f;
}
void delete_file_state(file_state* f) { delete f; }

int game_count() { return files().game_count; }
int share_handle() { return files().share_fd; }
bool share_locking() { return files().share_locking != 0; }
bool master_is_open() { return files().master_fd >= 0; }
bool master_in_hand() { return files().master_fd >= 0 || files().visit_fd >= 0; }

// The scans' handle: the open master file, else the visit's own.
static int scan_fd() {
  const file_state& s = files();
  return s.master_fd >= 0 ? s.master_fd : s.visit_fd;
}

// "Backgammon Master File Error: <system text>"
static void report_error(const char* prefix) { print(platform::error_text(prefix).c_str()); }

const char* const FILES_LOST_TEXT = "The game files are not reachable; your turn was not stored.";
const char* const FILES_LOST_HISTORY_TEXT =
    "The game files are not reachable; your turn was stored, but its history line was not.";
const char* const FILES_LOST_AFTER_TEXT =
    "The game files are not reachable; your turn was stored, but the writes after it were not.";

void note_turn_stored(const std::string& history) {
  file_state& s = files();
  std::snprintf(s.turn_history, sizeof s.turn_history, "%s", history.c_str());
  s.turn_stored.store(true, std::memory_order_release);
}

void clear_turn_stored() {
  if (current_context()) files().turn_stored.store(false, std::memory_order_relaxed);
}

static bool turn_was_stored() { return current_context() && files().turn_stored.load(std::memory_order_acquire); }

const char* files_lost_text(const std::string& path) {
  if (!turn_was_stored()) return FILES_LOST_TEXT;
  return path == files().turn_history ? FILES_LOST_HISTORY_TEXT : FILES_LOST_AFTER_TEXT;
}

const char* files_lost_outcome() {
  return turn_was_stored() ? "its turn stored, the writes after it not" : "its writes not stored";
}

void tell_files_lost(const char* text) {
  std::string told = std::string("\r\n") + text + "\r\n";
  // A client that shows the door's notices gets it as one; to any other the
  // text goes as it stands (an old terminal takes it for line noise).
  if (peer_takes_notices() && lnk::mode() == lnk::LINK_DOOR) {
    print(told.c_str());
    lnk::serve_send_notice(text);
  } else {
    show_text(told.c_str());
  }
}

void files_unreachable(const std::string& path) {
  // The caller learns first what of this visit's turn is in the files;
  // then the sysop's log names the file and the system's reason (a log on
  // the lost share may hang in its turn: the file bound ends that).
  int err = errno;
  tell_files_lost(files_lost_text(path));
  errno = err;
  std::string outcome = files_lost_outcome();
  log_file_error(path, ("the game files are not reachable; the visit ends, " + outcome).c_str());
  std::string why = "Backgammon File Error: " + path + ": " + std::strerror(err) + "; the visit ends, " + outcome + ".";
  fatal(why.c_str());
}

// A failed call on one of the game files: a lost file system ends the
// visit with the caller told; any other failure is the caller's to handle.
static void end_if_lost(const std::string& path) {
  if (platform::file_error_lost(errno)) files_unreachable(path);
}

// ---- [SECTION] master file ----

std::string master_path() { return home_dir() + "master.tvx"; }
std::string share_path() { return home_dir() + "share.tvx"; }
static std::string old_master_path() { return home_dir() + "master.old"; }

std::string message_path(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, "MSGS%04d.TVX", (slot + 1) % 10000);
  return home_dir() + name;
}

// The master file is only ever replaced whole: a new file is built under a
// temporary name, forced to the disk, and renamed over the old one, so a
// crash or a kill at any moment leaves either the old file or the new one.
static std::string temp_master_path() { return home_dir() + "master.new"; }

// Past the share file's bytes, after the rankings' byte: creating,
// converting and recovering the master file take turns between nodes.
static constexpr int MASTER_CHANGE_LOCK = RANKINGS_LOCK + 1;

bool take_share_turn(int byte, int tries) {
  file_state& s = files();
  if (!s.share_locking || s.share_fd < 0) return false;
  for (int i = 0; i < tries; i++) {
    platform::lock_result r = platform::lock_byte(s.share_fd, byte);
    if (r == platform::LOCK_OK) return true;
    if (r != platform::LOCK_HELD) return false;
    platform::clock_sleep_ms(10);
  }
  return false;
}

// This node's turn to change the master file (about five seconds at most).
static bool take_master_turn() { return take_share_turn(MASTER_CHANGE_LOCK, 500); }

static void end_master_turn(bool taken) {
  if (taken && files().share_fd >= 0) platform::unlock_byte(files().share_fd, MASTER_CHANGE_LOCK);
}

// Opens the master file deny-none. While another node has it open
// exclusively (it is replacing the file, which takes moments) the open is
// tried again for a few seconds before it counts as failed.
static int open_master_shared(int mode) {
  std::string path = master_path();
  // The visit's own handle already keeps the exclusive opens out.
  if (files().visit_fd >= 0) mode |= platform::OPEN_HELD;
  for (int i = 0;; i++) {
    int fd = platform::file_open_shared(path.c_str(), mode);
    if (fd >= 0 || errno != EACCES || i >= 200 || !platform::file_in_use(path.c_str())) return fd;
    platform::clock_sleep_ms(25);
  }
}

// Writes a whole master file (header and records) under the temporary
// name and renames it to `path` once it is on the disk. On failure the
// temporary is gone, errno tells why, and whatever stood at `path` is
// untouched.
enum install_result { INSTALLED, NOT_WRITTEN, NOT_RENAMED };
static install_result install_master(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string tmp = temp_master_path();
  platform::file_remove(tmp.c_str());  // left by a change that never finished
  int fd = platform::file_open_exclusive(tmp.c_str(), platform::OPEN_RW | platform::OPEN_NEW);
  if (fd < 0) return NOT_WRITTEN;
  bool ok = platform::file_write_at(fd, 0, bytes.data(), bytes.size()) && platform::file_sync(fd);
  int e = errno;
  platform::file_close(fd);
  install_result r = INSTALLED;
  if (!ok) {
    r = NOT_WRITTEN;
  } else if (!platform::file_rename(tmp.c_str(), path.c_str())) {
    e = errno;
    r = NOT_RENAMED;
  }
  if (r != INSTALLED) {
    platform::file_remove(tmp.c_str());  // a full disk keeps no half-made file
    errno = e;
    return r;
  }
  platform::dir_sync(path.c_str());
  return INSTALLED;
}

static std::vector<uint8_t> empty_master(int count, int16_t spare) {
  std::vector<uint8_t> bytes(HEADER_SIZE + static_cast<size_t>(RECORD_SIZE) * count, 0);
  encode_header(master_header{FILE_VERSION, static_cast<int16_t>(count), spare}, bytes.data());
  return bytes;
}

void create_master() {
  file_state& s = files();
  bool turn = take_master_turn();
  // Another first start may have made it meanwhile: that file is used, never
  // replaced by a second empty one.
  bool made = false;
  if (!platform::file_exists(master_path().c_str())) {
    // link() would refuse an existing name, but rename keeps the one step the
    // temporary file needs; the turn above keeps two creators apart.
    if (install_master(master_path(), empty_master(s.max_games, s.header_spare)) != INSTALLED) {
      end_master_turn(turn);
      fatal_wait_key("\nUnable to create Master file.  Press any key to exit.\n");
    }
    made = true;
  }
  end_master_turn(turn);
  if (made && !local_mode()) print("Backgammon Master File created.");
}

// The number of records to carry over from a file whose header does not
// match. The service never writes a file longer than its header says, so a
// header count outside the share file's range, or below the whole records
// the file holds, is damaged and gives way to the file's length; a count the
// file is too short for gives way too (a torn last record is copied as far
// as it goes). No stored game is dropped for a damaged count.
static int records_in_file(int fd, int header_count) {
  int64_t size = platform::file_size(fd);
  int64_t body = size > HEADER_SIZE ? size - HEADER_SIZE : 0;
  int64_t whole = body / RECORD_SIZE, any = (body + RECORD_SIZE - 1) / RECORD_SIZE;
  if (whole > MAX_SLOTS) whole = MAX_SLOTS;
  if (any > MAX_SLOTS) any = MAX_SLOTS;
  if (header_count < 1 || header_count > MAX_SLOTS) return static_cast<int>(any);
  if (whole > header_count) return static_cast<int>(whole);
  return header_count < any ? header_count : static_cast<int>(any);
}

static bool read_header(int fd, master_header* h) {
  uint8_t head[HEADER_SIZE] = {};
  *h = master_header{};
  if (!platform::file_read_at(fd, 0, head, HEADER_SIZE)) return false;
  decode_header(head, h);
  return true;
}

// Reads up to `count` records of an open master file, field by field through
// the record table, so a record of an older layout is copied the same way.
// A torn last record is taken as far as it goes. False when one cannot be
// read: nothing may then replace the file, or that game would be lost.
static bool read_records(int fd, int count, std::vector<game_record>* out) {
  int64_t size = platform::file_size(fd);
  out->assign(count, game_record{});
  for (int i = 0; i < count; i++) {
    int64_t off = HEADER_SIZE + static_cast<int64_t>(RECORD_SIZE) * i;
    uint8_t raw[RECORD_SIZE] = {};
    size_t have = size - off >= RECORD_SIZE ? RECORD_SIZE : size > off ? static_cast<size_t>(size - off) : 0;
    if (have && !platform::file_read_at(fd, off, raw, have)) return false;
    decode_record(raw, have, &(*out)[i]);
  }
  return true;
}

static std::vector<uint8_t> master_bytes(const std::vector<game_record>& records, int count, int16_t spare) {
  std::vector<uint8_t> bytes = empty_master(count, spare);
  for (int i = 0; i < count && i < static_cast<int>(records.size()); i++) {
    encode_record(records[i], bytes.data() + HEADER_SIZE + static_cast<size_t>(RECORD_SIZE) * i);
  }
  return bytes;
}

// A change of the master file that a crash cut short: "master.old" is the
// whole previous file of a conversion that renamed it away first; "master.new"
// is a replacement that was never renamed into place. Run before the file
// is opened, at the change turn, and only while no other node has it open.
static void recover_master() {
  std::string path = master_path(), tmp = temp_master_path(), old = old_master_path();
  if (!platform::file_exists(tmp.c_str()) && !platform::file_exists(old.c_str())) return;
  bool turn = take_master_turn();
  if (platform::file_in_use(path.c_str())) {  // a visit on another node: later
    end_master_turn(turn);
    return;
  }
  bool have_master = platform::file_exists(path.c_str());
  if (platform::file_exists(old.c_str())) {
    if (!have_master) {
      // Renamed away, the new file never made: the old one is the master file.
      if (platform::file_rename(old.c_str(), path.c_str())) {
        platform::dir_sync(path.c_str());
        print("Backgammon Master File restored from master.old.");
      }
    } else {
      // The copy into the new file may have stopped part-way: each game is
      // taken from whichever file wrote it last, in the new file's size.
      int ofd = platform::file_open_exclusive(old.c_str(), platform::OPEN_READ);
      int nfd = platform::file_open_exclusive(path.c_str(), platform::OPEN_READ);
      master_header oh{}, nh{};
      std::vector<game_record> olds, news;
      bool ok = ofd >= 0 && nfd >= 0;
      if (ok) {
        read_header(ofd, &oh);
        read_header(nfd, &nh);
        int ncount = records_in_file(nfd, nh.game_count);
        if (nh.file_version != FILE_VERSION || nh.game_count < 1 || nh.game_count > MAX_SLOTS) {
          nh.game_count = static_cast<int16_t>(records_in_file(ofd, oh.game_count));
          nh.header_spare = oh.header_spare;
        }
        ok = read_records(ofd, records_in_file(ofd, oh.game_count), &olds) && read_records(nfd, ncount, &news);
      }
      if (ok) {
        int count = nh.game_count;
        news.resize(count);
        for (int i = 0; i < count && i < static_cast<int>(olds.size()); i++) {
          if (olds[i].write_time > news[i].write_time) news[i] = olds[i];
        }
      }
      platform::file_close(ofd);
      platform::file_close(nfd);
      if (ok && install_master(path, master_bytes(news, nh.game_count, nh.header_spare)) == INSTALLED) {
        platform::file_remove(old.c_str());
        platform::dir_sync(old.c_str());
        print("Backgammon Master File restored from master.old.");
      }
    }
  }
  if (platform::file_exists(tmp.c_str())) {
    // Complete and in place is how a replacement ends; anything else of it
    // is unfinished, and the master file beside it is whole.
    if (!platform::file_exists(path.c_str())) {
      int fd = platform::file_open_shared(tmp.c_str(), platform::OPEN_READ);
      master_header h{};
      bool whole = fd >= 0 && read_header(fd, &h) && h.file_version == FILE_VERSION && h.game_count >= 1 &&
                   h.game_count <= MAX_SLOTS &&
                   platform::file_size(fd) == HEADER_SIZE + static_cast<int64_t>(RECORD_SIZE) * h.game_count;
      platform::file_close(fd);
      if (whole && platform::file_rename(tmp.c_str(), path.c_str())) platform::dir_sync(path.c_str());
    }
    platform::file_remove(tmp.c_str());
  }
  end_master_turn(turn);
}

// True when another open of the file (another node's visit or maintenance,
// or this process's own visit handle) keeps an exclusive open out.
static bool in_use_elsewhere(const std::string& path) { return platform::file_in_use(path.c_str()); }

bool open_master() {
  file_state& s = files();
  open_share();
  if (s.master_fd >= 0) {
    platform::file_close(s.master_fd);
    s.master_fd = -1;
  }
  if (!share_usable()) return false;
  std::string path = master_path();
  // While the visit holds the file open no change of it can be under way
  // (a change needs the file to itself); what a crash left was recovered
  // when the visit began.
  if (s.visit_fd < 0) recover_master();
  int fd = open_master_shared(platform::OPEN_RW);
  if (fd < 0 && errno == ENOENT) {
    create_master();
    // A new file holds only empty games; the rankings files say so.
    s.game_count = s.max_games;
    write_rankings();
    fd = open_master_shared(platform::OPEN_RW);
  }
  if (fd < 0) {
    report_error("Backgammon Master File Error");
    return false;
  }
  s.master_fd = fd;
  master_header h{};
  read_header(fd, &h);
  if (h.file_version != FILE_VERSION || h.game_count != s.max_games) {
    // Only a new game count, while a caller is in a visit on another node
    // (or this one): resizing under that caller could lose a turn, so the
    // file is used as it is and resized by the first start that finds it free.
    if (h.file_version == FILE_VERSION && h.game_count >= 1 && h.game_count <= MAX_SLOTS &&
        records_in_file(fd, h.game_count) == h.game_count) {
      close_master();
      bool busy = in_use_elsewhere(path);
      fd = s.master_fd = open_master_shared(platform::OPEN_RW);
      if (fd < 0) {
        report_error("Backgammon Master File Error");
        return false;
      }
      if (busy) {
        s.game_count = h.game_count;
        print("Backgammon Master File in use on another node: not resized now.");
        return true;
      }
    }
    s.header_spare = h.header_spare;
    convert_master(records_in_file(fd, h.game_count));
  }
  s.game_count = s.max_games;
  return s.master_fd >= 0;
}

void close_master() {
  file_state& s = files();
  if (s.master_fd >= 0) platform::file_close(s.master_fd);
  s.master_fd = -1;
}

// Requests open and close the file each time, so between them nothing shows
// another node that a caller is in a visit; this handle does, and the
// exclusive open of a conversion elsewhere fails until the visit ends.
void hold_master_for_visit() {
  file_state& s = files();
  if (s.visit_fd >= 0) return;
  // The open the visit began with, kept: no second open of the file.
  if (s.master_fd >= 0) s.visit_fd = platform::file_dup(s.master_fd);
  s.visit_rw = s.visit_fd >= 0;  // master_fd is a read-write open
  if (s.visit_fd < 0) s.visit_fd = open_master_shared(platform::OPEN_READ);
}

void release_master_for_visit() {
  file_state& s = files();
  s.cached_slot = -1;
  if (s.visit_fd >= 0) platform::file_close(s.visit_fd);
  s.visit_fd = -1;
  s.visit_rw = false;
}

// ---- [SECTION] conversion ----

void convert_master(int old_count) {
  file_state& s = files();
  std::string path = master_path();
  close_master();
  release_master_for_visit();
  bool turn = take_master_turn();

  // Exclusive, and held until the new file is in place: no other node reads
  // or writes the old file while its games are copied.
  int fd = platform::file_open_exclusive(path.c_str(), platform::OPEN_READ);
  if (fd < 0) {
    end_master_turn(turn);
    fatal(platform::error_text("Backgammon Master File Error").c_str());
  }
  // Another node may have converted it while this one waited for its turn.
  master_header h{};
  if (!read_header(fd, &h) && platform::file_size(fd) >= HEADER_SIZE) {
    platform::file_close(fd);
    end_master_turn(turn);
    fatal_wait_key("\nUnable to convert/resize Master file.  Press any key to exit.\n");
  }
  if (h.file_version == FILE_VERSION && h.game_count == s.max_games &&
      records_in_file(fd, h.game_count) == h.game_count) {
    platform::file_close(fd);
    end_master_turn(turn);
    s.master_fd = open_master_shared(platform::OPEN_RW);
    if (s.master_fd < 0) fatal(platform::error_text("Backgammon Master File Error").c_str());
    s.game_count = s.max_games;
    return;
  }
  int m = old_count < s.max_games ? old_count : s.max_games;
  std::vector<game_record> records;
  if (!read_records(fd, m, &records)) {
    // A record that cannot be read is not copied as an empty slot: the old
    // file stays, with every game in it.
    platform::file_close(fd);
    end_master_turn(turn);
    fatal_wait_key("\nUnable to convert/resize Master file.  Press any key to exit.\n");
  }
  install_result done = install_master(path, master_bytes(records, s.max_games, s.header_spare));
  std::string why = platform::error_text(done == NOT_RENAMED ? "Backgammon Master File Error"
                                                              : "Backgammon New Master File Error");
  platform::file_close(fd);
  end_master_turn(turn);
  if (done != INSTALLED) fatal(why.c_str());
  // The file now at the name must be the one just made.
  s.master_fd = open_master_shared(platform::OPEN_RW);
  if (s.master_fd < 0) fatal_wait_key("\nUnable to convert/resize Master file.  Press any key to exit.\n");
  read_header(s.master_fd, &h);
  if (h.file_version != FILE_VERSION || h.game_count != s.max_games) {
    fatal_wait_key("\nUnable to convert/resize Master file.  Press any key to exit.\n");
  }
  s.game_count = s.max_games;
  if (!local_mode()) print("Backgammon Master File converted/resized.");
}

// ---- [SECTION] records ----

static int64_t record_offset(int slot) { return HEADER_SIZE + static_cast<int64_t>(RECORD_SIZE) * slot; }

// Reads what the file holds of one record; a record past the end of a short
// file reads as an empty slot.
static bool read_raw(int fd, int slot, game_record* r) {
  uint8_t raw[RECORD_SIZE] = {};
  int64_t have = platform::file_read_upto(fd, record_offset(slot), raw, RECORD_SIZE);
  if (have < 0) return false;
  decode_record(raw, static_cast<size_t>(have), r);
  return true;
}

// True when the record of a game whose lock this process holds may come
// from the one read under that lock: the lock is confirmed as needed first,
// and one taken again after a wait is read again.
static bool cache_good(int slot) {
  file_state& s = files();
  if (s.cached_slot != slot || !s.held[slot] || !s.share_locking || s.share_fd < 0) return false;
  if (confirm_lock(slot)) s.cached_slot = -1;
  return s.cached_slot == slot;
}

static void cache_record(int slot, const game_record& r) {
  file_state& s = files();
  if (slot >= 0 && slot < SHARE_SIZE && s.held[slot] && s.share_locking && s.share_fd >= 0) {
    s.cached_slot = slot;
    s.cached = r;
  } else if (s.cached_slot == slot) {
    s.cached_slot = -1;
  }
}

bool read_record_into(int slot, game_record* out) {
  file_state& s = files();
  if (slot < 0 || slot >= s.game_count) return false;
  if (cache_good(slot)) {
    *out = s.cached;
    return true;
  }
  // Through the visit's handle where there is one: no open per record.
  int fd = s.visit_fd >= 0 ? s.visit_fd : open_master_shared(platform::OPEN_READ);
  if (fd < 0) end_if_lost(master_path());
  if (fd < 0) fatal(platform::error_text("Backgammon Master File Error").c_str());
  game_record r{};
  bool ok = read_raw(fd, slot, &r);
  int e = errno;
  if (fd != s.visit_fd) platform::file_close(fd);
  errno = e;
  if (!ok) end_if_lost(master_path());
  if (!ok) fatal(platform::error_text("Backgammon Master File Error").c_str());
  cache_record(slot, r);
  *out = r;
  return true;
}

bool read_record(int slot) { return read_record_into(slot, &current_record()); }

void write_record(int slot) {
  file_state& s = files();
  // A game this process holds is written only while the lock is still its own.
  confirm_lock(slot);
  // Through the visit's handle where it can write: no open and close per
  // record. The sync is what says the write reached the file there (a
  // network file system may hold writes back, even past the close).
  const bool held = s.visit_fd >= 0 && s.visit_rw;
  int fd = held ? s.visit_fd : open_master_shared(platform::OPEN_RW);
  if (fd < 0) end_if_lost(master_path());
  if (fd < 0) fatal(platform::error_text("Backgammon Master File Error").c_str());
  if (slot < 0 || slot >= s.game_count) {
    if (!held) platform::file_close(fd);
    char msg[96];
    std::snprintf(msg, sizeof msg, "Writing game record %d. Greater than number of games %d.", slot + 1,
                  s.game_count);
    fatal(msg);
  }
  current_record().write_time = platform::local_now();
  uint8_t out[RECORD_SIZE];
  encode_record(current_record(), out);
  bool ok = platform::file_write_at(fd, record_offset(slot), out, RECORD_SIZE);
  int e = errno;
  // A network file system may refuse the write only at the close (or the sync).
  if (!(held ? platform::file_sync(fd) || !ok : platform::file_close_checked(fd)) && ok) {
    ok = false;
    e = errno;
  }
  errno = e;
  // A write that did not reach the file must not pass for one that did.
  if (!ok) files().cached_slot = -1;
  if (!ok) end_if_lost(master_path());
  if (!ok) fatal(platform::error_text("Backgammon Master File Error").c_str());
  cache_record(slot, current_record());
}

bool read_record_at(int slot, game_record* r) {
  file_state& s = files();
  if (slot < 0 || slot >= s.game_count || s.master_fd < 0) return false;
  if (read_raw(s.master_fd, slot, r)) return true;
  end_if_lost(master_path());
  return false;
}

bool write_record_at(int slot, const game_record& r) {
  file_state& s = files();
  if (slot < 0 || slot >= s.game_count || s.master_fd < 0) return false;
  uint8_t out[RECORD_SIZE];
  encode_record(r, out);
  if (s.cached_slot == slot) s.cached_slot = -1;
  if (platform::file_write_at(s.master_fd, record_offset(slot), out, RECORD_SIZE)) return true;
  end_if_lost(master_path());
  return false;
}

bool scan_records(void (*each)(int slot, game_record& r, void* ctx), void* ctx) {
  file_state& s = files();
  int fd = scan_fd();
  if (fd < 0) return false;
  // One read, as far as the file goes: no size asked first.
  size_t want = static_cast<size_t>(RECORD_SIZE) * s.game_count;
  s.scan.resize(want);
  int64_t have = want ? platform::file_read_upto(fd, HEADER_SIZE, s.scan.data(), want) : 0;
  if (have < 0) return false;
  // Every field is decoded (or zeroed) for each slot. The scans look at the
  // slots' fields, never at their game data, which is not decoded.
  game_record r{};
  for (int slot = 0; slot < s.game_count; slot++) {
    int64_t off = static_cast<int64_t>(RECORD_SIZE) * slot;
    int64_t n = have - off < 0 ? 0 : have - off < REPLY_RECORD_SIZE ? have - off : REPLY_RECORD_SIZE;
    if (n == REPLY_RECORD_SIZE) decode_record_fields(s.scan.data() + off, &r);
    else decode_record(s.scan.data() + off, static_cast<size_t>(n), &r);
    each(slot, r, ctx);
  }
  return true;
}

// ---- [SECTION] share file and locks ----

void open_share() {
  file_state& s = files();
  if (!s.share_locking || s.share_fd >= 0) return;
  std::string path = share_path();
  int fd = platform::file_open_shared(path.c_str(), platform::OPEN_READ);
  if (fd < 0 && errno == ENOENT) {
    int c = platform::file_open_shared(path.c_str(), platform::OPEN_RW | platform::OPEN_CREATE);
    bool ok = c >= 0;
    if (ok) {
      uint8_t zeros[SHARE_SIZE] = {};
      ok = platform::file_write_at(c, 0, zeros, SHARE_SIZE);
      platform::file_close(c);
    }
    if (!ok) {
      if (has_log_hook()) log_file_error(path, "share file not created");
      report_error("Backgammon Share File Error");
    }
    fd = platform::file_open_shared(path.c_str(), platform::OPEN_READ);
  }
  if (fd < 0) {
    report_error("Backgammon Share File Error");
    // A share file that is there but cannot be opened is another node's
    // lock table all the same: going on without it would let two nodes into
    // one game. Only a share file that could not be made at all leaves
    // locking off.
    s.share_unusable = platform::file_exists(path.c_str());
    s.share_locking = 0;
    return;
  }
  s.share_fd = fd;
  // A descriptor that cannot carry a lock (the file opens read-only: another
  // owner, mode 0444) would take every lock as refused by the system, which
  // is no lock at all.
  if (platform::lock_byte(fd, MASTER_CHANGE_LOCK + 1) == platform::LOCK_FAILED) {
    s.share_unusable = true;
  } else {
    platform::unlock_byte(fd, MASTER_CHANGE_LOCK + 1);
  }
}

bool share_usable() {
  file_state& s = files();
  open_share();
  if (!s.share_unusable) return true;
  std::string text = "Backgammon Share File Error: " + share_path() +
                     " cannot be locked. Every node's door must be able to open it for reading and writing: "
                     "give it the group the doors run in, with group read and write "
                     "(chgrp bbs share.tvx; chmod 660 share.tvx), never write access for everyone.";
  print(text.c_str());
  return false;
}

void close_share() {
  file_state& s = files();
  if (s.share_fd >= 0) platform::file_close(s.share_fd);  // its locks go with it
  s.share_fd = -1;
  std::memset(s.held, 0, sizeof s.held);
}

// A lock taken over a network file system is only as good as the server's
// memory of it: a server that lost touch with this node gives it to the next
// node that asks. Before a write that follows a wait longer than this, the
// lock is taken again; a byte that another node now holds is a lost lock.
static constexpr int64_t LOCK_TRUST_MS = 2000;

bool confirm_lock(int n) {
  file_state& s = files();
  if (n < 0 || n >= SHARE_SIZE || !s.held[n] || !s.share_locking || s.share_fd < 0) return false;
  int64_t now = platform::clock_ms();
  if (now - s.confirmed_at[n] < LOCK_TRUST_MS) return false;
  platform::lock_result r = platform::lock_byte(s.share_fd, n);
  if (r == platform::LOCK_OK) {
    s.confirmed_at[n] = now;
    return true;
  }
  if (r == platform::LOCK_HELD) {
    char what[96];
    std::snprintf(what, sizeof what, "%s (the lock of game %d, taken over by another node)", share_path().c_str(),
                  n + 1);
    errno = ENOLCK;
    files_unreachable(what);
  }
  // Any failure to confirm it is a lock that may be lost.
  if (!platform::file_error_lost(errno)) errno = ENOLCK;
  files_unreachable(share_path());
}

bool lock_slot(int n) {
  file_state& s = files();
  if (n < 0 || n >= SHARE_SIZE) return false;
  if (s.share_unusable) return false;
  if (!s.share_locking || s.share_fd < 0) {
    s.held[n] = true;  // alone on the files: the game is this process's
    return true;
  }
  // Held elsewhere, or refused by the system: either way not taken; a share
  // that is gone ends the visit.
  platform::lock_result r = platform::lock_byte(s.share_fd, n);
  if (r == platform::LOCK_FAILED) end_if_lost(share_path());
  if (r != platform::LOCK_OK) return false;
  s.held[n] = true;
  s.confirmed_at[n] = platform::clock_ms();
  return true;
}

void unlock_slot(int n) {
  file_state& s = files();
  if (n < 0 || n >= SHARE_SIZE) return;
  if (s.share_locking && s.share_fd >= 0) platform::unlock_byte(s.share_fd, n);
  s.held[n] = false;
  if (s.cached_slot == n) s.cached_slot = -1;
}

bool lock_held_here(int n) { return n >= 0 && n < SHARE_SIZE && files().held[n]; }

bool probe_lock(int n, bool* taken) {
  *taken = false;
  if (lock_held_here(n)) return true;  // our own caller's game: re-locking would be a no-op
  if (!lock_slot(n)) return false;
  *taken = lock_held_here(n);
  return true;
}

}  // namespace service
