// libFuzzer target: the door's telnet layer over a line that takes output
// slowly. Input: [write window][piece size][caller bytes...]. The caller's
// bytes arrive in pieces, the door echoes each piece back as data (0xFF
// and CR included) while the line takes at most `window` bytes per write
// (0: none until the end), so negotiation replies and data meet in a full
// transmit ring. Whatever was dropped for want of room, what reaches the
// wire must be a well-formed telnet stream: every IAC starts a whole
// command, and once everything is sent the stream ends outside one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "door/console.h"
#include "door/port.h"
#include "link/telnet.h"

namespace {

// A new console with a new port under it, in place of the current one.
void fresh_console() {
  door::console_context* old = door::console_current();
  door::console_set_current(door::console_create());
  door::console_destroy(old);
}

std::deque<uint8_t> g_in;
std::string g_wire;
int g_window = 0;

int wire_read(uint8_t* buf, int max) {
  int n = 0;
  while (n < max && !g_in.empty()) {
    buf[n++] = g_in.front();
    g_in.pop_front();
  }
  return n;
}
int wire_write(const uint8_t* buf, int n) {
  if (n > g_window) n = g_window;
  g_wire.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  return n;
}
bool wire_carrier() { return true; }
void wire_bool(bool) {}
void wire_wait(int, bool, bool, int) {}
void wire_close() {}
const door::wire_ops k_wire = {wire_read, wire_write, wire_carrier, wire_bool, wire_bool, wire_wait, wire_close};

void check(bool ok, const char* what, size_t at) {
  if (ok) return;
  std::fprintf(stderr, "door telnet fuzz: %s at wire byte %zu\n", what, at);
  std::abort();
}

// The door never sends a lone IAC: each is IAC IAC, a three-byte
// negotiation, a sub-negotiation closed by IAC SE, or a two-byte command.
void check_stream(const std::string& w, bool whole) {
  using namespace lnk::tn;
  int state = 0;  // 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB
  for (size_t i = 0; i < w.size(); i++) {
    uint8_t b = static_cast<uint8_t>(w[i]);
    switch (state) {
      case 0: state = b == IAC ? 1 : 0; break;
      case 1:
        check(b >= SE, "IAC followed by a data byte", i);
        state = b >= WILL && b <= DONT ? 2 : b == SB ? 3 : 0;
        break;
      case 2: state = 0; break;
      case 3: if (b == IAC) state = 4; break;
      default:
        check(b == SE || b == IAC, "IAC inside a sub-negotiation followed by a data byte", i);
        state = b == SE ? 0 : 3;
    }
  }
  if (whole) check(state == 0, "stream ends inside a command", w.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  g_window = data[0] % 17;
  size_t piece = 1 + data[1] % 64;
  data += 2;
  size -= 2;
  g_in.clear();
  g_wire.clear();
  fresh_console();
  door::port_attach(k_wire, platform::LINE_SOCKET);
  door::port_set_telnet(true);
  for (size_t at = 0; at < size; at += piece) {
    size_t n = size - at < piece ? size - at : piece;
    g_in.insert(g_in.end(), data + at, data + at + n);
    door::port_pump();
    for (size_t k = 0; k < n; k++) door::put_byte(data[at + k]);
    door::port_pump();
    if (door::bytes_waiting() > door::RX_SIZE) std::abort();
    if (door::tx_pending() > door::TX_MAX) std::abort();
    while (door::get_byte() >= 0) {
    }
  }
  // The line frees up: everything queued goes out.
  g_window = 1 << 20;
  for (int round = 0; round < 64 && (door::tx_pending() > 0 || !g_in.empty()); round++) {
    door::port_pump();
    while (door::get_byte() >= 0) {
    }
  }
  // A caller's XOFF may still hold the rest back: then the wire is a
  // prefix of the stream and may end inside a command.
  bool held = door::port_state().xoff;
  if (!held && door::tx_pending() != 0) std::abort();
  check_stream(g_wire, !held);
  fresh_console();
  return 0;
}
