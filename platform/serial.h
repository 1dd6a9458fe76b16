// The client programs' serial driver over a line (line.h): four port
// records, the baud table, the receive ring of (status, data) entries with
// its overflow mark, waits in hundredths of a second, carrier. There is no
// interrupt: the ring is filled from the line's descriptor whenever the
// program calls into the driver, and waits block in poll.
#pragma once
#include <cstdint>

namespace platform {

int serial_init(int irq);
int serial_open(int port_index, uint16_t rate, char parity, int data_bits, int stop_bits,
                int rx_entries, int tx_bytes);          // 1 ok, 0 failed
void serial_close(int port_index);
uint16_t serial_put(int port_index, uint8_t byte);      // 0xFFFF after 0.49 s without room
int serial_get(int port_index, uint8_t* byte);          // 0 none, 1 good, status|1 on error
int serial_get_wait(int port_index, int timeout_hundredths, uint8_t* byte);  // -1 time-out
int carrier_lost(int port_index);
void serial_flush_rx(int port_index);
int serial_vector(int port_index);                      // tests: the vector serial_init chose
int serial_rx_max(int port_index);                      // largest count seen
int serial_fd(int port_index);                          // for waits that also watch input
const char* serial_error();                             // why the last serial_open failed
// Run in each slice of serial_get_wait, so that an open window shows what
// was written before the wait; the display library sets it when it opens.
void set_serial_wait_hook(void (*each_slice)());

}  // namespace platform
