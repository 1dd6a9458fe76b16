// The command bar and the option pages of tvxboard.
//   [bar]    labels, the clean picture, crosses
//   [more]   the "More" page and its cells
//   [speed]  view speed and sounds pages
//   [names]  the player-name panel and name editing
#include "game/buttons.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "game/board_draw.h"
#include "game/savegame.h"
#include "game/state.h"
#include "game/turn.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "game/help_demo.h"
#include "screens/panel.h"
#include "game/title.h"

namespace game {

using namespace screens;

using namespace platform;

namespace {
// Bar and page state, owned here: the bar grid and its clean picture, the
// page grid that is open (at most one of them at a time is live).
struct pages_state {
  button_grid* bar = nullptr;
  // Kept from build_button_bar, because draw_button_bar and open_more_page choose their cells by
  // mode long after start-up.
  bool door_mode = false;
  std::vector<uint8_t> bar_image;
  button_grid* more = nullptr;
  // The two pages share this pointer, so gs().ui_state is what tells option_page_click which of
  // them a cell number belongs to.
  button_grid* option = nullptr;  // view speed or sounds page
  button_grid* names = nullptr;
};
pages_state s;

constexpr int BAR_COLUMNS = 1;
constexpr int BAR_ROWS = 10;
constexpr int BAR_CELL_W = 143;
constexpr int BAR_CELL_H = 20;
constexpr int PAGE_FRAME = 12;
constexpr int LABEL_COLOUR = YELLOW;
constexpr int EDIT_FRAME = 15;
constexpr int NAME_COLOUR = LIGHTGREEN;
constexpr int HINT_COLOUR = LIGHTCYAN;
constexpr int EDIT_HINT_COLOUR = LIGHTMAGENTA;
constexpr int NAME_CELL_W = 180;
constexpr int SOUND_CELL_W = 214;
constexpr int MORE_CELL_W = 110;

// Indexed by more_cell, so both lists must keep the same order. A door visit shows just the first
// four, which is why the file and name commands come last.
constexpr const char* MORE_LABELS[8] = {"Help",         "Swap Colors", "View Speed", "Set Sounds",
                                        "Restore Game", "Save Game",   "Edit Names", "Ignore"};
// The first seven positions are the values stored in view_speed (0 is "Full Out", 6 is "Crawl");
// position 7 stores nothing.
constexpr const char* SPEED_LABELS[8] = {"Full Out", "Very Fast", "Fast",  "Medium",
                                         "Slow",     "Very Slow", "Crawl", "No change"};
enum more_cell { MORE_HELP, MORE_SWAP, MORE_SPEED, MORE_SOUNDS, MORE_RESTORE, MORE_SAVE, MORE_NAMES, MORE_IGNORE };

void full_view() { setviewport(0, 0, getmaxx(), getmaxy(), 1); }

// Reads one label for each cell of the grid, so `labels` needs at least cell_count entries.
void label_all(const button_grid* g, const char* const* labels, int colour) {
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  setcolor(colour);
  for (int i = 0; i < g->cell_count; ++i) grid_label(g, i, labels[i], 0, 1);
}

// A page grid centred in the panel, 20-pixel cells.
button_grid* centred_page(int columns, int rows, int cell_w) {
  const panel_rect& r = panel();
  // Half of the spare width goes on the left: two 110-pixel columns in a panel 400 wide leave 180,
  // so the grid starts 90 pixels in.
  int left = r.left + (r.width() - cell_w * columns) / 2;
  int top = r.top + (r.height() - BAR_CELL_H * rows) / 2;
  full_view();
  return grid_create(nullptr, columns, rows, cell_w, BAR_CELL_H, left, top, PAGE_FRAME);
}

// Takes the address of the owner's pointer so that it becomes null together with the grid; later
// tests such as the one in draw_button_bar depend on that.
void close_page(button_grid** g) {
  grid_destroy(*g);
  *g = nullptr;
}
}  // namespace

// -------------------------------------------------------------------- [bar]

const char* command_label(int cell, bool door_mode) {
  static const char* const labels[CMD_COUNT] = {"View Last", "Roll Dice",    "Undo Move", "Double",
                                                      "Resign",    "New Game",     "Quit",      "Match Status",
                                                      "Messages",  "More"};
  if (cell < 0 || cell >= CMD_COUNT) return "";
  // Only the wording changes in a door visit; the cell and its command number stay the same.
  if (cell == CMD_NEW_GAME && door_mode) return "Next Game";
  return labels[cell];
}

bool command_offered(int cell, bool door_mode) {
  // These three make sense only in a door visit. The remaining commands are offered in both modes,
  // and a number outside the range is refused below.
  if (cell == CMD_VIEW_LAST || cell == CMD_MATCH_STATUS || cell == CMD_MESSAGES)
    return door_mode;
  return cell >= 0 && cell < CMD_COUNT;
}

void build_button_bar(bool door_mode) {
  s.door_mode = door_mode;
  mouse_hide();
  // The bar is composed on page 1 and captured from there; the caller's active page is remembered
  // and put back at the end.
  int page = getactivepage();
  setactivepage(1);
  full_view();
  grid_destroy(s.bar);
  // Flush with the right edge: where getmaxx() is 639, the left side is 639 - 143 + 1 = 497.
  s.bar = grid_create(nullptr, BAR_COLUMNS, BAR_ROWS, BAR_CELL_W, BAR_CELL_H, getmaxx() - BAR_CELL_W + 1, 0,
                      PAGE_FRAME);
  if (s.bar) {
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    settextjustify(CENTER_TEXT, CENTER_TEXT);
    setcolor(LABEL_COLOUR);
    for (int i = 0; i < BAR_ROWS; ++i)
      outtextxy(grid_cell_x(s.bar, i), grid_cell_y(s.bar, i) + 1, command_label(i, door_mode));
    // The buffer must be sized from the same rectangle that getimage reads, or the capture would
    // overrun it.
    s.bar_image.resize(imagesize(s.bar->left, s.bar->top, s.bar->right, s.bar->bottom));
    getimage(s.bar->left, s.bar->top, s.bar->right, s.bar->bottom, s.bar_image.data());
  }
  // Must run while page 1 is still active; after the next line it would wipe the caller's page
  // instead.
  cleardevice();
  setactivepage(page);
  mouse_show();
}

button_grid* button_bar() { return s.bar; }

void draw_button_bar(const int16_t* disabled) {
  if (!s.bar || s.bar_image.empty()) return;
  mouse_hide();
  // The caller may be drawing in a viewport or on a page of its own, so both are saved here and
  // restored before returning.
  viewporttype vp;
  getviewsettings(&vp);
  int page = getactivepage();
  setactivepage(0);
  full_view();
  // The clean picture goes down first and covers crosses from an earlier call, so the bar shows
  // only what this call disables.
  putimage(s.bar->left, s.bar->top, s.bar_image.data(), COPY_PUT);
  setcolor(s.bar->frame_colour);
  setlinestyle(SOLID_LINE, 0, THICK_WIDTH);
  for (int i = 0; i < BAR_ROWS; ++i) {
    // A cell is crossed out when the caller disables it or the mode does not offer it. Even with a
    // null `disabled`, a stand-alone game therefore crosses View Last, Match Status and Messages.
    if (!(disabled && disabled[i]) && command_offered(i, s.door_mode)) continue;
    int x0 = s.bar->left, x1 = s.bar->right;
    // Cell 3, for example, runs from 60 to 80 pixels below the top of the bar.
    int y0 = s.bar->top + BAR_CELL_H * i, y1 = y0 + BAR_CELL_H;
    line(x0, y0, x1, y1);
    line(x0, y1, x1, y0);
  }
  // The line style is global drawing state; left thick, it would carry over into later line
  // drawing.
  setlinestyle(SOLID_LINE, 0, NORM_WIDTH);
  setactivepage(page);
  setviewport(vp.left, vp.top, vp.right, vp.bottom, vp.clip);
  mouse_show();
}

void clear_button_bar() {
  if (!s.bar) return;
  mouse_hide();
  viewporttype vp;
  getviewsettings(&vp);
  // clearviewport erases just the current viewport, so it is narrowed to the bar first. The grid
  // and its saved picture stay, and draw_button_bar can bring the bar back. Unlike that function,
  // this one works on whichever page is active.
  setviewport(s.bar->left, s.bar->top, s.bar->right, s.bar->bottom, 1);
  clearviewport();
  setviewport(vp.left, vp.top, vp.right, vp.bottom, vp.clip);
  mouse_show();
}

void destroy_button_bar() { close_page(&s.bar); }

void pointer_to_command(int cell) {
  // In a window the caller's own pointer is never put on a button that
  // doubles, resigns or quits: a habitual double-click would take it.
  if (!display_owns_pointer() && (cell == CMD_DOUBLE || cell == CMD_RESIGN || cell == CMD_QUIT)) return;
  pointer_to_cell(s.bar, cell);
}

// ------------------------------------------------------------------- [more]

void open_more_page() {
  // A page left inactive by a click beside it is still drawn; its record goes now.
  delete s.more;
  s.more = nullptr;
  panel_clear();
  // Two columns in either mode, so four cells make two rows and eight make four.
  int cells = s.door_mode ? 4 : 8;
  s.more = centred_page(2, cells / 2, MORE_CELL_W);
  // On failure ui_state is left alone, so clicks are not routed to a page that does not exist.
  if (!s.more) return;
  label_all(s.more, MORE_LABELS, LABEL_COLOUR);
  pointer_to_cell(s.more, 0);
  gs().ui_state = UI_MORE;
}

button_grid* more_page() { return s.more; }

int more_page_click() {
  game_state& g = gs();
  const click_info& c = last_click();
  int cell = grid_hit(s.more, c.x, c.y, 0);
  if (cell >= 0) {
    // Closed before the command runs, because several commands open another page or write a title
    // in the same panel.
    close_page(&s.more);
    play_click();
    g.command_taken = 1;
    switch (cell) {
      case MORE_HELP:
        help();
        // Help uses the bar's area for its own grid, so the command bar has to be drawn again
        // afterwards.
        refresh_buttons();
        pointer_to_command(CMD_ROLL_DICE);
        // Help returns early and skips the common ending below, so it resets the state itself.
        g.ui_state = UI_NONE;
        return 1;
      case MORE_SWAP:
        swap_colors();
        panel_title();  // the page is gone: the panel shows the title again
        break;
      case MORE_SPEED: open_speed_page(); break;
      case MORE_SOUNDS: open_sounds_page(); break;
      case MORE_RESTORE:
        restore_command();  // restore, redisplay, and say so when the file was damaged
        pointer_to_command(CMD_ROLL_DICE);
        break;
      case MORE_SAVE:
        save_command();
        pointer_to_command(CMD_MORE);
        break;
      case MORE_NAMES: open_names_page(); break;
      default: panel_title(); break;  // "Ignore"
    }
  }
  // Reads the state as the command left it, not as it was on entry: opening the speed page, for
  // instance, has already replaced UI_MORE with UI_SPEED. A click that missed the cells also
  // arrives here.
  if (ui_ends_at_click_beside(g.ui_state)) g.ui_state = UI_NONE;
  return 0;
}

void swap_colors() {
  config::client_config& cfg = client_cfg();
  // Entries 1 and 2 belong to the two players; entry 0 is not touched. A second swap restores the
  // first arrangement.
  std::swap(cfg.checker_colour[1], cfg.checker_colour[2]);
  std::swap(cfg.die_colour[1], cfg.die_colour[2]);
  std::swap(cfg.pip_colour[1], cfg.pip_colour[2]);
  draw_all_slots();
  draw_dice();
  draw_status_panel();
  save_client_config();
}

// ------------------------------------------------------------------ [speed]

namespace {
void label_sounds(const button_grid* g) {
  const config::client_config& cfg = client_cfg();
  char click[40], dice[40];
  std::snprintf(click, sizeof click, "Click sound is %s", cfg.click_sound ? "On" : "Off");
  std::snprintf(dice, sizeof dice, "Dice sound is %s", cfg.dice_sound ? "On" : "Off");
  const char* labels[3] = {click, dice, "No change"};
  label_all(g, labels, LABEL_COLOUR);
}
}  // namespace

void open_speed_page() {
  // The speed and sounds pages share s.option, so a grid still held there is released before the
  // pointer is overwritten.
  close_page(&s.option);
  panel_clear();
  s.option = centred_page(2, 4, BAR_CELL_W);
  if (!s.option) return;
  label_all(s.option, SPEED_LABELS, LABEL_COLOUR);
  int speed = client_cfg().view_speed;
  // A stored speed of 3 puts the pointer on "Medium"; a value outside 0 to 6 has no cell of its
  // own and falls back to "No change".
  pointer_to_cell(s.option, speed >= 0 && speed <= 6 ? speed : 7);
  gs().ui_state = UI_SPEED;
}

void open_sounds_page() {
  close_page(&s.option);
  panel_clear();
  s.option = centred_page(1, 3, SOUND_CELL_W);
  if (!s.option) return;
  label_sounds(s.option);
  // Starting on "No change" means an immediate click alters neither sound.
  pointer_to_cell(s.option, 2);
  gs().ui_state = UI_SOUNDS;
}

// ------------------------------------------------------------------ [names]

namespace {
void name_hints(const char* first, const char* second, int colour) {
  const panel_rect& r = panel();
  button_grid* g = s.names;
  mouse_hide();
  full_view();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  int th = textheight("T");
  // The area below the grid, centred on the grid, down to the panel's bottom.
  int half = (r.width() - 2) / 2;
  int cx = grid_cell_x(g, 0);
  // Clears the previous pair of hints, limited to the panel's sides: a panel 402 wide gives a half
  // of 200, so the area is cx - 200 to cx + 200 before clamping.
  setviewport(std::max(r.left, cx - half), g->bottom + 1, std::min(r.right, cx + half), r.bottom, 1);
  clearviewport();
  // The text positions below are screen coordinates, so the narrow viewport must be dropped before
  // writing.
  full_view();
  settextjustify(CENTER_TEXT, TOP_TEXT);
  setcolor(colour);
  outtextxy(cx, g->bottom + 3, first);
  outtextxy(cx, g->bottom + 3 + th + 3, second);
  mouse_show();
}

void draw_name(int cell, bool left_aligned) {
  button_grid* g = s.names;
  // Cells count from 0 but players from 1, so cell 0 shows player_name[1].
  const char* name = client_cfg().player_name[cell + 1];
  mouse_hide();
  full_view();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  setcolor(NAME_COLOUR);
  // Used while typing, so that the start of the name stays put as letters are added; a finished
  // name is centred.
  if (left_aligned) {
    settextjustify(LEFT_TEXT, CENTER_TEXT);
    int x0 = g->left + g->cell_width * (cell % g->columns);
    outtextxy(x0 + 3, grid_cell_y(g, cell), name);
  } else {
    grid_label(g, cell, name, 0, 1);
  }
  mouse_show();
}

void normal_hints() { name_hints("Click on player name to change.", "Click elsewhere when done.", HINT_COLOUR); }

// Reads keys into player i's name until Enter.
void edit_name(int cell) {
  // Points into the live settings, so each key changes the name at once and there is no way to
  // cancel. The file is written only when the page closes.
  char* name = client_cfg().player_name[cell + 1];
  grid_draw_cell(s.names, cell, EDIT_FRAME);
  draw_name(cell, true);
  char hint[48];
  std::snprintf(hint, sizeof hint, "Type name of up to %d letters.", NAME_LEN);
  name_hints(hint, "Press enter when done.", EDIT_HINT_COLOUR);
  for (;;) {
    int k = key_read();
    if (k == KEY_ENTER) break;
    size_t len = std::strlen(name);
    // An extended key arrives as 0 followed by a second code. That code must be read here, or one
    // such as 72 would be typed into the name as "H".
    if (k == 0) {
      (void)key_read();  // extended keys are ignored
      continue;
    }
    if (k == KEY_BACKSPACE) {
      if (len == 0) continue;
      name[len - 1] = 0;
    } else if (k >= 32 && k <= 122 && len < static_cast<size_t>(NAME_LEN)) {
      // The length test above keeps len below NAME_LEN, so the terminator lands at index NAME_LEN
      // at the furthest; the array needs NAME_LEN + 1 characters.
      name[len] = static_cast<char>(k);
      name[len + 1] = 0;
    } else {
      continue;
    }
    grid_draw_cell(s.names, cell, EDIT_FRAME);
    draw_name(cell, true);
  }
  grid_draw_cell(s.names, cell, PAGE_FRAME);
  draw_name(cell, false);
  play_click();
  // The status panel is brought up to date once, after Enter, rather than at each key.
  draw_status_panel();
  normal_hints();
}
}  // namespace

// The returned grid still belongs to s.names: callers hit-test with it but end it through
// close_name_panel. Null means the grid could not be created.
button_grid* show_name_panel() {
  delete s.names;
  s.names = nullptr;
  panel_clear();
  s.names = centred_page(1, 2, NAME_CELL_W);
  if (!s.names) return nullptr;
  draw_name(0, false);
  draw_name(1, false);
  normal_hints();
  return s.names;
}

void close_name_panel() { close_page(&s.names); }

void open_names_page() {
  if (!show_name_panel()) return;
  pointer_to_cell(s.names, 0);
  gs().ui_state = UI_NAMES;
}

int option_page_click() {
  game_state& g = gs();
  const click_info& c = last_click();
  config::client_config& cfg = client_cfg();
  // The names page stays open after an edit, so several names can be changed in turn; the speed
  // and sounds pages below close on the first click, hit or miss.
  if (g.ui_state == UI_NAMES) {
    int cell = grid_hit(s.names, c.x, c.y, 0);
    if (cell >= 0) {
      g.command_taken = 1;
      mouse_hide();
      play_click();
      edit_name(cell);
      // After the first name the pointer moves to the second; after the second it goes to More on
      // the bar.
      if (cell + 1 < s.names->cell_count)
        pointer_to_cell(s.names, cell + 1);
      else
        pointer_to_command(CMD_MORE);
      mouse_show();
      return 1;
    }
    // A click beside the names ends the page and saves the edits. It returns 0, which tells the
    // dispatcher that no page cell took the click.
    g.ui_state = UI_NONE;
    close_page(&s.names);
    save_client_config();
    panel_title();
    return 0;
  }
  if (g.ui_state != UI_SPEED && g.ui_state != UI_SOUNDS) return 0;
  int cell = grid_hit(s.option, c.x, c.y, 0);
  if (cell >= 0) {
    g.command_taken = 1;
    mouse_hide();
    play_click();
    if (g.ui_state == UI_SPEED) {
      // Cell 7, "No change", falls through without storing anything.
      if (cell <= 6) {
        cfg.view_speed = static_cast<int16_t>(cell);
        cfg.view_speed_copy = static_cast<int16_t>(cell);
      }
    } else if (cell == 0) {
      cfg.click_sound = cfg.click_sound ? 0 : 1;
      // The running sound setting has to be told as well as the configuration. The click for this
      // hit was already played, before the switch.
      set_click_sound(cfg.click_sound != 0);
    } else if (cell == 1) {
      cfg.dice_sound = cfg.dice_sound ? 0 : 1;
    }
    pointer_to_command(CMD_ROLL_DICE);
    mouse_show();
  }
  // Reached by hits and misses alike; `cell` is kept so that the return value can still tell them
  // apart.
  g.ui_state = UI_NONE;
  close_page(&s.option);
  panel_title();
  save_client_config();
  return cell >= 0 ? 1 : 0;
}

// Esc's question and the information screen draw over the message panel: a
// page open there must end first, as a click beside it would end it, or its
// hidden cells would still take the next click.
void close_open_page() {
  game_state& g = gs();
  switch (g.ui_state) {
    case UI_MORE:
      // Nothing is saved here because the More page holds no pending change; swap_colors writes
      // its own.
      close_page(&s.more);
      break;
    case UI_SPEED:
    case UI_SOUNDS:
      close_page(&s.option);
      save_client_config();
      break;
    case UI_NAMES:
      close_page(&s.names);
      save_client_config();
      break;
    default:
      // Leaves ui_state untouched, since any other state is not a page owned by this module.
      return;
  }
  g.ui_state = UI_NONE;
}

}  // namespace game
