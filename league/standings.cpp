// The league's standings files.
#include "league/standings.h"

#include <cstdio>

#include "service/record.h"

namespace league {

std::string standings_text(const std::string& league_name, const std::vector<standing>& rows, bool ansi) {
  std::string t;
  char line[160];
  if (ansi) t += "\x1b[1;33m";
  std::string title = (league_name.empty() ? std::string("League") : league_name) + " Standings";
  std::snprintf(line, sizeof line, "\r\n%*s\r\n\r\n", static_cast<int>(40 + title.size() / 2), title.c_str());
  t += line;
  if (ansi) t += "\x1b[1;37m";
  t += "  #  Player                     BBS              Games  Wins  Points  Rating\r\n\r\n";
  size_t n = rows.size() < 100 ? rows.size() : 100;
  for (size_t i = 0; i < n; i++) {
    const standing& r = rows[i];
    if (ansi) {
      std::snprintf(line, sizeof line, "\x1b[1;%dm", static_cast<int>(i % 6) + 31);
      t += line;
    }
    char name[NAME_SIZE + 1] = {};
    for (int k = 0; k < NAME_SIZE && r.name[k]; k++) name[k] = r.name[k];
    // Names come from callers of every member: nothing in one may act as a
    // display code where the BBS shows this file, as in its own rankings.
    service::neutralise_display_codes(name);
    std::snprintf(line, sizeof line, "%3zu  %-25s  %-15s  %5u  %4u  %6d  %4u.%u\r\n", i + 1, name,
                  addr_text(r.bbs).c_str(), r.games, r.wins, r.points, r.rating / 10, r.rating % 10);
    t += line;
  }
  return t;
}

}  // namespace league
