// tvxboard's message panel beside the board: one-line messages, the panel
// cleared for lines of text, the Yes/No question box, the Ok box and the
// exit prompt after a fatal link problem. Messages are composed on page 1
// and copied to page 0 where a picture must appear in one step.
#pragma once
#include "platform/colours.h"
#include "screens/grid.h"

namespace screens {

struct panel_rect {
  int left, top, right, bottom;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};
// The panel's place on the board screen (default 3-434 x 236-346, the board layout's).
void set_panel_rect(const panel_rect& r);
const panel_rect& panel();

constexpr int NEUTRAL_COLOUR = platform::LIGHTGREEN;
// Colour choice -1 is the neutral colour, 1 or 2 that player's colour.
int choice_colour(int choice);

void msg_center(const char* text, int colour_choice);
void msg_high(const char* text, int colour_choice);
// A further line under the one msg_high wrote, `below` pixels lower, centred
// in the panel on the shown page.
void msg_below(const char* text, int colour_choice, int below);
void msg_status_line(const char* text, int colour_choice);
void msg_direct(const char* text, int colour_choice);
// Clears the panel on both pages, leaves page 0 active, centre/top
// justification, default font size 1, current position (width / 2, 0) in
// the panel viewport: callers write lines downward from there.
void panel_clear();
// Copies the panel's rectangle from page 1 to page 0.
void panel_flush();

bool panel_dirty();
void set_panel_dirty(bool dirty);

// 0 No, 1 Yes. The box's top is panel top + row x text height. Esc ends the
// program; Enter takes the default answer. Full screen the pointer is put on
// the default; in a window it is left alone and the default shown lit.
int ask_yes_no(const char* question, int default_answer, int row);
void tell_ok(const char* text, int row);
// Never returns when the user answers Yes. A program with its own exit
// prompt (tvxterm's in text mode) installs it here, so the link client
// calls ask_exit in both programs.
void ask_exit(const char* text);
void set_exit_prompt(void (*prompt)(const char* text));

// The orderly abnormal end run by Esc in a box and Yes in ask_exit
// (tvxboard: 0xC1 on the port, port closed, graphics left, status 1).
// Without one the program ends with status 1.
void set_abort_handler(void (*handler)());

// What the panel takes from the program it serves (tvxboard sets both at
// start-up): the colour of player 1 or 2 for colour choices 1 and 2
// (without it: the neutral colour), and the picture that comes back in the
// panel after an Ok box (without it: none).
struct panel_hooks {
  int (*player_colour)(int player) = nullptr;
  void (*after_box)() = nullptr;
};
void set_panel_hooks(const panel_hooks& hooks);

}  // namespace screens
