// The Information menu: the seven documents of the disc, each shown in the
// viewer over the title screen.
#include "kit/kit.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "viewer/viewer.h"

namespace {

// Entry 0 is the menu's title, so choice n is item n here and DOCUMENTS[n - 1] below; both tables
// must keep the same order.
const char* const INFORMATION_ITEMS[] = {
    "Information Menu",
    "\x01\x01y  CD-ROMS",
    "\x01\x01y  Bramble Media",
    "\x01\x01y  Tamarack Code Works",
    "\x01\x01y  Great Plains Relay BBS",
    "\x01\x01y  Kudos To",
    "\x01\x01y  Shareware",
    "\x01\x01y  How to use this program",
};
constexpr int INFORMATION_COUNT = 7;

struct Document {
    const char* title;
    const char* file;
};
const Document DOCUMENTS[INFORMATION_COUNT] = {
    {"CD-ROM", "INSTALL\\CDROM.DOC"},
    {"BRAMBLE MEDIA", "INSTALL\\BRAMBLE.DOC"},
    {"TAMARACK CODE WORKS", "INSTALL\\TCW.DOC"},
    {"GREAT PLAINS RELAY BBS", "INSTALL\\GPRBBS.DOC"},
    {"KUDOS TO", "INSTALL\\KUDOS.DOC"},
    {"SHAREWARE", "INSTALL\\SHARE.DOC"},
    {"INSTALLATION", "INSTALL\\INSTALL.DOC"},
};

// Separate from the main menu's buffer because both menus are open at once.
constexpr std::size_t INFORMATION_SAVE_SIZE = 24640;

}  // namespace

int information_menu(ScreenState& screen) {
    memory_gauge(screen);
    // Starts on the document shown last: after a return of 1 main_menu sets reopen_information,
    // and its next run comes straight back here.
    int choice = screen.information_choice;
    int state = KIT_MENU_OPEN;
    int key = 0;
    // Allocated before the menu opens, so a failure has no menu to close and main_menu simply
    // carries on.
    void* save = far_alloc(INFORMATION_SAVE_SIZE);
    if (save == nullptr) {
        // The menu never runs without its save buffer.
        message_box("Out of memory");
        return 0;
    }
    for (;;) {
        kit_run_menu(43, screen.menu_row + 2, KIT_FRAME_DOUBLE, COLOUR_MENU, COLOUR_MENU,
                     COLOUR_SIDE_MENU_BAR, INFORMATION_COUNT, INFORMATION_ITEMS, save, &choice,
                     &key, &state);
        if (mouse_button_wait(screen) == KIT_MOUSE_RIGHT ||
            (state == KIT_MENU_KEY && key == KEY_ESC)) {
            kit_close_menu();
            far_free(save);
            return 0;
        }
        // The range check guards the table index: choice 7 reads DOCUMENTS[6].
        if (state == KIT_MENU_CHOSEN && choice >= 1 && choice <= INFORMATION_COUNT) {
            kit_close_menu();  // this menu
            // main_menu does not close itself for this item, unlike its other choices, so it must
            // happen here.
            kit_close_menu();  // and the main menu under it
            screen.information_choice = choice;
            const Document& doc = DOCUMENTS[choice - 1];
            // Save flag 0 leaves the screen unrestored; returning 1 ends main_menu, and title_loop
            // then repaints.
            view_text_file(screen, 1, 7, 80, screen.bottom_row, KIT_FRAME_DOUBLE, COLOUR_DOCUMENT,
                           0, doc.title, doc.file);
            far_free(save);
            return 1;
        }
        // Later passes continue the open menu instead of opening it again.
        state = KIT_MENU_RUN;
    }
}
