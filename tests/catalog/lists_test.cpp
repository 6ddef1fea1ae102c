// The list machinery on the headless screen: navigation, smooth scrolling,
// clicks on rows and on the scroll bar, the thumb.
#include <cstring>

#include <optional>

#include "disc_fixture.h"
#include "screen/list_view.h"
#include "screen/state.h"

namespace {

// A category list window at (4,2)-(58,18): 15 interior rows, its scroll bar
// in screen column 58; clicks use the options dialog's coordinates (bar at
// column 56, list row 0 at row 1).
class Lists : public DiscTest {
  protected:
    int list_window = 0;
    // Optional because the view needs its window and item count, which are known when open_list
    // runs.
    std::optional<ListView> list;

    void open_list(int items) {
        std::string text;
        for (int i = 0; i < items; ++i) {
            char line[48];
            std::snprintf(line, sizeof line, "C%03d      0001 Category %d\n", i, i);
            text += line;
        }
        write_dir_dat(text);
        // An empty list skips the load; the view is then built over a session without categories
        // and must not ask for a row.
        if (items > 0) {
            ASSERT_EQ(cat_load_categories(session), 0);
        }
        kit_open_window(1, 1, 80, 25, 0, 0x17, nullptr, &screen.background_window);
        kit_open_window(4, 2, 58, 18, 2, 6, nullptr, &list_window);
        kit_set_window_flag(list_window, KIT_WINDOW_NO_WRAP);
        list.emplace(screen, list_window, cat_category_rows(session), items, 15);
        list->attach_scroll_bar(screen.background_window, 58, 2, 18, 56, 1);
        list->redraw();
    }

    void TearDown() override {
        screen.background_window = 0;
        DiscTest::TearDown();
    }

    void key(int k) {
        // The key moves the list and update_thumb then brings the bar in line with the new top, so
        // tests can read both from the screen.
        list->handle_key(k, false);
        list->update_thumb();
    }

    // The code shown in interior row r of the list window ("" when blank).
    static std::string shown(int r) {
        // Screen cells count from 0. The window's border is at column 3 and row 1, so row 0 of the
        // list is screen row 2, and the code starts at column 6 after two leading blanks.
        std::string s = cells(6, 2 + r, 4);
        return s == "    " ? "" : s;
    }
    // One cell stands for the whole row: 0x70 is the highlight and 0x07 a normal row.
    static int row_attr(int r) { return kit_headless_attr(10, 2 + r); }

    // Packs a click as the kit reports it, with the row above the low byte and the column in it:
    // row 3, column 10 gives 030A hex plus the KIT_CLICK flag.
    static int click(int r, int c) { return KIT_CLICK | (r << 8) | c; }
};

TEST_F(Lists, ShortListPagesByMovingTheHighlight) {
    open_list(5);
    EXPECT_EQ(list->state().visible, 5);
    EXPECT_EQ(shown(0), "C000");
    EXPECT_EQ(shown(4), "C004");
    EXPECT_EQ(shown(5), "");
    key(KEY_PGDN);
    EXPECT_EQ(list->cursor(), 4);
    EXPECT_EQ(list->state().top, 0);
    EXPECT_EQ(row_attr(4), 0x70);
    EXPECT_EQ(row_attr(0), 0x07);
    key(KEY_END);
    EXPECT_EQ(list->cursor(), 4);
    EXPECT_EQ(list->state().top, 0);
    key(KEY_DOWN);  // last row, end of the list
    EXPECT_EQ(list->cursor(), 4);
    EXPECT_EQ(list->state().top, 0);
    key(KEY_PGUP);
    EXPECT_EQ(list->cursor(), 0);
    key(KEY_UP);  // row 0, top of the list
    EXPECT_EQ(list->cursor(), 0);
    EXPECT_EQ(list->state().top, 0);
}

// top is the item in row 0 and cursor the highlighted row, not an item number. The highest top is
// 100 - 15 = 85, so PgDn from 80 stops there instead of going to 95 and leaving blank rows.
TEST_F(Lists, LongListPagesAndEndsOnAFullPage) {
    open_list(100);
    EXPECT_EQ(list->state().visible, 15);
    key(KEY_PGDN);
    EXPECT_EQ(list->state().top, 15);
    EXPECT_EQ(shown(0), "C015");
    list->scroll_to(80);
    key(KEY_PGDN);
    EXPECT_EQ(list->state().top, 85);
    EXPECT_EQ(list->state().bottom, 99);
    EXPECT_EQ(shown(0), "C085");
    EXPECT_EQ(shown(14), "C099");
    key(KEY_PGDN);  // bottom = last: the highlight goes to the last row
    EXPECT_EQ(list->cursor(), 14);
    EXPECT_EQ(list->state().top, 85);
    key(KEY_HOME);
    EXPECT_EQ(list->state().top, 0);
    EXPECT_EQ(list->cursor(), 0);
    key(KEY_END);
    EXPECT_EQ(list->state().top, 85);
    EXPECT_EQ(list->cursor(), 14);
}

// Home resets the highlight when it scrolls the list back; with top already 0 there is nothing to
// scroll and row 7 stays highlighted.
TEST_F(Lists, HomeAtTheTopKeepsTheHighlight) {
    open_list(100);
    for (int i = 0; i < 7; ++i) key(KEY_DOWN);
    EXPECT_EQ(list->cursor(), 7);
    key(KEY_HOME);
    EXPECT_EQ(list->cursor(), 7);
    EXPECT_EQ(row_attr(7), 0x70);
}

// The highlight stays on row 14 while the items move up under it. The line that was highlighted is
// now in row 13 and must be repainted as normal.
TEST_F(Lists, DownAtTheLastRowScrollsOneLine) {
    open_list(100);
    for (int i = 0; i < 14; ++i) key(KEY_DOWN);
    EXPECT_EQ(list->cursor(), 14);
    key(KEY_DOWN);
    EXPECT_EQ(list->state().top, 1);
    EXPECT_EQ(list->state().bottom, 15);
    EXPECT_EQ(list->cursor(), 14);
    EXPECT_EQ(shown(0), "C001");
    EXPECT_EQ(shown(13), "C014");
    EXPECT_EQ(shown(14), "C015");
    EXPECT_EQ(row_attr(14), 0x70);
    EXPECT_EQ(row_attr(13), 0x07);
    // The row buffer moved with the screen.
    EXPECT_EQ(std::string(list->row_text(0) + 2, 4), "C001");
    EXPECT_EQ(std::string(list->row_text(14) + 2, 4), "C015");
    // And back up from row 0.
    for (int i = 0; i < 14; ++i) key(KEY_UP);
    key(KEY_UP);
    EXPECT_EQ(list->state().top, 0);
    EXPECT_EQ(shown(0), "C000");
    EXPECT_EQ(shown(1), "C001");
    EXPECT_EQ(std::string(list->row_text(1) + 2, 4), "C001");
}

// The cases follow top * (len - 1) / range, rounded down: 43 * 13 / 85 gives 6. Any top above 0
// gives at least 1, so the thumb leaves the first cell as soon as the list has scrolled. A track
// of one cell has no other place, so the result is 0.
TEST(ListThumb, PositionRule) {
    struct Case {
        int top, len, range, p;
    } cases[] = {{0, 14, 85, 0},   {1, 14, 85, 1}, {7, 14, 85, 1}, {43, 14, 85, 6},
                 {85, 14, 85, 13}, {0, 1, 85, 0},  {5, 1, 85, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(list_thumb_position(c.top, c.len, c.range), c.p) << c.top << " " << c.len;
}

TEST_F(Lists, ThumbFollowsTheTopOnScreen) {
    open_list(100);
    // 15 interior rows: 13 track cells in screen rows 3..15 (0-based), column 57.
    EXPECT_EQ(list->bar().len, 13);
    EXPECT_EQ(list->bar().range, 85);
    EXPECT_EQ(kit_headless_char(57, 2), 0x18);
    EXPECT_EQ(kit_headless_char(57, 3), 0xB2);
    EXPECT_EQ(kit_headless_char(57, 16), 0x19);
    // At the end the thumb is in cell 12, the last of 13, which is screen row 3 + 12 = 15; the
    // first cell must go back to the track character.
    key(KEY_END);
    EXPECT_EQ(list->bar().thumb, 12);
    EXPECT_EQ(kit_headless_char(57, 3), 0xB0);
    EXPECT_EQ(kit_headless_char(57, 15), 0xB2);
}

// In click rows the up arrow is 1, the track runs from 2 to len + 1 and the down arrow is len + 2.
// The first 14 clicks on the down arrow move the highlight to row 14 and the fifteenth scrolls.
// Track cell 6 gives 510 / 12 = 42, plus 1 is 43.
TEST_F(Lists, ScrollBarClicks) {
    open_list(100);
    const int len = list->bar().len;
    // Down arrow scrolls once the highlight is on the last row.
    for (int i = 0; i < 15; ++i) list->handle_click(click(len + 2, 56));
    EXPECT_EQ(list->state().top, 1);
    EXPECT_EQ(list->cursor(), 14);
    // Track cell 0 gives t = 0: with top 1 that is one line up.
    list->move_cursor(0);
    list->redraw();
    EXPECT_EQ(list->handle_click(click(2, 56)), LIST_CLICK_SCROLL);
    EXPECT_EQ(list->state().top, 0);
    // The last track cell jumps to the end (clamped to the last full page).
    list->handle_click(click(len + 1, 56));
    EXPECT_EQ(list->state().top, 85);
    EXPECT_EQ(shown(14), "C099");
    // A cell in the middle: t = 85 * 6 / 12 + 1.
    list->handle_click(click(8, 56));
    EXPECT_EQ(list->state().top, 43);
}

// Click row 1 is list row 0, so row 3 selects row 2. Row 7 lies below the five items and row 0
// above the list; both must leave the highlight alone.
TEST_F(Lists, RowClicksSelectOnlyRowsWithItems) {
    open_list(5);
    EXPECT_EQ(list->handle_click(click(3, 10)), LIST_CLICK_SELECT);
    EXPECT_EQ(list->cursor(), 2);
    EXPECT_EQ(row_attr(2), 0x70);
    EXPECT_EQ(list->handle_click(click(7, 10)), LIST_CLICK_IGNORED);
    EXPECT_EQ(list->handle_click(click(0, 10)), LIST_CLICK_IGNORED);
    EXPECT_EQ(list->cursor(), 2);
}

TEST_F(Lists, EmptyListTakesNothing) {
    open_list(0);
    EXPECT_EQ(list->state().visible, 0);
    for (int k : {KEY_ENTER, KEY_SPACE, KEY_PGDN, KEY_END, KEY_DOWN}) key(k);
    EXPECT_EQ(list->cursor(), 0);
    EXPECT_EQ(list->state().top, 0);
    EXPECT_EQ(list->handle_click(click(1, 10)), LIST_CLICK_IGNORED);
    EXPECT_EQ(list->handle_click(click(2, 56)), LIST_CLICK_IGNORED);
    EXPECT_EQ(shown(0), "");
}

// A text longer than the field loses its beginning. A shorter one is copied from the left and the
// rest of the field is left untouched, so a caller that wants blanks must fill them in first.
TEST(ListRows, CopyTailKeepsTheLastCharacters) {
    char field[8];
    std::memset(field, '.', sizeof field);
    list_copy_tail(field, "C:\\WILDCAT\\FILES\\GAMES", 8);
    EXPECT_EQ(std::string(field, 8), "ES\\GAMES");
    std::memset(field, '.', sizeof field);
    list_copy_tail(field, "C:\\A", 8);
    EXPECT_EQ(std::string(field, 8), "C:\\A....");
}

}  // namespace

namespace {

// Row layouts of the file list (both layouts).
class RowLayouts : public DiscTest {
  protected:
    int window = 0;
    unsigned char marks[2] = {MARK_SELECTED, MARK_DONE};

    void SetUp() override {
        DiscTest::SetUp();
        write_catalog({{"GAMES", "CHESS.ZIP", "  12,345", "01-02-93",
                        "Chess against the machine, with a long description text"},
                       {"UTILS", "ZIP.EXE", "999", "05-06-94", "Packer"}});
        ASSERT_EQ(cat_open_catalog(screen, session), 0);
        session.results.count = 2;
        session.results.items[0] = 1;
        session.results.items[1] = 2;
        kit_open_window(2, 2, 79, 19, 2, 6, nullptr, &window);
        kit_set_window_flag(window, KIT_WINDOW_NO_WRAP);
        session.marks = marks;
    }
    void TearDown() override {
        // The session holds a pointer into this fixture, so it is cleared before the base class
        // takes the session down.
        session.marks = nullptr;
        DiscTest::TearDown();
    }
};

// The window shows 76 columns. Mark, category, name, size and date take 42 of them, which leaves
// 34 for the description. A NUL ends the text at 76, and the size follows it at 77 in both
// layouts, even where the row does not show it.
TEST_F(RowLayouts, AllFieldsAndFileDescRows) {
    // The list goes on reading this object, as the change of layout below shows, so it must
    // outlive the list.
    ResultRows rows{&session, RESULT_ALL_FIELDS};
    ListView list(screen, window, cat_result_rows(rows), 2, 16);
    list.redraw();
    const std::string all(list.row_text(0), 77);
    EXPECT_EQ(all, std::string("\xfb GAMES    CHESS.ZIP      12,345 01-02-93 ") +
                       "Chess against the machine, with a " + std::string(1, '\0'));
    EXPECT_EQ(std::string(list.row_text(0) + 77, 8), "  12,345");
    EXPECT_EQ(kit_headless_attr(3, 2), 0x70);
    // A copied file is dimmed, highlighted or not.
    EXPECT_EQ(list.row_text(1)[0], '*');
    EXPECT_EQ(kit_headless_attr(3, 3), 0x01);
    // Drawn with the highlight attribute, a copied file gets 0x10 and not 0x70, so it can still be
    // told apart.
    list.draw_row(1, 0x70);
    EXPECT_EQ(kit_headless_attr(3, 3), 0x10);

    rows.layout = RESULT_FILE_DESC;
    list.redraw();
    const std::string fd(list.row_text(0), 77);
    EXPECT_EQ(fd, std::string("\xfb CHESS.ZIP    ") +
                      pad("Chess against the machine, with a long description text", 60) + " " +
                      std::string(1, '\0'));
    EXPECT_EQ(std::string(list.row_text(0) + 77, 8), "  12,345");
}

// In a record the category starts at byte 1, the name at 9 and the description at 37. A NUL must
// become a blank, because it would end the row's text early; other control bytes stay and are
// drawn as characters.
TEST_F(RowLayouts, DamagedRecordShowsWholeRowAsGlyphs) {
    // Category, name and description holding NUL and other control bytes.
    std::string rec = record_bytes({"GAMES", "CHESS.ZIP", "123", "01-02-93", "x"});
    rec[1] = '\0';
    rec[10] = '\x1b';
    rec[37] = '\0';
    rec[38] = '\x07';
    rec[39] = 'Z';
    const std::string hdr = catalog_bytes({{"A", "B", "1", "01-02-93", "c"}}).substr(0, 13);
    spit(disc / "install" / "files.dat", hdr + rec);
    // SetUp left a copy open; without this close the new file on the disc would not be read.
    cat_close_catalog(session);
    ASSERT_EQ(cat_open_catalog(screen, session), 0);
    session.results.count = 1;
    const ResultRows rows{&session, RESULT_ALL_FIELDS};
    ListView list(screen, window, cat_result_rows(rows), 1, 16);
    list.redraw();
    EXPECT_EQ(std::strlen(list.row_text(0)), 76u);  // the row is not cut short
    EXPECT_EQ(cells(4, 2, 8), " AMES   ");
    EXPECT_EQ(cells(13, 2, 2), "C\x1b");  // drawn as a glyph
    EXPECT_EQ(cells(44, 2, 3), " \x07Z");
}

}  // namespace
