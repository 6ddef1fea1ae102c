// icon_library.cpp - robustness target for the kit's icon libraries
// (kit_load_icons, kit_draw_icon, kit_draw_icon_number): any bytes as
// install\install.qwl of a disc, loaded into the program's 8,000-byte icon
// buffer, then the first eight icons drawn by number and the first by name, at places
// in and across the screen's edges. Input: a byte that picks the places,
// then the file. Checks what holds for every input: the load gives the
// number of icons (as the header says) or a negative code, and never reads
// or writes outside the buffer (the sanitizers watch); a draw gives 0 or one
// of its codes; what a draw changes lies inside the icon's rectangle (as its
// record gives it) and the screen.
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
int g_window = 0;

void start() {
    if (!g_dir.empty()) return;
    g_dir = fuzz::start_headless_kit("icon_library");
    kit_set_video_mode(0x12);
    kit_open_window(1, 1, 80, 60, 0, 0x00, nullptr, &g_window);
}

unsigned u16(const std::string& s, size_t at) {
    return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

std::vector<uint8_t> frame() {
    int w = 0, h = 0;
    kit_headless_frame(&w, &h, nullptr, nullptr);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(kit_headless_pixel(x, y));
    return px;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    start();
    const unsigned places = data[0];
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::write_file(g_dir + "/INSTALL.QWL", file);
    static std::vector<unsigned char> buffer(8000);
    const int count = kit_load_icons(1, "INSTALL.QWL", buffer.data(), buffer.size());
    if (count <= 0) {
        FUZZ_CHECK(count < 0, "no icons but no error");
        return 0;
    }
    FUZZ_CHECK(file.size() <= buffer.size(), "a library larger than the buffer loaded");
    FUZZ_CHECK(file.size() >= 6 && static_cast<int>(u16(file, 4)) == count,
               "%d icons loaded, the header says otherwise", count);
    kit_select_icon_library(1);
    const int xs[] = {0, 600, -30, 100}, ys[] = {0, 450, -20, 200};
    size_t off = 6;
    for (int n = 1; n <= count && n <= 8; ++n) {
        const unsigned len = u16(file, off), w = u16(file, off + 20), h = u16(file, off + 22);
        const int x = xs[(places >> (2 * (n % 4))) & 3], y = ys[(places >> (2 * ((n + 1) % 4))) & 3];
        const std::vector<uint8_t> before = frame();
        const int rc = n == 1 ? kit_draw_icon(g_window, x, y, file.substr(off + 4, 16).c_str())
                              : kit_draw_icon_number(g_window, x, y, 1, n);
        FUZZ_CHECK(rc == 0 || rc == KIT_ERR_FORMAT || rc == KIT_ERR_ARG, "draw result %d", rc);
        const std::vector<uint8_t> after = frame();
        FUZZ_CHECK(after.size() == before.size(), "the frame changed size");
        for (size_t i = 0; i < after.size(); ++i) {
            if (after[i] == before[i]) continue;
            const int px = static_cast<int>(i % 640), py = static_cast<int>(i / 640);
            FUZZ_CHECK(rc == 0 && px >= x && px < x + static_cast<int>(w) && py >= y &&
                           py < y + static_cast<int>(h),
                       "icon %d (%ux%u at %d,%d) changed pixel %d,%d", n, w, h, x, y, px, py);
        }
        off += len;
    }
    return 0;
}
