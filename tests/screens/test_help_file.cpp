// The help file parser on good, odd and damaged files, and the shipped
// tvxhelp3.hlp: its topics, their order and that they fit the viewer.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "game/help_demo.h"
#include "screens/help.h"

using screens::help_text;
using screens::parse_help_topic;

namespace {

std::string lines_of(const help_text& t) {
  std::string out;
  // Words keep their trailing blank; the last word of a topic has none. The
  // blank at a line's end never shows, so the cases compare without it.
  for (int i = 0; i < t.line_count; ++i) {
    std::string l = t.lines[static_cast<size_t>(i)];
    while (!l.empty() && l.back() == ' ') l.pop_back();
    out += "[" + l + "]";
  }
  return out;
}

struct parse_case {
  const char* name;
  std::string bytes;
  char letter;
  int capacity, width;
  const char* lines;  // each line in brackets
  char successor;
  bool found;
};

TEST(HelpParser, TableOfCases) {
  const parse_case cases[] = {
      {"one line", "junk\n@Ihello world\n@V", 'I', 10, 54, "[hello world]", 'V', true},
      {"text before the first mark is ignored", "@ noise\n@Ia b", 'I', 10, 54, "[a b]", 0, true},
      {"a topic ended at once is empty", "@I\n@Xx", 'I', 10, 54, "", 'X', true},
      {"CR LF is a line break", "@Ia\r\nb\r\n\r\nc\r\n@R", 'I', 10, 54, "[a b][][c]", 'R', true},
      {"an empty line ends the paragraph", "@Ione\n\ntwo three\n\nfour", 'I', 10, 54,
       "[one][][two three][][four]", 0, true},
      {"several empty lines give one", "@Ia\n\n\n\nb", 'I', 10, 54, "[a][][b]", 0, true},
      {"last paragraph without an empty line keeps its words", "@Ialpha beta gamma", 'I', 10, 54,
       "[alpha beta gamma]", 0, true},
      {"wrap when the word does not fit", "@Iaaa bbb ccc", 'I', 10, 10, "[aaa bbb][ccc]", 0, true},
      {"a word longer than a line stands alone, unsplit", "@Iab abcdefghijklmno cd", 'I', 10, 8,
       "[ab][abcdefghijklmno][cd]", 0, true},
      {"0xFF ends the topic without a successor", std::string("@Ia b\xff@V c"), 'I', 10, 54, "[a b]", 0, true},
      {"Ctrl-Z ends the file", std::string("@Ia\x1a more"), 'I', 10, 54, "[a]", 0, true},
      {"a mark at the end of the file names no successor", "@Ia@", 'I', 10, 54, "[a]", 0, true},
      {"topic letters are exact", "@ilower\n@Iupper", 'I', 10, 54, "[upper]", 0, true},
      {"missing topic is empty", "@Aa\n@Bb", 'I', 10, 54, "", 0, false},
      {"empty file", "", 'I', 10, 54, "", 0, false},
      {"mark alone", "@", 'I', 10, 54, "", 0, false},
      {"mark and letter alone", "@I", 'I', 10, 54, "", 0, true},
      {"control bytes and tabs", std::string("@Ia\tb\x01" "c"), 'I', 10, 54, "[a bc]", 0, true},
  };
  for (const parse_case& c : cases) {
    help_text t = parse_help_topic(c.bytes, c.letter, c.capacity, c.width);
    EXPECT_EQ(lines_of(t), c.lines) << c.name;
    EXPECT_EQ(t.successor, c.successor) << c.name;
    EXPECT_EQ(t.found, c.found) << c.name;
    EXPECT_FALSE(t.overflow) << c.name;
  }
}

TEST(HelpParser, TopicLongerThanBufferFoldsIntoLastLine) {
  std::string text = "@I";
  for (int i = 0; i < 50; ++i) text += "word" + std::to_string(i) + " ";
  text += "final";
  help_text t = parse_help_topic(text, 'I', 3, 12);
  EXPECT_TRUE(t.overflow);
  EXPECT_EQ(t.line_count, 3);
  EXPECT_EQ(t.lines.size(), 3u);
  // The last words land in the last line; the earlier lines are kept.
  EXPECT_EQ(t.lines[0], "word0 ");
  EXPECT_EQ(t.lines[1], "word1 ");
  EXPECT_NE(t.lines[2].find("final"), std::string::npos);
}

// The shipped file: topics I, V, R, O in that order, then O's successor P,
// each of them there, none too long for the buffer, the "O" page short
// enough to stay above the demonstration grid.
TEST(HelpFile, ShippedTopicsChainAndFit) {
  std::string bytes;
  ASSERT_TRUE(platform::read_file(std::string(TVX_SOURCE_DIR) + "/data/tvxhelp3.hlp", &bytes));
  const int width = 432 / 8, capacity = 100, per_page = 111 / 12;
  const struct {
    char letter, successor;
  } chain[] = {{'I', 'V'}, {'V', 'R'}, {'R', 'O'}, {'O', 'P'}, {'P', 0}};
  for (const auto& c : chain) {
    help_text t = parse_help_topic(bytes, c.letter, capacity, width);
    EXPECT_TRUE(t.found) << c.letter;
    EXPECT_FALSE(t.overflow) << c.letter;
    EXPECT_GT(t.line_count, 0) << c.letter;
    EXPECT_EQ(t.successor, c.successor) << c.letter;
    for (int i = 0; i < t.line_count; ++i)
      EXPECT_LE(t.lines[static_cast<size_t>(i)].size(), static_cast<size_t>(width)) << c.letter << " line " << i;
    if (c.letter == 'O') {  // the demonstration grid covers the page from its fifth line on
      for (int i = 4; i < t.line_count; ++i) EXPECT_EQ(t.lines[static_cast<size_t>(i)], "") << i;
    }
    if (c.letter == 'I') {
      EXPECT_LE(t.line_count, 3 * per_page);
    }
  }
}

TEST(HelpFile, OpeningTableHasTwentyOneRolls) {
  for (int c = 0; c < 21; ++c) {
    const game::opening_play& o = game::opening(c);
    bool doubles = o.roll[0] == o.roll[2];
    EXPECT_EQ(o.count, doubles ? 4 : 2) << o.roll;
    for (int k = 0; k < o.count; ++k) {
      EXPECT_GE(o.from[k], 0);
      EXPECT_LE(o.to[k], 23);
    }
  }
  EXPECT_STREQ(game::opening(0).roll, "1-1");
  EXPECT_STREQ(game::opening(20).roll, "4-6");
}

std::string topic_text(char letter) {
  std::string bytes;
  EXPECT_TRUE(platform::read_file(std::string(TVX_SOURCE_DIR) + "/data/tvxhelp3.hlp", &bytes));
  help_text t = parse_help_topic(bytes, letter, 100, 54);
  std::string all;
  for (int i = 0; i < t.line_count; ++i) all += t.lines[static_cast<size_t>(i)];
  return all;
}

// When either die can be played but not both, the engine lets the player
// choose (no larger-die rule); the help must not promise otherwise.
TEST(HelpFile, RulesTopicMatchesTheDiceRule) {
  std::string rules = topic_text('V');
  EXPECT_EQ(rules.find("the larger one"), std::string::npos);
  EXPECT_NE(rules.find("you may choose which"), std::string::npos);
}

}  // namespace

// Every page of every shipped topic starts with text, and the pages together
// show every line that has text (a paragraph's empty line at a page's top is
// the only line left out).
TEST(HelpViewer, EveryPageStartsWithText) {
  struct topic_case {
    const char* file;
    char letter;
    int capacity, width, per_page;
  };
  const int board_width = 432 / 8, board_per_page = 111 / 12;
  const topic_case cases[] = {
      {"tvxhelp3.hlp", 'I', 100, board_width, board_per_page},
      {"tvxhelp3.hlp", 'V', 100, board_width, board_per_page},
      {"tvxhelp3.hlp", 'R', 100, board_width, board_per_page},
      {"tvxhelp3.hlp", 'P', 100, board_width, board_per_page},
      {"tvxhelp1.hlp", 'S', 120, 70, 24},
      {"tvxhelp2.hlp", 'N', 120, 70, 24},
      // Made up: the empty line after the first paragraph falls on page 2's top.
      {nullptr, 'T', 20, 10, 3},
  };
  const std::string made_up = "@Tone two three four\n\nseven eight\n\nnine@";
  int skipped = 0;
  for (const topic_case& c : cases) {
    std::string bytes = made_up;
    if (c.file) {
      ASSERT_TRUE(platform::read_file(std::string(TVX_SOURCE_DIR) + "/data/" + c.file, &bytes));
    }
    screens::help_viewer& v = screens::viewer();
    v = screens::help_viewer{};
    v.per_page = c.per_page;
    v.text = parse_help_topic(bytes, c.letter, c.capacity, c.width);
    ASSERT_TRUE(v.text.found) << c.letter;
    std::vector<bool> shown(static_cast<size_t>(v.text.line_count), false);
    for (int n = 0; n <= screens::viewer_last_page(); ++n) {
      int start = screens::viewer_page_start(n);
      ASSERT_LT(start, v.text.line_count) << c.letter << " page " << n;
      EXPECT_NE(v.text.lines[static_cast<size_t>(start)], "") << c.letter << " page " << n;
      for (int i = start; i < std::min(start + c.per_page, v.text.line_count); ++i) shown[static_cast<size_t>(i)] = true;
    }
    for (int i = 0; i < v.text.line_count; ++i) {
      if (!v.text.lines[static_cast<size_t>(i)].empty()) {
        EXPECT_TRUE(shown[static_cast<size_t>(i)]) << c.letter << " line " << i;
      } else {
        skipped += !shown[static_cast<size_t>(i)];
      }
    }
    if (!c.file) {
      EXPECT_EQ(screens::viewer_last_page(), 2);
      EXPECT_EQ(v.text.lines[static_cast<size_t>(screens::viewer_page_start(1))].substr(0, 5), "seven");
    }
  }
  EXPECT_GT(skipped, 0);
  screens::viewer() = screens::help_viewer{};
}
