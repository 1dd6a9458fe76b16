// The session's byte scanners: the door's greeting found however the
// stream is split, and the door's answer to the hand-shake told apart from
// the dots of the texts before it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "terminal/session.h"

using namespace terminal;

namespace {

// The greeting as the door sends it, after a BBS menu.
const std::string kStream =
    "\x1b[1;33mMain menu.\r\n G) Games\r\n\x1b[0mSelect: G\r\n"
    "\r\nBackgammon is a BBS door game that has it's own free terminal program using \r\n"
    "EGA/VGA graphics and the mouse. If you have not downloaded TVXTERM1.ZIP \r\n"
    "enter q to quit for now and do so.  Otherwise just shell to DOS and enter \r\n"
    "TVX to start the Backgammon terminal program.\r\n";

size_t greeting_end() { return kStream.find("program.") + std::strlen("program."); }

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(GreetingWatch, FoundWhereverTheStreamIsSplitInTwo) {
  for (size_t cut = 0; cut <= kStream.size(); cut++) {
    greeting_watch w;
    size_t end = 0;
    bool first = greeting_feed(&w, bytes(kStream), cut, &end);
    size_t at = end;
    if (!first) {
      ASSERT_TRUE(greeting_feed(&w, bytes(kStream) + cut, kStream.size() - cut, &end)) << cut;
      at = cut + end;
    }
    EXPECT_EQ(at, greeting_end()) << "cut at " << cut;
  }
}

TEST(GreetingWatch, FoundFedOneByteAtATime) {
  greeting_watch w;
  size_t found = 0, end = 0;
  for (size_t i = 0; i < kStream.size(); i++)
    if (greeting_feed(&w, bytes(kStream) + i, 1, &end)) found = i + end;
  EXPECT_EQ(found, greeting_end());
}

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
  for (char c : s) marks += answer_byte(&scan, static_cast<uint8_t>(c)) ? '^' : ' ';
  return marks;
}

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
