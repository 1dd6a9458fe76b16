// Match files for GNU Backgammon (tvxdoor /x): a match group's games, each
// from its history file, in the ".mat" text layout.
#pragma once
#include <string>

namespace service {

// The match text of a match group, GNU Backgammon's ".mat" layout; `first`
// and `end` as the records' group. Empty when the group has no started game.
std::string match_text(int first, int end);
// A file name for the match of its first game and its players (no path
// separators, no leading dot, bounded).
std::string match_file_name(int first_slot, const char* name1, const char* name2);
// Writes every match in play or finished into dir; the number written,
// -1 when the master file cannot be read. A match file that cannot be
// written is reported with its name and the error, and counted in *failed.
int export_matches(const std::string& dir, int* failed = nullptr);

}  // namespace service
