// Menus, the message box and the two- and three-button dialogs.
#include "kit_test_util.h"

namespace {

// Drives menus and boxes through the headless script and checks their answers and what they drew.
// Keys and clicks are queued before the call that reads them, because a waiting read on an empty
// script gets Escape. Menus stay open between runs until kit_close_menu, so their cells can be
// read directly; boxes are gone when their call returns, so their looks are checked through the
// kit_headless_seen functions. In this table entry 0 is the title and empty strings are
// separators, which count in the numbering: items 4 and 7 are separators and the last item is 9.
const char* const main_items[] = {"Main Menu",
                                  "\x01\x01y  Information",
                                  "\x01\x01y  File Listings",
                                  "\x01\x01y  Registration Form",
                                  "",
                                  "\x01\x01y  Search & Copy Files",
                                  "\x01\x01y  Wildcat Install",
                                  "",
                                  "\x01\x02y  Shell To Dos",
                                  "\x01\x01y  Quit To Dos"};

class MenuTest : public KitTest {
  protected:
    // Runs the main menu once; returns the out state.
    int run(int state_in) {
        // The state goes in as the request and comes back as the outcome: KIT_MENU_OPEN opens the
        // menu, KIT_MENU_RUN goes on with the one already open. The choice is also read and
        // written, so each run starts with the bar where the last one left it.
        state = state_in;
        EXPECT_EQ(kit_run_menu(27, 8, 2 | KIT_SHADOW, 0x70, 0x70, 0x7B, 9, main_items, save,
                               &choice, &key, &state),
                  KIT_OK);
        return state;
    }
    // Far smaller than the cells a menu covers, so these tests rely on the kit keeping the covered
    // screen elsewhere. The pointer must still not be null.
    char save[16];
    int choice = 1, key = -1, state = 0;
};

TEST_F(MenuTest, HotKeysChooseAtOnceIncludingALaterLetter) {
    struct Case {
        int key;
        // The second byte of an item's prefix gives the position of its hot letter. Item 8 has 2
        // there, so "Shell To Dos" answers to h, and s goes to item 5 alone. Case does not matter.
        int choice;
    } cases[] = {{'s', 5}, {'W', 6}, {'h', 8}, {'q', 9}, {'i', 1}};
    for (const Case& c : cases) {
        kit_headless_push_key(c.key);
        EXPECT_EQ(run(KIT_MENU_OPEN), KIT_MENU_CHOSEN) << static_cast<char>(c.key);
        EXPECT_EQ(choice, c.choice) << static_cast<char>(c.key);
        kit_close_menu();
    }
}

TEST_F(MenuTest, ArrowsSkipSeparatorsAndTheMenuIsDrawnWithItsBar) {
    choice = 3;
    kit_headless_push_key(KEY_DOWN);  // 3 -> 5 over the separator
    kit_headless_push_key(KEY_ENTER);
    EXPECT_EQ(run(KIT_MENU_OPEN), KIT_MENU_CHOSEN);
    EXPECT_EQ(choice, 5);
    // frame corner at screen column 27, row 8: 0-based (26, 7); title in it
    EXPECT_NE(kit_headless_row(7).find("Main Menu"), std::string::npos);
    // The frame's top is row 7 counted from 0, so item n is on row 7 + n: the separator, item 4,
    // is on row 11.
    EXPECT_EQ(kit_headless_char(26, 7), 0xC9);
    EXPECT_EQ(kit_headless_char(26, 11), 0xC7);  // separator row of item 4
    int col = 0, row = 0;
    ASSERT_TRUE(kit_headless_find("Search & Copy Files", &col, &row));
    EXPECT_EQ(row, 7 + 5);
    // The match starts on the hot letter, which has its own colour, so the bar's plain attribute
    // is read one column further on.
    EXPECT_EQ(kit_headless_attr(col + 1, row), 0x7B);  // the bar
    EXPECT_EQ(kit_headless_attr(col, row), 0x7E);      // the hot letter S in yellow
    kit_headless_push_key(KEY_UP);                     // 5 -> 3
    kit_headless_push_key(KEY_UP);                     // 3 -> 2
    // Home moves the bar from 2 to 1, so the next Up has to wrap past the top.
    kit_headless_push_key(KEY_HOME);
    kit_headless_push_key(KEY_UP);  // wraps to 9
    kit_headless_push_key(KEY_ENTER);
    EXPECT_EQ(run(KIT_MENU_RUN), KIT_MENU_CHOSEN);
    EXPECT_EQ(choice, 9);
}

TEST_F(MenuTest, EscapeLeavesWithTheKeyAndStateZeroRunsTheSameMenuAgain) {
    kit_headless_push_key(KEY_DOWN);
    kit_headless_push_key(KEY_ESC);
    EXPECT_EQ(run(KIT_MENU_OPEN), KIT_MENU_KEY);
    EXPECT_EQ(key, KEY_ESC);
    // Leaving by a key still reports the item the bar stood on.
    EXPECT_EQ(choice, 2);
    std::string drawn = kit_headless_dump_attrs();
    kit_headless_push_key(KEY_F10);
    EXPECT_EQ(run(KIT_MENU_RUN), KIT_MENU_KEY);
    EXPECT_EQ(key, KEY_F10);
    EXPECT_EQ(kit_headless_dump_attrs(), drawn);  // not drawn a second time elsewhere
    // Enter takes item 2 without any movement, so the bar has kept its place over both earlier
    // exits.
    kit_headless_push_key(KEY_ENTER);
    EXPECT_EQ(run(KIT_MENU_RUN), KIT_MENU_CHOSEN);
    EXPECT_EQ(choice, 2);
}

TEST_F(MenuTest, CloseMenuRestoresTheScreenOfEachStackedMenu) {
    int bg = open(1, 1, 80, 25, 0, 0x01);
    kit_fill_area(bg, 0, 0, 79, 24, 0xB1, 0x01);
    std::string before = kit_headless_dump_attrs();
    kit_headless_push_key('i');
    ASSERT_EQ(run(KIT_MENU_OPEN), KIT_MENU_CHOSEN);
    std::string with_main = kit_headless_dump_attrs();
    const char* const info[] = {"Information Menu", "\x01\x01y  CD-ROMS", "\x01\x01y  Kudos To"};
    char info_save[8];
    // The second menu has its own variables, which leaves the fixture's choice, key and state as
    // the main menu set them.
    int c = 1, k = 0, s = KIT_MENU_OPEN;
    kit_headless_push_key(KEY_ESC);
    ASSERT_EQ(kit_run_menu(43, 10, 2, 0x70, 0x70, 0x6B, 2, info, info_save, &c, &k, &s), KIT_OK);
    EXPECT_EQ(s, KIT_MENU_KEY);
    // Menus close in the reverse order of opening: the first close uncovers the main menu, the
    // second the background, and a third finds no menu open and is refused.
    ASSERT_EQ(kit_close_menu(), KIT_OK);
    EXPECT_EQ(kit_headless_dump_attrs(), with_main);
    ASSERT_EQ(kit_close_menu(), KIT_OK);
    EXPECT_EQ(kit_headless_dump_attrs(), before);
    EXPECT_EQ(kit_close_menu(), KIT_ERR_ARG);
}

TEST_F(MenuTest, MouseChoosesAnItemIgnoresSeparatorsAndRightClickLeaves) {
    // item 6 (Wildcat Install) is on screen row 7 + 6
    kit_headless_push_click(30, 7 + 4);  // separator: ignored
    kit_headless_push_click(30, 7 + 6);
    EXPECT_EQ(run(KIT_MENU_OPEN), KIT_MENU_CHOSEN);
    EXPECT_EQ(choice, 6);
    kit_headless_push_click(30, 7 + 2, KIT_MOUSE_RIGHT);
    EXPECT_EQ(run(KIT_MENU_RUN), KIT_MENU_KEY);
    // A right click shares the state KIT_MENU_KEY with a key exit; the zero key tells them apart.
    EXPECT_EQ(key, 0);
    // the right button is still seen by a following button wait
    int b = 0;
    // A click is queued as a press and a release. The menu has read only the press, so the first
    // mouse read reports the button down and the next one reports it up. A caller that waits for
    // the buttons to go up depends on this.
    kit_get_mouse_state(&b, nullptr, nullptr);
    EXPECT_EQ(b, KIT_MOUSE_RIGHT);
    kit_get_mouse_state(&b, nullptr, nullptr);
    EXPECT_EQ(b, 0);
}

TEST_F(MenuTest, NoSaveBufferNoMenu) {
    int s = KIT_MENU_OPEN;
    // The refusal comes as the return value, so no key needs to be queued.
    EXPECT_EQ(kit_run_menu(27, 8, 2, 0x70, 0x70, 0x7B, 9, main_items, nullptr, &choice, &key, &s),
              KIT_ERR_NO_SAVE);
}

using BoxTest = KitTest;

TEST_F(BoxTest, MessageBoxIsCentredAndRestoresTheScreen) {
    std::string before = kit_headless_dump_attrs();
    char save[32];
    kit_headless_push_key(KEY_ENTER);
    // a 40-character text in a box 41 wide inside its frame
    std::string t(40, 'e');
    // The answer is the number of the button, and a message box has just one.
    EXPECT_EQ(kit_message_box(" OK ", 2, 0x17, t.c_str(), 1, 41, 0x47, save), 1);
    EXPECT_EQ(kit_headless_dump_attrs(), before);
}

TEST_F(BoxTest, MessageBoxLayoutAsTheUserSawIt) {
    char save[32];
    kit_headless_push_key(KEY_SPACE);
    // 18 characters and a line end: width 19 + 1 as the helper passes it
    EXPECT_EQ(kit_message_box(" OK ", 2, 0x17, "Error 2 opening X\n", 1, 20, 0x47, save), 1);
    // box 22 wide and 7 high (frame, blank, text, blank, button, blank, frame)
    int x1 = (80 - 22) / 2, y1 = (25 - 7) / 2;
    EXPECT_EQ(kit_headless_seen_char(x1, y1), 0xC9);
    EXPECT_EQ(kit_headless_seen_char(x1 + 21, y1 + 6), 0xBC);
    std::string text_row = kit_headless_seen_row(y1 + 2);
    // The 17 visible characters are centred in 20 columns: 1 blank on the left and 2 on the right.
    // The line end adds no row.
    EXPECT_NE(text_row.find("║ Error 2 opening X  ║"), std::string::npos) << text_row;
    std::string button_row = kit_headless_seen_row(y1 + 4);
    // This is a byte offset into UTF-8 text, not a screen column, so it only proves the button is
    // there. The column is worked out instead: 4 characters centred in 20 start 8 in from the
    // frame, at x1 + 9.
    size_t at = button_row.find(" OK ");
    ASSERT_NE(at, std::string::npos) << kit_headless_seen_dump();
    EXPECT_EQ(kit_headless_seen_attr(x1 + 9, y1 + 4), 0x47);
    EXPECT_EQ(kit_headless_seen_attr(x1 + 1, y1 + 2), 0x17);
}

TEST_F(BoxTest, InMonochromeTheDefaultButtonStandsApartFromTheBoxAndThePlainButtons) {
    // A message box's OK (0x47 on a 0x17 box), and a row of buttons where
    // the default one is 0x47 and the others 7 (the copy browser's).
    ASSERT_EQ(kit_set_monochrome(1), KIT_OK);
    char save[32];
    kit_headless_push_key(KEY_ENTER);
    EXPECT_EQ(kit_message_box(" OK ", 2, 0x17, "Error 2 opening X\n", 1, 20, 0x47, save), 1);
    const int x1 = (80 - 22) / 2, y1 = (25 - 7) / 2;
    // The checks compare attributes with each other and name no values, so they hold for any
    // monochrome mapping that keeps the two distinct.
    EXPECT_NE(kit_headless_seen_attr(x1 + 9, y1 + 4), kit_headless_seen_attr(x1 + 1, y1 + 2))
        << "the OK button looks like the box";
    int h = open(1, 1, 80, 10, 1, 0x17);
    kit_begin_form(h, 3, 1);
    kit_add_button(1, 18, 5, " Copy [F10] ", 1, 0x47, 7);
    kit_add_button(2, 33, 5, "Options [F3]", 1, 7, 7);
    kit_add_button(3, 48, 5, "Quit [ESC]", 1, 7, 7);
    // With the focus still on Copy, a focus highlight could hide a default button that looks like
    // the others.
    kit_headless_push_key(KEY_TAB);  // the focus on Options: Copy is drawn plain
    int field = 1, activated = 0, key = 0;
    kit_run_form(&field, &activated, &key);
    const int copy = kit_headless_seen_attr(1 + 19, 1 + 6);
    EXPECT_NE(copy, kit_headless_seen_attr(1 + 49, 1 + 6)) << "default and plain buttons alike";
    EXPECT_NE(copy, kit_headless_seen_attr(1 + 5, 1 + 3)) << "default button and panel alike";
    kit_end_form();
    // The fixture does not switch this mode off itself. The checks above are EXPECTs, so this line
    // is reached even when one of them fails.
    kit_set_monochrome(0);
}

TEST_F(BoxTest, AMessageWiderThanTheScreenBreaksAtABlankNeverInAWord) {
    // 78 columns inside the frame at most: the rest goes on the next row,
    // broken at the last blank that fits.
    char save[32];
    // The path is a single word of exactly 78 characters, so it just fills a row of its own and
    // the only break falls after "opening".
    const std::string text =
        "Error 3 opening C:\\A-RATHER-LONG-DIRECTORY-NAME\\ANOTHER-DIRECTORY\\AND-A-THIRD-ONE\\"
        "FILENAME.ZIP";
    const std::string first = "Error 3 opening";
    kit_headless_push_key(KEY_ENTER);
    // The width asked for is 95, more than the 78 columns available.
    kit_message_box(" OK ", 2, 0x17, text.c_str(), 1, static_cast<int>(text.size()) + 1, 0x47,
                    save);
    std::string seen;
    for (int r = 0; r < 25; ++r) {
        const std::string row = kit_headless_seen_row(r);
        const size_t a = row.find("║");
        const size_t b = row.rfind("║");
        if (a == std::string::npos || b == a) continue;
        // The frame character takes 3 bytes in UTF-8, hence the offset of 3 to reach the text
        // inside. Rows with no frame, or with only one such character, are passed over above.
        std::string inner = row.substr(a + 3, b - a - 3);
        while (!inner.empty() && inner.back() == ' ') inner.pop_back();
        while (!inner.empty() && inner.front() == ' ') inner.erase(0, 1);
        // Blank rows and the button row are left out, and the text rows are joined with a bar so
        // that the break shows in the comparison.
        if (!inner.empty() && inner != "OK") seen += (seen.empty() ? "" : "|") + inner;
    }
    // a word longer than a row is broken where it must be; the rest at blanks
    EXPECT_EQ(seen, first + "|" + text.substr(first.size() + 1)) << kit_headless_seen_dump();
    const std::string words = "Skipping GAMES\\CHESS.ZIP, file C:\\GAMES\\CHESS\\PIECES\\KNIGHT.DAT "
                              "exists! and more words to go over the width of the screen";
    kit_headless_push_key(KEY_ENTER);
    kit_message_box(" OK ", 2, 0x17, words.c_str(), 1, static_cast<int>(words.size()) + 1, 0x47,
                    save);
    std::string rows;
    for (int r = 0; r < 25; ++r) rows += kit_headless_seen_row(r) + "\n";
    // The text up to "and" is 75 characters, and "more" would end at 80, so the break comes before
    // it. Centring 75 in 78 puts 1 blank on the left and 2 on the right.
    EXPECT_NE(rows.find("KNIGHT.DAT exists! and  ║"), std::string::npos) << rows;
    EXPECT_NE(rows.find(" more words to go over the width of the screen "), std::string::npos)
        << rows;
}

TEST_F(BoxTest, DialogButtonsByArrowsHotLettersEscapeAndMouse) {
    char save[32];
    struct Case {
        std::vector<int> keys;
        int answer;
    } cases[] = {{{KEY_ENTER}, 1},
                 {{KEY_RIGHT, KEY_ENTER}, 2},
                 {{'n'}, 2},
                 {{'Y'}, 1},
                 {{KEY_ESC}, 2},
                 {{KEY_TAB, KEY_SPACE}, 2},
                 {{KEY_TAB, KEY_TAB, KEY_ENTER}, 1}};
    for (const Case& c : cases) {
        for (int k : c.keys) kit_headless_push_key(k);
        EXPECT_EQ(kit_dialog2(" YES ", " NO ", 2, 0x17, " Create Path B\\C?", 1, 18, 0x47, save),
                  c.answer);
    }
    kit_headless_push_key('c');
    EXPECT_EQ(kit_dialog3(" YES ", " NO ", " Cancel ", 2, 0x17, " Overwrite existing files?", 2, 27,
                          0x47, save),
              3);
    kit_headless_push_key(KEY_ESC);
    EXPECT_EQ(kit_dialog3(" YES ", " NO ", " Cancel ", 2, 0x17, "x", 1, 27, 0x47, save), 3);
    kit_headless_push_key(KEY_RIGHT);
    kit_headless_push_key(KEY_ENTER);
    EXPECT_EQ(kit_dialog3(" YES ", " NO ", " Cancel ", 2, 0x17, "x", 1, 27, 0x47, save), 2);
}

TEST_F(BoxTest, DialogTextIsBrokenAtTheWidthAndClickedButtonsAnswer) {
    char save[32];
    // inner width 27, 2 text rows: the box is 29 x 8, centred
    int x1 = (80 - 29) / 2, y1 = (25 - 8) / 2;
    // " YES ", " NO ", " Cancel " = 17 + 2 gaps of 2 = 21 columns, centred in 27
    int bx = x1 + 1 + (27 - 21) / 2;
    // Down from the frame on row 8: a blank row, two text rows, a blank row, then the buttons on
    // row 13.
    int brow = y1 + 1 + 2 + 2;
    kit_headless_push_click(bx + 7 + 1, brow);  // inside " NO "
    EXPECT_EQ(kit_dialog3(" YES ", " NO ", " Cancel ", 2, 0x17,
                          "   Create 0 byte files?       (keep data on CD-ROM)", 2, 27, 0x47, save),
              2);
    // The first 27 characters fill the row exactly, with their leading and trailing blanks kept.
    EXPECT_NE(kit_headless_seen_row(y1 + 2).find("║   Create 0 byte files?    ║"),
              std::string::npos)
        << kit_headless_seen_dump();
    // The remaining 24 characters begin with 3 blanks of their own. Centring adds 1 on the left
    // and 2 on the right, so 4 blanks come before the bracket.
    EXPECT_NE(kit_headless_seen_row(y1 + 3).find("║    (keep data on CD-ROM)  ║"),
              std::string::npos)
        << kit_headless_seen_dump();
    EXPECT_NE(kit_headless_seen_row(brow).find(" YES    NO    Cancel "), std::string::npos);
}

TEST_F(BoxTest, TextWiderThanTheScreenIsClippedAndNoSaveIsRefused) {
    char save[8];
    std::string wide(200, 'w');
    kit_headless_push_key(KEY_ENTER);
    // 200 characters break into rows of 78, 78 and 44.
    EXPECT_EQ(kit_message_box(" OK ", 2, 0x17, wide.c_str(), 1, 201, 0x47, save), 1);
    // clipped to the screen: frame in columns 0 and 79, the text cut into
    // rows of 78 (3 rows: the box is 9 high from row 8, text from row 10)
    EXPECT_EQ(kit_headless_seen_char(0, 10), 0xBA);
    EXPECT_EQ(kit_headless_seen_char(79, 10), 0xBA);
    EXPECT_EQ(kit_headless_seen_row(10).substr(3, 78), std::string(78, 'w'));
    // The offset is in bytes: 3 for the frame character, then (78 - 44) / 2 = 17 blanks.
    EXPECT_EQ(kit_headless_seen_row(12).substr(3 + 17, 44), std::string(44, 'w'));  // centred
    EXPECT_EQ(kit_message_box(" OK ", 2, 0x17, "x", 1, 2, 0x47, nullptr), KIT_ERR_NO_SAVE);
}

}  // namespace
