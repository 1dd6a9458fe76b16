// The players' message files "MSGS%04d.TVX": an 18-byte header and the
// text per note, appended; the record keeps the file's length and each
// seat's read offset. Only a caller seated in the current game writes or
// reads them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "link/link.h"
#include "link/payloads.h"
#include "link/requests.h"
#include "platform/files.h"
#include "service/bounds.h"
#include "service/context.h"
#include "service/events.h"
#include "service/handlers.h"
#include "service/host.h"
#include "service/master.h"
#include "service/messages.h"
#include "service/parts.h"

namespace service {

// The message part of the service's context: the one open message file.
struct message_state {
  int fd = -1;                  // the open message file, -1 none
  int64_t pos = 0;              // its read or append position
  bool header_pending = false;  // MsgHeader seen, text not yet appended
  uint8_t pending[MSG_HEADER_SIZE] = {};
  int16_t seat = 0;   // 0-based seat of the reader (SendMsg .. SendMsgPtr)
  msg_header last{};  // the header SendMsg returned
};
message_state* new_message_state() { return new message_state; }
void delete_message_state(message_state* p) { delete p; }

// The notes are read and written by a player of the game who holds its
// lock; anyone else is treated as no player at all.
static bool caller_seat_index(int* k) {
  int seat = current_record().caller_seat;
  *k = seat - 1;
  return (seat == 1 || seat == 2) && caller_holds_current();
}

void close_msg_stream() {
  message_state& s = messages();
  // A note whose text never reached the file leaves no empty file behind.
  bool empty = s.fd >= 0 && s.header_pending && platform::file_size(s.fd) == 0;
  if (s.fd >= 0) platform::file_close(s.fd);
  if (empty) platform::file_remove(message_path(current_slot()).c_str());
  s.fd = -1;
  s.header_pending = false;
}

// The note's fields are set from who is writing: a header naming other
// seats or another length would make the file unreadable for both players.
static void fix_header(uint8_t* raw, int writer_seat, int text_len) {
  msg_header h{};
  decode_msg_header(raw, &h);
  h.from_seat = static_cast<int16_t>(writer_seat);
  h.to_seat = static_cast<int16_t>(writer_seat == 1 ? 2 : 1);
  h.text_len = static_cast<int16_t>(text_len);
  h.msg_date[5] = 0;
  h.msg_clock[5] = 0;
  encode_msg_header(h, raw);
}

void msg_header_request(const uint8_t* data, int len) {
  message_state& s = messages();
  int k;
  if (!caller_seat_index(&k)) return;
  close_msg_stream();
  if (len != MSG_HEADER_SIZE) return;
  s.fd = platform::file_open_shared(message_path(current_slot()).c_str(), platform::OPEN_RW | platform::OPEN_CREATE);
  if (s.fd < 0) {
    if (platform::file_error_lost(errno)) files_unreachable(message_path(current_slot()));
    log_file_error(message_path(current_slot()), "Unable to open Message file for update.");
    fatal("Unable to open Message file for update.");
  }
  // The header is appended together with its text (MsgData), so a visit
  // that ends between the two leaves no header without text in the file.
  std::memcpy(s.pending, data, MSG_HEADER_SIZE);
  s.header_pending = true;
}

// MsgData is answered with one byte, so that the writer learns whether the
// note is stored: a full disk (or a file-size limit) keeps it out, and the
// writer is told "Message has not been sent." instead of the opposite.
void msg_data_request(const uint8_t* data, int len) {
  message_state& s = messages();
  int k;
  bool stored = false;
  uint8_t answer = lnk::NOTE_NOT_STORED;
  const char* full = nullptr;
  int64_t end = -1;  // the file's size: where the note goes
  if (caller_seat_index(&k) && s.fd >= 0 && s.header_pending && len >= 1 && len <= MAX_MSG_TEXT &&
      (full = note_refusal(s.fd, &end)) != nullptr) {
    // The game's note file holds as many as the sysop allows: the writer
    // is told so, and the notes already there stay as they are.
    log_refused(current_slot(), "MsgData", full);
    answer = lnk::NOTE_FILE_FULL;
    close_msg_stream();
  } else if (caller_seat_index(&k) && s.fd >= 0 && s.header_pending && len >= 1 && len <= MAX_MSG_TEXT) {
    std::vector<uint8_t> note(MSG_HEADER_SIZE + len);
    std::memcpy(note.data(), s.pending, MSG_HEADER_SIZE);
    fix_header(note.data(), k + 1, len);
    std::memcpy(note.data() + MSG_HEADER_SIZE, data, len);
    if (end < 0) end = platform::file_size(s.fd);  // no note could be read: the size says why
    stored = end >= 0 && platform::file_write_at(s.fd, end, note.data(), note.size());
    if (!stored) {
      int err = errno;
      if (end >= 0) platform::file_truncate(s.fd, end);  // no half note stays behind
      errno = err;
      char what[48];
      std::snprintf(what, sizeof what, "game %d: note not stored", current_slot() + 1);
      // The share is gone: the note is not stored, and nothing more is written.
      if (platform::file_error_lost(errno)) files_unreachable(message_path(current_slot()));
      log_file_error(message_path(current_slot()), what);
    }
    if (stored && !platform::file_close_checked(s.fd)) {
      // Held back by the file system and refused at the close.
      s.fd = -1;
      if (platform::file_error_lost(errno)) files_unreachable(message_path(current_slot()));
      log_file_error(message_path(current_slot()), "note not stored");
      stored = false;
    }
    if (stored) s.fd = -1;
    close_msg_stream();
    if (stored) {
      int32_t pos = static_cast<int32_t>(end + static_cast<int64_t>(note.size()));
      current_record().msg_read[k] = pos;  // the writer never reads their own note
      current_record().msg_end = pos;
      write_current_fields(FIELDS_MESSAGES);
    }
  } else {
    close_msg_stream();
  }
  lnk::send_reply_byte(stored ? lnk::NOTE_STORED : answer);
}

void send_msg_request() {
  message_state& s = messages();
  int k;
  if (!caller_seat_index(&k)) return;
  close_msg_stream();
  s.seat = static_cast<int16_t>(k);
  std::string path = message_path(current_slot());
  int fd = platform::file_open_shared(path.c_str(), platform::OPEN_READ);
  if (fd < 0 && errno != ENOENT) {
    // The file is there but cannot be opened now (busy, out of handles, an
    // I/O error): no note this time, and the notes stay for a later visit.
    lnk::serve_send_frame(lnk::SendMsg, nullptr, 0);
    return;
  }
  uint8_t raw[MSG_HEADER_SIZE] = {};
  int32_t at = current_record().msg_read[k];
  bool ok = fd >= 0 && at >= 0 && platform::file_read_at(fd, at, raw, MSG_HEADER_SIZE);
  msg_header h{};
  if (ok) {
    decode_msg_header(raw, &h);
    ok = (h.to_seat == 1 || h.to_seat == 2) && (h.from_seat == 1 || h.from_seat == 2) && h.text_len >= 0 &&
         h.text_len <= MAX_MSG_TEXT;
  }
  if (!ok) {
    if (fd >= 0) platform::file_close(fd);
    current_record().msg_read[0] = current_record().msg_read[1] = 0;
    current_record().msg_end = 0;
    write_current_fields(FIELDS_MESSAGES);
    lnk::serve_send_frame(lnk::SendMsg, nullptr, 0);
    platform::file_remove(path.c_str());
    return;
  }
  s.fd = fd;
  s.pos = static_cast<int64_t>(at) + MSG_HEADER_SIZE;
  s.last = h;
  lnk::serve_send_frame(lnk::SendMsg, raw, MSG_HEADER_SIZE);
}

void send_msg_txt_request() {
  message_state& s = messages();
  int k;
  if (!caller_seat_index(&k)) return;
  uint8_t text[MAX_MSG_TEXT];
  int n = 0;
  if (s.fd >= 0) {
    n = s.last.text_len;
    int64_t size = platform::file_size(s.fd);
    int64_t have = size - s.pos;
    if (have < 0) have = 0;
    int got = have < n ? static_cast<int>(have) : n;
    if (got > 0 && !platform::file_read_at(s.fd, s.pos, text, got)) got = 0;
    // A note cut short by a damaged file is shown padded with blanks.
    if (got < n) std::memset(text + got, ' ', n - got);
    s.pos += got;
  }
  lnk::serve_send_frame(lnk::SendMsgTxt, text, n);
}

void send_msg_ptr_request() {
  message_state& s = messages();
  int k;
  if (!caller_seat_index(&k)) return;
  game_record& r = current_record();
  int seat = s.seat == 0 || s.seat == 1 ? s.seat : k;
  if (s.fd >= 0) {
    r.msg_read[seat] = static_cast<int32_t>(s.pos);
    close_msg_stream();
  }
  uint8_t out[lnk::MSG_PTR_SIZE];
  lnk::encode_msg_ptr(r.msg_read[seat], out);
  lnk::serve_send_frame(lnk::SendMsgPtr, out, sizeof out);
  if (r.msg_read[0] >= r.msg_end && r.msg_read[1] >= r.msg_end) {
    r.msg_read[0] = r.msg_read[1] = 0;
    r.msg_end = 0;
    platform::file_remove(message_path(current_slot()).c_str());
  }
  write_current_fields(FIELDS_MESSAGES);
}

}  // namespace service
