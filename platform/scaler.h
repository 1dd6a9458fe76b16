// Scales the 640-pixel picture of colour indices to the window's 4:3 area
// by area sampling: every picture row (and column) covers exactly the same
// share of the window, so all text rows come out equally thick at any
// window size. A window pixel lying wholly inside one picture pixel takes
// its colour; one across a boundary mixes the two by how much of each it
// covers (so whole multiples are plain pixel repetition). Only the window
// rows whose picture rows changed are redrawn.
#pragma once
#include <cstdint>
#include <vector>

namespace platform {

// One source pixel's share (out of 256) in a window pixel.
struct scale_tap { uint16_t src; uint16_t weight; };

// The taps of every window column and row for one picture and area size,
// and the picture rows scaled to the area's width (kept so that only
// changed rows are scaled again).
struct scaler {
  int src_w = 0, src_h = 0, dst_w = 0, dst_h = 0;
  std::vector<scale_tap> xtaps, ytaps;
  std::vector<uint32_t> xfirst, yfirst;   // index of the first tap; one more entry ends the last
  // When no window column takes more than two picture columns (the window
  // at least the picture's width): each column's two taps and the first
  // one's weight (256: the first alone), for a row scaled without branches.
  bool x_pairs = false;
  std::vector<uint16_t> x0, x1, xw;
  std::vector<uint32_t> rows;             // src_h rows of dst_w pixels, picture row y at slot[y]
  std::vector<int> slot;                  // a scroll moves rows by renumbering them, not copying
};

// Window rows [y0, y1) written by a draw.
struct scaler_band { int y0, y1; };

// Prepares s for src_w x src_h pictures shown in dst_w x dst_h.
void scaler_setup(scaler* s, int src_w, int src_h, int dst_w, int dst_h);

// Scales src (src_w x src_h colour indices, pal: the 16 colours as 32-bit
// pixels of any 8-bit-per-channel layout) into dst (dst_w x dst_h, pitch in
// bytes). changed[y] marks the picture rows to scale again (all of them
// when changed is null). Returns the first and one past the last window row
// written in *y0 / *y1 (equal when nothing changed).
void scaler_draw(scaler* s, const uint8_t* src, const uint32_t pal[16], const bool* changed, uint8_t* dst,
                 int pitch, int* y0, int* y1);

// The picture's rows [a, b) now show what rows [a + k, b + k) showed (a
// scroll by k rows; k < 0 downwards). The scaled rows are renumbered;
// rows whose scaled row went to the scroll are marked in rescale[]. When
// the scaled window rows move exactly with the picture rows (the window's
// rows per picture row repeat every |k| rows), *win_y0 / *win_y1 are the
// window rows that take the content of window rows *win_k further on
// (so a display can copy them), else they are equal.
void scaler_scroll(scaler* s, int a, int b, int k, bool* rescale, int* win_y0, int* win_y1, int* win_k);

// The general draw: scales the picture rows marked in rescale[] (all when
// null), and writes the window rows that use a row marked in shown[] (all
// when null), except those in [keep_y0, keep_y1) that use no rescaled row
// (a display copied them). The runs of window rows written go to *bands.
void scaler_draw_rows(scaler* s, const uint8_t* src, const uint32_t pal[16], const bool* rescale,
                      const bool* shown, int keep_y0, int keep_y1, uint8_t* dst, int pitch,
                      std::vector<scaler_band>* bands);

}  // namespace platform
