// The test BBS as a program of its own, for the web page's browser tests
// (and for trying the page by hand): starts the BBS's telnet server on a
// free loopback port, prints "telnet PORT" and "door DIR", and stops
// everything when its standard input ends or it is told to (SIGTERM,
// SIGINT, SIGHUP).
//
//   tvx_test_bbs DIR
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "tests/system/bbs_servers.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tvx_test_bbs DIR\n");
    return 2;
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  bbstest::bbs_options o;
  o.ssh = false;
  bbstest::bbs_host h;
  if (!bbstest::bbs_start(argv[1], o, &h)) {
    std::fprintf(stderr, "the test BBS did not start: %s\n", h.error.c_str());
    return 1;
  }
  std::printf("telnet %d\ndoor %s\n", h.telnet_port, h.door_dir.c_str());
  std::fflush(stdout);
  while (!g_stop) {
    pollfd p{0, POLLIN, 0};
    int r = poll(&p, 1, 500);
    if (r > 0) {
      char b[256];
      if (read(0, b, sizeof b) <= 0) break;
    }
  }
  bbstest::bbs_stop(&h);
  return 0;
}
