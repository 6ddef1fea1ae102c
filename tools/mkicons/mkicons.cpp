// mkicons.cpp - text pictures to the icon library and back.
#include "mkicons.h"

#include <algorithm>
#include <sstream>

namespace {

// Low byte first: 280 (0x0118) is stored as 18 01. Bits above the sixteenth are dropped, so
// callers check their limits before, and v must already reach at + 2 bytes.
void put16(std::vector<uint8_t>& v, size_t at, unsigned x) {
    v[at] = static_cast<uint8_t>(x & 0xFF);
    v[at + 1] = static_cast<uint8_t>((x >> 8) & 0xFF);
}

unsigned get16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

// Returns -1 for a character that is no pixel; '.' and '0' both give 0, and lower-case hex digits
// are accepted too.
int pixel_value(char c) {
    if (c == '.') return 0;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string at_line(int n, const std::string& what) {
    return "line " + std::to_string(n) + ": " + what;
}

}  // namespace

// Works line by line in two states: `open` is null between icons and points to the icon being
// filled inside one. On an error, the icons read so far stay in the vector.
std::string parse_icon_art(const std::string& text, std::vector<IconPicture>* icons) {
    icons->clear();
    std::istringstream in(text);
    std::string line;
    int n = 0;
    IconPicture* open = nullptr;
    int rows = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!open) {
            // Blank and "#" lines are skipped only between icons; inside a picture they are taken
            // as picture lines.
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            std::string word, name, extra;
            int w = 0, h = 0;
            if (!(words >> word >> name >> w >> h) || word != "icon" || (words >> extra))
                return at_line(n, "expected \"icon NAME WIDTH HEIGHT\"");
            if (w < 1 || w > 800 || h < 1 || h > 600)
                return at_line(n, "an icon is 1 to 800 pixels wide and 1 to 600 high");
            if (name.size() > 16) return at_line(n, "an icon name has at most 16 characters");
            icons->push_back(IconPicture{name, w, h, {}});
            // The pointer into the vector stays valid because push_back, which may move the
            // elements, runs only while `open` is null.
            open = &icons->back();
            rows = 0;
            continue;
        }
        // Tested before the width check, since "end" need not be as long as a picture line.
        if (rows == open->height) {
            if (line != "end") return at_line(n, "expected \"end\" after " +
                                                     std::to_string(rows) + " picture lines");
            open = nullptr;
            continue;
        }
        if (static_cast<int>(line.size()) != open->width)
            return at_line(n, "a picture line of " + open->name + " must have " +
                                  std::to_string(open->width) + " pixels, not " +
                                  std::to_string(line.size()));
        for (char c : line) {
            const int v = pixel_value(c);
            if (v < 0) return at_line(n, std::string("not a pixel: '") + c + "'");
            open->pixels.push_back(static_cast<uint8_t>(v));
        }
        ++rows;
    }
    // Also reached when all rows were read but the closing "end" is absent.
    if (open) return "the file ends inside icon " + open->name;
    if (icons->empty()) return "no icons";
    return "";
}

std::string icon_library(const std::vector<IconPicture>& icons, std::vector<uint8_t>* out) {
    out->assign(6, 0);
    (*out)[0] = 'I';
    (*out)[1] = 'L';
    if (icons.size() > 0xFFFF) return "too many icons";
    put16(*out, 4, static_cast<unsigned>(icons.size()));
    for (const IconPicture& ic : icons) {
        if (ic.name.size() > 16) return "icon name longer than 16 characters: " + ic.name;
        if (ic.width < 1 || ic.width > 800 || ic.height < 1 || ic.height > 600)
            return "icon size out of range: " + ic.name;
        // Two pixels a byte, rounded up: a width of 5 takes 3 bytes.
        const size_t row_bytes = (static_cast<size_t>(ic.width) + 1) / 2;
        const size_t length = 24 + row_bytes * ic.height;
        // The length field has 16 bits, so sizes within the limits above can still be too large:
        // 800 x 163 gives 24 + 400 * 163 = 65,224 and fits, 800 x 164 gives 65,624 and does not.
        if (length > 0xFFFF) return "icon too large for one record: " + ic.name;
        const size_t at = out->size();
        // The new bytes must be zero: the pixels are ORed in below, and the two bytes after the
        // length and the spare nibble of an odd row are never set.
        out->resize(at + length, 0);
        put16(*out, at, static_cast<unsigned>(length));
        std::string name = ic.name;
        name.resize(16, ' ');
        for (int i = 0; i < 16; ++i) (*out)[at + 4 + i] = static_cast<uint8_t>(name[i]);
        put16(*out, at + 20, static_cast<unsigned>(ic.width));
        put16(*out, at + 22, static_cast<unsigned>(ic.height));
        for (int y = 0; y < ic.height; ++y)
            for (int x = 0; x < ic.width; ++x) {
                // pixels must hold width * height entries; the mask keeps a larger value from
                // spilling into the neighbour's nibble.
                const uint8_t v = ic.pixels[static_cast<size_t>(y) * ic.width + x] & 0x0F;
                uint8_t& b = (*out)[at + 24 + y * row_bytes + x / 2];
                b |= (x % 2 == 0) ? static_cast<uint8_t>(v << 4) : v;
            }
    }
    return "";
}

std::string read_icon_library(const std::vector<uint8_t>& b, std::vector<IconPicture>* icons) {
    icons->clear();
    // Both "IC" and "IL" are accepted as the mark, though icon_library writes only "IL".
    if (b.size() < 6 || b[0] != 'I' || (b[1] != 'C' && b[1] != 'L')) return "not an icon library";
    const unsigned count = get16(&b[4]);
    size_t off = 6;
    for (unsigned i = 0; i < count; ++i) {
        // The fixed 24 bytes must be there before get16 reads from them, as it checks no bounds
        // itself.
        if (off + 24 > b.size()) return "record " + std::to_string(i + 1) + " cut short";
        const uint8_t* r = &b[off];
        const unsigned length = get16(r), w = get16(r + 20), h = get16(r + 22);
        if (w < 1 || w > 800 || h < 1 || h > 600) return "icon size out of range";
        const size_t row_bytes = (w + 1) / 2;
        // A record may be longer than its picture needs; the surplus is skipped when `off`
        // advances by the stored length.
        if (length < 24 + row_bytes * h || off + length > b.size())
            return "record " + std::to_string(i + 1) + " shorter than its picture";
        IconPicture ic;
        ic.name.assign(reinterpret_cast<const char*>(r + 4), 16);
        // For an all-blank name find_last_not_of gives npos, and npos + 1 wraps to 0, so the name
        // becomes empty.
        ic.name.erase(ic.name.find_last_not_of(' ') + 1);
        ic.width = static_cast<int>(w);
        ic.height = static_cast<int>(h);
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const uint8_t v = r[24 + y * row_bytes + x / 2];
                ic.pixels.push_back(x % 2 == 0 ? v >> 4 : v & 0x0F);
            }
        icons->push_back(ic);
        off += length;
    }
    return "";
}

std::string icon_square(const IconPicture& icon, int size, std::vector<uint8_t>* pixels) {
    const int side = std::max(icon.width, icon.height);
    // The tests for zero or negative sizes come first, so the remainder is never taken with a side
    // of 0.
    if (icon.width <= 0 || icon.height <= 0 || size <= 0 || size % side != 0)
        return "a " + std::to_string(size) + "-pixel icon needs a whole multiple of " +
               std::to_string(side) + " pixels";
    const int scale = size / side;
    pixels->assign(static_cast<size_t>(size) * static_cast<size_t>(size), 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Dividing by scale finds the cell of the square, the remainder wraps it into the
            // picture. A 4 x 2 picture at size 8 has scale 2: output pixel (5, 6) is cell (2, 3),
            // which wraps to picture pixel (2, 1). If the longer side is no multiple of the
            // shorter, the last repeat is cut off.
            const int px = (x / scale) % icon.width, py = (y / scale) % icon.height;
            (*pixels)[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)] =
                icon.pixels[static_cast<size_t>(py) * static_cast<size_t>(icon.width) + static_cast<size_t>(px)];
        }
    return "";
}
