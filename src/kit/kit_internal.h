// kit_internal.h - state shared by the window kit's source files.
// Not part of the kit's interface: only the kit's own .cpp files include it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/kit_backend.h"

namespace kit {

constexpr int COLS = KIT_SCREEN_COLS;
// The most cell rows a screen has: 480 pixel rows of the 8x8 font.
constexpr int MAX_ROWS = 60;
constexpr uint8_t SHADOW_ATTR = 0x08;

// A rectangle of screen cells, 0-based, inclusive corners.
struct Rect {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    int width() const { return x2 - x1 + 1; }
    int height() const { return y2 - y1 + 1; }
    bool contains(int c, int r) const { return c >= x1 && c <= x2 && r >= y1 && r <= y2; }
};

// Screen cells saved from under a window, menu or box.
struct SavedArea {
    Rect rect;  // clipped to the screen
    std::vector<KitCell> cells;
    // graphics modes: the pixels under rect
    int px_x = 0, px_y = 0, px_w = 0, px_h = 0;
    std::vector<uint8_t> pixels;
};

struct Window {
    bool open = false;
    Rect outer;     // frame included
    Rect interior;  // inside the frame
    int frame = 0;  // full frame style
    uint8_t attr = 0x07;
    int flag = KIT_WINDOW_WRAP;
    int cur_col = 0, cur_row = 0;
    bool saved = false;
    SavedArea under;
    int cell_w = 8, cell_h = 8;  // the font's cell when the window opened
    Rect px;                     // graphics modes: the outer rectangle in pixels, inclusive
};

struct State {
    const KitBackend* backend = nullptr;
    bool started = false;
    KitVideo video = KIT_VIDEO_TERMINAL;  // the backend the next kit_init starts
    KitCell screen[MAX_ROWS * COLS];      // rows() rows of COLS cells
    int rows = KIT_SCREEN_ROWS;           // rows of the current cell grid
    // graphics modes (kit_set_video_mode 0x10, 0x12): the frame buffer is
    // the picture; the cells are the text last put in the current grid,
    // whose rows are cell_h (the current font's height) pixels high.
    bool graphics = false;
    int px_w = 0, px_h = 0;
    std::vector<uint8_t> pixels;  // colours 0..15
    int cell_h = 8;
    int level = 63;  // palette brightness (fades)
    int keep_colour = -1;  // the colour a fade out left lit (kit_fade_out), -1 none
    // changed since the last present: one span a cell row (text) or pixel
    // row (graphics)
    std::vector<KitSpan> damage;
    bool damage_all = true;
    int mouse_x = 0, mouse_y = 0;  // the pointer in pixels
    int video_mode = KIT_MODE_TEXT_COLOUR;
    int forced_adapter = 0;                      // KIT_VIDEO_CGA / MONO: the terminal as that display
    bool waiting = false;                        // in a waiting read: the pointer is shown
    std::map<int, std::vector<KitCell>> planes;  // graphics: the cells of each grid height
    Window win[KIT_MAX_WINDOWS + 1];             // index 0 unused
    bool cursor_on = false;
    int cursor_col = 0, cursor_row = 0;
    bool mono = false;
    int check_blank = 0xFA;
    int border = 0;
    int font = 0;
    // input
    std::deque<KitEvent> pending;  // pulled from the backend, not consumed yet
    int buttons_now = 0;
    int buttons_latched = 0;
    int mouse_col = 0, mouse_row = 0;
    bool mouse_shown = false;
    std::chrono::steady_clock::time_point last_mouse_read{};
    // presenting while work runs
    int64_t last_present_ms = INT64_MIN / 2;
    bool closing = false;  // the window was closed: every read is Escape (kit_close_requested)
    int64_t (*clock_ms)() = nullptr;   // a test's clock; nullptr = the steady clock
};

State& st();
inline int rows() {
    return st().rows;
}

// ---- screen model
uint8_t map_attr(int attr);                    // monochrome mapping when on
void put(int col, int row, int ch, int attr);  // clipped, attribute mapped
void put_raw(int col, int row, KitCell cell);  // clipped, no mapping
KitCell get(int col, int row);
void save_area(SavedArea& area, Rect r);
void restore_area(const SavedArea& area);
void draw_frame(const Rect& r, int frame, int attr);
void draw_shadow(const Rect& r);
void draw_hline_tee(const Rect& r, int row, int frame, int attr);  // separator across a frame
void put_text(int col, int row, int attr, const std::string& text, int max_width);
void present();  // hand the screen model to the backend
// After a print (or any other drawing) outside a wait for input: presents
// what changed when the last present is at least KIT_PRESENT_INTERVAL_MS
// ago, so that work in progress shows without slowing a loop down.
void present_if_due();
int64_t now_ms();

// ---- pixels (kit_pixels.cpp)
extern const uint8_t PALETTE[16][3];
const unsigned char* builtin_font(int* height);      // 8x8
const unsigned char* text_window_font(int* height);  // 8x16
const unsigned char* current_font(int* height);      // kit_graphics.cpp
int current_icon_library();                          // kit_graphics.cpp
void damage(int row, int lo, int hi);
void damage_all();
void damage_reset(int rows);
void draw_cell_pixels(int col, int row, KitCell cell);
// Graphics modes: a frame's lines in pixels over its cells (whose pixels
// must already be blank), around r in cells of the current grid; top_only
// draws the top edge alone (a title wiped). The separator line of a menu
// at cell row `row`, joining the sides.
void draw_frame_pixels(const Rect& r, int frame, int attr, bool top_only);
void draw_separator_pixels(const Rect& r, int row, int frame, int attr);
void set_pixels(int x, int y, int w, int h, const uint8_t* src, int src_stride);
void save_pixels(SavedArea& area);
void restore_pixels(const SavedArea& area);
void render_text_screen(std::vector<uint8_t>* out, int* width, int* height);
void regrid(int cell_h);  // graphics: the current font's height changed
std::vector<uint8_t> png_indexed(int width, int height, const uint8_t* pixels,
                                 const uint8_t (*palette)[3], int colours);
bool png_read_indexed(const std::vector<uint8_t>& png, int* width, int* height,
                      std::vector<uint8_t>* pixels);

// ---- windows
Window* window(int handle);  // nullptr unless open

// ---- input
// Next input for a kit loop: a key (returns > 0), or a left/right press
// (returns 0 with *button, *col, *row set, screen cells). Waits; moves and
// releases are applied to the mouse state on the way.
int next_input(int* button, int* col, int* row);
void apply_mouse(const KitEvent& ev);

// ---- forms (kit_form.cpp)
void forms_reset();

// ---- menus (kit_menu.cpp)
void menus_reset();

// ---- helpers
int swap_nibbles(int attr);
int text_len(const char* s);

}  // namespace kit
