// kit_list_demo - the file list of the browser as the kit draws it, for
// counting what a scroll and a page down send to a real terminal: a framed
// list of 16 rows of 76 columns with its scroll bar, the bar on the bottom
// row, Down scrolling by one row and PgDn by a page the way the catalogue's
// lists do (the old bar row printed plain, the window scrolled, the new row
// drawn with the bar). Escape ends it.
//
// After each key's drawing is presented it writes one byte to the file
// descriptor named by KIT_LIST_SYNC_FD (when set), so a test knows that
// everything that key sent has been written to the terminal.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/kit.h"

namespace {

constexpr int ROWS = 16, ITEMS = 400;
const char* const NAMES[] = {"!READ.ME", "ATCMDS.TXT", "BANDPLAN.TXT", "BASICS.TXT", "BBSKIT.ZIP",
                             "BOXES.TXT", "CHESSNTS.TXT", "DIRSORT.TXT", "DOORLIST.TXT",
                             "HUMOR.TXT", "INVOICE.TXT", "LANTERN.TXT", "LEDGER.ZIP"};
const char* const AREAS[] = {"BBS", "COMM", "HAMRADIO", "PROGRAM", "GRAPHICS", "GAMES", "UTIL"};
const char* const WORDS[] = {"Notes on",  "A list of", "The common", "Starter kit for",
                             "Drawing",   "How to",    "Questions", "Simple forms"};
const char* const TAILS[] = {"opening moves for club chess players", "the amateur bands in use",
                             "keeping directories sorted by date", "new sysops and their boards",
                             "the line characters of code page 437", "modems and what they say"};

// The row of item n, as the file list lays it out (76 columns).
void item_row(int n, char* row) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-8s %-12s %8d %02d-%02d-%02d %s %s", AREAS[n % 7],
                  NAMES[(n * 7) % 13], 60 + (n * 37) % 940, 1 + n % 12, 1 + (n * 5) % 28,
                  85 + n % 11, WORDS[(n * 3) % 8], TAILS[(n * 5) % 6]);
    // cut or padded with blanks to 76 columns
    const size_t len = std::min<size_t>(std::strlen(line), 76);
    std::memset(row, ' ', 76);
    std::memcpy(row, line, len);
    row[76] = '\0';
}

int list_window = 0, main_window = 0;
int top = 0, cursor = ROWS - 1, thumb = 0;

void draw_row(int screen_row, int item, int attr) {
    char row[80];
    item_row(item, row);
    kit_print_glyphs_at(list_window, 0, screen_row, attr, row);
}

void draw_thumb() {
    const int len = ROWS - 3;
    const int range = ITEMS - ROWS;
    int p = top * (len - 1) / range;
    if (p == 0 && top != 0) p = 1;
    if (p > len - 1) p = len - 1;
    if (p == thumb) return;
    kit_print_glyphs_at(main_window, 77, 2 + thumb, 6, "\xB0");
    kit_print_glyphs_at(main_window, 77, 2 + p, 6, "\xB2");
    thumb = p;
}

void redraw() {
    for (int i = 0; i < ROWS; ++i) draw_row(i, top + i, i == cursor ? 0x70 : 0x07);
    draw_thumb();
}

void tell_presented() {
    static const char* fd = std::getenv("KIT_LIST_SYNC_FD");
    kit_update_screen();
    if (fd) {
        const ssize_t n = write(std::atoi(fd), "k", 1);
        (void)n;
    }
}

}  // namespace

int main() {
    if (kit_init() != KIT_OK) return 3;
    kit_open_window(1, 1, 80, 25, 1, 0x17, "Search & Copy Files", &main_window);
    kit_open_window(2, 2, 79, 19, 2, 6,
                    "Category File Name        Size   Date   Description                     ",
                    &list_window);
    kit_set_window_flag(list_window, KIT_WINDOW_NO_WRAP);
    // the scroll bar in the list's right frame column
    kit_print_glyphs_at(main_window, 77, 1, 0x60, "\x18");
    kit_print_glyphs_at(main_window, 77, 2, 6, "\xB2");
    for (int r = 3; r <= ROWS - 1; ++r) kit_print_glyphs_at(main_window, 77, r, 6, "\xB0");
    kit_print_glyphs_at(main_window, 77, ROWS, 0x60, "\x19");
    redraw();
    tell_presented();
    for (;;) {
        const int key = kit_wait_key();
        if (key == KEY_ESC) break;
        if (key == KEY_DOWN && top + ROWS < ITEMS) {
            char row[80];
            item_row(top + ROWS - 1, row);
            kit_print_glyphs_at(list_window, 0, ROWS - 1, 0x07, row);
            kit_scroll_window(list_window, 0);
            ++top;
            draw_row(ROWS - 1, top + ROWS - 1, 0x70);
            draw_thumb();
        } else if (key == KEY_PGDN && top + ROWS < ITEMS) {
            top += ROWS;
            if (top > ITEMS - ROWS) top = ITEMS - ROWS;
            redraw();
        }
        tell_presented();
    }
    kit_restore_video(3);
    std::printf("kit_list_demo: bye\n");
    return 0;
}
