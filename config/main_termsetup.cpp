// termsetup: the caller's setup program. Edits the serial and directory
// settings of TVXBOARD.CFG through a numbered menu and writes the batch file
// (a shell script) that starts tvxterm from the communications program.
#include <cstdlib>
#include <string>

#include "config/batch_file.h"
#include "config/client_config.h"
#include "config/setup_screen.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/program_info.h"

using namespace config;

namespace {

// The program's record; owned by main, changed by the option screens.
client_config cfg;
// Carries a failed write of the start script from main to the next menu(), which shows the message
// and clears the flag.
bool batch_failed = false;

// Shown by main when the settings could not be read or no setup was completed yet, before the
// options are asked one after another.
void welcome() {
  static const segment text[] = {
      {14, "Welcome to the Backgammon Setup program.  This program is used to \r\n"
           "enter the options to create one or more batch files to start the \r\n"
           "Backgammon Terminal program.  You would only create more than one \r\n"
           "batch file if any option needs to be different for a particular BBS. \r\n"},
      {13, "\nIf you are going to be playing Backgammon only as a stand alone \r\n"
           "program and not as BBS door game, then you do not need to create \r\n"
           "a batch file. \r\n"},
      {11, "\nAlthough the game of Backgammon uses EGA/VGA graphics and the mouse, \r\n"
           "this setup program is entirely text and keyboard oriented since you \r\n"
           "will be typing in the options. \r\n"},
      {10, "\nThese options are saved in a file named TVXBOARD.CFG and thus can \r\n"
           "be easily reviewed or changed by running termsetup again. \r\n"},
      {15, "\nPress any key to continue."},
      {12, "    (Pressing ESC exits the program.)\r\n\n"},
  };
  // The 6 is the number of segments in text and has to follow any change to the list above.
  welcome_screen(10, text, 6);
}

// As explain_count tells how many of the three explain slots are filled, unused ones are left
// empty. field is the length limit handed to read_field for this option's entry.
struct option_screen {
  int row;
  segment explain[3];
  int explain_count;
  segment request;
  size_t field;
};

// Holds options 1 to 6, at the option number minus one. The seventh, the dialing directory, has
// its own screen in dial_option() and no entry here, so option() must branch off before it indexes
// this table.
const option_screen options[6] = {
    {18,
     {{10, "The batch filename is usually TVX.  If you are creating multiple \r\n"
           "files, then they must have different names.  Do not enter the \r\n"
           ".sh extension (the file is a shell script).  Upper or lower case \r\n"
           "may be entered for all text options. \r\n"}},
     1,
     {14, "\n\nEnter the batch filename of up to 8 characters.\r\n\n"},
     8},
    {18,
     {{11, "The communications programs path would usually be something like \r\n"
           "/home/you/bin  or the directory your comm program (minicom) starts \r\n"
           "programs from.  This is where the batch file will be placed. \r\n"}},
     1,
     {14, "\n\nEnter your communications programs path up to 64 characters.\r\n\n"},
     64},
    {18,
     {{13, "The Backgammon program path is usually the directory it is installed in. \r\n"
           "This is where the tvxterm and tvxboard programs are located. \r\n"}},
     1,
     {14, "\n\nEnter the backgammon program path up to 64 characters.\r\n\n"},
     64},
    {23, {}, 0, {12, "What communications port (1-4) is your modem connected to? \r\n\n"}, 1},
    {10,
     {{13, "Normally you enter 0 for the IRQ (Interrupt Request) line so \r\n"
           "the default IRQ line is used.\r\n"},
      {11, "\nThe default IRQ lines are:\r\n"
           "  For COM port 1 use IRQ line 4\r\n"
           "  For COM port 2 use IRQ line 3\r\n"
           "  For COM port 3 use IRQ line 4\r\n"
           "  For COM port 4 use IRQ line 3\r\n"},
      {10, "\nIn some cases, such as when using COM port 3 or 4, it is \r\n"
           "necessary to specify an IRQ line.\r\n"}},
     3,
     {7, "\n\nWhat IRQ line (0-15) should be used? (Enter=0 for default) \r\n\n"},
     64},
    {11,
     {{11, "You normally set this option to 0 except in special situations! \r\n"
           "This allows Backgammon to use the baud rate established when you \r\n"
           "logged on to the BBS with your comm program.  \r\n"},
      {13, "\nIf you are having trouble communicating with the bbs after leaving \r\n"
           "your comm program for a shell and starting the batch file, entering \r\n"
           "the baud rate may resolve the problem.  You may then want to set up \r\n"
           "a new batch file with a different name in this case. \r\n"},
      {10, "\nFor a rate of 14,400, enter the 19200 value. \r\n"}},
     3,
     {9, "\n\nEnter baud rate (0, 1200, 2400, 4800, 9600, 19200, 38400, 57600)\r\n\n"},
     5},
};

// Writes the option's explanation and request at its row (the screen is not
// cleared, so a wrong entry writes the same screen again in place).
void write_option(const option_screen& o, int row) {
  screen_at(1, row);
  screen_segments(o.explain, o.explain_count);
  screen_segments(&o.request, 1);
}

// Reads a number until accept(value) holds.
long read_number(const option_screen& o, long current, bool (*accept)(long)) {
  // Starts at the table's row and moves up with the text when the screen scrolls, so the table
  // itself stays unchanged for the next visit.
  int row = o.row;
  for (;;) {
    int scrolled = screen_scrolled();
    write_option(o, row);
    // The current value is offered in the field. A cleared field reads as 0, which the check for
    // the COM port refuses and the one for the IRQ line accepts as the default line.
    long v = field_number(read_field(std::to_string(current), o.field));
    if (accept(v)) return v;
    // When the screen scrolled, the text moved up with it: write it again over itself.
    row -= screen_scrolled() - scrolled;
    // Keeps the text on the screen when it scrolled by as many lines as its row or more.
    if (row < 1) row = 1;
  }
}

// ---- the dialing directory: the BBSes a caller reaches by telnet or SSH ----

constexpr const char* kDialFile = "TVXDIAL.TXT";  // tvxterm's dialing directory, one "name address" a line
// Limits for what is typed here; dial_entries() counts longer lines in the file just the same.
constexpr size_t kDialNameMax = 40, kDialAddressMax = 100;

std::string dial_path() { return platform::settings_path(kDialFile); }

// Counts from the file at each call, so entries added by hand or by dial_option() show at once. A
// file that cannot be read counts as no entries.
int dial_entries() {
  std::string text;
  if (!platform::read_file(dial_path(), &text)) return 0;
  int n = 0;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    // The last line may lack its newline; it then runs to the end of the text, and from passes the
    // size below, which ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    // Drops the carriage return of a file with CR LF line ends; otherwise a line with a name, a
    // space and nothing else would seem to have an address.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An entry is a name and an address, the line's last word.
    size_t sp = line.find_last_of(' ');
    // Needs text on both sides of the last space: "My BBS host:23" has it at position 6 and
    // counts, while "host:23" without a space, " host:23" with it at 0 and "My BBS " with it at
    // the end do not. Lines starting with # are passed over.
    if (!line.empty() && line[0] != '#' && sp != std::string::npos && sp > 0 && sp + 1 < line.size()) n++;
    from = end + 1;
  }
  return n;
}

// Adds entries until an empty name: tvxterm lists them to call.
void dial_option() {
  screen_clear();
  screen_at(1, 6);
  screen_colour(11);
  screen_text("A BBS you reach over the Internet goes into the dialing directory of \r\n"
              "tvxterm (TVXDIAL.TXT), which \"tvxterm\" alone shows to call from. \r\n");
  screen_colour(10);
  screen_text("\nEach entry is a name and an address: telnet://host:port, \r\n"
              "ssh://user@host:port, or host:port for telnet. A modem needs none. \r\n");
  for (;;) {
    screen_colour(14);
    // The count is read from the file again in each round, so it goes up only when the last entry
    // was really written.
    screen_textf("\n\nEntries now: %d.  Enter the BBS's name (Enter alone when done).\r\n\n", dial_entries());
    std::string name = read_field("", kDialNameMax);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // Trailing spaces are gone by now, so a name of spaces alone ends the list as Enter does.
    if (name.empty()) return;
    screen_colour(14);
    screen_text("\n\nEnter its address.\r\n\n");
    std::string address = read_field("", kDialAddressMax);
    // The last space of a line parts the name from the address, so a space inside the address
    // would move part of it into the name. Names may hold spaces for the same reason. A refused
    // address drops the name too, and both are asked for again.
    if (address.empty() || address.find(' ') != std::string::npos) {
      screen_colour(12);
      screen_text("\r\nAn address is one word, such as telnet://bbs.example.org:23.  Not added.");
      continue;
    }
    std::string text;
    platform::read_file(dial_path(), &text);
    // Without this, a file whose last line has no newline would get the new entry glued to that
    // line.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += name + " " + address + "\n";
    // The whole file is written anew, old text and new entry together. A failure only shows the
    // message; the loop goes on to the next name, and the entry is not kept for another try.
    if (!platform::write_file_atomic(dial_path(), text.data(), text.size())) {
      screen_colour(12);
      screen_text("\r\nUnable to write TVXDIAL.TXT.");
    }
  }
}

// n is 1 to 7, from the walk in main or the choice in menu(). Apart from the dialing directory,
// which writes its file itself, the options change only cfg.
void option(int n) {
  if (n == 7) {
    dial_option();
    return;
  }
  const option_screen& o = options[n - 1];
  screen_clear();
  switch (n) {
    case 1:
      write_option(o, o.row);
      for (;;) {
        std::string name = read_field(cfg.batch_name, o.field);
        // A leading digit would run into the baud rate's digits in TVXBOARD.CFG.
        if (name.empty() || name[0] < '0' || name[0] > '9') {
          set_field(cfg.batch_name, name.c_str());
          return;
        }
        int field_row = screen_row();
        screen_at(1, field_row + 1);
        screen_colour(12);
        screen_text("A batch filename may not begin with a digit.  Please enter another name.");
        // Clears what is left on the line to the right of the message, such as the end of older
        // text.
        screen_clear_eol();
        screen_at(1, field_row + 1);  // the field is one line up from here
      }
    case 2:
      write_option(o, o.row);
      set_field(cfg.comm_dir, read_field(cfg.comm_dir, o.field).c_str());
      return;
    case 3:
      write_option(o, o.row);
      set_field(cfg.game_dir, read_field(cfg.game_dir, o.field).c_str());
      return;
    case 4:
      // The checks are passed as plain function pointers, so these lambdas cannot capture
      // anything; a limit kept in a local variable would not compile.
      cfg.com_port = int16_t(read_number(o, cfg.com_port, [](long v) { return v >= 1 && v <= 4; }));
      return;
    case 5:
      cfg.irq_line = int16_t(read_number(o, cfg.irq_line, [](long v) { return v >= 0 && v <= 15; }));
      return;
    case 6:
      // Held in 32 bits because the rates 38400 and 57600 are beyond the 32767 an int16_t can
      // hold.
      cfg.baud_rate = int32_t(read_number(o, cfg.baud_rate, [](long v) { return valid_baud_rate(v); }));
      return;
  }
}

void menu() {
  for (;;) {
    screen_clear();
    if (batch_failed) {
      screen_at(1, 5);
      screen_colour(15);
      screen_text("\n\n\nUnable to create the batch file in your communications programs \r\n"
                  "directory.  Check the batch filename and comm prog path to be sure \r\n"
                  "they are correct. \r\n\n\n");
      // Cleared once shown, so the message is gone when the menu is drawn again after an option.
      batch_failed = false;
    }
    screen_at(1, 12);  // a line higher than the six options had: the seventh fits
    screen_colour(14);
    screen_text("Backgammon Setup Options:\r\n\n");
    long choice;
    do {  // a choice outside 0-6 writes the lines and the request again below
      static const char* labels[7] = {"Batch filename:  ", "Comm prog path:  ", "Backgammon path: ",
                                      "COM port:        ", "IRQ number:      ", "Baud rate:       ",
                                      "Telnet/SSH BBSes:"};
      static const int label_colour[7] = {2, 3, 5, 4, 8, 1, 6}, value_colour[7] = {10, 11, 13, 12, 7, 9, 14};
      // i is the option number minus one for the labels, both colour lists and the switch, so the
      // four have to be changed together.
      for (int i = 0; i < 7; i++) {
        screen_colour(15);
        screen_textf("%3d  ", i + 1);
        screen_colour(label_colour[i]);
        screen_text(labels[i]);
        screen_colour(value_colour[i]);
        switch (i) {
          case 0: screen_textf("%s\r\n", cfg.batch_name); break;
          case 1: screen_textf("%s\r\n", cfg.comm_dir); break;
          case 2: screen_textf("%s\r\n", cfg.game_dir); break;
          case 3: screen_textf("%d\r\n", cfg.com_port); break;
          case 4: screen_textf("%d\r\n", cfg.irq_line); break;
          case 5: screen_textf("%ld\r\n", long(cfg.baud_rate)); break;
          case 6: screen_textf(" %d in the dialing directory\r\n", dial_entries()); break;
        }
      }
      screen_colour(14);
      screen_text("\n\nEnter number (1-7) of setup option to change.  Press Enter when done.\r\n\n");
      choice = field_number(read_field("", 2));
      if (choice < 0 || choice > 7) screen_text("\r\n");  // the lines again below the field, not after it
    } while (choice < 0 || choice > 7);
    // Returns without saving anything; main writes the settings and the start script after each
    // return from here.
    if (choice == 0) return;
    option(int(choice));
  }
}

// The synopsis and files of termsetup(6).
const char* const k_help =
    "Usage: termsetup                   the serial settings and the start script\n"
    "       termsetup --help | --version\n"
    "\n"
    "Environment: XDG_CONFIG_HOME, HOME.\n"
    "Files: $XDG_CONFIG_HOME/tvx/TVXBOARD.CFG (settings), COMM-DIR/NAME.sh (the start\n"
    "  script, default ~/tvx.sh).\n"
    "Exit status: 0 after a completed setup, 1 after Esc.\n";

}  // namespace

int main(int argc, char** argv) {
  if (platform::answer_help_or_version(argc, argv, "termsetup", k_help)) return 0;
  if (!screen_open()) return 1;
  // The defaults are set before the file is read, so a first run has values to offer on the option
  // screens.
  cfg = client_defaults(CLIENT_SETUP, platform::program_dir());
  const std::string cfg_path = platform::settings_path(CLIENT_CONFIG_NAME);
  // A file that reads well but has setup_done at 0 is treated as a first run too, with its values
  // offered in place of the defaults.
  if (!read_client_config(cfg_path, &cfg) || cfg.setup_done == 0) {
    welcome();
    for (int n = 1; n <= 7; n++) option(n);
  }
  // Set before the record is written below, so the next run goes straight to the menu.
  cfg.setup_done = 1;
  batch_failed = false;
  for (;;) {
    menu();
    write_client_config(cfg_path, cfg);  // a file that cannot be written is skipped
    // The settings are written before this is tried, so they are kept even when the script fails.
    // The loop then returns to the menu, where the name or the directory can be corrected, and
    // ends only once the script is written.
    if (write_batch_file(cfg)) break;
    batch_failed = true;
  }
  screen_colour(15);
  screen_text("\n\n\nBatch file successfully created in your communications program \r\n"
              "directory.  Setup completed.  Press any key to exit. \r\n\n\n");
  // Waits so that the message can be read before the screen is cleared.
  screen_any_key();
  screen_clear();
  screen_quit(0);  // a completed setup is a success; Esc leaves with 1
}
