// The title screen, the notice box, the main menu loop, Shell To Dos and the
// normal end.
#include <cstdio>
#include <cstring>

#include "catalog/catalog.h"
#include "dos/dos.h"
#include "host/host.h"
#include "kit/kit.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "shell/program.h"
#include "viewer/viewer.h"

namespace {

// The main menu: its title, then the nine items with the kit's item prefix
// (0x01, hot-key letter number, colour letter). "h" is the hot key of Shell
// To Dos, since S belongs to Search & Copy Files.
const char* const MAIN_MENU_ITEMS[] = {
    "Main Menu",
    "\x01\x01y  Information",
    "\x01\x01y  File Listings",
    "\x01\x01y  Registration Form",
    "",
    "\x01\x01y  Search & Copy Files",
    "\x01\x01y  Wildcat Install",
    "",
    "\x01\x02y  Shell To Dos",
    "\x01\x01y  Quit To Dos",
};
constexpr int MAIN_MENU_COUNT = 9;

// The screen area under the main menu while it is open (56 bytes a cell
// covers the graphics modes).
unsigned char main_menu_save[24640];

const char* const NOTICE_LINES[] = {
    "",
    "",
    "",
    "A substantial effort has been made to insure no commerical",
    "software is on this CD-ROM.  All files have been scanned with",
    "the latest virus detection software from Ashgrove & Partners.",
    "",
    "",
    "",
};
constexpr int NOTICE_COUNT = 9;

constexpr int PATTERN_GLYPH = 0xB1;

}  // namespace

void wait_ok(const ScreenState& screen, int window, int column, int row) {
    kit_begin_form(window, 1, 1);
    if (screen.settings.text_mode) {
        kit_print_at(window, column, row, COLOUR_NOTICE_OK, "  OK  ");
        kit_add_hot_area(1, column, row, 6, 1);
        int field = 0;
        int activated = 0;
        int key = 0;
        do {
            if (kit_run_form(&field, &activated, &key) != KIT_OK) break;
        } while (!activated && key == 0);
    } else {
        wait_ok_graphics(window, column, row);  // the icon button (title_graphics.cpp)
    }
    kit_end_form();
    mouse_button_wait(screen);
    kit_hide_mouse();
}

void show_notice(ScreenState& screen, int attribute) {
    screen.intro_shown = 1;
    int longest = 0;
    for (const char* line : NOTICE_LINES) {
        const int len = static_cast<int>(std::strlen(line));
        if (len > longest) longest = len;
    }
    const int x1 = (78 - longest) / 2;
    int window = 0;
    kit_open_window(x1, 9, x1 + longest + 3, NOTICE_COUNT + 13,
                    KIT_FRAME_DOUBLE | screen.shadow_bit, attribute, nullptr, &window);
    for (int i = 1; i <= NOTICE_COUNT; ++i) {
        kit_print_centred(window, i, attribute, NOTICE_LINES[i - 1]);
    }
    wait_ok(screen, window, longest / 2 - 2, NOTICE_COUNT + 2);
    kit_release_window(window);  // its picture stays until the caller paints over it
}

void draw_text_title(ScreenState& screen, int first_drawing) {
    screen.bottom_row = 24;
    screen.shadow_bit = KIT_SHADOW;
    screen.menu_row = 8;
    if (screen.settings.colour_attributes == 0) kit_set_monochrome(1);
    kit_set_border(COLOUR_BORDER);
    if (first_drawing) {
        kit_open_window(1, 1, 80, 25, KIT_FRAME_NONE, COLOUR_TITLE, nullptr,
                        &screen.background_window);
    }
    kit_fill_area(screen.background_window, 0, 0, 79, 23, PATTERN_GLYPH, COLOUR_PATTERN);
    // The status line's blanks are black on blue, its texts light grey on
    // blue: one panel in colour. In monochrome the two would map to the two
    // sides (reverse blanks, plain text), so the blanks take the texts' own.
    kit_fill_area(screen.background_window, 0, 24, 79, 24, ' ',
                  screen.settings.colour_attributes ? COLOUR_STATUS : COLOUR_WINDOW);
    kit_print_glyphs_at(screen.background_window, 1, 24, COLOUR_WINDOW, notice_line);
    memory_gauge(screen);

    kit_open_window(25, 2, 55, 5, KIT_FRAME_DOUBLE | screen.shadow_bit, COLOUR_TITLE, nullptr,
                    &screen.title_window);
    kit_print_centred(screen.title_window, 0, COLOUR_TITLE_NAME, "ORV");
    kit_print_centred(screen.title_window, 1, COLOUR_TITLE_TEXT, "The Lantern BBS (tm)");

    if (screen.intro_shown == 0) {
        show_notice(screen, COLOUR_TITLE_TEXT);
        kit_fill_area(screen.background_window, 0, 8, 79, 23, PATTERN_GLYPH, COLOUR_PATTERN);
    }
}

int main_menu(ScreenState& screen, int previous_choice) {
    mouse_button_wait(screen);
    if (!screen.settings.text_mode) kit_select_font(2);
    int state = KIT_MENU_OPEN;
    int leave = 0;
    int choice = previous_choice;
    int key = 0;
    memory_gauge(screen);
    do {
        kit_run_menu(27, screen.menu_row, KIT_FRAME_DOUBLE | screen.shadow_bit, COLOUR_MENU,
                     COLOUR_MENU, COLOUR_MENU_BAR, MAIN_MENU_COUNT, MAIN_MENU_ITEMS, main_menu_save,
                     &choice, &key, &state);
        if (mouse_button_wait(screen) == KIT_MOUSE_RIGHT ||
            (state == KIT_MENU_KEY && key == KEY_ESC)) {
            choice = MENU_QUIT;
            state = KIT_MENU_CHOSEN;
        }
        // The window's close button ends the program as Quit To Dos does.
        if (kit_close_requested()) {
            choice = MENU_QUIT;
            state = KIT_MENU_CHOSEN;
            screen.reopen_information = 0;
        }
        if (screen.reopen_information) {
            state = KIT_MENU_CHOSEN;
            choice = MENU_INFORMATION;
            screen.reopen_information = 0;
        }
        if (state == KIT_MENU_CHOSEN) {
            switch (choice) {
                case MENU_INFORMATION: {
                    const int shown = information_menu(screen);
                    leave = shown;
                    if (shown) screen.reopen_information = 1;
                    break;
                }
                case MENU_FILE_LISTINGS:
                    kit_close_menu();
                    feature_file_listings(screen);
                    leave = 1;
                    break;
                case MENU_REGISTRATION:
                    kit_close_menu();
                    feature_registration(screen);
                    leave = 1;
                    break;
                case MENU_SEARCH_COPY:
                    kit_close_menu();
                    feature_search_copy(screen);
                    leave = 1;
                    break;
                case MENU_WILDCAT_INSTALL:
                    kit_close_menu();
                    feature_wildcat_install(screen);
                    leave = 1;
                    break;
                case MENU_SHELL:
                case MENU_QUIT:
                    kit_close_menu();
                    leave = 1;
                    break;
                default:  // the separators cannot be chosen
                    break;
            }
        }
        state = KIT_MENU_RUN;
    } while (!leave);
    return choice;
}

void shell_to_dos(ScreenState& screen) {
    kit_release_window(screen.title_window);
    screen.title_window = 0;
    kit_release_window(screen.background_window);
    kit_restore_video(3);  // the terminal as it was found: cursor and screen
    std::fputs("\nTo return to ORV, type 'exit'.\n", stdout);
    std::fflush(stdout);
    int status = 0;
    const int failed = host_run_shell(&status);
    kit_init();
    kit_set_option(KIT_OPT_CHECK_BLANK, ' ');
    kit_set_video_mode(screen.settings.video_mode);
    if (failed != 0) {
        char message[64];
        std::snprintf(message, sizeof message, "Error %d starting the command interpreter", failed);
        message_box(message);
    }
}

int title_loop(ScreenState& screen) {
    int previous_choice = MENU_INFORMATION;
    int first_drawing = 1;
    for (;;) {
        kit_hide_mouse();
        if (screen.settings.text_mode) {
            draw_text_title(screen, first_drawing);
        } else if (draw_graphics_title(screen, first_drawing) != 0) {
            return 1;  // a font could not be loaded (the message is out)
        }
        first_drawing = 0;
        const int choice = main_menu(screen, previous_choice);
        previous_choice = choice;
        if (choice == MENU_SHELL) {
            shell_to_dos(screen);
            first_drawing = 1;
        }
        kit_release_window(screen.title_window);
        // A feature left because the window was closed: the program ends.
        if (choice == MENU_QUIT || kit_close_requested()) break;
    }
    kit_restore_video(3);
    cat_close_catalog(program_catalog());  // closes and deletes the working copy when it was opened
    dos_set_verify(screen.settings.saved_verify);
    // A print command still at work gets the rest of the job: the program
    // waits for it, saying so (it would end with the program).
    if (host_printer_busy()) {
        std::fputs("Waiting for the print command to finish...\n", stdout);
        std::fflush(stdout);
    }
    host_printer_finish();
    return 0;
}
