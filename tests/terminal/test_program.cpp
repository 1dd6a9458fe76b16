// tvxterm as a whole, headless: the lobby in local mode against a master
// file in a scratch directory, new game and join reaching the file, the
// hand-off file, the return with "bbsmode", the rankings text, and a door
// start over a pseudo-terminal with the real service behind the door side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/door_config.h"
#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/clock.h"
#include "platform/gfx.h"
#include "platform/script.h"
#include "service/record.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/export.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/rankings.h"
#include "service/status.h"
#include "terminal/term.h"
#include "tests/common/test_files.h"
#include "tests/game/program_run.h"

namespace fs = std::filesystem;

namespace {

// Screen places of the lobby (default font: lines 11 apart, lists from x 264).
constexpr int kBeginNew[2] = {324, 309};
constexpr int kRankings[2] = {443, 309};
constexpr int kReviewAll[2] = {443, 331};
constexpr int kReviewYours[2] = {324, 331};
constexpr int kQuit[2] = {562, 331};
constexpr int kList2 = 50, kList7 = 248;
constexpr int kFirstGameX = 280;
constexpr int kLineStep = 12;  // the dialogs' line step: the 8-pixel font + 4
constexpr int kCentreX = 320;
constexpr int kBlue = 1;  // the pages' background

struct scratch {
  tvxtest::temp_dir temp;  // kept with TVX_KEEP, to look at a failing run's snapshots
  fs::path dir{temp.path};
  explicit scratch(const char* name) : temp("tvx_term_" + std::string(name)) {}

  // Runs tvxterm with args on the script; its exit status.
  int run(const std::string& script, const std::vector<std::string>& args,
          const std::vector<std::pair<std::string, std::string>>& env = {}) {
    {
      std::ofstream f(dir / "script.txt");
      f << script;
    }
    pid_t pid = fork();
    if (pid == 0) {
      alarm(60);
      setsid();  // no controlling terminal: a pseudo-terminal opened here never becomes one
      if (chdir(dir.c_str()) != 0) _exit(120);
      if (!std::freopen((dir / "stderr.txt").c_str(), "w", stderr)) _exit(121);
      setenv("TVX_VIDEO", "headless", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("TVX_SCRIPT", (dir / "script.txt").c_str(), 1);
      setenv("TVX_SNAPDIR", dir.c_str(), 1);
      setenv("TVX_SEED", "5", 1);
      unsetenv("TVX_SCRIPT_POS");
      for (auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
      const char* other = std::getenv("TVX_TERM_PROGRAM");
      std::string prog = other ? other : std::string(TVX_BIN_DIR) + "/tvxterm";
      std::vector<char*> argv{const_cast<char*>(prog.c_str())};
      for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(prog.c_str(), argv.data());
      _exit(122);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> local(const char* first, const char* last) {
    return {"LoCaL", dir.string() + "/", first, last};
  }

  // Record `slot` of the master file.
  service::game_record record(int slot) {
    const std::string raw = tvxtest::read_all(dir / "master.tvx");
    std::vector<uint8_t> bytes(raw.begin(), raw.end());
    service::game_record r{};
    size_t at = service::HEADER_SIZE + static_cast<size_t>(slot) * service::RECORD_SIZE;
    if (bytes.size() >= at + service::RECORD_SIZE) service::decode_record(bytes.data() + at, service::RECORD_SIZE, &r);
    return r;
  }

  std::string text(const char* name) { return tvxtest::read_all(dir / name); }
};

std::string click(const int* p) { return "click " + std::to_string(p[0]) + " " + std::to_string(p[1]) + "\n"; }
std::string click(int x, int y) { return "click " + std::to_string(x) + " " + std::to_string(y) + "\n"; }
// A click on the centre of a dialog's button, found by its label in the
// same button list the dialog draws and hit-tests.
std::string click_button(const terminal::dialog_buttons& buttons, const char* label) {
  int i = terminal::button_named(buttons, label);
  EXPECT_GE(i, 0) << label;
  if (i < 0) return "";
  const terminal::dialog_button& b = buttons[static_cast<size_t>(i)];
  return click(b.centre_x(), b.centre_y());
}
// The dialogs as the tests meet them: New Game Options; a game needing a
// player before and after joining (one, then two players listed); a game
// awaiting acceptance and an active game's status (two players).
const std::string kBeginGame = click_button(terminal::new_game_buttons(kLineStep), "Begin game");
const std::string kJoin = click_button(terminal::options_buttons(7, 1, false, kLineStep, kCentreX), "Join this game");
const std::string kAcceptStatus =
    click_button(terminal::options_buttons(7, 2, true, kLineStep, kCentreX), "Accept this status");
const std::string kAcceptOpponent =
    click_button(terminal::options_buttons(6, 2, false, kLineStep, kCentreX), "Accept this opponent");
const std::string kViewGame = click_button(terminal::status_buttons(2, 2, kLineStep, kCentreX), "View game");

// Pixels of palette colour c in a rectangle of a snapshot, and the text drawn
// there in colour c read back through the font: a label is checked by what
// it says, so a wrong one in the right colour fails.
using gametest::count_colour;
using gametest::text_in;

// The text in colour c on the lobby's line at y (a header, a message, a
// list's line), from the left margin to the screen's right edge.
std::string lobby_line(const fs::path& png, int y, int c, int left = 16, int right = 636) {
  return text_in(png, left, y, right, y + 7, c);
}

TEST(TermProgram, LobbyShowsHeadersInTheirColoursAndButtons) {
  scratch s("lobby");
  ASSERT_EQ(s.run("wait 100\nsnap lobby\n" + click(kQuit), s.local("John", "Smith")), 0) << s.text("stderr.txt");
  fs::path png = s.dir / "lobby.png";
  EXPECT_EQ(text_in(png, 16, 8, 624, 30, 14, 2), "Backgammon Game Selection");  // size 2, yellow
  EXPECT_EQ(count_colour(png, 0, 5, 2, 340, 15), 3 * 336);   // white frame, 3 thick
  const struct {
    int y, colour;
    const char* text;
  } headers[] = {{50, 11, "Games you're active in:"},        {105, 12, "Games it's your turn in:"},
                 {160, 15, "Games you've completed:"},       {204, 10, "Games awaiting acceptance:"},
                 {248, 13, "Games needing another player:"}, {292, 9, "Other options:"}};
  for (const auto& h : headers) EXPECT_EQ(lobby_line(png, h.y, h.colour, 16, 260), h.text);
  EXPECT_EQ(lobby_line(png, 61, 3, 16, 260), "Click on one of these games");  // the hints, in the dim colour
  EXPECT_EQ(lobby_line(png, 72, 3, 16, 260), "to see status and view game.");
  EXPECT_GT(count_colour(png, 265, 299, 380, 319, 8), 1500); // button fill
  EXPECT_GT(count_colour(png, 264, 298, 620, 342, 12), 400); // button frames
  EXPECT_EQ(text_in(png, 266, 300, 382, 318, 14), "Begin New Game");
  EXPECT_EQ(text_in(png, 385, 322, 500, 340, 14), "Review All");
  // 10 minutes left and 20 to the event (no door host): no notices.
  EXPECT_EQ(count_colour(png, 16, 303, 250, 325, 15), 0);
}

// The option buttons' second row is drawn from y 320 to 342 (two lines of 11
// centred on the third line below "Other options:" at 292). Its lower part
// must choose as the rest of the button does.
TEST(TermProgram, LowerEdgeOfAnOptionButtonChoosesIt) {
  scratch s("lower_edge");
  for (int y : {322, 331, 338, 341}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(s.run("wait 100\n" + click(kQuit[0], y), s.local("Ann", "Lee")), 0) << s.text("stderr.txt");
  }
  // "Review All" near its lower edge opens the review; "Done with Review"
  // and then "Quit" end the run normally.
  EXPECT_EQ(
      s.run("wait 100\n" + click(kReviewAll[0], 340) + "wait 100\n" + click(370, 320) + "wait 100\n" + click(kQuit),
            s.local("Ann", "Lee")),
      0)
      << s.text("stderr.txt");
}

TEST(TermProgram, NewGameReachesTheMasterFileAndAnotherCallerJoinsIt) {
  scratch s("newjoin");
  // Beginner forces one game per match; 30 days from the far right of the row.
  std::string script = "wait 100\n" + click(kBeginNew) + "wait 100\n" + click(420, 121) + click(620, 139) +
                       click(630, 157) + "wait 100\nsnap options\n" + kBeginGame + "wait 100\nsnap lobby\n" +
                       click(kQuit);
  ASSERT_EQ(s.run(script, s.local("John", "Smith")), 0) << s.text("stderr.txt");
  service::game_record r = s.record(0);
  EXPECT_EQ(r.status, service::ST_NEEDING);
  EXPECT_STREQ(r.seat_name[0], "John Smith");
  EXPECT_EQ(r.skill, 0);
  EXPECT_EQ(r.match_games, 1);
  EXPECT_EQ(r.forfeit_days, 30);
  EXPECT_EQ(r.player_count, 1);
  // The caller's own waiting game in the bright colour under its list.
  EXPECT_EQ(lobby_line(s.dir / "lobby.png", kList7, 13, 264), "1");

  // Another caller sees it dimmed, opens it and joins.
  std::string join = "wait 100\nsnap lobby_b\n" + click(kFirstGameX, kList7 + 2) + "wait 100\nsnap page\n" +
                     click(260, 0) + "wait 100\n";
  // The join button's place follows the page layout: players line, then three lines.
  join = "wait 100\nsnap lobby_b\n" + click(kFirstGameX, kList7 + 2) + "wait 100\n" + kJoin +
         "wait 100\nsnap joined\n" + kAcceptStatus + "wait 100\nsnap lobby_c\n" + click(kQuit);
  ASSERT_EQ(s.run(join, s.local("Ann", "Lee")), 0) << s.text("stderr.txt");
  EXPECT_EQ(lobby_line(s.dir / "lobby_b.png", kList7, 5, 264), "1 John Smith");
  r = s.record(0);
  EXPECT_EQ(r.player_count, 2);
  EXPECT_STREQ(r.seat_name[1], "Ann Lee");
  EXPECT_EQ(r.status, service::ST_PLAY);
  // Now a game Ann is active in, her opponent's name beside its number;
  // John's own game still waiting had nobody to name.
  EXPECT_EQ(lobby_line(s.dir / "lobby_c.png", kList2, 11, 264), "1 John Smith");
  EXPECT_EQ(count_colour(s.dir / "lobby.png", 300, kList7, 636, kList7 + 7, 13), 0);
}

TEST(TermProgram, StatusPageHandsTheGameOffAndBbsmodeComesBack) {
  scratch s("handoff");
  std::string make = "wait 100\n" + click(kBeginNew) + "wait 100\n" + kBeginGame + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(make, s.local("John", "Smith")), 0);
  std::string join = "wait 100\n" + click(kFirstGameX, kList7 + 2) + "wait 100\n" + kJoin +
                     "wait 100\n" + kAcceptStatus + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(join, s.local("Ann", "Lee")), 0);
  // Status page: buttons from y 159; a click left of them sets the height,
  // upper-case E then chooses the upper button and ends before tvxboard.
  std::string play = "wait 100\n" + click(kFirstGameX, kList2 + 2) + "wait 100\nsnap status\n" +
                     click(10, terminal::status_buttons(4, 2, kLineStep, kCentreX)[0].centre_y()) +
                     "wait 100\nkey E\nwait 100\n";
  ASSERT_EQ(s.run(play, s.local("Ann", "Lee")), 1) << s.text("stderr.txt");
  EXPECT_GT(count_colour(s.dir / "status.png", 180, 159, 460, 183, 8), 3000);
  EXPECT_EQ(text_in(s.dir / "status.png", 16, 8, 624, 30, 14, 2), "Game 1 - You're Active In");
  EXPECT_EQ(text_in(s.dir / "status.png", 182, 186, 458, 206, 14), "Return to game selection screen");
  const std::string raw = tvxtest::read_all(s.dir / "gamerec.tvx");
  std::vector<uint8_t> b(raw.begin(), raw.end());
  ASSERT_EQ(b.size(), 239u);
  EXPECT_EQ(b[0] | b[1] << 8, 2);     // port index: the initial value
  EXPECT_EQ(b[6] | b[7] << 8, 2);     // Ann holds seat 2
  EXPECT_EQ(b[8] | b[9] << 8, 2);     // chosen from list 2
  EXPECT_EQ(b[10] | b[11] << 8, 1);
  EXPECT_EQ(b[12] | b[13] << 8, 1);   // local
  EXPECT_EQ(b[14] | b[15] << 8, 1);   // game 1, then nothing
  for (int i = 16; i < 149; i++) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[149])), s.dir.string() + "/");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[213])), "Ann Lee");

  // Back with "bbsmode": the service restarts from the file's directory.
  ASSERT_EQ(s.run("wait 100\nsnap back\n" + click(kQuit), {"bbsmode"}), 0) << s.text("stderr.txt");
  EXPECT_EQ(lobby_line(s.dir / "back.png", kList2, 11, 264), "1 John Smith");
  // A different letter case is a port number, not the return.
  fs::remove(s.dir / "gamerec.tvx");
  EXPECT_EQ(s.run("wait 100\nsnap missing\nkey y\nwait 100\n", {"bbsmode"}), 1);
  EXPECT_NE(s.text("missing.txt").find("Unable to open gamerec.tvx file for input."), std::string::npos);
}

TEST(TermProgram, PasswordIsStoredInUpperCaseAndChecksTheJoin) {
  scratch s("password");
  std::string make = "wait 100\n" + click(kBeginNew) + "wait 100\n" + click(500, 193) + "wait 100\ntype secret\n" +
                     "key ENTER\nwait 100\n" + kBeginGame + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(make, s.local("John", "Smith")), 0) << s.text("stderr.txt");
  EXPECT_STREQ(s.record(0).password, "SECRET");
  // A wrong password joins nothing; the same word in lower case does.
  std::string wrong = "wait 100\n" + click(kFirstGameX, kList7 + 2) + "wait 100\n" + kJoin +
                      "wait 100\ntype secre\nkey ENTER\nwait 100\n" + kJoin +
                      "wait 100\ntype secret\nkey ENTER\nwait 100\nsnap joined\n" + kAcceptStatus +
                      "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(wrong, s.local("Ann", "Lee")), 0) << s.text("stderr.txt");
  EXPECT_EQ(s.record(0).player_count, 2);
  EXPECT_STREQ(s.record(0).seat_name[1], "Ann Lee");
}

TEST(TermProgram, LeavingTheOnlySeatGoesBackToTheLobby) {
  // The originator leaves her own game: it is gone, so there is nothing
  // left on its page to join or accept; the lobby comes back without it.
  scratch s("leave");
  const std::string leave = click_button(terminal::options_buttons(7, 1, true, kLineStep, kCentreX), "Leave this game");
  std::string script = "wait 100\n" + click(kBeginNew) + "wait 100\n" + kBeginGame + "wait 100\n" +
                       click(kFirstGameX, kList7 + 2) + "wait 100\n" + leave + "wait 100\nsnap lobby\n" + click(kQuit);
  ASSERT_EQ(s.run(script, s.local("John", "Smith")), 0) << s.text("stderr.txt");
  EXPECT_EQ(s.record(0).status, service::ST_EMPTY);
  EXPECT_EQ(lobby_line(s.dir / "lobby.png", 248, 13, 16, 260),
            "Games needing another player:");  // "Games needing another player:"
  EXPECT_EQ(count_colour(s.dir / "lobby.png", 264, kList7, 300, kList7 + 7, 13), 0);
}

TEST(TermProgram, PasswordInvalidOnlyForAWrongPassword) {
  // "Password invalid." stands for 2.5 seconds (seen here as a pause in
  // the clicks' tones); a game that already has its two players is not
  // joined whatever the password, and says nothing of the password.
  struct { int players; const char* typed; bool told; } cases[] = {{1, "nope", true}, {2, "secret", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.players);
    scratch s("pwtold");
    service::load_and_init(s.dir.string() + "/", "JOHN SMITH", true);
    ASSERT_TRUE(service::open_master());
    service::game_record r{};
    r.status = service::ST_NEEDING;
    r.player_count = static_cast<uint8_t>(c.players);
    r.skill = 1;
    r.forfeit_days = 10;
    r.match_index = r.match_games = 1;
    r.group_first = 0;
    r.group_end = 1;
    service::set_text(r.password, service::PASSWORD_SIZE, "SECRET");
    service::set_text(r.seat_name[0], service::NAME_SIZE, "John Smith");
    if (c.players == 2) service::set_text(r.seat_name[1], service::NAME_SIZE, "Ann Lee");
    service::current_record() = r;
    service::write_record(0);
    service::close_master();
    service::close_share();

    const std::string join = click_button(terminal::options_buttons(7, c.players, false, kLineStep, kCentreX),
                                          "Join this game");
    const std::string accept = click_button(terminal::options_buttons(7, c.players, false, kLineStep, kCentreX),
                                            "Accept this status");
    std::string script = "wait 100\n" + click(kFirstGameX, kList7 + 2) + "wait 100\n" + join + "wait 100\ntype " +
                         c.typed + "\nkey ENTER\nwait 100\n" + accept + "wait 100\n" + click(kQuit);
    ASSERT_EQ(s.run(script, s.local("Cy", "Young"), {{"TVX_SOUNDLOG", (s.dir / "sound.log").string()}}), 0)
        << s.text("stderr.txt");
    EXPECT_EQ(s.record(0).player_count, c.players);
    std::istringstream log(s.text("sound.log"));
    long long start = 0, hz = 0, ms = 0, last = -1, longest = 0;
    while (log >> start >> hz >> ms) {
      if (last >= 0) longest = std::max(longest, start - last);
      last = start;
    }
    if (c.told)
      EXPECT_GE(longest, 2500) << s.text("sound.log");
    else
      EXPECT_LT(longest, 2000) << s.text("sound.log");
  }
}

TEST(TermProgram, FourthWaitingGameIsRefusedWithTheLobbyMessage) {
  scratch s("limit");
  std::string one = click(kBeginNew) + "wait 100\n" + kBeginGame + "wait 100\n";
  ASSERT_EQ(s.run("wait 100\n" + one + one + one + "snap three\n" + one + "snap refused\n" + click(kQuit),
                  s.local("John", "Smith")),
            0)
      << s.text("stderr.txt");
  EXPECT_EQ(s.record(2).status, service::ST_NEEDING);
  EXPECT_EQ(s.record(3).status, service::ST_EMPTY);
  // "   Maximum new games per" / "  player already reached." under "Other options:".
  EXPECT_EQ(count_colour(s.dir / "three.png", 16, 303, 250, 325, 15), 0);
  EXPECT_EQ(lobby_line(s.dir / "refused.png", 303, 15, 16, 260), "Maximum new games per");
  EXPECT_EQ(lobby_line(s.dir / "refused.png", 314, 15, 16, 260), "player already reached.");
}

TEST(TermProgram, OriginatorAcceptsTheOpponentOfARefusableGame) {
  scratch s("refusal");
  // Right of refusal: Yes (far right of its row).
  std::string make = "wait 100\n" + click(kBeginNew) + "wait 100\n" + click(500, 175) + "wait 100\n" +
                     kBeginGame + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(make, s.local("John", "Smith")), 0);
  EXPECT_EQ(s.record(0).refusal, 1);
  std::string join = "wait 100\n" + click(kFirstGameX, kList7 + 2) + "wait 100\n" + kJoin +
                     "wait 100\n" + kAcceptStatus + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(join, s.local("Ann", "Lee")), 0);
  EXPECT_EQ(s.record(0).status, service::ST_AWAITING);
  // John finds it under "Games awaiting acceptance:" and accepts Ann.
  std::string accept = "wait 100\nsnap lobby\n" + click(kFirstGameX, 204 + 2) + "wait 100\nsnap page\n" +
                       kAcceptOpponent + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(accept, s.local("John", "Smith")), 0) << s.text("stderr.txt");
  EXPECT_EQ(lobby_line(s.dir / "lobby.png", 204, 10, 264), "1 Ann Lee");
  EXPECT_EQ(s.record(0).status, service::ST_PLAY);
}

TEST(TermProgram, GameInUseElsewhereGivesTheLobbyMessage) {
  scratch s("inuse");
  std::string make = "wait 100\n" + click(kBeginNew) + "wait 100\n" + kBeginGame + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(make, s.local("John", "Smith")), 0);
  // Another node holds game 1's lock byte in the share file.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  if (holder == 0) {
    alarm(60);
    service::load_and_init(s.dir.string() + "/", "Other Node", false);
    service::open_share();
    char ok = service::lock_slot(0) ? '1' : '0';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  int rc = s.run("wait 100\n" + click(kFirstGameX, kList7 + 2) + "wait 100\nsnap lobby\n" + click(kQuit),
                 s.local("Ann", "Lee"));
  kill(holder, SIGTERM);
  waitpid(holder, nullptr, 0);
  ASSERT_EQ(rc, 0) << s.text("stderr.txt");
  // "     Game in use" / "  by another player. ", and Ann did not join.
  EXPECT_EQ(lobby_line(s.dir / "lobby.png", 303, 15, 16, 260), "Game in use");
  EXPECT_EQ(lobby_line(s.dir / "lobby.png", 314, 15, 16, 260), "by another player.");
  EXPECT_EQ(s.record(0).player_count, 1);
}

TEST(TermProgram, MissingGameProgramReportsTheExecError) {
  scratch s("execl");
  // A copy of tvxterm alone in a directory: no tvxboard beside it.
  fs::create_directories(s.dir / "alone");
  fs::copy_file(std::string(TVX_BIN_DIR) + "/tvxterm", s.dir / "alone" / "tvxterm");
  std::string make = "wait 100\n" + click(kBeginNew) + "wait 100\n" + kBeginGame + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(make, s.local("John", "Smith")), 0);
  std::string join = "wait 100\n" + click(kFirstGameX, kList7 + 2) + "wait 100\n" + kJoin +
                     "wait 100\n" + kAcceptStatus + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(join, s.local("Ann", "Lee")), 0);
  std::string view = "wait 100\n" + click(kFirstGameX, kList2 + 2) + "wait 100\n" + kViewGame +
                     "wait 100\nsnap execl\nkey x\n";
  EXPECT_EQ(s.run(view, s.local("Ann", "Lee"), {{"TVX_TERM_PROGRAM", (s.dir / "alone" / "tvxterm").string()}}), 1)
      << s.text("stderr.txt");
  std::string t = s.text("execl.txt");
  EXPECT_NE(t.find("Execl error: No such file or directory"), std::string::npos) << t;
  EXPECT_NE(t.find("alone/tvxboard  "), std::string::npos) << t;
  EXPECT_TRUE(fs::exists(s.dir / "gamerec.tvx"));
}

TEST(TermProgram, TwoPlayersInOneDirectoryEachComeBackAsThemselves) {
  // Ann and Bob play side by side at one PC from one directory: while Ann's
  // board runs, Bob's terminal writes its own gamerec.tvx there. Ann's
  // terminal must come back as Ann. The board here is a stand-in that does
  // what Bob's terminal does meanwhile and returns at once.
  scratch s("sidebyside");
  fs::create_directories(s.dir / "pc");
  fs::copy_file(std::string(TVX_BIN_DIR) + "/tvxterm", s.dir / "pc" / "tvxterm");
  {
    std::ofstream board(s.dir / "pc" / "tvxboard");
    board << "#!/bin/sh\ncp \"$(dirname \"$0\")/bob.tvx\" gamerec.tvx\nexec \"$(dirname \"$0\")/tvxterm\" bbsmode\n";
  }
  fs::permissions(s.dir / "pc" / "tvxboard", fs::perms::owner_all);
  game::handoff_record bob = game::handoff_defaults();
  bob.local_flag = 1;
  bob.list_number = 2;
  bob.game_list[0] = 1;
  std::snprintf(bob.master_dir, sizeof bob.master_dir, "%s/", s.dir.c_str());
  std::snprintf(bob.caller_name, sizeof bob.caller_name, "Bob Baker");
  ASSERT_TRUE(game::write_handoff((s.dir / "pc" / "bob.tvx").string(), bob));

  std::string make = "wait 100\n" + click(kBeginNew) + "wait 100\n" + kBeginGame + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(make, s.local("John", "Smith")), 0);
  std::string join = "wait 100\n" + click(kFirstGameX, kList7 + 2) + "wait 100\n" + kJoin +
                     "wait 100\n" + kAcceptStatus + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(join, s.local("Ann", "Lee")), 0);
  // Ann views game 1, comes back and begins a game of her own.
  std::string view = "wait 100\n" + click(kFirstGameX, kList2 + 2) + "wait 100\n" + kViewGame + "wait 100\n" +
                     click(kBeginNew) + "wait 100\n" + kBeginGame + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(view, s.local("Ann", "Lee"), {{"TVX_TERM_PROGRAM", (s.dir / "pc" / "tvxterm").string()}}), 0)
      << s.text("stderr.txt");
  EXPECT_STREQ(s.record(1).seat_name[0], "Ann Lee");
  EXPECT_EQ(s.record(1).status, service::ST_NEEDING);
}

TEST(TermProgram, LocalModeNamesAMissingGameDirectory) {
  scratch s("nodir");
  std::string missing = (s.dir / "no" / "such").string();
  EXPECT_EQ(s.run("wait 100\n", {"local", missing, "Ann"}), 1);
  EXPECT_NE(s.text("stderr.txt").find("Game directory not found: " + missing), std::string::npos)
      << s.text("stderr.txt");
  EXPECT_FALSE(fs::exists(s.dir / "no"));
}

TEST(TermProgram, LocalModeNameIsCleanedAndNeverEmpty) {
  // A player without a name would be filed under the empty name of unused
  // seats; blanks at either end and control bytes are not part of a name.
  struct { const char* first; const char* last; const char* stored; } cases[] = {
      {"", "", nullptr}, {" ", "", nullptr}, {"\x1b", "", nullptr},
      {" Ann\x1b[1m", "Lee ", "Ann[1m Lee"}, {"Ann", "", "Ann"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + "|" + c.last);
    scratch s("name");
    std::string make = "wait 100\n" + click(kBeginNew) + "wait 100\n" + kBeginGame + "wait 100\n" + click(kQuit);
    std::vector<std::string> args = {"local", s.dir.string() + "/", c.first};
    if (c.last[0]) args.push_back(c.last);
    int rc = s.run(make, args);
    if (!c.stored) {
      EXPECT_EQ(rc, 1);
      EXPECT_NE(s.text("stderr.txt").find("Local mode needs a directory and a name."), std::string::npos)
          << s.text("stderr.txt");
      EXPECT_FALSE(fs::exists(s.dir / "master.tvx"));
    } else {
      EXPECT_EQ(rc, 0) << s.text("stderr.txt");
      EXPECT_STREQ(s.record(0).seat_name[0], c.stored);
    }
  }
}

// A master file in the scratch directory with games of `caller` put in by
// slot: seat 1 `first`, seat 2 `second` (nobody when null), seat 1 to move
// and both seats' last turn now (nobody idle).
struct master_fill {
  explicit master_fill(const scratch& s, const char* caller, int games = 0) {
    config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
    if (games) cfg.max_games = static_cast<int16_t>(games);
    EXPECT_TRUE(config::write_door_config((s.dir / "TVXDOOR.CFG").string(), cfg));
    service::load_and_init(s.dir.string() + "/", caller, true);
    EXPECT_TRUE(service::open_master());
  }
  ~master_fill() {
    service::close_master();
    service::close_share();
  }
  void put(int slot, int status, const char* first, const char* second) {
    service::game_record r{};
    r.status = static_cast<int8_t>(status);
    r.player_count = second ? 2 : 1;
    r.skill = 1;
    r.forfeit_days = 10;
    r.turn = 1;
    r.match_index = r.match_games = 1;
    r.group_first = static_cast<int16_t>(slot);
    r.group_end = static_cast<int16_t>(slot + 1);
    r.turn_end_time[0] = r.turn_end_time[1] = platform::local_now();
    service::set_text(r.seat_name[0], service::NAME_SIZE, first);
    if (second) service::set_text(r.seat_name[1], service::NAME_SIZE, second);
    service::current_record() = r;
    service::write_record(slot);
  }
};

TEST(TermProgram, FourDigitGameNumbersGetWiderCellsTenToALine) {
  // A BBS of 1200 games: numbers from 1000 on would run into each other in
  // cells of "%3d ", so they stand in cells of 36 pixels, still ten to a
  // line (lists too long for names), and a list's five lines hold all fifty
  // of its games.
  scratch s("wide");
  {
    master_fill m(s, "BOB SMITH", 1200);
    for (int k = 0; k < 41; k++) m.put(1000 + k, service::ST_NEEDING, "BOB SMITH", nullptr);
    for (int k = 0; k < 45; k++) m.put(1100 + k, service::ST_PLAY, "BOB SMITH", "Ann Lee");
  }

  // The eighth cell of the second line is game 1018.
  const int L = 264, cell = 36;
  std::string join = "wait 100\nmove 5 345\nsnap wide\n" + click(L + 7 * cell + 12, kList7 + 11 + 2) + "wait 100\n" +
                     kJoin + "wait 100\n" + kAcceptStatus + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(join, s.local("Ann", "Lee")), 0) << s.text("stderr.txt");
  for (int k = 0; k < 41; k++) EXPECT_EQ(s.record(1000 + k).player_count, k == 17 ? 2 : 1) << "slot " << 1000 + k;
  // Others' games in colour 13 - 8: ten numbers to a line, nothing after them.
  gametest::snapshot wide;
  ASSERT_TRUE(wide.load(s.dir / "wide.png"));
  for (int k = 0; k < 10; k++) {
    EXPECT_EQ(wide.text_at(L + k * cell, kList7, 4, kBlue), std::to_string(1001 + k)) << k;
    EXPECT_EQ(wide.text_at(L + k * cell, kList7 + 11, 4, kBlue), std::to_string(1011 + k)) << k;
  }
  EXPECT_EQ(wide.count(L + 9 * cell + 32, kList7 - 2, 636, kList7 + 8, 5), 0);
  // The 45th game Ann is active in, on the list's fifth line, is drawn and opens its page.
  EXPECT_EQ(wide.text_at(L + 4 * cell, kList2 + 4 * 11, 4, kBlue), "1145");
  std::string open = "wait 100\n" + click(L + 4 * cell + 12, kList2 + 4 * 11 + 2) + "wait 100\nsnap page\n" +
                     click_button(terminal::status_buttons(2, 2, kLineStep, kCentreX),
                                  "Return to game selection screen") +
                     "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(open, s.local("Ann", "Lee")), 0) << s.text("stderr.txt");
  EXPECT_EQ(text_in(s.dir / "page.png", 180, 51, 300, 58, 10), "Date started:");
}

TEST(TermProgram, LongListsNameEachOpponentWithinTheirColumns) {
  // Twelve games Ann is active in fill three columns of the list's five
  // lines, each number followed by its opponent's name cut to whole
  // characters inside its column; seven games of others that need a
  // player stand two to a line of their four, with more of each name.
  scratch s("names");
  const char* names[4] = {"Christopher Columbus", "Mary Ann Smith", "Bo", "Zed Q"};
  {
    master_fill m(s, "ANN LEE");
    for (int k = 0; k < 12; k++) m.put(k, service::ST_PLAY, names[k % 4], "Ann Lee");
    for (int k = 0; k < 7; k++) m.put(20 + k, service::ST_NEEDING, names[k % 4], nullptr);
  }
  // Game 27, the seventh waiting one, is clicked on its name.
  const int L = 264;
  std::string join = "wait 100\nmove 5 345\nsnap names\n" + click(L + 100, kList7 + 3 * 11 + 2) + "wait 100\n" +
                     kJoin + "wait 100\n" + kAcceptStatus + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(join, s.local("Ann", "Lee")), 0) << s.text("stderr.txt");
  EXPECT_EQ(s.record(26).player_count, 2);
  EXPECT_EQ(s.record(25).player_count, 1);
  gametest::snapshot shot;
  ASSERT_TRUE(shot.load(s.dir / "names.png"));
  // Columns of 119 pixels: "%3d", a blank and nine characters of the name
  // (14 of each name travel in the review's reply), then a blank column.
  const char* nine[4] = {"  1 Christoph", "  2 Mary Ann", "  3 Bo", "  4 Zed Q"};
  for (int k = 0; k < 12; k++) {
    std::string want = nine[k % 4];
    want.replace(0, 3, std::string(k + 1 < 10 ? "  " : " ") + std::to_string(k + 1));
    EXPECT_EQ(shot.text_at(L + (k % 3) * 119, kList2 + (k / 3) * 11, 14, kBlue), want) << k;
  }
  EXPECT_EQ(shot.text_at(L, kList2 + 4 * 11, 40, kBlue), "") << "a fifth line nobody needed";
  // Two columns of 179 pixels: seventeen characters of each name.
  const char* seventeen[4] = {"Christopher Co", "Mary Ann Smith", "Bo", "Zed Q"};
  for (int k = 0; k < 7; k++)
    EXPECT_EQ(shot.text_at(L + (k % 2) * 179, kList7 + (k / 2) * 11, 22, kBlue),
              " " + std::to_string(21 + k) + " " + seventeen[k % 4])
        << k;
  // Nothing runs past the frame's inner edge.
  EXPECT_EQ(shot.count(624, kList2, 636, kList7 + 44, 11) + shot.count(624, kList2, 636, kList7 + 44, 5), 0);
}

TEST(TermProgram, RankingsAndReviewInLocalMode) {
  scratch s("rank");
  std::string script = "wait 100\n" + click(kBeginNew) + "wait 100\n" + kBeginGame + "wait 100\n" +
                       click(kRankings) + "wait 100\nsnap rankings\nkey x\nwait 100\n" + click(kReviewAll) +
                       "wait 100\nsnap review\n" + click(220 + 150, 320) + "wait 100\nsnap back\n" + click(kQuit);
  ASSERT_EQ(s.run(script, s.local("John", "Smith")), 0) << s.text("stderr.txt");
  // Back in the lobby the pointer (the arrow's black tip, white inside) shows
  // where "Done with Review" was clicked.
  EXPECT_EQ(count_colour(s.dir / "back.png", 370, 320, 370, 321, 0), 2);
  EXPECT_EQ(count_colour(s.dir / "back.png", 371, 321, 371, 322, 15), 2);
  std::string t = s.text("rankings.txt");
  EXPECT_NE(t.find("Press any key or button to continue."), std::string::npos);
  // One review line (game 1, waiting) in the first line's colour.
  EXPECT_THAT(text_in(s.dir / "review.png", 8, 56, 630, 63, 13),
              testing::StartsWith("1  Waiting      0    0  John Smith "));
  EXPECT_EQ(count_colour(s.dir / "review.png", 8, 67, 600, 74, 11), 0);
}

TEST(TermProgram, HelpTextsOpenFromTheLobbyAndTheNewGameScreen) {
  scratch s("help");
  std::string script = "wait 100\n" + click(562, 309) + "wait 100\nsnap help1\n" + click(420, 320) + "wait 100\n" +
                       click(kBeginNew) + "wait 100\n" + click_button(terminal::new_game_buttons(kLineStep), "Help") + "wait 100\nsnap help2\n" + click(420, 320) +
                       "wait 100\nsnap options\n" + click(307, 226) + "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(script, s.local("John", "Smith")), 0) << s.text("stderr.txt");
  // Both topics fill the page with text; "Forget it" placed no game.
  EXPECT_GT(count_colour(s.dir / "help1.png", 40, 5, 600, 280, 14), 3000);
  EXPECT_GT(count_colour(s.dir / "help2.png", 40, 5, 600, 280, 14), 3000);
  EXPECT_EQ(text_in(s.dir / "help1.png", 16, 5, 624, 17, 14), "THE GAME SELECTION SCREEN");
  EXPECT_EQ(text_in(s.dir / "help2.png", 16, 5, 624, 17, 14), "NEW GAME OPTIONS");
  EXPECT_EQ(text_in(s.dir / "options.png", 32, 118, 600, 125, 11),  // back on the options screen
            "Skill level requested           Exp          Beginner, Expert");
  EXPECT_EQ(s.record(0).status, service::ST_EMPTY);
}

TEST(TermProgram, ReviewShowsTwentyLinesAGroup) {
  scratch s("review21");
  std::string three = "wait 100\n";
  for (int i = 0; i < 3; i++) three += click(kBeginNew) + "wait 100\n" + kBeginGame + "wait 100\n";
  const char* names[7] = {"Al", "Bo", "Cy", "Di", "Ed", "Flo", "Gus"};
  for (const char* n : names) ASSERT_EQ(s.run(three + click(kQuit), s.local(n, "Player")), 0) << s.text("stderr.txt");
  ASSERT_EQ(s.record(20).status, service::ST_NEEDING);
  std::string review = "wait 100\n" + click(kReviewAll) + "wait 100\nsnap first\n" + click(270, 320) +
                       "wait 100\nsnap second\n" + click(270, 320) + "wait 100\nsnap third\n" + click(370, 320) +
                       "wait 100\n" + click(kReviewYours) + "wait 100\nsnap yours\n" + click(370, 320) +
                       "wait 100\n" + click(kQuit);
  ASSERT_EQ(s.run(review, s.local("Al", "Player")), 0) << s.text("stderr.txt");
  // Line n of a snapshot's review list, in its colour (the lines alternate).
  auto line = [&](const char* snap, int n, int colour) {
    int y = 56 + n * 11;
    return text_in(s.dir / (std::string(snap) + ".png"), 8, y, 630, y + 7, colour);
  };
  using testing::StartsWith;
  EXPECT_THAT(line("first", 0, 13), StartsWith("1  Waiting      0    0  Al Player "));
  EXPECT_THAT(line("first", 19, 11), StartsWith("20  Waiting      0    0  Gus Player "));
  EXPECT_EQ(line("first", 20, 13), "");
  EXPECT_THAT(line("second", 0, 13), StartsWith("21  Waiting      0    0  Gus Player "));
  EXPECT_EQ(line("second", 1, 11), "");
  EXPECT_EQ(line("third", 0, 13), "");
  // Al's own three games only.
  EXPECT_THAT(line("yours", 2, 13), StartsWith("3  Waiting      0    0  Al Player "));
  EXPECT_EQ(line("yours", 3, 11), "");
}

TEST(TermProgram, EscapeAnsweredNoCarriesOn) {
  scratch s("escno");
  ASSERT_EQ(s.run("wait 100\nkey ESC\nwait 100\nkey n\nwait 100\nsnap lobby\n" + click(kQuit), s.local("John", "Smith")),
            0);
  EXPECT_EQ(lobby_line(s.dir / "lobby.png", 50, 11, 16, 260), "Games you're active in:");
}

TEST(TermProgram, EscapeAsksAndYesEnds) {
  scratch s("esc");
  EXPECT_EQ(s.run("wait 100\nkey ESC\nwait 100\nsnap prompt\nkey Y\n", s.local("John", "Smith")), 1);
  std::string t = s.text("prompt.txt");
  EXPECT_NE(t.find("ESC pressed."), std::string::npos);
  EXPECT_NE(t.find("Do you want to exit program? (y/n)."), std::string::npos);
}

// ---- door mode over a pseudo-terminal ----

int g_fd = -1;
FILE* g_log = nullptr;
int g_first = -1;  // the first character the door side read
int door_key() {
  uint8_t c;
  int r = read(g_fd, &c, 1) == 1 ? c : -1;
  if (g_first < 0 && r >= 0) g_first = r;
  if (g_log && r >= 0) std::fprintf(g_log, "<%02x ", r);
  return r;
}
bool door_wait(int ms) {
  pollfd p{g_fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}
void door_send(const uint8_t* b, int n) {
  if (g_log) {
    for (int i = 0; i < n && i < 16; i++) std::fprintf(g_log, ">%02x ", b[i]);
    std::fprintf(g_log, "(%d)\n", n);
    std::fflush(g_log);
  }
  while (n > 0) {
    ssize_t w = write(g_fd, b, size_t(n));
    if (w < 0 && errno == EAGAIN) {  // the line is full: wait until the terminal reads
      pollfd p{g_fd, POLLOUT, 0};
      if (poll(&p, 1, 20000) <= 0) _exit(7);
      continue;
    }
    if (w <= 0) _exit(7);
    b += w;
    n -= int(w);
  }
}

// A door that hangs up at once can take its last ACK with it: stay on the
// line until the terminal has ended (the test closes this pipe), as a BBS
// keeps the call.
int g_done_fd = -1;
void linger_until_hangup() {
  char c;
  while (read(g_done_fd, &c, 1) > 0) {
  }
}

// The door's end: answers the hand-shake, then serves until QuitProg (exit 0)
// or a 0xC1 abort (exit 4). With old_version it answers SendBasics itself.
// Without hand_shake the door is already in its binary conversation (the
// return from tvxboard); its fatal end then says whether the first character
// was a link character (9) or something else (21).
[[noreturn]] void run_door(int fd, const std::string& dir, bool old_version, bool hand_shake = true) {
  alarm(60);
  if (std::getenv("TVX_KEEP")) g_log = std::fopen((dir + "door.log").c_str(), "w");
  g_fd = fd;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string seen;
  while (hand_shake && seen.find('<') == std::string::npos) {
    if (!door_wait(20000)) _exit(5);
    int c = door_key();
    if (c >= 0) seen += static_cast<char>(c);
  }
  if (hand_shake) door_send(reinterpret_cast<const uint8_t*>("."), 1);
  g_first = -1;
  lnk::link_reset();
  lnk::set_mode(lnk::LINK_DOOR);
  lnk::door_io io{};
  io.carrier_present = [] { return true; };
  io.remote_key = door_key;
  io.wait_remote = door_wait;
  io.send_text = door_send;
  io.fatal = [](const char*) { _exit(g_first >= 0xA0 && g_first <= 0xBF ? 9 : 21); };
  lnk::set_door_io(io);
  if (old_version) {
    uint8_t buf[lnk::REQUEST_BUF];
    uint8_t code = 0;
    lnk::serve_receive_frame(buf, &code);
    if (code != lnk::SendBasics) _exit(6);
    uint8_t reply[78] = {200, 0, 1, 0, 1, 0};
    lnk::serve_send_frame(lnk::SendBasics, reply, 78);
    // The terminal leaves with 0xC1.
    for (;;) {
      if (!door_wait(20000)) _exit(5);
      if (door_key() == lnk::CH_ABORT) _exit(4);
    }
  }
  config::door_config cfg = config::door_defaults(config::DOOR_SERVICE);
  service::service_init(dir, cfg, "Door Caller", false);
  if (!service::open_master()) _exit(8);
  service::start_of_visit_purge();
  service::dispatch_requests();
  _exit(0);
}

// A door of ten empty slots that answers only what the lobby asks at start:
// 5 minutes left, the event in 10. Exits with the count of UpdateTimer
// requests when QuitProg comes.
// A door of 10 games that answers the lobby's requests by itself. The n-th
// SendStatus gets statuses[n] (the last one from then on); it ends with the
// number of UpdateTimer requests, or of SendStatus requests when
// `count_status`, and with 103 if a game's record was asked for.
[[noreturn]] void run_fake_door(int fd, const std::vector<std::string>& statuses, bool count_status) {
  alarm(60);
  g_fd = fd;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string seen;
  while (seen.find('<') == std::string::npos) {
    if (!door_wait(20000)) _exit(100);
    int c = door_key();
    if (c >= 0) seen += static_cast<char>(c);
  }
  door_send(reinterpret_cast<const uint8_t*>("."), 1);
  lnk::link_reset();
  lnk::set_mode(lnk::LINK_DOOR);
  lnk::door_io io{};
  io.carrier_present = [] { return true; };
  io.remote_key = door_key;
  io.wait_remote = door_wait;
  io.send_text = door_send;
  io.fatal = [](const char*) { _exit(101); };
  lnk::set_door_io(io);
  int timers = 0, asked = 0;
  for (;;) {
    uint8_t buf[lnk::REQUEST_BUF];
    uint8_t code = 0;
    lnk::serve_receive_frame(buf, &code);
    uint8_t reply[78] = {};
    if (code == lnk::SendStatus && !statuses.empty()) {
      const std::string& t = statuses[std::min(static_cast<size_t>(asked), statuses.size() - 1)];
      asked++;
      lnk::serve_send_frame(code, t.data(), 10);
      continue;
    }
    switch (code) {
      case lnk::SendBasics:
        reply[0] = 10;
        reply[2] = 1;
        reply[4] = 2;
        lnk::serve_send_frame(code, reply, 78);
        break;
      case lnk::SendStatus: lnk::serve_send_frame(code, reply, 10); break;
      case lnk::SendMinsLeft:
        reply[0] = 5;
        reply[2] = 10;
        lnk::serve_send_frame(code, reply, 4);
        break;
      case lnk::UpdateTimer: timers++; break;
      case lnk::LockGame: lnk::send_reply_byte(lnk::LOCK_TAKEN); break;
      case lnk::UnlockGame: break;
      case lnk::QuitProg:
        linger_until_hangup();
        _exit(count_status ? asked : timers);
      case lnk::SendGame: _exit(103);
      case lnk::SendReview: {
        // The lobby names a short list's opponents: a game of "OTHER CALLER".
        uint8_t review[lnk::REVIEW_REPLY_SIZE] = {};
        std::memcpy(review + 17, "OTHER CALLER", 12);
        lnk::serve_send_frame(code, review, sizeof review);
        break;
      }
      default: _exit(102);
    }
  }
}

enum door_kind { REAL_DOOR, OLD_DOOR, COUNTING_DOOR, RESUMED_DOOR, JOINED_WHILE_WAITING, JOINED_WHILE_SHOWN };

// Status tables of the 10 games: none, and game 1 needing a player (not
// the caller's), and game 1 in progress between others.
const std::string kNoGames(10, '\0');
const std::string kGameWaiting = std::string(1, static_cast<char>(-7)) + std::string(9, '\0');
const std::string kGameTaken = std::string(1, static_cast<char>(-1)) + std::string(9, '\0');

int door_visit(scratch& s, const std::string& script, door_kind kind, int* door_status) {
  int master = -1, slave = -1;
  char name[128];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return -100;
  int done[2];
  if (pipe(done) != 0) return -101;
  pid_t door = fork();
  if (door == 0) {
    setsid();
    close(slave);
    close(done[1]);
    g_done_fd = done[0];
    if (kind == COUNTING_DOOR) run_fake_door(master, {}, false);
    // Another caller makes a game while this one waits in the lobby...
    if (kind == JOINED_WHILE_WAITING) run_fake_door(master, {kNoGames, kGameWaiting}, true);
    // ... or takes the game shown as needing a player before this one clicks it.
    if (kind == JOINED_WHILE_SHOWN) run_fake_door(master, {kGameWaiting, kGameTaken}, true);
    run_door(master, s.dir.string() + "/", kind == OLD_DOOR, kind != RESUMED_DOOR);
  }
  close(master);
  close(done[0]);
  std::vector<std::string> args{"1", "0", "0"};
  if (kind == RESUMED_DOOR) args = {"bbsmode"};
  int rc = s.run(script, args, {{"TVX_COM1", name}, {"TVX_SOUNDLOG", (s.dir / "sound.log").string()}});
  close(done[1]);
  close(slave);
  int st = 0;
  waitpid(door, &st, 0);
  *door_status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return rc;
}

TEST(TermProgram, DoorModeHandShakeAndNewGameThroughTheDoor) {
  scratch s("door");
  int door_rc = -1;
  // The run ends with its script (QuitProg over the line: the keep-alive test).
  std::string script = "wait 100\n" + click(kBeginNew) + "wait 100\n" + kBeginGame + "wait 100\nsnap lobby\n";
  ASSERT_EQ(door_visit(s, script, REAL_DOOR, &door_rc), 3) << s.text("stderr.txt") << " door " << door_rc;
  EXPECT_EQ(s.text("stderr.txt").find("5 second wait"), std::string::npos);
  service::game_record r = s.record(0);
  EXPECT_EQ(r.status, service::ST_NEEDING);
  EXPECT_STREQ(r.seat_name[0], "Door Caller");
  // The caller's own game waits for a player: nobody to name beside it (the
  // door's name for the caller is the caller's, not an opponent's).
  EXPECT_EQ(lobby_line(s.dir / "lobby.png", kList7, 13, 264), "1");
}

TEST(TermProgram, BbsmodeInDoorModeOpensThePortWithoutHandShake) {
  scratch s("resume");
  game::handoff_record h = game::handoff_defaults();
  h.port_index = 0;  // COM1
  h.local_flag = 0;
  h.game_list[0] = 1;
  ASSERT_TRUE(game::write_handoff((s.dir / "gamerec.tvx").string(), h));
  int door_rc = -1;
  // The script ends in the lobby; the terminal's 0xC1 then ends the door.
  EXPECT_EQ(door_visit(s, "wait 100\nsnap lobby\n", RESUMED_DOOR, &door_rc), 3) << s.text("stderr.txt");
  EXPECT_EQ(door_rc, 9);  // the first character was a link character: no "  <"
  EXPECT_EQ(lobby_line(s.dir / "lobby.png", 50, 11, 16, 260), "Games you're active in:");
}

TEST(TermProgram, RankingsComeOverTheLineUpToTheEndMark) {
  scratch s("doorrank");
  int door_rc = -1;
  // The run ends with its script on the text screen; the door is then hung up on.
  std::string script = "wait 100\n" + click(kRankings) +
                       "wait 100\nwait 100\nwait 100\nwait 100\nwait 100\nsnap rankings\n";
  EXPECT_EQ(door_visit(s, script, REAL_DOOR, &door_rc), 3) << s.text("stderr.txt");
  std::string t = s.text("rankings.txt");
  EXPECT_NE(t.find("Backgammon Rankings"), std::string::npos);
  EXPECT_NE(t.find("Press any key or button to continue."), std::string::npos);
  EXPECT_EQ(t.find("5 second wait"), std::string::npos);
}

TEST(TermProgram, IdleLobbyKeepsTheDoorAwakeAndShowsTimeNotices) {
  scratch s("idle");
  int timers = -1;
  ASSERT_EQ(door_visit(s, "wait 100\nsnap lobby\nwait 60000\nwait 60000\n" + click(kQuit), COUNTING_DOOR, &timers), 0) << s.text("stderr.txt");
  EXPECT_EQ(timers, 2) << s.text("sound.log");  // one UpdateTimer per 59 idle seconds
  // "  Only 5 minutes left." and "  Event in 10 minutes." under "Other options:".
  EXPECT_EQ(lobby_line(s.dir / "lobby.png", 303, 15, 16, 260), "Only 5 minutes left.");
  EXPECT_EQ(lobby_line(s.dir / "lobby.png", 314, 15, 16, 260), "Event in 10 minutes.");
}

TEST(TermProgram, WaitingLobbyShowsOtherCallersGames) {
  // Every few seconds the waiting lobby asks again and shows what changed.
  scratch s("refresh");
  int asked = -1;
  std::string script = "wait 100\nsnap before\nwait 6000\nsnap after\n" + click(kQuit);
  ASSERT_EQ(door_visit(s, script, JOINED_WHILE_WAITING, &asked), 0) << s.text("stderr.txt");
  EXPECT_GE(asked, 2);
  EXPECT_EQ(count_colour(s.dir / "before.png", 264, kList7, 300, kList7 + 7, 5), 0);
  EXPECT_EQ(lobby_line(s.dir / "after.png", kList7, 5, 264), "1 OTHER CALLER");  // dimmed: not the caller's
}

TEST(TermProgram, GameThatChangedSinceTheLobbyWasDrawnIsNotOffered) {
  // Game 1 is shown as needing a player; when clicked it is in progress
  // already: no options page for it (its record is never asked for), and
  // the lobby comes back as it is now.
  scratch s("stale");
  int asked = -1;
  std::string script = "wait 100\nsnap before\n" + click(kFirstGameX, kList7 + 2) + "wait 100\nsnap after\n" + click(kQuit);
  ASSERT_EQ(door_visit(s, script, JOINED_WHILE_SHOWN, &asked), 0) << s.text("stderr.txt");
  EXPECT_GE(asked, 2);
  EXPECT_NE(asked, 103);
  EXPECT_EQ(lobby_line(s.dir / "before.png", kList7, 5, 264), "1 OTHER CALLER");
  EXPECT_EQ(count_colour(s.dir / "after.png", 264, kList7, 300, kList7 + 7, 5), 0);
  EXPECT_EQ(lobby_line(s.dir / "after.png", 248, 13, 16, 260),
            "Games needing another player:");  // the lobby's "Games needing another player:"
}

TEST(TermProgram, KeyWhileWaitingForTheDoorEnds) {
  scratch s("silent");
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // Nobody answers: after the first 3-second wait the key ends the program.
  EXPECT_EQ(s.run("wait 100\nkey x\n", {"1"}, {{"TVX_COM1", name}}), 1) << s.text("stderr.txt");
  char buf[16] = {};
  fcntl(master, F_SETFL, O_NONBLOCK);
  ssize_t n = read(master, buf, sizeof buf);
  EXPECT_GE(n, 3);
  EXPECT_EQ(std::string(buf, 3), "  <");
  close(master);
  close(slave);
}

TEST(TermProgram, ControlBreakSendsTheAbortToTheDoor) {
  // Closing the window is a Control-Break that waits for no key.
  const char* scripts[] = {"wait 100\nkey BREAK\nwait 100\nsnap brk\nkey x\n", "wait 100\nclose\n"};
  for (const char* script : scripts) {
    scratch s("break");
    int door_rc = -1;
    EXPECT_EQ(door_visit(s, script, REAL_DOOR, &door_rc), 1) << script << s.text("stderr.txt");
    EXPECT_EQ(door_rc, 9) << script;  // the door's fatal end: "Terminal program aborted."
    if (script == scripts[0]) {
      EXPECT_NE(s.text("brk.txt").find("Control-Break pressed.  Press any key to exit."), std::string::npos);
    }
  }
}

TEST(TermProgram, DoorOfAnotherVersionIsRefused) {
  scratch s("version");
  int door_rc = -1;
  EXPECT_EQ(door_visit(s, "wait 100\nsnap old\nkey x\n", OLD_DOOR, &door_rc), 1) << s.text("stderr.txt");
  EXPECT_EQ(door_rc, 4);  // 0xC1 reached the door
  const char* told[] = {"The version of the Backgammon Terminal program you are using is out of date.",
                        "Download and unzip the latest version into your Backgammon directory.",
                        "Then reopen the Backgammon door.", "Press any key to exit."};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(text_in(s.dir / "old.png", 20, 25 + 20 * i, 639, 32 + 20 * i, 15), told[i]);
}

}  // namespace
