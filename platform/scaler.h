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
  std::vector<uint32_t> rows;             // src_h rows of dst_w pixels
};

// Prepares s for src_w x src_h pictures shown in dst_w x dst_h.
void scaler_setup(scaler* s, int src_w, int src_h, int dst_w, int dst_h);

// Scales src (src_w x src_h colour indices, pal: the 16 colours as 32-bit
// pixels of any 8-bit-per-channel layout) into dst (dst_w x dst_h, pitch in
// bytes). changed[y] marks the picture rows to scale again (all of them
// when changed is null). Returns the first and one past the last window row
// written in *y0 / *y1 (equal when nothing changed).
void scaler_draw(scaler* s, const uint8_t* src, const uint32_t pal[16], const bool* changed, uint8_t* dst,
                 int pitch, int* y0, int* y1);

}  // namespace platform
