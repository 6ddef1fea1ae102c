// mkfont.h - screen fonts for the window kit, made from Linux console fonts.
//
// A console font (PSF version 1 or 2, plain or gzip-compressed) holds glyph
// bitmaps and a table saying which Unicode characters each glyph shows. The
// kit's fonts are indexed by code page 437 byte instead, so each of the 256
// codes is looked up through its Unicode character.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ConsoleFont {
    int width = 0;   // pixels; only 8 is accepted for the kit
    int height = 0;  // pixel rows
    int bytes_per_row = 1;
    std::vector<std::vector<uint8_t>> glyphs;  // glyph index -> rows * bytes_per_row bytes
    // Unicode code point -> glyph index (first glyph naming it wins).
    std::vector<std::pair<uint32_t, int>> unicode;
    int glyph_for(uint32_t code_point) const;  // -1 when the font has none
};

// Reads a PSF1 or PSF2 font (gzip or plain). Returns "" or a message.
std::string read_console_font(const std::string& path, ConsoleFont* font);
// Parses the bytes of a PSF1 or PSF2 font. Returns "" or a message.
std::string parse_console_font(const std::vector<uint8_t>& bytes, ConsoleFont* font);

// A font in code page 437 order: 256 glyphs of `height` bytes, bit 7 the
// leftmost pixel.
struct Cp437Font {
    int height = 0;
    std::vector<uint8_t> bitmap;    // 256 * height
    std::vector<int> missing;       // codes left blank or drawn as U+FFFD
    std::vector<int> drawn;         // double-line box codes drawn from their definition
};

// Maps the console font to code page 437. Fails (message) unless the font is
// 8 pixels wide and has a Unicode table. A code whose character the font
// lacks takes, in this order: a look-alike character of the font (a triangle
// for the pointer), the block element or shade drawn from its definition,
// the glyph of `also` (centred in the font's height; may be null), the
// font's replacement glyph U+FFFD; such codes are listed in out->missing
// when only the replacement (or a blank) was left. A box character with
// double lines that the font shows with its single-line look-alike's glyph
// (the console fonts do) is drawn from its definition instead, its lines
// beside the font's single lines; those codes are listed in out->drawn.
std::string map_to_cp437(const ConsoleFont& font, Cp437Font* out,
                         const ConsoleFont* also = nullptr);

// The kit's font file: "QW", height, width (8), six zero bytes, the bitmap.
std::vector<uint8_t> kit_font_file(const Cp437Font& font);

// C++ source defining `const unsigned char NAME[256 * height]` with the
// bitmap (and `const int NAME_height`).
std::string kit_font_source(const Cp437Font& font, const std::string& name,
                            const std::string& origin);
