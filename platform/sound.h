// PC-speaker tones and the background tone queue, as square waves through
// SDL audio; silent when no audio device opens. Headless, every tone goes to
// the sound log (TVX_SOUNDLOG: "start_ms hz ms" per line, appended, start
// in clock_ms() time; a queue note is logged when it starts, with its
// whole length). A queue note of n ticks sounds for n ticks of 1/18.2 s at
// 1193180 / divisor Hz; divisor 0 is a rest.
#pragma once
#include <cstdint>

namespace platform {

void sound(int hz);                    // speaker on at hz until nosound
void nosound();
void tone(int hz, int ms);             // sound, delay_ms, nosound
// A tone that does not wait: the speaker sounds for ms while the program
// goes on, and the pump ends it. Ignored while the speaker already sounds,
// so a flood of bells stays one tone at a time.
void beep(int hz, int ms);

int sound_queue_start(int capacity);   // nonzero on success
int sound_queue_add(uint16_t divisor, uint16_t ticks);  // 1, or 0 when full
void sound_queue_stop();

// The queue's 18.2 Hz tick work runs from the input pump and the waits,
// catching up on the ticks that passed (there is no timer interrupt).
void sound_pump();
int sound_ms_to_next_tick();           // to the queue's tick or an idle device's close; large: none
int sound_hz();                        // what the speaker sounds now (0: off)
void sound_reset();                    // tests: speaker off, no queue, log closed

}  // namespace platform
