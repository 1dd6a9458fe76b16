// The message editor's page: text length, typing in both modes with word
// wrap, Enter, Backspace, Del, and the cursor keys, on a small page so the
// edge cases are easy to see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/notes.h"
#include "platform/keyboard.h"

using namespace game;

namespace {

std::string row(const note_page& p, int r) {
  std::vector<uint8_t> t = page_row_text(p, r);
  std::string s(t.begin(), t.end());
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

void type(note_page* p, const std::string& text) {
  for (char c : text) page_key(p, static_cast<unsigned char>(c));
}

note_page page(int columns = 10, int rows = 3) {
  note_page p;
  page_init(&p, columns, rows);
  return p;
}

}  // namespace

TEST(NotePage, BlankPageLayoutAndTextLength) {
  note_page p = page(10, 3);
  ASSERT_EQ(p.buf.size(), 5u * 11u) << "rows + 2 lines of columns + 1 bytes";
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(p.buf[r * 11 - 1], 0) << "zero at each line end";
  EXPECT_EQ(page_text_len(p), 0) << "a page without text";
  page_key(&p, 'x');
  EXPECT_EQ(page_text_len(p), 1) << "only the first row and column";
  p.row = 2;
  p.col = 3;
  page_key(&p, 'y');
  EXPECT_EQ(page_text_len(p), 1 * 11 + 2 + 1) << "line x (columns + 1) + column + 1";
}

TEST(NotePage, TypingAtTheEdges) {
  // Past the last column of the last row: nothing happens.
  note_page p = page(4, 2);
  type(&p, "abcdefgh");
  EXPECT_EQ(row(p, 1), "abcd");
  EXPECT_EQ(row(p, 2), "efgh");
  std::vector<uint8_t> before = p.buf;
  EXPECT_FALSE(page_key(&p, 'z'));
  EXPECT_EQ(p.buf, before);

  // Insert mode off: the last column of a row continues at column 1 of the next.
  note_page o = page(4, 3);
  page_key(&o, platform::KEY_INS);
  EXPECT_FALSE(o.insert);
  type(&o, "abcd");
  EXPECT_EQ(o.row, 2);
  EXPECT_EQ(o.col, 1);
  type(&o, "e");
  EXPECT_EQ(row(o, 2), "e");
  // Overtype replaces what is under the cursor.
  o.row = 1;
  o.col = 2;
  type(&o, "X");
  EXPECT_EQ(row(o, 1), "aXcd");
}

TEST(NotePage, InsertModeWrapsWholeWords) {
  note_page p = page(10, 3);
  type(&p, "one two threefour");
  // "threefour" did not fit: it went whole to the next row with the cursor.
  EXPECT_EQ(row(p, 1), "one two");
  EXPECT_EQ(row(p, 2), "threefour");
  EXPECT_EQ(p.row, 2);
  // Inserting at the start of a full row with a blank in it moves the last word on.
  note_page q = page(10, 3);
  type(&q, "aaa bbb cc");
  q.row = 1;
  q.col = 1;
  type(&q, "X");
  EXPECT_EQ(row(q, 1), "Xaaa bbb");
  EXPECT_EQ(row(q, 2), "cc");
  EXPECT_EQ(q.col, 2);
}

TEST(NotePage, EnterSplitsAndBackspaceJoinsNothing) {
  note_page p = page(12, 3);
  type(&p, "hello world");
  p.row = 1;
  p.col = 6;
  page_key(&p, 13);
  EXPECT_EQ(row(p, 1), "hello") << "the split mark shows as a blank";
  EXPECT_EQ(page_at(&p, 1, 6), SPLIT_MARK);
  EXPECT_EQ(row(p, 2), " world") << "the rest moved to a new row below";
  EXPECT_EQ(p.row, 2);
  EXPECT_EQ(p.col, 1);

  // Backspace at column 1 of a row with text: unchanged.
  std::vector<uint8_t> before = p.buf;
  EXPECT_FALSE(page_key(&p, 8));
  EXPECT_EQ(p.buf, before);
  // At column 2 or more: the character left of the cursor goes.
  p.col = 3;
  page_key(&p, 8);
  EXPECT_EQ(row(p, 2), " orld");
  EXPECT_EQ(p.col, 2);
  // At column 1 of a blank row: the row goes, the cursor just past the previous row's end.
  note_page q = page(10, 3);
  type(&q, "ab");
  q.row = 2;
  q.col = 1;
  q.buf[2 * 11] = 'z';  // row 3 holds "z"
  page_key(&q, 8);
  EXPECT_EQ(row(q, 2), "z");
  EXPECT_EQ(q.row, 1);
  EXPECT_EQ(q.col, 11);
}

TEST(NotePage, DelRemovesOrPullsWordsUp) {
  note_page p = page(10, 3);
  type(&p, "abc");
  p.col = 2;
  page_key(&p, platform::KEY_DEL);
  EXPECT_EQ(row(p, 1), "ac");
  EXPECT_EQ(p.col, 2) << "the cursor stays";

  note_page q = page(10, 3);
  type(&q, "ab");
  q.row = 2;
  q.col = 1;
  type(&q, "cd ef");
  q.row = 1;
  q.col = 4;
  page_key(&q, platform::KEY_DEL);
  EXPECT_EQ(row(q, 1), "ab cd ef");
  EXPECT_EQ(row(q, 2), "") << "the emptied row was removed";
}

TEST(NotePage, CursorKeys) {
  note_page p = page(10, 3);
  type(&p, "abc");
  p.row = 2;
  p.col = 5;
  struct {
    int key, col, row;
  } steps[] = {
      {platform::KEY_HOME, 1, 2}, {platform::KEY_HOME, 1, 1}, {platform::KEY_END, 4, 1}, {platform::KEY_END, 1, 2}, {platform::KEY_LEFT, 1, 2},
      {platform::KEY_UP, 1, 1},   {platform::KEY_UP, 1, 1},   {platform::KEY_DOWN, 1, 2}, {platform::KEY_DOWN, 1, 3}, {platform::KEY_DOWN, 1, 3},
      {platform::KEY_RIGHT, 2, 3}, {platform::KEY_PGUP, 2, 1},
  };
  for (const auto& s : steps) {
    page_key(&p, s.key);
    EXPECT_EQ(p.col, s.col) << "key " << s.key;
    EXPECT_EQ(p.row, s.row) << "key " << s.key;
  }
  p.col = 10;
  page_key(&p, platform::KEY_RIGHT);
  page_key(&p, platform::KEY_RIGHT);
  EXPECT_EQ(p.col, 11) << "not past columns + 1";
}

namespace {

std::string raw_row(note_page* p, int r) {
  std::string s;
  for (int c = 1; c <= p->columns; ++c) s.push_back(static_cast<char>(page_at(p, r, c)));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

void put_row(note_page* p, int r, const std::string& text) {
  for (int c = 1; c <= p->columns; ++c)
    page_at(p, r, c) = c <= static_cast<int>(text.size()) ? static_cast<uint8_t>(text[c - 1]) : ' ';
}

}  // namespace

// A word wrapped to the front of a row that Enter ended keeps that row's
// split mark: Del at the end of the row above then pulls words up only to
// the end of that paragraph, not the next one as well.
TEST(NotePage, WrappingIntoAnEndedRowKeepsItsSplitMark) {
  note_page p;
  page_init(&p, 10, 4);
  put_row(&p, 1, "aaa bbb cc");
  put_row(&p, 2, "dd\xFF");
  put_row(&p, 3, "ee ff");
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
