// Random input into the kit: random event scripts into forms, line edits,
// menus and dialogs through the headless backend, and random bytes into the
// terminal backend through tmux. Nothing may crash, hang, write outside its
// buffers or its window, or report a result outside its range. Run under the
// sanitizer build too.
#include <signal.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kit_test_util.h"
#include "terminal_session.h"

namespace {

const int kKeys[] = {KEY_BACKSPACE, KEY_TAB,   KEY_ENTER, KEY_ESC,  KEY_SPACE, KEY_SHIFT_TAB,
                     KEY_F1,        KEY_F2,    KEY_F10,   KEY_HOME, KEY_UP,    KEY_PGUP,
                     KEY_LEFT,      KEY_RIGHT, KEY_END,   KEY_DOWN, KEY_PGDN,  KEY_INS,
                     KEY_DEL,       'a',       'Z',       '~',      0x7F,      0xFB};

// Pushes n random events: keys (PC keys and random bytes), clicks, presses,
// releases and moves anywhere on the screen, also just off it.
void push_random_script(std::mt19937& rng, int n) {
    std::uniform_int_distribution<int> kind(0, 9), cell_x(-2, 81), cell_y(-2, 26), byte(1, 255),
        button(1, 2), key(0, static_cast<int>(sizeof kKeys / sizeof kKeys[0]) - 1);
    for (int i = 0; i < n; ++i) {
        switch (kind(rng)) {
            case 0:
            case 1:
            case 2:
                kit_headless_push_key(kKeys[key(rng)]);
                break;
            case 3:
            case 4:
                kit_headless_push_key(byte(rng));
                break;
            case 5:
            case 6:
                kit_headless_push_click(cell_x(rng), cell_y(rng), button(rng));
                break;
            case 7:
                kit_headless_push_mouse_down(button(rng), cell_x(rng), cell_y(rng));
                break;
            case 8:
                kit_headless_push_mouse_up(button(rng), cell_x(rng), cell_y(rng));
                break;
            default:
                kit_headless_push_mouse_move(cell_x(rng), cell_y(rng));
                break;
        }
    }
}

using KitFuzzTest = KitTest;

// Every cell outside [x1, x2] x [y1, y2] (0-based screen) as it was.
bool outside_unchanged(const std::string& before, int x1, int y1, int x2, int y2) {
    for (int r = 0; r < KIT_SCREEN_ROWS; ++r)
        for (int c = 0; c < KIT_SCREEN_COLS; ++c) {
            if (c >= x1 && c <= x2 && r >= y1 && r <= y2) continue;
            int now = kit_read_cell(c, r);
            int was = static_cast<unsigned char>(before[2 * (r * KIT_SCREEN_COLS + c)]) |
                      (static_cast<unsigned char>(before[2 * (r * KIT_SCREEN_COLS + c) + 1]) << 8);
            if (now != was) return false;
        }
    return true;
}

std::string snapshot() {
    std::string s;
    for (int r = 0; r < KIT_SCREEN_ROWS; ++r)
        for (int c = 0; c < KIT_SCREEN_COLS; ++c) {
            int v = kit_read_cell(c, r);
            s += static_cast<char>(v & 0xFF);
            s += static_cast<char>((v >> 8) & 0xFF);
        }
    return s;
}

TEST_F(KitFuzzTest, RandomScriptsIntoAFormOfEveryFieldType) {
    std::mt19937 rng(20261222);
    for (int run = 0; run < 300; ++run) {
        kit_headless_select();
        ASSERT_EQ(kit_init(), KIT_OK);
        kit_reset_mouse();
        int background = open(1, 1, 80, 25, 0, 0x17);
        kit_fill_area(background, 0, 0, 79, 24, 0xB1, 0x01);
        char save[64];
        int win = 0;
        ASSERT_EQ(kit_open_window_saved(10, 4, 70, 20, 2 | KIT_SHADOW, 0x17, " Fuzz ", save, &win),
                  KIT_OK);
        std::string before = snapshot();
        // buffers with guard bytes after them
        char name[16 + 8];
        std::memset(name, 'G', sizeof name);
        std::memset(name, ' ', 15);
        name[15] = '\0';
        char small[4 + 8];
        std::memset(small, 'G', sizeof small);
        std::memcpy(small, "ab", 3);  // the field is wider than the text
        static const char* const items[] = {"one", "two", "three", "four", "five", "six", "seven"};
        int item = 2;
        ASSERT_EQ(kit_begin_form(win, 9, 1), KIT_OK);
        kit_add_input_field(1, 1, 0, "Name:", 0x17, 0, 0x70, 0, nullptr, name, 15);
        kit_add_input_field(2, 1, 1, "", 0x17, 0, 0x70, 0, "0123456789", small, 40);
        kit_add_check_box(3, 1, 3, "Check", 0x17, 0x17, 0);
        kit_add_radio_button(4, 1, 4, "Up", 0x17, 0x17, 1, 1);
        kit_add_radio_button(5, 1, 5, "Down", 0x17, 0x17, 1, 0);
        kit_add_list_field(6, 20, 3, 12, 5, items, 7, &item, 6, 6, 0x70,
                           KIT_LIST_FRAME | KIT_LIST_CLICK_PICKS);
        kit_add_hot_area(7, 35, 3, 20, 6);
        kit_add_button(8, 2, 10, " OK ", 1, 0x47, 0x07);
        kit_add_button(9, 45, 13, " Cancel ", 1, 0x47, 0x07);  // partly outside: clipped
        push_random_script(rng, 60);
        int steps = 0;
        for (;;) {
            int field = 0, activated = 0, key = 0;
            ASSERT_EQ(kit_run_form(&field, &activated, &key), KIT_OK);
            ASSERT_GE(field, 1);
            ASSERT_LE(field, 9);
            if (kit_is_click(key)) {
                EXPECT_EQ(field, 7);
                EXPECT_LT(kit_click_column(key), 59);  // inside the interior
                EXPECT_LT(kit_click_row(key), 15);
            }
            ASSERT_GE(item, 1);  // 2 as given, else the number picked, from 1
            ASSERT_LE(item, 7);
            int radios = kit_field_command(4, KIT_CMD_GET_STATE, 0) +
                         kit_field_command(5, KIT_CMD_GET_STATE, 0);
            ASSERT_EQ(radios, 1);
            if (kit_headless_pending() == 0 && key == KEY_ESC && !activated) break;
            ASSERT_LT(++steps, 1000) << "the form never ran out of input";
        }
        kit_end_form();
        for (size_t i = 16; i < sizeof name; ++i) ASSERT_EQ(name[i], 'G') << run;
        ASSERT_EQ(name[15], '\0');
        ASSERT_EQ(std::strlen(small), 2u);
        for (size_t i = 3; i < sizeof small; ++i) ASSERT_EQ(small[i], 'G') << run;
        for (int i = 0; i < 2; ++i)  // only allowed characters were typed in
            ASSERT_NE(std::strchr("0123456789 ab", small[i]), nullptr) << run << ": " << small;
        // nothing was drawn outside the window and its shadow
        EXPECT_TRUE(outside_unchanged(before, 9, 3, 70, 20)) << run;
        ASSERT_EQ(kit_close_window(win), KIT_OK);
    }
}

TEST_F(KitFuzzTest, RandomScriptsIntoLineEditsMenusAndDialogs) {
    std::mt19937 rng(7);
    static const char* const items[] = {"Fuzz Menu",         "\x01\x01y  First", "",
                                        "\x01\x02y  Second", "\x01\x09y  Third", "",
                                        "\x01\x01Y  Last"};
    for (int run = 0; run < 300; ++run) {
        kit_headless_select();
        ASSERT_EQ(kit_init(), KIT_OK);
        kit_reset_mouse();
        int background = open(1, 1, 80, 25, 0, 0x17);
        kit_fill_area(background, 0, 0, 79, 24, 0xB1, 0x01);
        std::string before = snapshot();

        // a line edit told a length longer than its text
        char line[10 + 8];
        std::memset(line, 'G', sizeof line);
        std::memcpy(line, "C:\\       ", 11);
        push_random_script(rng, 30);
        kit_set_cursor(background, 70, 3);
        int key = 0, state = 1;
        ASSERT_EQ(kit_edit_line(background, line, 3, 33, KIT_EDIT_EXIT_KEYS, "", &key, &state),
                  KIT_OK);
        EXPECT_EQ(state, 0);
        ASSERT_EQ(std::strlen(line), 10u);
        for (size_t i = 11; i < sizeof line; ++i) ASSERT_EQ(line[i], 'G') << run;
        kit_headless_clear_queue();

        // a menu run again and again until the script is used up
        char menu_save[8];
        int choice = 1, mstate = KIT_MENU_OPEN;
        push_random_script(rng, 30);
        for (int steps = 0;; ++steps) {
            ASSERT_EQ(kit_run_menu(30, 20, 2 | KIT_SHADOW, 0x70, 0x70, 0x1F, 6, items, menu_save,
                                   &choice, &key, &mstate),
                      KIT_OK);
            ASSERT_TRUE(mstate == KIT_MENU_CHOSEN || mstate == KIT_MENU_KEY);
            ASSERT_GE(choice, 1);
            ASSERT_LE(choice, 6);
            ASSERT_TRUE(choice != 2 && choice != 5) << "a separator was chosen";
            if (kit_headless_pending() == 0) break;
            ASSERT_LT(steps, 1000);
            mstate = KIT_MENU_RUN;
        }
        ASSERT_EQ(kit_close_menu(), KIT_OK);

        // dialogs, also wider than the screen
        char box_save[8];
        push_random_script(rng, 10);
        int a = kit_dialog3(" YES ", " NO ", " Cancel ", 2, 0x17,
                            "   Create 0 byte files?       (keep data on CD-ROM)", 2, 27, 0x47,
                            box_save);
        ASSERT_GE(a, 1);
        ASSERT_LE(a, 3);
        push_random_script(rng, 10);
        std::string wide(200, 'w');
        a = kit_dialog2(" RETRY ", " CANCEL ", 2, 0x17, wide.c_str(), 1, 200, 0x47, box_save);
        ASSERT_GE(a, 1);
        ASSERT_LE(a, 2);
        kit_headless_clear_queue();
        // every box and menu put back what was under it; the line edit only
        // drew on its own line
        EXPECT_TRUE(outside_unchanged(before, 70, 3, 79, 3)) << run;
    }
}

TEST(KitFuzzInTerminal, RandomBytesIntoTheTerminalBackendNeitherCrashNorHang) {
    // Control characters that the terminal itself turns into signals or flow
    // control (Ctrl-C, Ctrl-Q, Ctrl-S, Ctrl-Y, Ctrl-Z, Ctrl-\) are left out;
    // everything else, escape sequences and broken mouse reports included,
    // goes in.
    std::mt19937 rng(1996);
    std::uniform_int_distribution<int> byte(0, 255), pick(0, 9);
    const std::string pieces[] = {"\033[", "\033O", "\033[<",           "\033[M",        "\033[1;5",
                                  "~",     ";",     "\033[<0;500;500M", "\033[<64;2;2M", "\033"};
    for (int run = 0; run < 4; ++run) {
        // Escape sequences (also broken ones, which give an Escape that ends
        // the menu) in every other run; the others must last to the end
        const bool with_escapes = run % 2 == 1;
        TerminalSession t;
        ASSERT_TRUE(t.start({KIT_DEMO_PATH})) << t.error();
        ASSERT_TRUE(t.wait_for_text("Demo Menu")) << t.error();
        for (int chunk = 0; chunk < 20; ++chunk) {
            std::string bytes;
            for (int i = 0; i < 40; ++i) {
                if (with_escapes && pick(rng) == 0) {
                    bytes += pieces[pick(rng)];
                    continue;
                }
                int b = byte(rng);
                if (b == 0x03 || b == 0x11 || b == 0x13 || b == 0x19 || b == 0x1A || b == 0x1C ||
                    b == 0x0F || b == 0x16 || b == 0x12 || b == 0x17 || b == 0x15 || b == 0x04)
                    continue;
                // Pause would read a line on the normal screen; Quit would end early
                if (b == 'p' || b == 'P' || b == 'q' || b == 'Q') continue;
                if (b == 0x1B && !with_escapes) continue;
                bytes += static_cast<char>(b);
            }
            ASSERT_TRUE(t.send_bytes(bytes)) << t.error();
        }
        // ended normally (Quit chosen), or still alive and ending on Escape
        int status = -1;
        if (t.wait_exit(&status, 300)) {
            EXPECT_TRUE(with_escapes) << "run " << run << " ended before its Escape";
        } else {
            for (int i = 0; i < 4; ++i) ASSERT_TRUE(t.send_keys({"Escape"}));
            ASSERT_TRUE(t.wait_exit(&status))
                << "run " << run << ": the demo does not end on Escape: " << t.error();
        }
        EXPECT_EQ(status, 0) << "run " << run << " ended by a signal or an error";
    }
}

}  // namespace
