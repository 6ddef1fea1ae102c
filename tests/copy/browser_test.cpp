// The browser through the headless kit: marks, totals, layouts, the names
// the CD-ROM driver may not open, and the ways out.
#include "copy_fixture.h"

using namespace copytest;

using BrowserTest = CopyDisc;

// Runs browse_results over the fixture's catalogue with keys queued beforehand, then reads marks
// and totals back from the screen. ENTER toggles the mark of the current row and moves down one,
// so repeated ENTERs mark successive rows. A return of 1 leads back to the options and 0 leaves
// the browser. Most tests also check that no key is left pending, which shows that each box or
// dialog took just the keys meant for it.
TEST_F(BrowserTest, MarkingTheSameFileTwiceLeavesTheTotalsAsBefore) {
    // ENTER marks row 0 and moves on, UP returns to it, and SPACE unmarks it.
    for (int k : {KEY_ENTER, KEY_UP, KEY_SPACE, KEY_ESC}) kit_headless_push_key(k);
    EXPECT_EQ(browse_results(screen, session, dialog), 0);
    EXPECT_EQ(files_total(), "0");
    EXPECT_EQ(bytes_total(), "0");
    EXPECT_EQ(shown_mark(0), ' ');
    EXPECT_EQ(kit_headless_pending(), 0);
}

TEST_F(BrowserTest, TotalsAddOnlyTheDigitsOfTheSizeField) {
    // "  1,234" and "     500"
    for (int k : {KEY_ENTER, KEY_ENTER, KEY_ESC}) kit_headless_push_key(k);
    EXPECT_EQ(browse_results(screen, session, dialog), 0);
    EXPECT_EQ(files_total(), "2");
    // Comma and blanks are passed over: 1234 + 500.
    EXPECT_EQ(bytes_total(), "1734");
    EXPECT_EQ(shown_mark(0), MARK_SELECTED);
    EXPECT_EQ(shown_mark(1), MARK_SELECTED);
    EXPECT_EQ(shown_mark(2), ' ');
}

TEST_F(BrowserTest, ByteTotalsPassWhatThirtyTwoBitsHold) {
    // 30 files of 99,999,999 bytes: 2,999,999,970 (more than 2^31 - 1).
    std::vector<Rec> recs;
    for (int i = 0; i < 30; ++i)
        recs.push_back({"GAMES", "BIG" + std::to_string(i) + ".DAT", "99999999", "Big"});
    use_catalog(recs);
    // Each ENTER moves to the next row, so 30 of them mark all 30 files.
    for (int i = 0; i < 30; ++i) kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ESC);
    EXPECT_EQ(browse_results(screen, session, dialog), 0);
    EXPECT_EQ(files_total(), "30");
    EXPECT_EQ(bytes_total(), "2999999970");
}

TEST_F(BrowserTest, ByteTotalsUpToElevenDigitsStandApartFromTheirLabel) {
    // 1,000 files of 99,999,999 bytes and one of 999: 99,999,999,999, the
    // largest total of eleven digits; then the 1,000 unmarked again: the
    // columns the larger total took are blank again.
    std::vector<Rec> recs;
    for (int i = 0; i < 1000; ++i)
        recs.push_back({"GAMES", "B" + std::to_string(i) + ".DAT", "99999999", "Big"});
    recs.push_back({"GAMES", "SMALL.DAT", "999", "Small"});
    use_catalog(recs);
    for (size_t i = 0; i < recs.size(); ++i) kit_headless_push_key(KEY_ENTER);
    // Back to the first row, so the next 1,000 ENTERs unmark the big files and leave only
    // SMALL.DAT.
    kit_headless_push_key(KEY_HOME);
    for (int i = 0; i < 1000; ++i) kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ESC);
    std::vector<std::string> rows;  // the totals rows at every wait for a key
    // The hook is a lambda without captures, so it can reach the local vector only through a
    // static pointer.
    static std::vector<std::string>* seen;
    seen = &rows;
    kit_headless_set_wait_hook([] { seen->push_back(cells(1, 20, 20) + "|" + cells(1, 21, 20)); });
    EXPECT_EQ(browse_results(screen, session, dialog), 0);
    // Removed before rows goes out of scope; a later wait would otherwise write through a dangling
    // pointer.
    kit_headless_set_wait_hook(nullptr);
    // One entry per wait: before the first key, after each of 1,001 marks, after HOME, and after
    // each of 1,000 unmarks. rows[k] is thus the screen after k keys.
    ASSERT_EQ(rows.size(), 1 + 1001 + 1 + 1000u);
    // "Bytes", a blank, the total in the field from column 6, and the Copy
    // button's frame untouched at column 18 (screen column 19)
    EXPECT_EQ(rows[1001], "Files     1001    \xDA\xC4|Bytes 99999999999 \xB3 ");
    EXPECT_EQ(rows[1000], "Files     1000    \xDA\xC4|Bytes 99999999000 \xB3 ");
    // Up to ten digits the total ends one column further left than with eleven, so a shrinking
    // total has to blank that extra column.
    EXPECT_EQ(rows[12], "Files       12    \xDA\xC4|Bytes 1199999988  \xB3 ");
    EXPECT_EQ(rows.back(), "Files        1    \xDA\xC4|Bytes        999  \xB3 ");
}

TEST_F(BrowserTest, LeadingSpecialCharacterNeedsTheSwitch) {
    struct Case {
        int allow;
        int mark;
        const char* files;
        int beeps;
    } cases[] = {{0, ' ', "0", 1}, {1, MARK_SELECTED, "1", 0}};
    // With the switch off, the name is refused with a beep and a box, and the row stays unmarked;
    // with it on, the row is marked like any other.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allow);
        screen.settings.allow_special_names = c.allow;
        // The beep counter runs on across the cases, so only the difference counts.
        int beeps_before = kit_headless_beeps();
        kit_headless_push_key(KEY_DOWN);
        kit_headless_push_key(KEY_DOWN);
        kit_headless_push_key(KEY_ENTER);                // on !BANG.TXT
        // Queued only when the box appears; otherwise this ENTER would reach the list and change
        // another mark.
        if (!c.allow) kit_headless_push_key(KEY_ENTER);  // OK of the driver box
        kit_headless_push_key(KEY_ESC);
        EXPECT_EQ(browse_results(screen, session, dialog), 0);
        EXPECT_EQ(kit_headless_pending(), 0);
        EXPECT_EQ(shown_mark(2), c.mark);
        EXPECT_EQ(files_total(), c.files);
        EXPECT_EQ(kit_headless_beeps() - beeps_before, c.beeps);
    }
    // The last case left the switch on. With it off below, '#' is refused but a lower-case first
    // letter is not.
    EXPECT_EQ(cat_name_unsupported("_UNDER", screen.settings.allow_special_names != 0), 0);
    screen.settings.allow_special_names = 0;
    EXPECT_EQ(cat_name_unsupported("#HASH", screen.settings.allow_special_names != 0), 1);
    EXPECT_EQ(cat_name_unsupported("lower.txt", screen.settings.allow_special_names != 0), 0);
}

TEST_F(BrowserTest, FileDescLayoutTakesTheNameFromItsOwnColumn) {
    // In the file/desc layout the name starts in column 2: !BANG.TXT must
    // still be refused and CHESS.ZIP still marked with its size.
    for (int k : {KEY_F4, KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_ENTER}) kit_headless_push_key(k);
    kit_headless_push_key(KEY_ESC);
    EXPECT_EQ(browse_results(screen, session, dialog), 0);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_TRUE(kit_headless_find("AllFields [F4]"));
    EXPECT_TRUE(kit_headless_find("File Name    Description"));
    // The name starts at column 4 here and at column 13 with all fields shown, so code that reads
    // it from the row must follow the layout.
    EXPECT_EQ(cells(4, 2, 9), "CHESS.ZIP");
    EXPECT_EQ(files_total(), "1");
    EXPECT_EQ(bytes_total(), "1234");
    EXPECT_EQ(shown_mark(2), ' ');
}

TEST_F(BrowserTest, WaysOut) {
    struct Case {
        std::vector<int> keys;
        int result;
    } cases[] = {
        {{KEY_F3}, 1},
        {{KEY_ESC}, 0},
        {{KEY_TAB, KEY_TAB, KEY_ESC}, 0},  // ESC with "Options [F3]" current
        {{KEY_TAB, KEY_TAB, KEY_ENTER}, 1},
        {{KEY_TAB, KEY_TAB, KEY_TAB, KEY_TAB, KEY_ENTER}, 0},  // "Quit [ESC]"
    };
    // All cases share one session, so each call must start again from the list whatever button the
    // last one ended on.
    for (const Case& c : cases) {
        for (int k : c.keys) kit_headless_push_key(k);
        EXPECT_EQ(browse_results(screen, session, dialog), c.result);
        EXPECT_EQ(kit_headless_pending(), 0);
        // The marks array belongs to one browser call and must be gone on every way out.
        EXPECT_EQ(session.marks, nullptr);
    }
}

TEST_F(BrowserTest, ComingBackShowsEveryMarkBlankAndAllFields) {
    // Changes the layout and marks a row before leaving, so the second call would show either if
    // it were carried over.
    for (int k : {KEY_F4, KEY_ENTER, KEY_F3}) kit_headless_push_key(k);
    EXPECT_EQ(browse_results(screen, session, dialog), 1);
    kit_headless_push_key(KEY_ESC);
    EXPECT_EQ(browse_results(screen, session, dialog), 0);
    EXPECT_EQ(shown_mark(0), ' ');
    EXPECT_TRUE(kit_headless_find("Category File Name"));
    EXPECT_EQ(cells(13, 2, 9), "CHESS.ZIP");
}

TEST_F(BrowserTest, EmptyResultSaysSoAndGoesBackToTheOptions) {
    session.results.count = 0;
    // Closes the message box; no list is shown, and the result is the same as for F3.
    kit_headless_push_key(KEY_ENTER);
    EXPECT_EQ(browse_results(screen, session, dialog), 1);
    EXPECT_EQ(kit_headless_pending(), 0);
}

TEST_F(BrowserTest, CopyMarksTheRowsDoneAndZeroesTheTotals) {
    set_copy_to("C:\\GAMES\\");
    // Two ENTERs mark rows 0 and 1 and leave the highlight on row 2. The first F10 opens the copy
    // dialog, the second starts the copy, and two UPs go back to row 0, now done.
    for (int k : {KEY_ENTER, KEY_ENTER, KEY_F10, KEY_F10, KEY_ENTER /* YES: create GAMES */, KEY_UP,
                  KEY_UP, KEY_ENTER /* on a copied row: beep */, KEY_ESC})
        kit_headless_push_key(k);
    int beeps_before = kit_headless_beeps();
    EXPECT_EQ(browse_results(screen, session, dialog), 0);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(slurp(cdrive / "GAMES/CHESS.ZIP"), chess_data);
    EXPECT_EQ(slurp(cdrive / "GAMES/TETRIS.EXE"), tetris_data);
    EXPECT_EQ(shown_mark(0), MARK_DONE);
    EXPECT_EQ(shown_mark(1), MARK_DONE);
    EXPECT_EQ(kit_headless_attr(2, 3), 0x01);  // dimmed
    // Copied files no longer count as selected, so both totals return to zero.
    EXPECT_EQ(files_total(), "0");
    EXPECT_EQ(bytes_total(), "0");
    EXPECT_EQ(kit_headless_beeps() - beeps_before, 1);
    EXPECT_EQ(std::string(dialog.path, 9), "C:\\GAMES\\");  // kept for the run
}

TEST_F(BrowserTest, StartCopyWithNothingMarkedCopiesNothing) {
    // The first F10 opens the dialog, the second starts a copy with nothing to do, and ESC leaves
    // the browser.
    for (int k : {KEY_F10, KEY_F10, KEY_ESC}) kit_headless_push_key(k);
    EXPECT_EQ(browse_results(screen, session, dialog), 0);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(std::string(dialog.path, 4), "C:\\ ");  // set on the first opening
    // Counting the entries also catches a stray folder or partial file, which a check for known
    // names would miss.
    EXPECT_EQ(std::distance(fs::directory_iterator(cdrive), fs::directory_iterator{}), 1);
    EXPECT_TRUE(fs::exists(cdrive / "FILES.DAT"));
}

TEST_F(BrowserTest, CancelLeavesMarksAndTotals) {
    // The first ESC closes only the copy dialog and the second leaves the browser. Unlike a
    // finished copy, cancelling keeps the mark and the count.
    for (int k : {KEY_ENTER, KEY_F10, KEY_ESC, KEY_ESC}) kit_headless_push_key(k);
    EXPECT_EQ(browse_results(screen, session, dialog), 0);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(files_total(), "1");
    EXPECT_EQ(shown_mark(0), MARK_SELECTED);
}
