// The request codes of the link and their names (the trace line's table of
// 13-byte slots). Codes 1 to 41 are the original table; 42 and 43 are this
// system's:
//
//   42 RollDice  tvxboard, door mode, when the caller clicks Roll Dice.
//                No data. Reply: a frame with code 42, 2 bytes, the two dice
//                (1..6 each) that the door rolled and stored with the game
//                as the roll in progress; 0 0 when the caller may not roll
//                now (not on turn in this visit, a roll or a double
//                pending, the game over). The board sends it only to a door
//                whose SendGame reply says it rolls (payloads.h); a door that
//                knows only codes 1 to 41 acknowledges it and answers nothing.
//   43 ResultSeen  tvxterm, after telling the caller how a finished game
//                ended (SendReview's news, payloads.h). Data: the slot.
//                No reply. The door tells the caller no more of it; a door
//                that knows only codes 1 to 42 sends no news and drops it.
//
// Code 200, DoorNotice, goes the other way and is not a request: the door
// ends the visit and says why ("The game files are not reachable; ...").
// The raw character CH_NOTICE (link.h) goes first, so the client knows it
// from a reply; the frame carries the text (at most NOTICE_TEXT_MAX bytes)
// and is acknowledged as any frame. It goes only to a client that asked for
// notices in its SendBasics request (payloads.h); any other client is told
// in plain text, as before.
#pragma once
#include <cstdint>

namespace lnk {

enum request_code : uint8_t {
  SendBasics = 1, SendStatus, SendTrans, TransData, SendingNew, SendGame, ChangeJoin,
  ChangeWait, ChangeVote, MsgHeader, MsgData, SendMsg, AdvLevel, EndTurn, GameNumb,
  ResetTrans, LockGame, UnlockGame, QuitProg, SetBankrupt, SetWinner, EndOtherTurn,
  EraseGame, AccountData, SendRankings, SendTransPtr, SendMinsLeft, UpdateTimer,
  FindInactive, DealsData, SendDeals, MainData, SendMain, SetRefusable, SetWaiting,
  MatchStatus, OpenMaster, CloseMaster, SendReview, SendMsgTxt, SendMsgPtr, RollDice,
  ResultSeen
};
constexpr int REQUEST_COUNT = 43;
constexpr uint8_t DoorNotice = 200;
constexpr int NOTICE_TEXT_MAX = 240;

extern const char request_names[REQUEST_COUNT][13];
const char* request_name(int code);   // "" outside 1..REQUEST_COUNT

}  // namespace lnk
