// The keyboard as the PC gives it: key_read returns an ASCII code, or 0
// followed (on the next call) by the scan code of an extended key (the
// keys' names are in platform/keys.h). Part of the display library.
#pragma once

#include "platform/keys.h"

namespace platform {

int key_pressed();                     // nonzero when a key waits (polls input once)
int key_read();                        // waits for a key
void key_flush();                      // drops waiting keys

// For the back-ends and the script.
void key_event(int ascii, int scan);   // ascii 0: extended key with that scan code
void key_reset_state();                // tests

}  // namespace platform
