// The door's port back-ends.
//
// [SECTION] the port argument
// [SECTION] state
// [SECTION] the line under the back-end
// [SECTION] moving bytes: receive and transmit rings
// [SECTION] queue operations
// [SECTION] opening, closing, shelling out
#include "door/port.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "link/telnet.h"
#include "platform/clock.h"

namespace door {

// ---- [SECTION] the port argument ----

void derive_irq(int irq, port_choice* s) {
  s->irq = irq;
  if (irq < 8) {
    s->irq_vector = irq + 8;
    s->irq_mask = 1 << irq;
    s->irq_eoi = 0x60 + irq;
  } else {
    s->irq_vector = irq + 0x68;
    s->irq_mask = 1 << (irq - 8);
    s->irq_eoi = 0x60 + irq - 8;
  }
}

static const uint16_t k_bases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
static const int k_irqs[4] = {4, 3, 4, 3};

void standard_port(int n, port_choice* s) {
  s->port_number = n;
  s->port_mode = n >= 1 && n <= 9 ? PORT_UART : PORT_NONE;
  s->uart_base = n >= 1 && n <= 4 ? k_bases[n - 1] : 0;
  derive_irq(n >= 1 && n <= 4 ? k_irqs[n - 1] : 0, s);
  if (n > 4) s->irq_vector = s->irq_mask = s->irq_eoi = 0;
}

int port_select(const char* arg, port_choice* choice) {
  if (!arg) return PORT_OK;
  std::string a(arg);
  std::string head = a.substr(0, 15);
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (head.find("PORT") == std::string::npos) return PORT_OK;
  size_t colons[3], count = 0;
  for (size_t i = 0; i < a.size() && i < 12; i++)
    if (a[i] == ':') {
      if (count < 3) colons[count] = i;
      count++;
    }
  if (count != 2) return PORT_SYNTAX;
  std::string mid = a.substr(colons[0] + 1, colons[1] - colons[0] - 1);
  std::string tail = a.substr(colons[1] + 1);
  for (char& c : mid) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (mid == "F" || mid == "D") {
    if (tail.empty() || !std::isdigit(static_cast<unsigned char>(tail[0]))) return PORT_SYNTAX;
    int digit = tail[0] - '0';
    // Checked as the driver would be called; no such driver exists here.
    port_choice s = *choice;
    s.port_mode = mid == "F" ? PORT_FOSSIL : PORT_DIGIBOARD;
    s.port_number = mid == "F" ? digit - 1 : digit;
    s.from_argument = true;
    *choice = s;
    return PORT_NO_DRIVER;
  }
  if (mid.empty() || mid.size() > 4) return PORT_SYNTAX;
  unsigned base = 0;
  for (char c : mid) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return PORT_SYNTAX;
    base = base * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'A' + 10);
  }
  size_t digits = 0;
  int irq = 0;
  // Three digits are already too many: stop there so a long number cannot overflow.
  while (digits < tail.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(tail[digits])))
    irq = irq * 10 + (tail[digits++] - '0');
  if (digits == 0 || digits > 2 || irq > 15) return PORT_SYNTAX;
  choice->port_mode = PORT_UART;
  choice->uart_base = static_cast<uint16_t>(base);
  derive_irq(irq, choice);
  choice->from_argument = true;
  // A standard base names that COM port's line; any other base keeps the
  // drop file's port (whose line TVX_COM<n> names).
  for (int i = 0; i < 4; i++)
    if (k_bases[i] == base) choice->port_number = i + 1;
  return PORT_OK;
}

// ---- [SECTION] state: the open port of the current console ----

// A port's line, rings and state; port_create makes one.
struct port_t {
  wire_ops wire{};
  bool attached = false;
  platform::line_t line{};
  bool own_line = false;          // opened through port_open
  int port_number = 0;
  platform::line_kind kind = platform::LINE_NONE;
  bool suspended = false;

  uint8_t rx[RX_SIZE];
  int rx_head = 0, rx_tail = 0, rx_count = 0;
  uint8_t tx[TX_SIZE];
  int tx_head = 0, tx_tail = 0, tx_count = 0;

  port_state_t st;
  port_hooks hooks;

  bool telnet = false;
  lnk::telnet_t tn;
};

namespace {

port_t* g_port = nullptr;  // the current port; the console reaches it through the operations

bool stop_requested() { return g_port->hooks.stop && g_port->hooks.stop(); }

// ---- [SECTION] the line under the back-end ----

int line_wire_read(uint8_t* buf, int max) { return platform::line_read(&g_port->line, buf, max, 0); }
int line_wire_write(const uint8_t* buf, int n) { return platform::line_write(&g_port->line, buf, n, 0); }
bool line_wire_carrier() { return platform::line_carrier(&g_port->line); }
void line_wire_rts(bool on) { platform::line_set_rts(&g_port->line, on); }
void line_wire_dtr(bool on) { platform::line_set_dtr(&g_port->line, on); }
void line_wire_close() { platform::line_close(&g_port->line); }

void line_wire_wait(int timeout_ms, bool want_read, bool want_write, int extra_fd) {
  pollfd fds[3];
  int n = 0;
  const platform::line_t& l = g_port->line;
  if (!l.hung_up && !g_port->st.hung_up) {
    if (want_read && l.in_fd >= 0) fds[n++] = {l.in_fd, POLLIN, 0};
    if (want_write && l.out_fd >= 0) fds[n++] = {l.out_fd, POLLOUT, 0};
  }
  if (extra_fd >= 0) fds[n++] = {extra_fd, POLLIN, 0};
  if (timeout_ms < 0) timeout_ms = 0;
  // A signal (hang-up, terminate) ends the wait early; the caller looks at the flags.
  ::poll(fds, static_cast<nfds_t>(n), timeout_ms);
}

const wire_ops k_line_wire = {line_wire_read, line_wire_write, line_wire_carrier, line_wire_rts,
                              line_wire_dtr, line_wire_wait, line_wire_close};

void set_rts(bool on) {
  if (g_port->st.rts == on) return;
  g_port->st.rts = on;
  if (g_port->wire.set_rts) g_port->wire.set_rts(on);
}

// ---- [SECTION] moving bytes ----

void receive_byte(uint8_t b) {
  port_t& p = *g_port;
  if (p.hooks.received) p.hooks.received();
  if (b == CH_CTRL_K) return;
  if (b == CH_XOFF) {
    p.st.xoff = true;
    return;
  }
  if (p.st.xoff) {  // the caller's next byte releases output and is not passed on
    p.st.xoff = false;
    return;
  }
  if (p.rx_count >= RX_SIZE - 1) {  // never reached while the hold works; kept as the ring's guard
    p.rx_tail = (p.rx_tail + 1) % RX_SIZE;
    p.rx_count--;
  }
  p.rx[p.rx_head] = b;
  p.rx_head = (p.rx_head + 1) % RX_SIZE;
  p.rx_count++;
  if (p.rx_count >= RX_HOLD_AT) {
    p.st.rx_hold = true;
    set_rts(false);
  }
}

// ---- the telnet layer ----

// Moves the codec's replies into the transmit ring, whole commands only, so
// a full ring never holds half of one in front of the next data byte.
void queue_telnet_replies() {
  port_t& p = *g_port;
  uint8_t buf[TX_SIZE];
  size_t n = lnk::telnet_take_reply(&p.tn, buf, static_cast<size_t>(TX_MAX - p.tx_count));
  for (size_t i = 0; i < n; i++) {
    p.tx[p.tx_head] = buf[i];
    p.tx_head = (p.tx_head + 1) % TX_SIZE;
    p.tx_count++;
  }
}

void pump_receive() {
  port_t& p = *g_port;
  if (!p.attached || p.suspended || p.st.hung_up) return;
  // While the hold is on, bytes stay in the system's buffer (and the caller's
  // modem sees RTS low), so none is lost.
  while (!p.st.rx_hold && p.rx_count < RX_HOLD_AT) {
    uint8_t buf[RX_HOLD_AT];
    int n = p.wire.read(buf, RX_HOLD_AT - p.rx_count);
    if (n < 0) {
      p.st.hung_up = true;
      return;
    }
    if (n == 0) return;
    if (p.telnet) {
      uint8_t data[RX_HOLD_AT];
      n = static_cast<int>(lnk::telnet_decode(&p.tn, buf, static_cast<size_t>(n), data));
      std::memcpy(buf, data, static_cast<size_t>(n));
      queue_telnet_replies();
    }
    for (int i = 0; i < n; i++) receive_byte(buf[i]);
  }
}

void pump_transmit() {
  port_t& p = *g_port;
  if (p.telnet) queue_telnet_replies();
  if (!p.attached || p.suspended || p.st.hung_up || p.st.xoff) return;
  if (p.st.carrier_required && p.wire.carrier && !p.wire.carrier()) return;
  while (p.tx_count > 0) {
    int run = std::min(p.tx_count, TX_SIZE - p.tx_tail);
    int n = p.wire.write(p.tx + p.tx_tail, run);
    if (n < 0) {
      p.st.hung_up = true;
      return;
    }
    if (n == 0) return;
    p.tx_tail = (p.tx_tail + n) % TX_SIZE;
    p.tx_count -= n;
  }
}

}  // namespace

void port_pump() {
  pump_receive();
  pump_transmit();
}

void port_wait(int timeout_ms, int extra_fd) {
  port_pump();
  port_t& p = *g_port;
  if (p.attached && !p.suspended && p.wire.wait) {
    bool want_write = p.tx_count > 0 && !p.st.xoff && !p.st.hung_up;
    bool want_read = !p.st.rx_hold && !p.st.hung_up;
    p.wire.wait(timeout_ms, want_read, want_write, extra_fd);
  } else if (extra_fd >= 0) {
    pollfd fd = {extra_fd, POLLIN, 0};
    ::poll(&fd, 1, std::max(timeout_ms, 0));
  } else if (timeout_ms > 0) {
    platform::clock_sleep_ms(timeout_ms);
  }
  port_pump();
}

void port_set_hooks(const port_hooks& h) { g_port->hooks = h; }

void port_set_telnet(bool on) {
  port_t& p = *g_port;
  p.telnet = on;
  if (!on) return;
  lnk::telnet_init(&p.tn, lnk::TELNET_DOOR);
  queue_telnet_replies();
  port_pump();
}

// ---- [SECTION] queue operations ----

void put_byte(uint8_t b) {
  port_t& p = *g_port;
  uint8_t wire[lnk::TELNET_ENCODE_MAX] = {b};
  size_t need = p.telnet ? lnk::telnet_encode_need(&p.tn, b) : 1;
  // A byte goes into the ring whole (an escaped 0xFF is two) or not at all.
  if (p.tx_count + static_cast<int>(need) > TX_MAX) {
    p.st.tx_overflows++;
    return;
  }
  size_t n = p.telnet ? lnk::telnet_encode(&p.tn, &b, 1, wire) : 1;
  for (size_t i = 0; i < n; i++) {
    p.tx[p.tx_head] = wire[i];
    p.tx_head = (p.tx_head + 1) % TX_SIZE;
    p.tx_count++;
  }
}

void send_string(const uint8_t* s, int n) {
  port_t& p = *g_port;
  if (!p.attached || !p.st.active) return;
  for (int i = 0; i < n; i++) {
    while (tx_free() <= 0) {
      port_pump();
      if (tx_free() > 0) break;
      if (stop_requested()) return;
      bool no_carrier = p.st.hung_up || (p.wire.carrier && !p.wire.carrier());
      if (no_carrier) {
        if (p.hooks.line_dead) p.hooks.line_dead();
        return;
      }
      // Held by the caller's XOFF or a full line: wait in 200 ms steps.
      port_wait(200, -1);
      if (p.hooks.idle) p.hooks.idle();
    }
    put_byte(s[i]);
  }
  port_pump();
}

int get_byte() {
  port_t& p = *g_port;
  pump_receive();
  if (p.rx_count == 0) return -1;
  uint8_t b = p.rx[p.rx_tail];
  p.rx_tail = (p.rx_tail + 1) % RX_SIZE;
  p.rx_count--;
  if (p.st.rx_hold && p.rx_count <= RX_RELEASE_AT) {
    p.st.rx_hold = false;
    set_rts(true);
  }
  return b;
}

int bytes_waiting() {
  pump_receive();
  return g_port->rx_count;
}

int tx_free() { return g_port->st.active ? TX_MAX - g_port->tx_count : 0; }
int tx_pending() { return g_port->tx_count; }

void purge_rx() {
  port_t& p = *g_port;
  // What has arrived includes what the system still holds for us; the
  // rounds are bounded so a caller who keeps sending cannot hold the door.
  for (int round = 0; round < 16; round++) {
    p.rx_head = p.rx_tail = p.rx_count = 0;
    if (p.st.rx_hold) {
      p.st.rx_hold = false;
      set_rts(true);
    }
    pump_receive();
    if (p.rx_count == 0) break;
  }
  p.rx_head = p.rx_tail = p.rx_count = 0;
  if (p.st.rx_hold) {
    p.st.rx_hold = false;
    set_rts(true);
  }
}

void purge_tx() { g_port->tx_head = g_port->tx_tail = g_port->tx_count = 0; }

bool carrier() {
  port_t& p = *g_port;
  if (!p.attached) return false;
  if (p.st.hung_up) return false;
  return p.wire.carrier ? p.wire.carrier() : true;
}

void raise_dtr() {
  g_port->st.dtr = true;
  g_port->st.rts = true;
  if (g_port->attached && g_port->wire.set_dtr) g_port->wire.set_dtr(true);
  if (g_port->attached && g_port->wire.set_rts) g_port->wire.set_rts(true);
}

void lower_dtr() {
  g_port->st.dtr = false;
  g_port->st.rts = false;
  if (g_port->attached && g_port->wire.set_dtr) g_port->wire.set_dtr(false);
  if (g_port->attached && g_port->wire.set_rts) g_port->wire.set_rts(false);
}

void send_raw(const char* text) {
  port_t& p = *g_port;
  if (!p.attached) return;
  purge_tx();
  p.st.carrier_required = false;
  for (const char* c = text; *c; c++) {
    const uint8_t b = static_cast<uint8_t>(*c);
    for (int tries = 0; tries < 20; tries++) {  // at most about a second per character
      int n = p.wire.write(&b, 1);
      if (n != 0) break;
      if (p.wire.wait) p.wire.wait(50, false, true, -1);
    }
  }
}

// ---- [SECTION] opening, closing, shelling out ----

void port_attach(const wire_ops& ops, platform::line_kind kind) {
  port_t& p = *g_port;
  p.wire = ops;
  p.attached = true;
  p.kind = kind;
  p.rx_head = p.rx_tail = p.rx_count = 0;
  p.tx_head = p.tx_tail = p.tx_count = 0;
  p.st = port_state_t{};
  p.st.carrier_required = true;
  p.st.active = !p.wire.carrier || p.wire.carrier();
  if (p.wire.set_dtr) p.wire.set_dtr(true);
  if (p.wire.set_rts) p.wire.set_rts(true);
}

bool port_open(int port_number, std::string* error) {
  port_t& p = *g_port;
  p.line = platform::line_t{};
  if (!platform::line_open(port_number, true, &p.line, error)) return false;
  p.own_line = true;
  p.port_number = port_number;
  port_attach(k_line_wire, p.line.kind);
  return true;
}

bool port_open_name(const std::string& name, std::string* error) {
  port_t& p = *g_port;
  p.line = platform::line_t{};
  if (!platform::line_open_name(name, true, &p.line, error)) return false;
  p.own_line = true;
  p.port_number = 0;
  port_attach(k_line_wire, p.line.kind);
  return true;
}

bool port_is_open() { return g_port->attached; }
platform::line_kind port_line_kind() { return g_port->kind; }
const platform::line_t* port_line() { return g_port->own_line ? &g_port->line : nullptr; }
const port_state_t& port_state() { return g_port->st; }

bool port_close() {
  port_t& p = *g_port;
  if (!p.attached) return false;
  bool flow_stopped = false;
  port_pump();
  bool skip = p.st.hung_up || (p.st.carrier_required && !carrier());
  // Waits for the queue to empty while it moves; gives up after five rounds
  // of 55 ms per byte still pending without progress.
  int64_t last_progress = platform::clock_ms();
  int last_count = p.tx_count;
  while (!skip && p.tx_count > 0 && !stop_requested()) {
    int64_t limit = std::min<int64_t>(5LL * 55 * std::max(p.tx_count, 1), 30000);
    if (platform::clock_ms() - last_progress > limit) {
      flow_stopped = true;
      break;
    }
    port_wait(55, -1);
    if (p.st.hung_up) break;
    if (p.tx_count != last_count) {
      last_count = p.tx_count;
      last_progress = platform::clock_ms();
    }
  }
  if (p.wire.close) p.wire.close();
  p.attached = false;
  p.own_line = false;
  p.st.active = false;
  return flow_stopped;
}

void port_suspend() {
  port_t& p = *g_port;
  if (!p.attached) return;
  port_pump();
  p.suspended = true;
  // A device is given up while the shell runs, as the DOS door closed its
  // port; an inherited socket or standard input stays open for the visit.
  if (p.own_line && p.kind == platform::LINE_TTY && p.port_number > 0) platform::line_close(&p.line);
}

void port_resume() {
  port_t& p = *g_port;
  if (!p.attached || !p.suspended) return;
  if (p.own_line && p.kind == platform::LINE_TTY && p.port_number > 0) {
    std::string error;
    if (!platform::line_open(p.port_number, true, &p.line, &error)) p.st.hung_up = true;
  }
  p.suspended = false;
}

port_t* port_create() {
  port_t* p = new port_t;
  if (!g_port) g_port = p;
  return p;
}

void port_destroy(port_t* p) {
  if (g_port == p) g_port = nullptr;
  delete p;
}

void port_set_current(port_t* p) { g_port = p; }
port_t* port_current() { return g_port; }

}  // namespace door
