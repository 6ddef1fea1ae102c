// kit_backend.h - the seam between the window kit and what shows its screen.
//
// The kit keeps the whole screen model (cells of a CP437 byte and a PC
// attribute) and calls a backend to show it and to read input. A backend
// needs no knowledge of windows, menus or forms. Graphics mode will be one
// more backend drawing the same cells in pixels with the current font.
#pragma once

#include <cstdint>

struct KitCell {
    uint8_t ch;
    uint8_t attr;
};

// Input events from a backend, in screen cells (0-based); in graphics
// modes a backend gives the pixel position (x, y) and the kit works out the
// cell.
enum KitEventType {
    KIT_EV_NONE = 0,
    KIT_EV_KEY,
    KIT_EV_MOUSE_MOVE,
    KIT_EV_MOUSE_DOWN,
    KIT_EV_MOUSE_UP,
    KIT_EV_CLOSE  // the user closed the window (its close button)
};

struct KitEvent {
    KitEventType type;
    int key;     // KIT_EV_KEY: PC key code
    int button;  // mouse events: KIT_MOUSE_LEFT or KIT_MOUSE_RIGHT
    int column;  // mouse events: screen cell
    int row;
    int x = -1;  // mouse events in graphics modes: pixel (else -1)
    int y = -1;
};

// A changed stretch of one row: [lo, hi), empty when lo >= hi.
struct KitSpan {
    int lo, hi;
};

// What the kit hands a backend that shows pixels (present_frame).
struct KitFrame {
    bool graphics;  // false: the 80x25 cells are to be shown
    // text mode
    const KitCell* cells;  // 80x25, row-major
    int cursor_column, cursor_row;
    bool cursor_on;
    // graphics modes: width x height pixels of colours 0..15, row-major
    int width, height;
    const uint8_t* pixels;
    // What changed since the last frame: one span per cell row (text mode,
    // columns) or per pixel row (graphics, pixels). all = everything.
    const KitSpan* damage;
    bool all;
    int level;   // palette brightness, 0 (faded to black) .. 63
    int keep_colour;  // 1..15: the colour a fade leaves lit; -1 none
    int border;  // border colour 0..15
    int cell_height;  // graphics: pixel rows of the current cell grid (the cursor's cell)
    bool mouse_shown;  // the kit's mouse pointer, drawn at this pixel
    int mouse_x, mouse_y;
};

struct KitBackend {
    const char* name;
    // Starts (or restarts) the backend. 0 or a negative kit error code.
    int (*start)();
    // Stops it; restores the display as it was found when restore is 1.
    void (*stop)(int restore);
    // Shows the screen model (80x25 cells, row-major) and the cursor.
    // Backends send only what changed since the last call.
    void (*present)(const KitCell* cells, int cursor_column, int cursor_row, bool cursor_on);
    // Reads one event: waits up to wait_ms milliseconds (0 = do not wait,
    // -1 = until one comes). Returns 1 with *ev filled, or 0 when none came.
    // The headless backend answers a waiting read on an empty script itself
    // (see kit_headless.h), so a read never waits for ever in a test.
    int (*next_event)(KitEvent* ev, int wait_ms);
    void (*beep)();
    // 1 = colours can be shown.
    int (*has_colour)();
    // 1 = a mouse can be used.
    int (*has_mouse)();
    // Waits ticks (18.2 a second).
    void (*wait_ticks)(int ticks);
    // The program is polling the mouse in a tight loop with nothing
    // happening: pause up to ms milliseconds, or less when input comes.
    void (*idle)(int ms);
    // Backends that show pixels (the window) take the whole frame with the
    // kit's damaged spans instead of present; null for the others.
    void (*present_frame)(const KitFrame& frame) = nullptr;
    // The adapter class the backend offers (KIT_ADAPTER_VGA, _EGA); null:
    // colour or monochrome text by has_colour.
    int (*adapter)() = nullptr;
    // Moves the pointer the user sees (kit_set_mouse_pos): graphics, pixel
    // (x, y) of the frame; text mode, the cell (column, row). Null: the
    // backend cannot move it (a terminal).
    void (*move_mouse)(int x, int y, int column, int row) = nullptr;
};

// The backends built in.
const KitBackend* kit_terminal_backend();
const KitBackend* kit_headless_backend();

// The window backend lives in its own library (kit_window, on SDL2), so
// that only programs that show a window link SDL; such a program registers
// it before kit_init (kit_window.h).
void kit_register_window_backend(const KitBackend* (*window_backend)(int adapter));
