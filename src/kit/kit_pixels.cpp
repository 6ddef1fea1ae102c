// kit_pixels.cpp - the screen in pixels: the 16-colour palette, glyphs drawn
// with the current font (graphics modes) or the 8x16 font (text mode shown
// in a window), icons, saved areas, the damaged spans handed to backends,
// and screenshots.
#include <cstring>
#include <fstream>

#include "kit_headless.h"

#include "kit_internal.h"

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
    std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return out.flush() ? KIT_OK : KIT_ERR_FILE;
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
