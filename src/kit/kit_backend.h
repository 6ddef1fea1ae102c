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

// Input events from a backend, in screen cells (0-based).
enum KitEventType {
    KIT_EV_NONE = 0,
    KIT_EV_KEY,
    KIT_EV_MOUSE_MOVE,
    KIT_EV_MOUSE_DOWN,
    KIT_EV_MOUSE_UP
};

struct KitEvent {
    KitEventType type;
    int key;     // KIT_EV_KEY: PC key code
    int button;  // mouse events: KIT_MOUSE_LEFT or KIT_MOUSE_RIGHT
    int column;  // mouse events: screen cell
    int row;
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
};

// The backends built in.
const KitBackend* kit_terminal_backend();
const KitBackend* kit_headless_backend();
