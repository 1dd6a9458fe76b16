// The mouse driver's state and its operations (function numbers of INT 33h
// in the comments). Buttons: 0 left, 1 right. Press and release counts are
// counted since the last call for that button. The state changes only in
// the input pump (input_poll, and key_pressed/key_read which poll), so a
// loop that waits for the mouse polls input itself.
#pragma once
#include <cstdint>

namespace platform {

int mouse_start(int recorder);                        // nonzero with a mouse; shows the pointer
int mouse_reset(int* buttons);                        // 0: present (nonzero) and button count
void mouse_show();                                    // 1: show counter +1 (shown at 0)
void mouse_hide();                                    // 2: show counter -1
void mouse_state(int* buttons, int* x, int* y);       // 3
void mouse_move(int x, int y);                        // 4
void mouse_presses(int button, int* state, int* count, int* x, int* y);   // 5
void mouse_releases(int button, int* state, int* count, int* x, int* y);  // 6
void mouse_x_range(int min, int max);                 // 7
void mouse_y_range(int min, int max);                 // 8
void mouse_limits(int left, int top, int right, int bottom);
void mouse_pointer_shape(int hot_x, int hot_y, const uint16_t masks[32]);  // 9: screen mask, cursor mask
// The text-cursor pointer of the note editor: a bar of 7 pixels (columns 5
// to 11 of row 13, edged in black) below the hot spot (5, 7).
constexpr int TEXT_BAR_HOT_X = 5, TEXT_BAR_HOT_Y = 7;
extern const uint16_t TEXT_BAR_MASKS[32];
void mouse_page(int page);                            // 29
void mouse_version(int* major, int* minor, int* type, int* irq);  // 36
// The wheel, as wheel mouse drivers count it: notches turned since the last
// call (+ away from the user, "up"), and the count starts again at 0.
int mouse_wheel();

// For the back-ends and the script: driver events.
void mouse_event_move(int x, int y);
void mouse_event_button(int button, bool down);
void mouse_event_wheel(int notches);                  // + up
int mouse_show_count();                               // 0 = shown
void mouse_draw_pointer(uint8_t* pixels, int page);   // onto a copy of the shown page (when it is the mouse page)
int mouse_draw_text_pointer(uint8_t* pixels);         // onto the 640 x 400 text picture; its text row, -1 none
void mouse_set_present(bool present);                 // tests: a machine without a mouse driver
void mouse_reset_state();                             // tests

}  // namespace platform
