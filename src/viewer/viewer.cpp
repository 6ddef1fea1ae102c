// The text file viewer: one page of a document in a framed window, with a
// scroll bar on the window's right frame column.
#include "viewer/viewer.h"

#include <cstdio>

#include "kit/kit.h"
#include "screen/screen.h"
#include "screen/state.h"

namespace {

// The window of one viewing and where its scroll bar stands.
struct PagerWindow {
    const ScreenState* screen;
    const ViewerLines* lines;
    int window;
    int attribute;
    int x2, y1, y2;     // the window's corners (1-based) that the bar and clicks use
    int track = 0;      // track cells of the bar
    int thumb = 0;      // the track cell the thumb is drawn in
    int thumb_top = 0;  // the top the thumb was drawn for
};

void draw_page(const PagerWindow& w, const Pager& p) {
    kit_clear_window(w.window);
    for (int row = 0; row < p.page; ++row)
        kit_print_at(w.window, 1, row, w.attribute, w.lines->line[p.top + row]);
}

void draw(const PagerWindow& w, const Pager& p, PagerDraw what) {
    switch (what) {
        case PagerDraw::PAGE:
            draw_page(w, p);
            break;
        case PagerDraw::LINE_UP:
            kit_scroll_window(w.window, 1);
            kit_print_at(w.window, 1, 0, w.attribute, w.lines->line[p.top]);
            break;
        case PagerDraw::LINE_DOWN:
            kit_scroll_window(w.window, 0);
            kit_print_at(w.window, 1, p.page - 1, w.attribute, w.lines->line[p.top + p.page - 1]);
            break;
        case PagerDraw::NOTHING:
            break;
    }
}

// Moves the thumb after top has changed.
void follow_thumb(PagerWindow& w, const Pager& p) {
    if (p.top == w.thumb_top) return;
    const int thumb = pager_thumb(p, w.track);
    if (thumb != w.thumb) {
        const char track_glyph[2] = {static_cast<char>(0xB0), 0};
        const char thumb_glyph[2] = {static_cast<char>(0xB2), 0};
        const int column = w.x2 - 1;
        kit_print_glyphs_at(w.screen->background_window, column, w.y1 + w.thumb + 1, w.attribute,
                            track_glyph);
        kit_print_glyphs_at(w.screen->background_window, column, w.y1 + thumb + 1, w.attribute,
                            thumb_glyph);
        w.thumb = thumb;
    }
    w.thumb_top = p.top;
}

// What the mouse asks for while no key is waiting: the right button leaves,
// the left one on the bar's arrows or track scrolls. 0 for nothing.
// *buttons: the buttons down.
int mouse_command(const PagerWindow& w, Pager& p, int* buttons) {
    int x = 0, y = 0;
    kit_get_mouse_state(buttons, &x, &y);
    const int row = y / (w.screen->settings.text_mode ? 8 : 14);
    if (*buttons & KIT_MOUSE_RIGHT) return KEY_ESC;
    if (!(*buttons & KIT_MOUSE_LEFT) || x / 8 != w.x2 - 1) return 0;
    if (row == w.y1) return KEY_UP;
    if (row == w.y2 - 2) return KEY_DOWN;
    if (row > w.y1 && row < w.y2 - 2) return pager_track_command(p, row - w.y1 - 1, w.track);
    return 0;
}

// The next key, 0 when none is waiting (the loop then reads the mouse
// again). With nothing waiting the program sleeps until the user does
// something: nothing on the screen changes by itself. Only a button held
// down (on a scroll arrow, which repeats once a clock tick) has the mouse
// read again a tick later.
int next_key(bool button_down) {
    const int key = kit_poll_key();
    if (key == 0) {
        if (button_down)
            kit_wait_ticks(1);
        else
            kit_wait_input(-1);
    }
    return key;
}

// Reads the keys and the mouse until Escape, Enter or the right button.
void page_through(PagerWindow& w, Pager& p) {
    int command = KEY_PGUP;  // from top 1 this draws the first page
    for (;;) {
        kit_show_mouse();
        int buttons = 0;
        if (command == 0 && w.screen->settings.mouse_status == -1)
            command = mouse_command(w, p, &buttons);
        if (command == KEY_ENTER || command == KEY_ESC) return;
        draw(w, p, pager_move(p, command));
        follow_thumb(w, p);
        command = next_key(buttons != 0);
    }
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
    PagerWindow w{&screen, &lines, window, attribute, x2, y1, y2};
    draw_scroll_bar(screen.background_window, x2, y1, y2, attribute, &w.thumb, &w.track);
    Pager p{lines.count, y2 - y1 - 1, 1};  // the interior rows; top 1 for the first PgUp
    if (p.page > lines.count) p.page = lines.count;
    memory_gauge(screen);
    page_through(w, p);

    if (save_flag) {
        close_saved_window(window);
    } else {
        kit_release_window(window);
    }
    mouse_button_wait(screen);
    kit_hide_mouse();
    viewer_free_lines(&lines);
}
