// Release review of the note editor's page: word wrap and the split mark
// that Enter leaves, on a small page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/notes.h"
#include "platform/keyboard.h"

using namespace game;

namespace {

std::string raw_row(note_page* p, int r) {
  std::string s;
  for (int c = 1; c <= p->columns; ++c) s.push_back(static_cast<char>(page_at(p, r, c)));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

void type(note_page* p, const std::string& text) {
  for (char c : text) page_key(p, static_cast<unsigned char>(c));
}

}  // namespace

void put(note_page* p, int r, const std::string& text) {
  for (int c = 1; c <= p->columns; ++c)
    page_at(p, r, c) = c <= static_cast<int>(text.size()) ? static_cast<uint8_t>(text[c - 1]) : ' ';
}

// A word wrapped to the front of a row that Enter ended keeps that row's
// split mark: Del at the end of the row above then pulls words up only to
// the end of that paragraph, not the next one as well.
TEST(Qa7NotePage, WrappingIntoAnEndedRowKeepsItsSplitMark) {
  note_page p;
  page_init(&p, 10, 4);
  put(&p, 1, "aaa bbb cc");
  put(&p, 2, "dd\xFF");
  put(&p, 3, "ee ff");
  p.row = 1;
  p.col = 1;
  type(&p, "X");
  EXPECT_EQ(raw_row(&p, 1), "Xaaa bbb");
  EXPECT_EQ(raw_row(&p, 2), "cc dd\xFF");
  EXPECT_EQ(raw_row(&p, 3), "ee ff");
  // Del on the blank after "bbb": "cc" and "dd" come up, "ee ff" stays.
  p.col = 9;
  page_key(&p, platform::KEY_DEL);
  EXPECT_EQ(raw_row(&p, 1), "Xaaa bbbcc");
  EXPECT_EQ(raw_row(&p, 2), "dd\xFF");
  EXPECT_EQ(raw_row(&p, 3), "ee ff");
}
