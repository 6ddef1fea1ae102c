// kit_pixels.cpp - the screen in pixels: the 16-colour palette, glyphs drawn
// with the current font (graphics modes) or the 8x16 font (text mode shown
// in a window), icons, saved areas, the damaged spans handed to backends,
// and screenshots.
#include <cstring>
#include <string>

#include "host/host.h"
#include "kit/kit_headless.h"

#include "kit/kit_internal.h"

extern const int kit_font_8x8_height;
extern const unsigned char kit_font_8x8[];
extern const int kit_font_8x16_height;
extern const unsigned char kit_font_8x16[];

namespace kit {

// The PC's 16 colours (the EGA/VGA default palette).
const uint8_t PALETTE[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

const unsigned char* builtin_font(int* height) {
    *height = kit_font_8x8_height;
    return kit_font_8x8;
}

const unsigned char* text_window_font(int* height) {
    *height = kit_font_8x16_height;
    return kit_font_8x16;
}

void damage_all() {
    State& s = st();
    s.damage_all = true;
}

void damage(int row, int lo, int hi) {
    State& s = st();
    if (row < 0 || row >= static_cast<int>(s.damage.size()) || lo >= hi) return;
    KitSpan& d = s.damage[row];
    if (d.lo >= d.hi) {
        d = KitSpan{lo, hi};
    } else {
        if (lo < d.lo) d.lo = lo;
        if (hi > d.hi) d.hi = hi;
    }
}

void damage_reset(int rows) {
    State& s = st();
    s.damage.assign(static_cast<size_t>(rows), KitSpan{0, 0});
    s.damage_all = false;
}

// Draws a cell's glyph with the current font at its place in the current
// grid (graphics modes). The glyph is clipped to the cell and the screen.
void draw_cell_pixels(int col, int row, KitCell cell) {
    State& s = st();
    int h = 0;
    const unsigned char* glyphs = current_font(&h);
    const int x0 = col * 8, y0 = row * s.cell_h;
    const uint8_t fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x0F;
    const unsigned char* g = glyphs + static_cast<size_t>(cell.ch) * h;
    for (int r = 0; r < s.cell_h; ++r) {
        const int y = y0 + r;
        if (y < 0 || y >= s.px_h) continue;
        const unsigned bits = r < h ? g[r] : 0;
        uint8_t* p = &s.pixels[static_cast<size_t>(y) * s.px_w + x0];
        for (int b = 0; b < 8 && x0 + b < s.px_w; ++b) p[b] = (bits & (0x80u >> b)) ? fg : bg;
        damage(y, x0, x0 + 8);
    }
}

void set_pixels(int x, int y, int w, int h, const uint8_t* src, int src_stride) {
    State& s = st();
    for (int r = 0; r < h; ++r) {
        const int yy = y + r;
        if (yy < 0 || yy >= s.px_h) continue;
        int lo = s.px_w, hi = 0;
        for (int c = 0; c < w; ++c) {
            const int xx = x + c;
            if (xx < 0 || xx >= s.px_w) continue;
            s.pixels[static_cast<size_t>(yy) * s.px_w + xx] = src[static_cast<size_t>(r) * src_stride + c];
            if (xx < lo) lo = xx;
            hi = xx + 1;
        }
        damage(yy, lo, hi);
    }
}

// The pixels under a rectangle of cells of the current grid.
void save_pixels(SavedArea& area) {
    State& s = st();
    area.px_x = area.rect.x1 * 8;
    area.px_y = area.rect.y1 * s.cell_h;
    area.px_w = std::min(area.rect.width() * 8, s.px_w - area.px_x);
    area.px_h = std::min(area.rect.height() * s.cell_h, s.px_h - area.px_y);
    area.pixels.clear();
    if (area.px_w <= 0 || area.px_h <= 0) return;
    for (int r = 0; r < area.px_h; ++r) {
        const uint8_t* p = &s.pixels[static_cast<size_t>(area.px_y + r) * s.px_w + area.px_x];
        area.pixels.insert(area.pixels.end(), p, p + area.px_w);
    }
}

void restore_pixels(const SavedArea& area) {
    if (area.pixels.empty()) return;
    set_pixels(area.px_x, area.px_y, area.px_w, area.px_h, area.pixels.data(), area.px_w);
}

// The current font's height changed in a graphics mode: the cell grid
// becomes that many pixel rows high. Open windows keep their place in
// pixels, which is given in cells of the new grid (a window that does not
// lie on it is rounded inwards).
void regrid(int cell_h) {
    State& s = st();
    // each grid keeps its own cells: text put in the 8x8 grid is there again
    // when the 8x8 font is current again
    s.planes[s.cell_h].assign(s.screen, s.screen + MAX_ROWS * COLS);
    s.cell_h = cell_h;
    s.rows = std::min(s.px_h / cell_h, MAX_ROWS);
    auto it = s.planes.find(cell_h);
    if (it != s.planes.end())
        std::copy(it->second.begin(), it->second.end(), s.screen);
    else
        for (auto& c : s.screen) c = KitCell{' ', 0x07};
    for (int h = 1; h <= KIT_MAX_WINDOWS; ++h) {
        Window& w = s.win[h];
        if (!w.open) continue;
        const bool framed = (w.frame & 0x0F) != 0;
        w.outer = Rect{w.px.x1 / 8, (w.px.y1 + cell_h - 1) / cell_h, (w.px.x2 + 1) / 8 - 1,
                       std::min((w.px.y2 + 1) / cell_h, s.rows) - 1};
        if (w.outer.y2 < w.outer.y1) w.outer.y2 = w.outer.y1;
        w.interior = framed ? Rect{w.outer.x1 + 1, w.outer.y1 + 1, w.outer.x2 - 1, w.outer.y2 - 1}
                            : w.outer;
    }
}

// ---- frames in pixels
//
// In a graphics mode a frame is drawn as lines of its own rather than with
// the font's box glyphs (the screen fonts draw the double-line glyphs as
// single lines, and a glyph line ends at its cell). The lines lie where the
// box glyphs have theirs, so that a glyph a program prints on a frame line
// (a bar beside a title) meets them: a single vertical line is 2 pixels wide
// at x = 3..4 of its cell, a single horizontal line 1 pixel high at half the
// cell height; a double line is two 1-pixel lines 3 pixels apart around
// the same middle.

namespace {

// Line sets: the number of lines (1 single, 2 double) of the top edge, the
// bottom edge and the sides; 5 is the block set, 6 the half-block set.
struct FrameLines {
    int top, bottom, sides;
};

FrameLines frame_lines(int set) {
    switch (set) {
        case 2: return {2, 2, 2};
        case 3: return {2, 2, 1};
        case 4: return {1, 1, 2};
        case 8: return {2, 1, 1};
        default: return {1, 1, 1};  // 1 single, 7 ASCII
    }
}

void fill_px(int x1, int y1, int x2, int y2, uint8_t colour) {
    State& s = st();
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, s.px_w - 1);
    y2 = std::min(y2, s.px_h - 1);
    for (int y = y1; y <= y2; ++y) {
        if (x1 > x2) break;
        std::memset(&s.pixels[static_cast<size_t>(y) * s.px_w + x1], colour,
                    static_cast<size_t>(x2 - x1 + 1));
        damage(y, x1, x2 + 1);
    }
}

// A vertical line's columns in its cell: single x = 3..4; double outer and
// inner x = 2 and 5 (left side) or 5 and 2 (right side).
void side_x(int lines, int k, bool right, int* xa, int* xb) {
    if (lines == 1) {
        *xa = 3;
        *xb = 4;
        return;
    }
    const bool outer = k == 0;
    *xa = *xb = (outer != right) ? 2 : 5;
}

// A horizontal line's row in its cell: single at c = h / 2; double outer
// and inner at c - 1 and c + 1 (top edge) or c + 1 and c - 1 (bottom edge).
int edge_y(int lines, int k, bool bottom, int h) {
    const int c = h / 2;
    if (lines == 1) return c;
    const bool outer = k == 0;
    return (outer != bottom) ? c - 1 : c + 1;
}

struct FrameBox {
    int left, right, top, bottom;  // the first pixel of the outer cells
    int h;
};

FrameBox frame_box(const Rect& r) {
    const int h = st().cell_h;
    return FrameBox{r.x1 * 8, r.x2 * 8, r.y1 * h, r.y2 * h, h};
}

void draw_top_or_bottom(const FrameBox& b, const FrameLines& l, bool bottom, uint8_t fg) {
    const int lines = bottom ? l.bottom : l.top;
    const int row = bottom ? b.bottom : b.top;
    for (int k = 0; k < lines; ++k) {
        const int j = std::min(k, l.sides - 1);  // the side lines it meets
        int la = 0, lb = 0, ra = 0, rb = 0;
        side_x(l.sides, j, false, &la, &lb);
        side_x(l.sides, j, true, &ra, &rb);
        const int y = row + edge_y(lines, k, bottom, b.h);
        fill_px(b.left + la, y, b.right + rb, y, fg);
    }
}

}  // namespace

void draw_frame_pixels(const Rect& r, int frame, int attr, bool top_only) {
    State& s = st();
    if (!s.graphics || (frame & 0x0F) == 0) return;
    const uint8_t a = map_attr(attr);
    const uint8_t fg = a & 0x0F;
    const int set = frame & 0x0F;
    const FrameBox b = frame_box(r);
    const int h = b.h;
    if (set == 5) {  // block: the frame cells in the foreground colour
        fill_px(b.left, b.top, b.right + 7, b.top + h - 1, fg);
        if (top_only) return;
        fill_px(b.left, b.bottom, b.right + 7, b.bottom + h - 1, fg);
        fill_px(b.left, b.top, b.left + 7, b.bottom + h - 1, fg);
        fill_px(b.right, b.top, b.right + 7, b.bottom + h - 1, fg);
        return;
    }
    if (set == 6) {  // half blocks: a thick border along the inner halves
        fill_px(b.left + 4, b.top + h / 2, b.right + 3, b.top + h - 1, fg);
        if (top_only) return;
        fill_px(b.left + 4, b.bottom, b.right + 3, b.bottom + h / 2 - 1, fg);
        fill_px(b.left + 4, b.top + h / 2, b.left + 7, b.bottom + h / 2 - 1, fg);
        fill_px(b.right, b.top + h / 2, b.right + 3, b.bottom + h / 2 - 1, fg);
        return;
    }
    const FrameLines l = frame_lines(set);
    draw_top_or_bottom(b, l, false, fg);
    if (top_only) return;
    draw_top_or_bottom(b, l, true, fg);
    for (int k = 0; k < l.sides; ++k) {
        const int yt = b.top + edge_y(l.top, std::min(k, l.top - 1), false, h);
        const int yb = b.bottom + edge_y(l.bottom, std::min(k, l.bottom - 1), true, h);
        int xa = 0, xb = 0;
        side_x(l.sides, k, false, &xa, &xb);
        fill_px(b.left + xa, yt, b.left + xb, yb, fg);
        side_x(l.sides, k, true, &xa, &xb);
        fill_px(b.right + xa, yt, b.right + xb, yb, fg);
    }
}

void draw_separator_pixels(const Rect& r, int row, int frame, int attr) {
    State& s = st();
    if (!s.graphics) return;
    const uint8_t fg = map_attr(attr) & 0x0F;
    const FrameBox b = frame_box(r);
    const int y0 = row * b.h, y = y0 + b.h / 2;
    const int set = frame & 0x0F;
    if (set == 0) {  // no frame: across the cells inside the box
        fill_px(b.left + 8, y, b.right - 1, y, fg);
        return;
    }
    // the sides through the tee cells (their pixels were blanked)
    if (set == 5 || set == 6) {
        const int lo = set == 5 ? 0 : 4;
        fill_px(b.left + lo, y0, b.left + 7, y0 + b.h - 1, fg);
        fill_px(b.right, y0, b.right + 7 - lo, y0 + b.h - 1, fg);
        fill_px(b.left + 8, y, b.right - 1, y, fg);
        return;
    }
    const FrameLines l = frame_lines(set);
    for (int k = 0; k < l.sides; ++k) {
        int xa = 0, xb = 0;
        side_x(l.sides, k, false, &xa, &xb);
        fill_px(b.left + xa, y0, b.left + xb, y0 + b.h - 1, fg);
        side_x(l.sides, k, true, &xa, &xb);
        fill_px(b.right + xa, y0, b.right + xb, y0 + b.h - 1, fg);
    }
    // from the innermost side line to the innermost side line: a tee
    int la = 0, lb = 0, ra = 0, rb = 0;
    side_x(l.sides, l.sides - 1, false, &la, &lb);
    side_x(l.sides, l.sides - 1, true, &ra, &rb);
    fill_px(b.left + la, y, b.right + rb, y, fg);
}

// The text screen as the window shows it: 80x25 cells of the 8x16 font.
void render_text_screen(std::vector<uint8_t>* out, int* width, int* height) {
    const State& s = st();
    int h = 0;
    const unsigned char* font = text_window_font(&h);
    *width = COLS * 8;
    *height = KIT_SCREEN_ROWS * h;
    out->assign(static_cast<size_t>(*width) * *height, 0);
    for (int row = 0; row < KIT_SCREEN_ROWS; ++row)
        for (int col = 0; col < COLS; ++col) {
            const KitCell c = s.screen[row * COLS + col];
            const unsigned char* g = font + static_cast<size_t>(c.ch) * h;
            for (int r = 0; r < h; ++r)
                for (int b = 0; b < 8; ++b)
                    (*out)[static_cast<size_t>(row * h + r) * *width + col * 8 + b] =
                        (g[r] & (0x80u >> b)) ? (c.attr & 0x0F) : ((c.attr >> 4) & 0x0F);
        }
}

}  // namespace kit

int kit_write_png(const char* host_path, int width, int height, const uint8_t* pixels) {
    const std::vector<uint8_t> png = kit::png_indexed(width, height, pixels, kit::PALETTE, 16);
    // whole or not at all: whoever waits for the picture never reads half of one
    return host_save_host_file(host_path, png.data(), png.size()) == 0 ? KIT_OK : KIT_ERR_FILE;
}

int kit_save_screenshot(const char* host_path) {
    using namespace kit;
    if (!host_path) return KIT_ERR_ARG;
    const State& s = st();
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (s.graphics) {
        pixels = s.pixels;
        w = s.px_w;
        h = s.px_h;
    } else {
        render_text_screen(&pixels, &w, &h);
    }
    return kit_write_png(host_path, w, h, pixels.data());
}
