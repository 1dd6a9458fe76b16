// Script parsing: every command, the expansion of click and drag, key
// names both ways, and malformed lines naming their line number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/script.h"

using namespace platform;

namespace {

// A failed parse is reported with its text and message but does not end the calling test, so
// callers assert the number of steps before they index into them.
std::vector<script_step> parse_ok(const std::string& text) {
  std::vector<script_step> steps;
  std::string err;
  EXPECT_TRUE(script_parse(text, &steps, &err)) << text << ": " << err;
  return steps;
}

TEST(ScriptParse, CommandsBecomeSteps) {
  auto s = parse_ok(
      "# a comment\n"
      "\n"
      "move 10 20\n"
      "press right 1 2   # trailing comment\n"
      "release 639 399\r\n"
      "wait 120000\n"
      "snap board_1\n"
      "key ESC\n"
      "key #\n"
      "key alt-q\n"
      "key F10\n");
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(s[0].ev.kind, IN_MOVE);
  EXPECT_EQ(s[0].ev.x, 10);
  EXPECT_EQ(s[0].ev.y, 20);
  EXPECT_EQ(s[0].line, 3);
  EXPECT_EQ(s[1].ev.kind, IN_PRESS);
  EXPECT_EQ(s[1].ev.button, 1);
  EXPECT_EQ(s[2].ev.kind, IN_RELEASE);
  // No button was named, which means button 0; the CR before the line's LF does not spoil the last
  // number.
  EXPECT_EQ(s[2].ev.button, 0);
  EXPECT_EQ(s[2].ev.x, 639);
  EXPECT_EQ(s[3].kind, STEP_WAIT);
  EXPECT_EQ(s[3].ms, 120000);
  EXPECT_EQ(s[4].kind, STEP_SNAP);
  EXPECT_EQ(s[4].name, "board_1");
  EXPECT_EQ(s[5].ev.ascii, 27);
  // A '#' standing as the key's name is the key itself, not the start of a comment.
  EXPECT_EQ(s[6].ev.ascii, '#');
  EXPECT_EQ(s[7].ev.ascii, 0);
  EXPECT_EQ(s[7].ev.scan, 16);  // Alt-Q
  EXPECT_EQ(s[7].line, 10);
  EXPECT_EQ(s[8].ev.scan, SC_F10);
}

TEST(ScriptParse, ClickTypeAndDragExpand) {
  // One line becomes three steps at the same point: the move comes first, so the pointer is there
  // before the press.
  auto click = parse_ok("click right 5 6\n");
  ASSERT_EQ(click.size(), 3u);
  EXPECT_EQ(click[0].ev.kind, IN_MOVE);
  EXPECT_EQ(click[1].ev.kind, IN_PRESS);
  EXPECT_EQ(click[2].ev.kind, IN_RELEASE);
  for (auto& st : click) EXPECT_EQ(st.ev.x, 5);
  EXPECT_EQ(click[1].ev.button, 1);

  auto typed = parse_ok("type  a#b \n");  // after the single blank, literally
  std::string got;
  for (auto& st : typed) got += (char)st.ev.ascii;
  EXPECT_EQ(got, " a#b ");

  auto drag = parse_ok("drag 0 0 20 4\n");
  ASSERT_GE(drag.size(), 4u);
  EXPECT_EQ(drag.front().ev.kind, IN_PRESS);
  EXPECT_EQ(drag.back().ev.kind, IN_RELEASE);
  EXPECT_EQ(drag.back().ev.x, 20);
  EXPECT_EQ(drag.back().ev.y, 4);
  // Starts at the drag's own x. The loop leaves out the press and the release at the ends, so px
  // follows the moves alone: 20 pixels in parts of at most 8 take three or more of them.
  int px = 0;
  for (size_t i = 1; i + 1 < drag.size(); ++i) {
    EXPECT_EQ(drag[i].ev.kind, IN_MOVE);
    EXPECT_LE(drag[i].ev.x - px, 8) << "moves of at most 8 pixels";
    px = drag[i].ev.x;
  }
  // The last move already reaches the end point, so the release does not have to carry the pointer
  // there.
  EXPECT_EQ(px, 20);
}

TEST(ScriptParse, MalformedLinesNameTheLine) {
  struct bad { const char* text; int line; };
  const bad cases[] = {
      {"jump 1 2\n", 1},
      {"move 1\n", 1},
      {"move 1 2 3\n", 1},
      {"move -1 2\n", 1},
      {"move 640 2\n", 1},
      {"move 1 400\n", 1},
      {"move x 2\n", 1},
      {"# ok\nclick middle 1 2\n", 2},
      {"move 1 1\n\npress 1\n", 3},
      {"drag 1 2 3\n", 1},
      {"wait\n", 1},
      {"wait -5\n", 1},
      {"wait 10ms\n", 1},
      {"key\n", 1},
      {"key NOSUCHKEY\n", 1},
      {"key ALT-1\n", 1},
      {"type\n", 1},
      {"snap\n", 1},
      {"snap ../escape\n", 1},
      {"snap .hidden\n", 1},
      {"snap a b\n", 1},
  };
  for (const bad& c : cases) {
    std::vector<script_step> steps;
    std::string err;
    EXPECT_FALSE(script_parse(c.text, &steps, &err)) << c.text;
    EXPECT_EQ(err.rfind("line " + std::to_string(c.line) + ":", 0), 0u) << c.text << " -> " << err;
    // A failure leaves no steps at all, not even those of good lines before the bad one, as the
    // "move 1 1" ahead of "press 1" shows.
    EXPECT_TRUE(steps.empty());
  }
}

TEST(ScriptKeys, NamesBothWays) {
  // In this table a key has either an ASCII code with scan 0, or ASCII 0 with a scan code. Names
  // are read in any case ("enter", "shift-pgdn"), but a single letter keeps its own: "a" and "Z"
  // are different characters from "A" and "z".
  struct named { const char* name; int ascii, scan; };
  const named cases[] = {
      {"ESC", 27, 0},         {"enter", 13, 0},      {"BACKSPACE", 8, 0},   {"TAB", 9, 0},
      {"DEL", 0, SC_DEL},     {"INS", 0, SC_INS},    {"HOME", 0, SC_HOME},  {"END", 0, SC_END},
      {"PGUP", 0, SC_PGUP},   {"PGDN", 0, SC_PGDN},  {"UP", 0, SC_UP},      {"DOWN", 0, SC_DOWN},
      {"LEFT", 0, SC_LEFT},   {"RIGHT", 0, SC_RIGHT}, {"F1", 0, 59},        {"F10", 0, 68},
      {"ALT-A", 0, 30},       {"ALT-B", 0, 48},      {"ALT-Z", 0, 44},      {"ALT-M", 0, 50},
      {"CTRL-X", 24, 0},      {"SPACE", 32, 0},      {"a", 'a', 0},         {"Z", 'Z', 0},
      {"SHIFT-PGUP", 0, SC_SHIFT_PGUP}, {"shift-pgdn", 0, SC_SHIFT_PGDN}, {"SHIFT-INS", 0, SC_SHIFT_INS},
  };
  for (const named& c : cases) {
    // -1 is in neither column of the table, so a value that key_from_name left unset would show
    // up, even where 0 is expected.
    int a = -1, s = -1;
    ASSERT_TRUE(key_from_name(c.name, &a, &s)) << c.name;
    EXPECT_EQ(a, c.ascii) << c.name;
    EXPECT_EQ(s, c.scan) << c.name;
    // What a recording writes reads back as the same key.
    std::string n = key_to_name(a, s);
    int a2 = -1, s2 = -1;
    ASSERT_TRUE(key_from_name(n, &a2, &s2)) << n;
    EXPECT_EQ(a2, a);
    EXPECT_EQ(s2, s);
  }
  EXPECT_EQ(alt_scan_code('q'), 16);
  // 0 means no Alt code; the parser likewise refuses "key ALT-1".
  EXPECT_EQ(alt_scan_code('1'), 0);
}

TEST(ScriptRunning, WaitsArePassedInParts) {
  std::string err;
  ASSERT_TRUE(script_load_text("wait 1000\nkey a\n", &err)) << err;
  EXPECT_EQ(script_wait_left(), 1000);
  // Using part of a wait leaves the script on the same step: 1000 - 300 = 700 ms remain.
  script_wait_use(300);
  EXPECT_EQ(script_wait_left(), 700);
  EXPECT_EQ(script_position(), 0u);
  // More than the 700 ms left ends the wait and moves on by one step; the surplus does not use up
  // the key that follows.
  script_wait_use(5000);
  EXPECT_EQ(script_position(), 1u);
  ASSERT_NE(script_peek(), nullptr);
  EXPECT_EQ(script_peek()->ev.ascii, 'a');
  script_advance();
  EXPECT_EQ(script_peek(), nullptr);
  // The loaded script is held outside this test, so it is dropped here rather than left active for
  // the next one.
  script_reset();
  EXPECT_FALSE(script_active());
}

TEST(ScriptRecording, ReadsBackAsTheSameInput) {
  char tmpl[] = "/tmp/tvx_record_XXXXXX";
  // mkstemp creates the file and hands back an open descriptor; just the name is needed, since
  // record_open opens it by path.
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(record_open(tmpl));
  // The events start zeroed, so fields that a kind does not use, such as x and y of a key, can
  // still be compared after reading back.
  std::vector<input_event> evs(9, input_event{});
  evs[0].kind = IN_MOVE, evs[0].x = 12, evs[0].y = 34;
  evs[1].kind = IN_PRESS, evs[1].x = 12, evs[1].y = 34, evs[1].button = 1;
  evs[2].kind = IN_RELEASE, evs[2].x = 13, evs[2].y = 35, evs[2].button = 1;
  evs[3].kind = IN_KEY, evs[3].ascii = ' ';
  evs[4].kind = IN_KEY, evs[4].ascii = 0, evs[4].scan = alt_scan_code('x');
  evs[5].kind = IN_BREAK;
  evs[6].kind = IN_WHEEL, evs[6].wheel = 1;
  evs[7].kind = IN_WHEEL, evs[7].wheel = -1;
  evs[8].kind = IN_CLOSE;
  // The times are passed in, so nothing has to sleep. The gap from 1010 to 1500 is the one long
  // enough to become a wait; those of 10 and 20 ms are not written.
  const int64_t at[] = {1000, 1010, 1500, 1520, 1530, 1540, 1550, 1560, 1570};
  for (size_t i = 0; i < evs.size(); ++i) record_event(evs[i], at[i]);
  // The recording is closed before the file is read, so that all of it is there.
  record_close();
  std::ifstream f(tmpl);
  std::stringstream text;
  text << f.rdbuf();
  std::remove(tmpl);
  std::vector<script_step> steps;
  std::string err;
  ASSERT_TRUE(script_parse(text.str(), &steps, &err)) << err << "\n" << text.str();
  // One step for each event plus the single wait, which stands at index 2, between the press and
  // the release.
  ASSERT_EQ(steps.size(), evs.size() + 1) << text.str();
  EXPECT_EQ(steps[2].kind, STEP_WAIT) << "a pause of 490 ms";
  EXPECT_EQ(steps[2].ms, 490);
  for (size_t i = 0, j = 0; i < evs.size(); ++i, ++j) {
    // Steps over the wait, so that j stays on the step that belongs to event i.
    if (steps[j].kind == STEP_WAIT) ++j;
    const input_event& e = steps[j].ev;
    EXPECT_EQ(e.kind, evs[i].kind) << i;
    EXPECT_EQ(e.x, evs[i].x) << i;
    EXPECT_EQ(e.y, evs[i].y) << i;
    EXPECT_EQ(e.button, evs[i].button) << i;
    EXPECT_EQ(e.ascii, evs[i].ascii) << i;
    EXPECT_EQ(e.scan, evs[i].scan) << i;
    EXPECT_EQ(e.wheel, evs[i].wheel) << i;
  }
}

TEST(ScriptRecording, KeysOfASecretPromptAreLeftOut) {
  char tmpl[] = "/tmp/tvx_record_XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(record_open(tmpl));
  input_event k{};
  k.kind = IN_KEY;
  k.ascii = 'a';
  record_event(k, 100);
  // From here until record_secret(false) key events leave no trace of their characters, while
  // other events are still written.
  record_secret(true);
  for (char c : std::string("hunter2\r")) {
    k.ascii = static_cast<uint8_t>(c);
    record_event(k, 200);
  }
  input_event click{};
  click.kind = IN_PRESS;
  click.x = 5, click.y = 6;
  record_event(click, 210);  // the mouse is not part of the secret
  record_secret(false);
  k.ascii = 'b';
  record_event(k, 220);
  record_close();
  std::ifstream f(tmpl);
  std::stringstream text;
  text << f.rdbuf();
  std::remove(tmpl);
  // Looks for the keys both as one run of text and, below, as single key commands.
  EXPECT_EQ(text.str().find("hunter"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("key h"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("# a password was typed here"), std::string::npos) << text.str();
  std::vector<script_step> steps;
  std::string err;
  ASSERT_TRUE(script_parse(text.str(), &steps, &err)) << err << "\n" << text.str();
  // The wait comes from the pause between 'a' at 100 and the click at 210; the 10 ms before 'b'
  // give none. The note about the password is a script comment, so it parses to no step.
  ASSERT_EQ(steps.size(), 4u) << text.str();  // a, wait, press, b
  EXPECT_EQ(steps[0].ev.ascii, 'a');
  EXPECT_EQ(steps[2].ev.kind, IN_PRESS);
  EXPECT_EQ(steps[3].ev.ascii, 'b');
}

}  // namespace
