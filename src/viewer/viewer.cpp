// The text file viewer: one page of a document in a framed window, with a
// scroll bar on the window's right frame column.
#include "viewer/viewer.h"

#include <cstdio>

#include "kit/kit.h"
#include "screen/screen.h"
#include "screen/state.h"

namespace {

// Commands of the viewer's loop besides the keys it takes.
constexpr int CMD_NONE = 0;
constexpr int CMD_REDRAW = -1;  // from a track click: top was set, draw the page

struct Pager {
    ViewerLines* lines;
    int window;
    int attribute;
    int page;
    int top;
};

void redraw_page(Pager* p) {
    const int last = p->lines->count - p->page;
    if (p->top > last) p->top = last;
    if (p->top < 0) p->top = 0;
    kit_clear_window(p->window);
    for (int row = 0; row < p->page; ++row) {
        kit_print_at(p->window, 1, row, p->attribute, p->lines->line[p->top + row]);
    }
}

// The next key, 0 when none is waiting (the loop then reads the mouse
// again). With nothing waiting the program sleeps until the user does
// something: nothing on the screen changes by itself. Only a button held
// down (on a scroll arrow, which repeats once a clock tick) has the mouse
// read again a tick later.
int viewer_next_key(bool button_down) {
    const int key = kit_poll_key();
    if (key == 0) {
        if (button_down)
            kit_wait_ticks(1);
        else
            kit_wait_input(-1);
    }
    return key;
}

}  // namespace

void view_text_file(const ScreenState& screen, int x1, int y1, int x2, int y2, int frame_style,
                    int attribute, int save_flag, const char* title, const char* file_name) {
    ViewerLines lines;
    const int loaded = viewer_load_lines(file_name, &lines);
    if (loaded == VIEWER_OUT_OF_MEMORY) {
        kit_window_printf(screen.background_window, "Out of memory\n");
        flush_keys();
        return;
    }
    if (loaded != 0) {
        char message[160];
        std::snprintf(message, sizeof message, "Error %d opening %.100s\n", loaded, file_name);
        message_box(message);
        return;
    }

    int window = 0;
    if (save_flag) {
        open_saved_window(screen, x1, y1, x2, y2, frame_style, attribute | 8, title, &window);
    } else {
        kit_open_window(x1, y1, x2, y2, frame_style, attribute | 8, title, &window);
    }
    if (window == 0) {
        // No window (no memory for the screen under it, which has been said):
        // there is nothing to page through.
        viewer_free_lines(&lines);
        return;
    }

    // The bar lies on the window's right frame column: up arrow on the first
    // interior row, down arrow on the last.
    const int bar_column = x2;  // 1-based screen column = draw_scroll_bar's column
    int thumb = 0;
    int track = 0;
    draw_scroll_bar(screen.background_window, bar_column, y1, y2, attribute, &thumb, &track);
    thumb = 0;

    Pager p{&lines, window, attribute, 0, 1};
    p.page = y2 - y1 - 1;  // the interior rows
    if (p.page > lines.count) p.page = lines.count;
    int last_drawn_top = 0;
    int command = KEY_PGUP;  // from top 1 this draws the first page
    memory_gauge(screen);

    const int cell_height = screen.settings.text_mode ? 8 : 14;
    bool leaving = false;
    while (!leaving) {
        kit_show_mouse();
        const int last = lines.count - p.page;
        int buttons = 0;
        if (command == CMD_NONE && screen.settings.mouse_status == -1) {
            int x = 0;
            int y = 0;
            kit_get_mouse_state(&buttons, &x, &y);
            const int row = y / cell_height;
            if (buttons & KIT_MOUSE_RIGHT) {
                command = KEY_ESC;
            } else if ((buttons & KIT_MOUSE_LEFT) && x / 8 == x2 - 1) {
                if (row == y1) {
                    command = KEY_UP;
                } else if (row == y2 - 2) {
                    command = KEY_DOWN;
                } else if (row > y1 && row < y2 - 2 && track > 0) {
                    const long target =
                        (static_cast<long>(row - y1 - 1) * last + track / 2) / track;
                    if (target == p.top - 1) {
                        command = KEY_UP;
                    } else if (target == p.top + 1) {
                        command = KEY_DOWN;
                    } else if (target != p.top) {
                        p.top = static_cast<int>(target);
                        command = CMD_REDRAW;
                    }
                }
            }
        }

        switch (command) {
            case KEY_ENTER:
            case KEY_ESC:
                leaving = true;
                break;
            case KEY_HOME:
                if (p.top != 0) {
                    p.top = 0;
                    redraw_page(&p);
                }
                break;
            case KEY_UP:
                if (p.top != 0) {
                    --p.top;
                    kit_scroll_window(window, 1);
                    kit_print_at(window, 1, 0, attribute, lines.line[p.top]);
                }
                break;
            case KEY_PGUP:
                if (p.top != 0) {
                    p.top -= p.page;
                    redraw_page(&p);
                }
                break;
            case KEY_END:
                if (p.top != last) {
                    p.top = last;
                    redraw_page(&p);
                }
                break;
            case KEY_DOWN:
                if (p.top < last) {
                    ++p.top;
                    kit_scroll_window(window, 0);
                    kit_print_at(window, 1, p.page - 1, attribute, lines.line[p.top + p.page - 1]);
                }
                break;
            case KEY_PGDN:
                if (p.top != last) {
                    p.top += p.page;
                    redraw_page(&p);
                }
                break;
            case CMD_REDRAW:
                redraw_page(&p);
                break;
            default:
                break;
        }

        if (p.top != last_drawn_top) {
            const int span = last > 1 ? last : 1;
            const int new_thumb = static_cast<int>(static_cast<long>(track - 1) * p.top / span);
            if (new_thumb != thumb) {
                const char track_glyph[2] = {static_cast<char>(0xB0), 0};
                const char thumb_glyph[2] = {static_cast<char>(0xB2), 0};
                kit_print_glyphs_at(screen.background_window, bar_column - 1, y1 + thumb + 1, attribute,
                                    track_glyph);
                kit_print_glyphs_at(screen.background_window, bar_column - 1, y1 + new_thumb + 1,
                                    attribute, thumb_glyph);
                thumb = new_thumb;
            }
            last_drawn_top = p.top;
        }

        if (!leaving) command = viewer_next_key(buttons != 0);
    }

    if (save_flag) {
        close_saved_window(window);
    } else {
        kit_release_window(window);
    }
    mouse_button_wait(screen);
    kit_hide_mouse();
    viewer_free_lines(&lines);
}
