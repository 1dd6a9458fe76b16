// tvxdoor: the command line, the greeting and the caller's visit.
//
// [SECTION] texts
// [SECTION] the console's operations for the link and the service
// [SECTION] the visit
// [SECTION] door mode
// [SECTION] rankings and maintenance modes; the entry
#include "door/door_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "config/door_config.h"
#include "door/console.h"
#include "door/league_run.h"
#include "door/locktest.h"
#include "door/log.h"
#include "link/link.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/rnd.h"
#include "service/league_slot.h"
#include "service/maintenance.h"
#include "service/history.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/events.h"
#include "service/export.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "service/status.h"

namespace door {

// ---- [SECTION] texts ----

namespace {

const char* const k_usage[] = {
    "\n\n\nTvxdoor parameter examples:\n",
    "tvxdoor /m                        - Sysop Maintenance Functions",
    "tvxdoor /r                        - Create ranking files - Path in TVXDOOR.CFG",
    "tvxdoor /x DIR                    - Write every match into DIR as GNU Backgammon .mat files",
    "tvxdoor /i [/n]                   - League exchange with the mailer (/n: the nightly run)",
    "tvxdoor /locktest [SECONDS]       - Run on two nodes at once: do the share file's locks hold between them?",
    "tvxdoor /bbs/n1/door.sys          - Initiate door program using door.sys",
    "tvxdoor /bbs/n1/DOOR32.SYS        - Initiate door program using DOOR32.SYS",
    "tvxdoor /bbs/n1/pcboard.sys       - Initiate door program using pcboard.sys",
    "tvxdoor /bbs/n1/chain.txt         - Initiate door program using chain.txt",
    "tvxdoor /bbs/n1/callinfo.bbs      - Initiate door program using callinfo.bbs",
    "tvxdoor /bbs/n1/dorinfo1.def      - Initiate door program using dorinfox.def",
    "tvxdoor /bbs/n1/door.sys PORT:03E8:12 - Use non-standard port and irq 12",
    "\nThe caller's line: COM port n of the drop file is the device named by",
    "TVX_COM<n> (a serial device or pseudo-terminal path, tcp:HOST:PORT, fd:N",
    "or stdio), else /dev/ttyS<n-1>; DOOR32.SYS names the line's handle itself.",
    "Fossil (PORT:F:n) and DigiBoard (PORT:D:n) drivers are refused on Linux.\n\n",
};

// CR LF: a terminal whose next line starts where the last one ended needs the CR.
const char* const k_exit_table[EXIT_REASON_COUNT] = {"Normal Quit to BBS \r\n", "CARRIER DROPPED! \r\n",
                                                     "Error Quit to BBS \r\n", "Sysop return request \r\n",
                                                     "System time expired \r\n"};

// Test callers, 26-byte slots as the game service files names.
const char k_test_callers[][26] = {"TEST CALLER ONE", "TEST CALLER TWO", "TEST CALLER THREE",
                                   "TEST CALLER FOUR", "TEST CALLER FIVE", "TEST CALLER SIX",
                                   "TEST CALLER SEVEN", "TEST CALLER EIGHT"};

// The caller's terminal program starts the game when it sees the last
// line: tvxterm's terminal view looks for its text exactly, and a modem
// caller's script then sends "  <", to which the door answers "."
// (below). Both stay as they are, whatever else the greeting says.
const char* k_greeting =
    "\r\nBackgammon is played here with its own free graphical terminal program,\r\n"
    "tvxterm, or in a browser on this BBS's web page. If you do not have tvxterm\r\n"
    "yet, press q to go back to the BBS and download %s from its files.\r\n"
    "With tvxterm, just wait: the game starts by itself. With another program\r\n"
    "over a modem, go to a shell and run the script termsetup wrote, called\r\n"
    "TVX to start the Backgammon terminal program.\r\n";

config::door_config g_cfg;   // the sysop's settings, read once at start-up (this module owns it)
int g_file_bound_s = 20;     // TVX_FILE_TIMEOUT: longest wait on one call of the game files
bool g_in_door_mode = false;
char g_caller_name[26] = {};
char g_first_name[16] = {};

// ---- [SECTION] the console's operations for the link and the service ----

[[noreturn]] void door_fatal(const char* message) {
  std::string line = std::string("visit ends on an error: ") + message;
  log_line(line.c_str());
  local_print("\n");
  local_print(message);
  local_print("\n");
  service::close_share();
  // A reason already known (carrier, sysop, time) is the one the caller is told.
  if (con().exit_reason == EXIT_NORMAL) con().exit_reason = EXIT_ERROR;
  std::exit(1);
}

void close_share_before_exit() { service::close_share(); }

int wait_local_key() {
  if (!local_has_keyboard()) return platform::KEY_ESC;
  for (;;) {
    int k = local_key();
    if (k >= 0) return k;
    console_wait(-1);
  }
}

// Ctrl-Break during the visit: the share file is closed before the program ends.
void check_break() {
  if (!break_pressed()) return;
  service::close_share();
  local_print("\nControl-Break pressed.  Press any key to exit.\n");
  wait_local_key();
  std::exit(1);
}

bool io_drop_user() {
  check_break();
  return con().drop_user;
}
bool io_wait_remote(int timeout_ms) {
  // The wait ends early on a byte, a key or a signal; the timer work inside
  // it is what can end the visit meanwhile, so a longer wait loses nothing.
  console_wait(timeout_ms < 500 ? 500 : timeout_ms);
  check_time();
  return true;
}
void io_send(const uint8_t* bytes, int n) { send_bytes(bytes, n); }
void io_yield() {}
void io_fatal(const char* message) { door_fatal(message); }

void hook_fatal(const char* message) { door_fatal(message); }
bool hook_ansi() { return con().ansi_mode != 0; }

void print_stdout(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void install_service_hooks(bool door_mode) {
  service::service_hooks h{};
  h.print = door_mode ? local_print : print_stdout;
  h.show_text = door_mode ? show_text : print_stdout;
  h.clear_local = local_clear;
  h.time_left = door_mode ? time_left : nullptr;
  h.minutes_to_event = door_mode ? minutes_to_event : nullptr;
  h.caller_ansi = door_mode ? hook_ansi : nullptr;
  h.fatal = hook_fatal;
  h.wait_key = wait_local_key;
  h.log = log_line;
  service::set_hooks(h);
}

// A call on the game files that has not returned within the bound: the
// share is dead (a network mount whose server or link is gone). Runs on the
// files' watchdog thread while the door's own thread is stuck in that call;
// the process ends when it returns.
void files_hung(const char* path) {
  // Should the line or the log hang as well, the process still ends, and
  // with the exit code of a failed visit.
  std::signal(SIGALRM, [](int) { _exit(1); });
  ::alarm(5);
  char why[700];
  std::snprintf(why, sizeof why, "Backgammon File Error: %s: no answer within %d seconds; the visit ends, %s.\n", path,
                g_file_bound_s, service::files_lost_outcome());
  if (!g_in_door_mode) {
    std::fputs(why, stderr);
    return;
  }
  if (con().link_phase) service::tell_files_lost(service::files_lost_text(path));
  con().exit_reason = EXIT_ERROR;
  console_close();
  // Last: the sysop's log lies in the door's directory, maybe on the dead share.
  local_print(why);
  why[std::strlen(why) - 1] = 0;
  log_line(why);
}

// TVX_FILE_TIMEOUT seconds (0: no bound); below the time a network file
// system takes to give up on a lost server, so the caller is not left waiting.
void set_file_bound() {
  const char* v = std::getenv("TVX_FILE_TIMEOUT");
  if (v && *v) {
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end && *end == 0 && n >= 0 && n <= 3600) g_file_bound_s = static_cast<int>(n);
  }
  platform::file_bound_set(g_file_bound_s * 1000, files_hung);
}

// ---- [SECTION] the visit ----

void visit() {
  platform::randomize();
  bool shown = g_cfg.local_display != 0;
  if (shown) local_print("Link with Terminal program established.\r\n");
  con().link_phase = true;
  // The service was set up (and its share file opened and checked) before
  // the greeting; only the caller may have changed since (a test caller).
  service::set_caller_name(g_caller_name);
  service::set_trace(shown);
  lnk::set_mode(lnk::LINK_DOOR);
  lnk::door_io io{};
  io.drop_user = io_drop_user;
  io.carrier_present = carrier_present;
  io.remote_key = link_remote_key;
  io.wait_remote = io_wait_remote;
  io.send_text = io_send;
  io.local_key = local_key;
  io.sysop_key = link_sysop_key;
  io.yield_slice = io_yield;
  io.purge_input = purge_input;
  io.purge_output = purge_output;
  io.local_print = local_print;
  io.fatal = io_fatal;
  lnk::set_door_io(io);
  if (!service::open_master()) return;
  service::hold_master_for_visit();
  if (shown) {
    local_print("Desqview not active.\n");
    long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    char text[64];
    std::snprintf(text, sizeof text, "Coreleft = %ld\n\n", pages > 0 && size > 0 ? pages * size : 0L);
    local_print(text);
  }
  service::start_of_visit_purge();
  service::rebuild_missing_rankings();
  service::dispatch_requests();
  // The caller's league turns, joins and notes are queued for the hub now.
  if (service::league_member()) league_visit_exchange();
}

// ---- [SECTION] door mode ----

void console_close_at_exit() { console_close(); }

void log_visit_end() {
  int r = con().exit_reason;
  std::string why = r >= 0 && r < EXIT_REASON_COUNT ? k_exit_table[r] : "exit";
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
  std::string line = "visit end: " + why;
  log_line(line.c_str());
}

// A name that cleaning would change could make this caller another BBS
// user's player: refused before the greeting, with what to fix.
bool refuse_changed_name(const drop_info& d) {
  if (!name_would_change(d)) return false;
  std::string shown = d.name_given.substr(0, 60);
  service::neutralise_display_codes(shown.data());
  char text[400];
  std::snprintf(text, sizeof text,
                "\r\nYour name as the BBS gives it (\"%s\") cannot be a player name here: it is longer "
                "than 25 characters, or holds control characters or extra blanks, and would be filed as "
                "another name. Please ask the sysop to change it in your user record.\r\n",
                shown.c_str());
  show_text(text);
  std::snprintf(text, sizeof text,
                "refused caller: the name \"%s\" would be filed as \"%s\"; change it in the BBS's user "
                "record, or have the BBS write a name of at most 25 plain characters (%s)",
                shown.c_str(), d.caller_name, d.name_field);
  log_line(text);
  return true;
}

void local_display_changed(bool on) {
  g_cfg.local_display = on ? 1 : 0;
  service::set_trace(on);
}

void set_up_door_console(console_t& c) {
  c.status_hidden = g_cfg.status_line == 0;
  c.hang_up_after_loss = true;
  c.sysop_keys = false;
  c.speaker_warnings = false;
  c.exit_colour = platform::LIGHTGREEN;
  c.exit_table = k_exit_table;
  c.exit_count = EXIT_REASON_COUNT;
  c.local_display = g_cfg.local_display != 0;
  c.local_display_changed = local_display_changed;
  c.before_exit = close_share_before_exit;
}

// Opens the caller's line from the drop file; says on stderr why it cannot.
bool open_caller_line(console_t& c, const char* drop_path, const char* port_arg) {
  int r = console_open(drop_path, port_arg);
  if (r) {
    std::string msg = opening_error_text(r);
    if (r <= DROP_UNKNOWN) msg += drop_path;
    if (r == OPEN_LINE_FAILED) msg += c.line_error;
    std::fprintf(stderr, "%s\n", msg.c_str());
    return false;
  }
  if (c.local_caller && !local_has_keyboard()) {
    // A host that writes port 0 for a caller on a socket or pipe: the door
    // would wait for keys nobody can type until the idle limit.
    std::fprintf(stderr, "Local caller (port 0 in %s) but no keyboard: start the door on a terminal, "
                         "or have the BBS write the caller's port.\n", drop_path);
    return false;
  }
  return true;
}

void ask_caller_name(const console_t& c) {
  // An empty answer would file the caller under the empty name of unused seats.
  while (!c.drop_user && g_caller_name[0] == 0) {
    new_line();
    show_text("Please enter first and last name (MAX 25) ->");
    const char* line = input_line(45);
    const char* p = line;
    while (*p == ' ') p++;
    std::snprintf(g_caller_name, sizeof g_caller_name, "%.25s", p);
    first_word(g_caller_name, g_first_name);
    trim_name(g_caller_name);
    if (std::strcmp(g_caller_name, " ") == 0) g_caller_name[0] = 0;
  }
}

// Names the caller from the drop file (or asks); false if the name is refused.
bool take_caller_name(const console_t& c, const drop_info& d) {
  if (refuse_changed_name(d)) return false;
  std::snprintf(g_caller_name, sizeof g_caller_name, "%s", d.caller_name);
  std::snprintf(g_first_name, sizeof g_first_name, "%s", d.first_name);
  if (d.ask_name) ask_caller_name(c);
  trim_name(g_caller_name);
  log_who(d.node_text, g_caller_name);
  std::string start = std::string("visit start (") + (d.path.empty() ? "drop file" : d.path) + ")";
  log_line(start.c_str());
  std::atexit(log_visit_end);  // runs before console_close, which ends the line
  return true;
}

void show_port_line(const console_t& c, const drop_info& d) {
  const port_choice& ps = con_port();
  char line[160];
  std::string port_name = c.local_caller ? "Local" : "COM" + std::to_string(ps.port_number);
  std::snprintf(line, sizeof line, "\r\nPort=%s   Baud=%s   Base=%x   IRQ=%d\r\n", port_name.c_str(), d.speed_text,
                ps.uart_base, ps.irq);
  if (g_cfg.local_display) local_print(line);
}

// Locks that cannot be taken would let two nodes into one game: the
// caller is told before the greeting, the sysop's log says what to fix.
bool open_share_for_caller() {
  service::service_init("", g_cfg, g_caller_name, false);
  service::remove_leftover_temps();
  if (service::share_usable()) return true;
  show_text(
      "\r\nBackgammon cannot be played on this node now: its share file cannot be locked. "
      "Please tell the sysop.\r\n");
  service::close_share();
  return false;
}

void greet_caller() {
  // What the mailer delivered since the last exchange reaches the lobby.
  std::string told;
  if (league_setting_usable()) {
    league_visit_exchange();
    told = league_notices_for(g_caller_name);
  }

  char greeting[600];
  std::snprintf(greeting, sizeof greeting, k_greeting, g_cfg.terminal_archive);
  if (!told.empty()) {
    std::string t = "\r\n" + told;
    if (g_cfg.local_display) show_text(t.c_str());
    else send_text(t.c_str());
  }
  if (g_cfg.local_display) show_text(greeting);
  else send_text(greeting);
}

// Waits for the caller's terminal program to answer the greeting ('<'), then
// runs the visit; 'Q' or a dropped line ends the door without one.
void await_terminal_then_visit(console_t& c, int argc, char** argv) {
  while (!c.drop_user) {
    int k = get_key();
    if (k == 0) {
      console_wait(-1);
      continue;
    }
    k = std::toupper(k);
    if (k == '<') {
      send_text(".");
      if (argc > 3) {
        const char* name = test_caller_name(std::atoi(argv[3]));
        if (name) std::snprintf(g_caller_name, sizeof g_caller_name, "%s", name);
        log_who(con_drop().node_text, g_caller_name);
      }
      set_idle_limits(10, 10);
      visit();
      platform::clock_sleep_ms(1000);
      return;
    }
    if (k == '>') {
      send_text("Looking for TVX terminal program, not VEL.\r\n\r\n");
      continue;
    }
    if (k == 'Q') {
      c.exit_reason = EXIT_NORMAL;
      return;
    }
  }
}

int door_mode(int argc, char** argv) {
  g_in_door_mode = true;
  console_t& c = con();
  set_up_door_console(c);
  set_idle_limits(1, 2);
  install_signal_handlers();
  install_service_hooks(true);

  const char* drop_path = argv[1];
  if (!open_caller_line(c, drop_path, argc > 2 ? argv[2] : nullptr)) return 1;
  std::atexit(console_close_at_exit);

  const drop_info& d = con_drop();
  log_who(d.node_text, d.caller_name);
  log_to_stderr(log_stderr_wanted() && !stderr_is_caller_line());
  if (!take_caller_name(c, d)) {
    c.exit_reason = EXIT_ERROR;
    return 1;
  }
  show_port_line(c, d);
  if (!open_share_for_caller()) {
    c.exit_reason = EXIT_ERROR;  // the caller is sent back with "Error Quit", not "Normal Quit"
    return 1;
  }
  greet_caller();
  await_terminal_then_visit(c, argc, argv);
  return 0;
}

// ---- [SECTION] rankings and maintenance modes ----

// Run as root in a directory that belongs to the BBS's user, the files this
// run creates belong to root, and every visit of that user's doors then
// fails to write them: the sysop is told at once, not by the first caller.
void warn_when_root_in_users_directory() {
  struct stat st{};
  if (::geteuid() != 0 || stat(".", &st) != 0 || st.st_uid == 0) return;
  std::printf("Note: tvxdoor runs as root in a directory of user %u. The files it creates "
              "(master.tvx, share.tvx, the rankings) then belong to root, and the doors the BBS runs "
              "as that user cannot write them. Run it as that user, or chown the files to it.\n",
              static_cast<unsigned>(st.st_uid));
}

void echo_stdout(const char* line) { print_stdout(line); }

bool open_for_sysop() {
  install_service_hooks(false);
  log_who("-", "sysop");
  log_echo(echo_stdout);
  warn_when_root_in_users_directory();
  service::service_init("", g_cfg, "", false);
  service::remove_leftover_temps();
  service::set_trace(true);
  return service::open_master();
}

}  // namespace

const char* test_caller_name(int n) {
  constexpr int count = sizeof k_test_callers / sizeof k_test_callers[0];
  return n >= 0 && n < count ? k_test_callers[n] : nullptr;
}

void test_dice_only_by_the_sysop() {
  if (platform::file_exists(TEST_DICE_FILE)) return;
  for (const char* v : {"TVX_DICE", "TVX_DICE_SEED", "TVX_SEED"}) unsetenv(v);
}

int door_main(int argc, char** argv) {
  platform::files_shared_by_group(true);  // every node and every caller's account writes them
  test_dice_only_by_the_sysop();
  set_file_bound();
  const char* first = argc > 1 ? argv[1] : nullptr;
  if (first && strcasecmp(first, "/locktest") == 0) return locktest_main(argc > 2 ? std::atoi(argv[2]) : 0);
  g_cfg = service::read_settings("");  // the current directory's
  if (!first || std::strcmp(first, "/?") == 0 || std::strcmp(first, "?") == 0) {
    for (const char* l : k_usage) std::printf("%s\n", l);
    return 0;
  }
  log_open();
  if (strcasecmp(first, "/i") == 0) return league_main(argc, argv);
  if (std::strcmp(first, "/r") == 0 || std::strcmp(first, "/R") == 0) {
    g_cfg.local_display = 1;
    service::service_init("", g_cfg, "", false);
    // A master file made now comes with its rankings files already: their
    // notices are not printed twice.
    bool fresh = !platform::file_exists(service::master_path().c_str());
    if (!open_for_sysop()) return 1;
    print_stdout("\r\nBackgammon rankings file parameter chosen.");
    print_stdout("\n");  // the rankings notices that follow are lines of their own
    if (!fresh) service::write_rankings();
    service::close_master();
    service::close_share();
    return 0;
  }
  if (std::strcmp(first, "/x") == 0 || std::strcmp(first, "/X") == 0) {
    struct stat st{};
    if (argc < 3 || !argv[2][0] || stat(argv[2], &st) != 0 || !S_ISDIR(st.st_mode)) {
      std::printf("tvxdoor /x needs the directory to write the match files into.\n");
      return 1;
    }
    g_cfg.local_display = 1;
    if (!open_for_sysop()) return 1;
    platform::remove_stale_temps(std::string(argv[2]) + "/*.mat");
    int failed = 0;
    int n = service::export_matches(argv[2], &failed);
    service::close_master();
    service::close_share();
    if (n < 0) {
      std::printf("Unable to read the master file.\n");
      return 1;
    }
    std::printf("%d match file%s written to %s\n", n, n == 1 ? "" : "s", argv[2]);
    if (failed) {
      std::printf("%d match file%s not written (see above).\n", failed, failed == 1 ? "" : "s");
      return 1;
    }
    return 0;
  }
  if (std::strcmp(first, "/m") == 0 || std::strcmp(first, "/M") == 0) {
    g_cfg.local_display = 1;
    if (!open_for_sysop()) return 1;
    league_setting_usable();  // a league game is not reset while the league has it
    service::maintenance_menu();
    service::write_rankings();
    service::close_master();
    service::close_share();
    return 0;
  }
  return door_mode(argc, argv);
}

}  // namespace door
