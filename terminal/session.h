// The caller's visit to a BBS in one window: the terminal view of the
// connection, the door's greeting noticed in what the BBS sends, the game
// started on the same line, and the way back to the terminal view when the
// caller leaves the lobby. Also the two byte scanners of the door's start:
// the greeting, and the door's answer to the hand-shake.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "terminal/connect.h"

namespace terminal {

// The line of the door's greeting that tells the caller to start us.
extern const char* const DOOR_GREETING;

// Finds DOOR_GREETING in a byte stream however it is split across feeds.
struct greeting_watch {
  size_t matched = 0;  // bytes of the text matched so far
};
// Feeds n bytes; true when the text completes inside them, with *end the
// offset just after its last byte (the bytes after it are not looked at).
bool greeting_feed(greeting_watch* w, const uint8_t* bytes, size_t n, size_t* end);

// The door's answer to "  <" is a "." sent once its greeting is out, and
// then nothing until our first frame. Texts before it (the greeting, a
// BBS's menu) hold dots too, but never one at the start of a line that the
// line then goes quiet after. The scanner marks such candidates; the
// caller confirms one by a quiet pause (or the 0 the old hand-shake drained to).
struct answer_scan {
  bool line_start = true;  // nothing yet, or the last byte ended a line
  bool candidate = false;  // the last byte was a "." at a line start
};
// Takes one byte; true when it is a candidate answer.
bool answer_byte(answer_scan* s, uint8_t c);

// How long the line must stay quiet after a candidate, in hundredths: the
// door sends nothing after its "." until our first frame, while text that
// happens to hold a dot at a line start goes on within a few bytes' time.
constexpr int ANSWER_QUIET = 10;

// Door mode's hand-shake on an open port: sends "  <" and waits for the
// door's answer, with the waiting texts every 3 seconds; a key pressed
// while waiting ends the program with status 1.
void door_handshake(int port_index);

// ---- the visit through our own connection (session.cpp) ----
std::string address_text(const conn_address& a);   // "telnet://host:23"
// A sentence of the connection's (a host key's fingerprint, a warning) for
// the terminal screen, written from column `col` on: its lines broken at
// spaces before column 80 (CR LF), so that no word, and no fingerprint, is
// cut in two. A word longer than a line stays whole on its own.
std::string wrap_words(const std::string& text, int col);
// Connects, or ends the program with status 1 after a key with the reason
// on the screen; the line becomes serial port session_port() of every
// program of the visit.
void session_connect(const conn_address& a);
// The same visit on a line the page already holds ("web": the web page's
// WebSocket), with title naming the BBS.
void session_attach(const std::string& line, const std::string& title);
int session_port();                                 // 1-based
bool session_active();                              // this run is part of such a visit
// The terminal view until the door's greeting has come (then returns); a
// lost connection ends the program with status 1 after a key.
void terminal_view();
[[noreturn]] void session_fail(const char* message);  // on the screen and stderr, key, status 1

}  // namespace terminal
