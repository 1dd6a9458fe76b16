// The window's area-sampling scaler (see scaler.h).
#include "platform/scaler.h"

#include <algorithm>
#include <cstring>

namespace platform {

// Taps for n_dst pixels over n_src: window pixel d covers [d*n_src,
// (d+1)*n_src) in units where a source pixel s covers [s*n_dst, (s+1)*n_dst).
static void make_taps(int n_src, int n_dst, std::vector<scale_tap>* taps, std::vector<uint32_t>* first) {
  taps->clear();
  first->assign(n_dst + 1, 0);
  for (int d = 0; d < n_dst; ++d) {
    (*first)[d] = (uint32_t)taps->size();
    int64_t lo = (int64_t)d * n_src, hi = lo + n_src;
    int given = 0;
    for (int64_t s = lo / n_dst; s * n_dst < hi && s < n_src; ++s) {
      int64_t a = std::max(lo, s * n_dst), b = std::min(hi, (s + 1) * n_dst);
      int w = (int)((b - a) * 256 / n_src);
      if (w == 0) continue;
      taps->push_back({(uint16_t)s, (uint16_t)w});
      given += w;
    }
    // Rounding leaves a little over: it goes to the largest share.
    auto begin = taps->begin() + (*first)[d];
    auto most = std::max_element(begin, taps->end(), [](const scale_tap& x, const scale_tap& y) {
      return x.weight < y.weight;
    });
    most->weight = (uint16_t)(most->weight + 256 - given);
  }
  (*first)[n_dst] = (uint32_t)taps->size();
}

void scaler_setup(scaler* s, int src_w, int src_h, int dst_w, int dst_h) {
  s->src_w = src_w;
  s->src_h = src_h;
  s->dst_w = dst_w;
  s->dst_h = dst_h;
  make_taps(src_w, dst_w, &s->xtaps, &s->xfirst);
  make_taps(src_h, dst_h, &s->ytaps, &s->yfirst);
  s->x_pairs = true;
  s->x0.resize(dst_w);
  s->x1.resize(dst_w);
  s->xw.resize(dst_w);
  for (int x = 0; x < dst_w && s->x_pairs; ++x) {
    const uint32_t f = s->xfirst[x], n = s->xfirst[x + 1] - f;
    s->x_pairs = n <= 2;
    s->x0[x] = s->xtaps[f].src;
    s->x1[x] = n == 2 ? s->xtaps[f + 1].src : s->xtaps[f].src;
    s->xw[x] = n == 2 ? s->xtaps[f].weight : 256;
  }
  if (!s->x_pairs) s->x0 = s->x1 = s->xw = {};
  s->rows.assign((size_t)src_h * dst_w, 0);
  s->slot.resize(src_h);
  for (int y = 0; y < src_h; ++y) s->slot[y] = y;
}

// a * wa + b * (256 - wa), every 8-bit channel at once, two lanes of two.
static inline uint32_t mix(uint32_t a, uint32_t b, uint32_t wa) {
  uint32_t wb = 256 - wa;
  uint32_t lo = ((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * wb) >> 8 & 0x00FF00FFu;
  uint32_t hi = (((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * wb) & 0xFF00FF00u;
  return lo | hi;
}

// The weighted sum of any number of taps (more than two only when the
// window is smaller than the picture).
template <typename Get>
static inline uint32_t sum_taps(const scale_tap* t, int n, Get get) {
  if (n == 1) return get(t[0].src);
  if (n == 2) return mix(get(t[0].src), get(t[1].src), t[0].weight);
  uint32_t lo = 0, hi = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t c = get(t[i].src);
    lo += (c & 0x00FF00FFu) * t[i].weight;
    hi += ((c >> 8) & 0x00FF00FFu) * t[i].weight;
  }
  return (lo >> 8 & 0x00FF00FFu) | (hi & 0xFF00FF00u);
}

// Two scaled rows mixed into a window row. Its own function so that the
// compiler knows the rows apart from each other and from the scaler (and
// vectorises the loop).
static void mix_rows(uint32_t* __restrict out, const uint32_t* __restrict a, const uint32_t* __restrict b,
                     uint32_t wa, int n) {
  for (int x = 0; x < n; ++x) out[x] = mix(a[x], b[x], wa);
}

static void scale_row(const scaler& s, const uint8_t* in, const uint32_t pal[16], uint32_t* out) {
  if (s.x_pairs) {
    uint32_t colour[1024];  // the row's pixels as colours (pictures are 640 wide)
    if (s.src_w <= 1024) {
      for (int x = 0; x < s.src_w; ++x) colour[x] = pal[in[x] & 15];
      const uint16_t *a = s.x0.data(), *b = s.x1.data(), *w = s.xw.data();
      const int n = s.dst_w;
      for (int x = 0; x < n; ++x) {
        // Neighbours mostly have one colour (text, filled areas): no mix then.
        const uint32_t ca = colour[a[x]], cb = colour[b[x]];
        out[x] = ca == cb ? ca : mix(ca, cb, w[x]);
      }
      return;
    }
  }
  const scale_tap* taps = s.xtaps.data();
  const uint32_t* first = s.xfirst.data();
  for (int x = 0; x < s.dst_w; ++x) {
    uint32_t f = first[x];
    int n = (int)(first[x + 1] - f);
    const scale_tap* t = taps + f;
    // One or two taps whenever the window is at least the picture's size.
    if (n == 1) out[x] = pal[in[t[0].src] & 15];
    else if (n == 2) out[x] = mix(pal[in[t[0].src] & 15], pal[in[t[1].src] & 15], t[0].weight);
    else out[x] = sum_taps(t, n, [&](int i) { return pal[in[i] & 15]; });
  }
}

void scaler_draw_rows(scaler* s, const uint8_t* src, const uint32_t pal[16], const bool* rescale,
                      const bool* shown, int keep_y0, int keep_y1, uint8_t* dst, int pitch,
                      std::vector<scaler_band>* bands) {
  bands->clear();
  for (int y = 0; y < s->src_h; ++y) {
    if (rescale && !rescale[y]) continue;
    scale_row(*s, src + (size_t)y * s->src_w, pal, &s->rows[(size_t)s->slot[y] * s->dst_w]);
  }
  const uint32_t* rows = s->rows.data();
  const int* slot = s->slot.data();
  for (int y = 0; y < s->dst_h; ++y) {
    const scale_tap* t = s->ytaps.data() + s->yfirst[y];
    int n = (int)(s->yfirst[y + 1] - s->yfirst[y]);
    if (shown) {
      bool touched = false, scaled = !rescale;
      for (int i = 0; i < n; ++i) {
        touched |= shown[t[i].src];
        if (rescale) scaled |= rescale[t[i].src];
      }
      if (!touched) continue;
      if (y >= keep_y0 && y < keep_y1 && !scaled) continue;
    }
    if (!bands->empty() && bands->back().y1 == y) bands->back().y1 = y + 1;
    else bands->push_back({y, y + 1});
    uint32_t* out = reinterpret_cast<uint32_t*>(dst + (size_t)y * pitch);
    if (n == 1) {
      std::memcpy(out, rows + (size_t)slot[t[0].src] * s->dst_w, (size_t)s->dst_w * 4);
      continue;
    }
    if (n == 2) {
      mix_rows(out, rows + (size_t)slot[t[0].src] * s->dst_w, rows + (size_t)slot[t[1].src] * s->dst_w,
               t[0].weight, s->dst_w);
      continue;
    }
    for (int x = 0; x < s->dst_w; ++x)
      out[x] = sum_taps(t, n, [&](int i) { return rows[(size_t)slot[i] * s->dst_w + x]; });
  }
}

void scaler_draw(scaler* s, const uint8_t* src, const uint32_t pal[16], const bool* changed, uint8_t* dst,
                 int pitch, int* y0, int* y1) {
  std::vector<scaler_band> bands;
  scaler_draw_rows(s, src, pal, changed, changed, 0, 0, dst, pitch, &bands);
  *y0 = bands.empty() ? 0 : bands.front().y0;
  *y1 = bands.empty() ? 0 : bands.back().y1;
}

void scaler_scroll(scaler* s, int a, int b, int k, bool* rescale, int* win_y0, int* win_y1, int* win_k) {
  *win_y0 = *win_y1 = *win_k = 0;
  if (k == 0 || a < 0 || b > s->src_h || a >= b || a + k < 0 || b + k > s->src_h) return;
  // Rows [a, b) take the slots of [a + k, b + k); the rows outside [a, b)
  // whose slot went to them take the slots left over, and are scaled again.
  std::vector<int> old = s->slot;
  std::vector<char> used(s->src_h, 0);
  for (int y = a; y < b; ++y) {
    s->slot[y] = old[y + k];
    used[old[y + k]] = 1;
  }
  std::vector<int> spare;
  for (int y = a; y < b; ++y)
    if (!used[old[y]]) spare.push_back(old[y]);
  for (int y = a + k; y < b + k; ++y) {
    if (y >= a && y < b) continue;
    s->slot[y] = spare.back();
    spare.pop_back();
    rescale[y] = true;
  }
  // The window rows whose every tap lies in [a, b), and the window shift
  // that gives them their taps k rows further on, when there is one.
  if ((int64_t)k * s->dst_h % s->src_h != 0) return;
  int K = (int)((int64_t)k * s->dst_h / s->src_h);
  int y0 = -1, y1 = -1;
  for (int y = 0; y < s->dst_h; ++y) {
    uint32_t f = s->yfirst[y], e = s->yfirst[y + 1];
    bool inside = s->ytaps[f].src >= a && s->ytaps[e - 1].src < b;
    if (!inside) {
      if (y0 >= 0 && y1 < 0) y1 = y;
      continue;
    }
    if (y1 >= 0) break;  // only the first run: [a, b) is one block of rows
    if (y0 < 0) y0 = y;
  }
  if (y0 < 0) return;
  if (y1 < 0) y1 = s->dst_h;
  if (y0 + K < 0 || y1 + K > s->dst_h) return;
  // The shift is exact only where the taps repeat: checked, not assumed.
  for (int y = y0; y < y1; ++y) {
    uint32_t f = s->yfirst[y], e = s->yfirst[y + 1], g = s->yfirst[y + K], h = s->yfirst[y + K + 1];
    if (e - f != h - g) return;
    for (uint32_t i = 0; i < e - f; ++i)
      if (s->ytaps[f + i].src + k != s->ytaps[g + i].src || s->ytaps[f + i].weight != s->ytaps[g + i].weight) return;
  }
  *win_y0 = y0;
  *win_y1 = y1;
  *win_k = K;
}

}  // namespace platform
