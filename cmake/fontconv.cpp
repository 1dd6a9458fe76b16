// Build-time converter: reads the PSF bitmap fonts (gzip) and the Hershey
// stroke fonts of the Debian packages and writes the C++ glyph tables of
// platform/fonts.h, so the programs never read a font file at run time.
// Usage: fontconv OUT.cpp VGA8.psf.gz VGA16.psf.gz TRIPLEX.jhf SMALL.jhf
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

// PSF version 1: magic 0x36 0x04, mode, charsize; 256 (or 512) glyphs follow.
bool psf_glyphs(const char* path, int height, std::vector<unsigned char>* glyphs) {
  std::vector<unsigned char> d;
  if (!read_gz(path, &d) || d.size() < 4 || d[0] != 0x36 || d[1] != 0x04) {
    std::fprintf(stderr, "fontconv: %s is not a PSF 1 font\n", path);
    return false;
  }
  if (d[3] != height || d.size() < 4 + 256u * height) {
    std::fprintf(stderr, "fontconv: %s: glyph height %d, expected %d\n", path, d[3], height);
    return false;
  }
  glyphs->assign(d.begin() + 4, d.begin() + 4 + 256 * height);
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
  if (argc != 6) {
    std::fprintf(stderr, "usage: fontconv OUT.cpp VGA8.psf.gz VGA16.psf.gz TRIPLEX.jhf SMALL.jhf\n");
    return 2;
  }
  std::vector<unsigned char> g8, g16;
  std::vector<glyph> trip, small;
  if (!psf_glyphs(argv[2], 8, &g8) || !psf_glyphs(argv[3], 16, &g16) || !jhf_glyphs(argv[4], &trip) ||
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
