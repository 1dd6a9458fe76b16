// The programs inside the web page: the few things the page, not Linux,
// gives them. The page keeps the caller's connection (a WebSocket speaking
// telnet) and hands the programs its plain 8-bit line, starts the other
// program in a fresh instance where Linux would exec it, and lets waits
// yield to the browser. Outside the page every call here reports that
// there is no page, so callers need no build switches of their own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

bool web_page();  // running inside the page

// The page's line ("web" as a port's device name).
bool web_line_open(std::string* error);
int web_line_read(uint8_t* buf, int max, int timeout_ms);  // bytes, 0 time-out, -1 closed
int web_line_write(const uint8_t* buf, int n);             // bytes queued, -1 closed
bool web_line_readable(int timeout_ms);                    // data waiting or closed
bool web_line_up();                                        // the WebSocket is still open

// Waits until one of want (WEB_*) is ready or timeout_ms passes, letting
// the browser run; returns the ready ones (at once when any already is).
enum { WEB_EVENT = 1, WEB_LINE = 2, WEB_RESIZE = 4 };
int web_wait_for(int want, int timeout_ms);

// Starts name with args and this program's environment in a fresh
// instance once this one has ended; returns only outside the page.
void web_replace(const std::string& name, const std::vector<std::string>& args);
// A real wait that lets the browser run meanwhile.
void web_sleep_ms(int ms);
// What the page's tests read back: "terminal" while the terminal view
// shows the BBS, "lobby" once it hands over.
void web_set_view(const char* view);

}  // namespace platform
