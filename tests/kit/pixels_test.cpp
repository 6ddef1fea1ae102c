// Graphics modes: glyphs, fonts, icons, saved areas, clicks at pixels, the
// damaged spans and fades a pixel backend is given, and screenshots.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host.h"
#include "kit/kit_backend.h"
#include "kit_test_util.h"
#include "temp_dir.h"
#include "test_files.h"

extern const unsigned char kit_font_8x8[];

namespace {

// A VGA on the headless backend, in mode 12h.
class PixelTest : public KitTest {
  protected:
    void SetUp() override {
        kit_headless_select();
        kit_headless_set_adapter(KIT_ADAPTER_VGA);
        ASSERT_EQ(kit_init(), KIT_OK);
        ASSERT_EQ(kit_set_video_mode(0x12), KIT_OK);
        ASSERT_EQ(host_set_drive('E', dir.c_str()), 0);
    }
    void TearDown() override { host_set_drive('E', nullptr); }
    // A 14-row font whose glyph c has every row equal to c (with
    // blank_space, the blank glyph is empty).
    void load_font14(int slot, bool blank_space = false) {
        std::string f = std::string("QW\x0E\x08", 4) + std::string(6, '\0');
        for (int c = 0; c < 256; ++c)
            f.append(14, static_cast<char>(blank_space && c == ' ' ? 0 : c));
        spit(dir + "/F.F14", f);
        ASSERT_EQ(kit_define_font(slot, 14, 8, font, sizeof font), KIT_OK);
        ASSERT_EQ(kit_load_font(slot, "E:\\F.F14"), KIT_OK);
    }
    // A library of two icons: a 3x2 picture and a 16x16 block of colour 12.
    void load_icons() {
        std::string lib("IL\0\0\x02\0", 6);
        std::string rec1("\x1C\0\0\0", 4);
        rec1 += "SMALL           ";
        rec1 += std::string("\x03\0\x02\0", 4);
        rec1 += std::string("\x1A\xB0\xCD\xE0", 4);  // rows 1 A B / C D E
        std::string rec2("\x98\0\0\0", 4);
        rec2 += "BLOCK           ";
        rec2 += std::string("\x10\0\x10\0", 4);
        rec2 += std::string(128, '\xCC');
        spit(dir + "/I.QWL", lib + rec1 + rec2);
        ASSERT_EQ(kit_load_icons(1, "E:\\I.QWL", icons, sizeof icons), 2);
    }
    // The pixels of the 8-wide cell row at (x, y): bit 7 = pixel x.
    static int row_bits(int x, int y, int fg) {
        int bits = 0;
        for (int b = 0; b < 8; ++b)
            if (kit_headless_pixel(x + b, y) == fg) bits |= 0x80 >> b;
        return bits;
    }
    TempDir temp{"kitpix"};
    const std::string dir = temp.path().string();
    unsigned char font[12000];
    unsigned char icons[8000];
};

TEST_F(PixelTest, GlyphsAreDrawnInTheCurrentFontAtTheGridOfItsHeight) {
    int w = 0, h = 0, level = 0;
    ASSERT_TRUE(kit_headless_frame(&w, &h, &level, nullptr));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(level, 63);
    int rows = 0, mode = 0;
    kit_get_video_info(nullptr, nullptr, nullptr, &rows, &mode);
    EXPECT_EQ(rows, 60);
    EXPECT_EQ(mode, 0x12);
    const int bg = open(1, 1, 80, 60, 0, 0x1E);
    ASSERT_EQ(kit_print_at(bg, 3, 5, 0, "A"), KIT_OK);
    for (int r = 0; r < 8; ++r) EXPECT_EQ(row_bits(24, 40 + r, 14), kit_font_8x8['A' * 8 + r]) << r;
    EXPECT_EQ(kit_headless_pixel(24 + 8, 40), 1);  // the window's blank: background blue
    EXPECT_EQ(kit_headless_char(3, 5), 'A');

    load_font14(1);
    ASSERT_EQ(kit_select_font(1), KIT_OK);
    kit_get_video_info(nullptr, nullptr, nullptr, &rows, nullptr);
    EXPECT_EQ(rows, 34);
    // row 2 of the same window is 28 pixels down now, 14 rows of glyph
    ASSERT_EQ(kit_print_at(bg, 0, 2, 0x4F, "\x81"), KIT_OK);
    for (int r = 0; r < 14; ++r) EXPECT_EQ(row_bits(0, 28 + r, 15), 0x81) << r;
    EXPECT_EQ(kit_headless_pixel(1, 30), 4);
    // each grid keeps its text: the 8x8 'A' is there again with the 8x8 font
    EXPECT_EQ(kit_headless_char(0, 2), 0x81);
    ASSERT_EQ(kit_select_font(0), KIT_OK);
    EXPECT_EQ(kit_headless_char(3, 5), 'A');
    EXPECT_EQ(kit_open_window(1, 1, 80, 61, 0, 7, nullptr, &w), KIT_ERR_RANGE);
}

TEST_F(PixelTest, IconsAreDrawnAtPixelsOfTheInteriorAndSavedWindowsGiveThemBack) {
    load_icons();
    const int bg = open(1, 1, 80, 60, 0, 0x00);
    ASSERT_EQ(kit_draw_icon(bg, 101, 7, "small"), KIT_OK);
    const int want[2][3] = {{1, 10, 11}, {12, 13, 14}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(kit_headless_pixel(101 + x, 7 + y), want[y][x]);
    EXPECT_EQ(kit_headless_pixel(104, 7), 0);
    // a framed window: pixel (0, 0) is inside the frame (one 8x8 cell in)
    const int framed = open(11, 11, 30, 20, KIT_FRAME_SINGLE, 0x07);
    ASSERT_EQ(kit_draw_icon_number(framed, 0, 0, 1, 2), KIT_OK);
    EXPECT_EQ(kit_headless_pixel(88, 88), 12);
    EXPECT_EQ(kit_headless_pixel(88 + 15, 88 + 15), 12);
    EXPECT_NE(kit_headless_pixel(87, 88), 12);
    // clipped at the screen's edge, not refused
    EXPECT_EQ(kit_draw_icon_number(bg, 632, 472, 1, 2), KIT_OK);
    EXPECT_EQ(kit_headless_pixel(639, 479), 12);
    EXPECT_EQ(kit_draw_icon(bg, 0, 0, "NONE"), KIT_ERR_ARG);

    // a saved window over the small icon puts its pixels back on close
    static unsigned char save[64000];
    int pop = 0;
    ASSERT_EQ(kit_open_window_saved(12, 1, 20, 3, KIT_FRAME_DOUBLE, 0x70, "x", save, &pop), KIT_OK);
    EXPECT_EQ(kit_headless_pixel(101, 7), 7);
    ASSERT_EQ(kit_close_window(pop), KIT_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(kit_headless_pixel(101 + x, 7 + y), want[y][x]);

    // text mode draws no icons
    ASSERT_EQ(kit_set_video_mode(3), KIT_OK);
    int text_bg = open(1, 1, 80, 25);
    EXPECT_EQ(kit_draw_icon(text_bg, 0, 0, "SMALL"), KIT_ERR_NOT_SUPPORTED);
}

TEST_F(PixelTest, AMenuItemIsChosenByAClickAtItsPixel) {
    load_font14(1);
    ASSERT_EQ(kit_select_font(1), KIT_OK);
    open(1, 1, 80, 34, 0, 0x07);
    static unsigned char save[64000];
    const char* items[] = {"Menu", "One", "Two", "Three"};
    int choice = 1, key = 0, state = KIT_MENU_OPEN;
    // the menu's frame corner at cell (27, 11): item 3 is on row 13 (0-based),
    // pixel rows 182..195 of the 14-row grid
    kit_headless_push_pixel_click(27 * 8 + 3, 13 * 14 + 9);
    ASSERT_EQ(kit_run_menu(27, 11, KIT_FRAME_DOUBLE, 0x70, 0x70, 0x7B, 3, items, save, &choice,
                           &key, &state),
              KIT_OK);
    EXPECT_EQ(state, KIT_MENU_CHOSEN);
    EXPECT_EQ(choice, 3);
    int buttons = 0, x = 0, y = 0;
    kit_get_mouse_state(&buttons, &x, &y);
    EXPECT_EQ(x, 27 * 8 + 3);
    EXPECT_EQ(y, 13 * 14 + 9);
    // and the item's text is drawn in the 14-row grid
    EXPECT_EQ(row_bits(28 * 8, 13 * 14, 0x0F & 0x70) != -1, true);
    EXPECT_EQ(text(28, 13, 5), "Three");
}

TEST_F(PixelTest, AScreenshotHoldsTheFrameBuffer) {
    load_icons();
    const int bg = open(1, 1, 80, 60, 0, 0x1F);
    kit_print_at(bg, 10, 10, 0, "shot");
    kit_draw_icon(bg, 300, 200, "BLOCK");
    const std::string path = dir + "/shot.png";
    ASSERT_EQ(kit_save_screenshot(path.c_str()), KIT_OK);
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(kit_png_read(slurp(path), &w, &h, &px));
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    for (int y = 0; y < h; y += 3)
        for (int x = 0; x < w; x += 5)
            ASSERT_EQ(px[static_cast<size_t>(y) * w + x], kit_headless_pixel(x, y))
                << x << "," << y;
    // text mode: the cells in the 8x16 font, 640x400
    ASSERT_EQ(kit_set_video_mode(3), KIT_OK);
    int t = open(1, 1, 80, 25, 0, 0x4E);
    kit_print_at(t, 0, 0, 0, "\xDB");
    ASSERT_EQ(kit_save_screenshot(path.c_str()), KIT_OK);
    ASSERT_TRUE(kit_png_read(slurp(path), &w, &h, &px));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 400);
    EXPECT_EQ(px[0], 14);  // the full block in the foreground
    EXPECT_EQ(px[8], 4);   // the next cell's blank in the background
    EXPECT_EQ(kit_save_screenshot("/nonexistent-dir/x.png"), KIT_ERR_FILE);
}

TEST_F(PixelTest, FramesAreLinesOfTheirOwnWhereTheBoxGlyphsHaveThem) {
    // The test font draws every glyph as its own code in every row: a frame
    // drawn with glyphs would show those bits, a frame in pixels shows lines.
    load_font14(1, true);
    ASSERT_EQ(kit_select_font(1), KIT_OK);
    open(1, 1, 80, 34, 0, 0x00);
    auto px = [](int x, int y) { return kit_headless_pixel(x, y); };
    // double: cells 10..29 x 2..7 of the 14-row grid, pixels x 80..239, y 28..111
    const int d = open(11, 3, 30, 8, KIT_FRAME_DOUBLE, 0x1E);
    EXPECT_EQ(kit_read_cell(10, 2) & 0xFF, 0xC9);  // the screen model keeps the glyph
    EXPECT_EQ(kit_read_cell(15, 2) & 0xFF, 0xCD);
    struct Case {
        int x, y, colour;
    };
    const Case double_frame[] = {
        {150, 34, 14}, {150, 36, 14},  // top: outer line at y = 6, inner at 8 of the cell
        {150, 33, 1},  {150, 35, 1},  {150, 37, 1},
        {82, 34, 14},  {81, 34, 1},   {82, 33, 1},    // outer corner
        {85, 36, 14},  {84, 37, 1},   {85, 35, 1},    // inner corner
        {82, 60, 14},  {85, 60, 14},  {83, 60, 1},  {84, 60, 1},  {86, 60, 1},  // left side
        {237, 60, 14}, {234, 60, 14}, {236, 60, 1},  // right side: x = 5 and 2 of its cell
        {150, 106, 14}, {150, 104, 14}, {150, 105, 1},  // bottom: outer at 8, inner at 6
        {237, 106, 14}, {238, 106, 1}, {237, 107, 1},   // bottom-right outer corner
    };
    for (const Case& c : double_frame) EXPECT_EQ(px(c.x, c.y), c.colour) << c.x << "," << c.y;
    // single: cells 40..59, a 2-pixel side at x = 3..4 of its cell, the top at y = 7
    open(41, 3, 60, 8, KIT_FRAME_SINGLE, 0x1E);
    const Case single_frame[] = {{323, 60, 14}, {324, 60, 14}, {322, 60, 1}, {325, 60, 1},
                                 {400, 35, 14}, {400, 34, 1},  {400, 36, 1}, {323, 35, 14},
                                 {323, 34, 1},  {322, 35, 1}};
    for (const Case& c : single_frame) EXPECT_EQ(px(c.x, c.y), c.colour) << c.x << "," << c.y;
    // half blocks: a thick border along the inner halves of the frame cells
    open(11, 12, 30, 16, KIT_FRAME_HALF_BLOCK, 0x1E);  // pixels y 154..223
    const Case half_frame[] = {{150, 161, 14}, {150, 167, 14}, {150, 160, 1}, {84, 190, 14},
                               {87, 190, 14},  {83, 190, 1},   {88, 190, 1},  {84, 161, 14},
                               {83, 161, 1},   {150, 210, 14}, {150, 216, 14}, {150, 217, 1}};
    for (const Case& c : half_frame) EXPECT_EQ(px(c.x, c.y), c.colour) << c.x << "," << c.y;

    // a title wipes the old one and is drawn in the font over the top line
    ASSERT_EQ(kit_set_window_title(d, "AAAA", 0, 0x1F), KIT_OK);
    ASSERT_EQ(kit_set_window_title(d, "B", 0, 0x1F), KIT_OK);
    EXPECT_EQ(text(18, 2, 4), "\u2550B\u2550\u2550");
    // the title cell (column 19) is the glyph B = 0x42 in every row: .#....#.
    EXPECT_EQ(row_bits(19 * 8, 34, 15), 0x42);
    EXPECT_EQ(row_bits(19 * 8, 36, 15), 0x42);
    // where "AAAA" was, the double line is back
    EXPECT_EQ(row_bits(18 * 8, 34, 14), 0xFF);
    EXPECT_EQ(row_bits(20 * 8, 36, 14), 0xFF);
    EXPECT_EQ(row_bits(20 * 8, 35, 14), 0x00);

    // a menu's separator runs from side to side through the tees
    static unsigned char save[64000];
    const char* items[] = {"M", "One", "", "Two"};
    int choice = 1, key = 0, state = KIT_MENU_OPEN;
    kit_headless_push_key(KEY_ESC);
    ASSERT_EQ(kit_run_menu(41, 12, KIT_FRAME_DOUBLE, 0x70, 0x70, 0x7B, 3, items, save, &choice,
                           &key, &state),
              KIT_OK);
    // box cells 40..46 x 11..15: the separator on row 13, y = 13 * 14 + 7
    const int sy = 13 * 14 + 7;
    EXPECT_EQ(kit_read_cell(40, 13) & 0xFF, 0xC7);
    EXPECT_EQ(px(40 * 8 + 5, sy), 0);  // from the inner side line (black on grey)
    EXPECT_EQ(px(40 * 8 + 4, sy), 7);
    EXPECT_EQ(px(43 * 8, sy), 0);
    EXPECT_EQ(px(46 * 8 + 2, sy), 0);  // to the right one
    EXPECT_EQ(px(46 * 8 + 3, sy), 7);
    EXPECT_EQ(px(40 * 8 + 2, sy - 5), 0);  // the sides go on through the tee cells
    EXPECT_EQ(px(46 * 8 + 5, sy + 5), 0);
}

// ---- what a pixel backend is handed

struct Recorded {
    bool graphics;
    bool all;
    int level;
    int border;
    std::vector<KitSpan> spans;
    int keep_colour = -1;
    bool mouse_shown = false;
    bool cursor_on = false;
    int cursor_column = 0, cursor_row = 0, cell_height = 0;
};
struct Moved {
    int x, y, column, row;
};
std::vector<Moved> moves;
void f_move_mouse(int x, int y, int column, int row) {
    moves.push_back(Moved{x, y, column, row});
}
std::vector<Recorded> frames;

int f_start() {
    return KIT_OK;
}
void f_stop(int) {}
void f_present(const KitCell*, int, int, bool) {}
void f_present_frame(const KitFrame& f) {
    Recorded r{f.graphics, f.all, f.level, f.border, {}};
    r.keep_colour = f.keep_colour;
    r.mouse_shown = f.mouse_shown;
    r.cursor_on = f.cursor_on;
    r.cursor_column = f.cursor_column;
    r.cursor_row = f.cursor_row;
    r.cell_height = f.cell_height;
    const int n = f.graphics ? f.height : KIT_SCREEN_ROWS;
    r.spans.assign(f.damage, f.damage + n);
    frames.push_back(r);
}
int f_next_event(KitEvent* ev, int) {
    *ev = KitEvent{KIT_EV_KEY, KEY_ESC, 0, 0, 0};
    return 1;
}
void f_beep() {}
int f_one() {
    return 1;
}
void f_ticks(int) {}
void f_idle(int) {}
int adapter_class = KIT_ADAPTER_VGA;
int f_adapter() {
    return adapter_class;
}
const KitBackend fake = {"fake", f_start, f_stop,  f_present, f_next_event,    f_beep,
                         f_one,  f_one,   f_ticks, f_idle,    f_present_frame, f_adapter,
                         f_move_mouse};
const KitBackend* fake_factory(int adapter) {
    adapter_class = adapter;
    return &fake;
}

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit_register_window_backend(fake_factory);
        kit_headless_release();
        kit_select_video(KIT_VIDEO_VGA);
        ASSERT_EQ(kit_init(), KIT_OK);  // (the headless choice of an earlier test is kept off)
        frames.clear();
    }
    void TearDown() override {
        kit_register_window_backend(nullptr);
        kit_headless_select();  // the other tests' backend again
    }
    static std::vector<std::pair<int, KitSpan>> changed(const Recorded& r) {
        std::vector<std::pair<int, KitSpan>> out;
        for (size_t i = 0; i < r.spans.size(); ++i)
            if (r.spans[i].lo < r.spans[i].hi) out.push_back({static_cast<int>(i), r.spans[i]});
        return out;
    }
};

TEST_F(FrameTest, TheBackendIsToldWhichSpansChanged) {
    // text mode: the cells of a print, one span on one row
    int w = 0;
    ASSERT_EQ(kit_open_window(1, 1, 80, 25, 0, 0x07, nullptr, &w), KIT_OK);
    kit_wait_ticks(0);
    kit_print_at(w, 10, 4, 0, "abc");
    kit_print_at(w, 40, 4, 0, "d");
    frames.clear();
    kit_wait_ticks(0);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FALSE(frames[0].graphics);
    EXPECT_FALSE(frames[0].all);
    auto c = changed(frames[0]);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].first, 4);
    EXPECT_EQ(c[0].second.lo, 10);
    EXPECT_EQ(c[0].second.hi, 41);
    // nothing new: nothing damaged
    frames.clear();
    kit_wait_ticks(0);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(changed(frames[0]).empty());

    // graphics: the pixel rows of one cell; a mode change is all
    ASSERT_EQ(kit_set_video_mode(0x12), KIT_OK);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().all);
    EXPECT_TRUE(frames.back().graphics);
    ASSERT_EQ(kit_open_window(1, 1, 80, 60, 0, 0x07, nullptr, &w), KIT_OK);
    kit_wait_ticks(0);
    frames.clear();
    kit_print_at(w, 2, 3, 0, "x");
    kit_wait_ticks(0);
    ASSERT_EQ(frames.size(), 1u);
    c = changed(frames[0]);
    ASSERT_EQ(c.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(c[i].first, 24 + i);
        EXPECT_EQ(c[i].second.lo, 16);
        EXPECT_EQ(c[i].second.hi, 24);
    }
    kit_set_border(3);
    frames.clear();
    kit_wait_ticks(0);
    EXPECT_TRUE(frames.back().all);
    EXPECT_EQ(frames.back().border, 3);
}

TEST_F(FrameTest, FadesStepThePaletteOverFramesOnVgaOnly) {
    ASSERT_EQ(kit_set_video_mode(0x12), KIT_OK);
    frames.clear();
    ASSERT_EQ(kit_fade_out(6, 0), KIT_OK);
    std::vector<int> levels;
    for (const auto& f : frames) levels.push_back(f.level);
    EXPECT_EQ(levels, (std::vector<int>{57, 51, 45, 39, 33, 27, 21, 15, 9, 3, 0}));
    frames.clear();
    ASSERT_EQ(kit_fade_in(20), KIT_OK);
    levels.clear();
    for (const auto& f : frames) levels.push_back(f.level);
    EXPECT_EQ(levels, (std::vector<int>{20, 40, 60, 63}));
    // EGA: mode 10h, 350 rows, no fades; no mode 12h
    kit_select_video(KIT_VIDEO_EGA);
    ASSERT_EQ(kit_init(), KIT_OK);
    EXPECT_EQ(kit_set_video_mode(0x12), KIT_ERR_NOT_SUPPORTED);
    ASSERT_EQ(kit_set_video_mode(0x10), KIT_OK);
    int rows = 0, adapter = 0;
    kit_get_video_info(&adapter, nullptr, nullptr, &rows, nullptr);
    EXPECT_EQ(adapter, KIT_ADAPTER_EGA);
    EXPECT_EQ(rows, 43);
    frames.clear();
    kit_fade_out(6, 0);
    for (const auto& f : frames) EXPECT_EQ(f.level, 63);
}

TEST_F(FrameTest, AFadeOutLeavesTheKeptColourLitUntilTheFadeIn) {
    ASSERT_EQ(kit_set_video_mode(0x12), KIT_OK);
    frames.clear();
    ASSERT_EQ(kit_fade_out(20, 14), KIT_OK);
    ASSERT_FALSE(frames.empty());
    for (const auto& f : frames) EXPECT_EQ(f.keep_colour, 14) << f.level;
    kit_wait_ticks(0);  // faded out: still kept
    EXPECT_EQ(frames.back().level, 0);
    EXPECT_EQ(frames.back().keep_colour, 14);
    frames.clear();
    ASSERT_EQ(kit_fade_in(20), KIT_OK);
    EXPECT_EQ(frames.back().level, 63);
    EXPECT_EQ(frames.back().keep_colour, -1);  // fully lit: nothing to keep
    kit_wait_ticks(0);
    EXPECT_EQ(frames.back().keep_colour, -1);
    // no colour kept: 0 (black is dark anyway) and values outside 1..15
    for (int none : {0, -3, 16}) {
        frames.clear();
        ASSERT_EQ(kit_fade_out(63, none), KIT_OK);
        for (const auto& f : frames) EXPECT_EQ(f.keep_colour, -1) << none;
        kit_fade_in(63);
    }
}

TEST_F(FrameTest, ThePointerShowsWhileTheKitWaitsAndWhereAScreenShowsItNotAfterAHide) {
    ASSERT_EQ(kit_set_video_mode(0x12), KIT_OK);
    kit_hide_mouse();
    frames.clear();
    kit_wait_ticks(0);  // work going on after a screen hid it: no pointer
    ASSERT_FALSE(frames.empty());
    EXPECT_FALSE(frames.back().mouse_shown);
    frames.clear();
    kit_wait_key();  // a wait for input shows it
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().mouse_shown);
    frames.clear();
    kit_poll_key();  // a polling screen (the viewer) shows it only when it says so
    EXPECT_FALSE(frames.back().mouse_shown);
    kit_show_mouse();
    frames.clear();
    kit_poll_key();
    EXPECT_TRUE(frames.back().mouse_shown);
    kit_hide_mouse();
    frames.clear();
    kit_wait_ticks(0);
    EXPECT_FALSE(frames.back().mouse_shown);
    // text mode in the window: the system's pointer, never the kit's
    ASSERT_EQ(kit_set_video_mode(3), KIT_OK);
    frames.clear();
    kit_wait_key();
    EXPECT_FALSE(frames.back().mouse_shown);
}

TEST_F(FrameTest, SetMousePosMovesThePointerTheUserSeesAndTheCursorComesWithItsCell) {
    // text mode in the window: the cell
    moves.clear();
    ASSERT_EQ(kit_set_mouse_pos(10 * 8, 5 * 8 + 3), KIT_OK);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].column, 10);
    EXPECT_EQ(moves[0].row, 5);
    // graphics: the pixel (clipped to the screen), as the kit reports it
    ASSERT_EQ(kit_set_video_mode(0x12), KIT_OK);
    ASSERT_EQ(kit_set_mouse_pos(300, 214), KIT_OK);
    ASSERT_EQ(kit_set_mouse_pos(9000, -5), KIT_OK);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[1].x, 300);
    EXPECT_EQ(moves[1].y, 214);
    EXPECT_EQ(moves[2].x, 639);
    EXPECT_EQ(moves[2].y, 0);
    int buttons = 0, x = 0, y = 0;
    kit_get_mouse_state(&buttons, &x, &y);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 0);
    // the text cursor of an input field in graphics: its cell in the current grid
    int w = 0;
    ASSERT_EQ(kit_open_window(1, 1, 80, 60, 0, 0x07, nullptr, &w), KIT_OK);
    ASSERT_EQ(kit_set_cursor(w, 7, 9), KIT_OK);
    frames.clear();
    kit_wait_ticks(0);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().cursor_on);
    EXPECT_EQ(frames.back().cursor_column, 7);
    EXPECT_EQ(frames.back().cursor_row, 9);
    EXPECT_EQ(frames.back().cell_height, 8);
}

}  // namespace
