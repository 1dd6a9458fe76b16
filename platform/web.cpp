// The page's side of the programs (web.h). The page's script (web/tvx.js)
// is Module.tvx here: its line queue, its wait and its program starter.
#include "platform/web.h"

#include <cstdlib>
#include <cstring>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <unistd.h>

extern char** environ;

// clang-format off
EM_JS(int, tvx_js_line_take, (uint8_t* buf, int max), { return Module.tvx.lineTake(HEAPU8, buf, max); });
// slice copies the bytes out of the program's memory, so the page may hold on to the array after
// the call even when buf is reused.
EM_JS(int, tvx_js_line_write, (const uint8_t* buf, int n), {
  return Module.tvx.lineWrite(HEAPU8.slice(buf, buf + n)) ? n : -1;
});
EM_JS(int, tvx_js_line_closed, (), { return Module.tvx.lineClosed() ? 1 : 0; });
EM_JS(int, tvx_js_ready, (int want), { return Module.tvx.ready(want); });
// The program is suspended here until the page's promise settles, and the browser runs in between.
EM_ASYNC_JS(int, tvx_js_wait, (int timeout_ms, int want), { return await Module.tvx.wait(timeout_ms, want); });
// Arguments and environment come as strings laid end to end, each closed by a zero byte: "a", 0,
// "b", 0 becomes ["a", "b"]. Bytes after the last zero would be dropped. Each byte turns into one
// character code, so list does not decode UTF-8, unlike the name.
EM_JS(void, tvx_js_replace, (const char* name, const uint8_t* args, int args_len, const uint8_t* env, int env_len), {
  const list = (p, n) => {
    const out = [];
    let s = "";
    for (let i = 0; i < n; i++) {
      const c = HEAPU8[p + i];
      if (c === 0) { out.push(s); s = ""; } else s += String.fromCharCode(c);
    }
    return out;
  };
  Module.tvx.replace(UTF8ToString(name), list(args, args_len), list(env, env_len));
});
EM_JS(void, tvx_js_view, (const char* view), { Module.tvx.view(UTF8ToString(view)); });
// clang-format on

namespace platform {

namespace {
constexpr int WANT_LINE = WEB_LINE;
}

bool web_page() { return true; }

// Polls first, so a zero or negative timeout returns without suspending the program.
int web_wait_for(int want, int timeout_ms) {
  int got = tvx_js_ready(want);
  if (got || timeout_ms <= 0) return got;
  return tvx_js_wait(timeout_ms, want);
}

bool web_line_open(std::string*) { return true; }

// The deadline is fixed once, so a wake-up without data does not lengthen the wait: of 100 ms, one
// that comes after 30 leaves about 70. A negative timeout counts as 0 and only polls.
int web_line_read(uint8_t* buf, int max, int timeout_ms) {
  if (max <= 0) return 0;
  double end = emscripten_get_now() + (timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    // Taken before the closed test, so bytes still queued when the line closes are delivered
    // before -1 is.
    int n = tvx_js_line_take(buf, max);
    if (n > 0) return n;
    if (tvx_js_line_closed()) return -1;
    int left = static_cast<int>(end - emscripten_get_now());
    if (left <= 0) return 0;
    tvx_js_wait(left, WANT_LINE);
  }
}

int web_line_write(const uint8_t* buf, int n) {
  if (tvx_js_line_closed()) return -1;
  return n <= 0 ? 0 : tvx_js_line_write(buf, n);
}

bool web_line_readable(int timeout_ms) {
  if (tvx_js_ready(WANT_LINE)) return true;
  if (timeout_ms <= 0) return false;
  return tvx_js_wait(timeout_ms, WANT_LINE) != 0;
}

bool web_line_up() { return !tvx_js_line_closed(); }

void web_replace(const std::string& name, const std::vector<std::string>& args) {
  std::string a, e;
  // Each string gets its own closing zero, the last one too, so an empty argument still arrives as
  // an entry.
  for (const std::string& s : args) a += s + '\0';
  for (char** p = environ; p && *p; ++p) e += std::string(*p) + '\0';
  tvx_js_replace(name.c_str(), reinterpret_cast<const uint8_t*>(a.data()), static_cast<int>(a.size()),
                 reinterpret_cast<const uint8_t*>(e.data()), static_cast<int>(e.size()));
  // As exec would: nothing of this program runs on, not even its exit handlers.
  _exit(0);
}

// The sleep takes an unsigned count, in which a negative ms would become a very long wait.
void web_sleep_ms(int ms) { emscripten_sleep(ms < 0 ? 0 : static_cast<unsigned>(ms)); }

void web_set_view(const char* view) { tvx_js_view(view); }

}  // namespace platform

#else

namespace platform {

bool web_page() { return false; }
bool web_line_open(std::string* error) {
  if (error) *error = "web: the page's connection exists only inside the web page";
  return false;
}
int web_line_read(uint8_t*, int, int) { return -1; }
int web_line_write(const uint8_t*, int) { return -1; }
// A closed line counts as readable: the caller goes on to web_line_read and gets its -1 instead of
// waiting for data.
bool web_line_readable(int) { return true; }
bool web_line_up() { return false; }
int web_wait_for(int, int) { return 0; }
void web_replace(const std::string&, const std::vector<std::string>&) {}
void web_sleep_ms(int) {}
void web_set_view(const char*) {}

}  // namespace platform

#endif
