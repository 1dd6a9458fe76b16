// The link between the caller's programs and the game service: link bytes
// (two characters, one per nibble), frames with length and checksum, ACK/NAK
// with resend, the client side with its time-outs and error prompts, the
// door side that waits without time-out, and local mode, where a request
// goes straight to the dispatcher through the exchange in the same process.
//
// The service's dispatcher uses the serve_* calls whatever the mode; the
// client programs use send_frame / receive_frame / receive_link_byte.
// The namespace is lnk, not link: POSIX already has a function ::link.
#pragma once
#include <cstddef>
#include <cstdint>

namespace lnk {

constexpr int REQUEST_BUF = 1200;   // the door's request buffer; no request is longer
constexpr int REPLY_BUF = 2000;     // the longest reply: the status list of 2000 slots

constexpr uint8_t ACK = 1;
constexpr uint8_t NAK = 2;
constexpr uint8_t CH_CTRL_X = 0x18;
constexpr uint8_t CH_ABORT = 0xC1;
constexpr uint8_t CH_BELL = 0x07;
constexpr uint8_t CH_NOTICE = 0xC2;  // door: a DoorNotice frame follows (requests.h)

enum link_mode { LINK_LOCAL, LINK_CLIENT, LINK_DOOR };
void set_mode(link_mode mode);
link_mode mode();

// The local-mode exchange, shared with the service compiled into the program.
struct exchange {
  uint16_t xchg_size;
  uint8_t xchg_first;
  uint8_t xchg_code;
  uint8_t xchg_byte;
  uint8_t xchg_data[REPLY_BUF];
};
exchange& xchg();
// Local mode: the dispatcher that handles exactly one request from the exchange.
void set_local_dispatcher(void (*dispatch_one)());

// The checksum of a frame: L + code + data, code and data as signed bytes.
uint16_t frame_checksum(uint8_t code, const uint8_t* data, uint16_t len);
// The two characters of a link byte.
void encode_link_byte(uint8_t byte, uint8_t out[2]);

// ---- client side (tvxterm, tvxboard) ----
// The link error prompt: shows the message and asks whether to exit; returns
// nonzero for Yes. Set by the program (graphics dialog or text screen).
void set_error_prompt(int (*prompt)(const char* message));
// Called when the player chose to exit: default sends 0xC1, closes the port, exit(1).
void set_exit_handler(void (*on_exit)());
// The door's notice (DoorNotice) as the program shows it; set while the
// program is in the link and says so in SendBasics, nullptr outside it. A
// notice that arrives, in a reply's place or while the program waits for
// input (check_carrier), is shown through it, and the program then ends
// through the exit handler: the door has ended the visit.
void set_notice_handler(void (*show)(const char* text));
bool takes_notices();
// The rankings text of SendRankings is read character by character: a
// CH_NOTICE among it hands the rest to the link here, which never returns.
[[noreturn]] void receive_notice();
void set_client_port(int port_index);         // the serial driver's port index
void send_link_byte(uint8_t byte);
int receive_link_byte(uint8_t* byte);
void send_frame(uint8_t code, const void* data, int n);  // n bytes of data as one `code` frame
int receive_frame(void* buffer, uint8_t expected_code);  // buffer holds REPLY_BUF bytes
void send_abort();                            // raw 0xC1 before an abnormal end
// For the programs' input waits between requests: when the client's line
// has lost carrier, the link error prompt "Carrier Dropped." at once (once
// for each loss), not only when the next request fails. Nothing in local
// mode or while no port is open.
void check_carrier();
// A line that can drop is in use: the client's port is open (or a test's
// character I/O is set). Waits then wake every second to look at it.
bool client_line_open();

// ---- door side (tvxdoor): the door console's operations ----
struct door_io {
  bool (*drop_user)();                 // the door host's drop_user flag
  bool (*carrier_present)();
  int (*remote_key)();                 // next character from the caller, -1 when none waits
  bool (*wait_remote)(int timeout_ms); // blocks until a character may be waiting (no busy wait)
  void (*send_text)(const uint8_t* bytes, int n);
  int (*local_key)();                  // sysop keyboard: -1 none, else ASCII or 0x100 + scan code
  void (*sysop_key)(int scan);         // extended sysop keys (help, shell, F8, F9)
  void (*yield_slice)();
  void (*purge_input)();
  void (*purge_output)();
  void (*local_print)(const char* text);   // the local console
  void (*fatal)(const char* message);      // ends the visit: blank line, message, exit_reason 2, exit 1
};
void set_door_io(const door_io& io);
int door_receive_link_byte(uint8_t* byte);    // 1 complete, 0 after an invalid second character

// ---- serving side (the service's dispatcher), any mode ----
// Reads one request; returns its length, the code in *code. Frames longer
// than REQUEST_BUF are refused (NAKed on the line, dropped locally).
// In local mode an over-long request is refused with -1 (nothing to do).
int serve_receive_frame(uint8_t* buffer, uint8_t* code);
void serve_send_frame(uint8_t code, const void* data, int n);  // n is held to 0..REPLY_BUF
void send_reply_byte(uint8_t value);
void serve_send_text(const char* text, size_t n);   // plain text (SendRankings), door only
// The door's notice (CH_NOTICE, then a DoorNotice frame with the text, cut
// to NOTICE_TEXT_MAX). The door does not wait for the acknowledgement: the
// visit ends with it. Nothing in local mode.
void serve_send_notice(const char* text);

// For tests: the client's character I/O (default: the serial driver).
struct client_io {
  int (*get_wait)(int timeout_hundredths, uint8_t* ch);   // as serial_get_wait
  void (*put)(uint8_t ch);
  bool (*carrier_lost)();
};
void set_client_io(const client_io* io);   // nullptr: back to the serial driver

// For tests: counters of what happened on the line.
struct link_stats { int naks_sent, naks_received, resends, prompts; };
link_stats& stats();
void link_reset();

}  // namespace lnk
