// kit_demo - a small program showing the window kit in a terminal: a menu,
// a form and a dialog. Used by the end-to-end tests and handy by hand.
//
// The status line (row 24) reports what happened, so a test can read it:
//   "Chose N"           a menu item was chosen
//   "Key XXXX"          the menu was left with a key (hex PC key code)
//   "Form: [name] check=C radio=R button=B"
//   "Dialog: N"         the dialog's answer
//   "Back [text]"       after Pause: full-screen mode was left (as for a DOS
//                       shell), a line was read on the normal screen (text),
//                       and the kit was started again
// Quit (or Escape in the menu) ends with exit code 0; the demo's exit code
// is 3 when the kit cannot start.
#include <cstdio>
#include <cstring>

#include "kit/kit.h"

namespace {

int background = 0;

void status(const char* text) {
    kit_fill_area(background, 0, 24, 79, 24, ' ', 0x17);
    kit_print_at(background, 1, 24, 0x17, text);
}

void draw_background() {
    kit_fill_area(background, 0, 0, 79, 23, 0xB1, 0x01);
    kit_fill_area(background, 0, 24, 79, 24, ' ', 0x17);
    // Glyphs that must never reach the terminal raw: a face, an escape
    // arrow, the check mark, the shades.
    kit_print_glyphs_at(background, 2, 1, 0x1E, " \x01 \x1B \xFB \xB0\xB1\xB2 \xC9\xCD\xBB ");
}

void run_form() {
    char save[4096];
    int win = 0;
    kit_open_window_saved(15, 6, 65, 16, 2 | KIT_SHADOW, 0x17, " Demo Form ", save, &win);
    kit_set_window_attr(win, 0x70);
    char name[21];
    std::memset(name, ' ', 20);
    name[20] = 0;
    kit_begin_form(win, 6, 1);
    kit_print_at(win, 1, 1, 0x17, "Name:");
    kit_add_input_field(1, 8, 1, "", 0x17, 0, 0x70, 0, nullptr, name, 20);
    kit_add_check_box(2, 8, 3, "Unzip File", 0x17, 0x17, 0);
    kit_add_radio_button(3, 8, 4, "Assending", 0x17, 0x17, 1, 1);
    kit_add_radio_button(4, 8, 5, "Decending", 0x17, 0x17, 1, 0);
    kit_add_button(5, 8, 6, " OK ", 1, 0x47, 0x07);
    kit_add_button(6, 20, 6, " Cancel ", 1, 0x47, 0x07);
    int field = 0, activated = 0, key = 0;
    for (;;) {
        kit_run_form(&field, &activated, &key);
        if (activated && (field == 5 || field == 6)) break;
        if (!activated && key == KEY_ESC) {
            field = 6;
            break;
        }
        if (!activated && key == KEY_F10) {
            field = 5;
            break;
        }
    }
    int check = kit_field_command(2, KIT_CMD_GET_STATE, 0);
    int radio = kit_field_command(3, KIT_CMD_GET_STATE, 0) ? 1 : 2;
    kit_end_form();
    kit_close_window(win);
    char line[100];
    std::snprintf(line, sizeof line, "Form: [%s] check=%d radio=%d button=%d", name, check, radio,
                  field);
    status(line);
}

void run_dialog() {
    char save[8192];
    int answer =
        kit_dialog2(" YES ", " NO ", 2, 0x17, " Create Path C:\\GAMES?", 1, 22, 0x47, save);
    char line[40];
    std::snprintf(line, sizeof line, "Dialog: %d", answer);
    status(line);
}

}  // namespace

int main() {
    kit_install_exit_restore();
    if (kit_init() != KIT_OK) {
        std::fprintf(stderr, "kit_demo: the kit cannot start here\n");
        return 3;
    }
    kit_reset_mouse();
    kit_set_video_mode(3);
    kit_open_window(1, 1, 80, 25, 0, 0x17, nullptr, &background);
    draw_background();
    status("Ready");
    static const char* const items[] = {
        "Demo Menu", "\x01\x01y  Form", "\x01\x01y  Dialog", "\x01\x01y  Pause",
        "",          "\x01\x01y  Quit"};
    static char menu_save[8192];
    int choice = 1, key = 0, state = KIT_MENU_OPEN;
    for (;;) {
        kit_run_menu(30, 8, 2 | KIT_SHADOW, 0x70, 0x70, 0x1F, 5, items, menu_save, &choice, &key,
                     &state);
        // as bmc does after every menu: wait for the mouse buttons to go up
        int buttons = 0;
        do kit_get_mouse_state(&buttons, nullptr, nullptr);
        while (buttons != 0);
        char line[80];
        if (state == KIT_MENU_KEY) {
            if (key == KEY_ESC) break;
            std::snprintf(line, sizeof line, "Key %04X", key);
            status(line);
        } else {
            std::snprintf(line, sizeof line, "Chose %d", choice);
            status(line);
            if (choice == 1) run_form();
            if (choice == 2) run_dialog();
            if (choice == 3) {
                // leave full-screen mode, as a DOS shell would, and come back
                kit_close_menu();
                kit_release_window(background);
                kit_restore_video(3);
                std::printf("Paused: press Enter\n");
                std::fflush(stdout);
                char typed[60];
                if (!std::fgets(typed, sizeof typed, stdin)) break;
                typed[std::strcspn(typed, "\r\n")] = 0;
                if (kit_init() != KIT_OK) return 3;
                kit_set_video_mode(3);
                kit_open_window(1, 1, 80, 25, 0, 0x17, nullptr, &background);
                draw_background();
                std::snprintf(line, sizeof line, "Back [%s]", typed);
                status(line);
                state = KIT_MENU_OPEN;
                continue;
            }
            if (choice == 5) break;
        }
        state = KIT_MENU_RUN;
    }
    kit_close_menu();
    kit_release_window(background);
    kit_restore_video(3);
    std::printf("kit_demo: bye\n");
    return 0;
}
