// The message files: sending, reading in order, removal when both have
// read everything, and damaged or missing files.
#include <cerrno>
#include <cstring>

#include "link/payloads.h"
#include "platform/files.h"
#include "tests/service/service_fixture.h"

using namespace service;
using namespace svctest;

namespace {

using MessageTest = ServiceTest;

// Builds an encoded header that serves three ways: as a request sent to the service, as the reply
// expected from it, and as raw bytes for files written by hand. The arguments are not checked, so
// tests can pass bad seats or lengths such as -1 or 1201.
std::vector<uint8_t> header(int to, int from, int len) {
  msg_header h{};
  std::strcpy(h.msg_date, "12/22");
  std::strcpy(h.msg_clock, "14:05");
  h.to_seat = static_cast<int16_t>(to);
  h.from_seat = static_cast<int16_t>(from);
  h.text_len = static_cast<int16_t>(len);
  std::vector<uint8_t> raw(MSG_HEADER_SIZE);
  encode_msg_header(h, raw.data());
  return raw;
}

// Leaves out the terminating zero, so text("abcd") is 4 bytes and the sizes expected below count
// characters only.
std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

TEST_F(MessageTest, SendReadAndRemove) {
  start(200);
  store(11, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 11);
  // A note goes out as a pair: the header first, then its text. The caller here holds seat 1, so
  // seat 2 is the reader.
  send_bytes(lnk::MsgHeader, header(2, 1, 4));
  send_bytes(lnk::MsgData, text("abcd"));
  send_bytes(lnk::MsgHeader, header(2, 1, 6));
  send_bytes(lnk::MsgData, text("efghij"));
  std::string path = dir + "MSGS0012.TVX";  // game 12 lives in slot 11
  EXPECT_EQ(message_path(11), path);
  std::string file = read_all(path);
  // Each note takes an 18-byte header plus its text: 18 + 4 = 22 for the first, then 22 + 18 + 6 =
  // 46. The texts therefore begin at offsets 18 and 40.
  ASSERT_EQ(file.size(), 46u);
  EXPECT_EQ(file.substr(18, 4), "abcd");
  EXPECT_EQ(file.substr(40, 6), "efghij");
  game_record g = stored(11);
  EXPECT_EQ(g.msg_end, 46);
  EXPECT_EQ(g.msg_read[0], 46);  // the writer never reads their own note
  EXPECT_EQ(g.msg_read[1], 0);

  as("BOB");
  send_slot(lnk::SendGame, 11);
  // Reading one note takes three requests in order: SendMsg for the header, SendMsgTxt for the
  // text, and SendMsgPtr, which returns the reader's new offset. The record holds that same offset
  // afterwards.
  reply r = send(lnk::SendMsg);
  EXPECT_EQ(r.code, lnk::SendMsg);
  EXPECT_EQ(r.data, header(2, 1, 4));
  r = send(lnk::SendMsgTxt);
  EXPECT_EQ(r.data, text("abcd"));
  r = send(lnk::SendMsgPtr);
  ASSERT_EQ(r.data.size(), 4u);
  EXPECT_EQ(get_s32(r.data.data()), 22);
  EXPECT_EQ(stored(11).msg_read[1], 22);
  // BOB stands at 22 while the notes end at 46, so the file must stay for the second one.
  EXPECT_TRUE(platform::file_exists(path.c_str()));

  send(lnk::SendMsg);
  EXPECT_EQ(send(lnk::SendMsgTxt).data, text("efghij"));
  r = send(lnk::SendMsgPtr);
  EXPECT_EQ(get_s32(r.data.data()), 46);
  g = stored(11);
  // Both seats have now reached 46, the end of the notes. The file is removed and the three
  // offsets return to 0 together, since an old offset would point into a file that no longer
  // exists.
  EXPECT_EQ(g.msg_end, 0);
  EXPECT_EQ(g.msg_read[0], 0);
  EXPECT_EQ(g.msg_read[1], 0);
  EXPECT_FALSE(platform::file_exists(path.c_str()));
}

TEST_F(MessageTest, HeaderIsWrittenForTheWriterAndItsText) {
  start(200);
  store(0, game("ALICE", "BOB", 1));
  as("BOB");
  send_slot(lnk::SendGame, 0);
  // Seats and length as a confused client might give them.
  send_bytes(lnk::MsgHeader, header(2, 2, 1200));
  // The stored header is corrected before it is written. BOB holds seat 2, so the note goes from 2
  // to 1 whatever the request said, and the length becomes the 5 bytes that arrived, giving a file
  // of 18 + 5 = 23. The date is kept as sent.
  send_bytes(lnk::MsgData, text("hello"));
  std::string file = read_all(message_path(0));
  ASSERT_EQ(file.size(), 23u);
  msg_header h{};
  decode_msg_header(reinterpret_cast<const uint8_t*>(file.data()), &h);
  EXPECT_EQ(h.to_seat, 1);
  EXPECT_EQ(h.from_seat, 2);
  EXPECT_EQ(h.text_len, 5);
  EXPECT_STREQ(h.msg_date, "12/22");
}

TEST_F(MessageTest, HeaderWithoutTextLeavesTheFileAlone) {
  start(200);
  store(0, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 0);
  send_bytes(lnk::MsgHeader, header(2, 1, 4));
  send(lnk::SendMain);  // closes the note that never came
  // With the note closed, this text has no header to belong to, so it must not be stored or move
  // msg_end.
  send_bytes(lnk::MsgData, text("late"));
  EXPECT_EQ(read_all(message_path(0)), "");
  EXPECT_EQ(stored(0).msg_end, 0);
}

struct damaged_case {
  const char* what;
  std::string file;  // "" with exists=false: no file at all
  bool exists;
  // Goes into msg_read[0], the offset at which ALICE in seat 1 starts reading.
  int32_t read_at;
};

TEST_F(MessageTest, DamagedOrMissingFilesResetThePointers) {
  start(200);
  // The length in the header is independent of the body, so a case can claim 1201 bytes and carry
  // one.
  auto note = [](int to, int from, int len, const char* body) {
    std::vector<uint8_t> h = header(to, from, len);
    return std::string(h.begin(), h.end()) + body;
  };
  // A sound one-byte note makes a 19-byte file, so offset 19 is the first position with nothing
  // left to read.
  const damaged_case cases[] = {
      {"text_len over 1200", note(1, 2, 1201, "x"), true, 0},
      {"negative text_len", note(1, 2, -1, "x"), true, 0},
      {"seat 3", note(3, 2, 1, "x"), true, 0},
      {"read offset at the end", note(1, 2, 1, "x"), true, 19},
      {"read offset past the end", note(1, 2, 1, "x"), true, 5000},
      {"negative read offset", note(1, 2, 1, "x"), true, -4},
      {"header cut short", note(1, 2, 1, "x").substr(0, 10), true, 0},
      {"no file", "", false, 0},
  };
  for (const damaged_case& c : cases) {
    game_record g = game("ALICE", "BOB", 1);
    // The end and the other seat's offset start nonzero, so the zeros checked below prove a reset
    // rather than an untouched record.
    g.msg_end = 500;
    g.msg_read[0] = c.read_at;
    g.msg_read[1] = 7;
    store(0, g);
    // The cases share slot 0; a file left by an earlier one would spoil the "no file" case.
    platform::file_remove(message_path(0).c_str());
    if (c.exists) write_all(message_path(0), c.file);
    as("ALICE");
    send_slot(lnk::SendGame, 0);
    reply r = send(lnk::SendMsg);
    EXPECT_EQ(r.code, lnk::SendMsg) << c.what;
    // The reply keeps its code but carries no bytes, which is how a seated player learns there is
    // no note.
    EXPECT_EQ(r.data.size(), 0u) << c.what;
    game_record after = stored(0);
    EXPECT_EQ(after.msg_end, 0) << c.what;
    EXPECT_EQ(after.msg_read[0], 0) << c.what;
    EXPECT_EQ(after.msg_read[1], 0) << c.what;
    EXPECT_FALSE(platform::file_exists(message_path(0).c_str())) << c.what;
  }
}

TEST_F(MessageTest, TextCutShortIsPaddedWithBlanks) {
  start(200);
  game_record g = game("ALICE", "BOB", 1);
  // 30 is where the note would end if its 12 characters were complete: 18 + 12.
  g.msg_end = 30;
  store(0, g);
  std::vector<uint8_t> h = header(1, 2, 12);
  write_all(message_path(0), std::string(h.begin(), h.end()) + "abc");
  send_slot(lnk::SendGame, 0);
  ASSERT_EQ(send(lnk::SendMsg).data.size(), 18u);
  EXPECT_EQ(send(lnk::SendMsgTxt).data, text("abc         "));
  // The offset advances by the bytes found in the file, not by the promised length or the padded
  // reply: 18 + 3 = 21.
  EXPECT_EQ(get_s32(send(lnk::SendMsgPtr).data.data()), 21);
}

TEST_F(MessageTest, AnotherGameEndsTheNoteInHand) {
  start(200);
  store(0, game("ALICE", "BOB", 1));
  store(1, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 0);
  send_bytes(lnk::MsgHeader, header(2, 1, 4));
  // Choosing another game drops the pending header, so the text that follows is stored for neither
  // game.
  send_slot(lnk::SendGame, 1);
  send_bytes(lnk::MsgData, text("abcd"));
  EXPECT_EQ(read_all(message_path(0)), "");
  EXPECT_FALSE(platform::file_exists(message_path(1).c_str()));
  EXPECT_EQ(stored(1).msg_end, 0);
}

TEST_F(MessageTest, FailedAppendLeavesFileAndPointers) {
  start(200);
  store(0, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 0);
  send_bytes(lnk::MsgHeader, header(2, 1, 4));
  EXPECT_EQ(send_bytes(lnk::MsgData, text("abcd")).byte, lnk::NOTE_STORED);
  platform::files_fail(platform::FOP_WRITE, 1, ENOSPC);
  send_bytes(lnk::MsgHeader, header(2, 1, 4));
  EXPECT_EQ(send_bytes(lnk::MsgData, text("efgh")).byte, lnk::NOTE_NOT_STORED) << "the writer is told";
  // Still the 22 bytes of the first note: no part of the failed one remains, and msg_end agrees
  // with the file.
  EXPECT_EQ(read_all(message_path(0)).size(), 22u);
  EXPECT_EQ(stored(0).msg_end, 22);
}

// The first note of a game on a full disk: the writer is told, and no
// empty message file stays behind.
TEST_F(MessageTest, FirstNoteOnAFullDiskLeavesNoFile) {
  start(200);
  store(0, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 0);
  send_bytes(lnk::MsgHeader, header(2, 1, 4));
  platform::files_fail(platform::FOP_WRITE, 1, ENOSPC);
  EXPECT_EQ(send_bytes(lnk::MsgData, text("abcd")).byte, lnk::NOTE_NOT_STORED);
  EXPECT_FALSE(platform::file_exists(message_path(0).c_str()));
  EXPECT_EQ(stored(0).msg_end, 0);
  // A header whose text never comes leaves none either.
  send_bytes(lnk::MsgHeader, header(2, 1, 4));
  // Asking for a game again, even the same one, also ends the note in hand.
  send_slot(lnk::SendGame, 0);
  EXPECT_FALSE(platform::file_exists(message_path(0).c_str()));
}

TEST_F(MessageTest, CallersWithoutASeatGetNoAnswer) {
  start(200);
  game_record g = game("CAROL", "DAVE", 1);
  g.msg_end = 22;
  store(0, g);
  std::vector<uint8_t> h = header(1, 2, 4);
  std::string file = std::string(h.begin(), h.end()) + "abcd";
  write_all(message_path(0), file);
  send_slot(lnk::SendGame, 0);
  // Code 0 differs from the empty SendMsg reply a seated player gets when there is no note. The
  // file and msg_end must also come through unchanged.
  for (uint8_t code : {lnk::SendMsg, lnk::SendMsgTxt, lnk::SendMsgPtr}) {
    reply r = send(code);
    EXPECT_EQ(r.code, 0) << int(code);
    EXPECT_EQ(r.data.size(), 0u);
  }
  EXPECT_EQ(read_all(message_path(0)), file);
  EXPECT_EQ(stored(0).msg_end, 22);
}

TEST_F(MessageTest, UnopenableFileEndsTheVisit) {
  start(200);
  store(0, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 0);
  set_hooks(service_hooks{});
  // The block runs in a child process and the text is matched against its stderr, so neither the
  // exit nor the armed failure touches this process.
  EXPECT_EXIT(
      {
        platform::files_fail(platform::FOP_OPEN, 1, EACCES);
        send_bytes(lnk::MsgHeader, header(2, 1, 4));
      },
      ::testing::ExitedWithCode(1), "Unable to open Message file for update.");
}

// A message file that exists but cannot be opened just now (busy, out of
// handles) gives no note this visit and is kept, pointers and all.
TEST_F(MessageTest, FileThatCannotBeOpenedNowIsKept) {
  start(200);
  store(3, game("ALICE", "BOB", 1));
  send_slot(lnk::SendGame, 3);
  send_bytes(lnk::MsgHeader, header(2, 1, 4));
  send_bytes(lnk::MsgData, text("abcd"));
  std::string file = read_all(message_path(3));
  as("BOB");
  send_slot(lnk::SendGame, 3);
  // Fails a single open, which the next SendMsg uses up; the request after it can then succeed.
  platform::files_fail(platform::FOP_OPEN, 1, EMFILE);
  reply r = send(lnk::SendMsg);
  EXPECT_EQ(r.code, lnk::SendMsg);
  EXPECT_EQ(r.data.size(), 0u);
  EXPECT_EQ(read_all(message_path(3)), file);
  // Unlike a missing or damaged file, a failed open must not reset the offsets, or the unread note
  // would be lost.
  EXPECT_EQ(stored(3).msg_end, 22);
  // Next time it opens, the note is there.
  EXPECT_EQ(send(lnk::SendMsg).data, header(2, 1, 4));
}

}  // namespace
