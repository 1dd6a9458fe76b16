// The parts of the service's context that its modules keep, for service/'s
// own .cpp files only: each part is defined, made and ended in the .cpp
// that owns it, and reached through the current context.
#pragma once
#include <string>

#include "config/door_config.h"

namespace service {

struct file_state;     // master.cpp: the master and share files, the locks
struct status_state;   // status.cpp: the status table, the visit's clock
struct request_state;  // handlers.cpp: the request being answered, the locked visit
struct message_state;  // messages.cpp: the open message stream
struct bounds_state;   // bounds.cpp: this visit's password tries, the sysop's limits

file_state* new_file_state(const config::door_config& cfg);
void delete_file_state(file_state* p);
status_state* new_status_state();
void delete_status_state(status_state* p);
request_state* new_request_state();
void delete_request_state(request_state* p);
message_state* new_message_state();
void delete_message_state(message_state* p);
bounds_state* new_bounds_state(const std::string& home_dir);  // reads its TVXRATE.CFG
void delete_bounds_state(bounds_state* p);

// The parts of the current context.
file_state& files();
status_state& statuses();
request_state& requests();
message_state& messages();
bounds_state& bounds();

}  // namespace service
