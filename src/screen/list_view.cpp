// The list machinery of every list screen: one state and one row buffer per
// list, smooth scrolling by one row, paging and the scroll bar.
#include "screen/list_view.h"

#include <algorithm>
#include <cstring>

#include "kit/kit.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace {

// Where a blanked row ends (the longest rows a source fills end here).
constexpr int ROW_TERMINATOR = 76;

// The terminator at column 76 makes a row that was never filled print as a full line of spaces.
void blank(char* row) {
    std::memset(row, ' ', LIST_ROW_WIDTH);
    row[ROW_TERMINATOR] = '\0';
}

}  // namespace

ListView::ListView(const ScreenState& screen, int window, const ListSource& source, int items,
                   int rows)
    : screen_(screen), window_(window), source_(source) {
    // An empty list gives last = -1 and visible = 0. A bottom of -1 means no row has been drawn
    // yet, since the constructor fills buffers but prints nothing.
    state_.last = static_cast<int16_t>(items - 1);
    state_.top = 0;
    state_.bottom = static_cast<int16_t>(-1);
    state_.visible = static_cast<int16_t>(std::max(0, std::min({rows, items, LIST_MAX_ROWS})));
    shown_bar_ = COLOUR_LIST_BAR;
    for (auto& r : rows_) blank(r);
}

// The cast to unsigned keeps a mark above 0x7F comparable where char is signed. A done_mark of 0
// turns marking off.
bool ListView::done(int row) const {
    return source_.done_mark != 0 && static_cast<unsigned char>(rows_[row][0]) == source_.done_mark;
}

// Prints the buffer as it stands, without asking the source again. Use draw_row when the item's
// text may have changed.
void ListView::print_row(int row, bool bar) {
    const int colour = bar ? COLOUR_LIST_BAR : COLOUR_LIST_ROW;
    // Glyphs only: the source's text is shown as it stands, never read as
    // control characters.
    kit_print_glyphs_at(window_, 0, row, done(row) ? colour_done(colour) : colour, rows_[row]);
}

void ListView::attach_scroll_bar(int window, int x2, int y1, int y2, int click_column,
                                 int click_row) {
    int thumb = 0, len = 0;
    draw_scroll_bar(window, x2, y1, y2, COLOUR_LIST, &thumb, &len);
    bar_.window = window;
    // Zero-based, matching the column - 1 at which draw_scroll_bar prints.
    bar_.column = x2 - 1;
    bar_.first_row = y1;
    bar_.len = len;
    // The highest top the list can reach: 100 items with 20 visible give 80. A list that fits
    // entirely would give 0, so it is raised to 1.
    bar_.range = std::max(1, state_.last + 1 - state_.visible);
    bar_.thumb = thumb;
    bar_.thumb_top = state_.top;
    bar_.click_column = click_column;
    bar_.click_row = click_row;
}

void ListView::draw_row(int row, int colour) {
    if (row < 0 || row >= LIST_MAX_ROWS) return;
    // Remembers the colour the bar was last painted in, which lets show_focus skip needless
    // repaints.
    if (row == cursor_) shown_bar_ = colour;
    char* r = rows_[row];
    // The spaces also replace the terminator set by blank(), so ending the text is up to the
    // source's fill.
    std::memset(r, ' ', LIST_ROW_WIDTH);
    if (source_.fill != nullptr) source_.fill(source_.user, state_.top + row, r);
    kit_print_glyphs_at(window_, 0, row, done(row) ? colour_done(colour) : colour, r);
}

void ListView::redraw() {
    ListState& s = state_;
    for (auto& r : rows_) blank(r);
    // Callers may set top too far and rely on this clamp: with last = 49 and visible = 20, a top
    // of 40 becomes 30, keeping the last page full.
    if (s.top + s.visible > s.last) s.top = static_cast<int16_t>(s.last - s.visible + 1);
    if (s.top < 0) s.top = 0;
    // Starts one before top and follows each row drawn, so it is also right when nothing is drawn.
    s.bottom = static_cast<int16_t>(s.top - 1);
    for (int i = 0; i < s.visible && s.top + i <= s.last; ++i) {
        draw_row(i, i == cursor_ ? COLOUR_LIST_BAR : COLOUR_LIST_ROW);
        s.bottom = static_cast<int16_t>(s.top + i);
    }
}

void ListView::scroll_to(int top) {
    state_.top = static_cast<int16_t>(top);
    redraw();
}

// Repaints just the old and the new row from their buffers; the source is not called and top does
// not change.
void ListView::move_cursor(int new_row) {
    kit_hide_mouse();
    if (new_row == cursor_) return;
    if (cursor_ >= 0 && cursor_ < LIST_MAX_ROWS) print_row(cursor_, false);
    if (new_row >= 0 && new_row < LIST_MAX_ROWS) print_row(new_row, true);
    cursor_ = new_row;
    shown_bar_ = COLOUR_LIST_BAR;
}

void ListView::show_focus(bool focused) {
    const int want = focused ? COLOUR_LIST_BAR : COLOUR_LIST_BAR_ASIDE;
    // draw_row records the new colour, so repeated calls with the same focus paint nothing.
    if (want != shown_bar_ && !empty()) draw_row(cursor_, want);
}

void ListView::down(bool from_mouse) {
    ListState& s = state_;
    const int v = s.visible;
    if (cursor_ < v - 1) {
        move_cursor(cursor_ + 1);
        if (from_mouse) {
            int buttons = 0, x = 0, y = 0;
            kit_get_mouse_state(&buttons, &x, &y);
            // Moves the pointer down by one text row so that it follows the bar.
            kit_set_mouse_pos(x, y + (screen_.settings.text_mode ? 8 : 14));
        }
        return;
    }
    if (s.bottom >= s.last) return;
    // Both ends move before draw_row, which computes the item as top + row. With 20 rows and top
    // 0, top becomes 1 and row 19 fetches item 20.
    ++s.top;
    ++s.bottom;
    // Takes the bar off before the scroll; otherwise a highlighted copy would move up with the
    // window's contents.
    print_row(v - 1, false);
    kit_scroll_window(window_, 0);
    // The buffers must shift with the screen, because print_row later repaints from them. The
    // ranges overlap, hence memmove.
    std::memmove(rows_[0], rows_[1], static_cast<size_t>(v - 1) * LIST_ROW_WIDTH);
    draw_row(v - 1, COLOUR_LIST_BAR);
}

void ListView::up() {
    ListState& s = state_;
    const int v = s.visible;
    if (cursor_ > 0) {
        move_cursor(cursor_ - 1);
        return;
    }
    if (s.top <= 0) return;
    --s.top;
    --s.bottom;
    // The mirror of down(): unhighlight, scroll, shift the buffers by one, then fetch the single
    // new row.
    print_row(0, false);
    kit_scroll_window(window_, 1);
    std::memmove(rows_[1], rows_[0], static_cast<size_t>(v - 1) * LIST_ROW_WIDTH);
    draw_row(0, COLOUR_LIST_BAR);
}

bool ListView::handle_key(int key, bool from_mouse) {
    ListState& s = state_;
    const int v = s.visible;
    // This first switch just decides whether the key belongs to the list, so an empty list still
    // claims its navigation keys.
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
            return false;
    }
    if (v <= 0) return true;  // an empty list takes no navigation
    switch (key) {
        case KEY_DOWN:
        case KEY_ENTER:
        case KEY_SPACE:
            down(from_mouse);
            break;
        case KEY_UP:
            up();
            break;
        case KEY_PGUP:
            if (s.top == 0) {
                move_cursor(0);
            } else {
                // May go negative, as from top 5 with 20 rows to -15; redraw() brings it back to
                // 0. The bar keeps its row.
                s.top = static_cast<int16_t>(s.top - v);
                redraw();
            }
            break;
        case KEY_PGDN:
            if (s.bottom >= s.last) {
                move_cursor(v - 1);
            } else {
                s.top = static_cast<int16_t>(s.bottom + 1);
                redraw();
            }
            break;
        case KEY_HOME:
            if (s.top != 0) {
                s.top = 0;
                // Set before redraw(), which paints the bar at cursor_.
                cursor_ = 0;
                redraw();
            }
            break;
        case KEY_END:
            if (s.bottom != s.last) {
                // Deliberately too far; redraw() pulls it back to the last full page.
                s.top = s.last;
                cursor_ = v - 1;
                redraw();
            }
            break;
    }
    return true;
}

int ListView::handle_click(int click) {
    ListState& s = state_;
    if (s.visible <= 0) return LIST_CLICK_IGNORED;
    const int r = kit_click_row(click) - bar_.click_row + 1;  // list row 0 is r = 1
    const int c = kit_click_column(click);
    const int len = bar_.len;

    // Row 1 is the up arrow, rows 2 to len + 1 are the track, and row len + 2 is the down arrow.
    if (c == bar_.click_column && r >= 1 && r <= len + 2) {
        if (r == 1) {
            up();
        } else if (r == len + 2) {
            down(false);
        } else {
            const int i = r - 2;
            int t =
                len > 1 ? static_cast<int>(static_cast<int32_t>(bar_.range) * i / (len - 1)) : 0;
            // Offsets the division's rounding down, so the thumb lands on the clicked cell. With
            // range 50, len 17 and i = 5, t is 15, which list_thumb_position would put at cell 4;
            // 16 gives cell 5.
            if (t != 0) ++t;
            if (t == s.top - 1) {
                up();
            } else if (t == s.top + 1) {
                down(false);
            } else if (t != s.top) {
                s.top = static_cast<int16_t>(t);
                redraw();
            }
        }
        return LIST_CLICK_SCROLL;
    }

    const int row = r - 1;
    if (row < 0 || row >= s.visible || c > bar_.click_column) return LIST_CLICK_IGNORED;
    if (s.top + row > s.last) return LIST_CLICK_IGNORED;
    move_cursor(row);
    // Holds the selection back until the button is released.
    mouse_button_wait(screen_);
    return LIST_CLICK_SELECT;
}

int list_thumb_position(int top, int len, int range) {
    if (len <= 1 || range <= 0) return 0;
    int p = static_cast<int>(static_cast<int32_t>(top) * (len - 1) / range);
    // Any scrolling moves the thumb off the first cell: top 1 with len 17 and range 80 divides to
    // 0 but shows at 1.
    if (p == 0 && top != 0) p = 1;
    return std::min(p, len - 1);
}

void ListView::update_thumb() {
    if (state_.top == bar_.thumb_top) return;
    const int p = list_thumb_position(state_.top, bar_.len, bar_.range);
    if (p != bar_.thumb) {
        const char track[2] = {static_cast<char>(0xB0), 0};
        const char thumb[2] = {static_cast<char>(0xB2), 0};
        // The extra 1 skips the arrow. The old cell gets its track glyph back before the thumb is
        // drawn in the new one.
        kit_print_glyphs_at(bar_.window, bar_.column, bar_.first_row + 1 + bar_.thumb, COLOUR_LIST,
                            track);
        kit_print_glyphs_at(bar_.window, bar_.column, bar_.first_row + 1 + p, COLOUR_LIST, thumb);
        bar_.thumb = p;
    }
    bar_.thumb_top = state_.top;
}

// Keeps the end of a text that is too long: "C:\DOS\FILES" at width 5 gives "FILES". No terminator
// is written, and a shorter text leaves the rest of dest as it was.
void list_copy_tail(char* dest, const char* text, int width) {
    const int n = static_cast<int>(std::strlen(text));
    if (n <= width)
        std::memcpy(dest, text, static_cast<size_t>(n));
    else
        std::memcpy(dest, text + (n - width), static_cast<size_t>(width));
}
