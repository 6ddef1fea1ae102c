// font_file.cpp - robustness target for the kit's screen-font files
// (kit_load_font): any bytes as INSTALL\FONT.F14 of a disc. Input: a byte
// that picks the slot's cell height (8, 14 or 16) and width (8), then the
// file. Checks what holds for every input: the load gives 0 or a negative
// code and never reads or writes outside the slot's buffer (the sanitizers
// watch); a font that loads is a whole one (its header names the slot's
// height and width, and the file holds all 256 glyphs), and text printed
// with it in graphics mode stays inside the screen's frame buffer, in the
// window's colours.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_kit.h"
#include "fuzz_support.h"
#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"

namespace {

std::string g_dir;

void start() {
    if (!g_dir.empty()) return;
    g_dir = fuzz::start_headless_kit("font_file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    start();
    static const int heights[] = {8, 14, 16};
    const int height = heights[data[0] % 3];
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::write_file(g_dir + "/FONT.F14", file);
    std::vector<unsigned char> buffer(10 + 256 * static_cast<size_t>(height));
    kit_set_video_mode(0x12);
    FUZZ_CHECK(kit_define_font(1, height, 8, buffer.data(), buffer.size()) == 0, "define refused");
    const int rc = kit_load_font(1, "FONT.F14");
    FUZZ_CHECK(rc <= 0, "load result %d", rc);
    if (rc == 0) {
        FUZZ_CHECK(file.size() >= 10 + 256 * static_cast<size_t>(height), "a short font loaded");
        FUZZ_CHECK(file[0] == 'Q' && file[1] == 'W' && file[2] == height && file[3] == 8,
                   "a font of another header loaded");
        FUZZ_CHECK(kit_select_font(1) == 0, "a loaded font cannot be selected");
        int w = 0;
        kit_open_window(1, 1, 80, 20, 0, 0x1E, nullptr, &w);
        std::string text;
        for (int c = 1; c < 256; ++c) text += static_cast<char>(c == '~' ? ' ' : c);
        kit_print_glyphs_at(w, 0, 0, 0x1E, text.substr(0, 78).c_str());
        kit_print_glyphs_at(w, 0, 1, 0x1E, text.substr(78, 78).c_str());
        kit_print_glyphs_at(w, 0, 2, 0x1E, text.substr(156).c_str());
        int fw = 0, fh = 0;
        kit_headless_frame(&fw, &fh, nullptr, nullptr);
        for (int y = 0; y < 3 * height && y < fh; ++y)
            for (int x = 8; x < 8 + 78 * 8; x += 7) {
                const int px = kit_headless_pixel(x, y);
                FUZZ_CHECK(px == 0x1 || px == 0xE, "a glyph's pixel %d in colour %d", x, px);
            }
        kit_release_window(w);
        kit_select_font(0);
    }
    return 0;
}
