// kit_png.cpp - the screen as a PNG picture (screenshots).
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/kit_internal.h"

namespace {

// Turns a screen of 8-bit palette indices into a PNG held in memory, and reads such a picture back
// into indices. The writer frames each part through the chunk helper, which relies on the
// big-endian helper for lengths and checksums. The reader walks the same framing and accepts only
// the layout the writer produces, so a change to the header or row format must be made on both
// sides.
void be32(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 24));
    v.push_back(static_cast<uint8_t>(x >> 16));
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

// The length counts the data alone, while the CRC covers type and data, hence start is taken after
// the length is written. type must have at least four characters.
void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    be32(png, static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(png, static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

}  // namespace

namespace kit {

// pixels must hold width * height indices, row after row without gaps, and palette at least
// colours entries.
std::vector<uint8_t> png_indexed(int width, int height, const uint8_t* pixels,
                                 const uint8_t (*palette)[3], int colours) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    be32(ihdr, static_cast<uint32_t>(width));
    be32(ihdr, static_cast<uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices
    chunk(png, "IHDR", ihdr);
    std::vector<uint8_t> plte;
    for (int i = 0; i < colours; ++i) plte.insert(plte.end(), palette[i], palette[i] + 3);
    chunk(png, "PLTE", plte);
    std::vector<uint8_t> raw;
    // Each row takes one filter byte before its pixels: 3x2 pixels give 2 * (3 + 1) = 8 bytes.
    raw.reserve(static_cast<size_t>(height) * (width + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), pixels + static_cast<size_t>(y) * width,
                   pixels + static_cast<size_t>(y + 1) * width);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> z(size);
    compress2(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    // compress2 has replaced the worst-case bound in size with the length really used, so the
    // spare tail is cut off.
    z.resize(size);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

// width and height are set only on success, but pixels may already be overwritten when a row is
// refused.
bool png_read_indexed(const std::vector<uint8_t>& png, int* width, int* height,
                      std::vector<uint8_t>* pixels) {
    if (png.size() < 8 || png[0] != 0x89 || png[1] != 'P') return false;
    size_t off = 8;
    std::vector<uint8_t> z;
    int w = 0, h = 0;
    auto rd32 = [&](size_t at) {
        return (static_cast<uint32_t>(png[at]) << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) |
               png[at + 3];
    };
    // 12 is the framing around the data: length, type and CRC, four bytes each.
    while (off + 12 <= png.size()) {
        const uint32_t len = rd32(off);
        if (off + 12 + len > png.size()) return false;
        const std::string type(reinterpret_cast<const char*>(&png[off + 4]), 4);
        const uint8_t* d = &png[off + 8];
        if (type == "IHDR") {
            if (len < 13 || d[8] != 8 || d[9] != 3 || d[12] != 0) return false;
            w = static_cast<int>(rd32(off + 8));
            h = static_cast<int>(rd32(off + 12));
            if (w < 1 || h < 1 || w > 4096 || h > 4096) return false;
        } else if (type == "IDAT") {
            // Image data may be split over several IDAT chunks; joined in order they form one zlib
            // stream.
            z.insert(z.end(), d, d + len);
        }
        off += 12 + len;
    }
    if (w == 0) return false;
    std::vector<uint8_t> raw(static_cast<size_t>(h) * (w + 1));
    uLongf size = static_cast<uLongf>(raw.size());
    // size goes in as the room available and comes out as the bytes unpacked, so too short a
    // picture fails too.
    if (uncompress(raw.data(), &size, z.data(), static_cast<uLong>(z.size())) != Z_OK ||
        size != raw.size())
        return false;
    pixels->assign(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y) {
        if (raw[static_cast<size_t>(y) * (w + 1)] != 0) return false;  // only what we write
        std::copy(raw.begin() + static_cast<long>(y) * (w + 1) + 1,
                  raw.begin() + static_cast<long>(y + 1) * (w + 1), pixels->begin() + static_cast<long>(y) * w);
    }
    *width = w;
    *height = h;
    return true;
}

}  // namespace kit
