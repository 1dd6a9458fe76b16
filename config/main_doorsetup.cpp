// doorsetup: the sysop's setup program. Edits TVXDOOR.CFG in the current
// directory through a numbered menu with an explanation screen per option;
// "/ratings on|off" switches the ratings list (TVXRATE.CFG); "/league"
// edits the league setting (TVXLEAG.CFG) the same way.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/client_config.h"  // set_field
#include "config/door_config.h"
#include "config/door_extras.h"
#include "config/league_config.h"
#include "config/league_setup.h"
#include "config/setup_screen.h"
#include "platform/files.h"
#include "platform/program_info.h"

using namespace config;

namespace {

// The program's record; owned by main, changed by the option screens.
door_config cfg;

// Shown by main when TVXDOOR.CFG could not be read, ahead of the walk through the eight options.
void welcome() {
  static const segment text[] = {
      {14, "Welcome to the Backgammon Door Setup program.  This program is used to \r\n"
           "enter the configuration options. \r\n\n"},
      {10, "\nThese options are saved in a file named TVXDOOR.CFG and can \r\n"
           "be easily reviewed or changed by running doorsetup again. \r\n\n"},
      {15, "\nPress any key to continue."},
      {12, "    (Pressing ESC exits the program.)\r\n\n"},
  };
  // The last argument counts the segments in text: a segment added or removed above has to change
  // the 4 as well.
  welcome_screen(15, text, 4);
}

// A negative answer is no setting: it goes to screen_quit with status 1, and since main writes
// TVXDOOR.CFG only after the menu, the changes made so far are not saved.
int16_t read_yes_no() {
  int r = ask_yes_no();
  if (r < 0) screen_quit(1);
  return int16_t(r);
}

// One option's text: explain_count says how many of the two explain slots are filled, and row is
// the screen line where the text starts. A null request text makes write_option build the request
// itself.
struct option_screen {
  int row;
  segment explain[2];
  int explain_count;
  segment request;
};

// Indexed by option number minus one, so the order here has to match the cases in option() and the
// lines in menu(). Option 4 has no explanation and a count of 0; option 7 has the null request
// text.
const option_screen options[8] = {
    {17,
     {{11, "The path and filename for the ASCII rankings file can be up to 40 \r\n"
           "characters.  You can run TVXDOOR /R after changing the path to \r\n"
           "generate the file. This and the ANSI rankings file are automatically \r\n"
           "created the first time TVXDOOR is run and whenever a game is completed. \r\n"}},
     1,
     {14, "\n\nEnter the path and filename for the ASCII rankings file.\r\n\n"}},
    {19,
     {{13, "The path and filename for the ANSI rankings file can be up to 40 \r\n"
           "characters.  Run TVXDOOR /R after changing to generate the file. \r\n"}},
     1,
     {9, "\n\nEnter the path and filename for the ANSI rankings file.\r\n\n"}},
    {15,
     {{10, "When a user first starts the Backgammon door, they are \r\n"
           "informed of the need for the Backgammon Terminal program. \r\n"},
      {11, "\n\nThe terminal program's archive name displayed to the user can be \r\n"
           "up to 12 characters.   \r\n"}},
     2,
     {14, "\n\nEnter terminal program's archive name.\r\n\n"}},
    {23, {}, 0, {12, "Do you want the status line (caller, time left, sysop keys) on the door's \r\n"
                      "own screen? (y/n, Enter=no) \r\n"}},
    {19,
     {{13, "Transaction data transmitted from the terminal program can be \r\n"
           "displayed locally for use in resolving problems. \r\n"}},
     1,
     {11, "\n\nDo you want the local display on when running? (y/n, Enter=no) \r\n"}},
    {17,
     {{13, "Games can be initiated as either Beginner or Expert. Beginner games are \r\n"
           "never included in the ranking to encourage players to try Backgammon. \r\n"
           "In addition, the rankings can be adjusted to include only those \r\n"
           "players that have won more points and/or games than they have lost. \r\n"}},
     1,
     {11, "\n\nDo you want the ranking to show winners only? (y/n, Enter=no) \r\n"}},
    {15,
     {{13, "This is the number of games allowed. Each game requires 300 bytes for disk  \r\n"
           "space. You can change this number at anytime and the files will be resized \r\n"
           "automatically. Reducing the number of games may cause a loss of active games. \r\n"},
      {11, "\nBecause a player may be involved in up to 50 games and completed games are used \r\n"
           "to generate the ranking files, this number must be at least 200 (60K of disk \r\n"
           "space) but a value of 500 (150K) may be better. Run TVXDOOR /R after changing  \r\n"
           "this number to do the resizing while no one is in the Backgammon door. \r\n"}},
     2,
     {10, nullptr}},
    {19,
     {{13, "Inactive games will be automatically deleted after these days \r\n"
           "of inactivity. \r\n"}},
     1,
     {10, "\n\nEnter the auto delete days (10-9999) \r\n\n"}},
};

// Explanation and request at the option's row; a wrong number writes them again in place.
void write_option(const option_screen& o, int row) {
  screen_at(1, row);
  screen_segments(o.explain, o.explain_count);
  screen_colour(o.request.colour);
  // Only the number of games has no fixed text, because its upper limit is formatted in from
  // MAX_GAMES. The lower limit stands in the string as 200, while option 7 checks against
  // MIN_GAMES, so a change to one needs the other.
  if (o.request.text)
    screen_text(o.request.text);
  else
    screen_textf("\n\nEnter the number of games allowed (200-%d).  \r\n\n", int(MAX_GAMES));
}

// Writes the option's screen and reads until read() takes the answer; a
// refused answer writes the screen's text again in place.
template <class Read>
void ask_in_place(const option_screen& o, Read read) {
  int row = o.row;
  for (;;) {
    // Taken anew in each round, so that the difference below counts only the lines this round
    // scrolled. With the text at row 15 and 3 lines scrolled, the next round writes at row 12.
    int scrolled = screen_scrolled();
    write_option(o, row);
    if (read()) return;
    // When the screen scrolled, the text moved up with it: write it again over itself.
    row -= screen_scrolled() - scrolled;
    // A text that scrolled further than its starting row would give a row of 0 or less; it then
    // starts at the top line.
    if (row < 1) row = 1;
  }
}

// Offers the current value in a field of 4 characters and repeats until the number lies in lo to
// hi, both included. An empty entry reads as 0, and digits followed by other characters read as
// the digits alone, since field_number stops at the first character that is no digit.
int16_t read_number(const option_screen& o, int16_t current, long lo, long hi) {
  long v = 0;
  ask_in_place(o, [&] {
    v = field_number(read_field(std::to_string(current), 4));
    return v >= lo && v <= hi;
  });
  // The cast keeps the value only while hi is within int16_t, at most 32767; a wider range would
  // need a wider field in the record too.
  return int16_t(v);
}

// For texts that need no check beyond their length: whatever is typed is taken, so one write of
// the screen is enough and ask_in_place is not used. The array is passed by reference so that
// set_field sees its real size.
template <size_t N>
void read_text(const option_screen& o, char (&field)[N], size_t max_len) {
  write_option(o, o.row);
  set_field(field, read_field(field, max_len).c_str());
}

// A rankings path naming one of the door's own files is asked again in place.
template <size_t N>
void read_rankings_path(const option_screen& o, char (&field)[N]) {
  ask_in_place(o, [&] {
    // The field is offered with the path still in the record. That path changes only after the
    // check below, so a refused entry leaves the old one in place and offers it again.
    std::string path = read_field(field, 40);
    if (!rankings_path_allowed(path.c_str())) return false;
    set_field(field, path.c_str());
    return true;
  });
}

// n must be 1 to 8, as it indexes the table before the switch looks at it. main calls this for
// each number in turn on a first run, menu() for the one chosen. Changes go into cfg alone; main
// writes the file later.
void option(int n) {
  const option_screen& o = options[n - 1];
  screen_clear();
  switch (n) {
    case 1: read_rankings_path(o, cfg.ascii_rankings_path); break;
    case 2: read_rankings_path(o, cfg.ansi_rankings_path); break;
    case 3: read_text(o, cfg.terminal_archive, 12); break;
    // The three yes/no options write their text once and directly, as there is no wrong answer to
    // ask again for.
    case 4: write_option(o, o.row); cfg.status_line = read_yes_no(); break;
    case 5: write_option(o, o.row); cfg.local_display = read_yes_no(); break;
    case 6: write_option(o, o.row); cfg.winners_only = read_yes_no(); break;
    case 7: cfg.max_games = read_number(o, cfg.max_games, MIN_GAMES, MAX_GAMES); break;
    case 8: cfg.delete_days = read_number(o, cfg.delete_days, MIN_DELETE_DAYS, MAX_DELETE_DAYS); break;
  }
}

// Returns after the sysop chose 0.
void menu() {
  // Each round draws the whole list again from cfg, so a changed option shows its new value as
  // soon as its screen is left.
  for (;;) {
    screen_clear();
    screen_at(1, 10);
    screen_colour(14);
    screen_text("Backgammon Door Configuration Options:\r\n\n");
    static const char* labels[8] = {"ASCII path:     ", "ANSI path:      ", "Archive name:   ",
                                    "Status line:    ", "Local display:  ", "Winners Only:   ",
                                    "Number games:   ", "Delete days:    "};
    // The labels, both colour lists and the switch below all go by the same i, which is the option
    // number minus one. A new option needs an entry in each of them, in the loop's limit and in
    // the prompt.
    static const int label_colour[8] = {3, 5, 2, 4, 7, 5, 3, 1}, value_colour[8] = {11, 13, 10, 12, 15, 13, 11, 9};
    for (int i = 0; i < 8; i++) {
      screen_colour(15);
      screen_textf("%3d  ", i + 1);
      screen_colour(label_colour[i]);
      screen_text(labels[i]);
      screen_colour(value_colour[i]);
      switch (i) {
        case 0: screen_textf("%s\r\n", cfg.ascii_rankings_path); break;
        case 1: screen_textf("%s\r\n", cfg.ansi_rankings_path); break;
        case 2: screen_textf("%s\r\n", cfg.terminal_archive); break;
        case 3: screen_textf("%s\r\n", cfg.status_line ? "Yes" : "No"); break;
        case 4: screen_textf("%s\r\n", cfg.local_display ? "Yes" : "No"); break;
        case 5: screen_textf("%s\r\n", cfg.winners_only ? "Yes" : "No"); break;
        case 6: screen_textf("%d\r\n", cfg.max_games); break;
        case 7: screen_textf("%d\r\n", cfg.delete_days); break;
      }
    }
    screen_colour(14);
    screen_textf("\nEnter number (1-%d) of configuration option to change.  Press Enter when done.\r\n\n", 8);
    // The place of the field is kept after the prompt is written, so a refused choice is read
    // again at the same spot without drawing the list anew.
    int col = screen_col(), row = screen_row();
    long choice;
    for (;;) {  // anything but 0-8 reads the field again in place
      screen_at(col, row);
      // Enter alone gives an empty text, which field_number reads as 0, the choice that leaves the
      // menu. A choice such as 9 or 12 is above 8 and is read again.
      choice = field_number(read_field("", 2));
      if (choice >= 0 && choice <= 8) break;
    }
    if (choice == 0) return;
    option(int(choice));
  }
}

// "doorsetup /ratings on|off": the ratings list beside the rankings, kept
// in TVXRATE.CFG so that TVXDOOR.CFG and its menu stay as they are.
int ratings_switch(int argc, char** argv) {
  door_extras x = door_extras_defaults();
  // The whole record is read before one field changes, because writing it back stores the waiting
  // and notes limits too; starting from defaults alone would reset them.
  read_door_extras(DOOR_EXTRAS_NAME, &x);
  if (argc >= 3) {
    std::string v = argv[2];
    // Lets "ON" or "On" pass as "on". The cast to unsigned char is needed because std::tolower is
    // undefined for negative values other than EOF, which a plain char may hold.
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A wrong word returns 2 before the record is touched, so the file stays as it was. Without a
    // word this block is skipped and the current state is only printed.
    if (v != "on" && v != "off") {
      std::printf("doorsetup /ratings on|off: write the ratings list beside the rankings, or not.\n");
      return 2;
    }
    x.ratings = v == "on";
    if (!write_door_extras(DOOR_EXTRAS_NAME, x)) {
      std::printf("Unable to write %s.\n", DOOR_EXTRAS_NAME);
      return 1;
    }
  }
  std::printf("Ratings list: %s (TVXDOOR /R rewrites the files)\n", x.ratings ? "on" : "off");
  return 0;
}

// "doorsetup /waiting N" and "doorsetup /notes N": the limits a caller
// meets, in TVXRATE.CFG beside the ratings switch; without N the current one.
int limit_switch(int argc, char** argv, bool waiting) {
  door_extras x = door_extras_defaults();
  read_door_extras(DOOR_EXTRAS_NAME, &x);
  // Points into x, so the number stored through it below is part of the record that
  // write_door_extras then saves.
  int16_t* field = waiting ? &x.waiting_games : &x.notes_waiting;
  const int lo = waiting ? MIN_WAITING : MIN_NOTES, hi = waiting ? MAX_WAITING : MAX_NOTES;
  const char* what =
      waiting ? "Games one caller may hold waiting for an opponent" : "Notes one game holds waiting to be read";
  if (argc >= 3) {
    char* end = nullptr;
    long v = std::strtol(argv[2], &end, 10);
    // Refuses an argument without digits (end has not moved), one with something after the digits,
    // such as "12x" where end stops at the x, and one out of range. A number too large for long
    // comes back from strtol as its limit and fails the range check.
    if (end == argv[2] || *end || v < lo || v > hi) {
      std::printf("doorsetup %s N: %s, %d-%d.\n", waiting ? "/waiting" : "/notes", what, lo, hi);
      return 2;
    }
    *field = static_cast<int16_t>(v);
    if (!write_door_extras(DOOR_EXTRAS_NAME, x)) {
      std::printf("Unable to write %s.\n", DOOR_EXTRAS_NAME);
      return 1;
    }
  }
  std::printf("%s: %d\n", what, *field);
  return 0;
}

// The synopsis and files of doorsetup(6).
const char* const k_help =
    "Usage: doorsetup                   edit TVXDOOR.CFG in the current directory\n"
    "       doorsetup /ratings [on|off]  the ratings list beside the rankings (TVXRATE.CFG)\n"
    "       doorsetup /waiting [N]       games one caller may hold waiting for an opponent, 1-2000\n"
    "       doorsetup /notes [N]         notes one game holds at most, 1-1000\n"
    "       doorsetup /league            edit the league setting, TVXLEAG.CFG\n"
    "       doorsetup --help | --version\n"
    "\n"
    "Files, in the current directory: TVXDOOR.CFG, TVXRATE.CFG, TVXLEAG.CFG.\n"
    "Exit status: 0 the settings written, 1 Esc or the file not read or written, 2 a wrong\n"
    "  /ratings word or /waiting, /notes number.\n";

}  // namespace

int main(int argc, char** argv) {
  // Stands before the branches below because several of them write files, and the setting has to
  // be in force by then.
  platform::files_shared_by_group(true);  // TVXRATE.CFG is the door's, like its other files
  if (platform::answer_help_or_version(argc, argv, "doorsetup", k_help)) return 0;
  // The switches match in all lower or all upper case; another first argument goes on to the
  // settings menu. The ratings, waiting and notes commands print plain lines and return before the
  // screen is opened.
  if (argc >= 2 && (std::string(argv[1]) == "/ratings" || std::string(argv[1]) == "/RATINGS"))
    return ratings_switch(argc, argv);
  if (argc >= 2 && (std::string(argv[1]) == "/waiting" || std::string(argv[1]) == "/WAITING"))
    return limit_switch(argc, argv, true);
  if (argc >= 2 && (std::string(argv[1]) == "/notes" || std::string(argv[1]) == "/NOTES"))
    return limit_switch(argc, argv, false);
  if (argc >= 2 && (std::string(argv[1]) == "/league" || std::string(argv[1]) == "/LEAGUE"))
    return screen_open() ? league_setup(LEAGUE_CONFIG_NAME) : 1;
  if (!screen_open()) return 1;
  // The defaults go in first so that on a first run the option screens have values to offer.
  cfg = door_defaults(DOOR_SETUP);
  if (!read_door_config(DOOR_CONFIG_NAME, &cfg)) {
    welcome();
    for (int n = 1; n <= 8; n++) option(n);
  }
  menu();
  // The one place where TVXDOOR.CFG is written: leaving the program earlier, on an option screen
  // or in the menu, keeps the file as it was.
  if (!write_door_config(DOOR_CONFIG_NAME, cfg)) {
    // The sysop would otherwise leave believing the new settings are in force.
    screen_close();
    std::fprintf(stderr, "Unable to write %s in the current directory: the settings were not saved. "
                         "Run doorsetup where you may write (the door's directory).\n", DOOR_CONFIG_NAME);
    return 1;
  }
  screen_quit(0);
}
