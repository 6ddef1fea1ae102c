// mkfont and mkicons: their files read back against their sources, on
// small made-up fonts and pictures and on what the sample disc carries.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "mkfont.h"
#include "mkicons.h"
#include "run_command.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Runs a command; returns its exit status and appends its standard error.
int run(const std::string& cmd, std::string* err = nullptr) {
    std::string out;
    const int status = run_command(cmd, &out);
    if (err) *err += out;
    return status;
}

// A fresh directory for each test's files.
class GfxTools : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return (dir / name).string(); }
    TempDir temp{"gfxtools"};
    const fs::path dir = temp.path();
};

// A PSF1 font of 256 glyphs, 8 x `height`, where glyph g's rows are all the
// byte g ^ 0x5A (so every glyph differs), and a Unicode table naming, for
// glyph g, the characters in map[g] (one 0xFFFF-terminated list each).
std::string psf1(int height, const std::vector<std::vector<unsigned>>& map) {
    std::string f = {0x36, 0x04, 0x02, static_cast<char>(height)};
    for (int g = 0; g < 256; ++g) f.append(static_cast<size_t>(height), static_cast<char>(g ^ 0x5A));
    for (int g = 0; g < 256; ++g) {
        if (g < static_cast<int>(map.size()))
            for (unsigned cp : map[g]) {
                f += static_cast<char>(cp & 0xFF);
                f += static_cast<char>(cp >> 8);
            }
        f += '\xFF';
        f += '\xFF';
    }
    return f;
}

std::string gzip(const std::string& data) {
    std::vector<unsigned char> out(compressBound(data.size()) + 64);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);  // 31: gzip wrapper
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    const size_t n = out.size() - z.avail_out;
    deflateEnd(&z);
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

std::vector<unsigned char> bytes_of(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

TEST_F(GfxTools, FontToolPutsEachGlyphAtItsCodePage437Code) {
    // Glyph 3 shows 'A' (and, as a second name, U+0391 Greek Alpha), glyph
    // 200 shows the double top-left corner U+2554 (CP437 0xC9), glyph 77
    // shows U+25B6, the look-alike of CP437 0x10 (U+25BA), glyph 9 is the
    // replacement character; a combining sequence after 0xFFFE must not count.
    std::vector<std::vector<unsigned>> map(256);
    map[3] = {'A', 0x0391};
    map[200] = {0x2554};
    map[77] = {0x25B6};
    map[9] = {0xFFFD};
    map[10] = {0xFFFE, 'B', 0x0301};  // only a sequence: 'B' has no glyph of its own
    map[11] = {' '};
    spit(path("t.psf.gz"), gzip(psf1(14, map)));
    std::string err;
    ASSERT_EQ(run(std::string(MKFONT_PATH) + " " + path("t.psf.gz") + " " + path("T.F14"), &err), 0)
        << err;
    const std::string f = slurp(path("T.F14"));
    ASSERT_EQ(f.size(), 10u + 256 * 14);
    EXPECT_EQ(f.substr(0, 4), std::string("QW\x0E\x08"));
    EXPECT_EQ(f.substr(4, 6), std::string(6, '\0'));
    auto glyph = [&](int code) { return f.substr(10 + 14 * code, 14); };
    EXPECT_EQ(glyph('A'), std::string(14, static_cast<char>(3 ^ 0x5A)));
    EXPECT_EQ(glyph(0xC9), std::string(14, static_cast<char>(200 ^ 0x5A)));
    EXPECT_EQ(glyph(0x10), std::string(14, static_cast<char>(77 ^ 0x5A)));
    EXPECT_EQ(glyph(' '), std::string(14, static_cast<char>(11 ^ 0x5A)));
    // no glyph of its own: the replacement glyph, and named on stderr
    EXPECT_EQ(glyph('B'), std::string(14, static_cast<char>(9 ^ 0x5A)));
    EXPECT_NE(err.find("0x42"), std::string::npos) << err;
    // block elements the font lacks are drawn from their definition
    EXPECT_EQ(glyph(0xDB), std::string(14, '\xFF'));
    EXPECT_EQ(glyph(0xDC), std::string(7, '\0') + std::string(7, '\xFF'));
    EXPECT_EQ(glyph(0xDD), std::string(14, '\xF0'));
    EXPECT_EQ(err.find("0xDC"), std::string::npos) << err;
}

TEST_F(GfxTools, FontToolFillsGapsFromASecondFontAndWritesSource) {
    std::vector<std::vector<unsigned>> main_map(256), other_map(256);
    main_map[1] = {'A'};
    other_map[5] = {'B'};
    other_map[6] = {'A'};  // the main font's own 'A' wins
    spit(path("main.psf"), psf1(16, main_map));
    spit(path("other.psf"), psf1(14, other_map));
    std::string err;
    ASSERT_EQ(run(std::string(MKFONT_PATH) + " --also " + path("other.psf") + " --source demo_font " +
                      path("main.psf") + " " + path("font.cpp"),
                  &err),
              0)
        << err;
    const std::string src = slurp(path("font.cpp"));
    EXPECT_NE(src.find("const int demo_font_height = 16;"), std::string::npos);
    EXPECT_NE(src.find("const unsigned char demo_font[4096]"), std::string::npos);
    ConsoleFont main_font, other;
    ASSERT_EQ(parse_console_font(bytes_of(psf1(16, main_map)), &main_font), "");
    ASSERT_EQ(parse_console_font(bytes_of(psf1(14, other_map)), &other), "");
    Cp437Font cp;
    ASSERT_EQ(map_to_cp437(main_font, &cp, &other), "");
    const uint8_t a = 1 ^ 0x5A, b = 5 ^ 0x5A;
    for (int r = 0; r < 16; ++r) {
        EXPECT_EQ(cp.bitmap[16 * 'A' + r], a);
        // the 14-row glyph is centred in 16 rows: one blank row above and below
        EXPECT_EQ(cp.bitmap[16 * 'B' + r], (r == 0 || r == 15) ? 0 : b) << r;
    }
}

TEST_F(GfxTools, FontToolRefusesWhatItCannotUse) {
    std::vector<std::vector<unsigned>> map(256);
    map[1] = {'A'};
    std::string no_table = psf1(8, map);
    no_table[2] = 0;  // mode without the Unicode table
    no_table.resize(4 + 256 * 8);
    spit(path("notable.psf"), no_table);
    spit(path("short.psf"), psf1(8, map).substr(0, 1000));
    spit(path("junk.psf"), "hello, not a font");
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {{"notable.psf", "no Unicode table"},
                 {"short.psf", "cut short"},
                 {"junk.psf", "not a PSF"},
                 {"missing.psf", "cannot open"}};
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(run(std::string(MKFONT_PATH) + " " + path(c.file) + " " + path("OUT.F14"), &err), 1)
            << c.file;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.file << ": " << err;
        EXPECT_FALSE(fs::exists(path("OUT.F14"))) << c.file;
    }
    EXPECT_EQ(run(std::string(MKFONT_PATH)), 2);
}

// The disc's fonts: every code whose character the console font has shows
// exactly that glyph.
TEST(DiscFonts, BoldAndTextFontsHoldTheConsoleFontsGlyphs) {
    struct Case {
        const char* file;
        const char* console;
    } cases[] = {{"BOLD.F14", "Uni2-TerminusBold14.psf.gz"}, {"FONT.F14", "Uni2-VGA14.psf.gz"}};
    for (const Case& c : cases) {
        const std::string f = slurp(fs::path(BMC_DISC_DIR) / "install" / c.file);
        ASSERT_EQ(f.size(), 10u + 256 * 14) << c.file;
        EXPECT_EQ(f.substr(0, 4), std::string("QW\x0E\x08")) << c.file;
        ConsoleFont font;
        ASSERT_EQ(read_console_font(std::string(CONSOLE_FONTS) + "/" + c.console, &font), "");
        int compared = 0;
        // the console fonts show double-line box characters with their
        // single-line look-alike: those are drawn (checked below)
        Cp437Font mapped;
        ASSERT_EQ(map_to_cp437(font, &mapped), "");
        const std::set<int> drawn(mapped.drawn.begin(), mapped.drawn.end());
        for (int code = 0; code < 256; ++code) {
            const int g = font.glyph_for(kit_cp437_to_unicode(static_cast<unsigned char>(code)));
            if (g < 0 || drawn.count(code)) continue;
            ++compared;
            EXPECT_EQ(f.substr(10 + 14 * code, 14),
                      std::string(font.glyphs[g].begin(), font.glyphs[g].end()))
                << c.file << " code " << code;
        }
        EXPECT_GT(compared + static_cast<int>(drawn.size()), 230) << c.file;
        // the title and frames need these: never blank
        for (int code : {int{'O'}, int{'R'}, int{'V'}, 0xC9, 0xCD, 0xDC, 0xDF, 0xB1})
            EXPECT_NE(f.substr(10 + 14 * code, 14), std::string(14, '\0')) << c.file << " " << code;
        // every double-line box character (the 29 of B5h..D8h with a double
        // line) is drawn, and differs from its single-line look-alike
        EXPECT_EQ(drawn.size(), 29u) << c.file;
        auto glyph = [&](int code) { return f.substr(10 + 14 * static_cast<size_t>(code), 14); };
        for (auto [twin, single] : std::vector<std::pair<int, int>>{
                 {0xCD, 0xC4}, {0xBA, 0xB3}, {0xC9, 0xDA}, {0xBC, 0xD9}, {0xCE, 0xC5}, {0xD5, 0xDA},
                 {0xD6, 0xDA}, {0xC7, 0xC3}, {0xB6, 0xB4}})
            EXPECT_NE(glyph(twin), glyph(single)) << c.file << " " << twin;
    }
    // FONT.F14: the single lines at row 7 and columns 3..4, so a double
    // line is rows 6 and 8, columns 2 and 5
    const std::string f = slurp(fs::path(BMC_DISC_DIR) / "install" / "FONT.F14");
    for (int r = 0; r < 14; ++r) {
        EXPECT_EQ(static_cast<uint8_t>(f[10 + 14 * 0xCD + r]), (r == 6 || r == 8) ? 0xFF : 0x00) << r;
        EXPECT_EQ(static_cast<uint8_t>(f[10 + 14 * 0xBA + r]), 0x24) << r;
        // the top-left corner: the outer lines meet at (2, 6), the inner at (5, 8)
        const uint8_t corner[14] = {0, 0, 0, 0, 0, 0, 0x3F, 0x20, 0x27, 0x24, 0x24, 0x24, 0x24, 0x24};
        EXPECT_EQ(static_cast<uint8_t>(f[10 + 14 * 0xC9 + r]), corner[r]) << r;
    }
}

TEST_F(GfxTools, IconToolRoundTripsPicturesAndReportsBadLines) {
    const std::string art =
        "# two icons\n"
        "icon First 3 2\n"
        ".1F\n"
        "a0B\n"
        "end\n"
        "\n"
        "icon SECOND-ONE 1 1\n"
        "7\n"
        "end\n";
    spit(path("art.txt"), art);
    std::string err;
    ASSERT_EQ(run(std::string(MKICONS_PATH) + " " + path("art.txt") + " " + path("A.QWL"), &err), 0)
        << err;
    const std::string lib = slurp(path("A.QWL"));
    // header, then record 1: 24 + 2 rows of 2 bytes, record 2: 24 + 1
    ASSERT_EQ(lib.size(), 6u + 28 + 25);
    EXPECT_EQ(lib.substr(0, 6), std::string("IL\0\0\x02\0", 6));
    EXPECT_EQ(lib.substr(6, 2), std::string("\x1C\0", 2));
    EXPECT_EQ(lib.substr(10, 16), "First           ");
    EXPECT_EQ(lib.substr(26, 4), std::string("\x03\0\x02\0", 4));
    EXPECT_EQ(lib.substr(30, 4), std::string("\x01\xF0\xA0\xB0", 4));  // 4 bits a pixel, left high
    std::vector<IconPicture> back;
    ASSERT_EQ(read_icon_library(bytes_of(lib), &back), "");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].pixels, (std::vector<uint8_t>{0, 1, 15, 10, 0, 11}));
    EXPECT_EQ(back[1].name, "SECOND-ONE");
    EXPECT_EQ(back[1].pixels, std::vector<uint8_t>{7});

    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"icon A 2 1\n..\n", "ends inside icon A"},
        {"icon A 2 1\n...\nend\n", "line 2: a picture line of A must have 2 pixels"},
        {"icon A 2 1\n.G\nend\n", "line 2: not a pixel: 'G'"},
        {"icon A 2 1\n..\n..\n", "line 3: expected \"end\""},
        {"picture A 2 1\n", "line 1: expected \"icon NAME WIDTH HEIGHT\""},
        {"icon A 801 1\n", "line 1: an icon is 1 to 800"},
        {"icon ABCDEFGHIJKLMNOPQ 1 1\n", "at most 16 characters"},
        {"# nothing\n", "no icons"},
    };
    for (const Bad& b : bad) {
        spit(path("bad.txt"), b.text);
        std::string e;
        EXPECT_EQ(run(std::string(MKICONS_PATH) + " " + path("bad.txt") + " " + path("B.QWL"), &e), 1)
            << b.text;
        EXPECT_NE(e.find(b.message), std::string::npos) << b.text << " -> " << e;
        EXPECT_FALSE(fs::exists(path("B.QWL")));
    }
}

// The desktop icon: a picture wider than high repeated down to a square, as
// it tiles the title screen, each pixel a block.
TEST_F(GfxTools, IconToolWritesAPictureAsASquarePngIcon) {
    spit(path("art.txt"), "icon Other 1 1\n7\nend\nicon Wide 2 1\n1F\nend\n");
    std::string err;
    const std::string tool = std::string(MKICONS_PATH) + " --png ";
    ASSERT_EQ(run(tool + "Wide 4 " + path("art.txt") + " " + path("icon.png"), &err), 0) << err;
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(kit_png_read(slurp(path("icon.png")), &w, &h, &px));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    const std::vector<uint8_t> row = {1, 1, 15, 15};
    std::vector<uint8_t> want;
    for (int y = 0; y < 4; ++y) want.insert(want.end(), row.begin(), row.end());
    EXPECT_EQ(px, want);

    struct Bad {
        std::string args;
        int status;
        const char* message;
    } bad[] = {
        {"Wide 3", 1, "a 3-pixel icon needs a whole multiple of 2 pixels"},
        {"Nope 4", 1, "has no icon Nope"},
        {"Wide 0", 2, "SIZE must be 1 to 1024 pixels"},
        {"Wide 4x", 2, "SIZE must be 1 to 1024 pixels"},
    };
    for (const Bad& b : bad) {
        std::string e;
        EXPECT_EQ(run(tool + b.args + " " + path("art.txt") + " " + path("bad.png"), &e), b.status) << b.args;
        EXPECT_NE(e.find(b.message), std::string::npos) << b.args << " -> " << e;
        EXPECT_FALSE(fs::exists(path("bad.png")));
    }
}

TEST(DiscIcons, LibraryHoldsTheArtInOrderAndTheKitLoadsIt) {
    std::vector<IconPicture> art, disc;
    ASSERT_EQ(parse_icon_art(slurp(ICON_ART), &art), "");
    const std::string lib = slurp(fs::path(BMC_DISC_DIR) / "install" / "INSTALL.QWL");
    ASSERT_EQ(read_icon_library(bytes_of(lib), &disc), "");
    ASSERT_EQ(disc.size(), art.size());
    for (size_t i = 0; i < art.size(); ++i) {
        EXPECT_EQ(disc[i].name, art[i].name);
        EXPECT_EQ(disc[i].width, art[i].width);
        EXPECT_EQ(disc[i].height, art[i].height);
        EXPECT_EQ(disc[i].pixels, art[i].pixels) << art[i].name;
    }
    ASSERT_GE(disc.size(), 8u);
    EXPECT_EQ(disc[0].name, "BMC-LOGO");
    EXPECT_EQ(disc[0].width, 64);
    EXPECT_EQ(disc[0].height, 32);
    // the OK button's faces: one text row high (14 pixels), six columns wide
    for (int i : {6, 7}) {
        EXPECT_EQ(disc[i].width, 48);
        EXPECT_EQ(disc[i].height, 14);
    }
    EXPECT_NE(disc[6].pixels, disc[7].pixels);

    // The kit takes the disc's files in the buffers the title screen has.
    host_init();
    ASSERT_EQ(host_set_drive('E', BMC_DISC_DIR), 0);
    static unsigned char icons[8000], font1[12000], font2[12000];
    EXPECT_EQ(kit_load_icons(1, "E:\\install\\install.qwl", icons, sizeof icons),
              static_cast<int>(disc.size()));
    ASSERT_EQ(kit_define_font(1, 14, 8, font1, sizeof font1), KIT_OK);
    ASSERT_EQ(kit_define_font(2, 14, 8, font2, sizeof font2), KIT_OK);
    EXPECT_EQ(kit_load_font(1, "E:\\INSTALL\\BOLD.F14"), KIT_OK);
    EXPECT_EQ(kit_load_font(2, "E:\\INSTALL\\FONT.F14"), KIT_OK);
    host_set_drive('E', nullptr);
}

}  // namespace
