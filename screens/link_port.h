// Opening the caller's line for the link client (tvxterm, and tvxboard in
// door mode), with the text-screen notice shown while it opens and the
// error shown when it cannot.
#pragma once
#include <cstdint>

namespace screens {

void show_port_notice();
// port 1-4; rate as the driver takes it (0 keeps the line's rate); the receive
// ring holds rx_entries. On failure: the error text, a key, exit code 1.
bool open_link_port(int port, uint16_t rate, int irq, int rx_entries);

}  // namespace screens
