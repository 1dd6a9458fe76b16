// The players' message files: a note appended whole (MsgHeader, then
// MsgData), and the reader's stream of notes not yet read (SendMsg,
// SendMsgTxt, SendMsgPtr). The requests' bytes come from the dispatcher.
#pragma once
#include <cstdint>

namespace service {

void msg_header_request(const uint8_t* data, int len);
void msg_data_request(const uint8_t* data, int len);
void send_msg_request();
void send_msg_txt_request();
void send_msg_ptr_request();
void close_msg_stream();

}  // namespace service
