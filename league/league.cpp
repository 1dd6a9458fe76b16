// The hub's and a member's rules, the link sequence and the state codec.
#include "league/league.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/bytes.h"
#include "rules/block.h"
#include "rules/plays.h"
#include "rules/result.h"
#include "service/ratings.h"

namespace league {

// The same rules run at both ends and this test picks the role. At the hub a caller's action goes
// straight to the hub_ function and changes the table at once; elsewhere the action is queued for
// the hub, and the table follows when the hub's answer comes back through member_event.
bool is_hub(const state& s) { return s.cfg.self == s.cfg.hub; }

league_game* find_game(state& s, uint32_t number) {
  // Zero marks an offer the hub has not numbered yet. Several such games can stand in the table
  // together, so zero must not match one of them.
  if (number == 0) return nullptr;
  for (league_game& g : s.games)
    if (g.number == number) return &g;
  return nullptr;
}

// Finds a game by its origin's own reference, which works before a number is known. Two systems
// may both use ref 3, so the address is part of the key. The pointer goes into s.games and holds
// until that vector grows or an element is erased.
league_game* find_offer(state& s, const ftn_addr& origin, uint32_t ref) {
  for (league_game& g : s.games)
    if (g.ref == ref && g.bbs[0] == origin) return &g;
  return nullptr;
}

// Finds the peer's counters or starts a new record for it. The reference points into s.links, so a
// later call that adds a link can leave it dangling.
link_state& link_of(state& s, const ftn_addr& peer) {
  for (link_state& l : s.links)
    if (l.peer == peer) return l;
  s.links.push_back(link_state{});
  s.links.back().peer = peer;
  return s.links.back();
}

static void say(state& s, const std::string& line) { s.log.push_back(line); }

// Events for one address gather in a single entry in the order they were queued. make_packets
// turns that entry into one packet, so a turn queued before a result is also applied before it.
static void queue(state& s, const ftn_addr& to, const event& e) {
  if (to == s.cfg.self) return;  // the hub's own table is already changed
  for (outgoing& o : s.out)
    if (o.to == to) {
      o.events.push_back(e);
      return;
    }
  s.out.push_back(outgoing{to, {e}});
}

static void broadcast(state& s, const event& e) {
  for (const ftn_addr& m : s.cfg.members) queue(s, m, e);
}

// The hub takes packets from its configured members; a member takes them from the hub's address
// alone, so members do not talk to each other directly.
static bool is_member(const state& s, const ftn_addr& a) {
  if (!is_hub(s)) return a == s.cfg.hub;
  for (const ftn_addr& m : s.cfg.members)
    if (m == a) return true;
  return false;
}

static std::string game_text(uint32_t n) { return "league game " + std::to_string(n); }

// Sends the sender's own game, ref and event kind back with the reason. The ref matters for a
// refused offer, which has no number the member could look up. For a player at the hub itself
// there is no packet, so the reason is put on the game directly.
static void refuse(state& s, const ftn_addr& to, const event& e, uint8_t reason) {
  event r;
  r.kind = EV_REFUSE;
  r.game = e.game;
  r.ref = e.ref;
  r.what = e.kind;
  r.reason = reason;
  say(s, "league refused from " + addr_text(to) + ": " + game_text(e.game) + ", " + refuse_text(reason));
  if (to == s.cfg.self) {
    if (league_game* g = find_game(s, e.game)) g->refused = reason;
    return;
  }
  queue(s, to, r);
}

static bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

// The position of a game's stored block (a new game for none).
static bool position_of(const league_game& g, rules::position* p) {
  // A block of zeros means that no turn has been counted, so the first turn is judged against the
  // starting position.
  if (all_zero(g.block, BLOCK_SIZE)) {
    *p = rules::new_game();
    return true;
  }
  return rules::decode_block(g.block, BLOCK_SIZE, p) != rules::BLOCK_DAMAGED;
}

// The turn follows from the game's last counted position by the rules:
// a roll played as the rules allow, or a cube action that moves no checker.
static bool legal_turn(const league_game& g, const event& e) {
  rules::position before, after;
  if (!position_of(g, &before)) return false;
  // The incoming block must decode as BLOCK_OK, which is stricter than position_of, where anything
  // but BLOCK_DAMAGED will do for the stored one.
  if (rules::decode_block(e.block, BLOCK_SIZE, &after) != rules::BLOCK_OK) return false;
  int d0 = e.dice[0], d1 = e.dice[1];
  if (d0 >= 1 && d0 <= 6 && d1 >= 1 && d1 <= 6) return rules::legal_result(before.board, e.seat, d0, d1, after.board);
  // Dice of 0 and 0 mark a cube action. One die in range and the other not, such as 3 and 0, is
  // neither case and fails here.
  if (d0 != 0 || d1 != 0 || !rules::same_board(before.board, after.board)) return false;
  // A stored cube value of 0 counts as 1. From a cube of 2, the new position may show 2
  // (unchanged) or 4 (doubled); 8 is refused.
  int cube = before.cube_value ? before.cube_value : 1;
  return after.cube_value == cube || after.cube_value == 2 * cube;
}

// --- the hub ---

static void hub_offer(state& s, const ftn_addr& from, const event& e) {
  // A member may offer only in its own name: the address inside the event must be the one the
  // packet came from.
  if (e.bbs != from) return refuse(s, from, e, RF_NOT_SEAT);
  if (league_game* old = find_offer(s, from, e.ref)) {  // the same offer again: tell its number again
    event o = e;
    o.game = old->number;
    queue(s, from, o);
    return;
  }
  league_game g;
  g.number = s.next_number++;
  g.ref = e.ref;
  g.bbs[0] = from;
  platform::set_text(g.name[0], NAME_SIZE, e.name);
  g.skill = e.skill;
  g.forfeit_days = e.forfeit_days;
  g.state = G_OPEN;
  s.games.push_back(g);
  // The broadcast goes to the origin as well. Its copy carries the ref together with the new
  // number, which is how the member ties the number to its unnumbered game.
  event o = e;
  o.game = g.number;
  broadcast(s, o);
  say(s, "league offer " + game_text(g.number) + " by " + g.name[0] + " of " + addr_text(from));
}

static void hub_join(state& s, const ftn_addr& from, const event& e) {
  league_game* g = find_game(s, e.game);
  if (!g || g->state == G_OVER) return refuse(s, from, e, RF_NO_GAME);
  if (e.bbs != from) return refuse(s, from, e, RF_NOT_SEAT);
  // A join for a game already taken is either the same join come twice, which is dropped in
  // silence, or a second player, who is told RF_TAKEN. The first join the hub counts wins the
  // seat.
  if (g->state != G_OPEN) {
    if (g->bbs[1] == from && std::strncmp(g->name[1], e.name, NAME_SIZE) == 0) return;  // a duplicate
    return refuse(s, from, e, RF_TAKEN);
  }
  g->bbs[1] = from;
  platform::set_text(g->name[1], NAME_SIZE, e.name);
  g->state = G_PLAYING;
  // A roll of 0 or 1 gives seat 1 or 2 the first turn; with no roll function set, seat 1 starts.
  // The hub decides this once and sends it in first_seat, so both sides agree.
  g->turn = static_cast<uint8_t>((s.roll ? s.roll(2) : 0) + 1);
  // The forfeit clock starts at the join, so a player who never makes the first move can also be
  // claimed against.
  g->last_turn_time = s.now;
  event j = e;
  j.first_seat = g->turn;
  broadcast(s, j);
  say(s, "league join " + game_text(g->number) + " by " + g->name[1] + " of " + addr_text(from));
}

// Counts one turn after checking state, seat, order and legality, in that sequence. With 4 turns
// counted, turn 4 is dropped as a duplicate, turn 6 is refused with RF_ORDER, and turn 5 goes on
// to the rules. The duplicate test comes before the check of whose turn it is, because a repeated
// turn would fail that one and draw a needless refusal.
static void hub_turn(state& s, const ftn_addr& from, const event& e) {
  league_game* g = find_game(s, e.game);
  if (!g || g->state != G_PLAYING) return refuse(s, from, e, RF_NO_GAME);
  if (e.seat < 1 || e.seat > 2 || g->bbs[e.seat - 1] != from) return refuse(s, from, e, RF_NOT_SEAT);
  if (e.turn_number <= g->turns) return;  // counted already: a duplicate
  if (e.turn_number != g->turns + 1) return refuse(s, from, e, RF_ORDER);
  if (e.seat != g->turn) return refuse(s, from, e, RF_NOT_SEAT);
  if (!legal_turn(*g, e)) return refuse(s, from, e, RF_ILLEGAL);
  std::memcpy(g->block, e.block, BLOCK_SIZE);
  g->turns = e.turn_number;
  // The other seat is to move: 3 - 1 is 2 and 3 - 2 is 1.
  g->turn = static_cast<uint8_t>(3 - e.seat);
  g->last_turn_time = s.now;
  g->refused = 0;
  // The sender gets its own turn back too. That echo is what changes the sender's table and clears
  // its pending mark. When one system holds both seats it is sent a single copy.
  queue(s, g->bbs[0], e);
  if (g->bbs[1] != g->bbs[0]) queue(s, g->bbs[1], e);
}

// Ends a game if the claimed result fits the last counted position. There are three ways to be
// accepted: the winner has borne off, the loser gives up, or the hub's clock shows that the loser
// has let the time run out. Points must match what the rules give in each case, so the sender
// cannot choose them.
static void hub_result(state& s, const ftn_addr& from, const event& e) {
  league_game* g = find_game(s, e.game);
  if (!g) return refuse(s, from, e, RF_NO_GAME);
  if (g->state == G_OVER) {
    // The same winner and points again is a repeat of a result already counted. Without this
    // return the game would be scored and ordered a second time.
    if (g->winner == e.winner && g->points == e.points) return;  // a duplicate
    return refuse(s, from, e, RF_NO_GAME);
  }
  if (g->state != G_PLAYING) return refuse(s, from, e, RF_NO_GAME);
  if (e.winner < 1 || e.winner > 2 || (g->bbs[0] != from && g->bbs[1] != from)) return refuse(s, from, e, RF_NOT_SEAT);
  rules::position p;
  if (!position_of(*g, &p)) return refuse(s, from, e, RF_RESULT);
  int winner = e.winner, loser = 3 - winner;
  int cube = p.cube_value ? p.cube_value : 1;
  bool by_loser = g->bbs[loser - 1] == from, ok = false, claim = false;
  // With all checkers borne off the game is plainly won, so only a normal end with the exact
  // points is accepted, whichever of the two systems reports it.
  if (rules::borne_off(p.board, winner) == rules::CHECKERS)
    ok = e.reason == rules::END_NORMAL && e.points == rules::points(p.board, winner, e.reason, cube);
  else {
    // A dropped double is worth the cube before the double: if the winner offered it at 2, the
    // loser gives up 2 points. The stored position must show that the winner offered it.
    if (by_loser)  // resigned, or a double dropped
      ok = (e.reason == rules::END_RESIGNED && e.points == rules::points(p.board, winner, e.reason, cube)) ||
           (e.reason == rules::END_NORMAL && p.double_offered_by == winner && e.points == cube);
    // A forfeit claim: the hub's clock decides. When both players call one
    // BBS the sender is both seats' BBS, so an end that is no resignation may
    // still be a claim.
    if (!ok && (!by_loser || g->bbs[0] == g->bbs[1]))
      ok = claim = g->turn == loser && s.now - g->last_turn_time > int64_t(g->forfeit_days) * 86400 &&
                   (e.reason == rules::END_RESIGNED || e.reason == rules::END_FORFEIT_ZERO) &&
                   e.points == rules::points(p.board, winner, e.reason, cube);
  }
  if (!ok) return refuse(s, from, e, RF_RESULT);
  g->state = G_OVER;
  g->winner = e.winner;
  g->points = e.points;
  g->reason = e.reason;
  g->claimed = claim;
  // Numbers games in the order the hub counted them. compute_standings sorts by this, since the
  // ratings depend on the order of the games.
  g->finish_order = ++s.finished;
  queue(s, g->bbs[0], e);
  if (g->bbs[1] != g->bbs[0]) queue(s, g->bbs[1], e);
  s.standings = compute_standings(s);
  event st;
  st.kind = EV_STANDINGS;
  st.rows = s.standings;
  broadcast(s, st);
  say(s, "league result " + game_text(g->number) + ": " + g->name[winner - 1] + " won " + std::to_string(e.points));
}

static void hub_note(state& s, const ftn_addr& from, const event& e) {
  league_game* g = find_game(s, e.game);
  if (!g || g->state < G_PLAYING || e.seat < 1 || e.seat > 2 || g->bbs[e.seat - 1] != from)
    return refuse(s, from, e, RF_NOT_SEAT);
  // The index picks the opponent: seat 1 gives bbs[1] and seat 2 gives bbs[0].
  const ftn_addr& to = g->bbs[2 - e.seat];
  if (to == s.cfg.self) s.notes.push_back(note{e.game, e.seat, e.text});
  else queue(s, to, e);
}

static void hub_event(state& s, const ftn_addr& from, const event& e) {
  switch (e.kind) {
    case EV_OFFER: return hub_offer(s, from, e);
    case EV_JOIN: return hub_join(s, from, e);
    case EV_TURN: return hub_turn(s, from, e);
    case EV_RESULT: return hub_result(s, from, e);
    case EV_NOTE: return hub_note(s, from, e);
    default: say(s, "league: event " + std::to_string(e.kind) + " from " + addr_text(from) + " ignored at the hub");
  }
}

// --- a member: what the hub says ---

static void member_event(state& s, const event& e) {
  // May be null, since an offer not seen before is normal and a refused offer has no number. The
  // cases below treat null in their own way.
  league_game* g = find_game(s, e.game);
  switch (e.kind) {
    case EV_OFFER: {
      // Our own offer coming back: the entry made by offer_game still has number 0, so it is found
      // by ref and takes the hub's number instead of being added twice. An entry that already has
      // a number is left to find_game.
      if (e.bbs == s.cfg.self)
        if (league_game* own = find_offer(s, s.cfg.self, e.ref); own && own->number == 0) g = own;
      if (!g) {
        s.games.push_back(league_game{});
        g = &s.games.back();
        g->bbs[0] = e.bbs;
        g->ref = e.ref;
        platform::set_text(g->name[0], NAME_SIZE, e.name);
        g->skill = e.skill;
        g->forfeit_days = e.forfeit_days;
      }
      g->number = e.game;
      // Only a game not yet past G_OFFERED is opened, so a repeated offer does not throw a game in
      // play back to open.
      if (g->state <= G_OFFERED) g->state = G_OPEN;
      g->pending = 0;
      return;
    }
    case EV_JOIN:
      if (!g) return say(s, "league: join of unknown " + game_text(e.game));
      g->bbs[1] = e.bbs;
      platform::set_text(g->name[1], NAME_SIZE, e.name);
      g->state = G_PLAYING;
      g->turn = e.first_seat;
      g->pending = 0;
      g->last_turn_time = s.now;
      return;
    case EV_TURN:
      if (!g) return say(s, "league: turn of unknown " + game_text(e.game));
      if (e.turn_number <= g->turns) return;
      // The turn is stored without a check against the rules, as the hub has checked it before
      // passing it on. This is also where our own turn takes effect, since play_turn leaves the
      // block and the turn count alone at a member.
      std::memcpy(g->block, e.block, BLOCK_SIZE);
      g->turns = e.turn_number;
      g->turn = static_cast<uint8_t>(3 - e.seat);
      g->pending = 0;
      g->refused = 0;
      g->last_turn_time = s.now;
      return;
    case EV_RESULT:
      if (!g) return say(s, "league: result of unknown " + game_text(e.game));
      g->state = G_OVER;
      g->winner = e.winner;
      g->points = e.points;
      g->reason = e.reason;
      g->pending = 0;
      return;
    case EV_NOTE: s.notes.push_back(note{e.game, e.seat, e.text}); return;
    case EV_STANDINGS: s.standings = e.rows; return;
    case EV_REFUSE: {
      // A refused offer comes back with no usable number, so it is looked up by the ref we gave
      // it.
      if (!g && e.what == EV_OFFER) g = find_offer(s, s.cfg.self, e.ref);
      say(s, "league: the hub refused our " + game_text(e.game) + " event " + std::to_string(e.what) + ": " +
                 refuse_text(e.reason));
      if (!g) return;
      g->refused = e.reason;
      g->pending = 0;
      if (g->state == G_JOINING) g->state = G_OPEN;  // taken: the hub's join follows
      // A refused offer never became a league game and is removed. g points into the vector, so
      // its distance from data() gives the position to erase; g must not be used after this.
      if (g->state == G_OFFERED) s.games.erase(s.games.begin() + (g - s.games.data()));
      return;
    }
    default: say(s, "league: event " + std::to_string(e.kind) + " ignored");
  }
}

// --- a caller's actions ---

bool offer_game(state& s, const char* name, uint8_t skill, uint8_t forfeit_days, uint32_t* ref) {
  if (!name || !name[0]) return false;
  event e;
  e.kind = EV_OFFER;
  // The ref is this system's own count. Together with the address it names the offer until the
  // hub's number arrives.
  e.ref = s.next_ref++;
  e.bbs = s.cfg.self;
  platform::set_text(e.name, NAME_SIZE, name);
  e.skill = skill;
  e.forfeit_days = forfeit_days;
  if (ref) *ref = e.ref;
  if (is_hub(s)) return hub_offer(s, s.cfg.self, e), true;
  league_game g;
  g.ref = e.ref;
  g.bbs[0] = s.cfg.self;
  platform::set_text(g.name[0], NAME_SIZE, name);
  g.skill = skill;
  g.forfeit_days = forfeit_days;
  g.state = G_OFFERED;
  g.pending = EV_OFFER;
  s.games.push_back(g);
  queue(s, s.cfg.hub, e);
  return true;
}

// Asks for the open seat. At a member the game waits in G_JOINING until the hub sends either the
// join, which starts play, or a refusal, which puts it back to open.
bool join_game(state& s, uint32_t number, const char* name) {
  league_game* g = find_game(s, number);
  if (!g || g->state != G_OPEN || !name || !name[0]) return false;
  event e;
  e.kind = EV_JOIN;
  e.game = number;
  e.bbs = s.cfg.self;
  platform::set_text(e.name, NAME_SIZE, name);
  if (is_hub(s)) return hub_join(s, s.cfg.self, e), true;
  g->state = G_JOINING;
  g->pending = EV_JOIN;
  queue(s, s.cfg.hub, e);
  return true;
}

bool play_turn(state& s, uint32_t number, const uint8_t dice[2], const uint8_t block[BLOCK_SIZE]) {
  league_game* g = find_game(s, number);
  // A pending event blocks another turn until the hub has answered, since the next turn number and
  // position both depend on what the hub counts.
  if (!g || g->state != G_PLAYING || g->pending || g->turn < 1 || g->turn > 2 || g->bbs[g->turn - 1] != s.cfg.self)
    return false;
  event e;
  e.kind = EV_TURN;
  e.game = number;
  e.seat = g->turn;
  e.turn_number = static_cast<uint16_t>(g->turns + 1);
  e.dice[0] = dice[0];
  e.dice[1] = dice[1];
  std::memcpy(e.block, block, BLOCK_SIZE);
  if (is_hub(s)) {
    hub_turn(s, s.cfg.self, e);
    // hub_turn reports refusals through the game and not by a return value, so success is seen
    // from the turn count having moved. It adds no games, so g still holds.
    return g->turns == e.turn_number;
  }
  g->pending = EV_TURN;
  queue(s, s.cfg.hub, e);
  return true;
}

bool report_result(state& s, uint32_t number, uint8_t seat_reporting, uint8_t winner, uint8_t points, uint8_t reason) {
  league_game* g = find_game(s, number);
  // A pending turn does not block a result, unlike in play_turn. The last turn and the result it
  // leads to can thus go out together, and the hub applies them in that order.
  if (!g || g->state != G_PLAYING || seat_reporting < 1 || seat_reporting > 2 ||
      g->bbs[seat_reporting - 1] != s.cfg.self)
    return false;
  event e;
  e.kind = EV_RESULT;
  e.game = number;
  e.winner = winner;
  e.points = points;
  e.reason = reason;
  if (is_hub(s)) {
    hub_result(s, s.cfg.self, e);
    return g->state == G_OVER;
  }
  g->pending = EV_RESULT;
  queue(s, s.cfg.hub, e);
  return true;
}

bool send_note(state& s, uint32_t number, uint8_t seat, const std::string& text) {
  league_game* g = find_game(s, number);
  if (!g || g->state < G_PLAYING || seat < 1 || seat > 2 || g->bbs[seat - 1] != s.cfg.self || text.empty())
    return false;
  event e;
  e.kind = EV_NOTE;
  e.game = number;
  e.seat = seat;
  // The text is cut to the same limit decode_state puts on a stored note; a longer one would make
  // the saved state unreadable.
  e.text = text.substr(0, MAX_NOTE);
  if (is_hub(s)) return hub_note(s, s.cfg.self, e), true;
  queue(s, s.cfg.hub, e);
  return true;
}

// --- the link ---

static uint32_t seq_of(const std::string& bytes) {
  return bytes.size() >= HEADER_SIZE ? platform::get_u32(reinterpret_cast<const uint8_t*>(bytes.data()) + 24) : 0;
}

// An acknowledgement covers everything up to its number: 7 drops packets 1 to 7 from the unacked
// list. One older than what is already known changes nothing, so packets arriving late do no harm.
static void acknowledged(link_state& l, uint32_t upto) {
  if (upto > l.sent) upto = l.sent;  // no peer acknowledges what was never made
  if (upto <= l.acked) return;
  l.acked = upto;
  auto& u = l.unacked;
  u.erase(std::remove_if(u.begin(), u.end(), [&](const std::string& b) { return seq_of(b) <= upto; }), u.end());
}

static void apply(state& s, const packet& p) {
  for (const event& e : p.events) {
    if (e.kind == EV_RESEND) {
      link_state& l = link_of(s, p.from);
      if (e.from_seq >= 1) {
        // Asking for packets from 5 on also says that 1 to 4 have arrived. Of several requests the
        // lowest number is kept, so that make_packets covers them all.
        acknowledged(l, e.from_seq - 1);
        if (!l.resend_from || e.from_seq < l.resend_from) l.resend_from = e.from_seq;
        say(s, "league: " + addr_text(p.from) + " asks for packets from " + std::to_string(e.from_seq));
      }
      continue;
    }
    if (is_hub(s)) hub_event(s, p.from, e);
    else member_event(s, e);
  }
}

// Takes one delivered packet. False means refused; true also covers a duplicate and a packet held
// beyond a gap. With 5 received, packet 5 is dropped, 6 is applied, and 8 is held while 6 is asked
// for.
bool receive(state& s, const std::string& bytes, bool secure, const std::string& file_name) {
  packet p;
  packet_error err = decode_packet(bytes.data(), bytes.size(), &p);
  std::string what = "league packet " + file_name;
  if (err != PK_OK) return say(s, what + " refused: " + packet_error_text(err)), false;
  if (p.league_id != s.cfg.league_id) return say(s, what + " refused: another league"), false;
  if (p.to != s.cfg.self) return say(s, what + " refused: for another address, " + addr_text(p.to)), false;
  if (!is_member(s, p.from)) return say(s, what + " refused: " + addr_text(p.from) + " is no member"), false;
  if (!secure) return say(s, what + " refused: not from the secure inbound"), false;
  // Looked up only after the checks above, so a refused packet neither creates a link record nor
  // changes one.
  link_state& l = link_of(s, p.from);
  // Done before the sequence is looked at, so the acknowledgement counts even from a duplicate or
  // a packet that must wait.
  acknowledged(l, p.ack);
  if (p.seq <= l.received) return say(s, what + ": a duplicate, already counted"), true;
  if (p.seq > l.received + 1) {
    bool have = false;
    for (const std::string& h : l.held) have = have || seq_of(h) == p.seq;
    // Held beyond the gap, up to a bound: one that does not fit is simply sent again with the rest.
    if (!have && l.held.size() < MAX_HELD) l.held.push_back(bytes);
    // Remembers what was asked for, so that packets 8 and 9 arriving beyond the same gap cause one
    // request and not two.
    if (l.asked != l.received + 1) {
      l.asked = l.received + 1;
      event r;
      r.kind = EV_RESEND;
      r.from_seq = l.asked;
      queue(s, p.from, r);
      say(s, what + ": packets from " + std::to_string(l.asked) + " missing, asked again");
    }
    return true;
  }
  apply(s, p);
  // The packets held beyond the gap now count in order.
  for (;;) {
    // Looked up afresh on each pass instead of keeping a reference across apply. With 5 received
    // and 7 and 8 held, the arrival of 6 moves the count to 6, then 7, then 8, and the loop ends
    // when no 9 is found.
    link_state& k = link_of(s, p.from);
    k.received++;
    k.asked = 0;
    auto next =
        std::find_if(k.held.begin(), k.held.end(), [&](const std::string& h) { return seq_of(h) == k.received + 1; });
    if (next == k.held.end()) break;
    // Copied out first, because the erase destroys the held string.
    std::string b = *next;
    k.held.erase(next);
    packet q;
    if (decode_packet(b.data(), b.size(), &q) != PK_OK) break;
    apply(s, q);
  }
  link_state& k = link_of(s, p.from);
  auto& h = k.held;
  h.erase(std::remove_if(h.begin(), h.end(), [&](const std::string& b) { return seq_of(b) <= k.received; }), h.end());
  return true;
}

void nightly(state& s) {
  if (is_hub(s)) {
    s.standings = compute_standings(s);
    event st;
    st.kind = EV_STANDINGS;
    st.rows = s.standings;
    broadcast(s, st);
    return;
  }
  link_state& l = link_of(s, s.cfg.hub);
  // A member with unacknowledged packets and nothing else to send queues an empty packet. If
  // packet 9 was lost, the empty 10 shows the hub a gap and makes it ask for 9; if nothing was
  // lost, it still takes a number of its own.
  bool due = !l.unacked.empty();
  for (const outgoing& o : s.out) due = due && !(o.to == s.cfg.hub);
  if (due) s.out.push_back(outgoing{s.cfg.hub, {}});
}

// Gives the packets to hand over now: first those asked for again, byte for byte under their old
// numbers, then one new packet per queued entry. The state must be saved afterwards. If the
// counters were lost, the same numbers would go to other events, and the peer would drop those as
// duplicates.
std::vector<made_packet> make_packets(state& s) {
  std::vector<made_packet> made;
  for (link_state& l : s.links) {
    if (!l.resend_from) continue;
    for (const std::string& b : l.unacked)
      if (seq_of(b) >= l.resend_from) made.push_back(made_packet{l.peer, seq_of(b), b});
    l.resend_from = 0;
  }
  for (const outgoing& o : s.out) {
    link_state& l = link_of(s, o.to);
    packet p;
    p.league_id = s.cfg.league_id;
    p.from = s.cfg.self;
    p.to = o.to;
    p.seq = ++l.sent;
    p.ack = l.received;
    p.events = o.events;
    std::string b = encode_packet(p);
    // The encoded bytes are kept until the peer acknowledges them, so they can be sent again
    // unchanged.
    l.unacked.push_back(b);
    made.push_back(made_packet{o.to, p.seq, b});
  }
  s.out.clear();
  return made;
}

std::vector<standing> compute_standings(const state& s) {
  std::vector<const league_game*> over;
  // Games with skill 0 and games that ended without points do not enter the table.
  for (const league_game& g : s.games)
    if (g.state == G_OVER && g.skill != 0 && g.points > 0) over.push_back(&g);
  std::sort(over.begin(), over.end(),
            [](const league_game* a, const league_game* b) { return a->finish_order < b->finish_order; });
  std::vector<standing> rows;
  std::vector<service::rated_player> rated;
  // Gives the index of a player's row, adding one if needed. A player is a name at an address, so
  // the same name on two systems makes two rows. rated grows in step with rows, which lets one
  // index serve both; indexes are used because a push_back can move the elements.
  auto entry = [&](const league_game& g, int seat) -> size_t {
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i].bbs == g.bbs[seat] && std::strncmp(rows[i].name, g.name[seat], NAME_SIZE) == 0) return i;
    rows.push_back(standing{});
    platform::set_text(rows.back().name, NAME_SIZE, g.name[seat]);
    rows.back().bbs = g.bbs[seat];
    rated.push_back(service::rated_player{});
    return rows.size() - 1;
  };
  for (const league_game* g : over) {
    size_t w = entry(*g, g->winner - 1), l = entry(*g, 2 - g->winner);
    rows[w].games++;
    rows[l].games++;
    rows[w].wins++;
    rows[w].points = static_cast<int16_t>(rows[w].points + g->points);
    rows[l].points = static_cast<int16_t>(rows[l].points - g->points);
    // Both seats can be the same name at the same address. Such a game adds to the counts but is
    // no match between two players, so the rating is left alone.
    if (w != l) service::rate_match(rated[w], rated[l], 1);
    if (rows.size() >= MAX_STANDINGS) break;
  }
  // Ratings are kept in tenths, rounded: 1523.46 becomes 15235.
  for (size_t i = 0; i < rows.size(); i++) rows[i].rating = static_cast<uint16_t>(rated[i].rating * 10 + 0.5);
  // More points come first, then more wins. On a full tie the stable sort keeps the order in which
  // the players first appeared in finished games.
  std::stable_sort(rows.begin(), rows.end(), [](const standing& a, const standing& b) {
    return a.points != b.points ? a.points > b.points : a.wins > b.wins;
  });
  return rows;
}

// --- the state file ---

namespace {
struct writer {
  std::string b;
  void u8(unsigned v) { b.push_back(static_cast<char>(v & 0xFF)); }
  void u16(unsigned v) { platform::append_s16(&b, static_cast<int>(v)); }
  void u32(uint32_t v) {
    // The low half goes first: 0x00012345 is written as 0x2345 and then 0x0001.
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void addr(const ftn_addr& a) {
    u16(a.zone);
    u16(a.net);
    u16(a.node);
    u16(a.point);
  }
  void raw(const void* p, size_t n) { b.append(static_cast<const char*>(p), n); }
  void blob(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    b += s;
  }
};
struct reader {
  platform::byte_reader r;
  size_t off = 0;
  reader(const std::string& s) : r(s.data(), static_cast<long long>(s.size())) {}
  uint8_t u8() { return r.u8(off++); }
  // Moves the offset on and reads at the old one: at 10 it reads from 10 and leaves 12.
  uint16_t u16() { return r.u16((off += 2) - 2); }
  uint32_t u32() { return r.u32((off += 4) - 4); }
  ftn_addr addr() {
    ftn_addr a;
    a.zone = u16();
    a.net = u16();
    a.node = u16();
    a.point = u16();
    return a;
  }
  void raw(void* p, size_t n) { r.copy(p, (off += n) - n, n); }
  bool blob(std::string* s, size_t limit) {
    uint32_t n = u32();
    // The length comes from the file, so it is held against the limit and the bytes left before
    // anything is copied.
    if (n > limit || !r.has(off, n)) return r.bad = true, false;
    s->assign(reinterpret_cast<const char*>(r.p) + off, n);
    off += n;
    return true;
  }
  // A count of items that each take at least `each` bytes: no more than the bytes left hold.
  uint32_t count(size_t each) {
    uint32_t n = u32();
    // With 100 bytes left and items of at least 9, a count above 11 cannot be true. Refusing it
    // here keeps a damaged count from driving a long loop.
    if (r.bad || n > (r.n - off) / each) return r.bad = true, 0;
    return n;
  }
};
}  // namespace

// Version 2 added each game's `claimed`; a version 1 file is read with none claimed.
static constexpr uint16_t STATE_VERSION = 2;

// Writes the fields in the exact order decode_state reads them, with no tags between them. A field
// added, moved or resized needs a new STATE_VERSION and a branch in the reader, as claimed has.
// The settings, the clock and the log are not written.
std::string encode_state(const state& s) {
  writer w;
  w.raw("TVXS", 4);
  w.u16(STATE_VERSION);
  w.u32(s.next_number);
  w.u32(s.next_ref);
  w.u32(s.finished);
  w.u32(static_cast<uint32_t>(s.games.size()));
  for (const league_game& g : s.games) {
    w.u32(g.number);
    w.u32(g.ref);
    w.addr(g.bbs[0]);
    w.addr(g.bbs[1]);
    w.raw(g.name, sizeof g.name);
    w.u8(g.skill);
    w.u8(g.forfeit_days);
    w.u8(g.state);
    w.u8(g.turn);
    w.u16(g.turns);
    w.raw(g.block, BLOCK_SIZE);
    w.u8(g.winner);
    w.u8(g.points);
    w.u8(g.reason);
    w.u8(g.claimed);
    // The 64-bit time goes out as two 32-bit halves, low half first; read_saved_game joins them
    // again.
    w.u32(static_cast<uint32_t>(g.last_turn_time));
    w.u32(static_cast<uint32_t>(static_cast<uint64_t>(g.last_turn_time) >> 32));
    w.u8(g.refused);
    w.u8(g.pending);
    w.u32(g.finish_order);
  }
  w.u32(static_cast<uint32_t>(s.links.size()));
  for (const link_state& l : s.links) {
    w.addr(l.peer);
    w.u32(l.sent);
    w.u32(l.received);
    w.u32(l.acked);
    w.u32(l.asked);
    w.u32(l.resend_from);
    w.u32(static_cast<uint32_t>(l.held.size()));
    for (const std::string& h : l.held) w.blob(h);
    w.u32(static_cast<uint32_t>(l.unacked.size()));
    for (const std::string& u : l.unacked) w.blob(u);
  }
  w.u32(static_cast<uint32_t>(s.standings.size()));
  for (const standing& r : s.standings) {
    w.raw(r.name, NAME_SIZE);
    w.addr(r.bbs);
    w.u16(r.games);
    w.u16(r.wins);
    w.u16(static_cast<uint16_t>(r.points));
    w.u16(r.rating);
  }
  w.u32(static_cast<uint32_t>(s.notes.size()));
  for (const note& n : s.notes) {
    w.u32(n.game);
    w.u8(n.seat);
    w.blob(n.text);
  }
  // Events due and not yet made into packets: the callers' actions between two exchanges.
  w.u32(static_cast<uint32_t>(s.out.size()));
  for (const outgoing& o : s.out) {
    // Borrows the packet codec to store the queued events. Only the address and the events count
    // here; the sequence number is given later by make_packets.
    packet p;
    p.to = o.to;
    p.events = o.events;
    w.blob(encode_packet(p));
  }
  return w.b;
}

// One game of the saved table; version 1 has no claim byte.
static league_game read_saved_game(reader& r, uint16_t version) {
  league_game g;
  g.number = r.u32();
  g.ref = r.u32();
  g.bbs[0] = r.addr();
  g.bbs[1] = r.addr();
  r.raw(g.name, sizeof g.name);
  // The names are copied as raw bytes, so the last byte is forced to zero to make sure that each
  // ends as a string.
  g.name[0][NAME_SIZE - 1] = g.name[1][NAME_SIZE - 1] = 0;
  g.skill = r.u8();
  g.forfeit_days = r.u8();
  g.state = r.u8();
  g.turn = r.u8();
  g.turns = r.u16();
  r.raw(g.block, BLOCK_SIZE);
  g.winner = r.u8();
  g.points = r.u8();
  g.reason = r.u8();
  g.claimed = version >= 2 ? r.u8() : 0;
  uint64_t lo = r.u32(), hi = r.u32();
  g.last_turn_time = static_cast<int64_t>(hi << 32 | lo);
  g.refused = r.u8();
  g.pending = r.u8();
  g.finish_order = r.u32();
  return g;
}

// One link's counters and the packets it holds and has not had acknowledged.
static link_state read_saved_link(reader& r) {
  link_state l;
  l.peer = r.addr();
  l.sent = r.u32();
  l.received = r.u32();
  l.acked = r.u32();
  l.asked = r.u32();
  l.resend_from = r.u32();
  // The count is read once, when the loop starts. Four is the least an item can take, since a blob
  // begins with its four-byte length.
  for (uint32_t k = 0, m = r.count(4); k < m && !r.r.bad; k++) {
    std::string b;
    if (r.blob(&b, HEADER_SIZE + MAX_BODY)) l.held.push_back(b);
  }
  for (uint32_t k = 0, m = r.count(4); k < m && !r.r.bad; k++) {
    std::string b;
    if (r.blob(&b, HEADER_SIZE + MAX_BODY)) l.unacked.push_back(b);
  }
  return l;
}

// Builds the state in a local and moves it to *out only at the end, so a damaged file leaves the
// caller's state as it was.
bool decode_state(const std::string& bytes, state* out) {
  reader r(bytes);
  if (bytes.size() < 6 || bytes.compare(0, 4, "TVXS") != 0) return false;
  r.off = 4;
  uint16_t version = r.u16();
  if (version != 1 && version != STATE_VERSION) return false;
  state s;
  // The settings come from the caller, not the file. Other fields that are not stored, such as now
  // and roll, go back to their defaults, so they have to be set after loading.
  s.cfg = out->cfg;
  s.next_number = r.u32();
  s.next_ref = r.u32();
  s.finished = r.u32();
  for (uint32_t i = 0, n = r.count(200); i < n && !r.r.bad; i++) s.games.push_back(read_saved_game(r, version));
  for (uint32_t i = 0, n = r.count(40); i < n && !r.r.bad; i++) s.links.push_back(read_saved_link(r));
  for (uint32_t i = 0, n = r.count(42); i < n && !r.r.bad; i++) {
    standing x;
    r.raw(x.name, NAME_SIZE);
    x.name[NAME_SIZE - 1] = 0;
    x.bbs = r.addr();
    x.games = r.u16();
    x.wins = r.u16();
    x.points = static_cast<int16_t>(r.u16());
    x.rating = r.u16();
    s.standings.push_back(x);
  }
  // A note takes at least 9 bytes: 4 for the game, 1 for the seat and 4 for the length of its
  // text.
  for (uint32_t i = 0, n = r.count(9); i < n && !r.r.bad; i++) {
    note x;
    x.game = r.u32();
    x.seat = r.u8();
    r.blob(&x.text, MAX_NOTE);
    s.notes.push_back(x);
  }
  for (uint32_t i = 0, n = r.count(4); i < n && !r.r.bad; i++) {
    std::string b;
    packet p;
    if (!r.blob(&b, HEADER_SIZE + MAX_BODY) || decode_packet(b.data(), b.size(), &p) != PK_OK) return false;
    s.out.push_back(outgoing{p.to, p.events});
  }
  // The reading must end exactly at the last byte; bytes left over mean that the file is not what
  // the version says.
  if (r.r.bad || r.off != bytes.size()) return false;
  *out = std::move(s);
  return true;
}

}  // namespace league
