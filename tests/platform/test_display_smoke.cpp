// The window back-end under a virtual X server: each program driven by an
// input script in "sdl" mode snaps the same pictures as its headless run,
// pixel for pixel; keys typed on the X server's keyboard, dead keys
// included, reach a program's text field; a visit's window names its BBS;
// a click that comes with its move acts at once; in a window the program
// never moves the caller's pointer onto an answer, full screen it does.
// Skipped where xvfb-run, the X server or the keyboard tools are missing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/script.h"
#include "tests/common/test_files.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using tvxtest::read_all;

struct smoke_case {
  const char* program;
  const char* env;     // more of the environment, "VAR=value ..."
  const char* script;
  int status;          // the headless and the window run's exit status
  std::vector<const char*> snaps;
  bool compare_text;   // the snapshots' text files too (text mode)
  // A further look at the window run's snapshots (directory given).
  std::function<void(const std::string&)> check;
};

int run(const smoke_case& c, const std::string& dir, const std::string& prefix, const std::string& video) {
  std::ofstream(dir + "/script.txt") << c.script;
  fs::copy_file(std::string(TVX_BIN_DIR) + "/tvxhelp3.hlp", dir + "/tvxhelp3.hlp");
  // The window's place goes into the scratch directory, not the user's settings.
  std::string cmd = "cd '" + dir + "' && " + prefix + " env -u TVX_SCRIPT_POS XDG_CONFIG_HOME='" + dir + "' " + c.env +
                    " TVX_VIDEO=" + video +
                    " TVX_SCRIPT=script.txt TVX_SNAPDIR=. SDL_AUDIODRIVER=dummy '" + TVX_BIN_DIR + "/" +
                    c.program + "' > out.txt 2> err.txt";
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void expect_same_png(const std::string& a, const std::string& b) {
  int wa, ha, wb, hb;
  std::vector<uint8_t> pa, pb;
  ASSERT_TRUE(png_read_rgb(a, &wa, &ha, &pa)) << a;
  ASSERT_TRUE(png_read_rgb(b, &wb, &hb, &pb)) << b;
  EXPECT_EQ(wa, 640);
  EXPECT_EQ(wa, wb);
  EXPECT_EQ(ha, hb);
  EXPECT_TRUE(pa == pb) << a << " and " << b << " differ";
}

// The dice were rolled: the dice box is no longer empty green.
void dice_shown(const std::string& dir) {
  int w, h;
  std::vector<uint8_t> px;
  ASSERT_TRUE(png_read_rgb(dir + "/rolled.png", &w, &h, &px));
  int non_green = 0;
  for (int y = 208; y <= 226; y++)
    for (int x = 500; x <= 636; x++) {
      const uint8_t* p = &px[(size_t(y) * w + x) * 3];
      if (!(p[0] == 0 && p[1] == 0xAA && p[2] == 0)) non_green++;
    }
  EXPECT_GT(non_green, 50);
}

const smoke_case kCases[] = {
    // Every graphics operation, a tone and the dice rattle through SDL
    // audio (the dummy driver), then the text screen; Esc ends the demo.
    {"tvxdemo", "",
     "move 100 100\nclick 200 150\nclick right 300 200\ndrag 400 300 420 310\nkey b\nkey r\nkey p\n"
     "move 320 175\nsnap smoke\nkey t\nmove 50 30\nsnap smoketext\nkey ESC\n",
     0, {"smoke", "smoketext"}, true, nullptr},
    // The board: roll for the first player, roll the dice, open the More
    // page. The script runs out after the last snapshot: status 3 by design.
    {"tvxboard", "TVX_SEED=11",
     "wait 200\nclick 560 30\nwait 3000\nwait 100\nsnap chosen\nclick 560 30\nwait 2000\nwait 100\n"
     "snap rolled\nclick 560 190\nwait 500\nwait 100\nsnap more\n",
     3, {"chosen", "rolled", "more"}, false, dice_shown},
};

TEST(WindowSmoke, SdlUnderXvfbSnapsWhatHeadlessSnaps) {
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  for (const smoke_case& c : kCases) {
    SCOPED_TRACE(c.program);
    tvxtest::temp_dir headless_dir("tvx_smoke_h"), sdl_dir("tvx_smoke_s");
    const std::string headless = headless_dir.path, sdl = sdl_dir.path;
    ASSERT_EQ(run(c, headless, "", "headless"), c.status) << read_all(headless + "/err.txt");
    int rc = run(c, sdl, "timeout 120 xvfb-run -a -s '-screen 0 1400x1050x24'", "sdl SDL_VIDEODRIVER=x11");
    std::string err = read_all(sdl + "/err.txt");
    if (rc != c.status &&
        (err.find("graphic error") != std::string::npos || err.find("xvfb-run") != std::string::npos ||
         read_all(sdl + "/out.txt").find("graphic error") != std::string::npos)) {
      fs::remove_all(headless);
      fs::remove_all(sdl);
      GTEST_SKIP() << "no X display: " << err;
    }
    ASSERT_EQ(rc, c.status) << err;
    if (c.status == 3) {
      EXPECT_NE(err.find("input script ended"), std::string::npos);
    }
    for (const char* name : c.snaps) {
      expect_same_png(headless + "/" + name + ".png", sdl + "/" + name + ".png");
      if (c.compare_text) {
        EXPECT_EQ(read_all(headless + "/" + name + ".txt"), read_all(sdl + "/" + name + ".txt")) << name;
      }
    }
    if (c.check) c.check(sdl);
    fs::remove_all(headless);
    fs::remove_all(sdl);
  }
}

// A shell script driving tvxterm in a window under its own virtual X server,
// with xdotool; every wait in it is bounded. Its exit status, or -1 with
// *skip set when the tools or the display are missing here. The script's
// "exit 10" says the X server lacks what it needs (also a skip).
struct x_run {
  std::string dir, err;
  int status = -1;
  std::string skip;
  std::string file(const char* name) const { return read_all(dir + "/" + name); }
  ~x_run() {
    if (!dir.empty()) fs::remove_all(dir);
  }
};

void run_x_script(x_run* r, std::initializer_list<const char*> tools, const std::string& script,
                  const char* screen = "1400x1050x24") {
  for (const char* tool : tools)
    if (std::system(("command -v " + std::string(tool) + " > /dev/null 2>&1").c_str()) != 0) {
      r->skip = std::string(tool) + " is not installed";
      return;
    }
  r->dir = tvxtest::make_temp_dir("tvx_xrun");
  std::ofstream(r->dir + "/run.sh") << script << "wait\n";
  std::string cmd = "cd '" + r->dir + "' && env -u TVX_SCRIPT -u TVX_SCRIPT_POS -u TVX_TITLE timeout 120 "
                    "xvfb-run -a -s '-screen 0 " + screen + "' sh run.sh > run.txt 2>&1";
  int rc = std::system(cmd.c_str());
  r->status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r->err = r->file("err.txt") + r->file("run.txt");
  if (r->status == 10 || r->err.find("graphic error") != std::string::npos ||
      r->err.find("xvfb-run") != std::string::npos)
    r->skip = "no X display or keyboard map: " + r->err;
}

// tvxterm started in the background in the script's directory, and its
// window found ($w) before anything is sent; X keeps the keys in order from
// then on.
std::string start_tvxterm(const std::string& args) {
  return "XDG_CONFIG_HOME=\"$PWD\" SDL_AUDIODRIVER=dummy TVX_VIDEO=sdl timeout 60 '" TVX_BIN_DIR "/tvxterm' " + args +
         " > out.txt 2> err.txt &\n"
         "w=$(timeout 30 xdotool search --sync --onlyvisible --name tvxterm | head -1)\n"
         "[ -n \"$w\" ] || exit 11\n"
         "xdotool windowfocus --sync $w mousemove --window $w 10 10\n";
}

// Real key events through the X server's keyboard map (US international,
// whose quote keys are dead keys): a new dialing directory entry typed in
// tvxterm's window is saved as typed. The window opens its input method
// itself, so this is where a wrong locale or Compose table would show.
TEST(WindowSmoke, KeysTypedOnTheXKeyboardReachTheProgram) {
  x_run r;
  run_x_script(&r, {"xvfb-run", "xdotool", "setxkbmap"},
               "setxkbmap -layout us -variant intl || exit 10\n" + start_tvxterm("") +
                   "xdotool key Insert\n"
                   "xdotool type --delay 10 'Ab1 '\n"
                   "xdotool key dead_circumflex space dead_tilde space dead_grave space dead_acute space "
                   "dead_diaeresis space x Return\n"
                   "xdotool type --delay 10 'bbs.example.org:2323'\n"
                   "xdotool key Return Escape\n");
  if (!r.skip.empty()) GTEST_SKIP() << r.skip;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.file("tvx/TVXDIAL.TXT"), "Ab1 ^~`'\"x bbs.example.org:2323\n") << r.err;
}

// The window of a visit names the BBS (here one that refuses the call, so
// the program waits for a key under its message).
TEST(WindowSmoke, TheWindowNamesTheBbsOfTheVisit) {
  x_run r;
  run_x_script(&r, {"xvfb-run", "xdotool"},
               start_tvxterm("telnet 127.0.0.1:1") + "xdotool getwindowname $w > title.txt\nxdotool key x\n");
  if (!r.skip.empty()) GTEST_SKIP() << r.skip;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.file("title.txt"), "tvxterm - telnet://127.0.0.1:1\n") << r.err;
}

// tvxboard in a window: each click is a move and a press with no pause
// between them, as xdotool and a touch screen give them. Roll Dice at once
// (no wait before the next step but the selection's own 3 s), then More,
// Save Game: the question must leave the pointer where the click left it
// (in a window) with Yes lit, and Enter takes Yes, so savegame.tvx is
// written. Full screen (F11) the pointer goes onto the answer instead.
// pos.txt gets "same" or "moved" for the pointer after the question came;
// clicks.txt the click tones heard by then.
std::string board_clicks(bool full) {
  // Picture pixels to screen pixels: the 640 x 350 picture fills the 4:3
  // window; full screen it takes the screen's size, at the window's place
  // (the X server here has no window manager to move it).
  std::string to_screen = "s() { echo $(( WX + $1 * WIDTH / 640 )) $(( WY + $2 * HEIGHT / 350 )); }\n";
  return "XDG_CONFIG_HOME=\"$PWD\" SDL_AUDIODRIVER=dummy TVX_SOUNDLOG=tones.txt TVX_VIDEO=sdl TVX_SEED=11 timeout 60 '" TVX_BIN_DIR
         "/tvxboard' > out.txt 2> err.txt &\n"
         "w=$(timeout 30 xdotool search --sync --onlyvisible --name tvxboard | head -1)\n"
         "[ -n \"$w\" ] || exit 11\n" +
         std::string(full ? "xdotool windowfocus --sync $w key F11\nsleep 1\n" : "") +
         "eval $(xdotool getwindowgeometry --shell $w)\nWX=$X; WY=$Y\n" +
         std::string(full ? "WIDTH=1400; HEIGHT=1050\n" : "") +
         to_screen +
         "xdotool mousemove $(s 560 30) click 1\nsleep 3\n"   // Roll Dice: who starts
         "xdotool mousemove $(s 560 190) click 1\nsleep 0.5\n"  // More
         "xdotool mousemove $(s 274 301) click 1\nsleep 0.5\n"  // Save Game
         // Each click's tone, counted before any further input could wake the program.
         "grep -c ' 500 8$' tones.txt > clicks.txt\n"
         "eval $(xdotool getmouselocation --shell)\n"
         "set -- $(s 274 301)\n"
         "if [ \"$X\" = \"$1\" ] && [ \"$Y\" = \"$2\" ]; then echo same > pos.txt; else echo moved > pos.txt; fi\n"
         "xdotool key Return\nsleep 0.5\n"
         "xdotool key Escape\nsleep 0.3\nxdotool key Escape\n";
}

TEST(WindowSmoke, ClicksActAtOnceAndQuestionsLeaveTheCallersPointerAlone) {
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "full screen" : "window");
    x_run r;
    run_x_script(&r, {"xvfb-run", "xdotool"}, board_clicks(full));
    if (!r.skip.empty()) GTEST_SKIP() << r.skip;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(r.dir + "/savegame.tvx")) << "a click or Enter was lost\n" << r.err;
    EXPECT_EQ(r.file("pos.txt"), full ? "moved\n" : "same\n") << r.err;
    EXPECT_EQ(r.file("clicks.txt"), "3\n") << "a click waited for the next event";
  }
}

// The lobby in a window leaves the pointer where the caller had it (never on Quit).
TEST(WindowSmoke, TheLobbyInAWindowDoesNotMoveThePointer) {
  x_run r;
  run_x_script(&r, {"xvfb-run", "xdotool"},
               "mkdir games\n" + start_tvxterm("local games Ann") +
                   "sleep 2\n"
                   "eval $(xdotool getwindowgeometry --shell $w)\n"
                   "wx=$X; wy=$Y\n"
                   "eval $(xdotool getmouselocation --shell)\n"
                   "echo $(( X - wx )) $(( Y - wy )) > pos.txt\n"
                   "xdotool key Escape\nsleep 0.5\nxdotool key n\nsleep 0.3\nxdotool key Escape\nsleep 0.5\nxdotool key y\n");
  if (!r.skip.empty()) GTEST_SKIP() << r.skip;
  EXPECT_EQ(r.file("pos.txt"), "10 10\n") << r.err;
}

// A BBS that never stops sending (an endless scroll, the terminal's
// costliest text) still leaves the caller the window: Control-Break (the
// window's close goes the same way) and the key after its message end
// tvxterm at once, not once the flood pauses. ms.txt gets the time it took.
TEST(WindowSmoke, ControlBreakActsDuringAnEndlessFlood) {
  x_run r;
  run_x_script(&r, {"xvfb-run", "xdotool", "socat", "yes"},
               "PORT=$((20000 + $$ % 20000))\n"
               "socat TCP-LISTEN:$PORT,bind=127.0.0.1,reuseaddr,fork EXEC:yes 2>/dev/null &\n"
               "spid=$!\nsleep 0.5\n" +
                   start_tvxterm("telnet 127.0.0.1:$PORT") +
                   "tpid=$!\nsleep 2\n"
                   "t0=$(date +%s%N)\n"
                   // Control-Break, then the key its message asks for.
                   "xdotool key --window $w ctrl+c\nsleep 0.2\nxdotool key --window $w Return\n"
                   "for i in $(seq 100); do kill -0 $tpid 2>/dev/null || break; sleep 0.05; done\n"
                   "echo $(( ($(date +%s%N) - t0) / 1000000 )) > ms.txt\n"
                   "kill $spid; kill $tpid 2>/dev/null\n");
  if (!r.skip.empty()) GTEST_SKIP() << r.skip;
  ASSERT_FALSE(r.file("ms.txt").empty()) << r.err;
  EXPECT_LT(std::stoi(r.file("ms.txt")), 3000) << r.err;
}

// The X server going away ends the program (Xlib's own end, status 1):
// it does not hang on the way out in a window teardown that waits for the
// server. The server here is the script's own, so that it can be ended.
TEST(WindowSmoke, TheXServerGoingAwayEndsTheProgram) {
  x_run r;
  run_x_script(&r, {"xvfb-run", "xdotool", "Xvfb"},
               "Xvfb -displayfd 3 -screen 0 1400x1050x24 -nolisten tcp 3> disp.txt 2>/dev/null &\n"
               "xpid=$!\n"
               "for i in $(seq 100); do [ -s disp.txt ] && break; sleep 0.05; done\n"
               "export DISPLAY=:$(cat disp.txt)\n" +
                   start_tvxterm("") +
                   "tpid=$!\nsleep 0.5\nkill $xpid\n"
                   "for i in $(seq 100); do kill -0 $tpid 2>/dev/null || break; sleep 0.05; done\n"
                   "if kill -0 $tpid 2>/dev/null; then echo running > state.txt; kill $tpid; "
                   "else echo ended > state.txt; fi\n");
  if (!r.skip.empty()) GTEST_SKIP() << r.skip;
  EXPECT_EQ(r.file("state.txt"), "ended\n") << r.err;
}

// On a 1024 x 768 screen the window opens inside it, whole.
TEST(WindowSmoke, TheWindowFitsASmallScreen) {
  x_run r;
  run_x_script(&r, {"xvfb-run", "xdotool"},
               start_tvxterm("") + "eval $(xdotool getwindowgeometry --shell $w)\n"
                                   "echo $X $Y $WIDTH $HEIGHT > geometry.txt\nxdotool key Escape\n",
               "1024x768x24");
  if (!r.skip.empty()) GTEST_SKIP() << r.skip;
  int x = -1, y = -1, w = 0, h = 0;
  ASSERT_EQ(std::sscanf(r.file("geometry.txt").c_str(), "%d %d %d %d", &x, &y, &w, &h), 4) << r.err;
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_LE(x + w, 1024);
  EXPECT_LE(y + h, 768);
  EXPECT_GE(w, 640);
}

}  // namespace

