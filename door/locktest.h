// tvxdoor /locktest: whether the share file's locks hold between the nodes
// that share the door's directory. Run at the same time on two nodes (two
// machines, or two shells of one), in the door's directory; the two runs
// meet through files "locktest.0" to "locktest.3" there, each takes a lock
// the other then tries, and each says in one sentence whether the other's
// lock was refused. Exit code 0 when locks hold both ways, 1 otherwise
// (locks that do not hold, no second run within the wait, a share file that
// cannot be locked).
#pragma once

namespace door {

constexpr int LOCKTEST_WAIT_S = 60;   // how long a run waits for the other

// The current directory's share file; `wait_s` bounds each wait for the other run.
int locktest_main(int wait_s);

}  // namespace door
