// tvxboard's message panel: messages, panel_clear/panel_flush, the Yes/No
// and Ok boxes and the exit prompt.
#include "screens/panel.h"

#include <cstdlib>
#include <vector>

#include "link/link.h"
#include "platform/display.h"
#include "platform/gfx.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace screens {

using namespace platform;

namespace {
// Panel state, owned here: its place, the dirty flag and the image buffer
// that panel_flush and ask_exit copy through.
struct panel_state {
  // Both corners belong to the panel, so the default is 434 - 3 + 1 = 432 pixels wide and 346 -
  // 236 + 1 = 111 high.
  panel_rect r{3, 236, 434, 346};
  // Set by the message functions, panel_clear and both boxes. panel_flush leaves it alone; it goes
  // back to false only through set_panel_dirty or when ask_exit restores the value it found.
  bool dirty = false;
  std::vector<uint8_t> image;
  void (*abort_handler)() = nullptr;
  void (*exit_prompt)(const char*) = nullptr;
  panel_hooks hooks;
};
panel_state p;

constexpr int BOX_FRAME = 12;
constexpr int BOX_HEIGHT = 15;
constexpr int QUESTION_COLOUR = LIGHTCYAN;
constexpr int ANSWER_COLOUR = YELLOW;
constexpr int DEFAULT_ANSWER_MARK = WHITE;  // the default answer's label and inner frame in a window

// Sized for the present rectangle on each call, since set_panel_rect may have changed it. The
// pointer holds only until the next call, which may move the buffer.
uint8_t* panel_image() {
  p.image.resize(imagesize(p.r.left, p.r.top, p.r.right, p.r.bottom));
  return p.image.data();
}

void set_panel_view() { setviewport(p.r.left, p.r.top, p.r.right, p.r.bottom, 1); }
void set_full_view() { setviewport(0, 0, getmaxx(), getmaxy(), 1); }

// Does not return: a handler that comes back is followed by exit status 1.
void run_abort() {
  if (p.abort_handler) p.abort_handler();
  std::exit(1);
}

// Clears the panel on the active page and writes one centred line.
void centred_message(const char* text, int colour_choice, int y_divisor) {
  // Draws on whichever page is active and leaves the panel viewport set. With the default height
  // of 111, divisor 2 puts the line at y 55 and divisor 5 at y 22, counted from the panel's top.
  p.dirty = true;
  mouse_hide();
  set_panel_view();
  clearviewport();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  setcolor(choice_colour(colour_choice));
  outtextxy(p.r.width() / 2, p.r.height() / y_divisor, text);
  mouse_show();
}

// Waits for a button release over a cell of g (left button first, then
// right), or Enter for enter_cell (-1: Enter does nothing).
int wait_for_cell(const button_grid* g, bool esc_quits, int enter_cell = -1) {
  for (;;) {
    // Keys are read only when Esc or Enter has a meaning here; for the Ok box they stay unread in
    // the keyboard buffer.
    if ((esc_quits || enter_cell >= 0) && key_pressed()) {
      int k = key_read();
      if (k == KEY_ESC && esc_quits) run_abort();
      if (k == KEY_ENTER && enter_cell >= 0) return enter_cell;
      if (k == 0) (void)key_read();  // an extended key's scan code is not an Esc
    }
    lnk::check_carrier();
    idle_check();
    // Releases the pump already delivered count before more input is asked for.
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) input_poll();
      int state = 0, count = 0, x = 0, y = 0;
      mouse_releases(0, &state, &count, &x, &y);
      if (count == 0) mouse_releases(1, &state, &count, &x, &y);
      if (count > 0) {
        int cell = grid_hit(g, x, y, 1);
        // A release outside the cells is dropped and the wait goes on.
        if (cell >= 0) return cell;
      }
    }
    idle_wait();
  }
}

// The question cell of both boxes, labelled; null when out of memory.
button_grid* question_cell(const char* text, int row, int* text_width) {
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  int tw = textwidth(text);
  *text_width = tw;
  // With the default panel and a text 200 pixels wide, left is 3 + (432 - 200) / 2 = 119. Row 6
  // with the 8-pixel default font gives top 236 + 48 = 284.
  int left = p.r.left + (p.r.width() - tw) / 2;
  int top = p.r.top + row * textheight("T");
  button_grid* q = grid_create(nullptr, 1, 1, tw + 8, BOX_HEIGHT, left, top, BOX_FRAME);
  if (!q) return nullptr;
  setcolor(QUESTION_COLOUR);
  grid_label(q, 0, text, 0, 1);
  return q;
}

// Must be followed by free_pointer once the box is answered, or the pointer stays locked in the
// box's area.
void confine_pointer(const button_grid* g) {
  mouse_x_range(g->left, g->right);
  mouse_y_range(g->top, g->bottom);
}

void free_pointer() {
  mouse_x_range(0, getmaxx());
  mouse_y_range(0, getmaxy());
}
}  // namespace

void set_panel_rect(const panel_rect& r) { p.r = r; }
const panel_rect& panel() { return p.r; }

int choice_colour(int choice) {
  if ((choice == 1 || choice == 2) && p.hooks.player_colour) return p.hooks.player_colour(choice);
  return NEUTRAL_COLOUR;
}

bool panel_dirty() { return p.dirty; }
void set_panel_dirty(bool dirty) { p.dirty = dirty; }

void msg_center(const char* text, int colour_choice) { centred_message(text, colour_choice, 2); }
void msg_high(const char* text, int colour_choice) { centred_message(text, colour_choice, 5); }

// Clears nothing, so the line msg_high wrote stays. The y is counted from that line's: 111 / 5 =
// 22, so below = 12 writes at 34. The caller's viewport comes back, but page 0 stays active.
void msg_below(const char* text, int colour_choice, int below) {
  p.dirty = true;
  viewporttype vp;
  getviewsettings(&vp);
  mouse_hide();
  setactivepage(0);
  setviewport(p.r.left, p.r.top, p.r.right, p.r.bottom, 1);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  setcolor(choice_colour(colour_choice));
  outtextxy(p.r.width() / 2, p.r.height() / 5 + below, text);
  setviewport(vp.left, vp.top, vp.right, vp.bottom, vp.clip);
  mouse_show();
}

void msg_status_line(const char* text, int colour_choice) {
  p.dirty = true;
  viewporttype vp;
  getviewsettings(&vp);
  int page = getactivepage();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  // The 8-pixel font gives a strip of 14 rows; with bottom 346 it covers rows 333 to 346, both
  // included. The rest of the panel is untouched.
  int strip_h = textheight("T") + 6;
  int top = p.r.bottom - strip_h + 1;
  // Hidden before the copy, since a pointer drawn on the screen could be captured or overwritten
  // with the image.
  mouse_hide();
  setactivepage(1);
  setviewport(p.r.left, top, p.r.right, p.r.bottom, 1);
  clearviewport();
  settextjustify(CENTER_TEXT, TOP_TEXT);
  setcolor(choice_colour(colour_choice));
  outtextxy(p.r.width() / 2, 3, text);
  // getimage and putimage count from the viewport's corner, so the panel's screen coordinates are
  // right only with the full-screen viewport.
  set_full_view();
  std::vector<uint8_t> strip(imagesize(p.r.left, top, p.r.right, p.r.bottom));
  getimage(p.r.left, top, p.r.right, p.r.bottom, strip.data());
  setactivepage(0);
  putimage(p.r.left, top, strip.data(), COPY_PUT);
  setactivepage(page);
  setviewport(vp.left, vp.top, vp.right, vp.bottom, vp.clip);
  mouse_show();
}

// Writes over what is there, without clearing, in screen coordinates: the default panel's centre
// is (219, 291). The full-screen viewport stays set afterwards.
void msg_direct(const char* text, int colour_choice) {
  p.dirty = true;
  mouse_hide();
  set_full_view();
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  settextjustify(CENTER_TEXT, CENTER_TEXT);
  setcolor(choice_colour(colour_choice));
  outtextxy(p.r.left + p.r.width() / 2, p.r.top + p.r.height() / 2, text);
  mouse_show();
}

void panel_clear() {
  p.dirty = true;
  mouse_hide();
  set_panel_view();
  // Page 1 goes first so that page 0 is the one left active.
  setactivepage(1);
  clearviewport();
  setactivepage(0);
  clearviewport();
  settextjustify(CENTER_TEXT, TOP_TEXT);
  settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
  // Has to come after the viewport calls, because setviewport and clearviewport both put the
  // current position back to (0, 0).
  moveto(p.r.width() / 2, 0);
  mouse_show();
}

void panel_flush() {
  mouse_hide();
  viewporttype vp;
  getviewsettings(&vp);
  int page = getactivepage();
  set_full_view();
  setactivepage(1);
  uint8_t* img = panel_image();
  getimage(p.r.left, p.r.top, p.r.right, p.r.bottom, img);
  setactivepage(0);
  putimage(p.r.left, p.r.top, img, COPY_PUT);
  setactivepage(page);
  setviewport(vp.left, vp.top, vp.right, vp.bottom, vp.clip);
  mouse_show();
}

int ask_yes_no(const char* question, int default_answer, int row) {
  p.dirty = true;
  viewporttype vp;
  getviewsettings(&vp);
  set_full_view();
  int tw = 0;
  button_grid* q = question_cell(question, row, &tw);
  // Two cells of tw / 2 + 4 span the question cell's tw + 8: a text of 200 gives 104 each, 208
  // together. Cell 0 is No and cell 1 Yes, so the cell number is the answer.
  button_grid* a = q ? grid_create(nullptr, 2, 1, tw / 2 + 4, BOX_HEIGHT, q->left, q->bottom, BOX_FRAME) : nullptr;
  if (!a) {
    // Out of memory: no box can be shown; take the default rather than guess.
    grid_destroy(q);
    setviewport(vp.left, vp.top, vp.right, vp.bottom, vp.clip);
    return default_answer ? 1 : 0;
  }
  // Any nonzero default counts as Yes; the value also serves as a cell index, so it must be 0 or
  // 1.
  const int def = default_answer ? 1 : 0;
  // Full screen, the pointer goes onto the default answer and stays in the
  // box. In a window it is the caller's own: a double-click there must not
  // double or resign, so the default is shown lit instead.
  const bool own = display_owns_pointer();
  if (!own) {
    setcolor(DEFAULT_ANSWER_MARK);
    int x = grid_cell_x(a, def), y = grid_cell_y(a, def);
    // The inner frame lies 2 pixels inside the cell: one 104 wide is framed from x - 50 to x + 50.
    rectangle(x - a->cell_width / 2 + 2, y - a->cell_height / 2 + 2, x + a->cell_width / 2 - 2,
              y + a->cell_height / 2 - 2);
  }
  setcolor(ANSWER_COLOUR);
  grid_label(a, 1 - def, def ? "No" : "Yes", 0, 1);
  // The other answer is labelled first, so this colour change reaches the default's label alone.
  if (!own) setcolor(DEFAULT_ANSWER_MARK);
  grid_label(a, def, def ? "Yes" : "No", 0, 1);
  if (own) {
    confine_pointer(a);
    pointer_to_cell(a, def, 4);
  }
  touch_last_click_time();
  int hides = pointer_shown_for_wait();
  // Esc ends the program inside this call, so the clean-up below runs only for a click or Enter.
  int answer = wait_for_cell(a, true, def);  // Enter takes the default
  pointer_restore(hides);
  if (own) free_pointer();
  grid_destroy(a);
  grid_destroy(q);
  setviewport(vp.left, vp.top, vp.right, vp.bottom, vp.clip);
  return answer;
}

// Only a click on Ok ends the wait; Esc and Enter do nothing. The pointer is confined in a window
// too, unlike in ask_yes_no. When a grid cannot be made the wait is skipped, but the after_box
// hook still runs.
void tell_ok(const char* text, int row) {
  p.dirty = true;
  viewporttype vp;
  getviewsettings(&vp);
  set_full_view();
  int tw = 0;
  button_grid* q = question_cell(text, row, &tw);
  button_grid* ok = q ? grid_create(nullptr, 1, 1, tw + 8, BOX_HEIGHT, q->left, q->bottom, BOX_FRAME) : nullptr;
  if (ok) {
    setcolor(ANSWER_COLOUR);
    grid_label(ok, 0, "Ok", 0, 1);
    confine_pointer(ok);
    pointer_to_cell(ok, 0);
    touch_last_click_time();
    int hides = pointer_shown_for_wait();
    (void)wait_for_cell(ok, false);
    pointer_restore(hides);
    free_pointer();
  }
  grid_destroy(ok);
  grid_destroy(q);
  setviewport(vp.left, vp.top, vp.right, vp.bottom, vp.clip);
  if (p.hooks.after_box) p.hooks.after_box();
}

// An installed prompt replaces everything below, and its return is the return of this function.
void ask_exit(const char* text) {
  if (p.exit_prompt) {
    p.exit_prompt(text);
    return;
  }
  viewporttype vp;
  getviewsettings(&vp);
  mouse_hide();
  set_full_view();
  setactivepage(0);
  // A buffer of its own, apart from the one panel_flush overwrites, keeps the picture intact while
  // the question is up.
  std::vector<uint8_t> saved(imagesize(p.r.left, p.r.top, p.r.right, p.r.bottom));
  getimage(p.r.left, p.r.top, p.r.right, p.r.bottom, saved.data());
  mouse_show();
  // Taken before panel_clear, which sets the flag; a No must leave it as it was.
  bool was_dirty = p.dirty;
  panel_clear();
  msg_high(text, -1);
  mouse_show();
  // Enter means Yes here and ends the program. Row 6 puts the box at y 284, below the message at
  // 236 + 22 = 258.
  int yes = ask_yes_no("Do you want to exit program?", 1, 6);
  if (yes) run_abort();
  mouse_hide();
  set_full_view();
  putimage(p.r.left, p.r.top, saved.data(), COPY_PUT);
  p.dirty = was_dirty;
  setviewport(vp.left, vp.top, vp.right, vp.bottom, vp.clip);
}

void set_abort_handler(void (*handler)()) { p.abort_handler = handler; }
void set_exit_prompt(void (*prompt)(const char* text)) { p.exit_prompt = prompt; }
// Replaces both hooks at once: one left null in the argument is switched off, even if set before.
void set_panel_hooks(const panel_hooks& hooks) { p.hooks = hooks; }

}  // namespace screens
