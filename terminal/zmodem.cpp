// ZMODEM downloads through lrzsz's rz on the connection (see zmodem.h).
#include "terminal/zmodem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace terminal {

namespace {

// ZRQINIT as a hex header: ZPAD ZPAD ZDLE 'B' then the type "00".
constexpr char kZrqinit[] = "**\x18" "B00";
// The literal's closing zero is no part of the header, which leaves 6 bytes. B is a hex digit, so
// the literal is split before it; joined up, the \x18 escape would swallow it.
constexpr size_t kZrqinitLen = sizeof kZrqinit - 1;
constexpr int kLookMs = 100;  // how often the progress and the window are looked at

// The prefix must end at a path boundary: with HOME=/home/ann, /home/ann/x becomes ~/x but
// /home/anna/x stays whole.
std::string home_short(const std::string& dir) {
  const char* home = std::getenv("HOME");
  size_t n = home ? std::strlen(home) : 0;
  if (n > 0 && dir.compare(0, n, home) == 0 && (dir.size() == n || dir[n] == '/')) return "~" + dir.substr(n);
  return dir;
}

}  // namespace

// The match count lives in *w, so a header cut between two feeds is still found. On a hit the rest
// of the feed is left unread, and the count is back at 0 for the next header.
bool zmodem_feed(zmodem_watch* w, const uint8_t* b, size_t n, size_t* start) {
  for (size_t i = 0; i < n; i++) {
    char c = static_cast<char>(b[i]);
    if (kZrqinit[w->matched] == c) {
      w->matched++;
    } else {
      // "***" still ends in a header's start.
      w->matched = c == '*' ? (w->matched >= 1 && w->matched <= 2 ? w->matched : 1) : 0;
    }
    // A header in bytes 10 to 15 ends at i = 15 and gives 16 - 6 = 10. One whose last two bytes
    // open this feed ends at i = 1, and 2 - 6 would wrap round in size_t, hence the 0.
    if (w->matched == kZrqinitLen) {
      w->matched = 0;
      *start = i + 1 >= kZrqinitLen ? i + 1 - kZrqinitLen : 0;
      return true;
    }
  }
  return false;
}

std::string download_dir() {
  std::string dir;
  const char* xdg = std::getenv("XDG_DOWNLOAD_DIR");
  const char* home = std::getenv("HOME");
  // A relative XDG value is passed over, as it would depend on the working directory.
  if (xdg && *xdg == '/') dir = xdg;
  else dir = std::string(home && *home ? home : ".") + "/Downloads";
  mkdir(dir.c_str(), 0755);
  return dir;
}

void zmodem_take_report(zmodem_progress* p, std::string* pending, const char* text, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      // Past 512 characters the rest of a line is dropped, so text without a line end cannot grow
      // the buffer without limit.
      if (pending->size() < 512) *pending += c;
      continue;
    }
    // This is a reference into *pending, so the line must be used before the clear below. The
    // empty line between CR and LF matches neither form.
    const std::string& l = *pending;
    if (l.rfind("Receiving: ", 0) == 0) {
      p->files++;
      p->name = l.substr(11);
      p->done = p->size = 0;
    } else if (size_t at = l.find("Bytes received:"); at != std::string::npos) {
      long long done = 0, size = 0;
      if (std::sscanf(l.c_str() + at + 15, " %lld/ %lld", &done, &size) == 2) {
        p->done = done;
        p->size = size;
      }
    }
    pending->clear();
  }
}

std::string zmodem_bar(const zmodem_progress& p) {
  constexpr int kWidth = 30;
  // An unknown size shows 0%. With 512 of 1024 bytes done this is 50, which draws 50 * 30 / 100 =
  // 15 marks.
  int pct = p.size > 0 ? static_cast<int>(p.done * 100 / p.size) : 0;
  if (pct > 100) pct = 100;
  std::string name = p.name.size() > 30 ? p.name.substr(0, 27) + "..." : p.name;
  std::string bar(static_cast<size_t>(pct * kWidth / 100), '#');
  bar.resize(kWidth, '.');
  char line[128];
  std::snprintf(line, sizeof line, "Receiving %-30s [%s] %3d%%", name.c_str(), bar.c_str(), pct);
  return line;
}

std::string zmodem_receive(int line_fd, void (*show)(const std::string& line), void (*pump)()) {
  const std::string dir = download_dir();
  int report[2];
  if (line_fd < 0 || pipe(report) != 0) return "The download could not be started.";
  pid_t pid = fork();
  if (pid == 0) {
    // rz speaks the protocol on descriptors 0 and 1, so its report goes through the pipe on 2 and
    // never mixes with the transfer.
    dup2(line_fd, 0);
    dup2(line_fd, 1);
    dup2(report[1], 2);
    close(report[0]);
    close(report[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    // Binary, a file already there kept (the new one renamed), and the
    // restricted mode: no paths outside the folder, no remote commands.
    execlp("rz", "rz", "-b", "-E", "-R", "-vv", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return "The download could not be started.";
  }
  // The inner loop reads until nothing is left. On a blocking pipe it would stop there until rz
  // wrote again, holding up pump and waitpid.
  fcntl(report[0], F_SETFL, fcntl(report[0], F_GETFL) | O_NONBLOCK);
  zmodem_progress p;
  std::string pending, shown;
  int status = 0;
  for (;;) {
    pollfd f{report[0], POLLIN, 0};
    poll(&f, 1, kLookMs);
    char buf[1024];
    ssize_t n;
    while ((n = read(report[0], buf, sizeof buf)) > 0) zmodem_take_report(&p, &pending, buf, static_cast<size_t>(n));
    if (p.files > 0) {
      std::string line = zmodem_bar(p);
      if (line != shown) {
        show("\r" + line);
        shown = line;
      }
    }
    if (pump) pump();
    if (waitpid(pid, &status, WNOHANG) == pid) break;
  }
  char rest[1024];
  // rz can write its last lines between the final read and its exit; they still count towards the
  // files in the closing sentence.
  for (ssize_t n; (n = read(report[0], rest, sizeof rest)) > 0;) zmodem_take_report(&p, &pending, rest, static_cast<size_t>(n));
  close(report[0]);
  if (!shown.empty()) show("\r\n");
  // 127 is the child's own status when execlp fails.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    // The BBS waits for an answer: told to stop (ZMODEM's cancel).
    static const char cancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08\x08\x08\x08";
    ssize_t w = write(line_fd, cancel, sizeof cancel - 1);
    (void)w;
    return "The BBS sends a file by ZMODEM: install lrzsz (apt install lrzsz) to receive it.";
  }
  char end[256];
  // Death by a signal and the child's 126 for a failed chdir both count as broken off.
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::string where = home_short(dir);
  if (ok)
    std::snprintf(end, sizeof end, "%d file%s received into %s", p.files, p.files == 1 ? "" : "s", where.c_str());
  else
    std::snprintf(end, sizeof end, "The download broke off: %d file%s begun, in %s", p.files,
                  p.files == 1 ? "" : "s", where.c_str());
  return end;
}

}  // namespace terminal
