// The listing and search options dialog driven through the headless kit.
#include <cstring>

#include "disc_fixture.h"
#include "screen/state.h"

namespace {

using Names = std::vector<std::string>;

// Runs options_dialog on a four-file catalogue by queueing the keys first, calling the dialog, and
// then reading what it left in session.search, session.results and on the headless screen. The
// queue has to hold a key that leaves the dialog, and one for each message box on the way. A
// return of 0 means a result list was built; 1 means the user left or the search failed. Category
// marks live in the session, so a second call in the same test starts from the marks of the first.
class Options : public DiscTest {
  protected:
    void SetUp() override {
        DiscTest::SetUp();
        write_catalog({{"GAMES", "CHESS.ZIP", "100", "01-01-93", "Play chess"},
                       {"UTILS", "ZIP.EXE", "200", "02-01-93", "Packer"},
                       {"GAMES", "GO.ZIP", "50", "03-01-93", "The game of go"},
                       {"TEXT", "README.TXT", "300", "04-01-93", "Read me"}});
        // The order here is the row order of the category list, which the key sequences rely on:
        // GAMES, UTILS, TEXT.
        write_dir_dat(
            "GAMES     0002 Games\r\nUTILS     0001 Utilities\r\nTEXT      0001 Texts\r\n");
        ASSERT_EQ(cat_open_catalog(screen, session), 0);
        kit_open_window(1, 1, 80, 25, 0, 0x17, nullptr, &screen.background_window);
    }
    void TearDown() override {
        screen.background_window = 0;
        DiscTest::TearDown();
    }

    static void keys(std::initializer_list<int> ks) {
        for (int k : ks) kit_headless_push_key(k);
    }
    // Tab from the list (field 1) to field `id`.
    static void tab_to(int id) {
        // The dialog opens on field 1, so tab_to(11) queues ten TABs and tab_to(1) none.
        for (int i = 1; i < id; ++i) kit_headless_push_key(KEY_TAB);
    }
};

TEST_F(Options, EscapeLeavesWithoutAResultList) {
    // Four records can never give 7 results, so an unchanged 7 shows that ESC neither rebuilt nor
    // cleared the list.
    session.results.count = 7;
    keys({KEY_ESC});
    EXPECT_EQ(options_dialog(screen, session, 1), 1);
    EXPECT_EQ(session.results.count, 7);
    EXPECT_TRUE(kit_headless_find("Print File Listing Options"));
    EXPECT_TRUE(kit_headless_find("F[10] Print Files"));
    EXPECT_TRUE(kit_headless_find("GAMES     0002 Games"));
    keys({KEY_ESC});
    EXPECT_EQ(options_dialog(screen, session, 0), 1);
    EXPECT_TRUE(kit_headless_find("Search & Copy Options"));
    EXPECT_TRUE(kit_headless_find("[F10] Select Files"));
}

TEST_F(Options, MarksCountFilesAndFilterTheSearch) {
    // ENTER marks a row and moves down one: GAMES is marked, DOWN skips UTILS, and the second
    // ENTER lands on TEXT.
    keys({KEY_ENTER, KEY_DOWN, KEY_ENTER, KEY_F10});  // GAMES and TEXT
    EXPECT_EQ(options_dialog(screen, session, 0), 0);
    EXPECT_EQ(session.search.selected_count, 2);
    // Codes are blank-padded to 8 bytes and packed in list order, so TEXT, the third category,
    // takes slot 1.
    EXPECT_EQ(std::string(session.search.selected_codes[0], 8), "GAMES   ");
    EXPECT_EQ(std::string(session.search.selected_codes[1], 8), "TEXT    ");
    EXPECT_EQ(result_names(), (Names{"CHESS.ZIP", "GO.ZIP", "README.TXT"}));
    int col = 0, row = 0;
    ASSERT_TRUE(kit_headless_find("Categories Selected", &col, &row));
    EXPECT_EQ(cells(37, row, 5), "    2");
    // The files of the marked categories, summed from dir.dat: 2 for GAMES plus 1 for TEXT.
    EXPECT_EQ(cells(37, row + 1, 5), "    3");

    // Marks survive to the next opening; ENTER again unmarks.
    EXPECT_EQ(session.categories[0]->mark, MARK_SELECTED);
    keys({KEY_ENTER, KEY_F10});
    EXPECT_EQ(options_dialog(screen, session, 0), 0);
    EXPECT_EQ(session.search.selected_count, 1);
    EXPECT_EQ(result_names(), (Names{"README.TXT"}));
}

TEST_F(Options, EveryCategoryMarkedIsNoFilter) {
    keys({KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_F10});
    EXPECT_EQ(options_dialog(screen, session, 0), 0);
    // A count of 0 stands for "no filter", not "match nothing", so all four files are listed.
    EXPECT_EQ(session.search.selected_count, 0);
    EXPECT_EQ(session.results.count, 4);
    keys({KEY_F3, KEY_F10});  // clear all: no filter either
    EXPECT_EQ(options_dialog(screen, session, 0), 0);
    EXPECT_EQ(session.search.selected_count, 0);
    EXPECT_EQ(session.results.count, 4);
}

TEST_F(Options, SelectAllThenOneUnmarkedLeaves249Codes) {
    std::string text;
    for (int i = 0; i < 250; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, "C%03d      %04d Category\n", i, i % 3);
        text += line;
    }
    write_dir_dat(text);
    // Drops any list already loaded, so that the dialog reads the rewritten dir.dat.
    cat_free_categories(session);
    // F2 marks all 250, and two DOWNs reach C002, which ENTER unmarks. Slot 2 therefore holds
    // C003.
    keys({KEY_F2, KEY_DOWN, KEY_DOWN, KEY_ENTER, KEY_F10});
    EXPECT_EQ(options_dialog(screen, session, 1), 0);
    EXPECT_EQ(session.search.selected_count, 249);
    EXPECT_EQ(std::string(session.search.selected_codes[1], 4), "C001");
    EXPECT_EQ(std::string(session.search.selected_codes[2], 4), "C003");
    int col = 0, row = 0;
    ASSERT_TRUE(kit_headless_find("Categories Selected", &col, &row));
    EXPECT_EQ(cells(37, row, 5), "  249");
    EXPECT_EQ(cells(37, row + 1, 5), "  247");  // 249 of 0,1,2,0,1,2... minus 2
}

TEST_F(Options, KeywordSortAndOrderFromTheForm) {
    tab_to(11);
    kit_headless_push_text("chess");
    keys({KEY_F10});
    EXPECT_EQ(options_dialog(screen, session, 0), 0);
    EXPECT_EQ(result_names(), (Names{"CHESS.ZIP"}));
    // No length is given here, so the keyword must be NUL-terminated right after its 16
    // characters.
    EXPECT_EQ(std::string(session.search.keyword), pad("CHESS", 16));

    // The keyword is shown upper-cased at the next opening.
    keys({KEY_ESC});
    EXPECT_EQ(options_dialog(screen, session, 0), 1);
    EXPECT_TRUE(kit_headless_find("CHESS"));

    // Blank the keyword, choose Decending (field 10) and File Size (field 6).
    tab_to(11);
    keys({KEY_HOME});
    kit_headless_push_text("     ");
    // One SHIFT-TAB goes from field 11 to 10, and four more go on to field 6; SPACE chooses the
    // button in each.
    keys({KEY_SHIFT_TAB, KEY_SPACE, KEY_SHIFT_TAB, KEY_SHIFT_TAB, KEY_SHIFT_TAB, KEY_SHIFT_TAB,
          KEY_SPACE, KEY_F10});
    EXPECT_EQ(options_dialog(screen, session, 0), 0);
    EXPECT_EQ(session.search.sort_order, ORDER_DESCENDING);
    EXPECT_EQ(session.search.sort_key, SORT_FILE_SIZE);
    EXPECT_EQ(result_names(), (Names{"README.TXT", "ZIP.EXE", "CHESS.ZIP", "GO.ZIP"}));
}

TEST_F(Options, UnselectableCategoryBeepsAndKeepsTheHighlight) {
    // Loaded before the dialog opens so that a mark can be planted; the dialog must keep this
    // list, or MARK_DONE would be lost.
    ASSERT_EQ(cat_load_categories(session), 0);
    session.categories[0]->mark = MARK_DONE;
    const int beeps = kit_headless_beeps();
    keys({KEY_ENTER, KEY_F10});
    EXPECT_EQ(options_dialog(screen, session, 0), 0);
    EXPECT_EQ(kit_headless_beeps(), beeps + 1);
    EXPECT_EQ(session.categories[0]->mark, MARK_DONE);
    EXPECT_EQ(session.search.selected_count, 0);
}

TEST_F(Options, MissingCategoryListShowsAnEmptyList) {
    std::filesystem::remove(disc / "install" / "dir.dat");
    // After the box is closed, ENTER, PGDN and SPACE act on a list without rows and must change
    // nothing.
    keys({KEY_ENTER /* the message box */, KEY_ENTER, KEY_PGDN, KEY_SPACE, KEY_F10});
    EXPECT_EQ(options_dialog(screen, session, 0), 0);
    EXPECT_EQ(cat_last_message, "Error 2 opening install\\dir.dat\n");
    EXPECT_EQ(session.category_count, 0);
    EXPECT_EQ(session.search.selected_count, 0);
    // A missing category list does not stop the search; it runs unfiltered.
    EXPECT_EQ(session.results.count, 4);
}

TEST_F(Options, MissingIndexFileReturnsToTheMenu) {
    std::filesystem::remove(disc / "install" / "files.k1");
    // F10 comes before ENTER because the index is opened only when the search starts.
    keys({KEY_F10, KEY_ENTER /* the message box */});
    EXPECT_EQ(options_dialog(screen, session, 0), 1);
    EXPECT_EQ(cat_last_message, "Error 2 opening install\\files.k1");
}

}  // namespace
