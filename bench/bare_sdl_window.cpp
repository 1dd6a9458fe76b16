// The floor tvxboard's window is held against in bench/side_by_side.sh: the
// least an SDL program does to show a picture (a 1280 x 960 window, four
// coloured quarters in its surface, in plain memory as tvxboard's is), then
// it sleeps until it is closed. TVX_BARE_DEFAULTS=1 leaves SDL's defaults
// (its framebuffer through a renderer), to show what they cost.
#include <SDL.h>

#include <cstdlib>

int main() {
  // X's input method opened as tvxboard opens it (in the C locale, with no
  // input method server), so that the floor pays what tvxboard pays.
  if (!SDL_getenv("TVX_BARE_DEFAULTS") && !SDL_getenv("XMODIFIERS")) {
    setenv("XMODIFIERS", "@im=none", 1);
    setenv("LC_ALL", "C", 1);
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!SDL_getenv("TVX_BARE_DEFAULTS")) SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_NORMAL);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 960, 0);
  SDL_Surface* s = w ? SDL_GetWindowSurface(w) : nullptr;
  if (!s) return 1;
  const Uint8 rgb[4][3] = {{0, 0, 170}, {0, 170, 0}, {170, 0, 0}, {170, 170, 170}};
  for (int q = 0; q < 4; ++q) {
    SDL_Rect r = {(q % 2) * s->w / 2, (q / 2) * s->h / 2, s->w / 2, s->h / 2};
    SDL_FillRect(s, &r, SDL_MapRGB(s->format, rgb[q][0], rgb[q][1], rgb[q][2]));
  }
  SDL_UpdateWindowSurface(w);
  SDL_Event e;
  while (SDL_WaitEvent(&e))
    if (e.type == SDL_QUIT) break;
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
