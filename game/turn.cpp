// The turn commands with their drawing: first player, roll, cube, resign,
// new game, View Last replay, match status, the button bar and the full
// redisplay. The data side (points, winner, availability) is in scoring.cpp.
#include "game/turn.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "game/board_draw.h"
#include "game/position.h"
#include "game/state.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/mouse.h"
#include "platform/rnd.h"
#include "platform/sound.h"
#include "game/buttons.h"
#include "screens/grid.h"
#include "screens/panel.h"
#include "game/title.h"

namespace game {

using namespace platform;

namespace {


// The commands here act on the one game in gs(), and its roller field carries the turn. Rolling
// moves roller on to the next seat, so between rolls other_player is the one to act, and doubling
// and resigning are done in that player's name. Choosing the first player therefore leaves the
// loser as roller. A command changes the position first and then redraws the title, the status
// panel and the buttons, because the buttons are computed from the finished state.
int text_h() {
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  return textheight("T");
}

// The title is drawn only when the panel is marked dirty, so a message that did not mark it stays
// on screen.
void title_status_buttons() {
  panel_title();
  draw_status_panel();
  refresh_buttons();
}

// A picture of a screen rectangle (page 0) and putting it back on a page.
struct picture {
  // Where take() found the rectangle, so that put() restores it to the same place. Both use
  // viewport coordinates, so the caller sets the full-page viewport first.
  int left = 0, top = 0;
  std::vector<uint8_t> bytes;
  void take(int l, int t, int r, int b) {
    left = l;
    top = t;
    bytes.resize(imagesize(l, t, r, b));
    getimage(l, t, r, b, bytes.data());
  }
  void put() const {
    // Before take() there is nothing to put back, as when no name panel was shown.
    if (!bytes.empty()) putimage(left, top, bytes.data(), COPY_PUT);
  }
};

}  // namespace

// With a speed factor of 2 this gives 10 + 10 = 20 steps, or 21 when random(2) is 1. Since the
// picks alternate between two cells, that odd step changes who ends up first.
int name_panel_steps(int view_speed) { return random(2) + 5 * speed_factor(view_speed) + 10; }

// Draws again while the cell repeats, at most 64 times, then takes the other cell outright (1 - 0
// = 1), so the loop ends whatever random() returns. A previous of -1 matches no draw, so the first
// pick is left to chance.
int next_name_pick(int previous) {
  int c = random(2);
  for (int tries = 0; c == previous && tries < 64; ++tries) c = random(2);
  return c == previous ? 1 - previous : c;
}

void select_first_player() {
  game_state& s = gs();
  screens::panel_clear();
  screens::button_grid* g = show_name_panel();
  picture clean;
  mouse_hide();
  setactivepage(0);
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  // Taken with the pointer hidden, so the pointer is not part of the picture put back at each
  // step.
  if (g) clean.take(g->left, g->top, g->right, g->bottom);
  mouse_show();
  screens::msg_status_line("Selecting player to be first.", -1);
  int n = name_panel_steps(client_cfg().view_speed);
  int pick = -1;
  for (int i = 0; i < n; ++i) {
    pick = next_name_pick(pick);
    // Without a panel the picks still run, so a player is chosen without drawing or delay.
    if (!g) continue;
    setactivepage(1);
    setviewport(0, 0, getmaxx(), getmaxy(), 1);
    // Restoring the clean panel removes the last highlight. The step is built on page 1 and copied
    // to page 0 whole, so the player never sees it half drawn.
    clean.put();
    setfillstyle(SOLID_FILL, YELLOW);
    // The fill spreads from the cell's centre to its frame, so the name has to be written after
    // it.
    floodfill(screens::grid_cell_x(g, pick), screens::grid_cell_y(g, pick), g->frame_colour);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    setcolor(screens::NEUTRAL_COLOUR);
    outtextxy(screens::grid_cell_x(g, pick), screens::grid_cell_y(g, pick) + 1, player_name(pick + 1));
    picture shown;
    shown.take(g->left, g->top, g->right, g->bottom);
    setactivepage(0);
    mouse_hide();
    shown.put();
    mouse_show();
    // A step the eye can follow; the virtual clock makes it free in tests.
    delay_ms(60);
  }
  int chosen = pick + 1;
  delay_ms(1000);
  close_name_panel();
  screens::panel_clear();
  char text[80];
  std::snprintf(text, sizeof text, "%s is first.  Roll dice now.", player_name(chosen));
  screens::msg_direct(text, chosen);
  s.other_player = static_cast<int16_t>(chosen);
  // The seat not chosen becomes roller because roll_dice passes the turn before it rolls: with
  // player 2 chosen, roller is 1 and the next roll is player 2's.
  s.roller = static_cast<int16_t>(rules::other_seat(chosen));
  s.opening_pending = 0;
}

// While the opening is pending this only chooses the first player; the dice need a second call.
void roll_dice() {
  game_state& s = gs();
  if (s.opening_pending) {
    select_first_player();
    draw_status_panel();
    refresh_buttons();
    return;
  }
  // In door mode the door rolls: its dice are stored with the game before
  // they are shown.
  int door[2] = {0, 0};
  bool from_door = false;
  if (dice_from_door(s) && current_door_hooks().door_dice) {
    bool refused = false;
    from_door = current_door_hooks().door_dice(&door[0], &door[1], &refused);
    // Leaves before the seats change, so a refused roll does not pass the turn.
    if (from_door && refused) {
      screens::msg_center("The door did not roll the dice.", -1);
      refresh_buttons();
      return;
    }
  }
  s.roller = static_cast<int16_t>(rules::next_seat(s.roller));
  s.other_player = static_cast<int16_t>(rules::other_seat(s.roller));
  if (!plays_one_seat(s)) {
    s.local_player = s.roller;
    // For roller 1 this gives bar 26 and tray 24, with 27 and 25 for the opponent. A caller who
    // keeps one seat keeps these slots too.
    s.own_bar = static_cast<int16_t>(s.roller + 25);
    s.own_tray = static_cast<int16_t>(s.roller + 23);
    s.other_bar = static_cast<int16_t>(s.other_player + 25);
    s.other_tray = static_cast<int16_t>(s.other_player + 23);
  }
  panel_title();
  int speed = client_cfg().view_speed;
  int frames = 5 * speed_factor(speed);
  // At least one frame must run, or a roll without door dice would stay at the initial 1 and 1.
  if (frames < 1) frames = 1;
  bool buzz = speed != 0 && client_cfg().dice_sound;
  if (buzz && sound_queue_start(2)) {
    sound_queue_add(60000, 1);
    sound_queue_add(60000, 1);
  } else {
    // Cleared so that sound_queue_stop below runs only for a queue that started.
    buzz = false;
  }
  int d[2] = {1, 1};
  for (int f = 0; f < frames; ++f) {
    for (int die = 0; die < 2; ++die) {
      d[die] = random(6) + 1;
      draw_die_rolling(die, d[die]);
      if (speed != 0) delay_ms(20);
    }
  }
  if (buzz) sound_queue_stop();
  // Otherwise the last frame's random values are the roll.
  if (from_door) {
    d[0] = door[0];
    d[1] = door[1];
    draw_die_rolling(0, d[0]);
    draw_die_rolling(1, d[1]);
  }
  start_roll(d[0], d[1]);
  // Must follow start_roll, since the hook sends the position and that has to hold the new dice.
  if (dice_from_door(s) && current_door_hooks().store_roll) current_door_hooks().store_roll();
  const board_layout& L = layout();
  mouse_move((L.bar_column.left + L.bar_column.right) / 2, (L.board.top + L.board.bottom) / 2);
  check_dice_usable(s.pos.doubles);
  draw_dice();
  refresh_buttons();
}

void offer_double() {
  game_state& s = gs();
  screens::panel_clear();
  s.pos.double_offered_by = s.other_player;
  screens::msg_high(player_name(s.other_player), s.other_player);
  if (!screens::ask_yes_no("Are you sure you want to Double?", 1, 6)) {
    // A "No" withdraws the offer, which was recorded before the question.
    s.pos.double_offered_by = 0;
  } else {
    // The opponent has acted on the position the last roll left: its moves
    // are final now (View Last still replays them from last_move_count).
    s.moves_made = 0;
    // In door mode double_offered_by stays set, so the offer is still there on the opponent's
    // visit.
    if (double_answered_later(s)) {
      s.pos.turn_started = 1;
    } else {
      answer_double();
    }
  }
  title_status_buttons();
}

void answer_double() {
  game_state& s = gs();
  int doubler = s.pos.double_offered_by;
  // Without a valid recorded offer, the player to act counts as the doubler.
  if (doubler != 1 && doubler != 2) doubler = s.other_player;
  int asked = rules::other_seat(doubler);
  int h = text_h();
  screens::msg_high(player_name(asked), asked);
  screens::msg_below("your opponent has doubled.", asked, h + 3);
  char text[80];
  int at_stake = game_points(asked);
  std::snprintf(text, sizeof text, "You will lose %d point%s if you decline.", at_stake, at_stake == 1 ? "" : "s");
  screens::msg_below(text, asked, 2 * h + 9);
  s.pos.notice_flags |= 4;
  if (screens::ask_yes_no("Do you accept the Double?", 1, 8)) {
    s.pos.cube_owner = static_cast<int8_t>(asked);
    // The cube stops at 64; a further doubling to 128 would not fit in int8_t.
    if (s.pos.cube_value < 64) s.pos.cube_value = static_cast<int8_t>(s.pos.cube_value * 2);
    s.pos.turn_started = 1;
  } else {
    declare_winner(doubler);
  }
  // Cleared after either answer, so no offer stays open.
  s.pos.double_offered_by = 0;
  title_status_buttons();
}

void resign_game() {
  game_state& s = gs();
  screens::panel_clear();
  int resigning = s.other_player;
  screens::msg_high(player_name(resigning), resigning);
  // Set before the points are worked out and the winner declared, and taken back if the player
  // says no.
  s.pos.end_reason = 1;
  char text[80];
  int at_stake = game_points(s.roller);
  std::snprintf(text, sizeof text, "you will lose %d point%s if you resign.", at_stake, at_stake == 1 ? "" : "s");
  screens::msg_below(text, resigning, text_h() + 5);
  if (screens::ask_yes_no("Are you sure you want to Resign?", 1, 6))
    declare_winner(s.roller);
  else s.pos.end_reason = 0;
  title_status_buttons();
}

void new_game() {
  reset_position();
  redisplay_game();
  // Clears opening_pending, so the next Roll Dice rolls at once.
  select_first_player();
  draw_status_panel();
  refresh_buttons();
}

void view_last() {
  game_state& s = gs();
  mouse_hide();
  // The whole recorded turn counts as made again, even after a double set moves_made to 0, so
  // undo_move can step back to where the replay starts.
  s.moves_made = s.pos.last_move_count;
  while (s.moves_made > 0) undo_move();
  replay_moves();
  s.replay_done = 1;
  draw_status_panel();
  refresh_buttons();
  mouse_show();
}

// Changes the board directly instead of through apply_move, so the recorded history it reads stays
// as it is.
void replay_moves() {
  game_state& s = gs();
  std::memset(s.pos.dice_left, 0, sizeof s.pos.dice_left);
  int steps = 20 * client_cfg().view_speed;
  int n = s.pos.last_move_count;
  // A double gives the most moves, four.
  if (n > 4) n = 4;
  for (int k = 0; k < n; ++k) {
    delay_ms(400);
    int from = s.pos.move_from[k], to = s.pos.move_to[k];
    // An entry with a slot off the board, or with no checker at its source, is skipped and changes
    // nothing.
    if (from < 0 || from >= SLOT_COUNT || to < 0 || to >= SLOT_COUNT || s.pos.board[from].count <= 0) continue;
    int mover = s.pos.board[from].owner;
    s.pos.board[from].count--;
    int fx, fy, tx, ty;
    // The count is already lowered, so it is the lifted checker's index from 0: of three checkers,
    // index 2 leaves.
    checker_centre(from, s.pos.board[from].count, &fx, &fy);
    draw_slot(from);
    bool hit = s.pos.board[to].owner != mover && s.pos.board[to].count > 0;
    // A hit checker gives up its place, so the mover lands at index 0; otherwise it lands on top
    // of the stack.
    checker_centre(to, hit ? 0 : s.pos.board[to].count, &tx, &ty);
    setfillstyle(SOLID_FILL, client_cfg().checker_colour[mover & 3] & 15);
    glide_checker(fx, fy, tx, ty, steps);
    if (hit) {
      // A recorded slot below BAR_1 is no bar, so the first slot of the hit player's route is used
      // instead.
      int bar = s.pos.move_hit[k] >= BAR_1 ? s.pos.move_hit[k] : s.route[rules::other_seat(mover)][0];
      s.pos.board[to].count = 0;
      s.pos.board[bar].count++;
      s.pos.board[bar].owner = static_cast<int8_t>(rules::other_seat(mover));
      draw_slot(bar);
    }
    s.pos.board[to].count++;
    s.pos.board[to].owner = static_cast<int8_t>(mover);
    // Only an emptied point loses its owner; trays and bars keep theirs.
    if (from < 24 && s.pos.board[from].count == 0) s.pos.board[from].owner = 0;
    draw_slot(to);
  }
}

void show_match_status() {
  const door_hooks& h = current_door_hooks();
  if (!h.match_status) return;
  int seat[64], points[64];
  int games = h.match_status(seat, points, 64);
  if (games < 0) games = 0;
  if (games > 64) games = 64;
  const screens::panel_rect& p = screens::panel();
  // Makes the next panel_title draw the title over this list.
  screens::set_panel_dirty(true);
  mouse_hide();
  setactivepage(1);
  setviewport(p.left, p.top, p.right, p.bottom, 1);
  clearviewport();
  setcolor(LIGHTMAGENTA);
  settextjustify(LEFT_TEXT, TOP_TEXT);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  int ph = p.height();
  // One row per game, two for the totals and one spare. Eleven games drop the spare: a height of
  // 130 gives 130 / 13 = 10 pixels a row instead of 130 / 14 = 9.
  int lh = games == 11 ? ph / 13 : ph / (games + 3);
  int total[3] = {0, 0, 0}, wins[3] = {0, 0, 0};
  char text[96];
  for (int i = 0; i < games; ++i) {
    // A game with no points, or with a seat other than 1 or 2, counts as unfinished and stays out
    // of the totals.
    if (points[i] != 0 && (seat[i] == 1 || seat[i] == 2)) {
      std::snprintf(text, sizeof text, "Game %d won by %s for %d points.", i + 1, player_name(seat[i]), points[i]);
      total[seat[i]] += points[i];
      wins[seat[i]]++;
    } else {
      std::snprintf(text, sizeof text, "Game %d still in progress.", i + 1);
    }
    outtextxy(8, lh * i + lh / 2, text);
  }
  setcolor(LIGHTCYAN);
  for (int seat_no = 1; seat_no <= 2; ++seat_no) {
    std::snprintf(text, sizeof text, "%s has %d point%s and %d win%s", player_name(seat_no), total[seat_no],
                  total[seat_no] == 1 ? "" : "s", wins[seat_no], wins[seat_no] == 1 ? "." : "s.");
    // The totals follow the games: after three games (rows 0 to 2) they take rows 3 and 4.
    outtextxy(8, lh * (games + seat_no - 1) + lh / 2, text);
  }
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
  setactivepage(0);
  mouse_show();
  screens::panel_flush();
}

void refresh_buttons() {
  compute_buttons();
  draw_button_bar(gs().button_disabled);
  // During a roll the pointer is left where it is, since the player still has checkers to move.
  if (gs().pos.moves_left == 0) pointer_to_command(resting_cell());
}

void redisplay_game() {
  game_state& s = gs();
  screens::set_click_sound(client_cfg().click_sound != 0);
  // Without this, panel_title would skip the drawing.
  screens::set_panel_dirty(true);
  check_dice_usable(s.pos.doubles);
  draw_all_slots();
  draw_frames();
  draw_dice();
  panel_title();
  draw_status_panel();
  refresh_buttons();
}

void play_move(int from, int to, int die_slot, int value) {
  int mover = gs().roller == 2 ? 2 : 1;
  if (apply_move(from, to, die_slot, value).all_off) declare_winner(mover);
}

bool try_move(int from, int to) {
  game_state& s = gs();
  int mover = s.roller == 2 ? 2 : 1;
  if (from < 0 || from >= SLOT_COUNT || s.pos.board[from].owner != mover || s.pos.board[from].count <= 0) return false;
  // The checker is lifted before the check because play_move expects a source that has already
  // lost it; a refusal puts it back.
  s.pos.board[from].count--;
  move_check c = check_move(from, to);
  if (!c.legal) {
    s.pos.board[from].count++;
    return false;
  }
  play_move(from, to, c.die_slot, c.value);
  return true;
}

void command_undo() {
  undo_move();
  draw_dice();
  panel_title();
  draw_status_panel();
  refresh_buttons();
}

void after_move() {
  // When the move was undone, the message takes the title's place in the panel.
  if (enforce_both_dice())
    screens::msg_center("Illegal move has been undone.", gs().roller);
  else
    panel_title();
  draw_dice();
  draw_status_panel();
  refresh_buttons();
}

}  // namespace game
