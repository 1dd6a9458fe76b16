// The PC speaker and the background tone queue. The speaker is a square
// wave from SDL audio (the device callback only reads the frequency); the
// queue's tick handler runs from the pump. Headless there is no audio
// device; with TVX_SOUNDLOG set every tone is also logged.
#include "platform/sound.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <SDL.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"

namespace platform {

namespace {

constexpr int TIMER_HZ_X10 = 182;      // 18.2 ticks a second
constexpr int PIT_HZ = 1193180;

struct queue_entry { uint16_t divisor, ticks; };

int64_t tick_ms(int64_t n) { return n * 10000 / TIMER_HZ_X10; }

}  // namespace

// The speaker, the queue and the audio device; owned here.
static struct {
  int hz = 0;                          // speaker frequency, 0 off
  bool log_on_off = false;             // a sound() tone is logged when it ends
  int64_t on_ms = 0;
  int64_t beep_end = -1;               // when a beep's tone ends (-1: none)
  // The queue (capacity fixed at start; written once through, played round).
  bool queue = false;
  std::vector<queue_entry> entries;
  int write_pos = 0, play_pos = 0, ticks_left = 0;
  int64_t queue_start = 0, ticks_done = 0;
  // Output.
  FILE* log = nullptr;
  bool log_tried = false;
  bool audio_tried = false;
#ifndef __EMSCRIPTEN__
  SDL_AudioDeviceID device = 0;
#endif
  int64_t close_at = -1;               // clock_ms when a silent device is closed (-1: none due)
} g_snd;

#ifndef __EMSCRIPTEN__
constexpr int AUDIO_IDLE_CLOSE_MS = 3000;  // a silent device this long is closed
#endif

static std::atomic<int> g_audio_hz{0};   // read by the audio callback

// ------------------------------------------------------------ audio device

#ifdef __EMSCRIPTEN__
// In the page the square wave is a WebAudio oscillator the page's script
// keeps (it may only start after the caller's first key or click).
EM_JS(void, tvx_js_speaker, (int hz), {
  if (Module.tvx && Module.tvx.speaker) Module.tvx.speaker(hz);
});
static void audio_open() {}
static void audio_close_if_idle() {}
static void audio_set(int hz) { tvx_js_speaker(hz); }
#else
static void audio_callback(void*, Uint8* stream, int len) {
  static uint32_t phase = 0;             // callback-private
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  int n = len / 2;
  int hz = g_audio_hz.load(std::memory_order_relaxed);
  uint32_t step = hz > 0 ? (uint32_t)((uint64_t)hz * 0x100000000ull / 44100) : 0;
  for (int i = 0; i < n; ++i) {
    if (!step) {
      out[i] = 0;
      continue;
    }
    out[i] = (phase & 0x80000000u) ? 2500 : -2500;
    phase += step;
  }
}

// Opens the audio device at the first tone; silent for good when none opens.
static void audio_open() {
  if (g_snd.audio_tried) return;
  g_snd.audio_tried = true;
  if (display_headless()) return;
  bool ok = false;
  if (std::getenv("SDL_AUDIODRIVER")) {
    ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  } else {
    // Name the drivers: left to itself SDL tries ALSA, which complains
    // loudly on a machine without a sound card.
    std::vector<std::string> drivers = {"pipewire", "pulseaudio"};
    if (access("/dev/snd", F_OK) == 0) drivers.push_back("alsa");
    for (const std::string& d : drivers) {
      setenv("SDL_AUDIODRIVER", d.c_str(), 1);
      ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
      if (ok) break;
    }
    unsetenv("SDL_AUDIODRIVER");
  }
  if (!ok) return;
  SDL_AudioSpec want{}, have{};
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = audio_callback;
  g_snd.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (g_snd.device) SDL_PauseAudioDevice(g_snd.device, 0);
}

// An open device's thread wakes for every buffer even when it plays
// silence: after a while without a tone the device is closed, and the next
// tone opens it again.
static void audio_close_if_idle() {
  if (g_snd.close_at < 0 || g_snd.hz > 0 || clock_ms() < g_snd.close_at) return;
  g_snd.close_at = -1;
  if (g_snd.device) SDL_CloseAudioDevice(g_snd.device);
  g_snd.device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_snd.audio_tried = false;
}

static void audio_set(int) {}  // the device callback reads g_audio_hz
#endif

// ---------------------------------------------------------------- the log

static void log_tone(int64_t start, int hz, int64_t ms) {
  if (!g_snd.log_tried) {
    g_snd.log_tried = true;
    const char* path = std::getenv("TVX_SOUNDLOG");
    if (path && *path) g_snd.log = std::fopen(path, "a");
  }
  if (!g_snd.log) return;
  std::fprintf(g_snd.log, "%lld %d %lld\n", (long long)start, hz, (long long)ms);
  std::fflush(g_snd.log);
}

// ------------------------------------------------------------ the speaker

static void speaker(int hz) {
  g_snd.beep_end = -1;                 // whoever sets the speaker now owns it
  if (hz > 0) audio_open();
  g_snd.hz = hz;
  g_audio_hz.store(hz, std::memory_order_relaxed);
  audio_set(hz);
}

static void speaker_off() {
  if (g_snd.log_on_off && g_snd.hz > 0) log_tone(g_snd.on_ms, g_snd.hz, clock_ms() - g_snd.on_ms);
  g_snd.log_on_off = false;
  speaker(0);
}

void sound(int hz) {
  if (hz <= 0) {
    nosound();
    return;
  }
  speaker_off();
  g_snd.on_ms = clock_ms();
  g_snd.log_on_off = true;
  speaker(hz);
}

void nosound() { speaker_off(); }

void tone(int hz, int ms) {
  speaker_off();
  if (hz > 0 && ms > 0) {
    log_tone(clock_ms(), hz, ms);
    speaker(hz);
  }
  delay_ms(ms);
  speaker(0);
}

void beep(int hz, int ms) {
  if (hz <= 0 || ms <= 0 || g_snd.hz > 0) return;
  log_tone(clock_ms(), hz, ms);
  speaker(hz);
  g_snd.beep_end = clock_ms() + ms;
}

// The beep's end, from the pump and the waits.
static void beep_pump() {
  if (g_snd.beep_end < 0 || clock_ms() < g_snd.beep_end) return;
  g_snd.beep_end = -1;
  speaker(0);
}

int sound_hz() { return g_snd.hz; }

// -------------------------------------------------------------- the queue

int sound_queue_start(int capacity) {
  if (capacity <= 0 || capacity > 32767) return 0;
  sound_queue_stop();
  g_snd.entries.assign(capacity, queue_entry{0, 0});
  g_snd.write_pos = g_snd.play_pos = g_snd.ticks_left = 0;
  g_snd.queue_start = clock_ms();
  g_snd.ticks_done = 0;
  g_snd.queue = true;
  return 1;
}

int sound_queue_add(uint16_t divisor, uint16_t ticks) {
  if (!g_snd.queue || g_snd.write_pos >= (int)g_snd.entries.size()) return 0;
  g_snd.entries[g_snd.write_pos++] = queue_entry{divisor, ticks};
  return 1;
}

void sound_queue_stop() {
  if (!g_snd.queue) return;
  g_snd.queue = false;
  g_snd.entries.clear();
  speaker_off();
}

// One timer tick: count the current note down; when it is done, the next
// entry plays (from the first again once the write position is reached).
static void queue_tick(int64_t when) {
  if (g_snd.ticks_left > 0) --g_snd.ticks_left;
  if (g_snd.ticks_left > 0) return;
  speaker_off();
  if (g_snd.play_pos >= g_snd.write_pos) g_snd.play_pos = 0;
  const queue_entry& e = g_snd.entries[g_snd.play_pos];
  g_snd.ticks_left = e.ticks;
  if (e.divisor != 0 && g_snd.write_pos > 0) {
    int hz = PIT_HZ / e.divisor;
    log_tone(when, hz, tick_ms(e.ticks ? e.ticks : 1));
    speaker(hz);
  }
  ++g_snd.play_pos;
}

void sound_pump() {
  beep_pump();
  audio_close_if_idle();
  if (!g_snd.queue) return;
  int64_t now = clock_ms();
  int guard = 0;
  while (g_snd.queue_start + tick_ms(g_snd.ticks_done) <= now) {
    queue_tick(g_snd.queue_start + tick_ms(g_snd.ticks_done));
    ++g_snd.ticks_done;
    if (++guard == 100000) {  // a very long jump: catch up at once
      g_snd.ticks_done = (now - g_snd.queue_start) * TIMER_HZ_X10 / 10000 + 1;
      break;
    }
  }
}

int sound_ms_to_next_tick() {
  int64_t now = clock_ms(), left = 1 << 30;
  if (g_snd.beep_end >= 0) left = g_snd.beep_end - now;
  if (g_snd.close_at >= 0) left = std::min<int64_t>(left, g_snd.close_at - now);
  if (g_snd.queue) left = std::min<int64_t>(left, g_snd.queue_start + tick_ms(g_snd.ticks_done) - now);
  return left < 0 ? 0 : (int)left;
}

void sound_reset() {
  sound_queue_stop();
  speaker(0);
  g_snd.beep_end = -1;
  g_snd.log_on_off = false;
  if (g_snd.log) std::fclose(g_snd.log);
  g_snd.log = nullptr;
  g_snd.log_tried = false;
}

}  // namespace platform
