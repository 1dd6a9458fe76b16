/*
 * Turns a request code into its printable name by direct table lookup.
 */
#include "link/requests.h"

namespace lnk {

// Rows must stay in request_code order, since the position is the only link; a name has at most 12
// characters plus its NUL.
const char request_names[REQUEST_COUNT][13] = {
  "SendBasics", "SendStatus", "SendTrans", "TransData", "SendingNew", "SendGame",
  "ChangeJoin", "ChangeWait", "ChangeVote", "MsgHeader", "MsgData", "SendMsg",
  "AdvLevel", "EndTurn", "GameNumb", "ResetTrans", "LockGame", "UnlockGame",
  "QuitProg", "SetBankrupt", "SetWinner", "EndOtherTurn", "EraseGame", "AccountData",
  "SendRankings", "SendTransPtr", "SendMinsLeft", "UpdateTimer", "FindInactive",
  "DealsData", "SendDeals", "MainData", "SendMain", "SetRefusable", "SetWaiting",
  "MatchStatus", "OpenMaster", "CloseMaster", "SendReview", "SendMsgTxt", "SendMsgPtr",
  "RollDice", "ResultSeen",
};

// Code 42 reads row 41, "RollDice"; DoorNotice (200) has no row.
const char* request_name(int code) {
  return code >= 1 && code <= REQUEST_COUNT ? request_names[code - 1] : "";
}

}  // namespace lnk
