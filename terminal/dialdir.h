// The caller's dialing directory: the BBSes he calls, one "name address"
// line each in the text file TVXDIAL.TXT beside his settings in
// ~/.config/tvx (platform::settings_path, as TVXBOARD.CFG), listed on the
// text screen to choose from by mouse or keys, with add, edit and delete.
// Lines the program does not understand (comments, damaged lines) are kept
// as they were when the file is written back, so editing never loses what
// the caller wrote.
#pragma once
#include <string>
#include <vector>

#include "terminal/connect.h"

namespace terminal {

inline constexpr const char* DIAL_FILE = "TVXDIAL.TXT";
constexpr size_t DIAL_NAME_MAX = 40;
constexpr size_t DIAL_ADDRESS_MAX = 100;

struct dial_line {
  bool is_entry = true;
  std::string name, address;  // an entry (address: the line's last word)
  std::string raw;            // otherwise the line as it was
  bool entry() const { return is_entry; }
};
struct dial_directory {
  std::vector<dial_line> lines;  // in the file's order
  int entries() const;
  dial_line* entry(int n);       // the n-th entry (0-based), nullptr past the end
};

// Reads the file's text (CR LF or LF); never fails: what is not an entry is kept.
dial_directory dial_parse(const std::string& text);
std::string dial_format(const dial_directory& d);   // LF line ends
// A name and address as an entry would hold them; false with a sentence in *error.
bool dial_check(const std::string& name, const std::string& address, std::string* error);
// false when there is no such file (an empty directory) or it cannot be read.
bool dial_load(const std::string& path, dial_directory* d);
// Through a temporary file and a rename: a failed write leaves the old file.
bool dial_save(const std::string& path, const dial_directory& d, std::string* error);

// The directory on the text screen; true with the address chosen, false
// when the caller leaves it. `again` (an entry's address) is chosen at the
// start, with `note` on the screen: back after a call, Enter calls again.
// *picked (when given) gets the chosen entry's address as written.
bool dial_choose(const std::string& path, conn_address* out, const std::string& again = "",
                 const std::string& note = "", std::string* picked = nullptr);
// Names the directory's entry of a visit for the programs of the visit
// (the entry's address), so that its end comes back to the directory.
inline constexpr const char* DIALED_VAR = "TVX_DIALED";

}  // namespace terminal
