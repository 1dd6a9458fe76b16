// printf into a std::string of whatever length the text needs, for the
// printf-style writers of the text screens.
#pragma once
#include <cstdarg>
#include <string>

namespace platform {

std::string vformat(const char* fmt, va_list ap);

}  // namespace platform
