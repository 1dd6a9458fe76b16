// The league setting: read line by line, written whole.
#include "config/league_config.h"

#include <cstdlib>

#include "platform/files.h"
#include "platform/format.h"

namespace config {

bool read_league_config(const std::string& path, league_config* c) {
  std::string text;
  if (!platform::read_file(path, &text)) return false;
  if (text.size() > 65536) text.resize(65536);  // a league of a thousand members fits
  league_config r;
  size_t pos = 0;
  std::string line;
  while (platform::take_line(text, &pos, &line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "LEAGUE") r.name = value.substr(0, 40);
    else if (key == "ID") {
      char* end = nullptr;
      long v = std::strtol(value.c_str(), &end, 10);
      if (end != value.c_str() && *end == '\0' && v >= 1 && v <= 65535) r.id = static_cast<int>(v);
    } else if (key == "HUB") r.hub = value;
    else if (key == "ADDRESS") r.address = value;
    else if (key == "INBOUND") r.inbound = value;
    else if (key == "UNSECURE") r.unsecure = value;
    else if (key == "OUTBOUND") r.outbound = value;
    else if (key == "FILEBOX") r.filebox = value;
    else if (key == "MEMBER") r.members.push_back(value);
  }
  *c = r;
  return true;
}

bool write_league_config(const std::string& path, const league_config& c) {
  std::string t = "LEAGUE=" + c.name + "\r\nID=" + std::to_string(c.id) + "\r\nHUB=" + c.hub +
                  "\r\nADDRESS=" + c.address + "\r\nINBOUND=" + c.inbound + "\r\n";
  if (!c.unsecure.empty()) t += "UNSECURE=" + c.unsecure + "\r\n";
  if (!c.outbound.empty()) t += "OUTBOUND=" + c.outbound + "\r\n";
  if (!c.filebox.empty()) t += "FILEBOX=" + c.filebox + "\r\n";
  for (const std::string& m : c.members) t += "MEMBER=" + m + "\r\n";
  return platform::write_file_atomic(path, t.data(), t.size());
}

}  // namespace config
