// kit_graphics.cpp - fonts and icon libraries.
//
// Fonts and icon libraries are read and checked, and in a graphics mode
// text is drawn with the current font and icons at pixel positions. Files
// are read through the host layer (DOS paths).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "kit/kit_internal.h"

namespace {

constexpr int SLOTS = 4;

struct FontSlot {
    bool defined = false;
    int height = 0, width = 0;
    unsigned char* buffer = nullptr;
    size_t size = 0;
    bool loaded = false;
};

struct IconSlot {
    unsigned char* buffer = nullptr;
    size_t used = 0;
    int count = 0;
};

FontSlot fonts[SLOTS + 1];
IconSlot icons[SLOTS + 1];
int current_icons = 0;

// Reads a whole file into buf (at most cap bytes). 0, KIT_ERR_FILE, or
// KIT_ERR_RANGE when the file is larger than cap.
int read_file(const char* path, unsigned char* buf, size_t cap, size_t* got) {
    HostFile f;
    if (!path || host_file_open(path, HOST_READ, false, &f) != 0) return KIT_ERR_FILE;
    uint64_t size = 0;
    int rc = host_file_size(f, &size);
    if (rc == 0 && size > cap) rc = -1;
    size_t n = 0;
    if (rc == 0) rc = host_file_read_at(f, 0, buf, static_cast<size_t>(size), &n);
    host_file_close(&f);
    if (rc == -1) return KIT_ERR_RANGE;
    if (rc != 0 || n != size) return KIT_ERR_FILE;
    *got = n;
    return KIT_OK;
}

unsigned u16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}

// Finds icon `number` (1-based) or the icon called `name` in a library.
const unsigned char* find_icon(const IconSlot& lib, int number, const char* name) {
    size_t off = 6;
    for (int i = 1; i <= lib.count; ++i) {
        if (off + 24 > lib.used) return nullptr;
        const unsigned char* rec = lib.buffer + off;
        unsigned len = u16(rec);
        if (number == i) return rec;
        if (name) {
            size_t n = std::strlen(name);
            bool same = n <= 16;
            for (size_t k = 0; same && k < 16; ++k) {
                int want = k < n ? std::toupper(static_cast<unsigned char>(name[k])) : ' ';
                if (std::toupper(rec[4 + k]) != want) same = false;
            }
            if (same) return rec;
        }
        if (len < 24) return nullptr;
        off += len;
    }
    return nullptr;
}

}  // namespace

int kit_define_font(int slot, int height, int width, void* buffer, size_t buffer_size) {
    if (slot < 1 || slot > SLOTS || height < 1 || height > 32 || width < 1 || width > 16 || !buffer)
        return KIT_ERR_ARG;
    if (buffer_size < static_cast<size_t>(10 + 256 * height)) return KIT_ERR_RANGE;
    fonts[slot] =
        FontSlot{true, height, width, static_cast<unsigned char*>(buffer), buffer_size, false};
    return KIT_OK;
}

int kit_load_font(int slot, const char* path) {
    if (slot < 1 || slot > SLOTS || !fonts[slot].defined) return KIT_ERR_ARG;
    FontSlot& f = fonts[slot];
    size_t got = 0;
    f.loaded = false;  // the buffer is being overwritten: no font until this load succeeds
    if (kit::st().font == slot) kit_select_font(0);
    int rc = read_file(path, f.buffer, f.size, &got);
    if (rc != KIT_OK) return rc;
    if (got < 10 || f.buffer[0] != 'Q' || f.buffer[1] != 'W' || f.buffer[2] != f.height ||
        f.buffer[3] != f.width || got < static_cast<size_t>(10 + 256 * f.height))
        return KIT_ERR_FORMAT;
    f.loaded = true;
    return KIT_OK;
}

namespace kit {

int current_icon_library() {
    return current_icons;
}

const unsigned char* current_font(int* height) {
    const int f = st().font;
    if (f >= 1 && f <= SLOTS && fonts[f].loaded) {
        *height = fonts[f].height;
        return fonts[f].buffer + 10;
    }
    return builtin_font(height);
}

}  // namespace kit

int kit_get_font() {
    return kit::st().font;
}

int kit_select_font(int slot) {
    if (slot != 0 && (slot < 1 || slot > SLOTS || !fonts[slot].loaded)) return KIT_ERR_ARG;
    kit::State& s = kit::st();
    s.font = slot;
    if (s.graphics) {
        int h = 0;
        kit::current_font(&h);
        if (h != s.cell_h) kit::regrid(h);
    }
    return KIT_OK;
}

int kit_load_icons(int slot, const char* path, void* buffer, size_t buffer_size) {
    if (slot < 1 || slot > SLOTS || !buffer) return KIT_ERR_ARG;
    IconSlot lib{static_cast<unsigned char*>(buffer), 0, 0};
    // A library in this slot or this buffer is gone once the read begins.
    for (int i = 1; i <= SLOTS; ++i)
        if (i == slot || icons[i].buffer == lib.buffer) {
            icons[i] = IconSlot{};
            if (current_icons == i) current_icons = 0;
        }
    int rc = read_file(path, lib.buffer, buffer_size, &lib.used);
    if (rc != KIT_OK) return rc;
    if (lib.used < 6 || lib.buffer[0] != 'I' || (lib.buffer[1] != 'C' && lib.buffer[1] != 'L'))
        return KIT_ERR_FORMAT;
    lib.count = static_cast<int>(u16(lib.buffer + 4));
    // every record must lie inside what was read, with a sane size
    size_t off = 6;
    for (int i = 0; i < lib.count; ++i) {
        if (off + 24 > lib.used) return KIT_ERR_FORMAT;
        const unsigned char* rec = lib.buffer + off;
        unsigned len = u16(rec), w = u16(rec + 20), h = u16(rec + 22);
        if (len < 24 || off + len > lib.used || w < 1 || w > 800 || h < 1 || h > 600)
            return KIT_ERR_FORMAT;
        off += len;
    }
    if (lib.count <= 0) return KIT_ERR_FORMAT;
    icons[slot] = lib;
    if (current_icons == 0) current_icons = slot;
    return lib.count;
}

int kit_select_icon_library(int slot) {
    if (slot < 1 || slot > SLOTS || icons[slot].count == 0) return KIT_ERR_ARG;
    current_icons = slot;
    return KIT_OK;
}

namespace {

// Draws an icon record's picture (4 bits a pixel, rows top to bottom, left
// pixel in the high nibble; docs/formats.md) at pixel (x, y) of the
// window's interior, clipped to the screen.
int draw_record(int handle, int x, int y, const unsigned char* rec) {
    kit::Window* w = kit::window(handle);
    if (!kit::st().graphics) return KIT_ERR_NOT_SUPPORTED;
    const int width = static_cast<int>(u16(rec + 20)), height = static_cast<int>(u16(rec + 22));
    const size_t row_bytes = (static_cast<size_t>(width) + 1) / 2;
    if (u16(rec) < 24 + row_bytes * height) return KIT_ERR_FORMAT;
    std::vector<uint8_t> px(static_cast<size_t>(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const unsigned char b = rec[24 + r * row_bytes + c / 2];
            px[static_cast<size_t>(r) * width + c] = (c % 2 == 0) ? b >> 4 : b & 0x0F;
        }
    // the interior's top-left pixel: frame cells are a cell of the window's grid
    const bool framed = (w->frame & 0x0F) != 0;
    const int ox = w->px.x1 + (framed ? w->cell_w : 0);
    const int oy = w->px.y1 + (framed ? w->cell_h : 0);
    kit::set_pixels(ox + x, oy + y, width, height, px.data(), width);
    // the cells the picture covers hold no text any more
    kit::State& s = kit::st();
    const int c1 = std::max(0, (ox + x) / 8), c2 = std::min(kit::COLS - 1, (ox + x + width - 1) / 8);
    const int r1 = std::max(0, (oy + y) / s.cell_h),
              r2 = std::min(kit::rows() - 1, (oy + y + height - 1) / s.cell_h);
    for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c) s.screen[r * kit::COLS + c] = KitCell{' ', 0x00};
    return KIT_OK;
}

}  // namespace

int kit_draw_icon(int window, int x, int y, const char* name) {
    if (!kit::window(window)) return KIT_ERR_HANDLE;
    const unsigned char* rec = nullptr;
    if (current_icons == 0 || !name || !(rec = find_icon(icons[current_icons], 0, name)))
        return KIT_ERR_ARG;
    return draw_record(window, x, y, rec);
}

int kit_draw_icon_number(int window, int x, int y, int library, int number) {
    if (!kit::window(window)) return KIT_ERR_HANDLE;
    const unsigned char* rec = nullptr;
    if (library < 1 || library > SLOTS || !(rec = find_icon(icons[library], number, nullptr)))
        return KIT_ERR_ARG;
    return draw_record(window, x, y, rec);
}
