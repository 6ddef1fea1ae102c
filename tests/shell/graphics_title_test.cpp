// The program in graphics mode, through the headless kit's frame buffer:
// the title screen against its reviewed reference picture, the OK button
// by key and by click, a menu item chosen by a click at a pixel, the font
// and icon failures, and the EGA's 350 rows.
//
// The reference picture is tests/shell/data/title_vga.png. After a change
// to the title screen that is meant, look at the new picture and take it:
//   BMC_UPDATE_REFERENCE=1 build/tests/shell/test_shell --gtest_filter='GraphicsTitle*'
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "program_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string slurp_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The frames the program waited on, as the user saw them.
struct Frame {
    std::vector<uint8_t> pixels;
    std::string text;  // the cells of the current grid
    int level = 0;
};
std::vector<Frame> waits;

void take_frame() {
    Frame f;
    int w = 0, h = 0;
    kit_headless_frame(&w, &h, &f.level, nullptr);
    f.pixels.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.pixels[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(kit_headless_pixel(x, y));
    f.text = kit_headless_dump();
    waits.push_back(f);
}

class GraphicsTitle : public ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        for (const char* f : {"BOLD.F14", "FONT.F14", "INSTALL.QWL"})
            fs::copy_file(fs::path(BMC_DISC_DIR) / "install" / f, disc / "install" / f,
                          fs::copy_options::overwrite_existing);
        start(KIT_ADAPTER_VGA);
    }
    void TearDown() override {
        kit_headless_set_wait_hook(nullptr);
        kit_headless_set_adapter(0);
        ProgramTest::TearDown();
    }
    static void start(int adapter) {
        kit_headless_select();
        kit_headless_set_adapter(adapter);
        kit_headless_set_wait_hook(take_frame);
        waits.clear();
        kit_init();
    }
    // Pixels of the frame that differ from the reference picture.
    static int differing(const Frame& f, const std::vector<uint8_t>& ref) {
        if (ref.size() != f.pixels.size()) return -1;
        int n = 0;
        for (size_t i = 0; i < ref.size(); ++i) n += ref[i] != f.pixels[i];
        return n;
    }
};

constexpr const char* REFERENCE = BMC_SOURCE_DIR "/tests/shell/data/title_vga.png";

TEST_F(GraphicsTitle, TitleScreenWithTheNoticeIsTheReviewedPicture) {
    kit_headless_push_key(KEY_ENTER);  // the notice's OK
    kit_headless_push_key(KEY_ESC);    // quits
    EXPECT_EQ(run({}), 0);
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(program_screen().settings.text_mode, 0);
    EXPECT_EQ(program_screen().settings.video_mode, 0x12);
    EXPECT_EQ(program_screen().bottom_row, 32);
    EXPECT_EQ(program_screen().menu_row, 11);
    EXPECT_EQ(program_screen().shadow_bit, 0);
    const Frame& notice = waits[0];
    EXPECT_EQ(notice.level, 63);  // faded in again before the wait
    EXPECT_NE(notice.text.find("A substantial effort has been made"), std::string::npos);
    EXPECT_NE(waits[1].text.find("Quit To Dos"), std::string::npos);
    EXPECT_EQ(kit_headless_ticks(), 5);  // the press shown on the OK button

    if (std::getenv("BMC_UPDATE_REFERENCE")) {
        fs::create_directories(fs::path(REFERENCE).parent_path());
        ASSERT_EQ(kit_write_png(REFERENCE, 640, 480, notice.pixels.data()), KIT_OK);
        GTEST_SKIP() << "reference picture written: " << REFERENCE;
    }
    int w = 0, h = 0;
    std::vector<uint8_t> ref;
    ASSERT_TRUE(kit_png_read(slurp_file(REFERENCE), &w, &h, &ref)) << REFERENCE;
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    EXPECT_EQ(differing(notice, ref), 0) << "see " << REFERENCE;
    // The tiles, the bold title and the status row, where the picture has them
    auto px = [&](int x, int y) { return notice.pixels[static_cast<size_t>(y) * 640 + x]; };
    EXPECT_EQ(px(4, 465), 1);  // status rows: blue
    EXPECT_EQ(px(4, 450), 8);  // row 56: dark grey
}

TEST_F(GraphicsTitle, TheOkButtonTakesAClickAndAMenuItemAClickAtItsPixel) {
    // The notice box: 9 lines of at most 61 characters at x1 = 8, rows 9..22
    // of the 14-row grid; OK at interior column 28, row 11: pixel
    // (8 * 8 + 28 * 8, (9 + 11) * 14) = (288, 280), 48 x 14.
    kit_headless_push_pixel_click(288 + 20, 280 + 6);
    // Quit To Dos: item 9 of the main menu, whose frame's corner is at
    // (27, 11): 0-based row 10 + 9 = 19 of the 14-row grid.
    kit_headless_push_pixel_click(27 * 8 + 24, 19 * 14 + 7);
    EXPECT_EQ(run({}), 0);
    ASSERT_EQ(waits.size(), 2u);         // the notice, then the menu: the click chose
    EXPECT_EQ(kit_headless_ticks(), 3);  // the pressed face shown by the kit
    EXPECT_EQ(kit_headless_pending(), 0);
    // the memory gauge is on the status rows of the 8x8 grid (row 58)
    ASSERT_EQ(kit_select_font(0), KIT_OK);
    EXPECT_EQ(kit_headless_row(58).substr(73, 6), "(400k)");
}

TEST_F(GraphicsTitle, AMissingOrShortFontEndsTheProgramWithExitCode1) {
    struct Case {
        const char* file;
        std::string bytes;  // "" = the file is removed
        const char* message;
    } cases[] = {{"BOLD.F14", "", "Can't Load Font BOLD.F14 from disk."},
                 {"FONT.F14", std::string("QW\x0E\x08", 4) + std::string(1000, '\0'),
                  "Can't Load Font FONT.F14 from disk."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path p = disc / "install" / c.file;
        const std::string keep = slurp_file(p.string());
        if (c.bytes.empty())
            fs::remove(p);
        else
            write(p, c.bytes);
        reset_program_state();
        start(KIT_ADAPTER_VGA);
        kit_headless_push_key(KEY_ESC);
        testing::internal::CaptureStdout();
        EXPECT_EQ(run({}), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(kit_headless_pending(), 1);  // no notice, no menu
        write(p, keep);
    }
}

TEST_F(GraphicsTitle, ABadIconLibraryIsReportedAndTheProgramGoesOn) {
    write(disc / "install" / "INSTALL.QWL", "IL\0\0\x05\0 short");
    kit_headless_push_key('x');        // the key the report waits for
    kit_headless_push_key(KEY_ENTER);  // the notice
    kit_headless_push_key(KEY_ESC);
    EXPECT_EQ(run({}), 0);
    ASSERT_GE(waits.size(), 3u);
    EXPECT_NE(waits[0].text.find("ICONLOAD ERROR:-10"), std::string::npos) << waits[0].text;
    EXPECT_NE(waits[1].text.find("A substantial effort"), std::string::npos);
    // the tiles could not be drawn: each said so in the background window
    kit_select_font(0);
    EXPECT_EQ(kit_headless_find("ICONPRINT2 RETURNS:-7"), 1) << kit_headless_dump();
}

TEST_F(GraphicsTitle, OnAnEgaTheScreensFitItsRows) {
    reset_program_state();
    start(KIT_ADAPTER_EGA);
    kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ESC);
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(program_screen().settings.video_mode, 0x10);
    EXPECT_EQ(program_screen().bottom_row, 22);
    ASSERT_GE(waits.size(), 2u);
    ASSERT_EQ(waits[0].pixels.size(), 640u * 350);
    // the whole notice and the whole menu are on the screen
    EXPECT_NE(waits[0].text.find("Ashgrove & Partners."), std::string::npos);
    EXPECT_NE(waits[1].text.find("Quit To Dos"), std::string::npos);
    EXPECT_EQ(waits[0].level, 63);  // no fades on an EGA
    // the status rows are the last four rows of the 8x8 grid
    EXPECT_EQ(waits[0].pixels[static_cast<size_t>(39 * 8 + 2) * 640 + 4], 8);
    EXPECT_EQ(waits[0].pixels[static_cast<size_t>(41 * 8 + 2) * 640 + 4] != 0, true);
    // After the notice: tiles wherever it was (nothing of its red left), the
    // first status row whole under the last tile row, and the 6 pixel rows
    // below the 8x8 grid in the status colour.
    const std::vector<uint8_t>& menu = waits[1].pixels;
    int red = 0, status_grey = 0, foot_blue = 0;
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint8_t c = menu[static_cast<size_t>(y) * 640 + x];
            red += c == 4;
            if (y >= 312 && y < 320) status_grey += c == 8;
            if (y >= 344) foot_blue += c == 1;
        }
    EXPECT_EQ(red, 0);
    EXPECT_EQ(status_grey, 8 * 640);
    EXPECT_EQ(foot_blue, 6 * 640);
}

// The full-screen windows of the features end on the last 8x14 row above
// the status rows; the status rows' dark grey bar meets them, with nothing
// of the tiles between, on the EGA's 350 rows as on the VGA's 480.
TEST_F(GraphicsTitle, FullScreenWindowsMeetTheStatusRows) {
    struct Case {
        const char* screen;
        std::vector<int> keys;
        const char* shown;  // a text of the full-screen window
    };
    const Case cases[] = {
        {"Information",
         {KEY_ENTER, 'I', 'C', KEY_ESC, KEY_ESC, KEY_ESC, KEY_ESC},
         "ABOUT THIS CD-ROM"},
        {"File Listings", {KEY_ENTER, 'F', KEY_ESC, KEY_ESC}, "Print File Listing Options"},
        {"Search & Copy", {KEY_ENTER, 'S', KEY_ESC, KEY_ESC}, "Search & Copy Options"},
    };
    for (const int adapter : {KIT_ADAPTER_EGA, KIT_ADAPTER_VGA})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.screen) +
                         (adapter == KIT_ADAPTER_EGA ? " on an EGA" : " on a VGA"));
            reset_program_state();
            fs::copy(BMC_DISC_DIR, disc,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            start(adapter);
            for (const int k : c.keys) kit_headless_push_key(k);
            EXPECT_EQ(run({}), 0);
            const int height = adapter == KIT_ADAPTER_EGA ? 350 : 480;
            const int window_foot = program_screen().bottom_row * 14;  // the first y below the windows
            const int grey_end = (height / 8 - 4) * 8 + 8;   // the end of the first status row
            EXPECT_EQ(window_foot, adapter == KIT_ADAPTER_EGA ? 308 : 448);
            const Frame* shown = nullptr;
            for (const Frame& f : waits)
                if (!shown && f.text.find(c.shown) != std::string::npos) shown = &f;
            ASSERT_NE(shown, nullptr);
            ASSERT_EQ(shown->pixels.size(), 640u * height);
            int not_grey = 0, first_y = -1;
            for (int y = window_foot; y < grey_end; ++y)
                for (int x = 0; x < 640; ++x)
                    if (shown->pixels[static_cast<size_t>(y) * 640 + x] != 8) {
                        ++not_grey;
                        if (first_y < 0) first_y = y;
                    }
            EXPECT_EQ(not_grey, 0) << "first at y = " << first_y;
            kit_restore_video(3);
        }
}

TEST_F(GraphicsTitle, AfterShellToDosTheGraphicsTitleIsDrawnAgainWithoutTheNotice) {
    const fs::path stub = root / "stub-shell";
    write(stub, "#!/bin/sh\nexit 0\n");
    ::chmod(stub.c_str(), 0755);
    const char* old_shell = std::getenv("SHELL");
    const std::string kept = old_shell ? old_shell : "";
    setenv("SHELL", stub.c_str(), 1);
    kit_headless_set_mouse(0);
    kit_headless_push_key(KEY_ENTER);  // notice
    kit_headless_push_key('h');        // Shell To Dos
    kit_headless_push_key(KEY_ESC);    // back on the title screen: quits
    testing::internal::CaptureStdout();
    const int rc = run({});
    testing::internal::GetCapturedStdout();
    if (old_shell)
        setenv("SHELL", kept.c_str(), 1);
    else
        unsetenv("SHELL");
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(waits.size(), 3u);  // notice, menu, menu after the shell
    const Frame& after = waits[2];
    ASSERT_EQ(after.pixels.size(), 640u * 480);
    EXPECT_EQ(after.text.find("A substantial effort"), std::string::npos);
    EXPECT_NE(after.text.find("Shell To Dos"), std::string::npos);
    // the tiles are back where the notice was, the status rows below
    const size_t at = static_cast<size_t>(200) * 640 + 100;  // under the notice, left of the menu
    EXPECT_EQ(waits[0].pixels[at], 4);
    EXPECT_EQ(after.pixels[at], waits[1].pixels[at]);
    EXPECT_NE(after.pixels[at], 4);
    EXPECT_EQ(after.pixels[static_cast<size_t>(465) * 640 + 4], 1);
    EXPECT_EQ(program_screen().settings.video_mode, 0x12);
}

}  // namespace
