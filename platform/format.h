// printf into a std::string of whatever length the text needs, for the
// printf-style writers of the text screens; and the line reader of the
// small text files (CR LF and LF alike).
#pragma once
#include <cstdarg>
#include <string>

namespace platform {

std::string vformat(const char* fmt, va_list ap);

// The line of `text` that starts at *pos, without its CR LF or LF; *pos moves
// past it. false when *pos is at the end (a last line without a line end
// still counts).
bool take_line(const std::string& text, size_t* pos, std::string* line);

}  // namespace platform
