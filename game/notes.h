// The player messages of door mode: a one-screen text editor inside the
// message panel for a note to the opponent (sent with MsgHeader + MsgData),
// and a reader that shows the unread notes addressed to the local player
// one at a time (SendMsg, SendMsgTxt, SendMsgPtr). The page buffer and its
// editing operations are plain functions on a note_page so that they can
// be tested without a screen.
#pragma once
#include <cstdint>
#include <vector>

namespace game {

// The page: rows lines of columns characters, each followed by a zero byte,
// plus two spare lines; 0xFF inside a line marks where Enter split it.
struct note_page {
  int columns = 0;
  int rows = 0;
  bool insert = true;
  int col = 1, row = 1;       // the cursor, 1-based
  std::vector<uint8_t> buf;   // (rows + 2) x (columns + 1)
};
constexpr uint8_t SPLIT_MARK = 0xFF;

void page_init(note_page* p, int columns, int rows);   // blank, cursor 1/1, insert on
uint8_t& page_at(note_page* p, int row, int col);       // 1-based
// Buffer position + 1 of the last non-blank character: the text length sent;
// 0 for a page without text.
int page_text_len(const note_page& p);
// Editing steps with the editor's keys (ASCII, or platform::EXTENDED_KEY +
// scan code for extended keys). Returns true when the page's text changed.
bool page_key(note_page* p, int key);
// One row as shown (split marks as blanks), without the zero byte.
std::vector<uint8_t> page_row_text(const note_page& p, int row);


// The editor for a note from `sender_seat` to the other seat.
void edit_message(int sender_seat);
// Fetches and shows the next unread note for the local player.
void read_message();
// The message panel's click handler while a note is shown (ui_state 8):
// a click on the panel's lowest two text lines reads the next note.
void message_panel_click(int x, int y);

}  // namespace game
