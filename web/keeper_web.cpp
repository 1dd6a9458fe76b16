// The page's connection keeper speaks telnet through the project's one
// codec: this small module is that codec for the page's script, which owns
// the WebSocket and outlives the programs it starts.
#include <emscripten.h>

#include <cstdlib>
#include <new>

#include "link/telnet.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE lnk::telnet_t* tk_new() {
  auto* t = static_cast<lnk::telnet_t*>(std::malloc(sizeof(lnk::telnet_t)));
  if (t) {
    new (t) lnk::telnet_t{};
    lnk::telnet_init(t, lnk::TELNET_CLIENT);
  }
  return t;
}

EMSCRIPTEN_KEEPALIVE void tk_free(lnk::telnet_t* t) { std::free(t); }

// Wire bytes in, data bytes out (room for n).
EMSCRIPTEN_KEEPALIVE int tk_decode(lnk::telnet_t* t, const uint8_t* in, int n, uint8_t* data) {
  return static_cast<int>(lnk::telnet_decode(t, in, static_cast<size_t>(n), data));
}

// The negotiation replies owed to the BBS.
EMSCRIPTEN_KEEPALIVE int tk_take_reply(lnk::telnet_t* t, uint8_t* out, int max) {
  return static_cast<int>(lnk::telnet_take_reply(t, out, static_cast<size_t>(max)));
}

// Data bytes in, wire bytes out (room for n * TELNET_ENCODE_MAX).
EMSCRIPTEN_KEEPALIVE int tk_encode(lnk::telnet_t* t, const uint8_t* in, int n, uint8_t* out) {
  return static_cast<int>(lnk::telnet_encode(t, in, static_cast<size_t>(n), out));
}

EMSCRIPTEN_KEEPALIVE int tk_encode_max() { return lnk::TELNET_ENCODE_MAX; }
}
