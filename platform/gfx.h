// The graphics library: a software raster of two 640 x 350 pages of colour
// indices (0-15, the standard 16-colour palette) with the operations the
// screens draw with, under the names the screens use. Coordinates are
// relative to the current viewport; drawing is clipped to it.
#pragma once
#include "platform/colours.h"
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 350;
constexpr int PAGE_COUNT = 2;

// initgraph drivers and modes. DETECT finds EGA/VGA; mode 1 is 640 x 350 x 16.
enum graphics_drivers { DETECT = 0, CGA = 1, EGA = 3, VGA = 9 };
enum graphics_modes { EGALO = 0, EGAHI = 1 };
enum graphics_errors {
  grOk = 0, grNoInitGraph = -1, grNotDetected = -2, grFileNotFound = -3,
  grInvalidDriver = -4, grNoLoadMem = -5, grNoScanMem = -6, grNoFloodMem = -7,
  grFontNotFound = -8, grNoFontMem = -9, grInvalidMode = -10, grError = -11,
  grIOerror = -12, grInvalidFont = -13, grInvalidFontNum = -14
};

void initgraph(int* driver, int* mode, const char* path);
void setgraphmode(int mode);
int graphresult();                   // last error, then reset to grOk
const char* grapherrormsg(int code);
void closegraph();
void restorecrtmode();               // to the text screen (textscreen.h)
bool graphics_active();              // between initgraph/setgraphmode and closegraph/restorecrtmode

void setactivepage(int page);
void setvisualpage(int page);
int getactivepage();
int getvisualpage();

int getmaxx();
int getmaxy();
void getaspectratio(int* xasp, int* yasp);
void setaspectratio(int xasp, int yasp);

struct viewporttype { int left, top, right, bottom, clip; };
void setviewport(int left, int top, int right, int bottom, int clip);
void getviewsettings(viewporttype* vp);
void clearviewport();                // fills the viewport with the background colour
void cleardevice();                  // clears the active page; position to the viewport's 0,0

void setcolor(int color);
int getcolor();
void setbkcolor(int color);
int getbkcolor();
void putpixel(int x, int y, int color);
int getpixel(int x, int y);

enum fill_patterns {
  EMPTY_FILL, SOLID_FILL, LINE_FILL, LTSLASH_FILL, SLASH_FILL, BKSLASH_FILL,
  LTBKSLASH_FILL, HATCH_FILL, XHATCH_FILL, INTERLEAVE_FILL, WIDE_DOT_FILL,
  CLOSE_DOT_FILL, USER_FILL
};
void setfillstyle(int pattern, int color);
void setfillpattern(const char* upattern, int color);  // 8 bytes; all ones = solid
void bar(int left, int top, int right, int bottom);    // filled, no outline, corners included
void bar3d(int left, int top, int right, int bottom, int depth, int topflag);
void fillpoly(int numpoints, const int* polypoints);   // x,y pairs; outlined in the drawing colour
void drawpoly(int numpoints, const int* polypoints);
void fillellipse(int x, int y, int xradius, int yradius);
void floodfill(int x, int y, int border);              // fill colour up to the border colour

enum line_styles { SOLID_LINE, DOTTED_LINE, CENTER_LINE, DASHED_LINE, USERBIT_LINE };
enum line_widths { NORM_WIDTH = 1, THICK_WIDTH = 3 };
void setlinestyle(int linestyle, unsigned upattern, int thickness);
struct linesettingstype { int linestyle; unsigned upattern; int thickness; };
void getlinesettings(linesettingstype* ls);
void line(int x1, int y1, int x2, int y2);
void lineto(int x, int y);
void linerel(int dx, int dy);
void rectangle(int left, int top, int right, int bottom);

enum font_names { DEFAULT_FONT = 0, TRIPLEX_FONT = 1, SMALL_FONT = 2 };
enum direction { HORIZ_DIR = 0, VERT_DIR = 1 };
enum text_just { LEFT_TEXT = 0, CENTER_TEXT = 1, RIGHT_TEXT = 2, BOTTOM_TEXT = 0, TOP_TEXT = 2 };
void settextstyle(int font, int direction, int charsize);
void settextjustify(int horiz, int vert);
void outtext(const char* text);                        // at the current position; advances it for LEFT_TEXT
void outtextxy(int x, int y, const char* text);
void moveto(int x, int y);
void moverel(int dx, int dy);
int getx();
int gety();
int textwidth(const char* text);
int textheight(const char* text);

enum putimage_ops { COPY_PUT, XOR_PUT, OR_PUT, AND_PUT, NOT_PUT };
// Images are a 4-byte header (width-1, height-1 as 16-bit words) and one byte per pixel.
size_t imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* bitmap);
void putimage(int left, int top, const void* bitmap, int op);

// For the display back-ends, snapshots and tests: the raw pages.
const uint8_t* gfx_page(int page);   // SCREEN_W * SCREEN_H bytes, row by row
uint8_t* gfx_page_mut(int page);
// A rectangle (page coordinates, clipped to the page) copied from one page to
// the same place on another: getimage then putimage without the image.
void gfx_copy_rect(int from_page, int to_page, int left, int top, int right, int bottom);
void gfx_palette_rgb(int color, uint8_t* r, uint8_t* g, uint8_t* b);
void gfx_reset();                    // tests: back to the state before initgraph

}  // namespace platform
