/*
 * Message functions with empty bodies: calling them changes nothing.
 */
#include "screens/notes.h"
namespace screens {
void edit_message(int) {}
void read_message() {}
void message_panel_click(int, int) {}
}
