// The service's state, its start-up, and the master and share files: open,
// create, convert and resize, single-record reads and writes, and the
// one-byte share-file locks through which several door processes keep out
// of each other's games.
//
// [SECTION] state and hooks
// [SECTION] start-up
// [SECTION] master file
// [SECTION] conversion
// [SECTION] records
// [SECTION] share file and locks
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/rnd.h"
#include "service/service.h"

namespace service {

// ---- [SECTION] state and hooks ----

// The service's state and hooks: one instance per process, owned here.
static service_state g_svc;
static service_hooks g_hooks{};
static bool g_initialised = false;

service_state& svc() {
  if (!g_initialised) {
    g_initialised = true;
    g_svc.master_fd = g_svc.share_fd = g_svc.msg_fd = g_svc.visit_fd = -1;
  }
  return g_svc;
}

void set_hooks(const service_hooks& hooks) { g_hooks = hooks; }

// Every notice is a line of its own: the host gets it with its line end.
void print(const char* text) {
  size_t n = std::strlen(text);
  std::string line(text, n);
  if (n == 0 || text[n - 1] != '\n') line += '\n';
  if (g_hooks.print) {
    g_hooks.print(line.c_str());
    return;
  }
  std::fputs(line.c_str(), stderr);
}

// Shown to the caller as well as on the local console where the host can.
void show_text(const char* text) {
  if (g_hooks.show_text) g_hooks.show_text(text); else print(text);
}
void clear_local() {
  if (g_hooks.clear_local) g_hooks.clear_local();
}
int host_time_left() { return g_hooks.time_left ? g_hooks.time_left() : 10; }
int host_minutes_to_event() { return g_hooks.minutes_to_event ? g_hooks.minutes_to_event() : 20; }
bool caller_ansi() { return g_hooks.caller_ansi ? g_hooks.caller_ansi() : true; }

void fatal(const char* message) {
  close_share();
  if (g_hooks.fatal) g_hooks.fatal(message);
  print("");
  print(message);
  std::exit(1);
}

void fatal_wait_key(const char* message) {
  close_share();
  print(message);
  if (g_hooks.wait_key) g_hooks.wait_key();
  std::exit(1);
}

// "Backgammon Master File Error: <system text>"
static void report_error(const char* prefix) { print(platform::error_text(prefix).c_str()); }

// ---- [SECTION] start-up ----

void set_caller_name(const char* name) { set_text(svc().caller_name, NAME_SIZE, name); }
void set_trace(bool on) { svc().trace = on; }
bool trace_on() { return svc().trace; }

void service_init(const std::string& home_dir, const config::door_config& cfg,
                  const char* caller_name, bool local_mode) {
  service_state& s = svc();
  close_msg_stream();
  if (s.master_fd >= 0) platform::file_close(s.master_fd);
  if (s.share_fd >= 0) platform::file_close(s.share_fd);
  if (s.visit_fd >= 0) platform::file_close(s.visit_fd);
  s.record = game_record{};
  std::memset(s.status_table, 0, sizeof s.status_table);
  std::memset(s.activity_day, 0, sizeof s.activity_day);
  std::memset(s.held, 0, sizeof s.held);
  std::memset(s.request_buf, 0, sizeof s.request_buf);
  s.cfg = cfg;
  // The configuration is the sysop's, but a slot count outside what the
  // share file can lock would make every lock fail.
  s.max_games = cfg.max_games;
  if (s.max_games < 1 || s.max_games > MAX_SLOTS) s.max_games = 200;
  s.game_count = 0;
  s.header_spare = HEADER_SPARE;
  set_caller_name(caller_name);
  s.share_locking = 1;
  s.master_fd = s.share_fd = s.msg_fd = s.visit_fd = -1;
  s.home_dir = home_dir;
  for (char& c : s.home_dir) if (c == '\\') c = '/';
  if (!s.home_dir.empty() && s.home_dir.back() != '/') s.home_dir += '/';
  s.local_mode = local_mode;
  s.trace = cfg.local_display != 0;
  s.visit_now = platform::local_now();
  s.request_len = 0;
  s.request_code = 0;
  s.current_slot = 0;
  s.msg_pos = 0;
  s.msg_header_pending = false;
  s.msg_seat = 0;
  s.msg_last = msg_header{};
}

void load_and_init(const std::string& home_dir, const char* caller_name, bool local_mode) {
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  std::string dir = home_dir;
  for (char& c : dir) if (c == '\\') c = '/';
  if (!dir.empty() && dir.back() != '/') dir += '/';
  config::read_door_config(dir + config::DOOR_CONFIG_NAME, &cfg);
  service_init(dir, cfg, caller_name, local_mode);
}

bool local_start(const std::string& home_dir, const char* caller_name) {
  load_and_init(home_dir, caller_name, true);
  platform::randomize();
  if (!open_master()) return false;
  start_of_visit_purge();
  lnk::set_mode(lnk::LINK_LOCAL);
  lnk::set_local_dispatcher(dispatch_one);
  return true;
}

// ---- [SECTION] master file ----

std::string master_path() { return svc().home_dir + "master.tvx"; }
std::string share_path() { return svc().home_dir + "share.tvx"; }
static std::string old_master_path() { return svc().home_dir + "master.old"; }

std::string message_path(int slot) {
  char name[32];
  std::snprintf(name, sizeof name, "MSGS%04d.TVX", (slot + 1) % 10000);
  return svc().home_dir + name;
}

// Writes header and `count` empty records to a new file; false on failure.
static bool write_empty_master(const std::string& path, int count, int16_t spare) {
  int fd = platform::file_open_shared(path.c_str(),
                                      platform::OPEN_RW | platform::OPEN_CREATE | platform::OPEN_TRUNC);
  if (fd < 0) return false;
  std::vector<uint8_t> bytes(HEADER_SIZE + static_cast<size_t>(RECORD_SIZE) * count, 0);
  encode_header(master_header{FILE_VERSION, static_cast<int16_t>(count), spare}, bytes.data());
  bool ok = platform::file_write_at(fd, 0, bytes.data(), bytes.size());
  platform::file_close(fd);
  return ok;
}

void create_master() {
  service_state& s = svc();
  if (!write_empty_master(master_path(), s.max_games, s.header_spare)) {
    fatal_wait_key("\nUnable to create Master file.  Press any key to exit.\n");
  }
  if (!s.local_mode) print("Backgammon Master File created.");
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

// True when another open of the file (another node's visit or maintenance,
// or this process's own visit handle) keeps an exclusive open out.
static bool in_use_elsewhere(const std::string& path) {
  int fd = platform::file_open_exclusive(path.c_str(), platform::OPEN_READ);
  if (fd >= 0) {
    platform::file_close(fd);
    return false;
  }
  return errno == EACCES;
}

bool open_master() {
  service_state& s = svc();
  open_share();
  if (s.master_fd >= 0) {
    platform::file_close(s.master_fd);
    s.master_fd = -1;
  }
  std::string path = master_path();
  int fd = platform::file_open_shared(path.c_str(), platform::OPEN_RW);
  if (fd < 0 && errno == ENOENT) {
    create_master();
    // A new file holds only empty games; the rankings files say so.
    s.game_count = s.max_games;
    write_rankings();
    fd = platform::file_open_shared(path.c_str(), platform::OPEN_RW);
  }
  if (fd < 0) {
    report_error("Backgammon Master File Error");
    return false;
  }
  s.master_fd = fd;
  uint8_t head[HEADER_SIZE] = {};
  master_header h{};
  if (platform::file_read_at(fd, 0, head, HEADER_SIZE)) decode_header(head, &h);
  if (h.file_version != FILE_VERSION || h.game_count != s.max_games) {
    // Only a new game count, while a caller is in a visit on another node
    // (or this one): resizing under that caller could lose a turn, so the
    // file is used as it is and resized by the first start that finds it free.
    if (h.file_version == FILE_VERSION && h.game_count >= 1 && h.game_count <= MAX_SLOTS &&
        records_in_file(fd, h.game_count) == h.game_count) {
      close_master();
      bool busy = in_use_elsewhere(path);
      fd = s.master_fd = platform::file_open_shared(path.c_str(), platform::OPEN_RW);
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
  service_state& s = svc();
  if (s.master_fd >= 0) platform::file_close(s.master_fd);
  s.master_fd = -1;
}

// Requests open and close the file each time, so between them nothing shows
// another node that a caller is in a visit; this handle does, and the
// exclusive open of a conversion elsewhere fails until the visit ends.
void hold_master_for_visit() {
  service_state& s = svc();
  if (s.visit_fd < 0) s.visit_fd = platform::file_open_shared(master_path().c_str(), platform::OPEN_READ);
}

void release_master_for_visit() {
  service_state& s = svc();
  if (s.visit_fd >= 0) platform::file_close(s.visit_fd);
  s.visit_fd = -1;
}

// ---- [SECTION] conversion ----

// Puts the previous master file back under its own name and ends the program.
static void restore_and_die(const char* prefix, bool wait_key) {
  std::string msg = platform::error_text(prefix);
  platform::file_remove(master_path().c_str());
  platform::file_rename(old_master_path().c_str(), master_path().c_str());
  if (wait_key) fatal_wait_key("\nUnable to convert/resize Master file.  Press any key to exit.\n");
  fatal(msg.c_str());
}

void convert_master(int old_count) {
  service_state& s = svc();
  std::string path = master_path(), old_path = old_master_path();
  close_master();
  release_master_for_visit();

  // Exclusive open: no other node may have the file open while it is replaced.
  int fd = platform::file_open_exclusive(path.c_str(), platform::OPEN_RW);
  if (fd < 0) fatal(platform::error_text("Backgammon Master File Error").c_str());
  platform::file_close(fd);

  if (!platform::file_rename(path.c_str(), old_path.c_str())) {
    fatal(platform::error_text("Backgammon Master File Error").c_str());
  }
  if (!write_empty_master(path, s.max_games, s.header_spare)) {
    restore_and_die("Backgammon New Master File Error", false);
  }
  int nfd = platform::file_open_exclusive(path.c_str(), platform::OPEN_RW);
  if (nfd < 0) restore_and_die("Backgammon New Master File Error", false);
  int ofd = platform::file_open_exclusive(old_path.c_str(), platform::OPEN_READ);
  if (ofd < 0) {
    platform::file_close(nfd);
    restore_and_die("Backgammon Old Master File Error", false);
  }
  int m = old_count < s.max_games ? old_count : s.max_games;
  int64_t old_size = platform::file_size(ofd);
  bool ok = true;
  for (int i = 0; i < m && ok; i++) {
    int64_t off = HEADER_SIZE + static_cast<int64_t>(RECORD_SIZE) * i;
    uint8_t raw[RECORD_SIZE] = {};
    size_t have = old_size - off >= RECORD_SIZE ? RECORD_SIZE
                  : old_size > off            ? static_cast<size_t>(old_size - off) : 0;
    // A record that cannot be read is not copied as an empty slot: the old
    // file goes back under its name instead, with every game in it.
    if (have && !platform::file_read_at(ofd, off, raw, have)) {
      ok = false;
      break;
    }
    // Field by field, so a record of an older layout is copied through the table.
    game_record r{};
    decode_record(raw, have, &r);
    uint8_t out[RECORD_SIZE];
    encode_record(r, out);
    ok = platform::file_write_at(nfd, off, out, RECORD_SIZE);
  }
  platform::file_close(ofd);
  platform::file_close(nfd);
  if (!ok) restore_and_die("Backgammon New Master File Error", true);
  s.master_fd = platform::file_open_shared(path.c_str(), platform::OPEN_RW);
  if (s.master_fd < 0) restore_and_die("Backgammon New Master File Error", true);
  platform::file_remove(old_path.c_str());
  s.game_count = s.max_games;
  if (!s.local_mode) print("Backgammon Master File converted/resized.");
}

// ---- [SECTION] records ----

static int64_t record_offset(int slot) { return HEADER_SIZE + static_cast<int64_t>(RECORD_SIZE) * slot; }

// Reads what the file holds of one record; a record past the end of a short
// file reads as an empty slot.
static bool read_raw(int fd, int slot, game_record* r) {
  uint8_t raw[RECORD_SIZE] = {};
  int64_t size = platform::file_size(fd);
  int64_t off = record_offset(slot);
  size_t have = size - off >= RECORD_SIZE ? RECORD_SIZE : size > off ? static_cast<size_t>(size - off) : 0;
  if (have && !platform::file_read_at(fd, off, raw, have)) return false;
  decode_record(raw, have, r);
  return true;
}

bool read_record_into(int slot, game_record* out) {
  service_state& s = svc();
  if (slot < 0 || slot >= s.game_count) return false;
  int fd = platform::file_open_shared(master_path().c_str(), platform::OPEN_READ);
  if (fd < 0) fatal(platform::error_text("Backgammon Master File Error").c_str());
  game_record r{};
  bool ok = read_raw(fd, slot, &r);
  platform::file_close(fd);
  if (!ok) fatal(platform::error_text("Backgammon Master File Error").c_str());
  *out = r;
  return true;
}

bool read_record(int slot) { return read_record_into(slot, &svc().record); }

void write_record(int slot) {
  service_state& s = svc();
  int fd = platform::file_open_shared(master_path().c_str(), platform::OPEN_RW);
  if (fd < 0) fatal(platform::error_text("Backgammon Master File Error").c_str());
  if (slot < 0 || slot >= s.game_count) {
    platform::file_close(fd);
    char msg[96];
    std::snprintf(msg, sizeof msg, "Writing game record %d. Greater than number of games %d.", slot + 1,
                  s.game_count);
    fatal(msg);
  }
  s.record.write_time = platform::local_now();
  uint8_t out[RECORD_SIZE];
  encode_record(s.record, out);
  bool ok = platform::file_write_at(fd, record_offset(slot), out, RECORD_SIZE);
  platform::file_close(fd);
  // A write that did not reach the file must not pass for one that did.
  if (!ok) fatal(platform::error_text("Backgammon Master File Error").c_str());
}

bool read_record_at(int slot, game_record* r) {
  service_state& s = svc();
  if (slot < 0 || slot >= s.game_count || s.master_fd < 0) return false;
  return read_raw(s.master_fd, slot, r);
}

bool write_record_at(int slot, const game_record& r) {
  service_state& s = svc();
  if (slot < 0 || slot >= s.game_count || s.master_fd < 0) return false;
  uint8_t out[RECORD_SIZE];
  encode_record(r, out);
  return platform::file_write_at(s.master_fd, record_offset(slot), out, RECORD_SIZE);
}

// ---- [SECTION] share file and locks ----

void open_share() {
  service_state& s = svc();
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
    if (!ok) report_error("Backgammon Share File Error");
    fd = platform::file_open_shared(path.c_str(), platform::OPEN_READ);
  }
  if (fd < 0) {
    report_error("Backgammon Share File Error");
    s.share_locking = 0;
    return;
  }
  s.share_fd = fd;
}

void close_share() {
  service_state& s = svc();
  if (s.share_fd >= 0) platform::file_close(s.share_fd);  // its locks go with it
  s.share_fd = -1;
  std::memset(s.held, 0, sizeof s.held);
}

bool lock_slot(int n) {
  service_state& s = svc();
  if (n < 0 || n >= SHARE_SIZE) return false;
  if (!s.share_locking || s.share_fd < 0) return true;
  platform::lock_result r = platform::lock_byte(s.share_fd, n);
  if (r == platform::LOCK_HELD) return false;
  if (r == platform::LOCK_OK) s.held[n] = true;
  return true;  // any other failure counts as success, as DOS's did
}

void unlock_slot(int n) {
  service_state& s = svc();
  if (n < 0 || n >= SHARE_SIZE) return;
  if (s.share_locking && s.share_fd >= 0) platform::unlock_byte(s.share_fd, n);
  s.held[n] = false;
}

bool lock_held_here(int n) { return n >= 0 && n < SHARE_SIZE && svc().held[n]; }

bool probe_lock(int n, bool* taken) {
  *taken = false;
  if (lock_held_here(n)) return true;  // our own caller's game: re-locking would be a no-op
  if (!lock_slot(n)) return false;
  *taken = lock_held_here(n);
  return true;
}

}  // namespace service
