// The list machinery shared by the category list, the file list and the
// category-to-area list: one list state, one row buffer, smooth scrolling.
#include <algorithm>
#include <cstring>

#include "catalog/catalog.h"
#include "kit/kit.h"
#include "screen/globals.h"
#include "screen/screen.h"

// Draws and navigates one scrolling list at a time, building its rows from a session's categories
// or search results as the mode asks. list_begin has to come first because it sets the session and
// the item range; list_attach_scroll_bar and list_redraw rely on both. After that, list_handle_key
// and list_handle_click move the highlight or shift the view, repainting known rows from list_rows
// and building the ones that come into view. Larger jumps set a rough top and leave it to
// list_redraw to bring it into range. list_update_thumb then makes the scroll bar follow top. The
// state is global, so beginning another list replaces the current one.
ListMode list_mode = LIST_CATEGORIES;
ListState list_state{};
ListScrollBar list_bar{};
// Text of the rows on screen, index 0 at the top. Byte 0 of a row is the item's mark, from which
// the colours are chosen, so a changed mark shows only after list_draw_row has rebuilt the row.
char list_rows[LIST_MAX_ROWS][LIST_ROW_WIDTH];
// Borrowed, not owned: list_begin keeps the address, so the session must outlive the use of the
// list.
const CatalogSession* list_session = nullptr;
int16_t list_layout = 0;
const char* (*list_area_path)(int area) = nullptr;

namespace {

constexpr int ATTR_NORMAL = 0x07;
constexpr int ATTR_HIGHLIGHT = 0x70;
constexpr int ATTR_DONE = 0x01;
constexpr int ATTR_DONE_HIGHLIGHT = 0x10;
constexpr int ROW_TERMINATOR = 76;  // file and area rows end here

int normal_attr(int row) {
    return static_cast<unsigned char>(list_rows[row][0]) == MARK_DONE ? ATTR_DONE : ATTR_NORMAL;
}
int highlight_attr(int row) {
    return static_cast<unsigned char>(list_rows[row][0]) == MARK_DONE ? ATTR_DONE_HIGHLIGHT
                                                                      : ATTR_HIGHLIGHT;
}

void print_row(int window, int row, int attr) {
    // Glyphs only: catalogue text is shown as it stands, never read as
    // control characters.
    kit_print_glyphs_at(window, 0, row, attr, list_rows[row]);
}

// Copies the start of the entry as it lies in memory: mark, separator, then 50 characters of text.
// The row therefore depends on the field order of CategoryEntry. An item out of range leaves the
// row blank, as list_draw_row cleared it.
void fill_category_row(char* row, int item) {
    const CatalogSession* s = list_session;
    const CategoryEntry* e =
        (s != nullptr && item >= 0 && item < s->category_count) ? s->categories[item] : nullptr;
    if (e == nullptr) return;
    std::memcpy(row, e, 52);
}

void fill_file_row(char* row, int item) {
    const CatalogSession* s = list_session;
    CatalogEntry r;
    std::memset(&r, ' ', sizeof r);
    const bool listed = s != nullptr && item >= 0 && item < s->results.count;
    if (listed) cat_read_entry(*s, s->results.items[item], &r);  // unreadable: blanks
    row[0] = static_cast<char>(listed && s->marks != nullptr ? s->marks[item] : MARK_NONE);
    // Both layouts must stay below column 76, where the terminator goes: the first ends at 42 + 34
    // = 76, the second at 15 + 60 = 75.
    if (list_layout == 0) {
        std::memcpy(row + 2, r.category, 8);
        std::memcpy(row + 11, r.name, 12);
        std::memcpy(row + 24, r.size, 8);
        std::memcpy(row + 33, r.date, 8);
        std::memcpy(row + 42, r.description, 34);
    } else {
        std::memcpy(row + 2, r.name, 12);
        std::memcpy(row + 15, r.description, 60);
    }
    // A NUL byte in a damaged record would end the row's string there and
    // hide the rest of the row: it shows as a blank.
    for (int i = 1; i < ROW_TERMINATOR; ++i)
        if (row[i] == '\0') row[i] = ' ';
    row[ROW_TERMINATOR] = '\0';
    std::memcpy(row + 77, r.size, 8);  // kept behind the terminator for the totals
}

// A category row with the tail of its area's path in columns 52 to 75. The 24 characters end just
// before the terminator at 76; without an area (negative) or a path those columns stay blank.
void fill_area_row(char* row, int item) {
    fill_category_row(row, item);
    const CatalogSession* s = list_session;
    const CategoryEntry* e =
        (s != nullptr && item >= 0 && item < s->category_count) ? s->categories[item] : nullptr;
    row[52] = ' ';
    if (e != nullptr && e->area >= 0 && list_area_path != nullptr) {
        const char* path = list_area_path(e->area);
        if (path != nullptr) list_copy_tail(row + 52, path, 24);
    }
    row[ROW_TERMINATOR] = '\0';
}

// Moves the highlight down while it is above the last visible row, and otherwise scrolls by one
// item until the last one is shown. v is at least 1 here, because list_handle_key and
// list_handle_click turn an empty list away.
void down(int window, int* cursor_row, bool from_mouse) {
    ListState& s = list_state;
    const int v = s.visible;
    if (*cursor_row < v - 1) {
        list_move_cursor(window, cursor_row, *cursor_row + 1);
        // The pointer follows the highlight to the next row. When the list scrolls instead, the
        // highlight stays on its screen row and the pointer is left alone.
        if (from_mouse) {
            int buttons = 0, x = 0, y = 0;
            kit_get_mouse_state(&buttons, &x, &y);
            kit_set_mouse_pos(x, y + (settings.text_mode ? 8 : 14));
        }
        return;
    }
    if (s.bottom >= s.last) return;
    ++s.top;
    ++s.bottom;
    // The highlight has to come off before the scroll, or it would travel up with the old row. The
    // buffer is then shifted like the screen, so that later repaints find the right text, and only
    // the new bottom row is built.
    print_row(window, v - 1, normal_attr(v - 1));
    kit_scroll_window(window, 0);
    std::memmove(list_rows[0], list_rows[1], static_cast<size_t>(v - 1) * LIST_ROW_WIDTH);
    list_draw_row(window, s.bottom, v - 1, ATTR_HIGHLIGHT);
}

// Mirror of down(): the highlight climbs to row 0 first, then the list scrolls back one item at a
// time until top is 0.
void up(int window, int* cursor_row) {
    ListState& s = list_state;
    const int v = s.visible;
    if (*cursor_row > 0) {
        list_move_cursor(window, cursor_row, *cursor_row - 1);
        return;
    }
    if (s.top <= 0) return;
    --s.top;
    --s.bottom;
    print_row(window, 0, normal_attr(0));
    kit_scroll_window(window, 1);
    std::memmove(list_rows[1], list_rows[0], static_cast<size_t>(v - 1) * LIST_ROW_WIDTH);
    list_draw_row(window, s.top, 0, ATTR_HIGHLIGHT);
}

}  // namespace

// Sets the range but draws nothing; bottom stays at -1 until list_redraw has shown rows. With no
// items, last is -1 and visible is 0, which the key and click handlers test for.
void list_begin(const CatalogSession& s, ListMode mode, int items, int rows) {
    list_session = &s;
    list_mode = mode;
    list_state.last = static_cast<int16_t>(items - 1);
    list_state.top = 0;
    list_state.bottom = static_cast<int16_t>(-1);
    list_state.visible = static_cast<int16_t>(std::max(0, std::min({rows, items, LIST_MAX_ROWS})));
}

// Call after list_begin, as range and thumb_top come from its state. range is the largest useful
// top: 25 items with 10 visible give 15. It is kept at 1 or more even when everything fits.
void list_attach_scroll_bar(int window, int x2, int y1, int y2, int click_column, int click_row) {
    int thumb = 0, len = 0;
    draw_scroll_bar(window, x2, y1, y2, 6, &thumb, &len);
    list_bar.window = window;
    list_bar.column = x2 - 1;
    list_bar.first_row = y1;
    list_bar.len = len;
    list_bar.range = std::max(1, list_state.last + 1 - list_state.visible);
    list_bar.thumb = thumb;
    list_bar.thumb_top = list_state.top;
    list_bar.click_column = click_column;
    list_bar.click_row = click_row;
}

// Rebuilds one row from the session and prints it. The row is blanked first because the fill
// functions write only parts of it.
int list_draw_row(int window, int item, int row, int attr) {
    if (row < 0 || row >= LIST_MAX_ROWS) return 0;
    char* r = list_rows[row];
    std::memset(r, ' ', LIST_ROW_WIDTH);
    switch (list_mode) {
        case LIST_CATEGORIES:
            fill_category_row(r, item);
            r[53] = '\0';
            break;
        case LIST_FILES:
            fill_file_row(r, item);
            // Turns the caller's colour into its counterpart for done items: 0x07 becomes 0x01 and
            // 0x70 becomes 0x10, the values normal_attr and highlight_attr give for such a row.
            if (static_cast<unsigned char>(r[0]) == MARK_DONE) attr &= 0x11;
            break;
        case LIST_AREAS:
            fill_area_row(r, item);
            break;
    }
    print_row(window, row, attr);
    return 0;
}

// Rebuilds the visible rows after a jump. Callers may leave top out of range, since it is
// corrected here before anything is read.
int list_redraw(int window, int cursor_row) {
    ListState& s = list_state;
    for (auto& r : list_rows) {
        std::memset(r, ' ', LIST_ROW_WIDTH);
        r[ROW_TERMINATOR] = '\0';
    }
    // Keeps the last page full. With last 24 and 10 visible, a top of 20 becomes 15, showing items
    // 15 to 24. The test for a negative top follows, for a page up that went past the start.
    if (s.top + s.visible > s.last) s.top = static_cast<int16_t>(s.last - s.visible + 1);
    if (s.top < 0) s.top = 0;
    s.bottom = static_cast<int16_t>(s.top - 1);
    for (int i = 0; i < s.visible && s.top + i <= s.last; ++i) {
        list_draw_row(window, s.top + i, i, i == cursor_row ? ATTR_HIGHLIGHT : ATTR_NORMAL);
        s.bottom = static_cast<int16_t>(s.top + i);
    }
    return 0;
}

// Repaints the old and the new row from list_rows without reading the catalogue again, so both
// rows must already be up to date there.
void list_move_cursor(int window, int* cursor_row, int new_row) {
    kit_hide_mouse();
    if (new_row == *cursor_row) return;
    if (*cursor_row >= 0 && *cursor_row < LIST_MAX_ROWS)
        print_row(window, *cursor_row, normal_attr(*cursor_row));
    if (new_row >= 0 && new_row < LIST_MAX_ROWS)
        print_row(window, new_row, highlight_attr(new_row));
    *cursor_row = new_row;
}

// Keeps the end of a text that is too long: 30 characters at width 24 start at character 6. No
// terminator is written, and a shorter text leaves the rest of dest as it was.
void list_copy_tail(char* dest, const char* text, int width) {
    const int n = static_cast<int>(std::strlen(text));
    if (n <= width)
        std::memcpy(dest, text, static_cast<size_t>(n));
    else
        std::memcpy(dest, text + (n - width), static_cast<size_t>(width));
}

// Returns 1 for a navigation key, even if nothing moved, and 0 for a key the caller has to handle
// itself. Enter and space only step down here; marking is up to the caller.
int list_handle_key(int window, int* cursor_row, int key, bool from_mouse) {
    ListState& s = list_state;
    const int v = s.visible;
    switch (key) {
        case KEY_DOWN:
        case KEY_ENTER:
        case KEY_SPACE:
        case KEY_UP:
        case KEY_PGUP:
        case KEY_PGDN:
        case KEY_HOME:
        case KEY_END:
            break;
        default:
            return 0;
    }
    if (v <= 0) return 1;  // an empty list takes no navigation
    switch (key) {
        case KEY_DOWN:
        case KEY_ENTER:
        case KEY_SPACE:
            down(window, cursor_row, from_mouse);
            break;
        case KEY_UP:
            up(window, cursor_row);
            break;
        case KEY_PGUP:
            if (s.top == 0) {
                list_move_cursor(window, cursor_row, 0);
            } else {
                // May go below 0, such as 3 - 10 = -7; list_redraw makes that 0. The highlight
                // keeps its screen row.
                s.top = static_cast<int16_t>(s.top - v);
                list_redraw(window, *cursor_row);
            }
            break;
        case KEY_PGDN:
            if (s.bottom >= s.last) {
                list_move_cursor(window, cursor_row, v - 1);
            } else {
                s.top = static_cast<int16_t>(s.bottom + 1);
                list_redraw(window, *cursor_row);
            }
            break;
        case KEY_HOME:
            if (s.top != 0) {
                s.top = 0;
                *cursor_row = 0;
                list_redraw(window, *cursor_row);
            }
            break;
        case KEY_END:
            if (s.bottom != s.last) {
                // Deliberately too far: list_redraw pulls top back until the last page is full.
                s.top = s.last;
                *cursor_row = v - 1;
                list_redraw(window, *cursor_row);
            }
            break;
    }
    return 1;
}

int list_handle_click(int window, int* cursor_row, int click) {
    ListState& s = list_state;
    if (s.visible <= 0) return LIST_CLICK_IGNORED;
    const int r = kit_click_row(click) - list_bar.click_row + 1;  // list row 0 is r = 1
    const int c = kit_click_column(click);
    const int len = list_bar.len;

    // The bar spans len + 2 rows: an arrow at r = 1, the track, and an arrow at r = len + 2.
    if (c == list_bar.click_column && r >= 1 && r <= len + 2) {
        if (r == 1) {
            up(window, cursor_row);
        } else if (r == len + 2) {
            down(window, cursor_row, false);
        } else {
            // Maps the track position to a top item. With len 10 and range 15, i = 3 gives 45 / 9
            // = 5, raised to 6; the track's end gives 16, which list_redraw cuts to 15. A len of 1
            // would divide by zero, hence the test.
            const int i = r - 2;
            int t = len > 1 ? static_cast<int>(static_cast<int32_t>(list_bar.range) * i / (len - 1))
                            : 0;
            if (t != 0) ++t;
            if (t == s.top - 1) {
                up(window, cursor_row);
            } else if (t == s.top + 1) {
                down(window, cursor_row, false);
            } else if (t != s.top) {
                s.top = static_cast<int16_t>(t);
                list_redraw(window, *cursor_row);
            }
        }
        return LIST_CLICK_SCROLL;
    }

    const int row = r - 1;
    if (row < 0 || row >= s.visible || c > list_bar.click_column) return LIST_CLICK_IGNORED;
    if (s.top + row > s.last) return LIST_CLICK_IGNORED;
    list_move_cursor(window, cursor_row, row);
    mouse_button_wait();
    return LIST_CLICK_SELECT;
}

// Scales top to a track position from 0 to len - 1. Position 0 is reserved for the very start:
// with len 10 and range 100, top 5 gives 45 / 100 = 0 and is raised to 1.
int list_thumb_position(int top, int len, int range) {
    if (len <= 1 || range <= 0) return 0;
    int p = static_cast<int>(static_cast<int32_t>(top) * (len - 1) / range);
    if (p == 0 && top != 0) p = 1;
    return std::min(p, len - 1);
}

void list_update_thumb() {
    ListState& s = list_state;
    if (s.top == list_bar.thumb_top) return;
    const int p = list_thumb_position(s.top, list_bar.len, list_bar.range);
    if (p != list_bar.thumb) {
        const char track[2] = {static_cast<char>(0xB0), 0};
        const char thumb[2] = {static_cast<char>(0xB2), 0};
        // The old position is overwritten with track before the new thumb is drawn. The extra 1
        // skips the arrow at the top of the bar.
        kit_print_glyphs_at(list_bar.window, list_bar.column,
                            list_bar.first_row + 1 + list_bar.thumb, 6, track);
        kit_print_glyphs_at(list_bar.window, list_bar.column, list_bar.first_row + 1 + p, 6, thumb);
        list_bar.thumb = p;
    }
    list_bar.thumb_top = s.top;
}
