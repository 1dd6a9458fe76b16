// The master and share files: open, create, convert and resize; single
// records read and written whole; whole-file scans; and the one-byte
// share-file locks through which several door processes (on one machine or
// several sharing the directory) keep out of each other's games.
//
// Start-up in any program: service_init (context.h), open_master() (false:
// report printed, end the visit), start_of_visit_purge() (status.h), then
// the requests (handlers.h).
//
// Sysop maintenance works through: open_master / close_master, game_count(),
// read_record_at / write_record_at (through the open master file,
// write_time untouched), read_record / write_record (stamps write_time),
// probe_lock / unlock_slot ("in use" when false), message_path.
#pragma once
#include <string>

#include "service/record.h"

namespace service {

std::string master_path();
std::string share_path();
std::string message_path(int slot);  // home_dir + "MSGS%04d.TVX" of game slot + 1

bool open_master();  // opens the share file, creates or converts the master file
void open_share();   // once per context; failure turns locking off
// False (the reason printed) when the share file is there but cannot be
// locked: two nodes could then hold one game, so no visit may begin.
bool share_usable();
void close_master();           // the scans' handle only (CloseMaster)
bool master_is_open();         // between open_master and close_master
bool master_in_hand();         // open, or held for the visit: a scan needs no open_master
void hold_master_for_visit();  // keeps another node from converting the file meanwhile
void release_master_for_visit();
void close_share();  // at the end of the visit, and before a fatal end
void create_master();
void convert_master(int old_count);

int game_count();      // slots of the open master file (0 before open_master)
int share_handle();    // the share file's descriptor, -1 none
bool share_locking();  // false: no share file could be made, every lock succeeds

// Single records. While this process holds a game's lock its record is
// read from the file once, then kept (write_record keeps what it wrote).
bool read_record(int slot);  // into current_record(); false (unchanged) for a slot outside the file
bool read_record_into(int slot, game_record* r);  // the same into another record
void write_record(int slot);  // current_record(); stamps write_time; a slot outside the file is fatal
// Through the open master file, without touching write_time (scans, maintenance).
bool read_record_at(int slot, game_record* r);
bool write_record_at(int slot, const game_record& r);
// Whole-file scans (the purge, the rankings): every record of the open
// master file in one read into a buffer kept for the next scan, then
// each(slot, record) in slot order, the record without its game data (bytes
// 0-135); slots a short file lacks read as empty. False (each never
// called) when the file cannot be read.
bool scan_records(void (*each)(int slot, game_record& r, void* ctx), void* ctx);

// Share-file locks: true = this process holds the byte now; false = another
// process holds it ("in use"). Without share locking every lock succeeds.
bool lock_slot(int n);
void unlock_slot(int n);
bool lock_held_here(int n);
// Before a write under a held lock: after a wait the lock is taken again,
// and a lock that is no longer this process's ends the visit
// (files_unreachable). True when it was taken again: what was read under
// it before may have changed meanwhile.
bool confirm_lock(int n);
// A lost file system (a network share gone, a lock its server forgot): the
// caller is told what of the turn is stored (files_lost_text), the log
// names `path` and errno's text, and the visit ends before anything more is
// written.
extern const char* const FILES_LOST_TEXT;          // the turn is not in the files
extern const char* const FILES_LOST_HISTORY_TEXT;  // it is, but its history line is not
extern const char* const FILES_LOST_AFTER_TEXT;    // it is, but a later write is not
[[noreturn]] void files_unreachable(const std::string& path);
// The request's record write has stored the caller's turn, whose history
// line goes to `history`; cleared as each request begins.
void note_turn_stored(const std::string& history);
void clear_turn_stored();
// What the caller is told when `path` is lost now, and the same for the
// sysop's log ("its writes not stored", ...).
const char* files_lost_text(const std::string& path);
const char* files_lost_outcome();
// The caller told `text`: as the door's notice when the client takes one,
// else as text on the line (and on the local console).
void tell_files_lost(const char* text = FILES_LOST_TEXT);
// Waits up to `tries` hundredths of a second for a lock byte past the share
// file's end, through which nodes take turns at a whole-file job; false when
// not taken (then, or without share locking, the job goes ahead alone).
bool take_share_turn(int byte, int tries);
// Probes a lock before a rewrite: true when this process may write the slot.
// *taken says whether the probe took the lock (release it with unlock_slot).
bool probe_lock(int n, bool* taken);

}  // namespace service
