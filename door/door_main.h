// tvxdoor's entry: the command line (usage, rankings mode, maintenance
// mode, door mode with the drop file and an optional PORT: argument), the
// greeting, the wait for the caller's terminal program and the visit, in
// which the game service answers the link's requests until QuitProg.
#pragma once

namespace door {

int door_main(int argc, char** argv);

// The door's test settings fix its dice (TVX_DICE, TVX_DICE_SEED, TVX_SEED:
// service/dice.h). They count only where the sysop has put TEST_DICE_FILE in
// the door's directory (the current one); elsewhere they are dropped from the
// environment at the start, so a caller who can pass variables into it
// (sshd's AcceptEnv, telnet's NEW-ENVIRON) never chooses his dice.
constexpr const char* TEST_DICE_FILE = "TVXDICE.TST";
void test_dice_only_by_the_sysop();

// The built-in test callers (third argument after the drop file and the port argument).
const char* test_caller_name(int n);

}  // namespace door
