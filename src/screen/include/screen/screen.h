// screen.h - common screen helpers of bmc.
//
// Small routines every screen uses to talk to the user through the window
// kit (kit.h): an error box with OK, the mouse-button wait, the free-memory
// gauge, windows that save the screen under them, a key flush, a vertical
// scroll bar, two formatted-print wrappers, and the screen's answers to
// copy_file's questions.
//
// Screens take their buffers from the memory arena (dos/far_heap.h), which
// this header brings along.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/copy_file.h"
#include "dos/far_heap.h"
#include "screen/state.h"

// ---- helpers

// Size in bytes of the buffer that saves the screen under a window with
// corners (x1, y1) - (x2, y2): (x2 - x1 + 2) * (y2 - y1 + 2) * 56, 32 bits.
long saved_window_size(int x1, int y1, int x2, int y2);
// Largest screen save accepted by open_saved_window.
constexpr long SAVED_WINDOW_MAX = 64000;
// Exit code when a screen save is too large.
constexpr int EXIT_SAVE_TOO_BIG = 99;

// Error or information box with one " OK " button (double frame, the window
// colour, the default button's colour), centred; returns when the button is pressed. One line of
// text, n = strlen(text) characters (a closing "\n" counts but is not
// shown); the box is n + 1 wide inside its frame. It takes
// (length + 3) * 392 bytes from the arena for the box; when they cannot be
// had the text goes to standard output with a newline instead.
void message_box(const char* text);

// 0 without a mouse (screen.settings.mouse_status != -1) or with no button
// down; else waits until every button is up and returns the buttons read
// first (1 left, 2 right, 3 both).
int mouse_button_wait(const ScreenState& screen);

// Writes "(%dk)" with the arena's free kilobytes at column 73 of the status
// line of screen.background_window (row 24 in text mode; in graphics mode the
// last row but one of the 8x8 grid), in the window colour.
void memory_gauge(const ScreenState& screen);

// Opens a window that saves the screen under it in an arena buffer of its
// own (saved_window_size bytes).
//  - more than SAVED_WINDOW_MAX bytes: "Wopen save too big (%ld)\n" in
//    screen.background_window, flush_keys, exit(EXIT_SAVE_TOO_BIG);
//  - no memory: "Out of memory\n" in screen.background_window, flush_keys,
//    the window is not opened and *handle is set to 0 (invalid, so later kit
//    calls on it fail and do nothing);
//  - else the window is open and *handle is its handle.
void open_saved_window(const ScreenState& screen, int x1, int y1, int x2, int y2, int frame,
                       int attr, const char* title, int* handle);

// Closes a window from open_saved_window (the kit puts the saved screen
// back) and frees its buffer. A handle that holds no buffer frees nothing
// (calling it twice, or after a failed open, is harmless).
void close_saved_window(int handle);

// Waits for one key press, then discards every key typed ahead.
void flush_keys();

// Draws a vertical scroll bar with kit_print_glyphs_at in column - 1 of
// `window`: up arrow 0x18 on row top and down arrow 0x19 on row bottom - 2
// in the inverse attribute (nibbles swapped), the thumb 0xB2 on row top + 1
// and the track 0xB0 on rows top + 2 .. bottom - 3 in attr.
// *thumb := 0, *track_length := bottom - top - 3.
void draw_scroll_bar(int window, int column, int top, int bottom, int attr, int* thumb,
                     int* track_length);

// Size of the formatting buffer of the two printf wrappers: one formatted
// output holds at most 239 characters; longer output is cut there.
constexpr int PRINTF_BUFFER_SIZE = 240;

// Formats like printf and writes the text at the window's cursor
// (kit_print_at_cursor: "\n" starts a new row). Returns the kit's result.
int kit_window_printf(int window, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Formats like printf and prints with kit_print_codes_at at (column, row)
// with the attribute's low byte. Returns the kit's result.
int kit_window_printf_at(int window, int column, int row, int attr, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// copy_file's reporter for screens: a failure in message_box; the question
// whether to try again in a one-line box with " RETRY " and " CANCEL "
// (double frame, the window colour, width = the text length, the default
// button's colour) that saves the screen in the copy buffer; after each block
// kit_show_progress, so that what the screen shows reaches the terminal while
// a long copy runs.
extern const CopyReporter screen_copy_reporter;
