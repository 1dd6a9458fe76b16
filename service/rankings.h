// The rankings files (ASCII and ANSI) rewritten from the master file, and
// their text for the caller.
#pragma once
#include <string>

namespace service {

void write_rankings();
// A rankings file that a rebuild could not write (a full disk) is removed
// then; the next visit calls this, and a missing file is written again.
void rebuild_missing_rankings();
std::string rankings_text(bool ansi);  // one file's text (CR LF) from the master file, nothing written

}  // namespace service
