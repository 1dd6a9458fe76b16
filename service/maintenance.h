// The sysop's maintenance menu of tvxdoor /m, on the local console: rename a
// player in every game, clear a game's message file, reset one game. Every
// change probes the game's share-file lock first and leaves a game that
// another node holds alone. The master file must be open (open_master).
// Also the master file's own slot count, which a start keeps when its
// settings name none.
#pragma once
#include <cstdint>
#include <string>

namespace service {

void maintenance_menu();

// The three functions without the menu's keys, for the menu and its tests.
// Each returns the text lines it printed through the service's print hook.
int rename_player_everywhere(const char* old_name, const char* new_name);   // changes made
bool clear_message_file(int game_number);    // false: in use elsewhere
bool reset_game(int game_number);            // false: in use elsewhere

// The slot count the master file at path says it has (its header), or 0 when
// there is no such file or its header is not whole. A start whose settings
// give no usable game count keeps this size: the default would shrink a
// larger file and delete the games above it.
int16_t master_file_slots(const std::string& path);

}  // namespace service
