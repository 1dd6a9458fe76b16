#include "pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads what arrives until the program has been quiet for quiet_ms or has ended.
// Returns false when the pty is closed.
bool drain(int fd, std::string* out, int quiet_ms, int64_t deadline) {
  for (;;) {
    int64_t left = deadline - now_ms();
    if (left <= 0) return true;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, int(left < quiet_ms ? left : quiet_ms));
    if (r == 0) return true;
    if (r < 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    out->append(buf, size_t(n));
  }
}

// Turns the terminal output into plain text with a colour per character,
// following the SGR sequences the console writes (0; 1 bold; 3x foreground).
void decode(pty_result* r) {
  static const int from_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = 7;
  bool bold = false;
  const std::string& s = r->raw;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '\033') {
      if (i + 1 < s.size() && s[i + 1] == '[') {
        size_t j = i + 2;
        std::string params;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) params += s[j++];
        if (j < s.size() && s[j] == 'm') {
          std::stringstream ps(params);
          std::string item;
          while (std::getline(ps, item, ';')) {
            int v = item.empty() ? 0 : std::atoi(item.c_str());
            if (v == 0) {
              fg = 7;
              bold = false;
            } else if (v == 1) {
              bold = true;
            } else if (v == 22) {
              bold = false;
            } else if (v >= 30 && v <= 37) {
              fg = from_ansi[v - 30];
            }
          }
        }
        i = j;
      } else {
        i++;
      }
      continue;
    }
    if (c == '\r') continue;
    r->text += c;
    r->colour += char('a' + fg + (bold ? 8 : 0));
  }
}


// Enough of a VT100 to place the setup programs' text: cursor moves, erase
// screen and line, scroll region, CR, LF with scrolling, deferred wrap.
std::string emulate(const std::string& s) {
  const int W = 80, H = 25;
  std::vector<std::string> g(H, std::string(W, ' '));
  int x = 0, y = 0, top = 0, bot = H - 1;
  bool pend = false;
  auto line_feed = [&] {
    if (y == bot) {
      g.erase(g.begin() + top);
      g.insert(g.begin() + bot, std::string(W, ' '));
    } else if (y < H - 1) {
      y++;
    }
  };
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '\033' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      std::string params;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) params += s[j++];
      if (j >= s.size()) break;
      int a = 0, b = 0;
      if (params.find('?') == std::string::npos) std::sscanf(params.c_str(), "%d;%d", &a, &b);
      switch (s[j]) {
        case 'H': y = (a ? a : 1) - 1; x = (b ? b : 1) - 1; pend = false; break;
        case 'J': if (a == 2) for (auto& row : g) row.assign(W, ' '); break;
        case 'K': for (int k = x; k < W; k++) g[y][k] = ' '; break;
        case 'r': top = a ? a - 1 : 0; bot = b ? b - 1 : H - 1; x = y = 0; break;
        case 'A': y = y > 0 ? y - 1 : 0; break;
      }
      i = j;
    } else if (c == '\033') {
      i++;
    } else if (c == '\r') {
      x = 0;
      pend = false;
    } else if (c == '\n') {
      line_feed();
      pend = false;
    } else if (c == '\b') {
      if (x > 0) x--;
    } else if (uint8_t(c) >= 32) {
      if (pend) {
        x = 0;
        line_feed();
        pend = false;
      }
      g[y][x] = c;
      if (x == W - 1) pend = true; else x++;
    }
  }
  std::string out;
  for (auto& row : g) {
    size_t e = row.find_last_not_of(' ');
    out += (e == std::string::npos ? "" : row.substr(0, e + 1)) + "\n";
  }
  return out;
}

// True while the program is blocked (waiting for a key), not running or runnable.
bool sleeping(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(f, stat);
  size_t p = stat.rfind(')');
  return p == std::string::npos || p + 2 >= stat.size() || stat[p + 2] != 'R';
}

// Waits until the program has drawn its screen and waits for keys: quiet on the
// line and blocked, so a slow machine does not get keys typed ahead of it.
bool settle(int fd, pid_t pid, std::string* out, int64_t deadline) {
  for (;;) {
    if (!drain(fd, out, 100, deadline)) return false;
    if (sleeping(pid) || now_ms() >= deadline) return true;
  }
}

}  // namespace

pty_result run_on_pty(const std::string& program, const std::string& dir, const std::vector<std::string>& steps,
                      const std::vector<std::string>& args) {
  pty_result res{"", "", "", -1, {}};
  int master, slave;
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return res;
  termios t;
  tcgetattr(slave, &t);
  cfmakeraw(&t);  // typed bytes reach the program as they are
  tcsetattr(slave, TCSANOW, &t);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    close(slave);
    if (chdir(dir.c_str()) != 0) _exit(120);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // the settings in dir/tvx, never the user's
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  close(slave);
  int64_t deadline = now_ms() + 20000;
  bool open = settle(master, pid, &res.raw, deadline);
  std::vector<size_t> marks;
  for (const std::string& keys : steps) {
    marks.push_back(res.raw.size());
    if (!open) break;
    if (write(master, keys.data(), keys.size()) < 0) break;
    open = settle(master, pid, &res.raw, deadline);
  }
  // Let it finish; whatever still waits for keys after that is killed.
  int64_t end_by = now_ms() + 3000 < deadline ? now_ms() + 3000 : deadline;
  int status = 0;
  for (;;) {
    if (open)
      open = drain(master, &res.raw, 50, end_by);
    else
      usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == pid) {
      res.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (now_ms() >= end_by) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  if (open) drain(master, &res.raw, 20, now_ms() + 300);
  close(master);
  decode(&res);
  marks.push_back(res.raw.size());
  for (size_t m : marks) res.screens.push_back(emulate(res.raw.substr(0, m)));
  return res;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) n++;
  return n;
}

int colour_of(const pty_result& r, const std::string& what, int n) {
  size_t p = r.text.find(what);
  while (p != std::string::npos && n-- > 0) p = r.text.find(what, p + what.size());
  return p == std::string::npos ? -1 : r.colour[p] - 'a';
}

// The directories the tests made, removed when the test program ends.
static std::vector<std::string> temp_dirs;

static void remove_temp_dirs() {
  for (const std::string& d : temp_dirs) {
    std::error_code ec;
    std::filesystem::remove_all(d, ec);
  }
}

std::string make_temp_dir() {
  std::string d = tvxtest::make_temp_dir("tvxsetup");
  if (temp_dirs.empty()) std::atexit(remove_temp_dirs);
  temp_dirs.push_back(d);
  return d;
}

std::string settings_file(const std::string& dir) {
  mkdir((dir + "/tvx").c_str(), 0700);
  return dir + "/tvx/TVXBOARD.CFG";
}

std::string row_of(const std::string& screen, int n) {
  size_t p = 0;
  for (int i = 1; i < n && p != std::string::npos; i++) {
    p = screen.find('\n', p);
    if (p != std::string::npos) p++;
  }
  if (p == std::string::npos) return "";
  return screen.substr(p, screen.find('\n', p) - p);
}
