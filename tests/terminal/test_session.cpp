// The session's pieces without a screen: the door's greeting found however
// the stream is split, the door's answer to the hand-shake told apart from
// the dots of the texts before it, and the dialing directory's file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "terminal/dialdir.h"
#include "terminal/session.h"
#include "terminal/zmodem.h"

using namespace terminal;

namespace {

// The greeting as the door sends it, after a BBS menu.
const std::string kStream =
    "\x1b[1;33mMain menu.\r\n G) Games\r\n\x1b[0mSelect: G\r\n"
    "\r\nBackgammon is played here with its own free graphical terminal program,\r\n"
    "tvxterm, or in a browser on this BBS's web page. If you do not have tvxterm\r\n"
    "yet, press q to go back to the BBS and download TVXTERM1.ZIP from its files.\r\n"
    "With tvxterm, just wait: the game starts by itself. With another program\r\n"
    "over a modem, go to a shell and run the script termsetup wrote, called\r\n"
    "TVX to start the Backgammon terminal program.\r\n";

// The full stop matters to the search: "program" occurs twice earlier in the stream, once before a
// comma and once before a line end, so the first "program." is the one that closes the greeting.
size_t greeting_end() { return kStream.find("program.") + std::strlen("program."); }

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(GreetingWatch, FoundWhereverTheStreamIsSplitInTwo) {
  // Both ends of the range are meant: cut 0 and cut at the full size each hand the watch an empty
  // piece, which must neither match nor disturb its state.
  for (size_t cut = 0; cut <= kStream.size(); cut++) {
    greeting_watch w;
    size_t end = 0;
    bool first = greeting_feed(&w, bytes(kStream), cut, &end);
    size_t at = end;
    if (!first) {
      ASSERT_TRUE(greeting_feed(&w, bytes(kStream) + cut, kStream.size() - cut, &end)) << cut;
      // The watch reports the end as an offset into the piece it was just given, so a match in the
      // second piece needs the cut added to become a place in the whole stream.
      at = cut + end;
    }
    EXPECT_EQ(at, greeting_end()) << "cut at " << cut;
  }
}

TEST(GreetingWatch, FoundFedOneByteAtATime) {
  greeting_watch w;
  size_t found = 0, end = 0;
  // With pieces of one byte the offset past the match is 1, so i + end is the place just after the
  // full stop. A later, second match would overwrite found and fail the comparison.
  for (size_t i = 0; i < kStream.size(); i++)
    if (greeting_feed(&w, bytes(kStream) + i, 1, &end)) found = i + end;
  EXPECT_EQ(found, greeting_end());
}

// A byte that breaks a match must be tried again as the start of a new one: in "TVXTVX to start"
// the second T is wrong after "TVX" yet begins the real text. The last case gives its length, 46,
// because a string built from the bare literal would end at the NUL and never test the bytes after
// it.
TEST(GreetingWatch, NearMissesAndRestartsInsideTheText) {
  struct { std::string text; bool found; } cases[] = {
      {"TVX to start the Backgammon terminal program", false},          // no full stop yet
      {"TVX to start the backgammon terminal program.", false},         // letter case matters
      {"TVX to TVX to start the Backgammon terminal program.", true},   // restarts after a false start
      {"TVX to start the BackgaTVX to start the Backgammon terminal program.", true},
      {"TVXTVX to start the Backgammon terminal program.", true},
      {std::string("TVX to start the Back\0gammon terminal program.", 46), false},
  };
  for (const auto& c : cases) {
    greeting_watch w;
    size_t end = 0;
    EXPECT_EQ(greeting_feed(&w, bytes(c.text), c.text.size(), &end), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(end, c.text.size()) << c.text;
    }
  }
}

// The candidates the scanner marks in a stream: offsets of the dots that
// could be the door's answer.
std::string candidates(const std::string& s) {
  answer_scan scan;
  std::string marks;
  // One mark is added per byte, so the marks are as long as the stream and the column of a '^' is
  // the offset of its dot.
  for (char c : s) marks += answer_byte(&scan, static_cast<uint8_t>(c)) ? '^' : ' ';
  return marks;
}

// A fresh scan counts as being at the start of a line. Each byte is judged before the next is
// seen, so the first dot of an ellipsis is still marked and only the dots after it are refused; a
// mark is therefore a candidate, not yet the answer.
TEST(AnswerScan, OnlyADotAtTheStartOfALineIsACandidate) {
  struct { std::string stream, marks; } cases[] = {
      {".", "^"},                                    // the answer alone on the line
      {"\r\n.", "  ^"},                              // after the greeting's line end
      {"program.\r\n.", "          ^"},
      {"TVXTERM1.ZIP so.  Otherwise", "                           "},
      {"VEL.\r\n\n.", "       ^"},                   // after the "Looking for" line
      {"\r\n...", "  ^  "},                          // an ellipsis is text
  };
  for (const auto& c : cases) EXPECT_EQ(candidates(c.stream), c.marks) << c.stream;
  std::string greeting = kStream;
  EXPECT_EQ(candidates(greeting).find('^'), std::string::npos);
}

}  // namespace

// ---- the dialing directory's file ----

namespace {

// The last word of a line is the address and the words before it, joined by single blanks, are the
// name. A line with one word, no host or a port that is not a number is kept as text and takes no
// entry index, so "Spaced Name" is entry 2. Writing ends each line with \n alone: a \r is dropped,
// and a last line without an end gains one.
TEST(DialDirectory, EntriesAreNameThenAddressAndEverythingElseIsKept) {
  const std::string text =
      "# my BBSes\r\n"
      "Dark Realm BBS   darkrealm.example.org:2323\r\n"
      "\r\n"
      "Home ssh://me@10.0.0.2:2222\n"
      "just-one-word\n"
      "Broken telnet://:23\n"
      "Bad port host.example:abc\n"
      "\tSpaced\t  Name \t bbs.example.org  \n"
      "Last line without end telnet://last.example:23";
  dial_directory d = dial_parse(text);
  ASSERT_EQ(d.entries(), 4);
  struct { const char* name; const char* address; } want[] = {
      {"Dark Realm BBS", "darkrealm.example.org:2323"},
      {"Home", "ssh://me@10.0.0.2:2222"},
      {"Spaced Name", "bbs.example.org"},
      {"Last line without end", "telnet://last.example:23"},
  };
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(d.entry(i)->name, want[i].name) << i;
    EXPECT_EQ(d.entry(i)->address, want[i].address) << i;
  }
  EXPECT_EQ(d.entry(4), nullptr);
  // Written back: every line that was not an entry exactly as it was.
  EXPECT_EQ(dial_format(d),
            "# my BBSes\n"
            "Dark Realm BBS darkrealm.example.org:2323\n"
            "\n"
            "Home ssh://me@10.0.0.2:2222\n"
            "just-one-word\n"
            "Broken telnet://:23\n"
            "Bad port host.example:abc\n"
            "Spaced Name bbs.example.org\n"
            "Last line without end telnet://last.example:23\n");
  // Read again, nothing changes.
  EXPECT_EQ(dial_format(dial_parse(dial_format(d))), dial_format(d));
}

TEST(DialDirectory, HostileBytesNeverBecomeEntries) {
  // The lengths are explicit for the NUL line too: 18 bytes take in the NUL and everything after
  // it. Such lines are refused as entries but must come back unchanged, so that saving the
  // directory does not lose them.
  std::string text = "Bell\x07 host.example\nName host\x1b[2J\n" + std::string(5000, 'x') + " host.example\n" +
                     std::string("Nul\0 host.example\n", 18);
  dial_directory d = dial_parse(text);
  EXPECT_EQ(d.entries(), 0);
  EXPECT_EQ(dial_format(d), text);
}

TEST(DialDirectory, ChecksWhatTheCallerTypes) {
  // A name of exactly DIAL_NAME_MAX bytes passes and one more fails. An address with a blank
  // cannot be allowed, since the file takes just the last word as the address: "My BBS two words"
  // would read back with the address "words".
  struct { std::string name, address; bool ok; } cases[] = {
      {"My BBS", "bbs.example.org", true},
      {"My BBS", "ssh://me@bbs.example.org:22", true},
      {"", "bbs.example.org", false},
      {std::string(DIAL_NAME_MAX, 'n'), "bbs.example.org", true},
      {std::string(DIAL_NAME_MAX + 1, 'n'), "bbs.example.org", false},
      {"My BBS", "two words", false},
      {"My BBS", "", false},
      {"My BBS", "bbs.example.org:abc", false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(dial_check(c.name, c.address, &error), c.ok) << c.name << " / " << c.address;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(DialDirectory, SavedThroughATemporaryFileSoAFailedWriteKeepsTheOld) {
  std::string path = "/tmp/tvx_dial_" + std::to_string(getpid()) + ".txt";
  dial_directory d = dial_parse("Old one old.example\n");
  std::string error;
  ASSERT_TRUE(dial_save(path, d, &error)) << error;
  dial_directory back;
  ASSERT_TRUE(dial_load(path, &back));
  EXPECT_EQ(back.entry(0)->address, "old.example");
  d.entry(0)->address = "new.example";
  // The second save meets a full disk while writing. The failure is reset straight after it, so
  // that it cannot reach the loads below or another test.
  platform::files_fail(platform::FOP_WRITE, 1, ENOSPC);
  EXPECT_FALSE(dial_save(path, d, &error));
  platform::files_fail_reset();
  EXPECT_NE(error.find(path), std::string::npos);
  ASSERT_TRUE(dial_load(path, &back));
  EXPECT_EQ(back.entry(0)->address, "old.example");
  std::remove(path.c_str());
  // The directory still holds the entry of the load before; a load that fails must empty it, not
  // leave the old entries behind.
  EXPECT_FALSE(dial_load(path, &back));
  EXPECT_EQ(back.entries(), 0);
}

// The host key question: the fingerprint is never cut, no line is longer
// than the screen, and the words come back as they were.
TEST(WrapWords, BreaksAtSpacesOnly) {
  const std::string fp = "SHA256:9xQ1mK0vJcB2p8XyQe5T7rN3aW6sDfGhJkLzXcVbNm4";
  const std::string q = "The host ssh://anna@bbs.example.org:2222 is not known. Its key fingerprint is " + fp +
                        " (ssh-ed25519). Trust it and go on? (y/n)";
  for (int col : {0, 10, 60}) {
    SCOPED_TRACE(col);
    std::string w = wrap_words(q, col);
    EXPECT_NE(w.find(fp), std::string::npos) << w;
    std::string joined;
    size_t from = 0;
    // Only the first line shares its row with what already stands before column col; the lines
    // after it start at column 0.
    int first = col;
    for (size_t at; from <= w.size(); from = at + 2) {
      at = w.find("\r\n", from);
      if (at == std::string::npos) at = w.size();
      std::string line = w.substr(from, at - from);
      EXPECT_LT(first + static_cast<int>(line.size()), 80) << line;
      // A break replaces exactly one blank, so joining the lines with one blank must give back the
      // question. A blank left at a line's end would show up here as two.
      joined += (joined.empty() ? "" : " ") + line;
      first = 0;
      if (at == w.size()) break;
    }
    EXPECT_EQ(joined, q);
  }
}

// A ZMODEM send's start is found wherever the stream is split; rz's report
// becomes the progress bar.
TEST(Zmodem, StartFoundAcrossSplitsAndReportRead) {
  // The literal is split after \x18 because a hex escape takes in all hex digits that follow, and
  // the B would become part of it.
  const std::string stream = "Sending by ZMODEM: a.zip\r\n***\x18" "B00000000000000\r\x8a\x11";
  // Of the three stars the first is still text: the start is the second one, at offset 27.
  const size_t at = stream.find("**\x18") ;
  for (size_t cut = 0; cut <= stream.size(); cut++) {
    zmodem_watch w;
    size_t start = 99;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(stream.data());
    bool found = zmodem_feed(&w, b, cut, &start);
    if (!found) {
      ASSERT_TRUE(zmodem_feed(&w, b + cut, stream.size() - cut, &start)) << cut;
      // The start is counted from the piece being fed, so a cut at 20 gives 27 - 20 = 7. When the
      // cut falls inside the start sequence, its beginning went by in the first piece and has no
      // offset in this one, so none is checked.
      if (cut <= at) {
        EXPECT_EQ(start, at - cut) << cut;
      }
    } else {
      EXPECT_EQ(start, at) << cut;
    }
  }
  zmodem_watch plain;
  size_t start = 0;
  // Two near misses in 13 bytes: stars and B00 without the \x18, then a full "**\x18" followed by
  // A instead of B.
  EXPECT_FALSE(zmodem_feed(&plain, reinterpret_cast<const uint8_t*>("** B00 **\x18" "A00"), 13, &start));

  zmodem_progress p;
  std::string pending;
  const std::string report = "rz waiting to receive.\rReceiving: a.zip\n\rBytes received:  150000/ 300000   BPS:99 ETA 00:00  \r";
  // The report's lines end in \r or in \n\r, and the waiting line must not count as a file.
  zmodem_take_report(&p, &pending, report.data(), report.size());
  EXPECT_EQ(p.files, 1);
  EXPECT_EQ(p.name, "a.zip");
  EXPECT_EQ(p.done, 150000);
  EXPECT_EQ(p.size, 300000);
  // 150000 of 300000 bytes is 50%, so half of the bar's cells are filled.
  EXPECT_EQ(zmodem_bar(p), "Receiving a.zip                          [###############...............]  50%");
}

}  // namespace

