// The league's games in the master file.
#include "league/slots.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "rules/block.h"
#include "rules/plays.h"
#include "rules/result.h"
#include "service/bounds.h"
#include "service/history.h"
#include "service/league_slot.h"
#include "service/referee.h"
#include "service/master.h"

namespace league {

using service::game_record;

std::string seat_text(const char* name, const ftn_addr& bbs) {
  std::string at = "@" + addr_text(bbs);
  size_t room = NAME_SIZE - 1 > at.size() ? NAME_SIZE - 1 - at.size() : 0;
  return std::string(name).substr(0, std::min(room, std::strlen(name))) + at;
}

static bool local_seat(const state& s, const league_game& g, int seat) { return g.bbs[seat - 1] == s.cfg.self; }

// The seat's name as this BBS's record holds it.
static std::string shown_name(const state& s, const league_game& g, int seat) {
  if (local_seat(s, g, seat)) return g.name[seat - 1];
  return seat_text(g.name[seat - 1], g.bbs[seat - 1]);
}

static bool mirrored_here(const state& s, const league_game& g) {
  if (g.number == 0) return false;
  if (g.state == G_OPEN) return true;  // every member's callers may join an offer
  if (g.state != G_PLAYING && g.state != G_JOINING) return false;
  return is_hub(s) || local_seat(s, g, 1) || local_seat(s, g, 2);
}

static service::rec_date today() {
  platform::dos_date d{};
  platform::getdate(&d);
  return service::rec_date{static_cast<uint16_t>(d.da_year), static_cast<uint8_t>(d.da_day),
                           static_cast<uint8_t>(d.da_mon)};
}

static service::rec_clock time_now() {
  platform::dos_time t{};
  platform::gettime(&t);
  return service::rec_clock{t.ti_min, t.ti_hour, t.ti_hund, t.ti_sec};
}

static void notice(const std::string& dir, const char* name, const std::string& text) {
  std::string line = std::string(name) + "\t" + text + "\n";
  std::string path = dir + NOTICES_NAME;
  int fd = platform::file_open_append(path.c_str());
  if (fd < 0) return;
  platform::file_append(fd, line.data(), line.size());
  platform::file_close(fd);
}

std::string take_notices(const std::string& dir, const char* name) {
  std::string path = dir + NOTICES_NAME, all, kept, mine;
  if (!platform::read_file(path, &all)) return "";
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    at = end + 1;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    if (service::same_name(line.substr(0, tab).c_str(), name)) mine += line.substr(tab + 1) + "\r\n";
    else kept += line + "\n";
  }
  if (mine.empty()) return "";
  if (kept.empty()) platform::file_remove(path.c_str());
  else platform::write_file_atomic(path, kept.data(), kept.size());
  return mine;
}

namespace {

struct slot_ref {
  int slot;
  game_record r;
};

struct pass {
  state& s;
  const std::string& dir;
  int32_t now;
  bool changed = false;  // the record in hand must be written
};

// The position of a league game's block; a new game for none.
bool position_of_block(const uint8_t* block, rules::position* p) {
  bool fresh = true;
  for (int i = 0; i < BLOCK_SIZE; i++) fresh = fresh && block[i] == 0;
  if (fresh) {
    *p = rules::new_game();
    return true;
  }
  return rules::decode_block(block, BLOCK_SIZE, p) != rules::BLOCK_DAMAGED;
}

bool same_board(const uint8_t* a, const uint8_t* b) {
  rules::position pa, pb;
  return position_of_block(a, &pa) && position_of_block(b, &pb) && rules::same_board(pa.board, pb.board);
}

// The dice of a turn the door accepted: a roll that moved checkers (or
// could not), or none for an answer to the cube.
void turn_dice(const uint8_t* before, const uint8_t* after, uint8_t dice[2]) {
  rules::position pb, pa;
  dice[0] = dice[1] = 0;
  if (!position_of_block(before, &pb) || !position_of_block(after, &pa)) return;
  bool cube_moved = pa.cube_value != pb.cube_value || pa.double_offered_by != pb.double_offered_by;
  if (rules::same_board(pb.board, pa.board) && cube_moved) return;
  dice[0] = pa.dice[0];
  dice[1] = pa.dice[1];
}

// The hub's game as this BBS's record shows it: players, turn, position.
void take_position(pass& p, int slot, game_record& r, const league_game& g) {
  int turns_here = r.turn_count - 2;
  if (turns_here == g.turns && std::memcmp(r.game_data, g.block, BLOCK_SIZE) == 0 && r.turn == g.turn) return;
  int mover = 3 - g.turn;  // who played the hub's last turn
  if (turns_here + 1 == g.turns && g.turns > 0) {
    // The history of the game is kept here as on the mover's BBS, where
    // the door stored the roll before its moves.
    uint8_t rolled[service::GAME_DATA_SIZE];
    std::memcpy(rolled, r.game_data, sizeof rolled);
    uint8_t dice[2];
    turn_dice(r.game_data, g.block, dice);
    if (dice[0] >= 1 && dice[0] <= 6 && dice[1] >= 1 && dice[1] <= 6) service::put_roll(rolled, dice[0], dice[1]);
    service::history_position(slot, rolled, g.block, mover);
  }
  std::memcpy(r.game_data, g.block, BLOCK_SIZE);
  r.turn = g.turn;
  r.turn_count = static_cast<int16_t>(2 + g.turns);
  if (g.turns > 0 && turns_here < g.turns) {
    r.turn_end_date[mover - 1] = today();
    r.turn_end_clock[mover - 1] = time_now();
    r.turn_end_time[mover - 1] = p.now;
  }
  p.changed = true;
}

// A record of a game that has not begun here becomes the hub's game in play.
void start_record(pass& p, int slot, game_record& r, const league_game& g) {
  for (int k = 1; k <= 2; k++) platform::set_text(r.seat_name[k - 1], NAME_SIZE, shown_name(p.s, g, k).c_str());
  r.player_count = 2;
  r.status = service::ST_PLAY;
  r.match_games = 1;
  r.match_index = 1;
  r.group_first = static_cast<int16_t>(slot);
  r.group_end = static_cast<int16_t>(slot + 1);
  r.start_date = today();
  for (int k = 0; k < 2; k++) {
    r.turn_end_date[k] = service::rec_date{1900, 0, 0};
    r.turn_end_clock[k] = service::rec_clock{};
    r.turn_end_time[k] = p.now;
  }
  std::memset(r.game_data, 0, sizeof r.game_data);
  r.turn_count = 2;
  r.turn = g.turn;
  service::history_remove(slot);
  take_position(p, slot, r, g);
  p.changed = true;
}

void finish_record(pass& p, int slot, game_record& r, const league_game& g) {
  take_position(p, slot, r, g);
  // The end came from the other BBS, by its player's act unless the last
  // checker was borne off there: a resignation or a dropped double by the
  // loser, a forfeit claim by the winner. This BBS's player learns of it
  // in the lobby, as of an end on his own BBS; a claim is told as one.
  // The hub's copy, with neither player here, has the claim from its own
  // check of who sent the result.
  int here = local_seat(p.s, g, 1) == local_seat(p.s, g, 2) ? 0 : local_seat(p.s, g, 1) ? 1 : 2;
  rules::position last;
  bool dropped = position_of_block(g.block, &last) && last.double_offered_by == g.winner;
  bool by_act = g.reason != rules::END_NORMAL || dropped;
  bool claim = g.reason == rules::END_FORFEIT_ZERO || g.claimed || (by_act && here != 0 && here != g.winner);
  r.status = service::ST_FINISHED;
  r.turn = g.winner;
  r.points = g.points;
  r.finish_time = p.now;
  r.result_news = static_cast<uint8_t>(by_act ? here : 0);
  service::history_winner(slot, r.game_data, g.winner, g.points, claim);
  p.changed = true;
}

// The last lines of a game's history that end it (F, R, X, W), taken off again.
void drop_history_end(int slot) {
  std::string path = service::history_path(slot), text;
  if (!platform::read_file(path, &text)) return;
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl + 1 - at));
  size_t before = lines.size();
  while (!lines.empty() && lines.back()[0] && std::strchr("FRXW", lines.back()[0])) lines.pop_back();
  if (lines.size() == before) return;
  std::string kept;
  for (const std::string& l : lines) kept += l;
  if (kept.empty()) service::history_remove(slot);
  else platform::write_file_atomic(path, kept.data(), kept.size());
}

// The message file's notes past `from` written by callers of this BBS go to the league.
uint32_t share_notes(pass& p, int slot, const game_record& r, const league_game& g, uint32_t from) {
  int32_t end = r.msg_end;
  if (end < 0 || static_cast<uint32_t>(end) < from) return end < 0 ? 0 : static_cast<uint32_t>(end);
  if (static_cast<uint32_t>(end) == from) return from;
  std::string bytes;
  if (!platform::read_file(service::message_path(slot), &bytes)) return from;
  uint32_t at = from;
  while (at + service::MSG_HEADER_SIZE <= bytes.size() && at < static_cast<uint32_t>(end)) {
    service::msg_header h{};
    service::decode_msg_header(reinterpret_cast<const uint8_t*>(bytes.data()) + at, &h);
    if (h.text_len < 0 || h.text_len > service::MAX_MSG_TEXT ||
        at + service::MSG_HEADER_SIZE + static_cast<uint32_t>(h.text_len) > bytes.size())
      break;  // a damaged tail: nothing more is read from it
    std::string text = bytes.substr(at + service::MSG_HEADER_SIZE, static_cast<size_t>(h.text_len));
    if ((h.from_seat == 1 || h.from_seat == 2) && local_seat(p.s, g, h.from_seat) && !text.empty())
      send_note(p.s, g.number, static_cast<uint8_t>(h.from_seat), text);
    at += service::MSG_HEADER_SIZE + static_cast<uint32_t>(h.text_len);
  }
  return at;
}

// The opponent's notes into the message file, as the editor writes them.
void take_notes(pass& p, int slot, game_record& r, const league_game& g, uint32_t* shared) {
  auto& notes = p.s.notes;
  for (size_t i = 0; i < notes.size();) {
    const note& n = notes[i];
    if (n.game != g.number) {
      i++;
      continue;
    }
    if (n.seat == 1 || n.seat == 2) {
      service::msg_header h{};
      platform::dos_date d{};
      platform::dos_time t{};
      platform::getdate(&d);
      platform::gettime(&t);
      std::snprintf(h.msg_date, sizeof h.msg_date, "%02u/%02u", static_cast<unsigned>(d.da_mon) % 100u,
                    static_cast<unsigned>(d.da_day) % 100u);
      std::snprintf(h.msg_clock, sizeof h.msg_clock, "%02u:%02u", t.ti_hour % 100u, t.ti_min % 100u);
      std::string text = n.text.substr(0, service::MAX_MSG_TEXT);
      h.from_seat = n.seat;
      h.to_seat = static_cast<int16_t>(3 - n.seat);
      h.text_len = static_cast<int16_t>(text.size());
      std::string rec(service::MSG_HEADER_SIZE, '\0');
      service::encode_msg_header(h, reinterpret_cast<uint8_t*>(&rec[0]));
      rec += text;
      std::string path = service::message_path(slot);
      int fd = platform::file_open_shared(path.c_str(), platform::OPEN_RW | platform::OPEN_CREATE);
      if (fd < 0) return;  // kept for the next exchange
      if (const char* full = service::note_refusal(fd)) {
        // As many notes as the sysop allows a game: this one is dropped, as the board's would be.
        platform::file_close(fd);
        p.s.log.push_back("league game " + std::to_string(g.number) + ": a note of the opponent dropped: " + full);
        notes.erase(notes.begin() + static_cast<long>(i));
        continue;
      }
      int64_t end = platform::file_size(fd);
      bool ok = end >= 0 && platform::file_write_at(fd, end, rec.data(), rec.size());
      ok = platform::file_close_checked(fd) && ok;
      if (!ok) return;
      r.msg_end = static_cast<int32_t>(end + static_cast<int64_t>(rec.size()));
      *shared = static_cast<uint32_t>(r.msg_end);
      p.changed = true;
    }
    notes.erase(notes.begin() + static_cast<long>(i));
  }
}

// An unstarted game still open on the hub: its first seat named as the hub
// names it, a join of this BBS's caller sent. True while it stays open.
bool settle_open_game(pass& p, game_record& r, league_game& g) {
  state& s = p.s;
  std::string origin = shown_name(s, g, 1);
  if (std::strncmp(r.seat_name[0], origin.c_str(), NAME_SIZE - 1) != 0) {
    platform::set_text(r.seat_name[0], NAME_SIZE, origin.c_str());
    p.changed = true;
  }
  // A caller of this BBS joined in a visit: the hub settles who plays.
  if (g.state == G_OPEN && r.player_count >= 2 && !g.refused && !g.pending &&
      std::strchr(r.seat_name[1], '@') == nullptr)
    join_game(s, g.number, r.seat_name[1]);
  return g.state == G_OPEN || g.state == G_JOINING;  // on the hub the join counted at once: it starts now
}

// A game the hub started: played here when a seat is this BBS's (or this
// is the hub), else the slot is freed. False when it was freed.
bool start_joined_game(pass& p, int slot, game_record& r, league_game& g) {
  state& s = p.s;
  // The one who joined here but reached the hub second is told, and plays elsewhere no part.
  if (r.player_count >= 2 && std::strchr(r.seat_name[1], '@') == nullptr &&
      !(local_seat(s, g, 2) && service::same_name(g.name[1], r.seat_name[1])))
    notice(p.dir, r.seat_name[1],
           "League game " + std::to_string(g.number) + " was joined first by a caller of another BBS.");
  if (!(is_hub(s) || local_seat(s, g, 1) || local_seat(s, g, 2))) {  // played by callers of other BBSes
    r = game_record{};
    p.changed = true;
    return false;
  }
  start_record(p, slot, r, g);
  if (g.refused == RF_TAKEN) g.refused = 0;  // a join of ours refused is settled now: it says nothing of the turns
  return true;
}

// A game in play on both sides: the caller's new turn goes to the hub, or
// the hub's position (the opponent's turn, or its answer to ours) comes here.
void exchange_turn(pass& p, int slot, game_record& r, league_game& g) {
  state& s = p.s;
  int turns_here = r.turn_count - 2;
  if (turns_here == g.turns + 1 && local_seat(s, g, g.turn)) {
    if (g.pending) {
      // With the hub: its answer comes with a later exchange.
    } else if (g.refused && g.refused != RF_TAKEN) {
      take_position(p, slot, r, g);  // the hub refused it: the caller plays the turn again
      g.refused = 0;
    } else {
      // The caller's turn, as the door accepted it, goes to the hub.
      uint8_t dice[2];
      turn_dice(g.block, r.game_data, dice);
      play_turn(s, g.number, dice, r.game_data);
    }
  } else if (!g.pending) {
    take_position(p, slot, r, g);  // the opponent's turn, or the hub's answer to ours
  }
}

// The hub refused the end (a forfeit claimed before the hub's clock allows
// it): the game goes on from the hub's position, and its history loses the
// end it never had.
void reopen_refused_end(pass& p, int slot, game_record& r, league_game& g) {
  drop_history_end(slot);
  r.status = service::ST_PLAY;
  r.points = 0;
  r.finish_time = 0;
  take_position(p, slot, r, g);
  g.refused = 0;
  p.changed = true;
}

// The game ended here: its last roll, if it moved checkers, then the result.
void report_end(pass& p, const game_record& r, league_game& g) {
  state& s = p.s;
  int turns_here = r.turn_count - 2;
  if (turns_here == g.turns + 1 && local_seat(s, g, g.turn) && !same_board(g.block, r.game_data)) {
    uint8_t dice[2];
    turn_dice(g.block, r.game_data, dice);
    play_turn(s, g.number, dice, r.game_data);
  }
  int winner = r.turn, loser = 3 - winner;
  if (winner == 1 || winner == 2) {
    service::shown_result shown = service::stored_result(r.game_data);
    int reason = shown.winner ? shown.end_reason : rules::END_NORMAL;
    int reporter = local_seat(s, g, loser) ? loser : winner;
    report_result(s, g.number, static_cast<uint8_t>(reporter), static_cast<uint8_t>(winner), r.points,
                  static_cast<uint8_t>(reason));
  }
}

// Notes both ways, and the slot's mark moved past those shared.
void exchange_notes(pass& p, int slot, game_record& r, const league_game& g, uint32_t shared) {
  uint32_t next = share_notes(p, slot, r, g, shared);
  take_notes(p, slot, r, g, &next);
  if (next != shared) {
    service::mark_league(r, g.number, next);
    p.changed = true;
  }
}

// One slot of a numbered league game against the hub's table.
void reconcile(pass& p, int slot, game_record& r, league_game& g) {
  int st = service::stored_state(r.status);
  bool unstarted = st == service::ST_NEEDING || st == service::ST_FURTHER || st == service::ST_AWAITING;
  if (g.state == G_OPEN || g.state == G_JOINING) {
    if (!unstarted || settle_open_game(p, r, g)) return;
  }
  if (unstarted) {
    if (!start_joined_game(p, slot, r, g)) return;
    st = service::ST_PLAY;
  }
  uint32_t shared = league_word(r);
  if (st == service::ST_PLAY && g.state == G_PLAYING) {
    exchange_turn(p, slot, r, g);
  } else if (st == service::ST_FINISHED && g.state == G_PLAYING && !g.pending && g.refused) {
    reopen_refused_end(p, slot, r, g);
  } else if (st == service::ST_FINISHED && g.state == G_PLAYING && !g.pending) {
    report_end(p, r, g);
  } else if (g.state == G_OVER && st != service::ST_FINISHED && st != service::ST_EXPIRED) {
    finish_record(p, slot, r, g);
  }
  if (g.state == G_PLAYING || g.state == G_OVER) exchange_notes(p, slot, r, g, shared);
}

void collect(int slot, game_record& r, void* ctx) {
  int st = service::stored_state(r.status);
  if (service::is_league_slot(r) && st != service::ST_EMPTY && st != service::ST_EXPIRED)
    static_cast<std::vector<int>*>(ctx)->push_back(slot);
}

// A free slot (empty first, else expired) whose lock this process now holds, or -1.
int free_slot(bool* taken) {
  for (int want : {service::ST_EMPTY, service::ST_EXPIRED})
    for (int slot = 0; slot < service::game_count(); slot++) {
      game_record r{};
      if (!service::read_record_at(slot, &r) || service::stored_state(r.status) != want) continue;
      if (service::probe_lock(slot, taken)) return slot;
    }
  return -1;
}

}  // namespace

void sync_master(state& s, const std::string& dir) {
  std::vector<int> slots;
  if (!service::scan_records(collect, &slots)) return;
  pass p{s, dir, platform::local_now()};
  std::vector<uint32_t> present;
  for (int slot : slots) {
    game_record r{};
    if (!service::read_record_at(slot, &r)) continue;
    uint32_t number = service::league_number(r);
    if (number) present.push_back(number);
    bool taken = false;
    if (!service::probe_lock(slot, &taken)) continue;  // in a visit now: the next exchange
    p.changed = false;
    if (number == 0) {
      uint32_t ref = service::league_word(r);
      if (ref == 0 && offer_game(s, r.seat_name[0], r.skill, r.forfeit_days, &ref)) {
        service::mark_league(r, 0, ref);
        p.changed = true;
      }
      league_game* g = ref ? find_offer(s, s.cfg.self, ref) : nullptr;
      if (g && g->number) {
        number = g->number;
        service::mark_league(r, number, 0);
        present.push_back(number);
        p.changed = true;
      } else if (!g && ref) {
        r = game_record{};  // the hub refused the offer
        p.changed = true;
      }
    }
    if (number)
      if (league_game* g = find_game(s, number)) reconcile(p, slot, r, *g);
    if (p.changed) {
      r.write_time = p.now;
      service::write_record_at(slot, r);
    }
    if (taken) service::unlock_slot(slot);
  }
  // The league's games this BBS shows and has no slot for yet.
  bool creation = false;
  for (size_t i = 0; i < s.games.size(); i++) {
    league_game& g = s.games[i];
    if (!mirrored_here(s, g) || std::find(present.begin(), present.end(), g.number) != present.end()) continue;
    if (!creation && !(creation = service::lock_slot(service::CREATION_LOCK))) break;
    bool taken = false;
    int slot = free_slot(&taken);
    if (slot < 0) {
      s.log.push_back("league: no free game in the master file for league game " + std::to_string(g.number));
      break;
    }
    game_record r{};
    r.status = service::ST_NEEDING;
    r.player_count = 1;
    r.skill = g.skill;
    r.forfeit_days = g.forfeit_days;
    r.match_games = 1;
    r.group_first = static_cast<int16_t>(slot);
    r.group_end = static_cast<int16_t>(slot + 1);
    platform::set_text(r.seat_name[0], NAME_SIZE, shown_name(s, g, 1).c_str());
    service::mark_league(r, g.number, 0);
    service::history_remove(slot);
    platform::file_remove(service::message_path(slot).c_str());
    p.changed = true;
    reconcile(p, slot, r, g);
    r.write_time = p.now;
    service::write_record_at(slot, r);
    present.push_back(g.number);
    if (taken) service::unlock_slot(slot);
  }
  if (creation) service::unlock_slot(service::CREATION_LOCK);
  // Notes of games this BBS does not show have no reader here.
  auto& n = s.notes;
  n.erase(std::remove_if(n.begin(), n.end(),
                         [&](const note& x) {
                           league_game* g = find_game(s, x.game);
                           return !g || !mirrored_here(s, *g);
                         }),
          n.end());
}

}  // namespace league
