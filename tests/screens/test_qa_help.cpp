// Release check of the board program's help text against what the rules
// engine does: the rules topic describes the dice rule the program enforces.
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "game/help_demo.h"
#include "screens/help.h"

using namespace screens;
using namespace game;

namespace {

std::string topic_text(char letter) {
  std::string bytes;
  EXPECT_TRUE(platform::read_file(std::string(TVX_SOURCE_DIR) + "/data/tvxhelp3.hlp", &bytes));
  help_text t = parse_help_topic(bytes, letter, 100, 54);
  std::string all;
  for (int i = 0; i < t.line_count; ++i) all += t.lines[static_cast<size_t>(i)];
  return all;
}

}  // namespace

// When either die can be played but not both, the engine lets the player
// choose (no larger-die rule); the help must not promise otherwise.
TEST(QaHelpText, RulesTopicMatchesTheDiceRule) {
  std::string rules = topic_text('V');
  EXPECT_EQ(rules.find("the larger one"), std::string::npos);
  EXPECT_NE(rules.find("you may choose which"), std::string::npos);
}
