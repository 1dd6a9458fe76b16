// Checker moves by mouse: a press on a movable checker picks it up, the
// checker follows the pointer, and the release over a slot makes the move
// when the rules engine accepts it.
#pragma once

namespace game {

// Called by the main loop when poll_press reported a press (position from
// screens' poll state). 1 when a drag took place (legal or not), 0 when the
// press is left to the release test.
int drag_checker();

// The source slot under a press at (x, y) holding a checker of the mover,
// -1 when the press picks nothing up (no pointer or screen access).
int pick_slot(int x, int y);
// The target slot for a drop at (x, y) from slot `from`, -1 when refused.
int drop_slot(int from, int x, int y);

}  // namespace game
