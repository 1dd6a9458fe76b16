// Link bytes, frames and acknowledgements for both ends of the caller's
// line, and the in-process exchange of local mode.
//
// [SECTION] state
// [SECTION] encoding
// [SECTION] client side
// [SECTION] door side
// [SECTION] local mode: the exchange
// [SECTION] modes: one table per mode, the calls everyone makes
#include "link/link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bytes.h"
#include "platform/keys.h"
#include "platform/serial.h"
#include "link/requests.h"

namespace lnk {

// ---- [SECTION] state: owned by this module for the life of the process ----

namespace {

link_mode g_mode = LINK_CLIENT;
exchange g_xchg;
void (*g_dispatch_one)() = nullptr;

int (*g_prompt)(const char*) = nullptr;
void (*g_on_exit)() = nullptr;
int g_port = 0;
const client_io* g_client_io = nullptr;
bool g_carrier_told = false;   // check_carrier has prompted for the present loss
void (*g_notice)(const char*) = nullptr;
int g_pushback = -1;  // a character check_carrier took off the line, read first

door_io g_door{};
link_stats g_stats{};

bool is_first(int c) { return c >= 0xA0 && c <= 0xAF; }
bool is_second(int c) { return c >= 0xB0 && c <= 0xBF; }

}  // namespace

void set_mode(link_mode m) { g_mode = m; }
link_mode mode() { return g_mode; }
exchange& xchg() { return g_xchg; }
void set_local_dispatcher(void (*dispatch_one)()) { g_dispatch_one = dispatch_one; }
link_stats& stats() { return g_stats; }

void link_reset() {
  g_mode = LINK_CLIENT;
  std::memset(&g_xchg, 0, sizeof g_xchg);
  g_dispatch_one = nullptr;
  g_prompt = nullptr;
  g_on_exit = nullptr;
  g_port = 0;
  g_client_io = nullptr;
  g_carrier_told = false;
  g_notice = nullptr;
  g_pushback = -1;
  g_door = door_io{};
  g_stats = link_stats{};
}

// ---- [SECTION] encoding ----

uint16_t frame_checksum(uint8_t code, const uint8_t* data, uint16_t len) {
  // Both ends add the code and the data as signed bytes.
  uint16_t sum = static_cast<uint16_t>(len + static_cast<int8_t>(code));
  for (uint16_t i = 0; i < len; i++) sum = static_cast<uint16_t>(sum + static_cast<int8_t>(data[i]));
  return sum;
}

void encode_link_byte(uint8_t byte, uint8_t out[2]) {
  out[0] = static_cast<uint8_t>(0xA0 | (byte >> 4));
  out[1] = static_cast<uint8_t>(0xB0 | (byte & 0x0F));
}

static uint8_t decode_link_byte(int first, int second) {
  return static_cast<uint8_t>((first << 4) | (second & 0x0F));
}

// The header of a frame: code, length and checksum, low bytes first.
static void frame_header(uint8_t code, uint16_t len, uint16_t sum, uint8_t out[5]) {
  out[0] = code;
  platform::put_s16(out + 1, len);
  platform::put_s16(out + 3, sum);
}

// ---- [SECTION] client side ----

void set_error_prompt(int (*prompt)(const char*)) { g_prompt = prompt; }
void set_exit_handler(void (*on_exit)()) { g_on_exit = on_exit; }
void set_client_port(int port_index) { g_port = port_index; }
void set_client_io(const client_io* io) { g_client_io = io; }

static int client_get_wait(int hundredths, uint8_t* ch) {
  if (g_pushback >= 0) {
    *ch = static_cast<uint8_t>(g_pushback);
    g_pushback = -1;
    return 1;
  }
  if (g_client_io) return g_client_io->get_wait(hundredths, ch);
  return platform::serial_get_wait(g_port, hundredths, ch);
}

static void client_put(uint8_t ch) {
  if (g_client_io) {
    g_client_io->put(ch);
    return;
  }
  platform::serial_put(g_port, ch);
}

static bool client_carrier_lost() {
  if (g_client_io) return g_client_io->carrier_lost();
  return platform::carrier_lost(g_port) != 0;
}

static void client_abort() { client_put(CH_ABORT); }

[[noreturn]] static void default_exit() {
  send_abort();
  platform::serial_close(g_port);
  std::exit(1);
}

// The link error prompt: Yes ends the program, No returns to the caller,
// which carries on as before.
static void link_error(const char* message) {
  g_stats.prompts++;
  int quit = 1;
  if (g_prompt) {
    quit = g_prompt(message);
  } else {
    std::fprintf(stderr, "%s\n", message);
  }
  if (!quit) return;
  if (g_on_exit) g_on_exit();
  default_exit();
}

static bool client_port_open() { return g_client_io || platform::serial_fd(g_port) >= 0; }

static void client_send_link_byte(uint8_t byte);

void set_notice_handler(void (*show)(const char*)) {
  g_notice = show;
  if (!show) g_pushback = -1;
}
bool takes_notices() { return g_notice != nullptr; }

// One link byte of a notice frame: no prompt, a bound on each character.
static bool notice_byte(uint8_t* b) {
  uint8_t first = 0, second = 0;
  if (client_get_wait(500, &first) != 1 || !is_first(first)) return false;
  if (client_get_wait(500, &second) != 1 || !is_second(second)) return false;
  *b = decode_link_byte(first, second);
  return true;
}

void receive_notice() {
  // The door is ending the visit: the frame is read as far as it came, with
  // no prompt (the line may drop behind it), and the notice shown.
  char text[NOTICE_TEXT_MAX + 1] = {};
  uint8_t head[5] = {};
  bool ok = true;
  for (uint8_t& b : head) ok = ok && notice_byte(&b);
  uint16_t len = platform::get_u16(head + 1);
  ok = ok && head[0] == DoorNotice && len <= NOTICE_TEXT_MAX;
  uint8_t data[NOTICE_TEXT_MAX] = {};
  for (uint16_t i = 0; ok && i < len; i++) ok = notice_byte(&data[i]);
  ok = ok && frame_checksum(head[0], data, len) == platform::get_u16(head + 3);
  if (ok) {
    if (!client_carrier_lost()) client_send_link_byte(ACK);
    // Shown as text: anything but printable characters becomes a blank.
    for (uint16_t i = 0; i < len; i++) text[i] = data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : ' ';
  } else {
    std::snprintf(text, sizeof text, "The door ended the visit.");
  }
  // Shown once, and with no prompt for the line the door drops behind it.
  void (*show)(const char*) = g_notice;
  g_notice = nullptr;
  g_carrier_told = true;
  if (show) {
    show(text);
  } else {
    std::fprintf(stderr, "%s\n", text);
  }
  if (g_on_exit) g_on_exit();
  default_exit();
}

void check_carrier() {
  if (!client_line_open()) return;
  // Between requests the door says nothing, unless it ends the visit: a
  // notice is shown at once; any other character is left for the next read.
  if (g_notice && g_pushback < 0) {
    uint8_t c = 0;
    if (client_get_wait(0, &c) == 1) {
      if (c == CH_NOTICE) receive_notice();
      g_pushback = c;
    }
  }
  bool lost = client_carrier_lost();
  if (lost && !g_carrier_told) {
    g_carrier_told = true;
    link_error("Carrier Dropped.");
  }
  if (!lost) g_carrier_told = false;
}

static void client_send_link_byte(uint8_t byte) {
  if (client_carrier_lost()) link_error("Carrier Dropped.");
  uint8_t ch[2];
  encode_link_byte(byte, ch);
  client_put(ch[0]);
  client_put(ch[1]);
}

static int client_receive_link_byte(uint8_t* byte) {
  char text[64];
  for (;;) {
    if (client_carrier_lost()) {
      // A door that ended the visit with a notice may have hung up behind it.
      uint8_t c = 0;
      if (g_notice && client_get_wait(0, &c) == 1 && c == CH_NOTICE) receive_notice();
      link_error("Carrier Dropped.");
      continue;
    }
    uint8_t first = 0;
    int r = client_get_wait(500, &first);
    if (r == 0) continue;
    if (r < 0) {
      link_error("5 second wait for BBS - FB");
      continue;
    }
    if (r != 1 && first == 0xFF) {
      link_error("Buffer Overrun");
      continue;
    }
    if (!is_first(first)) {
      if (first == CH_NOTICE && g_notice) receive_notice();
      if (first == CH_ABORT) {
        link_error("Sysop closed door. Return to system.");
      } else if (first == CH_BELL) {
        link_error("Excessive idle time. Return to system.");
      } else {
        std::snprintf(text, sizeof text, "Invalid first byte = %x\n", first);
        link_error(text);
      }
      continue;
    }
    bool restart = false;
    for (;;) {
      uint8_t second = 0;
      r = client_get_wait(500, &second);
      if (r < 0) {
        link_error("5 second wait for BBS - SB");
        restart = true;
        break;
      }
      if (r == 0) continue;
      if (r != 1 && second == 0xFF) {
        link_error("Buffer Overrun");
        restart = true;
        break;
      }
      if (is_second(second)) {
        *byte = decode_link_byte(first, second);
        return 1;
      }
      if (is_first(second)) continue;  // the first character stays; await the second again
      std::snprintf(text, sizeof text, "Invalid second byte = %x\n", second);
      link_error(text);
    }
    if (restart) continue;
  }
}

static void client_send_frame(const uint8_t* bytes, uint16_t len, uint8_t code) {
  uint8_t head[5];
  frame_header(code, len, frame_checksum(code, bytes, len), head);
  int naks = 0;
  for (;;) {
    for (uint8_t b : head) client_send_link_byte(b);
    for (uint16_t i = 0; i < len; i++) client_send_link_byte(bytes[i]);
    uint8_t answer = 0;
    client_receive_link_byte(&answer);
    if (answer == ACK) return;
    g_stats.naks_received++;
    g_stats.resends++;
    // The count runs for the whole call: past ten, every NAK asks again.
    if (++naks > 10) link_error("Excessive Naks received.");
  }
}

// A frame whose length field claims more than the receiver's buffer holds
// is line noise: reading the up to 65535 bytes it claims would keep the
// link silent for minutes at modem speeds. What the sender is still sending
// of it is discarded until the line has been quiet for a moment (or as much
// as the longest real frame has gone by); the NAK that follows asks for the
// frame again.
constexpr int DISCARD_MAX = 2 * (5 + REPLY_BUF);
constexpr int QUIET_HUNDREDTHS = 30;

static void client_discard_frame() {
  for (int n = 0; n < DISCARD_MAX; n++) {
    uint8_t ch = 0;
    if (client_get_wait(QUIET_HUNDREDTHS, &ch) < 0) return;
  }
}

static int client_receive_frame(uint8_t* out, uint8_t expected_code) {
  for (;;) {
    uint8_t head[5] = {};
    for (uint8_t& b : head) client_receive_link_byte(&b);
    uint16_t len = platform::get_u16(head + 1);
    uint16_t sum = platform::get_u16(head + 3);
    if (len > REPLY_BUF) {
      // Noise in the length: the rest of the frame is dropped, not read.
      client_discard_frame();
      link_error("Incorrect Checksum.  Suggest retry.");
      g_stats.naks_sent++;
      client_send_link_byte(NAK);
      continue;
    }
    // A frame longer than the buffer is read to its end and re-requested:
    // no peer of ours sends one, so it can only be line noise.
    uint16_t check = static_cast<uint16_t>(len + static_cast<int8_t>(head[0]));
    for (uint16_t i = 0; i < len; i++) {
      uint8_t b = 0;
      client_receive_link_byte(&b);
      check = static_cast<uint16_t>(check + static_cast<int8_t>(b));
      if (i < REPLY_BUF) out[i] = b;
    }
    if (head[0] != expected_code) link_error("Invalid Function Code.");
    if (sum == check && len <= REPLY_BUF) {
      client_send_link_byte(ACK);
      return len;
    }
    link_error("Incorrect Checksum.  Suggest retry.");
    g_stats.naks_sent++;
    client_send_link_byte(NAK);
  }
}

// ---- [SECTION] door side ----

void set_door_io(const door_io& io) { g_door = io; }

static void door_fatal(const char* message) {
  if (g_door.fatal) g_door.fatal(message);
  std::fprintf(stderr, "\n%s\n", message);
  std::exit(1);
}

static void door_print(const char* text) {
  if (g_door.local_print) g_door.local_print(text);
}

static void door_check_line() {
  if (g_door.drop_user && g_door.drop_user()) door_fatal("Dump User set.");
  if (g_door.carrier_present && !g_door.carrier_present()) door_fatal("Carrier Dropped.");
}

// Waits for the next character without a time-out; the line and the
// sysop's keyboard are both watched by the door's wait.
static void door_idle() {
  if (g_door.yield_slice) g_door.yield_slice();
  if (g_door.wait_remote) g_door.wait_remote(55);
}

static void door_local_keys() {
  if (!g_door.local_key) return;
  int k = g_door.local_key();
  if (k < 0) return;
  if (k == platform::KEY_ESC) {
    door_print("ESC pressed.\r\n");
    door_print("Press ESC to exit or any other key to continue.\r\n");
    int next;
    while ((next = g_door.local_key()) < 0) {
      door_check_line();
      door_idle();
    }
    if (next == platform::KEY_ESC) door_fatal("ESC pressed.");
    return;
  }
  if (k >= 0x100 && g_door.sysop_key) g_door.sysop_key(k & 0xFF);
}

int door_receive_link_byte(uint8_t* byte) {
  int invalid = 0;
  char text[64];
  for (;;) {
    door_check_line();
    int c = g_door.remote_key ? g_door.remote_key() : -1;
    if (c >= 0) {
      if (g_door.carrier_present && !g_door.carrier_present()) door_fatal("Carrier Dropped.");
      if (is_first(c)) {
        int second;
        while ((second = g_door.remote_key()) < 0) {
          door_check_line();
          door_idle();
        }
        if (is_second(second)) {
          *byte = decode_link_byte(c, second);
          return 1;
        }
        std::snprintf(text, sizeof text, "Invalid second byte = %x\n", second);
        door_print(text);
        return 0;
      }
      if (c == CH_CTRL_X) door_fatal("Ctrl-X received.");
      if (c == CH_ABORT) door_fatal("Terminal program aborted.");
      if (++invalid > 11) door_fatal("Excessive invalid bytes.");
      std::snprintf(text, sizeof text, "Invalid first byte = %x\n", c);
      door_print(text);
      continue;  // more characters may already be waiting
    }
    door_local_keys();
    door_idle();
  }
}

static void door_send_link_byte(uint8_t byte) {
  uint8_t ch[2];
  encode_link_byte(byte, ch);
  if (g_door.send_text) g_door.send_text(ch, 2);
}

static void door_send_frame(const uint8_t* data, uint16_t len, uint8_t code) {
  uint8_t head[5];
  frame_header(code, len, frame_checksum(code, data, len), head);
  // Every frame character goes out in one write per frame: fewer system calls.
  static uint8_t line[2 * (5 + REPLY_BUF)];
  int n = 0;
  for (uint8_t b : head) {
    encode_link_byte(b, line + n);
    n += 2;
  }
  for (uint16_t i = 0; i < len; i++) {
    encode_link_byte(data[i], line + n);
    n += 2;
  }
  for (;;) {
    if (g_door.send_text) g_door.send_text(line, n);
    uint8_t answer = 0;
    door_receive_link_byte(&answer);
    if (g_door.purge_output) g_door.purge_output();
    if (answer == ACK) return;
    g_stats.naks_received++;
    g_stats.resends++;
  }
}

// The door's side of client_discard_frame: the line, the carrier and the
// terminal's abort are still watched meanwhile.
static void door_discard_frame() {
  if (g_door.purge_input) g_door.purge_input();
  for (int n = 0; n < DISCARD_MAX;) {
    door_check_line();
    int c = g_door.remote_key ? g_door.remote_key() : -1;
    if (c < 0) {
      if (!g_door.wait_remote) return;
      g_door.wait_remote(10 * QUIET_HUNDREDTHS);
      c = g_door.remote_key ? g_door.remote_key() : -1;
      if (c < 0) return;  // quiet: the sender waits for the answer
    }
    if (c == CH_ABORT) door_fatal("Terminal program aborted.");
    n++;
  }
}

static int door_receive_frame(uint8_t* buffer, uint8_t* code) {
  for (;;) {
    uint8_t head[5] = {};
    for (uint8_t& b : head) door_receive_link_byte(&b);
    uint16_t len = platform::get_u16(head + 1);
    uint16_t sum = platform::get_u16(head + 3);
    if (len > REQUEST_BUF) {
      door_discard_frame();
      g_stats.naks_sent++;
      door_send_link_byte(NAK);
      continue;
    }
    uint16_t check = static_cast<uint16_t>(len + static_cast<int8_t>(head[0]));
    uint8_t b = 0;  // an invalid second character leaves the byte unchanged
    for (uint16_t i = 0; i < len; i++) {
      door_receive_link_byte(&b);
      check = static_cast<uint16_t>(check + static_cast<int8_t>(b));
      // Bytes past the request buffer are counted but never stored.
      if (i < REQUEST_BUF) buffer[i] = b;
    }
    if (g_door.purge_input) g_door.purge_input();
    if (sum == check && len <= REQUEST_BUF) {
      *code = head[0];
      door_send_link_byte(ACK);
      return len;
    }
    g_stats.naks_sent++;
    door_send_link_byte(NAK);
  }
}

// ---- [SECTION] local mode: the exchange ----

// The client's request goes straight to the dispatcher, which handles
// exactly it and leaves its reply in the exchange.
static void local_send_frame(const uint8_t* data, uint16_t len, uint8_t code) {
  if (len > REPLY_BUF) len = REPLY_BUF;
  g_xchg.xchg_code = code;
  g_xchg.xchg_size = len;
  g_xchg.xchg_first = len ? data[0] : 0;
  if (len) std::memcpy(g_xchg.xchg_data, data, len);
  if (g_dispatch_one) g_dispatch_one();
}

static int local_receive_frame(uint8_t* out, uint8_t) {
  uint16_t len = g_xchg.xchg_size > REPLY_BUF ? REPLY_BUF : g_xchg.xchg_size;
  if (len) std::memcpy(out, g_xchg.xchg_data, len);
  return len;
}

static void local_send_link_byte(uint8_t) {}

static int local_receive_link_byte(uint8_t* byte) {
  *byte = g_xchg.xchg_byte;
  return 1;
}

static void local_abort() {}

static int local_serve_receive_frame(uint8_t* buffer, uint8_t* code) {
  *code = g_xchg.xchg_code;
  if (g_xchg.xchg_size > REQUEST_BUF) return -1;
  if (g_xchg.xchg_size) std::memcpy(buffer, g_xchg.xchg_data, g_xchg.xchg_size);
  return g_xchg.xchg_size;
}

static void local_serve_send_frame(const uint8_t* data, uint16_t len, uint8_t code) {
  g_xchg.xchg_code = code;
  g_xchg.xchg_size = len;
  if (len) std::memcpy(g_xchg.xchg_data, data, len);
}

static void local_send_reply_byte(uint8_t value) { g_xchg.xchg_byte = value; }

static void local_send_text(const char*, size_t) {}  // local mode shows the rankings itself

// The door side's text goes to the caller as it stands.
static void door_send_text(const char* text, size_t n) {
  if (g_door.send_text) g_door.send_text(reinterpret_cast<const uint8_t*>(text), static_cast<int>(n));
}

// ---- [SECTION] modes: one table per mode, the calls everyone makes ----

namespace {

// What each mode does for the calls below. The client calls are the
// caller's programs' (over the serial line, or the exchange in local mode);
// the serve_* calls are the service's (the door's line, or the exchange).
struct mode_ops {
  // the client's end
  void (*send_link_byte)(uint8_t byte);
  int (*receive_link_byte)(uint8_t* byte);
  void (*send_frame)(const uint8_t* data, uint16_t len, uint8_t code);
  int (*receive_frame)(uint8_t* out, uint8_t expected_code);
  void (*send_abort)();
  bool (*client_line_open)();
  // the serving end
  int (*serve_receive_frame)(uint8_t* buffer, uint8_t* code);
  void (*serve_send_frame)(const uint8_t* data, uint16_t len, uint8_t code);
  void (*send_reply_byte)(uint8_t value);
  void (*serve_send_text)(const char* text, size_t n);
};

bool no_client_line() { return false; }  // the line, if any, is not the client's serial port

const mode_ops k_local = {
    .send_link_byte = local_send_link_byte,
    .receive_link_byte = local_receive_link_byte,
    .send_frame = local_send_frame,
    .receive_frame = local_receive_frame,
    .send_abort = local_abort,
    .client_line_open = no_client_line,
    .serve_receive_frame = local_serve_receive_frame,
    .serve_send_frame = local_serve_send_frame,
    .send_reply_byte = local_send_reply_byte,
    .serve_send_text = local_send_text,
};
const mode_ops k_client = {
    .send_link_byte = client_send_link_byte,
    .receive_link_byte = client_receive_link_byte,
    .send_frame = client_send_frame,
    .receive_frame = client_receive_frame,
    .send_abort = client_abort,
    .client_line_open = client_port_open,
    .serve_receive_frame = door_receive_frame,
    .serve_send_frame = door_send_frame,
    .send_reply_byte = door_send_link_byte,
    .serve_send_text = door_send_text,
};
// The door's line is the console's; the client's calls are not the door's.
const mode_ops k_door = {
    .send_link_byte = client_send_link_byte,
    .receive_link_byte = client_receive_link_byte,
    .send_frame = client_send_frame,
    .receive_frame = client_receive_frame,
    .send_abort = client_abort,
    .client_line_open = no_client_line,
    .serve_receive_frame = door_receive_frame,
    .serve_send_frame = door_send_frame,
    .send_reply_byte = door_send_link_byte,
    .serve_send_text = door_send_text,
};

// By link_mode.
const mode_ops* const k_modes[] = {&k_local, &k_client, &k_door};
static_assert(LINK_LOCAL == 0 && LINK_CLIENT == 1 && LINK_DOOR == 2 && sizeof k_modes / sizeof k_modes[0] == 3,
              "a table for each mode");

const mode_ops& ops() { return *k_modes[g_mode]; }

}  // namespace

void send_link_byte(uint8_t byte) { ops().send_link_byte(byte); }
int receive_link_byte(uint8_t* byte) { return ops().receive_link_byte(byte); }
void send_abort() { ops().send_abort(); }
bool client_line_open() { return ops().client_line_open(); }

void send_frame(uint8_t code, const void* data, int n) {
  ops().send_frame(static_cast<const uint8_t*>(data), static_cast<uint16_t>(n), code);
}

int receive_frame(void* buffer, uint8_t expected_code) {
  return ops().receive_frame(static_cast<uint8_t*>(buffer), expected_code);
}

int serve_receive_frame(uint8_t* buffer, uint8_t* code) { return ops().serve_receive_frame(buffer, code); }

void serve_send_frame(uint8_t code, const void* data, int n) {
  if (n < 0) n = 0;
  if (n > REPLY_BUF) n = REPLY_BUF;
  ops().serve_send_frame(static_cast<const uint8_t*>(data), static_cast<uint16_t>(n), code);
}

void send_reply_byte(uint8_t value) { ops().send_reply_byte(value); }

void serve_send_text(const char* text, size_t n) { ops().serve_send_text(text, n); }

void serve_send_notice(const char* text) {
  if (g_mode != LINK_DOOR || !g_door.send_text) return;
  size_t n = std::strlen(text);
  if (n > NOTICE_TEXT_MAX) n = NOTICE_TEXT_MAX;
  const uint8_t* data = reinterpret_cast<const uint8_t*>(text);
  uint8_t head[5];
  frame_header(DoorNotice, static_cast<uint16_t>(n), frame_checksum(DoorNotice, data, static_cast<uint16_t>(n)), head);
  uint8_t line[1 + 2 * (5 + NOTICE_TEXT_MAX)];
  int k = 0;
  line[k++] = CH_NOTICE;
  for (uint8_t b : head) {
    encode_link_byte(b, line + k);
    k += 2;
  }
  for (size_t i = 0; i < n; i++) {
    encode_link_byte(data[i], line + k);
    k += 2;
  }
  g_door.send_text(line, k);
}

}  // namespace lnk
