// Build-time converter: reads the PSF bitmap fonts (gzip) and the Hershey
// stroke fonts of the Debian packages and writes the C++ glyph tables of
// platform/fonts.h, so the programs never read a font file at run time.
// Usage: fontconv OUT.cpp VGA8.psf.gz VGA16.psf.gz TRIPLEX.jhf SMALL.jhf [VGA16-MORE.psf.gz [VGA8-MORE.psf.gz]]
// (the last two, fonts of the same look whose code page 437 symbols fill in
// what VGA16 and VGA8 lack: the text screen shows BBS screens drawn in all
// of them).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool read_gz(const char* path, std::vector<unsigned char>* out) {
  gzFile f = gzopen(path, "rb");
  if (!f) return false;
  unsigned char buf[4096];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = n == 0;
  gzclose(f);
  return ok;
}

// Unicode of each code of the PC's character set (code page 437); the
// programs and their files are written in it, so glyphs are ordered by it.
const unsigned short k_cp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// PSF version 1: magic 0x36 0x04, mode, charsize; 256 (or 512 with mode
// bit 0) glyphs, then with mode bit 1 a table of the Unicode characters of
// each glyph (16-bit little-endian, 0xFFFF ends a glyph, 0xFFFE starts a
// sequence).
struct psf_font {
  std::vector<unsigned char> d;
  int height = 0;
  std::vector<long> glyph_of;  // by Unicode character; -1 absent
  const unsigned char* rows(long g) const { return d.data() + 4 + g * height; }
};

bool psf_read(const char* path, int height, psf_font* f) {
  std::vector<unsigned char>& d = f->d;
  if (!read_gz(path, &d) || d.size() < 4 || d[0] != 0x36 || d[1] != 0x04) {
    std::fprintf(stderr, "fontconv: %s is not a PSF 1 font\n", path);
    return false;
  }
  if (d[3] != height || d.size() < 4 + 256u * height) {
    std::fprintf(stderr, "fontconv: %s: glyph height %d, expected %d\n", path, d[3], height);
    return false;
  }
  f->height = height;
  size_t nglyphs = (d[2] & 1) ? 512 : 256;
  if (d.size() < 4 + nglyphs * height) return false;
  f->glyph_of.assign(0x10000, -1);
  if (d[2] & 2) {
    size_t pos = 4 + nglyphs * height;
    bool in_seq = false;
    for (size_t g = 0; g < nglyphs && pos + 1 < d.size(); pos += 2) {
      unsigned u = d[pos] | d[pos + 1] << 8;
      if (u == 0xFFFF) { ++g; in_seq = false; continue; }
      if (u == 0xFFFE) { in_seq = true; continue; }
      if (!in_seq && f->glyph_of[u] < 0) f->glyph_of[u] = static_cast<long>(g);
    }
  }
  return true;
}

// A CP437 character the main font draws with the glyph of another one (as
// consoles draw the double box lines with the single ones) when the
// supplement tells the two apart.
bool shared_glyph(const psf_font& main, const psf_font* sup, int c) {
  if (!sup) return false;
  long g = main.glyph_of[k_cp437[c]], s = sup->glyph_of[k_cp437[c]];
  if (g < 0 || s < 0) return false;
  for (int o = 1; o < 256; ++o) {
    long so = sup->glyph_of[k_cp437[o]];
    if (o != c && main.glyph_of[k_cp437[o]] == g && so >= 0 && so != s) return true;
  }
  return false;
}

// Glyphs simple enough to make when neither font has them: the block
// elements and the two pointing triangles of the PC's character set.
bool made_glyph(unsigned u, int height, unsigned char* out) {
  static const unsigned char right16[16] = {0, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFE, 0xF8, 0xF0, 0xE0, 0xC0, 0x80, 0, 0, 0, 0};
  static const unsigned char left16[16] = {0, 0x02, 0x06, 0x0E, 0x1E, 0x3E, 0xFE, 0x3E, 0x1E, 0x0E, 0x06, 0x02, 0, 0, 0, 0};
  static const unsigned char right8[8] = {0x80, 0xE0, 0xF8, 0xFE, 0xF8, 0xE0, 0x80, 0};
  static const unsigned char left8[8] = {0x02, 0x0E, 0x3E, 0xFE, 0x3E, 0x0E, 0x02, 0};
  for (int r = 0; r < height; ++r) {
    switch (u) {
      case 0x2580: out[r] = r < height / 2 ? 0xFF : 0; break;   // upper half
      case 0x2584: out[r] = r >= height / 2 ? 0xFF : 0; break;  // lower half
      case 0x258C: out[r] = 0xF0; break;                        // left half
      case 0x2590: out[r] = 0x0F; break;                        // right half
      case 0x2593: out[r] = (r & 1) ? 0xDD : 0x77; break;       // dark shade
      case 0x25BA: out[r] = height == 16 ? right16[r] : right8[r]; break;
      case 0x25C4: out[r] = height == 16 ? left16[r] : left8[r]; break;
      default: return false;
    }
  }
  return true;
}

// The 256 glyphs in code page 437 order: from the main font; a character
// it lacks, or draws with another's glyph, from the supplement when there
// is one; then made (block elements, triangles); else the main font's
// replacement glyph.
bool psf_glyphs(const char* path, int height, std::vector<unsigned char>* glyphs, const char* supplement = nullptr) {
  psf_font main, extra;
  if (!psf_read(path, height, &main)) return false;
  if (supplement && !psf_read(supplement, height, &extra)) return false;
  const psf_font* sup = supplement ? &extra : nullptr;
  glyphs->assign(256 * height, 0);
  int missing = 0;
  long fallback = main.glyph_of[0xFFFD] >= 0 ? main.glyph_of[0xFFFD] : main.glyph_of['?'];
  if (fallback < 0) fallback = '?';
  for (int c = 0; c < 256; ++c) {
    unsigned char* out = glyphs->data() + c * height;
    unsigned u = c == 0 ? 0x20 : k_cp437[c];  // NUL shows as a blank
    long g = main.glyph_of[u];
    if (g >= 0 && !(c != 0 && shared_glyph(main, sup, c))) {
      std::memcpy(out, main.rows(g), height);
    } else if (sup && sup->glyph_of[u] >= 0) {
      std::memcpy(out, sup->rows(sup->glyph_of[u]), height);
    } else if (g >= 0) {
      std::memcpy(out, main.rows(g), height);
    } else if (!made_glyph(u, height, out)) {
      std::memcpy(out, main.rows(fallback), height);
      ++missing;
    }
  }
  // The VGA fonts draw the apostrophe with the tail of a closing quotation
  // mark; the programs' texts are plain ASCII, where it is a straight mark:
  // every row of the stroke takes the columns of its top row.
  unsigned char* apos = glyphs->data() + '\'' * height;
  int top = 0;
  while (top < height && apos[top] == 0) ++top;
  for (int r = top + 1; r < height && apos[r] != 0; ++r) apos[r] = apos[top];
  // The upper and lower half blocks tile a cell between them (pictures made
  // of them stack without a seam); the VGA 8 x 16 font leaves a row unlit.
  unsigned char* upper = glyphs->data() + 0xDF * height;
  const unsigned char* lower = glyphs->data() + 0xDC * height;
  for (int r = 0; r < height; ++r)
    if (upper[r] == 0 && lower[r] == 0) upper[r] = 0xFF;
  if (missing) std::printf("fontconv: %s: %d symbols of code page 437 not in the font, shown as its replacement glyph\n", path, missing);
  return true;
}

struct point { int x, y; bool up; };
struct glyph { int left, right; std::vector<point> pts; };

// Hershey .jhf: number (5), pair count (3), margins, pairs; " R" lifts the pen.
// Classic files wrap long glyphs at 72 columns, so lines are joined by the count.
bool jhf_glyphs(const char* path, std::vector<glyph>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) { std::fprintf(stderr, "fontconv: cannot open %s\n", path); return false; }
  std::vector<std::string> lines;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  std::fclose(f);
  for (size_t i = 0; i < lines.size() && out->size() < 96;) {
    std::string s = lines[i++];
    if (s.size() < 8) continue;
    int count = std::atoi(s.substr(5, 3).c_str());
    while (s.size() < 8 + 2u * count && i < lines.size()) s += lines[i++];
    if (count < 1 || s.size() < 8 + 2u * count) {
      std::fprintf(stderr, "fontconv: %s: short glyph line\n", path);
      return false;
    }
    glyph g;
    g.left = s[8] - 'R';
    g.right = s[9] - 'R';
    bool up = true;
    for (int k = 1; k < count; ++k) {
      char a = s[8 + 2 * k], b = s[9 + 2 * k];
      if (a == ' ' && b == 'R') { up = true; continue; }
      g.pts.push_back({a - 'R', b - 'R', up});
      up = false;
    }
    out->push_back(g);
  }
  if (out->size() != 96) {
    std::fprintf(stderr, "fontconv: %s: %zu glyphs, expected 96\n", path, out->size());
    return false;
  }
  return true;
}

void write_bitmap(FILE* o, const char* name, int h, const std::vector<unsigned char>& g) {
  std::fprintf(o, "const uint8_t %s[256][%d] = {\n", name, h);
  for (int c = 0; c < 256; ++c) {
    std::fprintf(o, "  {");
    for (int r = 0; r < h; ++r) std::fprintf(o, "%s0x%02x", r ? "," : "", g[c * h + r]);
    std::fprintf(o, "},\n");
  }
  std::fprintf(o, "};\n\n");
}

void write_stroke(FILE* o, const char* name, const std::vector<glyph>& gs) {
  // Cap height and baseline from 'H', the usual reference letter.
  const glyph& H = gs['H' - 32];
  int top = 0, base = 0;
  for (size_t k = 0; k < H.pts.size(); ++k) {
    if (k == 0 || H.pts[k].y < top) top = H.pts[k].y;
    if (k == 0 || H.pts[k].y > base) base = H.pts[k].y;
  }
  std::fprintf(o, "static const stroke_point %s_points[] = {\n", name);
  for (const glyph& g : gs)
    for (const point& p : g.pts) std::fprintf(o, "  {%d,%d,%s},\n", p.x, p.y, p.up ? "true" : "false");
  std::fprintf(o, "  {0,0,true}\n};\n");
  std::fprintf(o, "static const stroke_glyph %s_glyphs[96] = {\n", name);
  unsigned first = 0;
  for (const glyph& g : gs) {
    std::fprintf(o, "  {%d,%d,%u,%zu},\n", g.left, g.right, first, g.pts.size());
    first += g.pts.size();
  }
  std::fprintf(o, "};\n");
  std::fprintf(o, "const stroke_font font_%s = {%s_glyphs, %s_points, %d, %d};\n\n", name, name, name, top, base);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 8) {
    std::fprintf(stderr, "usage: fontconv OUT.cpp VGA8.psf.gz VGA16.psf.gz TRIPLEX.jhf SMALL.jhf [VGA16-MORE.psf.gz [VGA8-MORE.psf.gz]]\n");
    return 2;
  }
  std::vector<unsigned char> g8, g16;
  std::vector<glyph> trip, small;
  if (!psf_glyphs(argv[2], 8, &g8, argc >= 8 ? argv[7] : nullptr) ||
      !psf_glyphs(argv[3], 16, &g16, argc >= 7 ? argv[6] : nullptr) || !jhf_glyphs(argv[4], &trip) ||
      !jhf_glyphs(argv[5], &small))
    return 1;
  std::string tmp = std::string(argv[1]) + ".tmp";
  FILE* o = std::fopen(tmp.c_str(), "w");
  if (!o) { std::fprintf(stderr, "fontconv: cannot write %s\n", tmp.c_str()); return 1; }
  std::fprintf(o, "// Generated at build time by cmake/fontconv from the Debian font packages.\n");
  std::fprintf(o, "#include \"platform/fonts.h\"\n\nnamespace platform {\n\n");
  write_bitmap(o, "font8x8", 8, g8);
  write_bitmap(o, "font8x16", 16, g16);
  write_stroke(o, "triplex", trip);
  write_stroke(o, "small", small);
  std::fprintf(o, "}  // namespace platform\n");
  bool ok = std::fclose(o) == 0;
  if (!ok || std::rename(tmp.c_str(), argv[1]) != 0) { std::fprintf(stderr, "fontconv: write failed\n"); return 1; }
  return 0;
}
