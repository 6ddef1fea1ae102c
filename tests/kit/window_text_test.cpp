// Windows, frames, shadows, save buffers and text output of the kit.
#include "kit_test_util.h"

namespace {

using WindowTest = KitTest;

TEST_F(WindowTest, FrameTitleAndShadowAreDrawnInTheWindowAttribute) {
    int h = open(11, 5, 30, 10, 2 | KIT_SHADOW, 0x1E, "Title");
    ASSERT_GE(h, 1);
    // 1-based corners: the frame's top-left cell is screen (10, 4) 0-based.
    EXPECT_EQ(text(10, 4, 20), "╔══════Title═══════╗");
    EXPECT_EQ(text(10, 9, 20), "╚══════════════════╝");
    EXPECT_EQ(kit_headless_char(10, 5), 0xBA);
    EXPECT_EQ(kit_headless_attr(15, 4), 0x1E);
    // Interior (0, 0) is screen (11, 5).
    ASSERT_EQ(kit_print_at(h, 0, 0, 0, "x"), KIT_OK);
    EXPECT_EQ(kit_headless_char(11, 5), 'x');
    EXPECT_EQ(kit_headless_attr(11, 5), 0x1E);
    // Shadow: one column right from the second row, one row below from the
    // second column, characters kept.
    EXPECT_EQ(kit_headless_attr(30, 5), 0x08);
    EXPECT_EQ(kit_headless_attr(30, 10), 0x08);
    EXPECT_EQ(kit_headless_attr(11, 10), 0x08);
    EXPECT_EQ(kit_headless_attr(30, 4), 0x07);
    EXPECT_EQ(kit_headless_attr(10, 10), 0x07);
}

TEST_F(WindowTest, LineSetsOfTheFrameStyles) {
    struct Case {
        int frame;
        const char* top;
    } cases[] = {{1, "┌──┐"}, {2, "╔══╗"}, {3, "╒══╕"}, {4, "╓──╖"}, {8, "╒══╕"}};
    for (const Case& c : cases) {
        int h = open(1, 1, 4, 3, c.frame);
        EXPECT_EQ(text(0, 0, 4), c.top) << "frame " << c.frame;
        kit_release_window(h);
    }
    int h = open(1, 1, 4, 3, 8);
    EXPECT_EQ(text(0, 2, 4), "└──┘");
    kit_release_window(h);
}

TEST_F(WindowTest, HandlesArePickedAndRefusedAsDocumented) {
    int a = open(1, 1, 10, 5);
    EXPECT_EQ(a, 1);
    int b = 7;  // a free handle asked for is used
    ASSERT_EQ(kit_open_window(1, 1, 10, 5, 0, 7, nullptr, &b), KIT_OK);
    EXPECT_EQ(b, 7);
    int c = 7;  // a handle in use makes the kit pick a free one
    ASSERT_EQ(kit_open_window(1, 1, 10, 5, 0, 7, nullptr, &c), KIT_OK);
    EXPECT_EQ(c, 2);
    int bad = 5;
    EXPECT_EQ(kit_open_window(0, 1, 10, 5, 0, 7, nullptr, &bad), KIT_ERR_RANGE);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(kit_open_window(1, 1, 81, 5, 0, 7, nullptr, &bad), KIT_ERR_RANGE);
    for (int i = 0; i < KIT_MAX_WINDOWS - 3; ++i) open(1, 1, 2, 2);
    int full = 0;
    EXPECT_EQ(kit_open_window(1, 1, 2, 2, 0, 7, nullptr, &full), KIT_ERR_NO_HANDLE);
    EXPECT_EQ(full, 0);
    // calls on an invalid handle fail and draw nothing
    std::string before = kit_headless_dump_attrs();
    EXPECT_EQ(kit_print_at(0, 0, 0, 0x70, "zz"), KIT_ERR_HANDLE);
    EXPECT_EQ(kit_close_window(0), KIT_ERR_HANDLE);
    EXPECT_EQ(kit_headless_dump_attrs(), before);
}

TEST_F(WindowTest, SavedWindowPutsBackTheScreenReleaseLeavesThePicture) {
    int bg = open(1, 1, 80, 25, 0, 0x01);
    kit_fill_area(bg, 0, 0, 79, 24, 0xB1, 0x01);
    kit_print_at(bg, 3, 6, 0x4E, "under the window");
    std::string before = kit_headless_dump_attrs();
    char save[64];
    int h = 0;
    ASSERT_EQ(kit_open_window_saved(2, 5, 40, 12, 2 | KIT_SHADOW, 0x70, "Pop", save, &h), KIT_OK);
    kit_print_at(h, 1, 1, 0, "inside");
    ASSERT_NE(kit_headless_dump_attrs(), before);
    ASSERT_EQ(kit_close_window(h), KIT_OK);
    EXPECT_EQ(kit_headless_dump_attrs(), before);  // shadow cells included
    EXPECT_EQ(kit_close_window(h), KIT_ERR_HANDLE);

    int r = 0;
    ASSERT_EQ(kit_open_window(2, 5, 40, 12, 1, 0x70, nullptr, &r), KIT_OK);
    std::string drawn = kit_headless_dump_attrs();
    ASSERT_EQ(kit_release_window(r), KIT_OK);
    EXPECT_EQ(kit_headless_dump_attrs(), drawn);

    int n = 3;
    EXPECT_EQ(kit_open_window_saved(2, 5, 40, 12, 2, 0x70, nullptr, nullptr, &n), KIT_ERR_NO_SAVE);
    EXPECT_EQ(n, 0);
}

TEST_F(WindowTest, TitleCanBeRewrittenCentredOrAtAPosition) {
    int h = open(1, 1, 20, 5, 2, 0x06, "Old title");
    ASSERT_EQ(kit_set_window_title(h, "New", 0, 0x70), KIT_OK);
    EXPECT_EQ(text(0, 0, 20), "╔═══════New════════╗");
    EXPECT_EQ(kit_headless_attr(8, 0), 0x70);
    ASSERT_EQ(kit_set_window_title(h, "Left", 1, 0), KIT_OK);
    EXPECT_EQ(text(0, 0, 20), "╔Left══════════════╗");
    int plain = open(1, 10, 20, 12, 0);
    EXPECT_EQ(kit_set_window_title(plain, "x", 0, 0), KIT_ERR_ARG);
}

using TextTest = KitTest;

TEST_F(TextTest, PrintActsOnTabTildeAndNewLineAndDrawsOtherBytesAsGlyphs) {
    int h = open(1, 1, 40, 10, 1, 0x07);
    // interior is 38 x 8 at screen (1, 1)
    ASSERT_EQ(kit_print_at(h, 2, 0, 0, "a\tb~c\nd"), KIT_OK);
    EXPECT_EQ(kit_headless_char(3, 1), 'a');
    EXPECT_EQ(kit_headless_char(9, 1), 'b');  // interior column 8
    EXPECT_EQ(kit_headless_char(3, 2), 'c');  // new row at the starting column
    EXPECT_EQ(kit_headless_char(3, 3), 'd');
    // Bytes of a document are glyphs, never terminal controls.
    ASSERT_EQ(kit_print_at(h, 0, 5, 0, "\x01\x1B\xFB\x07\x08"), KIT_OK);
    EXPECT_EQ(text(1, 6, 5), "☺←√•◘");
    // Glyph printing does not act on control characters at all.
    ASSERT_EQ(kit_print_glyphs_at(h, 0, 6, 0, "~\t\n"), KIT_OK);
    EXPECT_EQ(text(1, 7, 3), "~○◙");
}

TEST_F(TextTest, WrapContinuesAtTheStartingColumnAndScrollsOnTheLastRow) {
    int h = open(1, 1, 12, 5, 1, 0x07);  // interior 10 x 3
    ASSERT_EQ(kit_print_at(h, 1, 0, 0, "0123456789AB"), KIT_OK);
    EXPECT_EQ(text(1, 1, 10), " 012345678");
    EXPECT_EQ(text(1, 2, 10), " 9AB      ");
    ASSERT_EQ(kit_print_at(h, 0, 2, 0, "xxxxxxxxxxYY"), KIT_OK);
    // the wrap on the last row scrolled the interior up one row
    EXPECT_EQ(text(1, 1, 10), " 9AB      ");
    EXPECT_EQ(text(1, 2, 10), "xxxxxxxxxx");
    EXPECT_EQ(text(1, 3, 10), "YY        ");
    // the frame was not scrolled
    EXPECT_EQ(text(0, 0, 12), "┌──────────┐");

    ASSERT_EQ(kit_set_window_flag(h, KIT_WINDOW_NO_WRAP), KIT_OK);
    kit_clear_window(h);
    ASSERT_EQ(kit_print_at(h, 5, 0, 0, "abcdefgh~ij"), KIT_OK);
    EXPECT_EQ(text(1, 1, 10), "     abcde");
    EXPECT_EQ(text(1, 2, 10), "     ij   ");
    EXPECT_EQ(kit_print_at(h, 10, 0, 0, "x"), KIT_ERR_RANGE);
    EXPECT_EQ(kit_print_at(h, 0, 3, 0, "x"), KIT_ERR_RANGE);
}

TEST_F(TextTest, CodesCentringFillAndScrolling) {
    int h = open(1, 1, 20, 6, 0, 0x07);
    ASSERT_EQ(kit_print_codes_at(h, 0, 0, 0x07, "a~1Fb~~c~d"), KIT_OK);
    EXPECT_EQ(text(0, 0, 4), "ab~c");
    EXPECT_EQ(kit_headless_attr(0, 0), 0x07);
    EXPECT_EQ(kit_headless_attr(1, 0), 0x1F);
    EXPECT_EQ(kit_headless_char(0, 1), 'd');
    ASSERT_EQ(kit_print_centred(h, 2, 0x70, "ORV"), KIT_OK);
    EXPECT_EQ(text(8, 2, 3), "ORV");
    EXPECT_EQ(kit_headless_attr(8, 2), 0x70);
    ASSERT_EQ(kit_fill_area(h, 18, 4, 99, 99, 0xB1, 0x01), KIT_OK);  // clipped to the window
    EXPECT_EQ(text(18, 5, 2), "▒▒");
    EXPECT_EQ(kit_headless_char(20, 5), ' ');
    ASSERT_EQ(kit_scroll_window(h, 1), KIT_OK);  // down: row 0 moves to row 1
    EXPECT_EQ(text(0, 1, 2), "ab");
    EXPECT_EQ(kit_headless_char(0, 0), ' ');
    ASSERT_EQ(kit_scroll_window(h, 0), KIT_OK);
    EXPECT_EQ(text(0, 0, 2), "ab");
}

TEST_F(TextTest, PrintAtCursorKeepsALogThatScrolls) {
    int h = open(1, 1, 30, 4, 2, 0x47);  // interior 28 x 2
    kit_print_at_cursor(h, "\n one");
    kit_print_at(h, 20, 0, 0, "x");  // a positioned print does not move the cursor
    kit_print_at_cursor(h, "!");
    EXPECT_EQ(text(1, 2, 5), " one!");
    kit_print_at_cursor(h, "\n two");
    kit_print_at_cursor(h, "\n three");
    EXPECT_EQ(text(1, 1, 6), " two  ");
    EXPECT_EQ(text(1, 2, 6), " three");
}

TEST_F(TextTest, MonochromeMappingKeepsTextReadableAndSwappedPairsApart) {
    ASSERT_EQ(kit_set_monochrome(1), KIT_OK);
    int h = open(1, 1, 20, 3, 0, 0x4E);
    EXPECT_EQ(kit_headless_attr(0, 0), 0x0F);  // yellow on red: bright on black
    struct Case {
        int attr, mono;
    } cases[] = {
        {0x70, 0x70}, {0x7B, 0x0F},  // a menu and its highlight bar
        {0x47, 0x0F}, {0x74, 0x70},  // a focused button and the others
        {0x17, 0x07}, {0x71, 0x70},  // a check box label, focused
        {0x07, 0x07}, {0x10, 0x70},  // a list row; a '*' row highlighted
        {0x01, 0x07}, {0x0E, 0x0F}, {0x08, 0x07}, {0x77, 0x70},
    };
    for (const Case& c : cases) {
        kit_print_at(h, 0, 1, c.attr, "x");
        EXPECT_EQ(kit_headless_attr(0, 1), c.mono) << std::hex << c.attr;
    }
}

TEST_F(TextTest, VideoInfoReportsColourOrMonochromeText) {
    int adapter = 0, display = -1, cols = 0, rows = 0, mode = 0;
    ASSERT_EQ(kit_get_video_info(&adapter, &display, &cols, &rows, &mode), KIT_OK);
    EXPECT_EQ(adapter, KIT_ADAPTER_CGA);
    EXPECT_EQ(cols, 80);
    EXPECT_EQ(rows, 25);
    EXPECT_EQ(mode, KIT_MODE_TEXT_COLOUR);
    kit_headless_select();
    kit_headless_set_colour(0);
    ASSERT_EQ(kit_init(), KIT_OK);
    kit_get_video_info(&adapter, &display, nullptr, nullptr, &mode);
    EXPECT_NE(adapter, KIT_ADAPTER_CGA);
    EXPECT_EQ(mode, KIT_MODE_TEXT_MONO);
    // the mode set clears the screen; graphics modes are not built
    int h = open(1, 1, 5, 1, 0, 0x4E);
    (void)h;
    EXPECT_EQ(kit_set_video_mode(3), KIT_OK);
    EXPECT_EQ(kit_headless_attr(0, 0), 0x07);
    EXPECT_EQ(kit_set_video_mode(0x12), KIT_ERR_NOT_SUPPORTED);
}

}  // namespace
