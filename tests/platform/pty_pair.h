// A pseudo-terminal pair for the line and serial tests: the code under test
// opens the slave by its path (as TVX_COM<n> names it), the test plays the
// other end on the master.
#pragma once
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/clock.h"

struct PtyPair {
  int master = -1, slave = -1;
  std::string path;
  PtyPair() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) path = ttyname(slave);
  }
  ~PtyPair() {
    close_master();
    if (slave >= 0) close(slave);
  }
  void close_master() {
    if (master >= 0) close(master);
    master = -1;
  }
  bool send(const std::string& s) const {
    return write(master, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  }
  // Waits (bounded) until the slave side holds n unread bytes.
  bool slave_has(int n) const {
    for (int i = 0; i < 200; ++i) {
      int q = 0;
      if (ioctl(slave, FIONREAD, &q) == 0 && q >= n) return true;
      usleep(5000);
    }
    return false;
  }
  std::string receive(int timeout_ms = 200) const {
    std::string got;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, timeout_ms) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      timeout_ms = 20;
    }
    return got;
  }
};
