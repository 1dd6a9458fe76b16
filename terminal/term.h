// tvxterm, the caller's graphical lobby: its run values, the start modes and
// the hand-off to tvxboard, the game selection screen, the game dialogs, the
// review list and the rankings display. The link (link/) carries every
// request; in local mode the game service answers inside this process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/handoff.h"

namespace terminal {

constexpr int LIST_COUNT = 8;
constexpr int LIST_SIZE = 50;
constexpr int MAX_GAMES = 2000;

enum { LEAVE_NONE, LEAVE_QUIT, LEAVE_VIEW };

// Values held for the whole run and carried through the hand-off file.
struct run_values {
  int16_t port_index = 2;   // 0-based
  int16_t baud = 0;
  int16_t irq = 0;
  int16_t local = 0;
  char master_dir[64] = {};
  char caller_name[26] = {};
  int16_t game_count = 0;
  int16_t lists[LIST_COUNT][LIST_SIZE] = {};  // 16-bit: game numbers past 127 fit
  int16_t quit = 0;
  bool port_open = false;   // the serial driver holds the port
  bool bbs_return = false;  // started with "bbsmode"
  bool league = false;      // the BBS is in a league (SendBasics): league games and the league's rankings
  int leave = 0;            // LEAVE_*: how tvxboard was left in a visit through our own connection
  std::string own_path;     // argv[0]
};

// tvxterm's context: the run values and the lobby (lobby.cpp). tvxterm makes
// one at start and sets it current; a test makes a fresh one.
struct lobby_context;
lobby_context* lobby_create();           // current when none is
void lobby_destroy(lobby_context* ctx);  // none is current after destroying the current one
void lobby_set_current(lobby_context* ctx);
lobby_context* lobby_current();
// The current context's run values.
run_values& run();

// ---- hand-off file "gamerec.tvx": game/handoff.h; the game list it carries (game_list.cpp) ----
// The game list for a game at `slot` chosen from `list`: from its entry on,
// every entry of the list (zeros included) in order; the rest 0.
void build_game_list(const int16_t list[LIST_SIZE], int slot, int16_t out[LIST_SIZE]);

// ---- requests to the service (service_calls.cpp) ----
void req(uint8_t code);                         // no payload, no reply
void req_slot(uint8_t code, int slot);          // slot payload, no reply
int req_reply(uint8_t code, const void* data, int len, uint8_t* reply);  // frame reply, its length
uint8_t req_byte(uint8_t code, const void* data, int len);               // one-byte reply
void send_update_timer();

// ---- start, end, prompts (start.cpp) ----
int terminal_main(int argc, char** argv);
void exit_routine();
int text_exit_prompt(const char* text);     // 1: the player chose to exit
void ask_exit_text(const char* text);       // never returns on Yes: leave_program(true)
// The caller leaves: status 1, or in a visit through our own connection back
// to the BBS from whatever page is open (by the lobby's Quit when
// door_listens, the link being in order).
[[noreturn]] void leave_program(bool door_listens);
void hand_off(int list, int slot, int caller_seat, bool upper_e);
void enter_graphics_again();                // back from text mode: mode 1, blue

// ---- the game selection screen (lobby.cpp) ----
struct lobby_state {
  int8_t status[MAX_GAMES] = {};
  int occupied = 0, own_unfinished = 0, waiting = 0, own_waiting = 0;
  int mins_left = 0, mins_event = 0;
  int message = 0;
  // layout of the last drawing
  int line_h = 0, margin = 0, list_left = 0;
  int list_y[LIST_COUNT] = {};
  int other_y = 0;
  int cell_w = 0, buttons_top = 0, buttons_bottom = 0;
};
lobby_state& lobby();                                // the current context's lobby
void build_lists(const int8_t* status, int count);   // lists and counters from a status list
void rebuild_lists();                                 // SendStatus, SendMinsLeft
void draw_lobby();
// After every action the lobby asks for the status again. While it waits it
// does so every few seconds too, when the last refresh took well under a
// second (a slow line is not kept busy): the ms until that is due, -1 never.
int lobby_refresh_due_ms();
bool lobby_refresh();  // rebuilds the lists; true when the screen must change
void lobby_click(int x, int y);
void pointer_to_start();
const char* status_word(int status);
const char* lobby_message_line(int message, int line);

// ---- game dialogs (dialogs.cpp) ----
struct new_game_options {
  uint8_t skill = 1, match_games = 1, forfeit_days = 10, refusal = 0;
  uint8_t league = 0;  // a league game, offered on every BBS of the league (one game, no refusal, no password)
  char password[9] = {};
};
void new_game(new_game_options opts);
void game_options_page(int list, int slot);   // after LockGame; UnlockGame by the caller
void game_status_page(int list, int slot);
std::string password_prompt();
// The SendingNew request that places a new match with the dialog's options.
void sending_new_payload(const new_game_options& o, int game_count, uint8_t out[22]);

// Shared page frame: draws on the hidden page; show_page() flips.
void begin_page(const char* title, int title_y);
void show_page();
void draw_button(int left, int top, int right, int bottom, const char* label);

// A dialog's button: the rectangle it is drawn in and hit-tested against.
struct dialog_button {
  int left, top, right, bottom;
  const char* label;
  int centre_x() const { return (left + right) / 2; }
  int centre_y() const { return (top + bottom) / 2; }
};
using dialog_buttons = std::vector<dialog_button>;
void draw_buttons(const dialog_buttons& buttons);
// The button under (x, y), edges included, -1 for none; on an edge two
// buttons share, the later one.
int button_at(const dialog_buttons& buttons, int x, int y);
// The index of the button labelled `label`, -1 for none.
int button_named(const dialog_buttons& buttons, const char* label);
// The dialogs' buttons. h is the line step (text height + 4), cx the
// screen's centre; `seats` the players listed above the buttons.
dialog_buttons new_game_buttons(int h, int rows = 5);  // rows: 6 with the league's
dialog_buttons options_buttons(int list, int seats, bool player, int h, int cx);
dialog_buttons status_buttons(int list, int seats, int h, int cx);

// ---- review and rankings (review.cpp) ----
void show_rankings();
void review(int all);
// One game's line of the list from its SendReview reply (lnk::REVIEW_REPLY_SIZE
// bytes, zero past what the door sent).
std::string review_line(const uint8_t* summary, int slot);

// Waits for a click or a key (Esc gives the exit prompt). Returns 1 for a
// click (position in screens::last_click()), 2 for a key (in *key), 0 when
// timeout_ms (>= 0) passed first.
int wait_input(int* key, int timeout_ms = -1);

}  // namespace terminal
