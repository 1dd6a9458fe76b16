// tvxboard's entry, start-up, main loop, click dispatch, keyboard commands,
// the control-break handler and the ways the program ends.
#include "game/board_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/board_draw.h"
#include "game/door_turn.h"
#include "game/handoff.h"
#include "game/drag.h"
#include "game/position.h"
#include "game/savegame.h"
#include "game/state.h"
#include "game/turn.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "platform/rnd.h"
#include "platform/textscreen.h"
#include "game/buttons.h"
#include "screens/grid.h"
#include "game/notes.h"
#include "screens/panel.h"
#include "game/title.h"

namespace game {

using namespace platform;

namespace {

void leave_graphics() {
  destroy_button_bar();
  if (graphics_active()) closegraph();
}

void line_abort() {
  if (on_door_line(gs()) && current_door_hooks().line_abort) current_door_hooks().line_abort();
}

// The line is aborted while its port is still open, and graphics is left before the message is
// written, because the message is meant for the text screen. The wait for a key leaves time to
// read it.
void control_break() {
  line_abort();
  leave_graphics();
  const char* text = "\nControl-Break pressed.  Press any key to exit.\n";
  text_write(text);
  std::fputs(text, stderr);
  key_read();
  std::exit(1);
}

// How the board was left in a visit through tvxterm's own connection: the
// tvxterm it becomes leaves the lobby by its Quit. Owned here.
bool g_leave_by_quit = false;

// Door mode on such a connection: leaving goes back to the BBS.
bool session_door() { return on_door_line(gs()) && in_session(); }

void clear_releases() {
  int state, count, x, y;
  mouse_releases(0, &state, &count, &x, &y);
  mouse_releases(1, &state, &count, &x, &y);
}

}  // namespace

void escape_question() {
  screens::panel_clear();
  setcolor(LIGHTRED);
  key_flush();
  int th = textheight("T");
  moverel(0, 5 * th);
  outtext("Press ESC to quit program.");
  moverel(0, 2 * th);
  outtext("Press any other key to continue.");
  int k = key_read();
  if (k == KEY_ESC && session_door()) {
    // Left as Quit leaves (the turn stored, the game unlocked), then the
    // lobby's Quit: the door's normal way back to the BBS.
    gs().loop_exit = 1;
    g_leave_by_quit = true;
    return;
  }
  if (k == KEY_ESC) abort_program();
  if (k == 0) key_read();  // the scan code of an extended key
}

namespace {

// Esc: the quit question in the message panel; Esc again ends the program.
void escape_key() {
  mouse_hide();
  close_open_page();
  escape_question();
  panel_title();
  mouse_show();
}

void run_command(int cell) {
  game_state& s = gs();
  switch (cell) {
    case CMD_VIEW_LAST:
      view_last();
      break;
    case CMD_ROLL_DICE:
      roll_dice();
      break;
    case CMD_UNDO_MOVE:
      command_undo();
      break;
    case CMD_DOUBLE:
      offer_double();
      break;
    case CMD_RESIGN:
      resign_game();
      break;
    case CMD_NEW_GAME:
      if (leaves_for_door_list(s)) {
        s.loop_exit = 2;
      } else {
        new_game();
      }
      break;
    case CMD_QUIT:
      screens::panel_clear();
      mouse_show();
      if (leaves_for_door_list(s)) {
        s.loop_exit = 1;
      } else if (screens::ask_yes_no("Are you sure you want to Quit?", 1, 5)) {
        s.loop_exit = 1;
      } else {
        panel_title();
        pointer_to_command(CMD_ROLL_DICE);
      }
      mouse_hide();
      break;
    case CMD_MATCH_STATUS:
      show_match_status();
      break;
    case CMD_MESSAGES:
      screens::panel_clear();
      s.ui_state = UI_MESSAGES;
      if (s.unread_messages)
        read_message();
      else
        edit_message(s.local_player);
      mouse_show();
      refresh_buttons();
      break;
    case CMD_MORE:
      screens::panel_clear();
      open_more_page();
      break;
    default:
      break;
  }
}

}  // namespace

[[noreturn]] void abort_program() {
  line_abort();
  leave_graphics();
  if (session_door()) {
    // The door has the abort and goes back to the BBS; the connection stays,
    // shown by the terminal view.
    replace_process("tvxterm", {"bbsmode", LEAVE_TO_VIEW});
  }
  std::exit(1);
}

bool graphics_start() {
  game_state& s = gs();
  set_break_handler(control_break);
  // Nothing is shown until the board is whole (a turn's game fetched and
  // drawn, or the first wait for the player).
  display_hold(true);
  if (!graphics_open()) return false;
  cleardevice();
  int xasp, yasp;
  getaspectratio(&xasp, &yasp);
  setaspectratio(xasp, yasp);
  setbkcolor(BLACK);
  mouse_limits(0, 0, getmaxx(), getmaxy());
  mouse_start(0);
  mouse_hide();
  randomize();
  screens::set_cell_fill(screens::BOARD_CELL_FILL);
  screens::set_click_sound(client_cfg().click_sound != 0);
  screens::idle_setup(screens::IDLE_BOARD_SECONDS, keeps_line_alive(s), nullptr);
  screens::set_abort_handler([] { abort_program(); });
  screens::set_panel_hooks({player_colour, panel_title});
  build_button_bar(door_commands(s));
  layout_board();
  const rect& p = layout().panel;
  screens::set_panel_rect({p.left, p.top, p.right, p.bottom});
  int16_t bbs = s.bbs_mode, seat = s.test_seat;
  reset_state();
  s.bbs_mode = bbs;
  s.test_seat = seat;
  if (bbs) s.opening_pending = 0;
  draw_board();
  clear_releases();
  screens::touch_last_click_time();
  return true;
}

void new_game_screen() {
  std::memset(gs().game_record, 0, sizeof gs().game_record);
  draw_all_slots();
  draw_frames();
  draw_dice();
  panel_title_now();
  draw_status_panel();
  refresh_buttons();
  pointer_to_command(CMD_MORE);
  mouse_show();
}

void main_loop() {
  game_state& s = gs();
  for (;;) {
    screens::idle_check();
    bool busy = false;
    // A press is offered to the drag first. When drag_checker declines it, the same pass goes on
    // to poll_click, so a click on the bar can still reach dispatch_click.
    if (screens::poll_press() && drag_checker()) {
      busy = true;
    } else if (screens::poll_click()) {
      dispatch_click();
      busy = true;
    }
    clear_releases();
    // Tested after the click and before the keyboard, so a command that ends the loop is not
    // followed by another key. door_turn sets loop_exit back to 0 before it calls the loop.
    if (s.loop_exit) {
      mouse_hide();
      return;
    }
    if (key_pressed()) {
      busy = true;
      int k = key_read();
      if (k == KEY_ESC)
        escape_key();
      else if (k == 'i') {
        close_open_page();
        show_info();
      }
      else if (k == 0)
        key_read();  // extended keys are ignored
    }
    if (!busy) screens::idle_wait();
  }
}

void dispatch_click() {
  game_state& s = gs();
  s.command_taken = 0;
  if (ui_is_option_page(s.ui_state)) option_page_click();
  if (s.ui_state == UI_MORE) {
    if (more_page_click()) return;
    if (ui_ends_at_click_beside(s.ui_state)) s.ui_state = UI_NONE;
  }
  const screens::click_info& c = screens::last_click();
  int cell = screens::grid_hit(button_bar(), c.x, c.y, 0);
  if (cell >= 0 && cell < CMD_COUNT) {
    if (s.button_disabled[cell]) return;
    s.command_taken = 1;
    s.ui_state = UI_NONE;  // Messages and More set their own
    screens::play_click();
    mouse_hide();
    run_command(cell);
    mouse_show();
  }
  if (s.ui_state == UI_MESSAGES && !s.command_taken) message_panel_click(c.x, c.y);
}

int board_main(int argc, char** argv) {
  game_state& s = gs();
  s.bbs_mode = argc > 1 && std::strcmp(argv[1], "bbsmode") == 0;
  s.test_seat = static_cast<int16_t>(s.bbs_mode && argc > 2 ? std::atoi(argv[2]) : 0);
  load_client_config(program_dir().c_str());
  if (!graphics_start()) return 1;
  if (s.bbs_mode) {
    bool reached = door_turn();
    door_close_line();
    leave_graphics();
    if (!reached) {
      // Nothing to hand back: without a hand-off file or a service tvxterm
      // could not go on either.
      std::fputs("tvxboard: no door game could be reached.\n", stderr);
      return 1;
    }
    if (g_leave_by_quit)
      replace_process("tvxterm", {"bbsmode", LEAVE_BY_QUIT});
    else
      replace_process("tvxterm", {"bbsmode"});
    std::string why = error_text("Execl error");
    std::fprintf(stderr, "%s\n%s  %d\n", why.c_str(), argc > 1 ? argv[1] : "", argc);
    text_printf("%s\r\n%s  %d\r\n", why.c_str(), argc > 1 ? argv[1] : "", argc);
    return 1;
  }
  new_game_screen();
  main_loop();
  leave_graphics();
  return 0;
}

}  // namespace game
