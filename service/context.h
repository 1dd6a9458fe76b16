// The service's context: everything the service keeps for one program's
// visit (the caller, the directory and settings, the open files and their
// locks, the current game, the request being answered, the open message
// stream). A program makes one at start and sets it current, as with
// service_init; a test makes a fresh one for each case and destroys it.
// Every function of service/ works on the current context.
//
//   service_context* c = create_context(dir, cfg, "ALICE", true);
//   set_current_context(c);
//   ... open_master(), dispatch_one() ...
//   destroy_context(c);   // closes its files, releases its locks
#pragma once
#include <cstdint>
#include <string>

#include "config/door_config.h"
#include "service/record.h"

namespace service {

struct service_context;  // private to service/context.cpp

// The directory of the service's files ("" or ending in "/"; "\\" becomes
// "/"), the settings and the caller (cut to 25 characters). Nothing is opened.
service_context* create_context(const std::string& home_dir, const config::door_config& cfg, const char* caller_name,
                                bool local_mode);
// Closes the context's files (its locks go with them); a current context
// is no longer current.
void destroy_context(service_context* c);
void set_current_context(service_context* c);
service_context* current_context();

// A program's start: a new context, set current; the one an earlier call
// made is destroyed.
void service_init(const std::string& home_dir, const config::door_config& cfg, const char* caller_name,
                  bool local_mode);
// The settings in dir's TVXDOOR.CFG (dir "" or ending in "/"), the service's
// defaults for what it lacks. Without a usable game count (no file, a
// damaged one, a value out of range) an existing master file in dir keeps
// its size: the default would shrink a larger one and delete the games above.
config::door_config read_settings(const std::string& dir);
// service_init after read_settings of home_dir.
void load_and_init(const std::string& home_dir, const char* caller_name, bool local_mode);
// Local mode in tvxterm / tvxboard: init from the directory's TVXDOOR.CFG,
// seed the random generator, open (create) the master file, purge, put the
// link in local mode and register dispatch_one with its exchange. False when
// the master file cannot be opened.
bool local_start(const std::string& home_dir, const char* caller_name);

// ---- the visit, of the current context ----
const std::string& home_dir();
config::door_config& settings();         // the sysop's, as the context was made with
const char (&caller_name())[NAME_SIZE];  // a name field, as the records keep it
void set_caller_name(const char* name);  // cut to 25 characters
bool local_mode();                       // tvxterm / tvxboard on the files themselves
void set_trace(bool on);                 // F9 in the door; local_display at start
bool trace_on();
// The current game: the record a request works on and its slot.
game_record& current_record();
int current_slot();
void set_current_slot(int slot);

}  // namespace service
