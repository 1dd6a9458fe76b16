// The request codes of the link and their names (the trace line's table of
// 41 slots of 13 bytes).
#pragma once
#include <cstdint>

namespace lnk {

enum request_code : uint8_t {
  SendBasics = 1, SendStatus, SendTrans, TransData, SendingNew, SendGame, ChangeJoin,
  ChangeWait, ChangeVote, MsgHeader, MsgData, SendMsg, AdvLevel, EndTurn, GameNumb,
  ResetTrans, LockGame, UnlockGame, QuitProg, SetBankrupt, SetWinner, EndOtherTurn,
  EraseGame, AccountData, SendRankings, SendTransPtr, SendMinsLeft, UpdateTimer,
  FindInactive, DealsData, SendDeals, MainData, SendMain, SetRefusable, SetWaiting,
  MatchStatus, OpenMaster, CloseMaster, SendReview, SendMsgTxt, SendMsgPtr
};
constexpr int REQUEST_COUNT = 41;

extern const char request_names[REQUEST_COUNT][13];
const char* request_name(int code);   // "" outside 1..41

}  // namespace lnk
