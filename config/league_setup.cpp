/*
 * Lets the sysop edit the league setting on a text screen and saves it when he is done.
 * league_setup loads the file into the one record lc, or fills in defaults and asks the options in
 * turn when there is no file, and then hands over to the menu. The option screens read and change
 * lc directly, so it must be filled before any of them runs. The menu checks lc again at each
 * drawing and lists what is wrong, and leaving with a serious gap needs a yes. The file is written
 * once, after the menu returns.
 */
#include "config/league_setup.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/league_config.h"
#include "config/setup_screen.h"
#include "platform/files.h"

namespace config {

namespace {

// The setting being edited; owned by league_setup, changed by the option screens.
league_config lc;

// Options count from 1 on the screen and from 0 in the tables. A new one needs a row in pages, in
// the menu's labels and both its colour tables, and a case in option() and in the menu's own
// switch.
constexpr int OPTIONS = 9;
constexpr size_t PATH_FIELD = 76, ADDRESS_FIELD = 23;  // "65535:65535/65535.65535"

// explain_count tells write_page how many of the two explain slots to draw; each page below fills
// one.
struct page {
  segment explain[2];
  int explain_count;
  segment request;
};

const page pages[OPTIONS] = {
    {{{11,
       "The league's name is shown to callers beside league games and above the \r\n"
       "league's standings, up to 40 characters.  Every BBS of the league uses \r\n"
       "the same name. \r\n"}},
     1,
     {14, "\n\nEnter the league's name.\r\n\n"}},
    {{{13,
       "The league's ID is a number from 1 to 65535, given out by the hub's \r\n"
       "sysop.  Every packet carries it, and a packet of another league is \r\n"
       "refused. \r\n"}},
     1,
     {10, "\n\nEnter the league's ID (1-65535).\r\n\n"}},
    {{{10,
       "The hub is the BBS that numbers the league's games, checks every turn \r\n"
       "and keeps the standings.  Its FTN address is zone:net/node, for \r\n"
       "example 21:1/100 (a point: 21:1/100.1). \r\n"}},
     1,
     {14, "\n\nEnter the hub's FTN address.\r\n\n"}},
    {{{11,
       "This BBS's own FTN address, as on the address line of binkd.cfg.  On \r\n"
       "the hub it is the hub's address. \r\n"}},
     1,
     {14, "\n\nEnter this BBS's FTN address.\r\n\n"}},
    {{{13,
       "binkd's secure inbound (its inbound line): the files of sessions with a \r\n"
       "session password.  Only league packets found here count. \r\n"}},
     1,
     {14, "\n\nEnter the path of binkd's secure inbound.\r\n\n"}},
    {{{13,
       "binkd's unsecure inbound (its inbound-nonsecure line), a directory of \r\n"
       "its own: league packets found there are refused and logged.  Leave it \r\n"
       "empty when binkd takes no unprotected sessions. \r\n"}},
     1,
     {14, "\n\nEnter the path of binkd's unsecure inbound.\r\n\n"}},
    {{{11,
       "The door hands its packets to binkd in one of two ways: through binkd's \r\n"
       "outbound (the path of its domain line), where it lists them in flow \r\n"
       "files, or through fileboxes (option 8).  Leave this empty for fileboxes. \r\n"}},
     1,
     {14, "\n\nEnter the path of binkd's outbound.\r\n\n"}},
    {{{11,
       "Fileboxes: one folder per link below this directory, named \r\n"
       "zone.net.node.point (21.1.100.0), each given to binkd as that node's box \r\n"
       "on its node line.  Leave this empty when you use the outbound (option 7). \r\n"}},
     1,
     {14, "\n\nEnter the directory of the fileboxes.\r\n\n"}},
    {{{10,
       "The hub lists each member BBS by its FTN address; binkd.cfg gives each \r\n"
       "member a node line with its own session password.  A member BBS keeps no \r\n"
       "list: it exchanges with the hub alone. \r\n"}},
     1,
     {14, "\n\nEnter an address to add it, or a listed one to remove it.  Enter when done.\r\n\n"}},
};

// Strips spaces only, at both ends. A text of nothing but spaces finds no first character and
// gives an empty string before substr could be handed npos.
std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// stat follows links, so a link to a directory counts. Any failure, a missing path or one that may
// not be looked up, counts as no directory.
bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The address in its normal form, or empty when it is malformed; the callers use the empty result
// as their test for that.
std::string normal(const std::string& a) {
  std::string n;
  return ftn_address_form(a, &n) ? n : std::string();
}

// Compares normal forms, so "21:1/100.0" and "21:1/100" are the same BBS. The first test is needed
// because two malformed addresses would both give an empty string and pass as equal.
bool at_hub() { return !normal(lc.hub).empty() && normal(lc.hub) == normal(lc.address); }

// The filebox folder of a link: "21.1.100.0".
std::string box_of(const std::string& address) {
  std::string n = normal(address), r;
  if (n.find('.') == std::string::npos) n += ".0";
  for (char c : n) r += c == ':' || c == '/' ? '.' : c;
  return r;
}

// What tvxdoor /i refuses to run with (`hard`), then what only deserves a look.
void problems(std::vector<std::string>* hard, std::vector<std::string>* soft) {
  // Both lists are only added to. The directory tests further down look at the disk at each call,
  // so a folder made while the menu is open drops out of the list at the next drawing.
  if (lc.id < 1 || lc.id > 65535) hard->push_back("No league ID yet (option 2).");
  if (!ftn_address_form(lc.hub)) hard->push_back("No FTN address for the hub (option 3).");
  if (!ftn_address_form(lc.address)) hard->push_back("No FTN address for this BBS (option 4).");
  if (lc.inbound.empty()) hard->push_back("No secure inbound (option 5).");
  if (lc.outbound.empty() && lc.filebox.empty()) hard->push_back("Neither an outbound nor fileboxes (option 7 or 8).");
  if (!lc.outbound.empty() && !lc.filebox.empty())
    hard->push_back("Both an outbound and fileboxes: leave one of them empty (option 7 or 8).");
  // Two empty paths would also compare equal, hence the first test; a missing inbound is already
  // reported above.
  if (!lc.inbound.empty() && lc.inbound == lc.unsecure)
    hard->push_back("The unsecure inbound is the secure one: unprotected packets would count.");
  bool hub = at_hub();
  if (hub)
    for (const std::string& m : lc.members)
      if (!ftn_address_form(m)) hard->push_back("The member " + m + " is no FTN address (option 9).");
  // Normal forms carry no leading zeros, so comparing the text before the ":" compares the zone
  // numbers. When either address is malformed the test is skipped, as that has its own message.
  std::string hz = normal(lc.hub), az = normal(lc.address);
  if (!hz.empty() && !az.empty() && hz.substr(0, hz.find(':')) != az.substr(0, az.find(':')))
    soft->push_back("The hub is in another zone: every BBS of a league is in one zone.");
  const std::pair<const char*, const std::string*> dirs[] = {{"secure inbound", &lc.inbound},
                                                             {"unsecure inbound", &lc.unsecure},
                                                             {"outbound", &lc.outbound},
                                                             {"filebox directory", &lc.filebox}};
  for (auto& [what, dir] : dirs)
    if (!dir->empty() && !is_dir(*dir)) soft->push_back(std::string("The ") + what + " does not exist yet: " + *dir);
  // The folders are looked for only when the directory above them exists; otherwise its own
  // message says enough and each link would add another. The hub needs a folder for each member, a
  // member BBS one for the hub.
  if (!lc.filebox.empty() && is_dir(lc.filebox)) {
    std::vector<std::string> links;
    if (hub) links = lc.members;
    else if (ftn_address_form(lc.hub)) links.push_back(lc.hub);
    for (const std::string& l : links)
      if (ftn_address_form(l) && !is_dir(lc.filebox + "/" + box_of(l)))
        soft->push_back("No filebox folder " + box_of(l) + " for " + normal(l) + ": make it before binkd starts.");
  }
  if (hub && lc.members.empty()) soft->push_back("The hub has no members yet (option 9).");
}

// The page's explanation, a refusal in light red when there is one, and the request.
void write_page(int n, const std::string& refusal) {
  // n counts from 1, as in the menu.
  const page& p = pages[n - 1];
  screen_clear();
  screen_at(1, 12);
  screen_segments(p.explain, p.explain_count);
  if (!refusal.empty()) {
    screen_colour(12);
    screen_textf("\n%s\r\n", refusal.c_str());
  }
  // The request comes last because the cursor stays behind it, and that is where the callers read
  // their field.
  screen_segments(&p.request, 1);
}

// Asks until the address is well formed and returns it in normal form. An empty entry is refused
// like any other bad one, and each new try starts from current, not from the refused text.
std::string read_address(int n, const std::string& current) {
  std::string refusal;
  for (;;) {
    write_page(n, refusal);
    std::string t = trimmed(read_field(current, ADDRESS_FIELD)), a;
    if (ftn_address_form(t, &a)) return a;
    refusal = "\"" + t + "\" is no FTN address: zone:net/node, as 21:1/100.";
  }
}

// Takes the path unchecked: it may be empty, which options 6 to 8 allow, and a directory that does
// not exist is left for problems() to report.
std::string read_path(int n, const std::string& current) {
  write_page(n, "");
  std::string t = read_field(current, PATH_FIELD);
  while (!t.empty() && t.back() == ' ') t.pop_back();  // the reader drops them anyway
  return t;
}

// The hub's list above the page's text: typed addresses are added, listed
// ones removed, until an empty Enter.
void edit_members() {
  std::string refusal;
  for (;;) {
    write_page(9, refusal);
    // The list is drawn above the text already on the screen, so the place for the input is kept
    // here and restored before reading.
    int col = screen_col(), row = screen_row();
    screen_at(1, 3);
    screen_colour(15);
    screen_textf("Members (%d):\r\n", int(lc.members.size()));
    // 28 members make seven rows of four, rows 4 to 10, which leaves row 11 for the count of the
    // rest; the explanation starts at row 12.
    const size_t shown = std::min<size_t>(lc.members.size(), 28);
    for (size_t i = 0; i < shown; i++) screen_textf("%-19s%s", lc.members[i].c_str(), i % 4 == 3 ? "\r\n" : "");
    if (lc.members.size() > shown)
      screen_textf("and %d more", int(lc.members.size() - shown));  // row 11, above the text
    screen_at(col, row);
    // Cleared once shown, so a refusal stands for one round only.
    refusal.clear();
    std::string t = trimmed(read_field("", ADDRESS_FIELD)), a;
    if (t.empty()) return;
    if (!ftn_address_form(t, &a)) {
      refusal = "\"" + t + "\" is no FTN address: zone:net/node, as 21:1/101.";
      continue;
    }
    if (a == normal(lc.address)) {
      refusal = a + " is this BBS's own address.";
      continue;
    }
    // A member read from the file may be written another way: a typed "21:1/101" also finds a
    // stored "21:01/101" and removes it. One entry goes at a time; an address not found is added
    // in normal form.
    auto at = std::find_if(lc.members.begin(), lc.members.end(),
                           [&](const std::string& m) { return m == a || normal(m) == a; });
    if (at != lc.members.end()) lc.members.erase(at);
    else lc.members.push_back(a);
  }
}

// Changes go straight into lc and have no undo, but they reach the disk only when league_setup
// writes the file.
void option(int n) {
  switch (n) {
    case 1: {
      write_page(1, "");
      // The reader cuts the name at 40 characters too, so the two limits must stay equal.
      lc.name = read_field(lc.name, 40);
      while (!lc.name.empty() && lc.name.back() == ' ') lc.name.pop_back();
      break;
    }
    case 2: {
      std::string refusal;
      for (;;) {
        write_page(2, refusal);
        // An unset ID is offered as an empty field rather than "0". Five digits also let 65536 to
        // 99999 through, so the range is tested after reading.
        long v = field_number(read_field(lc.id ? std::to_string(lc.id) : "", 5));
        if (v >= 1 && v <= 65535) {
          lc.id = int(v);
          break;
        }
        refusal = "The ID is a number from 1 to 65535.";
      }
      break;
    }
    case 3: lc.hub = read_address(3, lc.hub); break;
    case 4: lc.address = read_address(4, lc.address); break;
    case 5: lc.inbound = read_path(5, lc.inbound); break;
    case 6: lc.unsecure = read_path(6, lc.unsecure); break;
    case 7: lc.outbound = read_path(7, lc.outbound); break;
    case 8: lc.filebox = read_path(8, lc.filebox); break;
    case 9: edit_members(); break;
  }
}

// Leaving with a setting tvxdoor /i would refuse: said, and saved only when the sysop says so.
bool incomplete_confirmed() {
  // Only the hard problems hold the sysop up; the soft ones were on the menu and do not count
  // here.
  std::vector<std::string> hard, soft;
  problems(&hard, &soft);
  if (hard.empty()) return true;
  screen_clear();
  screen_at(1, 10);
  screen_colour(12);
  screen_text("The league setting is not complete yet:\r\n\n");
  // At most eight are listed, to keep the question below them on the screen.
  for (size_t i = 0; i < hard.size() && i < 8; i++) screen_textf("  %s\r\n", hard[i].c_str());
  screen_colour(15);
  screen_text("\ntvxdoor /i refuses to run until it is.  Save it as it is? (y/n, Enter=no) \r\n");
  int r = ask_yes_no();
  // A negative answer quits here, before league_setup gets to its write. Any other answer but yes
  // goes back to the menu.
  if (r < 0) screen_quit(1);
  return r == 1;
}

// The dots count towards n: with n = 57, a text of 60 characters keeps 54 and gets "...". n must
// be at least 3, or the unsigned n - 3 wraps round.
std::string cut(const std::string& s, size_t n) { return s.size() <= n ? s : s.substr(0, n - 3) + "..."; }

// Returns after the sysop chose 0.
void menu() {
  for (;;) {
    screen_clear();
    screen_at(1, 3);
    screen_colour(14);
    screen_text("Backgammon League Options (TVXLEAG.CFG):\r\n\n");
    static const char* labels[OPTIONS] = {
        "League name:      ", "League ID:        ", "Hub:              ", "This BBS:         ", "Secure inbound:   ",
        "Unsecure inbound: ", "Outbound:         ", "Fileboxes:        ", "Members:          "};
    static const int label_colour[OPTIONS] = {3, 5, 2, 4, 7, 5, 3, 1, 2},
                     value_colour[OPTIONS] = {11, 13, 10, 12, 15, 13, 11, 9, 10};
    for (int i = 0; i < OPTIONS; i++) {
      screen_colour(15);
      screen_textf("%3d  ", i + 1);
      screen_colour(label_colour[i]);
      screen_text(labels[i]);
      screen_colour(value_colour[i]);
      std::string v;
      switch (i) {
        case 0: v = lc.name; break;
        case 1: v = lc.id ? std::to_string(lc.id) : ""; break;
        case 2: v = lc.hub; break;
        case 3: v = lc.address + (at_hub() ? " (the hub)" : ""); break;
        case 4: v = lc.inbound; break;
        case 5: v = lc.unsecure; break;
        case 6: v = lc.outbound; break;
        case 7: v = lc.filebox; break;
        case 8: {
          // Away from the hub an empty list is normal, so a remark stands in for the count; a list
          // left over in the file is still shown.
          if (!at_hub() && lc.members.empty()) {
            v = "(the hub's list)";
            break;
          }
          v = std::to_string(lc.members.size());
          for (const std::string& m : lc.members) v += " " + m;
          break;
        }
      }
      // The number takes 5 columns and the label 18, which leaves 57 of the 80 for the value.
      screen_textf("%s\r\n", cut(v, 80 - 23).c_str());
    }
    std::vector<std::string> hard, soft;
    problems(&hard, &soft);
    // The hard problems stay in front, so the limit below cuts the soft ones first.
    hard.insert(hard.end(), soft.begin(), soft.end());
    if (!hard.empty()) {
      screen_text("\n");
      screen_colour(12);
      // Takes six lines at most: six problems are all shown, while seven become five and "and 2
      // more".
      const size_t shown = hard.size() > 6 ? 5 : hard.size();
      for (size_t i = 0; i < shown; i++) screen_textf("  %s\r\n", cut(hard[i], 76).c_str());
      if (shown < hard.size()) screen_textf("  and %d more.\r\n", int(hard.size() - shown));
    }
    screen_colour(14);
    screen_textf("\nEnter number (1-%d) of league option to change.  Press Enter when done.\r\n\n", OPTIONS);
    int col = screen_col(), row = screen_row();
    long choice;
    for (;;) {  // anything but 0-9 reads the field again in place
      screen_at(col, row);
      choice = field_number(read_field("", 2));
      if (choice >= 0 && choice <= OPTIONS) break;
    }
    // Leaving may be declined; the loop then draws the whole menu again, with lc as it stands.
    if (choice == 0) {
      if (!incomplete_confirmed()) continue;
      return;
    }
    option(int(choice));
  }
}

void welcome() {
  static const segment text[] = {
      {14,
       "Welcome to the Backgammon League Setup.  The league joins this BBS's door \r\n"
       "to the doors of other BBSes over binkd, the FidoNet-technology mailer. \r\n\n"},
      {10,
       "\nThese options are saved in a file named TVXLEAG.CFG beside TVXDOOR.CFG \r\n"
       "and can be reviewed or changed by running doorsetup /league again. \r\n\n"},
      {15, "\nPress any key to continue."},
      {12, "    (Pressing ESC exits the program.)\r\n\n"},
  };
  welcome_screen(12, text, 4);
}

}  // namespace

// Returns 0 once the file is written, 1 when it could not be read or written. path is used for
// both and is named in the messages.
int league_setup(const char* path) {
  lc = league_config();
  if (!read_league_config(path, &lc)) {
    std::string why = platform::error_text(("Unable to read " + std::string(path)).c_str());
    if (platform::file_exists(path)) {  // there but unreadable: never written over blind
      screen_close();
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    // Debian's binkd.cfg: its inbound and its outbound (the domain line).
    lc = league_config();
    // The ID and both addresses stay unset here, so the questions below have to supply them.
    lc.name = "Backgammon League";
    lc.inbound = "/var/spool/ftn/inb";
    lc.outbound = "/var/spool/ftn/outb";
    welcome();
    // Options 3 and 4 set both addresses, so at_hub() can be asked only after this loop; a member
    // BBS is never asked for a list.
    for (int n = 1; n <= 8; n++) option(n);
    if (at_hub()) option(9);
  }
  menu();
  // Written even when nothing was changed. On failure the screen is closed before the message goes
  // to stderr, and the edits are lost with the program's end.
  if (!write_league_config(path, lc)) {
    screen_close();
    std::fprintf(stderr, "Unable to write %s in the current directory: the league setting was not saved.\n", path);
    return 1;
  }
  screen_close();
  return 0;
}

}  // namespace config
