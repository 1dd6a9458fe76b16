// PC-speaker tones and the background tone queue, as square waves through
// SDL audio; silent when no audio device opens. Headless, every tone goes to
// the sound log (TVX_SOUNDLOG: "start_ms hz ms" per line).
#pragma once
#include <cstdint>

namespace platform {

void sound(int hz);                    // speaker on at hz until nosound
void nosound();
void tone(int hz, int ms);             // sound, delay_ms, nosound

int sound_queue_start(int capacity);   // nonzero on success
int sound_queue_add(uint16_t divisor, uint16_t ticks);  // 1, or 0 when full
void sound_queue_stop();

}  // namespace platform
