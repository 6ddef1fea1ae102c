// list_view.h - a scrolling selection list: rows of text in a window of
// their own, a highlight bar, smooth scrolling by one row, paging, and a
// scroll bar with a thumb that follows the top, for keys and mouse clicks.
//
// The list owns its state; what it shows comes from a ListSource that the
// screen supplies: the list asks it for the text of one item at a time,
// whenever a row is drawn. Item indices are 0-based.
#pragma once

#include <cstdint>

#include "screen/state.h"

// At most this many rows of a list are on the screen at once.
inline constexpr int LIST_MAX_ROWS = 24;
// Bytes of one row of text, terminator and whatever the source keeps behind
// it included.
inline constexpr int LIST_ROW_WIDTH = 85;

// What a list shows. `fill` writes item `item` into `row` (LIST_ROW_WIDTH
// bytes, all blanks on entry) and ends the text shown with a zero byte; it
// may keep more behind the terminator for the screen (row_text). A row whose
// first byte is `done_mark` (when not 0) shows in the done colours.
struct ListSource {
    void (*fill)(const void* user, int item, char* row) = nullptr;
    const void* user = nullptr;
    unsigned char done_mark = 0;
};

// Where the list stands. INVARIANT after a redraw:
// 0 <= top <= max(0, last - visible + 1).
struct ListState {
    int16_t last;     // item count - 1 (-1 = empty list)
    int16_t top;      // item in window row 0
    int16_t bottom;   // item in the last drawn row
    int16_t visible;  // V: rows in use, min(rows asked for, item count, 24)
};

// The list's scroll bar (set by attach_scroll_bar).
struct ListScrollBar {
    int window;        // kit window the bar's glyphs are printed in
    int column;        // column of the bar in that window
    int first_row;     // row of the up-arrow cell in that window
    int len;           // number of track cells
    int range;         // max(1, item count - V): number of top positions
    int thumb;         // track cell holding the thumb
    int thumb_top;     // top at the last update_thumb
    int click_column;  // column of the bar in the form's click coordinates
    int click_row;     // row of list row 0 (and of the up arrow) in those coordinates
};

// Results of ListView::handle_click.
inline constexpr int LIST_CLICK_IGNORED = 0;  // nothing happened
inline constexpr int LIST_CLICK_SCROLL = 1;   // a scroll-bar click, consumed
inline constexpr int LIST_CLICK_SELECT = 2;   // a row was selected: the caller runs its
                                              // choice on item(), then handle_key(KEY_ENTER, true)

class ListView {
  public:
    // A list of `items` items shown in `window` (a window of the kit with no
    // wrapping, one list row per interior row), at most `rows` rows of it
    // (and LIST_MAX_ROWS); top = 0, the highlight on row 0. Draws nothing.
    // `screen` (the mouse, the cell height) must outlive the list.
    ListView(const ScreenState& screen, int window, const ListSource& source, int items, int rows);

    // Draws the scroll bar (draw_scroll_bar) and records its geometry. The
    // bar stands in the list window's right frame column: pass the
    // screen-wide background window (no frame, interior = screen) and the list
    // window's 1-based screen corners x2, y1, y2; the up arrow lands beside
    // interior row 0, then y2 - y1 - 3 track cells, then the down arrow beside
    // the last interior row. `click_column` / `click_row` are the bar's column
    // and the list's first row as clicks on the list's hot area report them
    // (0-based in the form window's interior).
    void attach_scroll_bar(int window, int x2, int y1, int y2, int click_column, int click_row);

    // Fills row `row` from item top + row and prints it in `colour`, made
    // colour_done of it when the row is done.
    void draw_row(int row, int colour);
    // Blanks every row, clamps top and draws rows 0..V-1, the highlighted
    // one as the bar.
    void redraw();
    // Makes `top` the first item shown and redraws (clamped as redraw does).
    void scroll_to(int top);
    // Moves the highlight to row `new_row` (reprints both rows).
    void move_cursor(int new_row);
    // Shows the highlight as the bar (`focused`) or as the bar aside, when
    // it does not show so already. An empty list shows neither.
    void show_focus(bool focused);

    // Navigation for KEY_HOME, KEY_UP, KEY_PGUP, KEY_END, KEY_DOWN, KEY_PGDN,
    // and KEY_ENTER / KEY_SPACE (which act as DOWN after the caller's choice).
    // `from_mouse` makes the mouse pointer follow a DOWN. Does nothing on an
    // empty list. True when the key was a navigation key.
    bool handle_key(int key, bool from_mouse);
    // `click` as kit_run_form reports a click on the list's hot area
    // (KIT_CLICK | row << 8 | column): the scroll bar's arrows and track, or
    // a row, which the highlight moves to (the mouse buttons have then been
    // released). LIST_CLICK_*.
    int handle_click(int click);
    // Moves the thumb after top has changed.
    void update_thumb();

    int window() const { return window_; }
    int cursor() const { return cursor_; }             // the highlighted row
    int item() const { return state_.top + cursor_; }  // the highlighted item
    bool empty() const { return state_.visible <= 0; }
    const ListState& state() const { return state_; }
    const ListScrollBar& bar() const { return bar_; }
    // The text of row `r` as last filled (LIST_ROW_WIDTH bytes); the screen
    // may change it (a mark) before it prints that cell itself.
    char* row_text(int r) { return rows_[r]; }

  private:
    bool done(int row) const;
    void print_row(int row, bool bar);
    void down(bool from_mouse);
    void up();

    const ScreenState& screen_;
    int window_;
    ListSource source_;
    ListState state_{};
    ListScrollBar bar_{};
    int cursor_ = 0;
    int shown_bar_ = 0;  // the colour the highlighted row was last drawn in
    char rows_[LIST_MAX_ROWS][LIST_ROW_WIDTH];
};

// Thumb cell for a given top: top * (len - 1) / range, raised to 1 when
// top != 0, at most len - 1; 0 when len <= 1 or range <= 0.
int list_thumb_position(int top, int len, int range);

// Copies text into a field of `width`: whole if it fits, else its last
// `width` characters. Writes no terminator.
void list_copy_tail(char* dest, const char* text, int width);
