// tvxterm's start modes, its orderly ends, the text-mode exit prompt and the
// hand-off to tvxboard.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/rnd.h"
#include "platform/serial.h"
#include "platform/textscreen.h"
#include "platform/web.h"
#include "screens/grid.h"
#include "screens/panel.h"
#include "screens/link_port.h"
#include "service/record.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "terminal/connect.h"
#include "terminal/dialdir.h"
#include "terminal/session.h"
#include "terminal/term.h"

using namespace platform;

namespace terminal {

namespace {

void close_port() {
  if (!run().port_open) return;
  lnk::send_abort();
  serial_close(run().port_index);
  run().port_open = false;
}

void leave_graphics() {
  if (graphics_active()) {
    mouse_hide();
    mouse_page(0);
    closegraph();
  }
}

void control_break() {
  close_port();
  leave_graphics();
  text_write("\nControl-Break pressed.  Press any key to exit.\n");
  key_read();
  std::exit(1);
}

void service_print(const char* text) { text_write(text); }
int service_wait_key() { return key_read(); }
// A message the program ends on: on the text screen, and on standard error,
// since the window (or the headless text buffer) goes with the program.
void fatal_text(const char* message) {
  text_write(message);
  size_t n = std::strlen(message);
  for (size_t i = 0; i < n; i++)
    if (message[i] != '\r') std::fputc(message[i], stderr);
  if (n == 0 || message[n - 1] != '\n') std::fputc('\n', stderr);
}

void service_fatal(const char* message) {
  fatal_text(message);
  std::exit(1);
}

// Local mode: the game service in this process on the given directory.
void start_local_service() {
  service::service_hooks hooks{};
  hooks.print = service_print;
  hooks.wait_key = service_wait_key;
  hooks.fatal = service_fatal;
  service::set_hooks(hooks);
  std::string dir = run().master_dir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  // Said plainly here: the service would only report the files it cannot make.
  std::error_code ec;
  std::string plain = dir;
  for (char& c : plain) if (c == '\\') c = '/';
  if (!plain.empty() && !std::filesystem::is_directory(plain, ec))
    service_fatal((std::string("Game directory not found: ") + run().master_dir).c_str());
  if (!service::local_start(dir, run().caller_name)) std::exit(1);
}

int16_t arg16(const char* s) { return static_cast<int16_t>(std::strtol(s, nullptr, 10)); }

// Door mode: the port notice, the port, and the hand-shake with the door.
void connect_door(int argc, char** argv) {
  int port = arg16(argv[1]);
  if (argc > 2) run().baud = arg16(argv[2]);
  if (argc > 3) run().irq = arg16(argv[3]);
  run().port_index = static_cast<int16_t>(port - 1);
  text_printf("Port=%d   Baud=%d   Irq=%d\n", port, run().baud, run().irq);
  screens::show_port_notice();
  lnk::set_mode(lnk::LINK_CLIENT);
  screens::open_link_port(port, static_cast<uint16_t>(run().baud), run().irq, 4000);
  run().port_open = true;
  text_clear();
  door_handshake(run().port_index);
}

// "bbsmode": back from tvxboard, everything from the hand-off file (this
// terminal's own copy of it when the file was written again meanwhile).
void resume_from_handoff() {
  game::handoff_record h;
  if (!game::read_handoff(game::HANDOFF_FILE, &h)) {
    ask_exit_text("Unable to open gamerec.tvx file for input.");
    std::exit(1);  // nothing to go on with without the file
  }
  game::handoff_record own;
  if (game::own_handoff(&own)) h = own;
  run().port_index = h.port_index;
  run().baud = h.baud;
  run().irq = h.irq;
  run().local = h.local_flag ? 1 : 0;
  platform::set_text(run().master_dir, h.master_dir);
  platform::set_text(run().caller_name, h.caller_name);
  if (run().local) {
    start_local_service();
  } else {
    lnk::set_mode(lnk::LINK_CLIENT);
    screens::open_link_port(run().port_index + 1, static_cast<uint16_t>(run().baud), run().irq, 4000);
    run().port_open = true;
  }
}

void out_of_date() {
  setcolor(WHITE);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  mouse_hide();
  outtextxy(20, 25, "The version of the Backgammon Terminal program you are using is out of date.");
  outtextxy(20, 45, "Download and unzip the latest version into your Backgammon directory.");
  outtextxy(20, 65, "Then reopen the Backgammon door.");
  outtextxy(20, 85, "Press any key to exit.");
  mouse_show();
  key_read();
  std::exit(1);
}

// An address on the command line: "telnet HOST[:PORT]", "ssh [USER@]HOST[:PORT]"
// or one word with a scheme ("telnet://...", "ssh://..."). false: not this form.
bool address_args(int argc, char** argv, conn_address* a) {
  std::string first = argv[1];
  std::string error;
  bool scheme_word = first == "telnet" || first == "ssh";
  if (!scheme_word && first.find("://") == std::string::npos) return false;
  if (scheme_word && argc < 3) {
    fatal_text(("Give the address after \"" + first + "\".\r\n").c_str());
    std::exit(1);
  }
  bool ok = scheme_word ? parse_address(first, argv[2], a, &error) : parse_address(first, a, &error);
  if (!ok) {
    fatal_text((error + "\r\n").c_str());
    std::exit(1);
  }
  return true;
}

// The door on our own connection has greeted us: its start as in door mode.
void join_door() {
  door_handshake(run().port_index);
  run().port_open = true;
}

// A visit through our own connection: the BBS in the terminal view until
// the door greets us.
void begin_visit();
void start_session(const conn_address& a) {
  session_connect(a);
  begin_visit();
}

// The web page's visit: the page holds the connection, TITLE names the BBS.
void start_web_session(const std::string& title) {
  session_attach("web", title);
  begin_visit();
}

// The visit on the session's line: the terminal view until the door greets us.
void begin_visit() {
  run().port_index = static_cast<int16_t>(session_port() - 1);
  run().baud = 0;
  run().irq = 0;
  lnk::set_mode(lnk::LINK_CLIENT);
  screens::open_link_port(session_port(), 0, 0, 4000);
  // Until the door's binary conversation starts, an end sends it nothing.
  run().port_open = false;
  terminal_view();
  join_door();
}

// Back in the BBS after the lobby's Quit: the door has left the binary
// conversation, the line goes on in the terminal view until the door greets
// us again.
void back_to_bbs() {
  leave_graphics();
  run().port_open = false;
  run().quit = 0;
  run().bbs_return = false;
  terminal_view();
  join_door();
}

int run_lobby();

// A visit through our own connection: the caller left (the exit prompt's
// Yes, from any page): the lobby's Quit, when the link can still carry it.
struct leave_to_bbs {
  bool send_quit;
};

bool leaves_to_bbs() { return !run().local && session_active(); }

// The lobby's Quit, told to the door; a link that fails meanwhile only ends it.
void quit_door() {
  if (!run().port_open) return;
  try {
    req(lnk::QuitProg);
  } catch (const leave_to_bbs&) {
  }
}

// The lobby; a visit through our own connection goes back to the BBS after
// Quit, and after the caller left any other way.
// The door's notice (it has ended the visit): shown in the lobby's box
// before the program goes back to the BBS.
void show_door_notice(const char* text) {
  enter_graphics_again();  // on a clear screen: the rankings page is in text mode
  mouse_hide();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(CENTER_TEXT, TOP_TEXT);
  setcolor(WHITE);
  outtextxy(getmaxx() / 2, 150, text);
  setcolor(LIGHTGRAY);
  outtextxy(getmaxx() / 2, 180, "Press any key or button to continue.");
  settextjustify(LEFT_TEXT, TOP_TEXT);
  mouse_show();
  for (;;) {
    if (key_pressed()) {
      if (key_read() == 0) key_read();
      return;
    }
    if (screens::poll_click()) return;
    screens::idle_wait();
  }
}

int lobby_until_done() {
  if (run().leave != LEAVE_NONE) {
    // tvxboard was left: by Quit (the lobby's Quit follows), or the door
    // has had the abort (the terminal view at once).
    if (run().leave == LEAVE_QUIT) quit_door();
    run().leave = LEAVE_NONE;
    back_to_bbs();
  }
  for (;;) {
    int rc = 0;
    try {
      rc = run_lobby();
    } catch (const leave_to_bbs& l) {
      if (l.send_quit) quit_door();
    }
    lnk::set_notice_handler(nullptr);  // out of the link: the terminal view's bytes are the BBS's
    if (rc != 0 || !leaves_to_bbs()) return rc;
    back_to_bbs();
  }
}

// Steps 3 to 11 of the start: mouse, graphics, the door's version, the
// lobby until Quit.
int run_lobby() {
  if (!mouse_start(0)) {
    text_write("Mouse required for this terminal program.\r\n");
    text_write("Press any key to exit.");
    key_read();
    return 1;
  }
  if (!graphics_open()) return 1;
  setactivepage(0);
  setvisualpage(0);
  mouse_page(0);
  // The background colour first: the raster keeps fixed palette indices, so
  // only a clear after it paints the screen blue (the PC recoloured entry 0).
  setbkcolor(BLUE);
  cleardevice();
  screens::set_cell_fill(screens::TERM_CELL_FILL);
  screens::set_click_sound(true);
  screens::idle_setup(screens::IDLE_TERMINAL_SECONDS, screens::IDLE_ACTIVE, send_update_timer,
                      run().local ? screens::IDLE_LOCAL_SERVICE : screens::IDLE_SENDS_KEEPALIVE);
  // Idle from the lobby's opening: a stay at the BBS before the door (or in
  // it between two lobbies) is no idleness in the lobby.
  screens::touch_last_click_time();
  if (!run().bbs_return) {
    mouse_hide();
    setcolor(WHITE);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(LEFT_TEXT, TOP_TEXT);
    outtextxy(0, 10, "Connection established.  Initializing, please wait.");
    mouse_show();
  }
  randomize();
  mouse_limits(0, 0, getmaxx(), getmaxy());

  uint8_t reply[lnk::REPLY_BUF] = {};
  // Over a line the door may end the visit with a notice: this lobby shows it.
  uint8_t takes = 0;
  if (!run().local) {
    lnk::set_notice_handler(show_door_notice);
    takes = lnk::TAKES_NOTICES;
  }
  int n = req_reply(lnk::SendBasics, &takes, lnk::BASICS_REQUEST_SIZE, reply);
  lnk::basics_reply basics = lnk::decode_basics_reply(reply, n);
  int count = basics.game_count;
  if (basics.version != lnk::PROTOCOL_VERSION) out_of_date();
  if (count < 0) count = 0;
  if (count > MAX_GAMES) count = MAX_GAMES;
  run().game_count = static_cast<int16_t>(count);
  // Through a door the caller is who the door says: the lobby tells the
  // caller's own seat from the opponent's by this name.
  if (!run().local && basics.caller_name[0]) platform::set_text(run().caller_name, basics.caller_name);
  run().league = basics.league != 0;

  rebuild_lists();
  setbkcolor(BLUE);
  draw_lobby();
  pointer_to_start();
  while (!run().quit) {
    int key = 0;
    int got = wait_input(&key, lobby_refresh_due_ms());
    if (got == 1) {
      const screens::click_info& c = screens::last_click();
      lobby_click(c.x, c.y);
    } else if (got == 0 && !lobby_refresh()) {
      continue;  // nothing changed: the screen stays as it is
    }
    if (!run().quit) draw_lobby();
  }
  return 0;
}

}  // namespace

void exit_routine() {
  close_port();
  leave_graphics();
  text_write("\x1b[0m");
  text_attr(LIGHTGRAY);
}


void enter_graphics_again() {
  setgraphmode(EGAHI);
  setbkcolor(BLUE);
  mouse_show();
}

int text_exit_prompt(const char* text) {
  mouse_hide();
  restorecrtmode();
  text_write(text);
  text_write("\nDo you want to exit program? (y/n).");
  int k = key_read();
  if (k > 0 && k < 256) text_putc(static_cast<char>(k));
  if (k == 0) key_read();
  if (k == 'y' || k == 'Y') return 1;  // the prompt says (y/n): either case
  enter_graphics_again();
  return 0;
}

void ask_exit_text(const char* text) {
  if (text_exit_prompt(text)) leave_program(true);
}

void leave_program(bool door_listens) {
  // From the terminal view "exit" means back to the BBS, never a dropped
  // line; over a modem the caller really leaves (0xC1 on the way out).
  if (leaves_to_bbs()) throw leave_to_bbs{door_listens};
  std::exit(1);
}

int wait_input(int* key, int timeout_ms) {
  int64_t end = timeout_ms < 0 ? 0 : clock_ms() + timeout_ms;
  for (;;) {
    if (key_pressed()) {
      int k = key_read();
      if (k == 0) {
        key_read();
        continue;
      }
      if (k == KEY_ESC) {
        ask_exit_text("ESC pressed.");
        return 3;
      }
      *key = k;
      return 2;
    }
    if (screens::poll_click()) return 1;
    if (timeout_ms < 0) {
      screens::idle_wait();
      continue;
    }
    int64_t left = end - clock_ms();
    if (left <= 0) return 0;
    screens::idle_wait(static_cast<int>(left));
  }
}

void hand_off(int list, int slot, int caller_seat, bool upper_e) {
  game::handoff_record h = game::handoff_defaults();
  h.port_index = run().port_index;
  h.baud = run().baud;
  h.irq = run().irq;
  h.caller_seat = static_cast<int16_t>(static_cast<int8_t>(caller_seat));
  h.list_number = static_cast<int16_t>(list);
  h.local_flag = run().local;
  build_game_list(run().lists[list], slot, h.game_list);
  platform::set_text(h.master_dir, run().master_dir);
  platform::set_text(h.caller_name, run().caller_name);
  if (!game::write_handoff(game::HANDOFF_FILE, h)) {
    // Without the file tvxboard has nothing to play: back to the lobby.
    ask_exit_text("Unable to open gamerec.tvx file for output");
    return;
  }
  game::keep_own_handoff(h);
  if (run().port_open) {
    serial_close(run().port_index);
    run().port_open = false;
  }
  leave_graphics();
  if (run().local) {
    service::close_master();
    service::close_share();
  }
  std::string board = program_dir() + "tvxboard";
  if (upper_e) std::exit(1);
  replace_process("tvxboard", {"bbsmode"});
  int err = errno;
  text_printf("Execl error: %s\r\n", std::strerror(err));
  text_printf("%s  %s\r\n", board.c_str(), run().own_path.c_str());
  // Port and graphics are closed: the run cannot go on.
  text_write("Press any key to exit.");
  key_read();
  std::exit(1);
}

int terminal_main(int argc, char** argv) {
  key_flush();
  set_break_handler(control_break);
  std::atexit(exit_routine);
  run().own_path = argc > 0 ? argv[0] : "tvxterm";
  screens::touch_last_click_time();
  lnk::set_error_prompt(text_exit_prompt);
  // A link that failed carries no Quit: the terminal view straight away.
  lnk::set_exit_handler([] { leave_program(false); });
  screens::set_exit_prompt(ask_exit_text);
  screens::set_abort_handler([] { std::exit(1); });

  std::string first = argc > 1 ? argv[1] : "";
  if (argc < 2 || first == "dial") {
    // The dialing directory: the caller picks the BBS. Back after a call
    // (session.cpp starts us again when the connection closed), the entry
    // called is chosen, so Enter calls it again.
    const char* last = std::getenv(DIALED_VAR);
    std::string again = last ? last : "";
    std::string note = last ? "Connection closed. Enter calls " + again + " again." : "";
    unsetenv(DIALED_VAR);
    conn_address chosen;
    std::string picked;
    if (!dial_choose(platform::settings_path(DIAL_FILE), &chosen, again, note, &picked)) return 0;
    setenv(DIALED_VAR, picked.c_str(), 1);
    start_session(chosen);
    return lobby_until_done();
  }
  if (first == "-h" || first == "--help" || first == "-?" || first == "/?") {
    std::string usage = "Usage: tvxterm telnet HOST[:PORT]    (or telnet://HOST:PORT)\r\n"
                        "       tvxterm ssh [USER@]HOST[:PORT] (or ssh://USER@HOST:PORT)\r\n"
                        "       tvxterm [dial]                 (the dialing directory " + std::string(DIAL_FILE) + ")\r\n"
                        "       tvxterm port [baud [irq]]\r\n"
                        "       tvxterm local directory first-name [last-name]\r\n";
    fatal_text(usage.c_str());
    return 1;
  }
  std::string mode = argv[1];
  conn_address address;
  if (mode == "web" && platform::web_page()) {
    start_web_session(argc > 2 ? argv[2] : "the BBS");
  } else if (address_args(argc, argv, &address)) {
    start_session(address);
  } else if (strcasecmp(argv[1], "local") == 0) {
    if (argc < 4) {
      fatal_text("Local mode needs a directory and a name.\r\n");
      return 1;
    }
    run().local = 1;
    if (std::strlen(argv[2]) >= sizeof run().master_dir) {
      fatal_text("Directory name too long.\r\n");
      return 1;
    }
    platform::set_text(run().master_dir, argv[2]);
    std::string name = argv[3];
    if (argc > 4) name += std::string(" ") + argv[4];
    name = service::clean_player_name(name, sizeof run().caller_name - 1);
    if (name.empty()) {
      fatal_text("Local mode needs a directory and a name.\r\n");
      return 1;
    }
    platform::set_text(run().caller_name, name.c_str());
    start_local_service();
  } else if (mode == "bbsmode") {
    run().bbs_return = true;
    if (argc > 2 && session_active()) {
      if (std::strcmp(argv[2], game::LEAVE_BY_QUIT) == 0) run().leave = LEAVE_QUIT;
      if (std::strcmp(argv[2], game::LEAVE_TO_VIEW) == 0) run().leave = LEAVE_VIEW;
    }
    resume_from_handoff();
  } else {
    connect_door(argc, argv);
  }

  return lobby_until_done();
}

}  // namespace terminal
