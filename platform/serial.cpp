// The client programs' serial driver over a line. The UART's receive
// interrupt becomes a pump that moves what the descriptor holds into the
// receive ring on every call into the driver; the ring keeps the original's
// entries, overflow mark and largest-count mark.
#include "platform/serial.h"


#include <cstdio>
#include <new>
#include <string>

#include "platform/clock.h"
#include "platform/line.h"

namespace platform {

namespace {
void (*g_wait_hook)() = nullptr;
}

void set_serial_wait_hook(void (*each_slice)()) { g_wait_hook = each_slice; }

namespace {

constexpr int kPorts = 4;
constexpr int kMinRxEntries = 100;
constexpr int kMaxRxEntries = 65535;
constexpr int kPutBoundHundredths = 49;
constexpr uint8_t kGoodStatus = 0x61;   // data ready, transmitter empty
constexpr uint8_t kErrorBits = 0x1E;    // overrun, parity, framing, break
constexpr int kPumpMax = 1 << 16;       // bytes taken per call, so a flood cannot stall the program

struct port_record {
  bool open = false;
  int vector = 0;
  line_t line;
  uint8_t* rx = nullptr;     // entries x (status, data)
  int rx_entries = 0;
  int rpos = 0, wpos = 0, count = 0, max_count = 0;
  bool overflow = false;
  uint8_t* tx = nullptr;     // optional transmit queue
  int tx_size = 0, tx_head = 0, tx_count = 0;
};

// The driver's four port records; owned by this module.
port_record g_ports[kPorts];
std::string g_error;

const int kStdVector[kPorts] = {0x0C, 0x0B, 0x0C, 0x0B};

port_record* rec(int i) { return (i >= 0 && i < kPorts) ? &g_ports[i] : nullptr; }

void store(port_record* p, uint8_t status, uint8_t data) {
  p->rx[p->wpos * 2] = status;
  p->rx[p->wpos * 2 + 1] = data;
  if (++p->wpos >= p->rx_entries) p->wpos = 0;
  if (p->wpos == p->rpos) {
    // Full: the oldest entry is lost and the next one marks the overflow.
    if (++p->rpos >= p->rx_entries) p->rpos = 0;
    p->rx[p->rpos * 2] = 0xFF;
    p->rx[p->rpos * 2 + 1] = 0xFF;
    p->overflow = true;
  } else {
    ++p->count;
  }
}

void send_queued(port_record* p) {
  while (p->tx_count > 0) {
    int run = p->tx_size - p->tx_head;
    if (run > p->tx_count) run = p->tx_count;
    int w = line_write(&p->line, p->tx + p->tx_head, run, 0);
    if (w <= 0) return;
    p->tx_head = (p->tx_head + w) % p->tx_size;
    p->tx_count -= w;
  }
}

// What the interrupt handler did: take every byte waiting on the line.
void pump(port_record* p) {
  if (!p->open) return;
  uint8_t buf[4096];
  int taken = 0;
  while (taken < kPumpMax) {
    int n = line_read(&p->line, buf, sizeof buf, 0);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) store(p, kGoodStatus, buf[i]);
    taken += n;
    if (n < static_cast<int>(sizeof buf)) break;  // all there was; what comes later is taken next time
  }
  if (p->tx) send_queued(p);
}

void free_rings(port_record* p) {
  delete[] p->rx;
  delete[] p->tx;
  p->rx = p->tx = nullptr;
}

// 16-bit values of the baud table; 57600 arrives as 0xE100, 11 means 115200.
long table_rate(uint16_t v) {
  switch (v) {
    case 110: case 150: case 300: case 600: case 1200: case 2400:
    case 4800: case 9600: case 19200: case 38400:
      return v;
    case 0xE100: return 57600;
    case 11: return 115200;
    default: return -1;
  }
}

uint16_t now_hundredths() { return static_cast<uint16_t>(clock_ms() / 10); }

}  // namespace

int serial_init(int irq) {
  for (int i = 0; i < kPorts; ++i) {
    serial_close(i);
    g_ports[i] = port_record{};
    int v = kStdVector[i];
    if (irq >= 1 && irq <= 7) v = irq + 8;
    if (irq >= 8 && irq <= 15) v = irq + 0x68;
    g_ports[i].vector = v;
  }
  return 1;
}

int serial_open(int port_index, uint16_t rate, char parity, int data_bits, int stop_bits,
                int rx_entries, int tx_bytes) {
  port_record* p = rec(port_index);
  g_error.clear();
  if (!p) {
    g_error = "no such port";
    return 0;
  }
  if (p->vector == 0) p->vector = kStdVector[port_index];
  serial_close(port_index);
  long baud = 0;
  if (rate != 0) {
    baud = table_rate(rate);
    if (baud < 0) {
      g_error = "rate " + std::to_string(rate) + " is not in the baud table";
      return 0;
    }
  }
  if (rx_entries < kMinRxEntries) rx_entries = kMinRxEntries;
  if (rx_entries > kMaxRxEntries) rx_entries = kMaxRxEntries;
  if (tx_bytes < 0) tx_bytes = 0;
  if (tx_bytes > kMaxRxEntries) tx_bytes = kMaxRxEntries;

  line_t l;
  if (!line_open(port_index + 1, false, &l, &g_error)) return 0;
  if (!line_set_format(&l, baud, parity, data_bits, stop_bits)) {
    g_error = "the line does not take rate " + std::to_string(baud);
    line_close(&l);
    return 0;
  }
  p->rx = new (std::nothrow) uint8_t[static_cast<size_t>(rx_entries) * 2];
  if (!p->rx) {
    std::printf("Not enough memory for receive buffer: port%d\n", port_index + 1);
    line_close(&l);
    return 0;
  }
  if (tx_bytes > 0) {
    p->tx = new (std::nothrow) uint8_t[static_cast<size_t>(tx_bytes)];
    if (!p->tx) {
      std::printf("Not enough memory for send buffer: port%d\n", port_index + 1);
      free_rings(p);
      line_close(&l);
      return 0;
    }
  }
  line_set_rts(&l, true);  // modem control 0x0B: DTR, RTS, OUT2
  line_set_dtr(&l, true);
  p->line = l;
  p->rx_entries = rx_entries;
  p->rpos = p->wpos = p->count = p->max_count = 0;
  p->overflow = false;
  p->tx_size = tx_bytes;
  p->tx_head = p->tx_count = 0;
  p->open = true;
  return 1;
}

void serial_close(int port_index) {
  port_record* p = rec(port_index);
  if (!p || !p->open) return;
  if (p->tx) {
    send_queued(p);
  }
  line_close(&p->line);  // modem lines stay as they are: DTR up for who follows
  free_rings(p);
  p->open = false;
  p->rx_entries = p->count = 0;
}

uint16_t serial_put(int port_index, uint8_t byte) {
  port_record* p = rec(port_index);
  if (!p || !p->open) return 0xFFFF;
  pump(p);
  if (p->tx) {
    if (p->tx_count >= p->tx_size) return 0xFFFF;
    p->tx[(p->tx_head + p->tx_count) % p->tx_size] = byte;
    ++p->tx_count;
    send_queued(p);
    return 0;
  }
  int w = line_write(&p->line, &byte, 1, kPutBoundHundredths * 10);
  return w == 1 ? 0 : 0xFFFF;
}

int serial_get(int port_index, uint8_t* byte) {
  port_record* p = rec(port_index);
  uint8_t dummy;
  if (!byte) byte = &dummy;
  *byte = 0;
  if (!p || !p->open) return 0;
  // The line is looked at only once what it gave is taken: a burst read
  // byte by byte costs one look, not one a byte.
  if (p->count == 0) pump(p);
  else if (p->tx && p->tx_count > 0) send_queued(p);
  if (p->count == 0) return 0;
  uint8_t status = p->rx[p->rpos * 2];
  *byte = p->rx[p->rpos * 2 + 1];
  if (p->count > p->max_count) p->max_count = p->count;
  --p->count;
  if (++p->rpos >= p->rx_entries) p->rpos = 0;
  return (status & kErrorBits) ? (status | 1) : 1;
}

int serial_get_wait(int port_index, int timeout_hundredths, uint8_t* byte) {
  port_record* p = rec(port_index);
  uint8_t dummy;
  if (!byte) byte = &dummy;
  if (timeout_hundredths > 65000) timeout_hundredths = 65000;  // a 16-bit difference must reach it
  uint16_t start = now_hundredths();
  for (;;) {
    int r = serial_get(port_index, byte);
    if (r != 0) return r;
    int elapsed = static_cast<uint16_t>(now_hundredths() - start);
    if (!p || !p->open || elapsed >= timeout_hundredths) break;
    // Block until a byte comes or the time is up; a hung-up line ends the wait.
    // In slices, so that a window shows what was written before the wait.
    int left_ms = (timeout_hundredths - elapsed) * 10;
    if (left_ms > 100) left_ms = 100;
    if (g_wait_hook) g_wait_hook();
    if (!line_readable(&p->line, left_ms) && p->line.hung_up) break;
    if (p->line.hung_up && p->count == 0) {
      pump(p);
      if (p->count == 0) break;
    }
  }
  *byte = 0;
  return -1;
}

int carrier_lost(int port_index) {
  port_record* p = rec(port_index);
  if (!p || !p->open) return 1;
  pump(p);
  // A line without modem lines "loses carrier" when the other end closes;
  // what that end sent before closing is still read first (its last ACK).
  if (p->line.kind != LINE_TTY && p->line.hung_up && p->count > 0) return 0;
  return line_carrier(&p->line) ? 0 : 1;
}

void serial_flush_rx(int port_index) {
  port_record* p = rec(port_index);
  if (!p || !p->open) return;
  pump(p);
  p->rpos = p->wpos = p->count = 0;
}

int serial_vector(int port_index) {
  port_record* p = rec(port_index);
  if (!p) return 0;
  return p->vector ? p->vector : kStdVector[port_index];
}

int serial_rx_max(int port_index) {
  port_record* p = rec(port_index);
  return p ? p->max_count : 0;
}

int serial_fd(int port_index) {
  port_record* p = rec(port_index);
  return (p && p->open) ? p->line.in_fd : -1;
}

const char* serial_error() { return g_error.c_str(); }

}  // namespace platform
