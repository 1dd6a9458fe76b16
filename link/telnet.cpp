// The telnet codec.
//
// [SECTION] what each role agrees to
// [SECTION] the reply queue
// [SECTION] negotiation
// [SECTION] decoder
// [SECTION] encoder
#include "link/telnet.h"

#include <cstring>

#include "platform/text_size.h"

namespace lnk {

using namespace tn;

namespace {

enum { ST_DATA, ST_IAC, ST_OPTION, ST_SB, ST_SB_IAC };

// ---- [SECTION] what each role agrees to ----

// Options this end will enable on its own side (answering DO with WILL).
bool accept_us(const telnet_t* t, uint8_t opt) {
  if (t->role == TELNET_CLIENT) return opt == OPT_BINARY || opt == OPT_SGA || opt == OPT_NAWS || opt == OPT_TTYPE;
  return opt == OPT_BINARY || opt == OPT_SGA || opt == OPT_ECHO;
}

// Options this end lets the peer enable (answering WILL with DO).
bool accept_him(const telnet_t* t, uint8_t opt) {
  if (t->role == TELNET_CLIENT) return opt == OPT_BINARY || opt == OPT_SGA || opt == OPT_ECHO;
  return opt == OPT_BINARY || opt == OPT_SGA;
}

// ---- [SECTION] the reply queue ----

int reply_free(const telnet_t* t) { return TELNET_REPLY_SLOTS - t->reply_count; }

void queue_bytes(telnet_t* t, const uint8_t* b, int n) {
  if (reply_free(t) <= 0 || n > TELNET_REPLY_BYTES) {
    t->dropped++;
    return;
  }
  int slot = (t->reply_head + t->reply_count) % TELNET_REPLY_SLOTS;
  std::memcpy(t->reply[slot], b, static_cast<size_t>(n));
  t->reply_len[slot] = static_cast<uint8_t>(n);
  t->reply_count++;
}

void queue_command(telnet_t* t, uint8_t verb, uint8_t opt) {
  const uint8_t c[3] = {IAC, verb, opt};
  queue_bytes(t, c, 3);
}

// An option of ours that starts sending something as soon as it is on.
void on_us_enabled(telnet_t* t, uint8_t opt) {
  if (t->role == TELNET_CLIENT && opt == OPT_NAWS) {
    static_assert(platform::TEXT_COLS < 256 && platform::TEXT_ROWS < 256, "NAWS sends one byte each");
    const uint8_t c[9] = {IAC, SB, OPT_NAWS, 0, platform::TEXT_COLS, 0, platform::TEXT_ROWS, IAC, SE};
    queue_bytes(t, c, 9);
  }
}

void ask_us(telnet_t* t, uint8_t opt) {
  if (t->us[opt] != Q_NO) return;
  t->us[opt] = Q_WANTYES;
  queue_command(t, WILL, opt);
}

void ask_him(telnet_t* t, uint8_t opt) {
  if (t->him[opt] != Q_NO) return;
  t->him[opt] = Q_WANTYES;
  queue_command(t, DO, opt);
}

// ---- [SECTION] negotiation ----

// One WILL/WONT/DO/DONT from the peer. Answers only a change of state, so
// a command repeated or crossing ours on the wire is never answered twice.
void negotiate(telnet_t* t, uint8_t verb, uint8_t opt) {
  // Under a flood the queue can fill: such a command is treated as never
  // received rather than changing state without its answer.
  if (reply_free(t) < 2) {
    t->dropped++;
    return;
  }
  telnet_q* q = verb == WILL || verb == WONT ? &t->him[opt] : &t->us[opt];
  bool on = verb == WILL || verb == DO;
  uint8_t yes = verb == WILL || verb == WONT ? DO : WILL;
  uint8_t no = verb == WILL || verb == WONT ? DONT : WONT;
  bool agree = verb == WILL || verb == WONT ? accept_him(t, opt) : accept_us(t, opt);
  switch (*q) {
    case Q_NO:
      if (!on) return;
      if (agree) {
        *q = Q_YES;
        queue_command(t, yes, opt);
        if (verb == DO) on_us_enabled(t, opt);
      } else {
        queue_command(t, no, opt);
      }
      return;
    case Q_YES:
      if (on) return;
      *q = Q_NO;
      queue_command(t, no, opt);
      return;
    case Q_WANTNO:
      *q = Q_NO;   // the answer to our refusal (an "on" here is the peer's error; we stay off)
      return;
    case Q_WANTYES:
      *q = on ? Q_YES : Q_NO;
      if (on && verb == DO) on_us_enabled(t, opt);
      return;
  }
}

void subnegotiation(telnet_t* t) {
  if (t->sb_len < 1) return;
  uint8_t opt = t->sb[0];
  if (t->role == TELNET_CLIENT && opt == OPT_TTYPE && t->sb_len >= 2 && t->sb[1] == TTYPE_SEND &&
      t->us[OPT_TTYPE] == Q_YES) {
    const uint8_t c[10] = {IAC, SB, OPT_TTYPE, TTYPE_IS, 'A', 'N', 'S', 'I', IAC, SE};
    queue_bytes(t, c, 10);
  }
}

void report(telnet_t* t, uint8_t verb, uint8_t opt, const uint8_t* sb, size_t sb_len) {
  if (t->on_command) t->on_command(t->command_ctx, verb, opt, sb, sb_len);
}

}  // namespace

void telnet_init(telnet_t* t, telnet_role role) {
  telnet_command_fn fn = t->on_command;
  void* ctx = t->command_ctx;
  *t = telnet_t{};
  t->role = role;
  t->on_command = fn;
  t->command_ctx = ctx;
  if (role == TELNET_DOOR) {
    ask_us(t, OPT_BINARY);
    ask_him(t, OPT_BINARY);
    ask_us(t, OPT_SGA);
    ask_him(t, OPT_SGA);
    ask_us(t, OPT_ECHO);
  } else {
    ask_him(t, OPT_BINARY);
    ask_us(t, OPT_BINARY);
    ask_him(t, OPT_SGA);
    ask_us(t, OPT_SGA);
    ask_us(t, OPT_NAWS);
    ask_us(t, OPT_TTYPE);
  }
}

// ---- [SECTION] decoder ----

size_t telnet_decode(telnet_t* t, const uint8_t* in, size_t n, uint8_t* data) {
  size_t out = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t b = in[i];
    switch (t->state) {
      case ST_DATA:
        if (b == IAC) {
          t->state = ST_IAC;
          break;
        }
        // CR NUL is a plain CR. The door drops that NUL in binary mode too:
        // some callers' programs send Enter so whatever the mode, and the
        // caller's link bytes never hold a NUL.
        if (t->after_cr && b == 0 && (!telnet_binary_in(t) || t->role == TELNET_DOOR)) {
          t->after_cr = false;
          break;
        }
        t->after_cr = b == '\r';
        data[out++] = b;
        break;
      case ST_IAC:
        t->state = ST_DATA;
        if (b == IAC) {
          t->after_cr = false;   // the escaped 0xFF is data: a NUL after it is data too
          data[out++] = IAC;
        } else if (b >= WILL && b <= DONT) {
          t->verb = b;
          t->state = ST_OPTION;
        } else if (b == SB) {
          t->sb_len = 0;
          t->state = ST_SB;
        } else {
          report(t, b, 0, nullptr, 0);   // NOP, GA, AYT...: nothing to do
        }
        break;
      case ST_OPTION:
        t->state = ST_DATA;
        report(t, t->verb, b, nullptr, 0);
        negotiate(t, t->verb, b);
        break;
      case ST_SB:
        if (b == IAC) t->state = ST_SB_IAC;
        else if (t->sb_len < TELNET_SB_MAX) t->sb[t->sb_len++] = b;
        break;
      case ST_SB_IAC:
        if (b == SE) {
          t->state = ST_DATA;
          report(t, SB, t->sb_len > 0 ? t->sb[0] : 0, t->sb + (t->sb_len > 0), t->sb_len > 0 ? t->sb_len - 1 : 0);
          subnegotiation(t);
          break;
        }
        t->state = ST_SB;
        if (b == IAC && t->sb_len < TELNET_SB_MAX) t->sb[t->sb_len++] = IAC;
        break;
    }
  }
  return out;
}

size_t telnet_take_reply(telnet_t* t, uint8_t* out, size_t max) {
  size_t n = 0;
  while (t->reply_count > 0) {
    size_t len = t->reply_len[t->reply_head];
    if (n + len > max) break;
    std::memcpy(out + n, t->reply[t->reply_head], len);
    n += len;
    t->reply_head = (t->reply_head + 1) % TELNET_REPLY_SLOTS;
    t->reply_count--;
  }
  return n;
}

size_t telnet_reply_bytes(const telnet_t* t) {
  size_t n = 0;
  for (int i = 0; i < t->reply_count; i++) n += t->reply_len[(t->reply_head + i) % TELNET_REPLY_SLOTS];
  return n;
}

// ---- [SECTION] encoder ----

size_t telnet_encode_need(const telnet_t* t, uint8_t b) {
  size_t need = b == IAC ? 2 : 1;
  if (t->out_cr && b != '\n' && !telnet_binary_out(t)) need++;
  return need;
}

size_t telnet_encode(telnet_t* t, const uint8_t* in, size_t n, uint8_t* out) {
  size_t k = 0;
  bool binary = telnet_binary_out(t);
  for (size_t i = 0; i < n; i++) {
    uint8_t b = in[i];
    // Outside binary mode a CR is CR LF or CR NUL on the wire; the NUL goes
    // out with the next byte, once it is known not to be the LF.
    if (t->out_cr && b != '\n' && !binary) out[k++] = 0;
    t->out_cr = !binary && b == '\r';
    out[k++] = b;
    if (b == IAC) out[k++] = IAC;
  }
  return k;
}

bool telnet_binary_in(const telnet_t* t) { return t->him[OPT_BINARY] == Q_YES; }
bool telnet_binary_out(const telnet_t* t) { return t->us[OPT_BINARY] == Q_YES; }
bool telnet_peer_echoes(const telnet_t* t) { return t->him[OPT_ECHO] == Q_YES; }

}  // namespace lnk
