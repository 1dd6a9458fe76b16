// Frame composition of the board screen, headless: a full redisplay and one
// step of the checker glide (the drag's per-movement cost), and the floor a
// redisplay is held against: a memcpy of both pages.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "game/board_draw.h"
#include "game/position.h"
#include "game/state.h"
#include "game/turn.h"
#include "platform/gfx.h"
#include "game/buttons.h"
#include "screens/panel.h"

namespace {

void board_screen() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  setenv("TVX_VIDEO", "headless", 1);
  int driver = platform::DETECT, mode = platform::EGAHI;
  platform::initgraph(&driver, &mode, "");
  game::build_button_bar(false);
  game::layout_board();
  const game::rect& p = game::layout().panel;
  screens::set_panel_rect({p.left, p.top, p.right, p.bottom});
  game::draw_board();
  game::gs().opening_pending = 0;
  game::start_roll(6, 6);
  game::check_dice_usable(1);
}

void BM_redisplay_game(benchmark::State& state) {
  board_screen();
  for (auto _ : state) game::redisplay_game();
}
BENCHMARK(BM_redisplay_game);

void BM_memcpy_both_pages(benchmark::State& state) {
  board_screen();
  static uint8_t copy[2][platform::SCREEN_W * platform::SCREEN_H];
  for (auto _ : state) {
    for (int p = 0; p < 2; ++p) std::memcpy(copy[p], platform::gfx_page(p), sizeof copy[p]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_memcpy_both_pages);

void BM_glide_checker_step(benchmark::State& state) {
  board_screen();
  game::redisplay_game();
  platform::setfillstyle(platform::SOLID_FILL, platform::WHITE);
  int x = 100;
  for (auto _ : state) {
    int nx = x == 100 ? 103 : 100;
    game::glide_checker(x, 60, nx, 62, 1);
    x = nx;
  }
}
BENCHMARK(BM_glide_checker_step);

}  // namespace

BENCHMARK_MAIN();
