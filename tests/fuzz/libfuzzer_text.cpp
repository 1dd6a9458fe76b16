// libFuzzer target: help topics, input scripts, the "PORT:" argument and
// ANSI text on the text screen. The first byte picks the reader.
#include <cstdint>
#include <string>
#include <vector>

#include "door/port.h"
#include "platform/script.h"
#include "platform/textscreen.h"
#include "screens/help.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  switch (data[0] % 4) {
    case 0: screens::parse_help_topic(bytes, static_cast<char>(data[1]), 1 + data[2] % 200, 1 + data[1] % 80); break;
    case 1: {
      std::vector<platform::script_step> steps;
      std::string err;
      platform::script_parse(bytes, &steps, &err);
      break;
    }
    case 2: {
      door::port_choice s;
      door::standard_port(1, &s);
      door::port_select(bytes.c_str(), &s);
      break;
    }
    default: platform::text_write(bytes.c_str()); break;
  }
  return 0;
}
