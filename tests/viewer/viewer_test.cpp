// The text file viewer: its line table and the pager driven by keys and clicks.
#include "viewer/viewer.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "viewer_fixture.h"

namespace {

// The Information menu's window: corners (1,7)-(80,24), 16 interior rows on
// screen rows 7..22 (0-based), text from screen column 2.
constexpr int X1 = 1, Y1 = 7, X2 = 80, Y2 = 24;
constexpr int FIRST_ROW = Y1;  // 0-based screen row of interior row 0
constexpr int PAGE = Y2 - Y1 - 1;

void view(const ScreenState& screen, const char* file) {
    view_text_file(screen, X1, Y1, X2, Y2, 2, 7, 0, "TITLE", file);
}

std::string interior_row(int interior_row) {
    std::string s;
    for (int c = 2; c < 79; ++c)
        s += static_cast<char>(kit_headless_char(c, FIRST_ROW + interior_row));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// ---------------------------------------------------------------- line table

using ViewerLinesTest = ViewerScreen;

TEST_F(ViewerLinesTest, PiecesBlankLinesAndLimits) {
    const std::string long300(300, 'x');
    const std::string exact127(127, 'y');
    write_disc_file("install/a.doc", "first\r\n\r\n" + long300 + "\r\n" + exact127 + "\r\nlast");
    ViewerLines lines;
    ASSERT_EQ(viewer_load_lines("INSTALL\\A.DOC", &lines), 0);
    ASSERT_EQ(lines.count, 7);
    EXPECT_STREQ(lines.line[0], "first");
    EXPECT_STREQ(lines.line[1], " ");  // a blank line is stored as one blank
    EXPECT_EQ(std::string(lines.line[2]), std::string(127, 'x'));
    EXPECT_EQ(std::string(lines.line[3]), std::string(127, 'x'));
    EXPECT_EQ(std::string(lines.line[4]), std::string(46, 'x'));
    // A line of exactly 127 characters is one piece; its line end is not a
    // further blank line.
    EXPECT_EQ(std::string(lines.line[5]), exact127);
    EXPECT_STREQ(lines.line[6], "last");  // no line end at the end of the file
    viewer_free_lines(&lines);
    EXPECT_EQ(lines.count, 0);

    write_disc_file("install/big.doc", numbered_lines(600));
    ASSERT_EQ(viewer_load_lines("install\\big.doc", &lines), 0);
    EXPECT_EQ(lines.count, VIEWER_MAX_LINES);
    EXPECT_STREQ(lines.line[499], "Line 500");
    viewer_free_lines(&lines);

    write_disc_file("install/empty.doc", "");
    ASSERT_EQ(viewer_load_lines("install\\empty.doc", &lines), 0);
    EXPECT_EQ(lines.count, 0);
}

TEST_F(ViewerLinesTest, MissingFileAndOutOfMemory) {
    ViewerLines lines;
    EXPECT_EQ(viewer_load_lines("install\\none.doc", &lines), 2);  // ENOENT
    EXPECT_EQ(lines.count, 0);

    write_disc_file("install/a.doc", numbered_lines(100));
    const uint32_t before = far_free_bytes();
    far_set_budget(300);  // room for some of the lines only
    EXPECT_EQ(viewer_load_lines("install\\a.doc", &lines), VIEWER_OUT_OF_MEMORY);
    EXPECT_EQ(lines.count, 0);
    far_set_budget(400 * 1024);
    EXPECT_EQ(far_free_bytes(), before);  // the lines read so far were given back
}

// Line ends of text files from other systems: a CR alone ends a line, so a
// CR-only file does not print every line over the one before it on a row.
TEST_F(ViewerLinesTest, CarriageReturnLineEnds) {
    struct Case {
        const char* bytes;
        std::vector<std::string> want;
    };
    const std::string full(127, 'y');
    const Case cases[] = {
        {"one\rtwo\rthree", {"one", "two", "three"}},
        {"one\r\rtwo\r", {"one", " ", "two"}},  // CR CR is a blank line between
        {"one\r\r\ntwo\r\n", {"one", "two"}},   // CR CR LF is one line end
        {"mixed\r\nends\rhere\n", {"mixed", "ends", "here"}},
    };
    for (const Case& c : cases) {
        write_disc_file("install/cr.doc", c.bytes);
        ViewerLines lines;
        ASSERT_EQ(viewer_load_lines("install\\cr.doc", &lines), 0) << c.bytes;
        std::vector<std::string> got(lines.line, lines.line + lines.count);
        EXPECT_EQ(got, c.want) << c.bytes;
        viewer_free_lines(&lines);
    }
    // A 127-character line ended by a CR alone is one piece, no blank after it.
    write_disc_file("install/cr.doc", full + "\rnext\r");
    ViewerLines lines;
    ASSERT_EQ(viewer_load_lines("install\\cr.doc", &lines), 0);
    ASSERT_EQ(lines.count, 2);
    EXPECT_EQ(std::string(lines.line[0]), full);
    EXPECT_STREQ(lines.line[1], "next");
    viewer_free_lines(&lines);
}

// A FIFO in place of a document would block the open until someone writes
// to it: it is refused at once, like a directory (access denied, 13).
TEST_F(ViewerLinesTest, FifoAndDirectoryAreRefused) {
    ASSERT_EQ(::mkfifo((disc / "install" / "FIFO.DOC").c_str(), 0600), 0);
    std::filesystem::create_directory(disc / "install" / "DIR.DOC");
    ViewerLines lines;
    EXPECT_EQ(viewer_load_lines("install\\fifo.doc", &lines), EACCES);
    EXPECT_EQ(lines.count, 0);
    EXPECT_EQ(viewer_load_lines("install\\dir.doc", &lines), EACCES);
    EXPECT_EQ(lines.count, 0);
}

// --------------------------------------------------------------------- pager

TEST_F(ViewerScreen, ShortFileShowsItsLinesAndIgnoresPaging) {
    write_disc_file("install/short.doc", "alpha\r\n\r\n\tbeta\r\n");
    kit_headless_push_key(KEY_PGDN);
    kit_headless_push_key(KEY_END);
    kit_headless_push_key(KEY_DOWN);
    kit_headless_push_key(KEY_ENTER);  // Enter leaves like Escape
    view(screen, "INSTALL\\SHORT.DOC");
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(interior_row(0), "alpha");
    EXPECT_EQ(interior_row(1), "");
    EXPECT_EQ(interior_row(2), "       beta");  // the tab reaches column 8
    EXPECT_EQ(interior_row(3), "");
    // The title in the frame, and the thumb still at the top of the track.
    EXPECT_TRUE(kit_headless_find("TITLE"));
    EXPECT_EQ(kit_headless_char(79, 8), 0xB2);
}

TEST_F(ViewerScreen, EmptyFileDrawsNothingAndEscapeLeaves) {
    write_disc_file("install/empty.doc", "");
    kit_headless_push_key(KEY_PGDN);
    kit_headless_push_key(KEY_ESC);
    view(screen, "install\\empty.doc");
    EXPECT_EQ(kit_headless_pending(), 0);
    for (int r = 0; r < PAGE; ++r) EXPECT_EQ(interior_row(r), "") << r;
}

// Paging by keys: where the page stands once the keys have been read, and
// the thumb at the end of its track (track rows 8..21, length 14) when the
// page is the last.
TEST_F(ViewerScreen, KeysMoveThePageAndStopAtItsEnds) {
    write_disc_file("install/d.doc", numbered_lines(40));
    write_disc_file("install/big.doc", numbered_lines(600));
    struct Case {
        const char* file;
        std::vector<int> keys;
        const char* first;  // the first and last rows shown
        const char* last;
        bool thumb_at_end;
    } cases[] = {
        // count - page = 24: the page shows lines 25..40.
        {"install\\d.doc", {KEY_PGDN, KEY_PGDN, KEY_PGDN, KEY_PGDN}, "Line 25", "Line 40", true},
        {"install\\d.doc", {KEY_DOWN, KEY_DOWN, KEY_UP}, "Line 2", "Line 17", false},
        {"install\\d.doc", {KEY_END, KEY_PGUP}, "Line 9", "Line 24", false},  // 24 - 16 = 8
        {"install\\d.doc", {KEY_END, KEY_HOME}, "Line 1", "Line 16", false},
        // 600 lines: the first 500 are read.
        {"install\\big.doc", {KEY_END, KEY_PGDN}, "Line 485", "Line 500", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.keys));
        for (int k : c.keys) kit_headless_push_key(k);
        kit_headless_push_key(KEY_ESC);
        view(screen, c.file);
        EXPECT_EQ(kit_headless_pending(), 0);
        EXPECT_EQ(interior_row(0), c.first);
        EXPECT_EQ(interior_row(PAGE - 1), c.last);
        if (c.thumb_at_end) {
            EXPECT_EQ(kit_headless_char(79, 21), 0xB2);
            EXPECT_EQ(kit_headless_char(79, 8), 0xB0);
        }
    }
    EXPECT_FALSE(kit_headless_find("Line 501"));
}

TEST_F(ViewerScreen, TrackClicksMoveOneLineOrJumpProportionally) {
    // 30 lines: count - page = 14, track length 14 (screen rows 8..21).
    write_disc_file("install/t.doc", numbered_lines(30));
    kit_headless_push_click(79, 9);  // just below the thumb: one line
    kit_headless_push_key(KEY_ESC);
    view(screen, "install\\t.doc");
    EXPECT_EQ(interior_row(0), "Line 2");

    kit_headless_push_click(79, 15);  // ((15-7-1)*14 + 7) / 14 = 7
    kit_headless_push_key(KEY_ESC);
    view(screen, "install\\t.doc");
    EXPECT_EQ(interior_row(0), "Line 8");

    // Clicks one by one (a key the viewer ignores between them, as a person's
    // clicks come apart in time).
    kit_headless_push_click(79, 22);  // the down arrow: one line
    kit_headless_push_key('x');
    kit_headless_push_click(79, 22);
    kit_headless_push_key('x');
    kit_headless_push_click(79, 7);  // the up arrow: one line back
    kit_headless_push_key('x');
    kit_headless_push_key(KEY_ESC);
    view(screen, "install\\t.doc");
    EXPECT_EQ(interior_row(0), "Line 2");
}

TEST_F(ViewerScreen, RightButtonLeaves) {
    write_disc_file("install/d.doc", numbered_lines(40));
    kit_headless_push_click(40, 12, KIT_MOUSE_RIGHT);
    kit_headless_push_key(KEY_PGDN);  // never acted on: the viewer has gone
    view(screen, "install\\d.doc");
    EXPECT_EQ(interior_row(0), "Line 1");
    EXPECT_EQ(kit_poll_key(), KEY_PGDN);
}

TEST_F(ViewerScreen, ScrollBarOfANarrowWindowIsItsOwnFrameColumn) {
    // The copy dialog's help: columns 9..71, rows 5..15; its bar is on screen
    // column 70 (0-based), track rows 6..12, count - page = 40 - 9 = 31.
    write_disc_file("install/copyfile.doc", numbered_lines(40));
    kit_headless_push_click(79, 7);  // the screen's last column: not this bar
    kit_headless_push_key(KEY_ESC);
    view_text_file(screen, 9, 5, 71, 15, 2, 0x17, 0, "COPY FILES HELP", "install\\copyfile.doc");
    EXPECT_EQ(screen_text(5, 10, 6), "Line 1");

    kit_headless_push_click(70, 7);  // ((7-5-1)*31 + 3) / 7 = 4
    kit_headless_push_key(KEY_ESC);
    view_text_file(screen, 9, 5, 71, 15, 2, 0x17, 0, "COPY FILES HELP", "install\\copyfile.doc");
    EXPECT_EQ(screen_text(5, 10, 6), "Line 5");
}

TEST_F(ViewerScreen, SavedWindowPutsTheScreenBack) {
    write_disc_file("install/copyfile.doc", numbered_lines(40));
    std::string before;
    for (int r = 0; r < 24; ++r) before += kit_headless_row(r);  // row 24 holds the gauge
    const uint32_t free_before = far_free_bytes();
    kit_headless_push_key(KEY_PGDN);
    kit_headless_push_key(KEY_ESC);
    view_text_file(screen, 9, 5, 71, 15, 2, 0x17, 1, "COPY FILES HELP", "install\\copyfile.doc");
    EXPECT_EQ(kit_headless_pending(), 0);
    std::string after;
    for (int r = 0; r < 24; ++r) after += kit_headless_row(r);
    EXPECT_EQ(after, before);
    EXPECT_EQ(far_free_bytes(), free_before);  // save buffer and lines given back
}

TEST_F(ViewerScreen, MissingDocumentIsReportedInABox) {
    far_set_budget(100);  // the box cannot be had: its text goes to standard output
    testing::internal::CaptureStdout();
    view(screen, "INSTALL\\NONE.DOC");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Error 2 opening INSTALL\\NONE.DOC\n\n");
}

TEST_F(ViewerScreen, NoMemoryForTheLinesIsSaidAndAKeyAwaited) {
    write_disc_file("install/d.doc", numbered_lines(100));
    far_set_budget(300);
    kit_headless_push_key('x');  // taken by the wait after the message
    view(screen, "install\\d.doc");
    EXPECT_EQ(kit_headless_pending(), 0);
    int col = 0, row = 0;
    ASSERT_TRUE(kit_headless_find("Out of memory", &col, &row));
    EXPECT_FALSE(kit_headless_find("Line 1"));  // the file is not shown
    EXPECT_FALSE(kit_headless_find("TITLE"));
}

TEST_F(ViewerScreen, NoMemoryForTheSavedWindowLeavesAtOnce) {
    write_disc_file("install/copyfile.doc", numbered_lines(40));
    far_set_budget(4000);        // the lines fit, the 43,008-byte screen save does not
    kit_headless_push_key('x');  // taken by the wait after the message
    view_text_file(screen, 9, 5, 71, 15, 2, 0x17, 1, "COPY FILES HELP", "install\\copyfile.doc");
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_TRUE(kit_headless_find("Out of memory"));
    EXPECT_NE(kit_headless_char(70, 5), 0x18);  // no scroll bar drawn
    EXPECT_EQ(far_free_bytes(), 4000u);         // the lines were given back
}

TEST_F(ViewerScreen, LongLineWrapsAndTheNextLineCoversIt) {
    write_disc_file("install/w.doc", std::string(90, 'a') + "\r\nshort\r\n");
    kit_headless_push_key(KEY_ESC);
    view(screen, "install\\w.doc");
    EXPECT_EQ(interior_row(0), std::string(77, 'a'));
    // The wrapped rest began on row 1 at column 1 and "short" was printed over it.
    EXPECT_EQ(interior_row(1).substr(0, 5), "short");
}

}  // namespace
