// The input pump over a script (one event per poll; a wait moves the
// virtual clock and finds no input), snapshots against the pages, and the
// demo program run as a child: malformed scripts (2), used-up scripts (3),
// a script that goes on across process replacement.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "platform/process.h"
#include "platform/script.h"
#include "platform/textscreen.h"
#include "tests/common/test_files.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using tvxtest::read_all;

// Starts a script on the headless display. A parse error's text goes into the failure message.
// Each InputPump test begins its script here and ends with script_reset, so that events left over
// do not reach the next test.
void load(const std::string& text) {
  setenv("TVX_VIDEO", "headless", 1);
  std::string err;
  ASSERT_TRUE(script_load_text(text, &err)) << err;
  ASSERT_TRUE(display_open());
}

// One poll delivers one event, and a click is three of them: move, press, release. So four polls
// use up "move" and "click", and the checks between them see each stage alone.
TEST(InputPump, OneEventPerPoll) {
  mouse_reset_state();
  key_reset_state();
  int b;
  mouse_reset(&b);
  load("move 10 20\nclick 30 40\ntype ab\n");
  int st, n, x, y;
  ASSERT_TRUE(input_poll());
  mouse_state(&st, &x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  ASSERT_TRUE(input_poll());  // the click's move
  mouse_presses(0, &st, &n, &x, &y);
  EXPECT_EQ(n, 0);
  ASSERT_TRUE(input_poll());  // its press
  mouse_presses(0, &st, &n, &x, &y);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(x, 30);
  mouse_releases(0, &st, &n, &x, &y);
  EXPECT_EQ(n, 0) << "the release has not come yet";
  ASSERT_TRUE(input_poll());
  mouse_releases(0, &st, &n, &x, &y);
  EXPECT_EQ(n, 1);
  // key_pressed pumps 'a' in but leaves it queued for the first key_read. The second key_read
  // finds nothing queued and has to pump 'b' itself.
  EXPECT_EQ(key_pressed(), 1);  // polls once: 'a'
  EXPECT_EQ(key_read(), 'a');
  EXPECT_EQ(key_read(), 'b');
  script_reset();
}

TEST(InputPump, WaitMovesTheClockAndFindsNoInput) {
  key_reset_state();
  load("wait 120000\nkey ESC\nwait 1000\nkey F1\n");
  int64_t t0 = clock_ms();
  EXPECT_FALSE(input_poll());
  // The two minutes pass on the virtual clock only. The upper bound leaves one second for real
  // time spent in the test and would catch a wait that was counted twice.
  EXPECT_GE(clock_ms() - t0, 120000);
  EXPECT_LT(clock_ms() - t0, 121000);
  EXPECT_TRUE(input_poll());
  EXPECT_EQ(key_read(), 27);
  // A bounded wait uses up only its own time of the script's wait.
  t0 = clock_ms();
  // This takes 300 of the script's 1000 ms. The poll inside key_pressed then uses the other 700,
  // which is why the clock stands at 1000 or more while F1 has still not arrived.
  input_wait(300);
  EXPECT_GE(clock_ms() - t0, 300);
  EXPECT_LT(clock_ms() - t0, 1000);
  EXPECT_EQ(key_pressed(), 0) << "the poll reaches the rest of the wait";
  EXPECT_GE(clock_ms() - t0, 1000);
  input_wait(5000);  // input is pending: returns at once
  EXPECT_LT(clock_ms() - t0, 2000);
  // An extended key takes two reads: 0 first, then the scan code.
  EXPECT_EQ(key_read(), 0);
  EXPECT_EQ(key_read(), SC_F1);
  script_reset();
}

TEST(InputPump, UsedUpScriptEndsWithStatus3) {
  load("key a\n");
  EXPECT_TRUE(input_poll());
  tvxtest::temp_dir tmp("tvx_display");
  std::string dir = tmp.path;
  setenv("TVX_SNAPDIR", dir.c_str(), 1);
  // EXPECT_EXIT runs the poll in a child process, so the exit does not end the test program. The
  // child inherits TVX_SNAPDIR, which must therefore be set before this line, and the end.png it
  // writes is still on disk for the parent to find.
  EXPECT_EXIT(input_poll(), ::testing::ExitedWithCode(3), "input script ended");
  EXPECT_TRUE(fs::exists(dir + "/end.png"));
  fs::remove_all(dir);
  unsetenv("TVX_SNAPDIR");
  script_reset();
}

TEST(InputPump, BreakCallsTheHandlerFromThePump) {
  // Static, so that the lambdas can count without a capture and still convert to a plain function
  // pointer. It is set to 0 separately because a static keeps its value if the test runs again in
  // the same process.
  static int calls;
  calls = 0;
  load("key BREAK\nkey BREAK\n");
  // Without a handler the break is only remembered, and break_pending clears it when read.
  set_break_handler(nullptr);
  EXPECT_TRUE(input_poll());
  EXPECT_TRUE(break_pending());
  EXPECT_FALSE(break_pending()) << "read once";
  set_break_handler([] { ++calls; });
  EXPECT_TRUE(input_poll());
  EXPECT_EQ(calls, 1);
  script_reset();
  // A break while the handler waits for its key is that key.
  key_reset_state();
  load("key BREAK\nkey BREAK\n");
  // The first BREAK calls this handler, whose key_read pumps the second BREAK and gets it as 27.
  // The handler is not entered again, so calls goes from 1 to 2 and not to 3, and no break is left
  // pending.
  set_break_handler([] {
    ++calls;
    EXPECT_EQ(key_read(), 27);
  });
  EXPECT_TRUE(input_poll());
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(break_pending());
  set_break_handler(nullptr);
  script_reset();
}

TEST(InputPump, MouseStartWithoutDriverSaysSoAndTakesOneKey) {
  key_reset_state();
  text_mode_show(true);
  text_reset();
  load("key a\nkey b\n");
  // With no driver, mouse_start writes its message, takes a key and returns 0. That key is 'a', so
  // 'b' must be the next one read.
  mouse_set_present(false);
  EXPECT_EQ(mouse_start(0), 0);
  mouse_set_present(true);
  std::string row;
  // The low byte of a cell is its character; the mask drops the rest. The rfind from position 0
  // below is a prefix test, so blanks after the message do not matter.
  for (int c = 0; c < TEXT_COLS; ++c) row += (char)(text_cell(c, 0) & 0xFF);
  EXPECT_EQ(row.rfind("Mouse not active.  Press any key to continue.", 0), 0u) << row;
  EXPECT_EQ(key_read(), 'b') << "one key was taken";
  EXPECT_NE(mouse_start(0), 0);
  EXPECT_EQ(mouse_show_count(), 0) << "shown";
  script_reset();
}

// The PNG holds exactly the page's colours where the pointer is not.
void expect_png_is(const std::string& path, const std::vector<uint8_t>& want, int w, int h) {
  int pw = 0, ph = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(png_read_rgb(path, &pw, &ph, &rgb)) << path;
  ASSERT_EQ(pw, w);
  ASSERT_EQ(ph, h);
  int bad = 0;
  // Stops after five bad pixels, so that a wholly wrong picture does not flood the log. The size
  // checks above keep the indexes in step with the page.
  for (int i = 0; i < w * h && bad < 5; ++i) {
    uint8_t r, g, b;
    // The page holds one palette index per pixel and the PNG three colour bytes, so the comparison
    // depends on the palette in force at the time of the call.
    gfx_palette_rgb(want[i], &r, &g, &b);
    if (rgb[i * 3] != r || rgb[i * 3 + 1] != g || rgb[i * 3 + 2] != b) {
      ++bad;
      ADD_FAILURE() << "pixel " << i % w << "," << i / w << " is not colour " << (int)want[i];
    }
  }
}

TEST(Snapshot, GraphicsPngEqualsThePageAndThePointerStaysOut) {
  setenv("TVX_VIDEO", "headless", 1);
  tvxtest::temp_dir tmp("tvx_display");
  std::string dir = tmp.path;
  setenv("TVX_SNAPDIR", dir.c_str(), 1);
  ASSERT_EQ(graphics_open(), 1);
  setfillstyle(SOLID_FILL, RED);
  bar(0, 0, 639, 349);
  for (int c = 0; c < 16; ++c) {
    setfillstyle(SOLID_FILL, c);
    // Sixteen bars of 40 pixels fill the 640 columns exactly, the last from 600 to 639, so every
    // palette colour is compared.
    bar(c * 40, 100, c * 40 + 39, 140);
  }
  mouse_reset_state();
  int b;
  mouse_reset(&b);
  // Copied before the pointer is shown; the later checks all compare against this copy.
  std::vector<uint8_t> page(gfx_page(0), gfx_page(0) + SCREEN_W * SCREEN_H);
  display_snap("hidden");
  expect_png_is(dir + "/hidden.png", page, SCREEN_W, SCREEN_H);

  mouse_show();
  mouse_event_move(200, 120);
  display_snap("shown");
  EXPECT_EQ(std::vector<uint8_t>(gfx_page(0), gfx_page(0) + SCREEN_W * SCREEN_H), page)
      << "the pointer is never drawn into page memory";
  std::vector<uint8_t> with = page;
  mouse_draw_pointer(with.data(), 0);
  // Proves that the pointer changes some pixels. Otherwise the next check would also pass for a
  // snapshot without a pointer.
  EXPECT_NE(with, page);
  expect_png_is(dir + "/shown.png", with, SCREEN_W, SCREEN_H);
  EXPECT_FALSE(fs::exists(dir + "/shown.txt"));

  // The shown page, not the active one.
  setactivepage(1);
  setfillstyle(SOLID_FILL, GREEN);
  // Fills page 1 while page 0 is still the one shown, so the snapshot must match the earlier copy
  // and contain no green fill.
  bar(0, 0, 639, 349);
  mouse_hide();
  display_snap("visual");
  expect_png_is(dir + "/visual.png", page, SCREEN_W, SCREEN_H);
  setactivepage(0);
  closegraph();
  fs::remove_all(dir);
}

TEST(Snapshot, TextModeWritesPictureAndLines) {
  setenv("TVX_VIDEO", "headless", 1);
  tvxtest::temp_dir tmp("tvx_display");
  std::string dir = tmp.path;
  setenv("TVX_SNAPDIR", dir.c_str(), 1);
  mouse_reset_state();
  text_mode_show(true);
  text_reset();
  text_write("hello   \r\n  second line\r\n");
  display_snap("text");
  std::vector<uint8_t> pic(640 * 400);
  text_render(pic.data());
  expect_png_is(dir + "/text.png", pic, 640, 400);
  std::string txt = read_all(dir + "/text.txt");
  // The blanks after "hello" are dropped and those before "second" are kept: 6 + 14 = 20
  // characters with the line ends.
  EXPECT_EQ(txt.substr(0, 20), "hello\n  second line\n");
  // One line end for each of the 25 screen rows, empty rows included.
  EXPECT_EQ(std::count(txt.begin(), txt.end(), '\n'), 25);
  fs::remove_all(dir);
}

TEST(Process, FailedReplacementReturnsAndTheDisplayReopens) {
  setenv("TVX_VIDEO", "headless", 1);
  std::string dir = program_dir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // The directory ends in a slash, so names are appended directly. This also ties the test to the
  // name of its own executable.
  EXPECT_TRUE(fs::exists(dir + "platform_display_tests"));
  // Cleared so that ENOENT can only come from the call below.
  errno = 0;
  EXPECT_EQ(replace_process("tvx_no_such_program", {"bbsmode"}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(display_open()) << "the program goes on and may draw again";
}

// ------------------------------------------------- the demo as a child

struct run_result { int status; std::string err; };

run_result run_demo(const std::string& dir, const std::string& script, const std::string& extra_env = "",
                    const std::string& video = "headless") {
  std::ofstream(dir + "/script.txt") << script;
  // TVX_SCRIPT_POS is removed so that no inherited value reaches the demo. extra_env follows the
  // defaults because the later of two assignments to env wins, which lets a test replace
  // TVX_SCRIPT. A demo that hangs is ended by timeout with status 124.
  std::string cmd = "cd '" + dir + "' && env -u TVX_SCRIPT_POS TVX_VIDEO=" + video + " TVX_SCRIPT=script.txt TVX_SNAPDIR=. " +
                    "TVX_SEED=1 SDL_AUDIODRIVER=dummy " + extra_env + " timeout 60 '" +
                    TVX_BIN_DIR + "/tvxdemo' > out.txt 2> err.txt";
  int rc = std::system(cmd.c_str());
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_all(dir + "/err.txt")};
}

TEST(DemoProgram, MalformedScriptIsStatus2NamingTheLine) {
  tvxtest::temp_dir tmp("tvx_display");
  std::string dir = tmp.path;
  run_result r = run_demo(dir, "move 1 2\n# fine\nclick 5\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
  r = run_demo(dir, "", "TVX_SCRIPT=missing.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("missing.txt"), std::string::npos) << r.err;
  fs::remove_all(dir);
}

TEST(DemoProgram, UsedUpScriptIsStatus3WithEndSnapshot) {
  tvxtest::temp_dir tmp("tvx_display");
  std::string dir = tmp.path;
  run_result r = run_demo(dir, "move 100 100\nclick 200 150\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("input script ended"), std::string::npos) << r.err;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(png_read_rgb(dir + "/end.png", &w, &h, &rgb));
  EXPECT_EQ(w, 640);
  // A height of 350 shows that the snapshot was taken in graphics mode; the text screen gives 400.
  EXPECT_EQ(h, 350);
  fs::remove_all(dir);
}

TEST(DemoProgram, ScriptGoesOnAcrossProcessReplacement) {
  tvxtest::temp_dir tmp("tvx_display");
  std::string dir = tmp.path;
  run_result r = run_demo(dir, "key c\nwait 100000000\nkey x\nkey c\nkey t\nsnap after\nkey ESC\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The skipped time goes on in the new program: its calendar is a day on.
  long before = 0, after = 0;
  EXPECT_EQ(std::sscanf(read_all(dir + "/out.txt").c_str(), "local_now %ld\nlocal_now %ld", &before, &after), 2);
  // The script's wait of 100000000 ms is 100000 s, a little over a day. The upper bound allows 100
  // s for the run itself. Both values are in one out.txt because replacing a process keeps its
  // redirected output.
  EXPECT_GE(after - before, 100000);
  EXPECT_LT(after - before, 100100);
  std::string txt = read_all(dir + "/after.txt");
  EXPECT_NE(txt.find("tvxdemo text screen"), std::string::npos) << txt;
  EXPECT_NE(txt.find("started as: replaced"), std::string::npos) << txt;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(png_read_rgb(dir + "/after.png", &w, &h, &rgb));
  EXPECT_EQ(h, 400);
  fs::remove_all(dir);
}

TEST(DemoProgram, NoDisplayIsAGraphicErrorAfterAKey) {
  tvxtest::temp_dir tmp("tvx_display");
  std::string dir = tmp.path;
  run_result r = run_demo(dir, "key a\n", "SDL_VIDEODRIVER=nosuchdriver", "sdl");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("graphic error: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nosuchdriver"), std::string::npos) << "names SDL's error: " << r.err;
  // The script holds exactly one key. Had the program asked for more input, it would have ended
  // with this message and status 3.
  EXPECT_EQ(r.err.find("input script ended"), std::string::npos) << "the key was taken: " << r.err;
  fs::remove_all(dir);
}

TEST(DemoProgram, HeadlessSoundsGoToTheLog) {
  tvxtest::temp_dir tmp("tvx_display");
  std::string dir = tmp.path;
  run_result r = run_demo(dir, "key b\nkey r\nkey ESC\n", "TVX_SOUNDLOG=sound.log");
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream f(dir + "/sound.log");
  long long start, ms;
  int hz;
  std::vector<int> tones;
  while (f >> start >> hz >> ms) tones.push_back(hz);
  ASSERT_GE(tones.size(), 2u);
  EXPECT_EQ(tones[0], 500);
  // Integer division, so the expected tone is 19.
  EXPECT_EQ(tones[1], 1193180 / 60000);
  fs::remove_all(dir);
}

}  // namespace
