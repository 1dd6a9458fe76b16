// What GNU Backgammon makes of an exported match file: gnubg run in its
// text mode with a small Python script (its own home directory, bounded by
// a time-out), the games it read with their winners and points, and the
// final position as its two sides; and the service's stored position in
// the same terms.
#pragma once
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "service/record.h"

namespace gnubg_import {

namespace fs = std::filesystem;

inline std::string gnubg_program() {
  for (const char* p : {"/usr/games/gnubg", "/usr/bin/gnubg", "/usr/local/bin/gnubg"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

struct gnubg_game {
  int winner = 0;  // 1 the left player, 2 the right one, 0 not finished
  int points = 0;
};
struct gnubg_result {
  bool ran = false;
  std::vector<gnubg_game> games;
  std::vector<int> board[2];  // the two sides' checkers, points 1 to 24 and the bar
};

// Runs gnubg in `work` (its home and script there too) on the match file.
inline gnubg_result import_match(const fs::path& work, const fs::path& mat) {
  gnubg_result out;
  fs::path home = work / "gnubg_home";
  fs::create_directories(home);
  fs::path py = work / "import.py";
  std::ofstream(py) << "import gnubg\n"
                       "gnubg.command('set jacoby off')\n"
                       "gnubg.command('import mat " << mat.string() << "')\n"
                       "m = gnubg.match()\n"
                       "for g in m['games']:\n"
                       "    i = g['info']\n"
                       "    w = {'X': 1, 'O': 2}.get(i.get('winner'), 0)\n"
                       "    print('GAME', w, i.get('points-won', 0))\n"
                       "b = gnubg.board()\n"
                       "print('SIDE', ' '.join(str(x) for x in b[0]))\n"
                       "print('SIDE', ' '.join(str(x) for x in b[1]))\n";
  std::string cmd = "cd '" + work.string() + "' && HOME='" + home.string() + "' timeout 120 " + gnubg_program() +
                    " -t -q -p '" + py.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[512];
  int sides = 0;
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "GAME") {
      gnubg_game g;
      in >> g.winner >> g.points;
      out.games.push_back(g);
    } else if (tag == "SIDE" && sides < 2) {
      int v;
      while (in >> v) out.board[sides].push_back(v);
      sides++;
    }
  }
  out.ran = pclose(p) == 0 && sides == 2;
  return out;
}

// A side of the service's stored position as GNU Backgammon counts it:
// the checkers on each of the seat's points 1 to 24, then its bar.
inline std::vector<int> side_of(const int board[28], int seat) {
  std::vector<int> v(25, 0);
  int sgn = seat == 1 ? 1 : -1;
  for (int slot = 0; slot < 24; slot++) {
    int point = seat == 1 ? (slot < 12 ? 13 + slot : 24 - slot) : (slot < 12 ? 12 - slot : slot + 1);
    if (board[slot] * sgn > 0) v[point - 1] = board[slot] * sgn;
  }
  v[24] = board[seat == 1 ? 26 : 27] * sgn;
  return v;
}

inline void stored_board(const service::game_record& r, int out[28]) {
  for (int k = 0; k < 28; k++) {
    int c = static_cast<int8_t>(r.game_data[20 + k]), o = r.game_data[48 + k];
    out[k] = o == 1 ? c : o == 2 ? -c : 0;
  }
}

}  // namespace gnubg_import
