// File downloads in the terminal view: a ZMODEM send the BBS starts (its
// ZRQINIT header, "**" ZDLE "B00", found however the stream is split) is
// received by Debian's lrzsz rz, run on the connection itself, into the
// caller's download folder, with a progress bar on the screen and a clear
// end ("2 files received into ~/Downloads").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace terminal {

struct zmodem_watch {
  size_t matched = 0;  // bytes of the header matched so far
};
// Feeds n bytes; true when a ZMODEM send starts inside them, with *start the
// offset of its first byte in this feed (0 when it began in an earlier one).
bool zmodem_feed(zmodem_watch* w, const uint8_t* bytes, size_t n, size_t* start);

// $XDG_DOWNLOAD_DIR, else ~/Downloads (made when missing).
std::string download_dir();

// What the receive reports while it runs, and how it ended.
struct zmodem_progress {
  int files = 0;            // files begun
  std::string name;         // the file being received
  long long done = 0, size = 0;
};
// Takes rz's report text (its -vv lines, split by CR or LF) into *p;
// `pending` holds a line not yet ended.
void zmodem_take_report(zmodem_progress* p, std::string* pending, const char* text, size_t n);
// The screen's line for it: "Receiving a.bin  [#####.....]  50%".
std::string zmodem_bar(const zmodem_progress& p);

// Runs rz on the line (a descriptor rz reads and writes) in the download
// folder. `show` gets the progress line as it changes (CR first, to stay on
// one line) and `pump` runs between looks (the window's events); returns
// the end's sentence. Without rz the BBS's send is cancelled and the
// sentence says what to install.
std::string zmodem_receive(int line_fd, void (*show)(const std::string& line), void (*pump)());

}  // namespace terminal
