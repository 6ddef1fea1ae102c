// The Information menu over an open main menu.
#include <string>

#include "viewer/viewer.h"
#include "viewer_fixture.h"

namespace {

class InformationMenu : public ViewerScreen {
  protected:
    void SetUp() override {
        ViewerScreen::SetUp();
        screen.information_choice = 1;
        // A main menu open under the Information menu, as the title loop has it.
        static const char* const items[] = {"Main Menu", "\x01\x01y  Information",
                                            "\x01\x01y  Quit To Dos"};
        static unsigned char save[4096];
        int choice = 1, key = 0, state = KIT_MENU_OPEN;
        kit_headless_push_key(KEY_ENTER);
        kit_run_menu(27, 8, 2, 0x70, 0x70, 0x7B, 2, items, save, &choice, &key, &state);
        ASSERT_EQ(state, KIT_MENU_CHOSEN);
    }
};

TEST_F(InformationMenu, ChoosingADocumentClosesBothMenusAndShowsIt) {
    write_disc_file("install/INSTALL.DOC", "How to use this program\r\n\r\nPress a key.\r\n");
    kit_headless_push_key(KEY_END);  // the bar to "How to use this program"
    kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ESC);  // leaves the viewer
    EXPECT_EQ(information_menu(screen), 1);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(screen.information_choice, 7);
    EXPECT_EQ(kit_close_menu(), KIT_ERR_ARG);  // both menus are closed
    // The document window: rows 7..24 (1-based), its title in the top frame line.
    int col = 0, row = 0;
    ASSERT_TRUE(kit_headless_find("INSTALLATION", &col, &row));
    EXPECT_EQ(row, 6);
    ASSERT_TRUE(kit_headless_find("How to use this program", &col, &row));
    EXPECT_EQ(row, 7);
    EXPECT_EQ(col, 2);
}

TEST_F(InformationMenu, EscapeClosesOnlyThisMenu) {
    kit_headless_push_key(KEY_ESC);
    EXPECT_EQ(information_menu(screen), 0);
    EXPECT_EQ(kit_close_menu(), KIT_OK);  // the main menu was still open
    EXPECT_EQ(kit_close_menu(), KIT_ERR_ARG);
}

TEST_F(InformationMenu, HotKeyOpensTheBarItemsDocumentAndAMissingOneIsReported) {
    // No TCW.DOC on the disc: the viewer reports it and the menu still says
    // a document was shown, so the title loop comes back to this menu.
    far_set_budget(24640 + 64);  // the menu's buffer, but no room for the box
    testing::internal::CaptureStdout();
    kit_headless_push_key('T');
    EXPECT_EQ(information_menu(screen), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error 2 opening INSTALL\\TCW.DOC\n\n");
    EXPECT_EQ(screen.information_choice, 3);
}

TEST_F(InformationMenu, NoMemoryForTheSaveBufferShowsABoxAndReturns) {
    far_set_budget(24640 - 1);
    kit_headless_push_key(KEY_ENTER);  // the box's OK
    EXPECT_EQ(information_menu(screen), 0);
    EXPECT_EQ(kit_headless_pending(), 0);  // the box took the key, no menu ran
    EXPECT_EQ(kit_close_menu(), KIT_OK);   // only the main menu is open
    EXPECT_EQ(kit_close_menu(), KIT_ERR_ARG);
}

}  // namespace
