// The game service: one module that keeps every game of an installation in
// the master file, answers the link's requests one at a time (the door's
// request loop, or one request per call in local mode), classifies games
// for the calling player, places and starts matches, keeps the players'
// message files and rewrites the rankings files.
//
// Start-up in any program:
//   service_init(home_dir, cfg, caller_name, local_mode)  (or load_and_init)
//   open_master()                 (false: report printed, end the visit)
//   start_of_visit_purge()
//   dispatch_requests()  in the door  /  register_local() and let the link call dispatch_one().
// The console hooks say where the service's notices go (each a whole line,
// ending in "\n"); without them they go to standard error.
//
// Sysop maintenance works through: open_master / close_master, game count in
// svc().game_count, read_record_at / write_record_at (through master_fd,
// write_time untouched), read_record / write_record (stamps write_time),
// probe_lock / unlock_slot ("in use" when false), message_path, write_rankings.
#pragma once
#include <cstdint>
#include <string>

#include "config/door_config.h"
#include "config/door_extras.h"
#include "link/payloads.h"
#include "service/record.h"

namespace service {

// ---- what the service prints, and what it asks of its host ----
struct service_hooks {
  void (*print)(const char* text);          // the local console (door) or text screen (client)
  void (*show_text)(const char* text);      // door: to the caller and the local console
  void (*clear_local)();                    // door: clear the local screen after SendRankings
  int (*time_left)();                       // door host: minutes left in the visit
  int (*minutes_to_event)();                // door host: minutes to the BBS's next event
  bool (*caller_ansi)();                    // drop file: the caller uses ANSI graphics
  void (*fatal)(const char* message);       // door: the visit's fatal end (exit reason 2, exit 1); must not return
  int (*wait_key)();                        // "Press any key to exit." waits with it
  void (*log)(const char* event);           // door: one line of the sysop's log (no line end)
};
void set_hooks(const service_hooks& hooks);

// ---- the service's state: one per process, owned by service/master.cpp ----
struct service_state {
  game_record record;                 // the current record
  int16_t game_count;                 // slots of the open master file
  int16_t max_games;                  // from the door configuration
  int16_t header_spare;               // carried into a converted file
  int8_t status_table[MAX_SLOTS];     // caller-relative status per slot
  uint16_t activity_day[MAX_SLOTS];   // day of the last activity per slot
  char caller_name[NAME_SIZE];
  int16_t share_locking;              // 1 while share-file locks are in use
  bool share_unusable;                // the share file is there but takes no lock: no visit
  int master_fd;                      // whole-file scans and OpenMaster..CloseMaster
  int visit_fd;                       // held through a door visit (hold_master_for_visit)
  int share_fd;
  bool held[SHARE_SIZE];              // share-file bytes this process has locked
  std::string home_dir;               // "" or ends with "/"
  bool local_mode;
  bool trace;                         // the trace line of every request
  config::door_config cfg;
  int32_t visit_now;                  // local_now at the start of the visit's purge

  // request handling
  uint8_t request_buf[1200];
  int16_t request_len;
  uint8_t request_code;
  int16_t current_slot;

  // message files
  int msg_fd;                         // the open message file, -1 none
  int64_t msg_pos;                    // its read or append position
  bool msg_header_pending;            // MsgHeader seen, text not yet appended
  uint8_t msg_pending[MSG_HEADER_SIZE];
  int16_t msg_seat;                   // 0-based seat of the reader (SendMsg .. SendMsgPtr)
  msg_header msg_last;                // the header SendMsg returned
};
service_state& svc();

// Resets every field, takes the configuration, the directory of the
// service's files ("" or ending in "/"; "\\" becomes "/") and the caller.
void service_init(const std::string& home_dir, const config::door_config& cfg,
                  const char* caller_name, bool local_mode);
// The settings in dir's TVXDOOR.CFG (dir "" or ending in "/"), the service's
// defaults for what it lacks. Without a usable game count (no file, a
// damaged one, a value out of range) an existing master file in dir keeps
// its size: the default would shrink a larger one and delete the games above.
config::door_config read_settings(const std::string& dir);
// service_init after read_settings of home_dir.
void load_and_init(const std::string& home_dir, const char* caller_name, bool local_mode);
void set_caller_name(const char* name);   // cut to 25 characters
void set_trace(bool on);                  // F9 in the door; local_display at start
bool trace_on();

// Local mode in tvxterm / tvxboard: init from the directory's TVXDOOR.CFG,
// seed the random generator, open (create) the master file, purge, put the
// link in local mode and register dispatch_one with its exchange. False when
// the master file cannot be opened.
bool local_start(const std::string& home_dir, const char* caller_name);

// ---- files ----
std::string master_path();
std::string share_path();
std::string message_path(int slot);       // home_dir + "MSGS%04d.TVX" of game slot + 1

bool open_master();     // opens the share file, creates or converts the master file
void open_share();      // once per process; failure turns locking off
// False (the reason printed) when the share file is there but cannot be
// locked: two nodes could then hold one game, so no visit may begin.
bool share_usable();
void close_master();    // master_fd only (CloseMaster)
void hold_master_for_visit();     // keeps another node from converting the file meanwhile
void release_master_for_visit();
void close_share();     // at the end of the process, and before a fatal end
void create_master();
void convert_master(int old_count);

// Single records, each call through a handle of its own.
bool read_record(int slot);               // false (record unchanged) for a slot outside the file
bool read_record_into(int slot, game_record* r);   // the same into another record
void write_record(int slot);              // stamps write_time; a slot outside the file is fatal
// Through master_fd, without touching write_time (scans, maintenance).
bool read_record_at(int slot, game_record* r);
bool write_record_at(int slot, const game_record& r);
// Whole-file scans (the purge, the rankings): every record through master_fd
// in one read into a buffer kept for the next scan, then each(slot, record)
// in slot order, the record without its game data (bytes 0-135); slots a
// short file lacks read as empty. False (each never
// called) when the file cannot be read.
bool scan_records(void (*each)(int slot, game_record& r, void* ctx), void* ctx);

// Share-file locks: true = this process holds the byte now; false = another
// process holds it ("in use"). Without share locking every lock succeeds.
bool lock_slot(int n);
void unlock_slot(int n);
bool lock_held_here(int n);
// Before a write under a held lock: after a wait the lock is taken again,
// and a lock that is no longer this process's ends the visit
// (files_unreachable).
void confirm_lock(int n);
// A lost file system (a network share gone, a lock its server forgot): the
// caller is told FILES_LOST_TEXT, the log names `path` and errno's text, and
// the visit ends before anything more is written.
extern const char* const FILES_LOST_TEXT;
[[noreturn]] void files_unreachable(const std::string& path);
// Waits up to `tries` hundredths of a second for a lock byte past the share
// file's end, through which nodes take turns at a whole-file job; false when
// not taken (then, or without share locking, the job goes ahead alone).
bool take_share_turn(int byte, int tries);
// Probes a lock before a rewrite: true when this process may write the slot.
// *taken says whether the probe took the lock (release it with unlock_slot).
bool probe_lock(int n, bool* taken);

// ---- status and lifecycle (status.cpp) ----
void compute_status(int slot);                            // on `record`
void compute_status_of(game_record& r, int slot);         // on any record of that slot
void start_of_visit_purge();
// The status table from the master file as it is now (other callers' joins
// and moves since the visit began), on the visit's clock; nothing purged.
void refresh_status_table();
int place_new_match(const uint8_t* request, int len);     // 0 or the first game number
uint8_t new_match_reply(int game_number);                 // the one-byte reply
int caller_seat_of(const game_record& r);                 // last matching seat, 0 none
int seats_of(const game_record& r);                       // player_count, at most 2

// ---- rankings (rankings.cpp) ----
void write_rankings();
// A rankings file that a rebuild could not write (a full disk) is removed
// then; the next visit calls this, and a missing file is written again.
void rebuild_missing_rankings();
std::string rankings_text(bool ansi);     // one file's text (CR LF) from the master file, nothing written

// ---- requests (handlers.cpp) ----
void dispatch_one();                      // one request from the local exchange
void dispatch_requests();                 // the door: until QuitProg
void handle_request(uint8_t code, const uint8_t* data, int len);  // one request already received
std::string trace_line(uint8_t code, const uint8_t* buf, int len);

// Writing the current game from a request: the record is read again and
// only the named fields are taken from `record` (FIELDS_TURN: the pending
// end of turn, if any), so no handler writes back another node's older copy.
enum record_fields { FIELDS_POSITION = 1, FIELDS_MESSAGES = 2, FIELDS_WINNER = 4, FIELDS_TURN = 8 };
void write_current_fields(int fields);
// True when this connection holds the current game's lock (LockGame).
bool caller_holds_current();

// ---- messages (messages.cpp) ----
void msg_header_request();
void msg_data_request();
void send_msg_request();
void send_msg_txt_request();
void send_msg_ptr_request();
void close_msg_stream();

// ---- bounds on what one caller may ask (bounds.cpp) ----
inline constexpr int MIN_MATCH_GAMES = 1, MAX_MATCH_GAMES = 11;  // the lobby's choices
inline constexpr int MIN_FORFEIT_DAYS = 3, MAX_FORFEIT_DAYS = 30;
inline constexpr int MAX_WRONG_PASSWORDS = 3;  // per game and visit
void bounds_reset();                           // by service_init: this visit's tries, the sysop's limits
const config::door_extras& door_limits();      // TVXRATE.CFG's, as read by service_init
// Why a new match's settings are refused (nullptr: they are the lobby's).
const char* new_match_refusal(const lnk::new_game_request& ng);
// Games whose only player is the caller, waiting for an opponent (stored 7 or 8).
int games_waiting_of_caller();
// ChangeJoin's password: false once MAX_WRONG_PASSWORDS wrong ones were
// given for the slot in this visit; a wrong one is logged and paid for with a pause.
bool join_tries_left(int slot);
void join_password_wrong(int slot);
// Why no further note goes into the open message file (nullptr: it may).
const char* note_refusal(int fd);

// ---- the sysop's log (events.cpp) ----
// One event a line through the log hook (the door's log: timestamp, node and
// caller are the host's); without a hook (local mode, tests) events go
// nowhere, except file errors, which are printed as notices instead.
void log_event(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A file the service could not write: "file error: <path>: <what>: <system text of errno>".
void log_file_error(const std::string& path, const char* what);
// Removes what write_file_atomic left behind when a door was killed while it
// wrote the rankings, ratings or TVXRATE.CFG (name.XXXXXX, a minute old).
void remove_leftover_temps();
// A request refused by a rule or a bound: "game N: refused <request>: <why>"
// (slot -1: no game). Nothing of the record changes with it.
void log_refused(int slot, const char* request, const char* why);

// ---- the host, through the hooks ----
void print(const char* text);             // the console hook, or standard error
void show_text(const char* text);
void clear_local();
int host_time_left();                     // 10 without a door host
int host_minutes_to_event();              // 20 without a door host
bool caller_ansi();
[[noreturn]] void fatal(const char* message);
[[noreturn]] void fatal_wait_key(const char* message);  // prints, waits for a key, exit 1

}  // namespace service
