/*
 * Drives the text console through pseudo-terminals and pipes: bytes typed at one end must come out
 * as PC key codes, and console calls must come out as escape sequences or plain text. The console
 * is one shared state that con_open points at an input and an output descriptor, -1 standing for
 * none. It has to be closed before its descriptors are, because closing writes to the terminal and
 * restores its settings.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/termcon.h"

using namespace platform;

namespace {

// A pseudo-terminal pair: the console works on the slave, the test types
// and reads on the master.
struct Pty {
  // -1 marks an end that is not open; the destructor skips it.
  int master = -1, slave = -1;
  Pty() {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) master = slave = -1;
  }
  ~Pty() {
    // Comes before the slave is closed, while the settings can still be put back. Tests that have
    // closed the console themselves reach this as a second call.
    con_close();
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  void type(const std::string& s) const {
    // A failed ASSERT returns from this function alone; the calling test carries on.
    ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  std::string output() const {  // everything written so far
    std::string got;
    char buf[4096];
    pollfd p{master, POLLIN, 0};
    // The first 100 ms of silence count as the end of the output. What is read is gone, so a
    // second call gives just what was written since.
    while (poll(&p, 1, 100) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
};

std::vector<int> keys_until_quiet() {
  std::vector<int> k;
  for (;;) {
    // Both a quiet 80 ms and the end of input give a negative value and end the loop.
    int c = con_getch_timeout(80);
    if (c < 0) break;
    k.push_back(c);
  }
  return k;
}

}  // namespace

TEST(Termcon, KeysBecomePcCodes) {
  // A key without a character comes as two values, 0 and then its scan code: "\033[A" (Up) gives
  // 0, 72. In "\033\033[A" the first ESC stands for itself and the second opens the sequence.
  struct { std::string in; std::vector<int> keys; } cases[] = {
      {"a", {'a'}},
      {"\x7f", {8}},             // DEL is Backspace
      {"\x08", {8}},             // Ctrl-H
      {"\r", {13}},
      {"\033[A", {0, 72}}, {"\033[B", {0, 80}}, {"\033[C", {0, 77}}, {"\033[D", {0, 75}},
      {"\033OA", {0, 72}},       // application cursor mode
      {"\033[1;5C", {0, 77}},    // modifiers ignored
      {"\033[H", {0, 71}}, {"\033[F", {0, 79}}, {"\033OH", {0, 71}}, {"\033OF", {0, 79}},
      {"\033[1~", {0, 71}}, {"\033[4~", {0, 79}}, {"\033[7~", {0, 71}}, {"\033[8~", {0, 79}},
      {"\033[2~", {0, 82}}, {"\033[3~", {0, 83}}, {"\033[5~", {0, 73}}, {"\033[6~", {0, 81}},
      {"\033OP", {0, 59}}, {"\033OQ", {0, 60}}, {"\033OR", {0, 61}}, {"\033OS", {0, 62}},
      {"\033[11~", {0, 59}}, {"\033[14~", {0, 62}}, {"\033[15~", {0, 63}},
      {"\033[17~", {0, 64}}, {"\033[18~", {0, 65}}, {"\033[19~", {0, 66}},
      {"\033[20~", {0, 67}}, {"\033[21~", {0, 68}},
      {"\033[[A", {0, 59}}, {"\033[[E", {0, 63}},  // linux console F1, F5
      {"\033h", {0, 35}}, {"\033x", {0, 45}},        // Alt-H, Alt-X
      {std::string(1, '\0'), {0, 3}},                 // Ctrl-@ as the PC gives it
      {"\033[99~x", {'x'}},      // an unknown sequence is dropped, not typed
      {"\033", {27}},            // lone ESC
      {"\033\033[A", {27, 0, 72}},
      {"ab\033[Dc", {'a', 'b', 0, 75, 'c'}},
  };
  for (auto& c : cases) {
    // A fresh pair for each case keeps unread bytes of one from reaching the next.
    Pty p;
    ASSERT_GE(p.master, 0);
    ASSERT_TRUE(con_open(p.slave, p.slave));
    EXPECT_TRUE(con_is_terminal());
    p.type(c.in);
    EXPECT_EQ(keys_until_quiet(), c.keys) << "input " << testing::PrintToString(c.in);
  }
}

TEST(Termcon, KbhitWaitsAndEndOfInput) {
  Pty p;
  ASSERT_TRUE(con_open(p.slave, p.slave));
  EXPECT_EQ(con_kbhit(), 0);
  // 0 means no key came in time; at the end of input the same call gives -1, as checked below.
  EXPECT_EQ(con_key_wait_ms(30), 0);
  EXPECT_EQ(con_getch_timeout(30), -1);
  p.type("\033[5~");
  EXPECT_EQ(con_key_wait_ms(1000), 1);
  // Waiting and asking take nothing away: both halves of Page Up, 0 and 73, are still there to be
  // read.
  EXPECT_NE(con_kbhit(), 0);
  EXPECT_EQ(con_getch(), 0);
  EXPECT_EQ(con_getch(), 73);
  // Keys from a pipe: Enter as LF or CR LF is one 13; end of input is -1.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_TRUE(con_open(fds[0], -1));
  EXPECT_FALSE(con_is_terminal());
  ASSERT_EQ(write(fds[1], "y\nn\r\n", 5), 5);
  // With the writing end closed the reader meets the end of input after five bytes, instead of
  // waiting for more.
  close(fds[1]);
  EXPECT_EQ(keys_until_quiet(), (std::vector<int>{'y', 13, 'n', 13}));
  EXPECT_EQ(con_getch(), -1);
  EXPECT_EQ(con_key_wait_ms(10), -1);
  con_close();
  close(fds[0]);
}

TEST(Termcon, OutputSequences) {
  Pty p;
  ASSERT_TRUE(con_open(p.slave, p.slave));
  con_textattr(0x07);
  con_clrscr();
  con_textcolor(14);  // yellow: brown + bold
  con_puts("Hi\n");
  // Setting two colours yields one sequence, sent with the next character. It begins with 0, which
  // clears yellow's bold. PC and ANSI number colours differently: red 4 becomes 31, blue
  // background 1 becomes 44.
  con_textcolor(4);   // red, bold off again
  con_textbackground(1);
  con_putch('x');
  // 0x8F is the blink bit 0x80, background 0 and foreground 15, which is 7 plus bold: hence
  // 0;1;5;37;40.
  con_textattr(0x8F);  // blinking white on black
  con_printf("%d", 42);
  // Takes column, then row, while the escape sequence has the row first: "\033[5;3H".
  con_gotoxy(3, 5);
  con_clreol();
  EXPECT_EQ(con_wherex(), 3);
  EXPECT_EQ(con_wherey(), 5);
  // Setting a region sends a terminal's cursor home, so the position 5;3 is sent again after each
  // change.
  con_scroll_region(1, 23);
  con_scroll_region(0, 0);
  con_cursor(false);
  con_flush();
  EXPECT_EQ(p.output(),
            "\033[0;37;40m\033[2J\033[H"
            "\033[0;1;33;40mHi\r\n"
            "\033[0;31;44mx"
            "\033[0;1;5;37;40m42"
            "\033[5;3H\033[K"
            "\033[1;23r\033[5;3H"
            "\033[r\033[5;3H"
            "\033[?25l");
  con_close();  // undoes what the console changed
  EXPECT_EQ(p.output(), "\033[?25h\033[0m");
}

TEST(Termcon, CursorTrackingAndPlainText) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_TRUE(con_open(-1, fds[1]));  // not a terminal: plain text, no keyboard
  // Colours, clearing and positioning put no bytes into plain text, though the cursor position is
  // still tracked.
  con_textcolor(12);
  con_clrscr();
  con_puts("ab\r\ncd\n");
  con_gotoxy(10, 3);
  con_puts("e\tf");
  // From column 10, 'e' leads to 11, the tab to the next stop at 17 and 'f' to 18.
  EXPECT_EQ(con_wherex(), 18);
  EXPECT_EQ(con_wherey(), 3);
  EXPECT_EQ(con_getch(), -1);
  con_flush();
  char buf[64] = {};
  // A single read, because the writing end is still open and reading on to the end would block.
  ssize_t n = read(fds[0], buf, sizeof buf - 1);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "ab\ncd\ne\tf");
  con_close();
  close(fds[0]);
  close(fds[1]);
}

TEST(Termcon, TerminalRestoredAtCloseAndAtExit) {
  Pty p;
  termios before{};
  ASSERT_EQ(tcgetattr(p.slave, &before), 0);
  ASSERT_TRUE(con_open(p.slave, p.slave));
  termios raw{};
  tcgetattr(p.slave, &raw);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u);  // Ctrl-C stays the break key
  con_close();
  termios after{};
  tcgetattr(p.slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);

  // Terminal settings belong to the terminal, not to a process, so the parent can see on its own
  // slave what the child left behind.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    con_open(p.slave, p.slave);
    // std::exit does not run the destructors of local objects, so ~Pty cannot be what closes the
    // console in the child.
    std::exit(0);  // no con_close: the exit path restores
  }
  int st = 0;
  waitpid(pid, &st, 0);
  tcgetattr(p.slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

// Whatever a terminal sends, the decoder gives well-formed keys: a byte
// 1-255, or 0 followed by a known scan code; it never stalls.
TEST(Termcon, RandomBytesGiveWellFormedKeys) {
  // ESC and '[' are repeated to make sequences more frequent. About half the input comes from
  // here, the rest is arbitrary bytes; the fixed seed makes a failure repeatable.
  const char alphabet[] = "\033\033\033[[O0123456789;~ABCDEFHPQRSxh\x7f\r\n";
  uint32_t seed = 12345;
  std::string in;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    in += (seed >> 24) & 1 ? alphabet[(seed >> 8) % (sizeof alphabet - 1)]
                           : static_cast<char>((seed >> 8) & 0xFF);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // All 20000 bytes are written before anything reads them, so they must fit in the pipe's buffer
  // (64 KiB by default on Linux); more would block here.
  ASSERT_EQ(write(fds[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  close(fds[1]);
  ASSERT_TRUE(con_open(fds[0], -1));
  const int scans[] = {3, 35, 45, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
  int count = 0;
  for (int k; (k = con_getch()) >= 0; ++count) {
    ASSERT_LE(k, 255);
    if (k == 0) {
      // Input that ended right after the 0 would give -1 here, which is no known scan code and
      // fails.
      int s = con_getch();
      bool known = std::find(std::begin(scans), std::end(scans), s) != std::end(scans) ||
                   (s >= 16 && s <= 50);  // Alt-letters
      ASSERT_TRUE(known) << s;
    }
  }
  // A 0 with its scan code counts as one key; the floor catches a decoder that swallows most of
  // the input.
  EXPECT_GT(count, 5000);
  con_close();
  close(fds[0]);
}
