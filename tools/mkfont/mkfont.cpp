// mkfont.cpp - console fonts read and mapped to code page 437.
#include "mkfont.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "kit/kit_headless.h"  // kit_cp437_to_unicode

namespace {

uint32_t le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void add_code(ConsoleFont* f, uint32_t cp, int glyph) {
    for (const auto& e : f->unicode)
        if (e.first == cp) return;
    f->unicode.emplace_back(cp, glyph);
}

// One UTF-8 character from p (bounded by end); returns bytes used, 0 when bad.
int utf8(const uint8_t* p, const uint8_t* end, uint32_t* cp) {
    int n = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3
                      : (*p & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || end - p < n) return 0;
    uint32_t v = n == 1 ? *p : (*p & (0x7F >> n));
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    *cp = v;
    return n;
}

}  // namespace

int ConsoleFont::glyph_for(uint32_t code_point) const {
    for (const auto& e : unicode)
        if (e.first == code_point) return e.second;
    return -1;
}

std::string parse_console_font(const std::vector<uint8_t>& b, ConsoleFont* f) {
    *f = ConsoleFont{};
    const size_t size = b.size();
    if (size >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        const int mode = b[2];
        f->width = 8;
        f->height = b[3];
        f->bytes_per_row = 1;
        const int count = (mode & 1) ? 512 : 256;
        if (f->height < 1) return "PSF1 font with glyphs 0 rows high";
        size_t off = 4;
        if (size < off + static_cast<size_t>(count) * f->height) return "PSF1 font cut short";
        for (int g = 0; g < count; ++g, off += f->height)
            f->glyphs.emplace_back(b.begin() + off, b.begin() + off + f->height);
        if (!(mode & 6)) return "";
        for (int g = 0; g < count; ++g) {
            bool sequence = false;
            for (;;) {
                if (off + 2 > size) return "PSF1 Unicode table cut short";
                const uint32_t v = b[off] | (b[off + 1] << 8);
                off += 2;
                if (v == 0xFFFF) break;
                if (v == 0xFFFE) sequence = true;
                if (!sequence) add_code(f, v, g);
            }
        }
        return "";
    }
    if (size >= 32 && le32(&b[0]) == 0x864AB572u) {
        const uint32_t header = le32(&b[8]), flags = le32(&b[12]), count = le32(&b[16]),
                       charsize = le32(&b[20]);
        f->height = static_cast<int>(le32(&b[24]));
        f->width = static_cast<int>(le32(&b[28]));
        if (f->width < 1 || f->width > 32 || f->height < 1 || f->height > 64 || count > 65536)
            return "PSF2 font with impossible sizes";
        f->bytes_per_row = (f->width + 7) / 8;
        if (charsize != static_cast<uint32_t>(f->bytes_per_row * f->height))
            return "PSF2 font whose glyph size does not match its width and height";
        size_t off = header;
        if (off > size || (size - off) / charsize < count) return "PSF2 font cut short";
        for (uint32_t g = 0; g < count; ++g, off += charsize)
            f->glyphs.emplace_back(b.begin() + off, b.begin() + off + charsize);
        if (!(flags & 1)) return "";
        for (uint32_t g = 0; g < count; ++g) {
            bool sequence = false;
            for (;;) {
                if (off >= size) return "PSF2 Unicode table cut short";
                if (b[off] == 0xFF) {
                    ++off;
                    break;
                }
                if (b[off] == 0xFE) {
                    sequence = true;
                    ++off;
                    continue;
                }
                uint32_t cp = 0;
                const int n = utf8(&b[off], b.data() + size, &cp);
                if (n == 0) return "PSF2 Unicode table holds a bad UTF-8 sequence";
                off += n;
                if (!sequence) add_code(f, cp, static_cast<int>(g));
            }
        }
        return "";
    }
    return "not a PSF console font";
}

std::string read_console_font(const std::string& path, ConsoleFont* font) {
    gzFile in = gzopen(path.c_str(), "rb");  // reads plain files as they are, too
    if (!in) return "cannot open " + path;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    int n = 0;
    while ((n = gzread(in, buf, sizeof buf)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
        if (bytes.size() > (64u << 20)) break;
    }
    const bool failed = n < 0;
    gzclose(in);
    if (failed) return "cannot read " + path;
    std::string err = parse_console_font(bytes, font);
    return err.empty() ? "" : path + ": " + err;
}

namespace {

// Other characters that show a code when the font lacks its own one.
uint32_t alternate(uint32_t cp) {
    switch (cp) {
        case 0x25BA: return 0x25B6;  // black right-pointing pointer -> triangle
        case 0x25C4: return 0x25C0;  // black left-pointing pointer -> triangle
        case 0x2302: return 0x0394;  // house -> capital delta
        case 0x2219: return 0x00B7;  // bullet operator -> middle dot
        case 0x00A0: return 0x0020;  // no-break space -> space
        default: return 0;
    }
}

// Block elements and shades drawn from their definition when the font has
// none: these carry frames and patterns, so they must never be blank.
bool synthesise(unsigned char c, int height, uint8_t* rows) {
    for (int r = 0; r < height; ++r) {
        uint8_t v = 0;
        switch (c) {
            case 0xB0: v = (r % 2) ? 0x22 : 0x88; break;   // light shade
            case 0xB1: v = (r % 2) ? 0x55 : 0xAA; break;   // medium shade
            case 0xB2: v = (r % 2) ? 0xDD : 0x77; break;   // dark shade
            case 0xDB: v = 0xFF; break;                    // full block
            case 0xDC: v = r >= height / 2 ? 0xFF : 0; break;  // lower half
            case 0xDD: v = 0xF0; break;                    // left half
            case 0xDE: v = 0x0F; break;                    // right half
            case 0xDF: v = r < height / 2 ? 0xFF : 0; break;   // upper half
            default: return false;
        }
        rows[r] = v;
    }
    return true;
}

// Box-drawing characters: the lines going up, down, left and right from the
// middle of the cell, 0 none, 1 single, 2 double (code page 437 B3h..DAh).
struct BoxArms {
    int up, down, left, right;
};

bool box_arms(unsigned char c, BoxArms* arms) {
    static const BoxArms table[0xDA - 0xB3 + 1] = {
        {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0},  // B3..B7
        {0, 1, 2, 0}, {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0},  // B8..BC
        {2, 0, 1, 0}, {1, 0, 2, 0}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1},  // BD..C1
        {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2},  // C2..C6
        {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2}, {0, 2, 2, 2},  // C7..CB
        {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},  // CC..D0
        {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2},  // D1..D5
        {0, 2, 0, 1}, {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},  // D6..DA
    };
    if (c < 0xB3 || c > 0xDA) return false;
    *arms = table[c - 0xB3];
    return true;
}

// The code of the box character with these arms (0 when there is none).
unsigned char box_code(const BoxArms& a) {
    for (int c = 0xB3; c <= 0xDA; ++c) {
        BoxArms b{};
        box_arms(static_cast<unsigned char>(c), &b);
        if (b.up == a.up && b.down == a.down && b.left == a.left && b.right == a.right)
            return static_cast<unsigned char>(c);
    }
    return 0;
}

// The rows of one glyph being drawn, and where its lines go: the font's
// single lines (the rows of its horizontal line, the columns of its vertical
// one) and the double lines, each two 1-pixel lines just outside them.
struct BoxPen {
    int height;
    uint8_t* rows;
    int row_a, row_b, col_a, col_b;  // the single lines (0 = top, leftmost)
    int du, dd, dl, dr;              // the double lines

    void hline(int row, int x0, int x1) const {
        if (row < 0 || row >= height) return;
        for (int x = std::max(0, x0); x <= std::min(7, x1); ++x)
            rows[row] = static_cast<uint8_t>(rows[row] | (0x80 >> x));
    }
    void vline(int x0, int x1, int y0, int y1) const {
        for (int y = std::max(0, y0); y <= std::min(height - 1, y1); ++y) hline(y, x0, x1);
    }
};

// The left and right arms of box character `a`.
void draw_horizontal_arms(const BoxArms& a, const BoxPen& p) {
    const bool v2 = a.up == 2 || a.down == 2, v1 = a.up == 1 || a.down == 1;
    if (a.left == 1 || a.right == 1) {
        if (a.left == 1 && a.right == 1) {
            for (int r = p.row_a; r <= p.row_b; ++r) p.hline(r, 0, 7);
        } else {
            const bool tee = a.up == 2 && a.down == 2;
            if (a.left == 1)
                for (int r = p.row_a; r <= p.row_b; ++r)
                    p.hline(r, 0, v2 ? (tee ? p.dl : p.dr) : v1 ? p.col_b : p.col_b);
            if (a.right == 1)
                for (int r = p.row_a; r <= p.row_b; ++r)
                    p.hline(r, v2 ? (tee ? p.dr : p.dl) : p.col_a, 7);
        }
    }
    auto end_left = [&](bool upper) {  // where a double left arm's line ends
        const int near = upper ? a.up : a.down, far = upper ? a.down : a.up;
        if (near == 2) return p.dl;
        if (far == 2) return p.dr;
        if (v1) return p.col_b;
        return a.right == 2 ? 7 : p.col_b;
    };
    auto start_right = [&](bool upper) {
        const int near = upper ? a.up : a.down, far = upper ? a.down : a.up;
        if (near == 2) return p.dr;
        if (far == 2) return p.dl;
        if (v1) return p.col_a;
        return a.left == 2 ? 0 : p.col_a;
    };
    if (a.left == 2) {
        p.hline(p.du, 0, end_left(true));
        p.hline(p.dd, 0, end_left(false));
    }
    if (a.right == 2) {
        p.hline(p.du, start_right(true), 7);
        p.hline(p.dd, start_right(false), 7);
    }
}

// The up and down arms of box character `a`.
void draw_vertical_arms(const BoxArms& a, const BoxPen& p) {
    const bool h2 = a.left == 2 || a.right == 2, h1 = a.left == 1 || a.right == 1;
    if (a.up == 1 || a.down == 1) {
        if (a.up == 1 && a.down == 1) {
            p.vline(p.col_a, p.col_b, 0, p.height - 1);
        } else {
            const bool tee = a.left == 2 && a.right == 2;
            if (a.up == 1) p.vline(p.col_a, p.col_b, 0, h2 ? (tee ? p.du : p.dd) : p.row_b);
            if (a.down == 1)
                p.vline(p.col_a, p.col_b, h2 ? (tee ? p.dd : p.du) : p.row_a, p.height - 1);
        }
    }
    auto end_up = [&](bool left_line) {  // where a double up arm's line ends
        const int near = left_line ? a.left : a.right, far = left_line ? a.right : a.left;
        if (near == 2) return p.du;
        if (far == 2) return p.dd;
        if (h1) return p.row_b;
        return a.down == 2 ? p.height - 1 : p.row_b;
    };
    auto start_down = [&](bool left_line) {
        const int near = left_line ? a.left : a.right, far = left_line ? a.right : a.left;
        if (near == 2) return p.dd;
        if (far == 2) return p.du;
        if (h1) return p.row_a;
        return a.up == 2 ? 0 : p.row_a;
    };
    if (a.up == 2) {
        p.vline(p.dl, p.dl, 0, end_up(true));
        p.vline(p.dr, p.dr, 0, end_up(false));
    }
    if (a.down == 2) {
        p.vline(p.dl, p.dl, start_down(true), p.height - 1);
        p.vline(p.dr, p.dr, start_down(false), p.height - 1);
    }
}

// Draws a box character with double lines from its definition, the lines
// placed where the font's own single lines are (`single_rows` the rows of
// its horizontal line, `single_cols` the bits of its vertical one): a
// double line is two 1-pixel lines just outside the single line's place.
void draw_box(const BoxArms& a, int height, int row_a, int row_b, uint8_t single_cols,
              uint8_t* rows) {
    int col_a = 0, col_b = 7;  // the single vertical line's columns (0 = leftmost)
    while (col_a < 8 && !(single_cols & (0x80 >> col_a))) ++col_a;
    while (col_b > 0 && !(single_cols & (0x80 >> col_b))) --col_b;
    for (int r = 0; r < height; ++r) rows[r] = 0;
    const BoxPen p{height, rows, row_a, row_b, col_a, col_b, row_a - 1, row_b + 1, col_a - 1,
                   col_b + 1};
    draw_horizontal_arms(a, p);
    draw_vertical_arms(a, p);
}

// Whether box character c has a double line that the font draws with the
// glyph of its single-line look-alike (the console fonts do); if so, its
// rows drawn from its definition at the font's single lines.
bool double_box_for_look_alike(const ConsoleFont& font, unsigned char c, uint8_t* rows) {
    BoxArms a{};
    if (!box_arms(c, &a)) return false;
    if (a.up != 2 && a.down != 2 && a.left != 2 && a.right != 2) return false;
    const BoxArms single{std::min(a.up, 1), std::min(a.down, 1), std::min(a.left, 1),
                         std::min(a.right, 1)};
    const int g = font.glyph_for(kit_cp437_to_unicode(c));
    const int gs = font.glyph_for(kit_cp437_to_unicode(box_code(single)));
    const int gh = font.glyph_for(0x2500), gv = font.glyph_for(0x2502);
    if (g < 0 || gs < 0 || gh < 0 || gv < 0) return false;
    if (g != gs && font.glyphs[g] != font.glyphs[gs]) return false;  // a glyph of its own
    const std::vector<uint8_t>& h = font.glyphs[gh];
    int row_a = -1, row_b = -1;
    for (int r = 0; r < font.height; ++r)
        if (h[r] == 0xFF) {
            if (row_a < 0) row_a = r;
            row_b = r;
        }
    const uint8_t cols = font.glyphs[gv][0];
    if (row_a < 1 || row_b >= font.height - 1 || cols == 0 || (cols & 0x81)) return false;
    draw_box(a, font.height, row_a, row_b, cols, rows);
    return true;
}

// The glyph rows of `g` in `font`, centred in `height` rows (cut or padded
// evenly above and below).
void copy_centred(const ConsoleFont& font, int g, int height, uint8_t* rows) {
    const int offset = (height - font.height) / 2;
    for (int r = 0; r < height; ++r) {
        const int from = r - offset;
        rows[r] = from >= 0 && from < font.height ? font.glyphs[g][from] : 0;
    }
}

}  // namespace

std::string map_to_cp437(const ConsoleFont& font, Cp437Font* out, const ConsoleFont* also) {
    *out = Cp437Font{};
    if (font.width != 8) return "the font is " + std::to_string(font.width) + " pixels wide, not 8";
    if (font.unicode.empty()) return "the font has no Unicode table";
    if (also && (also->width != 8 || also->unicode.empty()))
        return "the font to fill gaps from must be 8 pixels wide with a Unicode table";
    out->height = font.height;
    out->bitmap.assign(256 * static_cast<size_t>(font.height), 0);
    for (int c = 0; c < 256; ++c) {
        uint8_t* rows = out->bitmap.data() + static_cast<size_t>(c) * font.height;
        const uint32_t cp = kit_cp437_to_unicode(static_cast<unsigned char>(c));
        int g = font.glyph_for(cp);
        if (g < 0 && alternate(cp)) g = font.glyph_for(alternate(cp));
        if (g >= 0) {
            if (double_box_for_look_alike(font, static_cast<unsigned char>(c), rows)) {
                out->drawn.push_back(c);
                continue;
            }
            copy_centred(font, g, font.height, rows);
            continue;
        }
        if (synthesise(static_cast<unsigned char>(c), font.height, rows)) continue;
        if (also) {
            int h = also->glyph_for(cp);
            if (h < 0 && alternate(cp)) h = also->glyph_for(alternate(cp));
            if (h >= 0) {
                copy_centred(*also, h, font.height, rows);
                continue;
            }
        }
        out->missing.push_back(c);
        const int replacement = font.glyph_for(0xFFFD);
        if (replacement >= 0) copy_centred(font, replacement, font.height, rows);
    }
    return "";
}

std::vector<uint8_t> kit_font_file(const Cp437Font& font) {
    std::vector<uint8_t> f(10 + font.bitmap.size(), 0);
    f[0] = 'Q';
    f[1] = 'W';
    f[2] = static_cast<uint8_t>(font.height);
    f[3] = 8;
    std::copy(font.bitmap.begin(), font.bitmap.end(), f.begin() + 10);
    return f;
}

std::string kit_font_source(const Cp437Font& font, const std::string& name,
                            const std::string& origin) {
    std::string s = "// Generated by mkfont from " + origin + "; do not edit.\n";
    s += "// 256 glyphs in code page 437 order, " + std::to_string(font.height) +
         " bytes each, bit 7 the leftmost pixel.\n";
    s += "extern const int " + name + "_height = " + std::to_string(font.height) + ";\n";
    s += "extern const unsigned char " + name + "[" + std::to_string(font.bitmap.size()) +
         "] = {\n";
    char hex[8];
    for (size_t i = 0; i < font.bitmap.size(); ++i) {
        std::snprintf(hex, sizeof hex, "0x%02X,", font.bitmap[i]);
        s += (i % font.height == 0) ? "    " : "";
        s += hex;
        s += ((i + 1) % font.height == 0) ? "\n" : "";
    }
    s += "};\n";
    return s;
}
