// The rules applied to what a caller sends.
#include "service/referee.h"

#include <cstring>

#include "link/payloads.h"
#include "rules/block.h"
#include "rules/cube.h"
#include "rules/plays.h"
#include "rules/result.h"

namespace service {

namespace {

// The stored block as a position; a never-written one is a new game.
bool stored_position(const uint8_t* stored, rules::position* p) {
  return rules::decode_block(stored, rules::BLOCK_SIZE, p) != rules::BLOCK_DAMAGED;
}

bool same_dice(const rules::position& a, const rules::position& b) {
  return a.dice[0] == b.dice[0] && a.dice[1] == b.dice[1];
}

bool same_cube(const rules::position& a, const rules::position& b) {
  return a.cube_value == b.cube_value && a.cube_owner == b.cube_owner;
}

// Board, roll and cube as stored: what no bookkeeping changes.
bool same_game(const rules::position& a, const rules::position& b) {
  return rules::same_board(a.board, b.board) && rules::same_board(a.start_board, b.start_board) && same_dice(a, b) &&
         same_cube(a, b) && a.moves_left == b.moves_left;
}

// The first last_move_count moves of the history, replayed from the roll's
// start by `mover`, give the board (View Last shows them to the opponent).
bool history_ok(const rules::position& p, int mover) {
  int n = p.last_move_count;
  if (n == 0) return true;
  rules::slot b[rules::SLOT_COUNT];
  std::memcpy(b, p.start_board, sizeof b);
  for (int k = 0; k < n; ++k) {
    int from = p.move_from[k], to = p.move_to[k];
    if (from < 0 || from >= rules::SLOT_COUNT || to < 0 || to >= rules::SLOT_COUNT) return false;
    if (b[from].owner != mover || b[from].count <= 0) return false;
    rules::apply_move(b, mover, from, to);
  }
  return rules::same_board(b, p.board);
}

// Before the caller's roll: no roll in progress, no double waiting, the
// game on; and a second roll in one visit only as the extra turn the rules
// give when the opponent cannot enter.
const char* before_roll(const rules::position& s, const visit_facts& v) {
  if (!v.on_turn) return "not the caller's turn";
  if (s.winner != 0) return "the game is over";
  if (s.double_offered_by != 0) return "a double waits for its answer";
  if (s.moves_left > 0) return "a roll is still to be played";
  bool own_roll = s.end_turn_pending != 0;  // the roll on the board is the caller's, played
  if ((v.rolled || own_roll || v.acted) && !(own_roll && rules::shuts_out(s.board, v.seat)))
    return "the caller has had the turn's roll";
  return nullptr;
}

judgement refused(const char* why) {
  judgement j;
  j.why = why;
  return j;
}

}  // namespace

bool same_position(const uint8_t* stored, const uint8_t* sent, int n) {
  rules::position s{}, p{};
  if (!stored_position(stored, &s) || n < rules::BLOCK_SIZE) return false;
  if (rules::decode_block(sent, static_cast<size_t>(n), &p) == rules::BLOCK_DAMAGED) return false;
  return same_game(s, p) && s.double_offered_by == p.double_offered_by && s.winner == p.winner &&
         s.end_reason == p.end_reason;
}

const char* roll_refusal(const uint8_t* stored, const visit_facts& v) {
  rules::position s{};
  if (!stored_position(stored, &s)) return "the stored position is damaged";
  if (v.seat != 1 && v.seat != 2) return "the caller has no seat";
  return before_roll(s, v);
}

void put_roll(uint8_t* game_data, int d0, int d1) {
  rules::position s{};
  if (!stored_position(game_data, &s)) return;
  std::memcpy(s.start_board, s.board, sizeof s.start_board);
  s.dice[0] = static_cast<uint8_t>(d0);
  s.dice[1] = static_cast<uint8_t>(d1);
  std::memset(s.dice_left, 0, sizeof s.dice_left);
  s.dice_left[0] = s.dice[0];
  s.dice_left[1] = s.dice[1];
  s.doubles = d0 == d1;
  s.moves_left = static_cast<int8_t>(s.doubles ? 4 : 2);
  if (s.doubles) s.dice_left[2] = s.dice_left[3] = s.dice[0];
  s.turn_started = 1;
  s.last_move_count = 0;
  rules::encode_block(s, game_data);
}

shown_result stored_result(const uint8_t* stored) {
  shown_result r;
  rules::position s{};
  if (rules::decode_block(stored, rules::BLOCK_SIZE, &s) != rules::BLOCK_OK) return r;
  if (s.winner != 1 && s.winner != 2) return r;
  int w = s.winner;
  // A win over the board: the fifteenth checker off, a dropped double, a
  // resignation or a forfeit claim; anything else shows no result.
  bool off = rules::borne_off(s.board, w) == rules::CHECKERS;
  bool dropped = s.double_offered_by == w;
  bool given = s.end_reason == rules::END_RESIGNED || s.end_reason == rules::END_FORFEIT_ZERO;
  if (!off && !dropped && !given) return r;
  r.winner = w;
  r.end_reason = s.end_reason;
  r.points = rules::points(s.board, w, s.end_reason, s.cube_value);
  return r;
}

int stored_end(const uint8_t* stored) {
  rules::position s{};
  if (rules::decode_block(stored, rules::BLOCK_SIZE, &s) != rules::BLOCK_OK) return lnk::GAME_END_NONE;
  if (s.winner != 1 && s.winner != 2) return lnk::GAME_END_NONE;
  // A claim is scored 0 or as a resignation; bit 1 of the notices marks it.
  if (s.end_reason == rules::END_FORFEIT_ZERO || (s.end_reason == rules::END_RESIGNED && (s.notice_flags & 2)))
    return lnk::GAME_END_FORFEIT;
  if (s.end_reason == rules::END_RESIGNED) return lnk::GAME_END_RESIGNED;
  if (rules::borne_off(s.board, s.winner) == rules::CHECKERS) return lnk::GAME_END_BORNE_OFF;
  // Won without the checkers off, resignation or claim: the double was declined.
  return lnk::GAME_END_DROPPED;
}

namespace {

// The game is over: only the position as stored, the notices read.
judgement judge_finished(const rules::position& s, const rules::position& p) {
  if (!rules::same_board(s.board, p.board) || !same_cube(s, p) || p.winner != s.winner ||
      p.end_reason != s.end_reason || !same_dice(s, p))
    return refused("the game is over");
  if (p.double_offered_by != s.double_offered_by && p.double_offered_by != 0) return refused("the game is over");
  judgement j;
  j.kind = WRITE_SAME;
  j.turn_done = true;
  return j;
}

// A forfeit claim: the opponent, on turn, has been idle too long.
judgement judge_claim(const rules::position& s, const rules::position& p, const visit_facts& v, int (*draw)(int),
                      rules::position* accepted) {
  if (!v.claimable) return refused("a forfeit claim before the forfeit time");
  if (!rules::same_board(s.board, p.board) || !same_cube(s, p)) return refused("a forfeit claim that moves the game");
  const int me = v.seat;
  judgement j;
  j.kind = WRITE_CLAIM;
  j.winner = me;
  j.end_reason = rules::forfeit_reason(draw ? draw(10) : 0, v.turn_count);
  accepted->end_reason = static_cast<int8_t>(j.end_reason);
  j.points = rules::points(p.board, me, j.end_reason, p.cube_value);
  j.turn_done = true;
  return j;
}

// A roll played out: the stored dice, legally, and a win only when the board shows one.
judgement judge_roll(const rules::position& s, const rules::position& p, int me) {
  if (s.double_offered_by != 0) return refused("a roll with a double waiting");
  if (!rules::same_board(s.start_board, p.start_board) || !same_dice(s, p) || !same_cube(s, p))
    return refused("not the stored roll");
  if (p.double_offered_by != 0 || p.end_reason != 0) return refused("a double or resignation in the middle of a roll");
  if (p.moves_left != 0) return refused("a roll left half played");
  if (!rules::legal_result(s.start_board, me, s.dice[0], s.dice[1], p.board))
    return refused("not a legal play of the stored dice");
  bool won = rules::borne_off(p.board, me) == rules::CHECKERS;
  if (p.winner != (won ? me : 0)) return refused("a winner the board does not show");
  if (p.last_move_count > 0 && !history_ok(p, me)) return refused("the moves recorded are not the play");
  judgement j;
  j.kind = WRITE_PLAY;
  j.turn_done = true;
  if (won) {
    j.winner = me;
    j.points = rules::points(p.board, me, rules::END_NORMAL, p.cube_value);
  }
  return j;
}

// A double waiting for the caller's answer: taken or dropped.
judgement judge_answer(const rules::position& s, const rules::position& p, int me, int opp) {
  judgement j;
  if (p.double_offered_by == 0 && p.winner == 0 && p.end_reason == 0 && p.cube_owner == me &&
      p.cube_value == rules::doubled(s.cube_value)) {
    j.kind = WRITE_TAKE;
    j.turn_done = true;
    return j;
  }
  if (same_cube(s, p) && p.winner == opp && p.end_reason == rules::END_NORMAL &&
      (p.double_offered_by == opp || p.double_offered_by == 0)) {
    j.kind = WRITE_DROP;
    j.winner = opp;
    j.points = rules::points(p.board, opp, rules::END_NORMAL, p.cube_value);
    j.turn_done = true;
    return j;
  }
  return refused("not an answer to the double");
}

// Before the roll, with the cube as stored: a double offered or a resignation.
judgement judge_before_roll(const rules::position& s, const rules::position& p, const visit_facts& v, int me, int opp) {
  const char* why = before_roll(s, v);
  if (why) return refused(why);
  judgement j;
  // A double offered before the roll.
  if (p.double_offered_by == me && p.winner == 0 && p.end_reason == 0) {
    if (!rules::may_double(s.cube_value, s.cube_owner, me)) return refused("the caller may not double");
    j.kind = WRITE_DOUBLE;
    j.turn_done = true;
    return j;
  }
  // A resignation before the roll.
  if (p.double_offered_by == 0 && p.winner == opp && p.end_reason == rules::END_RESIGNED) {
    j.kind = WRITE_RESIGN;
    j.winner = opp;
    j.end_reason = rules::END_RESIGNED;
    j.points = rules::points(p.board, opp, rules::END_RESIGNED, p.cube_value);
    j.turn_done = true;
    return j;
  }
  return refused("not a move of the rules");
}

}  // namespace

judgement judge_position(const uint8_t* stored, const uint8_t* sent, int n, const visit_facts& v, int (*draw)(int),
                         rules::position* accepted) {
  rules::position s{}, p{};
  if (v.seat != 1 && v.seat != 2) return refused("the caller has no seat");
  if (!stored_position(stored, &s)) return refused("the stored position is damaged");
  if (n < rules::BLOCK_SIZE || rules::decode_block(sent, static_cast<size_t>(n), &p) != rules::BLOCK_OK)
    return refused("the position block is short or out of range");
  if (!rules::board_valid(p.board)) return refused("the board does not hold fifteen checkers a side");
  int me = v.seat, opp = rules::other_seat(v.seat);
  *accepted = p;

  if (s.winner != 0) return judge_finished(s, p);

  bool claim_bit = (p.notice_flags & 2) && !(s.notice_flags & 2);
  if (p.winner == me && (p.end_reason == rules::END_RESIGNED || p.end_reason == rules::END_FORFEIT_ZERO) &&
      (p.notice_flags & 2))
    return judge_claim(s, p, v, draw, accepted);
  if (claim_bit) return refused("a forfeit notice without a claim");
  if (!v.on_turn) return refused("not the caller's turn");
  if (p.last_move_count > 0 && !history_ok(p, me) && !history_ok(p, opp))
    return refused("the moves recorded do not lead to the board");

  // Nothing played: the position already stored.
  if (same_game(s, p) && p.double_offered_by == s.double_offered_by && p.winner == 0 && p.end_reason == 0) {
    judgement j;
    j.kind = WRITE_SAME;
    j.turn_done = s.moves_left == 0 && v.acted;
    return j;
  }
  if (s.moves_left > 0) return judge_roll(s, p, me);

  // From here the board stands as stored: a cube action or a resignation.
  if (!rules::same_board(s.board, p.board) || !rules::same_board(s.start_board, p.start_board) || !same_dice(s, p) ||
      p.moves_left != 0)
    return refused("the board changed without a roll");
  if (s.double_offered_by == opp) return judge_answer(s, p, me, opp);
  if (s.double_offered_by != 0) return refused("the caller's own double waits for its answer");
  if (!same_cube(s, p)) return refused("the cube changed without a double taken");
  return judge_before_roll(s, p, v, me, opp);
}

}  // namespace service
