// The league setting: read line by line, written whole.
#include "config/league_config.h"

#include <cstdlib>

#include "platform/files.h"
#include "platform/format.h"

namespace config {

// Parses into a fresh record and copies it to *c at the very end, so a failed read leaves *c as it
// was. A repeated key replaces the earlier value, while MEMBER and unknown lines pile up in file
// order.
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
    if (eq == std::string::npos) {
      if (!line.empty()) r.other.push_back(line);
      continue;
    }
    // Only the first "=" splits the line, so a value may itself hold more of them.
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "LEAGUE") r.name = value.substr(0, 40);
    else if (key == "ID") {
      char* end = nullptr;
      long v = std::strtol(value.c_str(), &end, 10);
      // The whole value must be a number in range: "7x" stops at the x, and id keeps what it had,
      // at first 0 for no ID.
      if (end != value.c_str() && *end == '\0' && v >= 1 && v <= 65535) r.id = static_cast<int>(v);
    } else if (key == "HUB") r.hub = value;
    else if (key == "ADDRESS") r.address = value;
    else if (key == "INBOUND") r.inbound = value;
    else if (key == "UNSECURE") r.unsecure = value;
    else if (key == "OUTBOUND") r.outbound = value;
    else if (key == "FILEBOX") r.filebox = value;
    else if (key == "MEMBER") r.members.push_back(value);
    else r.other.push_back(line);
  }
  *c = r;
  return true;
}

// A decimal 0..65535 at text[*p], moving past it.
static bool number(const std::string& text, size_t* p, long* v) {
  size_t s = *p;
  *v = 0;
  while (*p < text.size() && text[*p] >= '0' && text[*p] <= '9') {
    *v = *v * 10 + (text[*p] - '0');
    // Tested after each digit, so *v reaches 655359 at most and a long run of digits cannot
    // overflow it.
    if (*v > 65535) return false;
    ++*p;
  }
  return *p > s;
}

// For example "021:01/100.0" is read as zone 21, net 1, node 100, point 0 and becomes "21:1/100".
// *normal is written only once the whole text has passed.
bool ftn_address_form(const std::string& text, std::string* normal) {
  size_t p = 0;
  long zone, net, node, point = 0;
  if (!number(text, &p, &zone) || zone == 0) return false;
  if (p >= text.size() || text[p++] != ':' || !number(text, &p, &net)) return false;
  if (p >= text.size() || text[p++] != '/' || !number(text, &p, &node)) return false;
  if (p < text.size() && text[p] == '.') {
    p++;
    if (!number(text, &p, &point)) return false;
  }
  // Anything left over, even one trailing space, refuses the address.
  if (p != text.size()) return false;
  if (normal) {
    *normal = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
    if (point) *normal += "." + std::to_string(point);
  }
  return true;
}

bool write_league_config(const std::string& path, const league_config& c) {
  // An unset ID goes out as ID=0, which the reader passes over as out of range, so it comes back
  // as 0.
  std::string t = "LEAGUE=" + c.name + "\r\nID=" + std::to_string(c.id) + "\r\nHUB=" + c.hub +
                  "\r\nADDRESS=" + c.address + "\r\nINBOUND=" + c.inbound + "\r\n";
  if (!c.unsecure.empty()) t += "UNSECURE=" + c.unsecure + "\r\n";
  if (!c.outbound.empty()) t += "OUTBOUND=" + c.outbound + "\r\n";
  if (!c.filebox.empty()) t += "FILEBOX=" + c.filebox + "\r\n";
  for (const std::string& m : c.members) t += "MEMBER=" + m + "\r\n";
  for (const std::string& o : c.other) t += o + "\r\n";
  return platform::write_file_atomic(path, t.data(), t.size());
}

}  // namespace config
