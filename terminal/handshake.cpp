// The door's start as the caller's side sees it: the greeting noticed in
// the byte stream, and the hand-shake that finds the door's "." behind
// whatever the line still holds (the greeting arrives before we start).
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "platform/textscreen.h"
#include "terminal/session.h"

using namespace platform;

namespace terminal {

const char* const DOOR_GREETING = "TVX to start the Backgammon terminal program.";

bool greeting_feed(greeting_watch* w, const uint8_t* bytes, size_t n, size_t* end) {
  const size_t len = std::strlen(DOOR_GREETING);
  for (size_t i = 0; i < n; i++) {
    char c = static_cast<char>(bytes[i]);
    // On a mismatch fall back to the longest matched tail that is still a
    // prefix of the text (the text barely repeats itself, so this is short).
    while (w->matched > 0 && DOOR_GREETING[w->matched] != c) {
      size_t k = w->matched - 1;
      for (; k > 0; k--)
        if (std::strncmp(DOOR_GREETING, DOOR_GREETING + (w->matched - k), k) == 0) break;
      w->matched = k;
    }
    if (DOOR_GREETING[w->matched] == c) w->matched++;
    if (w->matched == len) {
      w->matched = 0;
      if (end) *end = i + 1;
      return true;
    }
  }
  return false;
}

bool answer_byte(answer_scan* s, uint8_t c) {
  s->candidate = c == '.' && s->line_start;
  s->line_start = c == '\n' || c == '\r';
  return s->candidate;
}

void door_handshake(int idx) {
  serial_put(idx, ' ');
  serial_put(idx, ' ');
  serial_put(idx, '<');
  answer_scan scan;
  constexpr int kRound = 300;  // hundredths between the waiting texts
  for (;;) {
    int64_t round_end = clock_ms() + kRound * 10;
    bool answered = false;
    while (!answered) {
      int left = static_cast<int>((round_end - clock_ms()) / 10);
      uint8_t c = 0;
      if (scan.candidate) {
        // A "." at a line start: it is the answer when the line stays quiet.
        if (serial_get_wait(idx, ANSWER_QUIET, &c) < 0 || c == 0) answered = true;
        else answer_byte(&scan, c);
        continue;
      }
      if (left <= 0) break;
      if (serial_get_wait(idx, left, &c) < 0) break;
      answer_byte(&scan, c);
    }
    if (answered) break;
    if (key_pressed()) std::exit(1);
    text_write("\nWaiting to establish connection with BBS.\r\n");
    text_write("May need to specify baud rate with SETUP program.\r\n");
    text_write("Press any key to exit this program and enter q with comm program.\r\n");
    if (key_pressed()) std::exit(1);
  }
  // Whatever else is waiting up to a 0 is not ours either.
  for (;;) {
    uint8_t c = 0;
    if (serial_get(idx, &c) == 0 || c == 0) break;
  }
}

}  // namespace terminal
