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
#include "service/service.h"

namespace service {

// The notes are read and written by a player of the game who holds its
// lock; anyone else is treated as no player at all.
static bool caller_seat_index(int* k) {
  int seat = svc().record.caller_seat;
  *k = seat - 1;
  return (seat == 1 || seat == 2) && caller_holds_current();
}

void close_msg_stream() {
  service_state& s = svc();
  // A note whose text never reached the file leaves no empty file behind.
  bool empty = s.msg_fd >= 0 && s.msg_header_pending && platform::file_size(s.msg_fd) == 0;
  if (s.msg_fd >= 0) platform::file_close(s.msg_fd);
  if (empty) platform::file_remove(message_path(s.current_slot).c_str());
  s.msg_fd = -1;
  s.msg_header_pending = false;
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

void msg_header_request() {
  service_state& s = svc();
  int k;
  if (!caller_seat_index(&k)) return;
  close_msg_stream();
  if (s.request_len != MSG_HEADER_SIZE) return;
  s.msg_fd = platform::file_open_shared(message_path(s.current_slot).c_str(),
                                        platform::OPEN_RW | platform::OPEN_CREATE);
  if (s.msg_fd < 0) {
    if (platform::file_error_lost(errno)) files_unreachable(message_path(s.current_slot));
    log_file_error(message_path(s.current_slot), "Unable to open Message file for update.");
    fatal("Unable to open Message file for update.");
  }
  // The header is appended together with its text (MsgData), so a visit
  // that ends between the two leaves no header without text in the file.
  std::memcpy(s.msg_pending, s.request_buf, MSG_HEADER_SIZE);
  s.msg_header_pending = true;
}

// MsgData is answered with one byte, so that the writer learns whether the
// note is stored: a full disk (or a file-size limit) keeps it out, and the
// writer is told "Message has not been sent." instead of the opposite.
void msg_data_request() {
  service_state& s = svc();
  int k;
  bool stored = false;
  int len = s.request_len;
  uint8_t answer = lnk::NOTE_NOT_STORED;
  const char* full = nullptr;
  if (caller_seat_index(&k) && s.msg_fd >= 0 && s.msg_header_pending && len >= 1 && len <= MAX_MSG_TEXT &&
      (full = note_refusal(s.msg_fd)) != nullptr) {
    // The game's note file holds as many as the sysop allows: the writer
    // is told so, and the notes already there stay as they are.
    log_refused(s.current_slot, "MsgData", full);
    answer = lnk::NOTE_FILE_FULL;
    close_msg_stream();
  } else if (caller_seat_index(&k) && s.msg_fd >= 0 && s.msg_header_pending && len >= 1 && len <= MAX_MSG_TEXT) {
    std::vector<uint8_t> note(MSG_HEADER_SIZE + len);
    std::memcpy(note.data(), s.msg_pending, MSG_HEADER_SIZE);
    fix_header(note.data(), k + 1, len);
    std::memcpy(note.data() + MSG_HEADER_SIZE, s.request_buf, len);
    int64_t end = platform::file_size(s.msg_fd);
    stored = end >= 0 && platform::file_write_at(s.msg_fd, end, note.data(), note.size());
    if (!stored) {
      int err = errno;
      if (end >= 0) platform::file_truncate(s.msg_fd, end);  // no half note stays behind
      errno = err;
      char what[48];
      std::snprintf(what, sizeof what, "game %d: note not stored", s.current_slot + 1);
      // The share is gone: the note is not stored, and nothing more is written.
      if (platform::file_error_lost(errno)) files_unreachable(message_path(s.current_slot));
      log_file_error(message_path(s.current_slot), what);
    }
    if (stored && !platform::file_close_checked(s.msg_fd)) {
      // Held back by the file system and refused at the close.
      s.msg_fd = -1;
      if (platform::file_error_lost(errno)) files_unreachable(message_path(s.current_slot));
      log_file_error(message_path(s.current_slot), "note not stored");
      stored = false;
    }
    if (stored) s.msg_fd = -1;
    close_msg_stream();
    if (stored) {
      int32_t pos = static_cast<int32_t>(end + static_cast<int64_t>(note.size()));
      s.record.msg_read[k] = pos;  // the writer never reads their own note
      s.record.msg_end = pos;
      write_current_fields(FIELDS_MESSAGES);
    }
  } else {
    close_msg_stream();
  }
  lnk::send_reply_byte(stored ? lnk::NOTE_STORED : answer);
}

void send_msg_request() {
  service_state& s = svc();
  int k;
  if (!caller_seat_index(&k)) return;
  close_msg_stream();
  s.msg_seat = static_cast<int16_t>(k);
  std::string path = message_path(s.current_slot);
  int fd = platform::file_open_shared(path.c_str(), platform::OPEN_READ);
  if (fd < 0 && errno != ENOENT) {
    // The file is there but cannot be opened now (busy, out of handles, an
    // I/O error): no note this time, and the notes stay for a later visit.
    lnk::serve_send_frame(lnk::SendMsg, nullptr, 0);
    return;
  }
  uint8_t raw[MSG_HEADER_SIZE] = {};
  int32_t at = s.record.msg_read[k];
  bool ok = fd >= 0 && at >= 0 && platform::file_read_at(fd, at, raw, MSG_HEADER_SIZE);
  msg_header h{};
  if (ok) {
    decode_msg_header(raw, &h);
    ok = (h.to_seat == 1 || h.to_seat == 2) && (h.from_seat == 1 || h.from_seat == 2) && h.text_len >= 0 &&
         h.text_len <= MAX_MSG_TEXT;
  }
  if (!ok) {
    if (fd >= 0) platform::file_close(fd);
    s.record.msg_read[0] = s.record.msg_read[1] = 0;
    s.record.msg_end = 0;
    write_current_fields(FIELDS_MESSAGES);
    lnk::serve_send_frame(lnk::SendMsg, nullptr, 0);
    platform::file_remove(path.c_str());
    return;
  }
  s.msg_fd = fd;
  s.msg_pos = static_cast<int64_t>(at) + MSG_HEADER_SIZE;
  s.msg_last = h;
  lnk::serve_send_frame(lnk::SendMsg, raw, MSG_HEADER_SIZE);
}

void send_msg_txt_request() {
  service_state& s = svc();
  int k;
  if (!caller_seat_index(&k)) return;
  uint8_t text[MAX_MSG_TEXT];
  int n = 0;
  if (s.msg_fd >= 0) {
    n = s.msg_last.text_len;
    int64_t size = platform::file_size(s.msg_fd);
    int64_t have = size - s.msg_pos;
    if (have < 0) have = 0;
    int got = have < n ? static_cast<int>(have) : n;
    if (got > 0 && !platform::file_read_at(s.msg_fd, s.msg_pos, text, got)) got = 0;
    // A note cut short by a damaged file is shown padded with blanks.
    if (got < n) std::memset(text + got, ' ', n - got);
    s.msg_pos += got;
  }
  lnk::serve_send_frame(lnk::SendMsgTxt, text, n);
}

void send_msg_ptr_request() {
  service_state& s = svc();
  int k;
  if (!caller_seat_index(&k)) return;
  game_record& r = s.record;
  int seat = s.msg_seat == 0 || s.msg_seat == 1 ? s.msg_seat : k;
  if (s.msg_fd >= 0) {
    r.msg_read[seat] = static_cast<int32_t>(s.msg_pos);
    close_msg_stream();
  }
  uint8_t out[lnk::MSG_PTR_SIZE];
  lnk::encode_msg_ptr(r.msg_read[seat], out);
  lnk::serve_send_frame(lnk::SendMsgPtr, out, sizeof out);
  if (r.msg_read[0] >= r.msg_end && r.msg_read[1] >= r.msg_end) {
    r.msg_read[0] = r.msg_read[1] = 0;
    r.msg_end = 0;
    platform::file_remove(message_path(s.current_slot).c_str());
  }
  write_current_fields(FIELDS_MESSAGES);
}

}  // namespace service
