// Fonts and icon libraries: read and checked (graphics mode draws later).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host.h"
#include "kit_test_util.h"
#include "temp_dir.h"

namespace {

// Builds font and icon library files byte by byte in a temporary directory, reaches them through
// the kit as drive E:, and checks which result each load gives. The helpers make well-formed files
// by default, and each test then spoils one copy by its length, signature or sizes. Loads go into
// buffers held by the fixture, whose sizes decide when a file is too big. Later selecting and
// drawing calls depend on the last successful load, so the order of the calls matters.
class GraphicsTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_EQ(host_set_drive('E', dir.c_str()), 0);
    }
    // Runs before the fixture's members are destroyed, so the drive mapping is gone before the
    // directory object behind it.
    void TearDown() override { host_set_drive('E', nullptr); }
    void write(const std::string& name, const std::vector<unsigned char>& bytes) {
        FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closing flushes the buffered bytes, so the kit's later read sees the whole file.
        std::fclose(f);
    }
    static std::vector<unsigned char> font(int height, int width, size_t bitmap) {
        std::vector<unsigned char> b = {'Q',
                                        'W',
                                        static_cast<unsigned char>(height),
                                        static_cast<unsigned char>(width),
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0};
        // The bitmap follows a 10-byte header: 256 characters of 14 one-byte rows give 3584 bytes,
        // a file of 3594.
        b.resize(10 + bitmap, 0x55);
        return b;
    }
    // Appends one record to lib: length in bytes 0-1, name in 4-19, width in 20-21 and height in
    // 22-23, numbers low byte first. A length of 0 means the default of 32, which is the 24-byte
    // header and 8 zero bytes of data.
    static void icon(std::vector<unsigned char>& lib, const char* name, int w, int h,
                     int length = 0) {
        size_t len = length ? static_cast<size_t>(length) : 24 + 8;
        // Never shorter than the header, so the fixed offsets written below stay inside the vector
        // even for a small length.
        std::vector<unsigned char> rec(len < 24 ? 24 : len, 0);
        rec[0] = len & 0xFF;
        rec[1] = (len >> 8) & 0xFF;
        std::string n(name);
        n.resize(16, ' ');
        for (int i = 0; i < 16; ++i) rec[4 + i] = static_cast<unsigned char>(n[i]);
        rec[20] = static_cast<unsigned char>(w & 0xFF);
        rec[21] = static_cast<unsigned char>((w >> 8) & 0xFF);
        rec[22] = static_cast<unsigned char>(h & 0xFF);
        rec[23] = static_cast<unsigned char>((h >> 8) & 0xFF);
        lib.insert(lib.end(), rec.begin(), rec.end());
    }
    // Must stay declared before dir, which is initialized from it.
    TempDir temp{"kitgfx"};
    const std::string dir = temp.path().string();
    unsigned char font_buffer[12000];
    unsigned char icon_buffer[8000];
};

TEST_F(GraphicsTest, FontsLoadOnlyWhenSignatureSizesAndLengthAreRight) {
    write("FONT.F14", font(14, 8, 256 * 14));
    write("SHORT.F14", font(14, 8, 256 * 14 - 1));
    // Consistent in itself, but 16 rows high where slot 2 is defined for 14.
    write("TALL.F14", font(16, 8, 256 * 16));
    std::vector<unsigned char> bad = font(14, 8, 256 * 14);
    bad[1] = 'X';
    write("BAD.F14", bad);
    // 20010 bytes with its header, more than the 12000 of font_buffer, hence a range error and not
    // a format error.
    write("HUGE.F14", font(14, 8, 20000));
    ASSERT_EQ(kit_define_font(2, 14, 8, font_buffer, sizeof font_buffer), KIT_OK);
    struct Case {
        const char* path;
        int result;
    } cases[] = {{"E:\\FONT.F14", KIT_OK},         {"E:\\SHORT.F14", KIT_ERR_FORMAT},
                 {"E:\\TALL.F14", KIT_ERR_FORMAT}, {"E:\\BAD.F14", KIT_ERR_FORMAT},
                 {"E:\\HUGE.F14", KIT_ERR_RANGE},  {"E:\\MISSING.F14", KIT_ERR_FILE},
                 {"e:\\font.f14", KIT_OK}};
    for (const Case& c : cases) EXPECT_EQ(kit_load_font(2, c.path), c.result) << c.path;
    EXPECT_EQ(kit_select_font(2), KIT_OK);
    EXPECT_EQ(kit_select_font(3), KIT_ERR_ARG);  // never loaded
    EXPECT_EQ(kit_select_font(0), KIT_OK);
    // 100 bytes cannot hold the 3584 that 256 characters of 14 rows need.
    EXPECT_EQ(kit_define_font(1, 14, 8, font_buffer, 100), KIT_ERR_RANGE);
}

TEST_F(GraphicsTest, IconLibraryIsCheckedAndIconsAreFoundByNameAndNumber) {
    std::vector<unsigned char> lib = {'I', 'C', 0, 0, 2, 0};
    icon(lib, "BMC-LOGO", 64, 32);
    icon(lib, "OK", 48, 16);
    write("INSTALL.QWL", lib);
    // The second record still claims 32 bytes but only 28 are left.
    std::vector<unsigned char> cut(lib.begin(), lib.end() - 4);
    write("CUT.QWL", cut);
    std::vector<unsigned char> wide = {'I', 'L', 0, 0, 1, 0};
    icon(wide, "X", 801, 10);
    write("WIDE.QWL", wide);
    std::vector<unsigned char> big = {'I', 'C', 0, 0, 1, 0};
    // The record alone exceeds the 8000 bytes of icon_buffer.
    icon(big, "X", 10, 10, 9000);
    write("BIG.QWL", big);
    EXPECT_EQ(kit_load_icons(1, "E:\\CUT.QWL", icon_buffer, sizeof icon_buffer), KIT_ERR_FORMAT);
    EXPECT_EQ(kit_load_icons(1, "E:\\WIDE.QWL", icon_buffer, sizeof icon_buffer), KIT_ERR_FORMAT);
    EXPECT_EQ(kit_load_icons(1, "E:\\BIG.QWL", icon_buffer, sizeof icon_buffer), KIT_ERR_RANGE);
    EXPECT_EQ(kit_load_icons(1, "E:\\NONE.QWL", icon_buffer, sizeof icon_buffer), KIT_ERR_FILE);
    // Success returns the number of icons, not KIT_OK.
    ASSERT_EQ(kit_load_icons(1, "E:\\INSTALL.QWL", icon_buffer, sizeof icon_buffer), 2);
    ASSERT_EQ(kit_select_icon_library(1), KIT_OK);
    int bg = open(1, 1, 80, 25);
    // found (case-insensitive), but text mode draws no pixels
    EXPECT_EQ(kit_draw_icon(bg, 0, 0, "bmc-logo"), KIT_ERR_NOT_SUPPORTED);
    // A name must match in full; a prefix is not enough.
    EXPECT_EQ(kit_draw_icon(bg, 0, 0, "BMC-LOG"), KIT_ERR_ARG);
    EXPECT_EQ(kit_draw_icon_number(bg, 0, 0, 1, 2), KIT_ERR_NOT_SUPPORTED);
    // Icons are numbered from 1, so 2 is the last and 3 is out of range.
    EXPECT_EQ(kit_draw_icon_number(bg, 0, 0, 1, 3), KIT_ERR_ARG);
}

}  // namespace
