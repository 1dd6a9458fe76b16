// The BBS drop files: DOOR.SYS (31, 35 or 52 lines), PCBOARD.SYS (both
// layouts, kept as an image and written back at exit), CALLINFO.BBS,
// DORINFOx.DEF, GENERIC.SYS and CHAIN.TXT. The format is told by the file's
// name; text files are read with CR LF or LF line ends, and the file is found
// whatever the letter case of its name on disk.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace door {

// DOOR32.SYS, which Linux and socket-based hosts write, is read as well; its
// comm handle names the caller's connection.
enum drop_format { DROP_NONE, DROP_PCBOARD, DROP_CALLINFO, DROP_DORINFO, DROP_DOORSYS, DROP_GENERIC, DROP_DOOR32 };

// Opening errors (the console's table): 1 cannot open, 2 cannot read / no
// caller, 3 unknown type, 9 no memory.
enum drop_error { DROP_OK = 0, DROP_OPEN = 1, DROP_READ = 2, DROP_UNKNOWN = 3, DROP_MEMORY = 9 };

struct drop_info {
  drop_format format = DROP_NONE;
  bool from_chain = false;         // CHAIN.TXT, converted: no name question
  bool ask_name = false;           // GENERIC.SYS gives no caller name
  bool pcboard_newer = false;      // PCBOARD.SYS layout with the event time at 112
  std::string path;                // the file actually opened (case resolved)

  char caller_name[26] = {};
  char first_name[16] = {};
  int16_t port_number = 0;
  char speed_text[6] = {};         // "Local" for a local caller
  char dte_text[6] = {};
  char node_text[6] = {};
  int16_t minutes_at_start = 0;
  int16_t minutes_allowed = 0;
  uint8_t screen_display = 1;
  uint8_t ansi_mode = 0;
  uint8_t ansi_capable = 0;
  uint8_t seven_bit = 0;
  int16_t screen_lines = 0;
  char security_text[6] = {};
  int16_t security_level = 0;
  char city[25] = {};
  uint8_t error_corrected = 0;
  int16_t user_record = 0;
  char event_time[6] = {};
  uint8_t event_active = 0, event_sliding = 0;
  int16_t time_credit = 0;
  uint8_t printer = 0, page_bell = 0, caller_alarm = 0;
  char bbs_name[64] = {};
  char sysop_name[26] = {};
  char generic_name[16] = {};
  char logon_time[6] = {};         // HH:MM, local time the file was read
  char line_name[24] = {};         // DOOR32.SYS telnet/socket: "fd:N", or "stdio" for handle 0
  std::vector<uint8_t> pcboard;    // the PCBOARD.SYS image held until exit
  // The caller's name as the file gave it, before it was cut and cleaned,
  // and where it stands (told to the sysop when the name is refused).
  std::string name_given;
  const char* name_field = "";
};

// True when the name the games would file differs from the one the BBS
// gave by more than blanks (or a stray CR) at its end: control bytes dropped, leading blanks
// dropped, words dropped or joined, or cut at the field's 25 characters.
// Two BBS users could then play as one player ("ANN ARCHER" and
// "ANN ARCHER" followed by blanks and more); the door refuses the caller.
bool name_would_change(const drop_info& info);

// Upper-cases the path and looks for PCBOARD, CALLINFO.BBS, DORINFO,
// DOOR.SYS, GENERIC.SYS in that order, then DOOR32.SYS. DORINFO: the
// character after it is the node text. DROP_NONE when none matches.
drop_format recognise_drop_file(const std::string& path, drop_info* info);
bool is_chain_txt(const std::string& path);

// The path as given, or a file in the same directory whose name matches it
// apart from letter case.
std::string resolve_case(const std::string& path);

// now_minutes: local time of day in minutes (for the logon time and the older
// PCBOARD.SYS layout's minutes left).
int read_drop_file(const std::string& path, drop_format format, drop_info* info, int now_minutes);
int convert_chain_txt(const std::string& path, drop_info* info, int now_minutes);

// Parsers of the file contents, for tests and the fuzzer.
int parse_text_drop(const std::string& bytes, drop_format format, drop_info* info);
int parse_pcboard(const std::string& bytes, drop_info* info, int now_minutes);
int parse_chain_txt(const std::string& bytes, drop_info* info);

// check_time's minutes left into a newer-layout image (offset 109).
void pcboard_store_minutes(drop_info* info, int minutes);
// Rewrites the PCBOARD.SYS file from the image; false when it cannot.
bool write_back_pcboard(const drop_info& info);

// A caller at the BBS machine itself: port 0, or a connect speed that reads
// "Local". Only a leading L counts: hosts write the connection's kind there
// ("RLogin", "TELNET"), whose L is no local call.
bool drop_is_local(const drop_info& info);

// The first word of a name (the characters before the first blank), at most 15.
void first_word(const char* name, char out[16]);
// Trailing blanks removed while the name is longer than one character.
void trim_name(char* name);

}  // namespace door
