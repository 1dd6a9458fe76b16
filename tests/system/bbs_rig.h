// A small BBS on one machine for whole-system tests: a master-file directory
// served by real tvxdoor processes (one per node, each with its own DOOR.SYS),
// and callers' PCs (directories holding copies of tvxterm and tvxboard with
// their settings) whose tvxterm runs headless on a pseudo-terminal. The test
// sits on the line between the two as the modems would, passing every byte
// and keeping what the door sent. Every wait has a bound.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/state.h"
#include "service/record.h"
#include "tests/game/program_run.h"

namespace systest {

namespace fs = std::filesystem;

using gametest::read_all;
using gametest::write_all;

// A caller's PC: the programs, help files and a TVXBOARD.CFG set to show no
// animation (a roll then takes exactly two random numbers).
struct caller_pc {
  fs::path dir;
  std::string name;  // as the BBS knows the caller (DOOR.SYS) or as typed in local mode
};
caller_pc make_caller(const fs::path& dir, const std::string& name);

// A BBS node: its DOOR.SYS names the caller on COM1; graphics "GR" for an
// ANSI caller, "NG" for plain text; the caller's minutes left.
fs::path make_node(const fs::path& dir, const std::string& caller_name, const std::string& graphics,
                   int minutes = 60);

struct visit_result {
  int term_status = -1;   // tvxterm's (or what it became) exit status; -1 killed at the bound
  int door_status = -1;   // tvxdoor's; -1 killed at the bound, -2 not run
  std::string from_door;  // every byte the door sent the caller
  std::string door_log;   // the door's local console
  std::string term_err;   // the caller's programs' standard error
};

// One door visit: tvxdoor starts in `master_dir` with the node's drop file;
// once its greeting has reached the caller, tvxterm starts on the caller's
// PC with `script` and port 1; both must end by themselves.
visit_result door_visit(const fs::path& master_dir, const fs::path& drop_file, const caller_pc& pc,
                        const std::string& script, int seed);

// Several callers on different nodes at once. A caller's tvxterm starts
// once his door has greeted him and, when `after` names another visit of
// the list, once that visit's door has answered its hand-shake (and so has
// read the master file for its lobby).
struct visit_plan {
  fs::path drop_file;
  const caller_pc* pc;
  std::string script;
  int seed;
  int after = -1;
};
std::vector<visit_result> door_visits(const fs::path& master_dir, const std::vector<visit_plan>& plans);

// tvxterm in local mode on `master_dir` for the caller.
visit_result local_visit(const fs::path& master_dir, const caller_pc& pc, const std::string& script, int seed);

// Record `slot` of master_dir/master.tvx (all zero when the file is short).
service::game_record master_record(const fs::path& master_dir, int slot);

// ---- the lobby ----

// Screen places of the lobby (lists from x 264, a list's first row on its header's line).
inline constexpr int kBeginNew[2] = {324, 309};
inline constexpr int kQuit[2] = {562, 331};
inline constexpr int kBeginGame[2] = {212, 226};
inline constexpr int kListActive = 50, kListTurn = 105, kListDone = 160, kListNeeding = 248;
inline constexpr int kFirstGameX = 280;
// The game page: players line, then three lines to the join and back buttons.
inline constexpr int kPageTop = 20 + 3 * 12 + 5 * 12 + 2 * 12 + 12 + 3 * 12;

std::string lclick(const int* p);
std::string lclick(int x, int y);
// From the lobby into the game of "Games it's your turn in:": its status
// page, then the upper button by keyboard ("e"), which starts tvxboard.
// A snapshot of the status page is taken on the way (tag_status). A snapshot
// is written as soon as the script reaches it, so one straight after the key
// would still show tvxterm's page: the wait lets tvxboard come up first.
std::string into_turn(const std::string& tag);
// Back in the lobby after tvxboard: a snapshot, then Quit.
std::string back_and_quit(const std::string& snap);
// A visit that places a match with the new game's defaults, changed by
// `options` (clicks on the options page), and quits the lobby.
std::string place_script(const std::string& options = "");
// A visit that joins the first game of "Games needing another player:" and quits.
std::string join_script();

// ---- turns planned with the engine ----

// Clicks with a few short waits after them, so the screen has settled.
std::string click(int x, int y);
extern const char* const SETTLE;
// The command buttons of tvxboard and the answers of its message panel.
std::string command(int index);  // CMD_* of game/state.h
std::string yes_click(const char* question, int row);
std::string no_click(const char* question, int row);
std::string ok_click(int row);

// The dice of the n-th roll (from 0) tvxboard makes after being seeded with
// `seed`, when every roll takes two random numbers and nothing else any.
void predicted_dice(int seed, int n, int* d0, int* d1);

struct planned_turn {
  std::string script;  // the roll and the drags, in the caller's (mirrored for seat 2) view
  int dice[2] = {0, 0};
  game::game_state stored;  // the position as it is stored after the turn (seat 1's view)
};
// Plans the caller's roll and a legal move for each die, from the position
// stored in `rec` (a new game when none was stored yet). When the stored
// block holds a roll in progress, only the moves left are planned.
planned_turn plan_turn(const service::game_record& rec, int seat, int seed, int nth_roll = 0);

// The position block of a record decoded; false when damaged.
bool stored_position(const service::game_record& rec, game::game_state* out);

// Pixels of palette colour c in a rectangle of a PNG snapshot; -1 when unreadable.
using gametest::count_colour;

}  // namespace systest
