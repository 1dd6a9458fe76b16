// The door's byte paths: a status-list frame (the longest reply) through the
// transmit ring, a burst from the caller through the receive ring, and
// reading a 52-line DOOR.SYS.
#include <benchmark/benchmark.h>

#include <string>

#include "door/dropfile.h"
#include "door/port.h"
#include "tests/common/contexts.h"

namespace {

int g_pending = 0;   // bytes the fake caller still has to send
int null_read(uint8_t* buf, int max) {
  int n = std::min(max, g_pending);
  for (int i = 0; i < n; i++) buf[i] = static_cast<uint8_t>(0xA0 + (i & 15));
  g_pending -= n;
  return n;
}
int null_write(const uint8_t*, int n) { return n; }
bool yes() { return true; }
void no_bool(bool) {}
void no_wait(int, bool, bool, int) {}
void no_close() {}
const door::wire_ops k_null = {null_read, null_write, yes, no_bool, no_bool, no_wait, no_close};

void BM_SendStatusFrame(benchmark::State& state) {
  tvxtest::fresh_console();
  door::port_attach(k_null, platform::LINE_PTY);
  std::string frame(2 * (5 + 2000), '\xA5');
  for (auto _ : state) door::send_string(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
  tvxtest::fresh_console();
}
BENCHMARK(BM_SendStatusFrame);

void BM_ReceiveBurst(benchmark::State& state) {
  tvxtest::fresh_console();
  door::port_attach(k_null, platform::LINE_PTY);
  int64_t bytes = 0;
  for (auto _ : state) {
    g_pending = 2400;
    for (int b; (b = door::get_byte()) >= 0 || g_pending > 0;) {
      if (b >= 0) bytes++;
    }
  }
  state.SetBytesProcessed(bytes);
  tvxtest::fresh_console();
}
BENCHMARK(BM_ReceiveBurst);

void BM_ReadDoorSys(benchmark::State& state) {
  std::string text;
  for (int i = 1; i <= 52; i++) text += (i == 1 ? "COM1:" : i == 10 ? "JOHN SMITH" : "0") + std::string("\r\n");
  for (auto _ : state) {
    door::drop_info d;
    benchmark::DoNotOptimize(door::parse_text_drop(text, door::DROP_DOORSYS, &d));
  }
}
BENCHMARK(BM_ReadDoorSys);

}  // namespace

BENCHMARK_MAIN();
