// The door's serial port back-ends: the "PORT:" argument, and the UART
// driver's rules kept in user space over the caller's line (a tty, a
// pseudo-terminal, an inherited socket or standard input and output): the
// 1024-byte receive ring that lowers RTS at 768 and raises it at 512, the
// 2048-byte transmit ring with its overflow count, Ctrl-K discarded, XOFF
// holding output until the caller's next byte, and the drain at closing.
// There is no interrupt: the rings are moved whenever the door calls in
// (port_pump) and while it waits (port_wait, which blocks in poll).
#pragma once
#include <cstdint>
#include <string>

#include "platform/line.h"

namespace door {

enum port_mode_t { PORT_NONE, PORT_UART, PORT_FOSSIL, PORT_DIGIBOARD };

struct port_choice {
  port_mode_t port_mode = PORT_NONE;
  int port_number = 0;       // 1-9 for a UART line, FOSSIL port from 0, DigiBoard channel
  uint16_t uart_base = 0;
  int irq = 0;
  int irq_vector = 0;
  int irq_mask = 0;
  int irq_eoi = 0;
  bool from_argument = false;
};

// COM1-COM4's base, IRQ and derived values; ports 5-9 get base 0.
void standard_port(int n, port_choice* choice);
// The derived vector, mask bit and end-of-interrupt command of an IRQ line.
void derive_irq(int irq, port_choice* choice);

enum port_error { PORT_OK = 0, PORT_SYNTAX = 7, PORT_NO_DRIVER = 8 };
// arg may be null. *choice holds the drop file's port on entry and is changed
// only by a "PORT:" argument. A standard base selects that COM port's line.
int port_select(const char* arg, port_choice* choice);

// ---- the UART back-end ----

constexpr int RX_SIZE = 1024, RX_HOLD_AT = 768, RX_RELEASE_AT = 512;
constexpr int TX_SIZE = 2048, TX_MAX = 2047;
constexpr uint8_t CH_XOFF = 0x13, CH_CTRL_K = 0x0B;

// What the back-end needs of the line. The default works on a platform line;
// tests put a fake under it.
struct wire_ops {
  int (*read)(uint8_t* buf, int max);          // bytes now (0 none), -1 hung up; never waits
  int (*write)(const uint8_t* buf, int n);     // bytes taken now (maybe 0), -1 hung up; never waits
  bool (*carrier)();
  void (*set_rts)(bool on);
  void (*set_dtr)(bool on);
  // Blocks up to timeout_ms until the line has input (want_read), can take
  // output (want_write), or extra_fd (>= 0) is readable.
  void (*wait)(int timeout_ms, bool want_read, bool want_write, int extra_fd);
  void (*close)();
};

// The console's part in the back-end's work.
struct port_hooks {
  void (*received)() = nullptr;   // a byte came from the caller: restart the inactivity count
  bool (*stop)() = nullptr;       // drop_user: give up waiting
  void (*line_dead)() = nullptr;  // neither carrier nor a way to send: drop the caller
  void (*idle)() = nullptr;       // the timer work, run while a send waits
};
void port_set_hooks(const port_hooks& h);

// Opens the line of port n (TVX_COM<n>, PLATFORM.md). false with the reason.
bool port_open(int port_number, std::string* error);
// The same for a line named directly ("fd:N" from DOOR32.SYS).
bool port_open_name(const std::string& name, std::string* error);
void port_attach(const wire_ops& ops, platform::line_kind kind);
bool port_is_open();
platform::line_kind port_line_kind();
const platform::line_t* port_line();   // null unless opened by port_open
// Drains queued output (bounded; at once when stop() is set or the line is
// down), then closes the line. Returns true when output was left behind
// because the caller's flow control held it.
bool port_close();
// Shelling out: stop using the line and take it up again.
void port_suspend();
void port_resume();

void put_byte(uint8_t b);
void send_string(const uint8_t* s, int n);
int get_byte();             // -1 when none waits
int bytes_waiting();
int tx_free();
int tx_pending();
void purge_rx();
void purge_tx();
bool carrier();
void raise_dtr();
void lower_dtr();
void send_raw(const char* text);

// The telnet layer, for a raw telnet socket handed over by a host that does
// not run it itself (TVX_TELNET=1), through the shared codec (link/telnet):
// telnet commands and negotiation are taken out of the input, IAC IAC is
// one 0xFF, CR NUL is CR, an outgoing 0xFF is doubled, binary mode is asked
// for both ways, and a reply goes into the transmit ring whole or not at all.
void port_set_telnet(bool on);

void port_pump();
void port_wait(int timeout_ms, int extra_fd);

struct port_state_t {
  bool active = false;            // open and had carrier at opening
  bool carrier_required = false;
  bool rx_hold = false;
  bool xoff = false;
  bool rts = true;
  bool dtr = true;
  bool hung_up = false;
  int tx_overflows = 0;
};
const port_state_t& port_state();

// The port's context: its line, rings and state. The console makes one with
// its own context and sets it current with it (door/console.h); a test of
// the port alone may make its own.
struct port_t;
port_t* port_create();         // current when none is
void port_destroy(port_t* p);  // none is current after destroying the current one
void port_set_current(port_t* p);
port_t* port_current();

}  // namespace door
