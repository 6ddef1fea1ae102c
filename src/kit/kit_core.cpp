// kit_core.cpp - the screen model, windows, text output, set-up and input.
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "kit/kit_headless.h"
#include "kit/kit_internal.h"

namespace kit {

State& st() {
    static State s;
    return s;
}

int swap_nibbles(int attr) {
    return ((attr & 0x0F) << 4) | ((attr >> 4) & 0x0F);
}

int text_len(const char* s) {
    return s ? static_cast<int>(std::strlen(s)) : 0;
}

// Monochrome mapping: the lighter of foreground and background (by the
// grey level of the PC colour) becomes the light side, so that a colour pair
// and its swapped form (a focused button, a highlight bar) stay apart:
// light background -> black on light grey; else light grey (white for the
// bright colours) on black. Light text on a dark background of a colour
// other than blue (the panels are blue; the default button and titles are
// red) is white, so that a default button stays apart from the panel and
// the plain buttons around it.
uint8_t map_attr(int attr) {
    attr &= 0xFF;
    if (!st().mono) return static_cast<uint8_t>(attr);
    static const uint8_t grey[16] = {0,  19,  100, 119, 51,  70,  101, 170,
                                     85, 110, 185, 205, 136, 156, 235, 255};
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
    if (grey[bg] > grey[fg]) return 0x70;
    if (fg == bg) return bg == 0 ? 0x00 : 0x70;  // hidden text: a plain panel
    if (fg >= 9) return 0x0F;
    return (bg != 0 && bg != 1) ? 0x0F : 0x07;
}

void put_raw(int col, int row, KitCell cell) {
    if (col < 0 || col >= COLS || row < 0 || row >= rows()) return;
    State& s = st();
    KitCell& at = s.screen[row * COLS + col];
    if (s.graphics) {
        at = cell;
        draw_cell_pixels(col, row, cell);
        return;
    }
    if (at.ch == cell.ch && at.attr == cell.attr) return;  // no change to show
    at = cell;
    damage(row, col, col + 1);
}

void put(int col, int row, int ch, int attr) {
    put_raw(col, row, KitCell{static_cast<uint8_t>(ch), map_attr(attr)});
}

KitCell get(int col, int row) {
    if (col < 0 || col >= COLS || row < 0 || row >= rows()) return KitCell{' ', 0x07};
    return st().screen[row * COLS + col];
}

static Rect clip(Rect r) {
    if (r.x1 < 0) r.x1 = 0;
    if (r.y1 < 0) r.y1 = 0;
    if (r.x2 > COLS - 1) r.x2 = COLS - 1;
    if (r.y2 > rows() - 1) r.y2 = rows() - 1;
    return r;
}

void save_area(SavedArea& area, Rect r) {
    area.rect = clip(r);
    area.cells.clear();
    for (int y = area.rect.y1; y <= area.rect.y2; ++y)
        for (int x = area.rect.x1; x <= area.rect.x2; ++x) area.cells.push_back(get(x, y));
    if (st().graphics) save_pixels(area);
}

void restore_area(const SavedArea& area) {
    size_t i = 0;
    if (st().graphics) {  // the picture as it was (icons too); the cells without drawing
        for (int y = area.rect.y1; y <= area.rect.y2; ++y)
            for (int x = area.rect.x1; x <= area.rect.x2; ++x)
                if (i < area.cells.size() && y < rows())
                    st().screen[y * COLS + x] = area.cells[i++];
        restore_pixels(area);
        return;
    }
    for (int y = area.rect.y1; y <= area.rect.y2; ++y)
        for (int x = area.rect.x1; x <= area.rect.x2; ++x)
            if (i < area.cells.size()) put_raw(x, y, area.cells[i++]);
}

// Line sets: top-left, top-right, bottom-left, bottom-right, top, bottom,
// left, right, left tee, right tee, separator line.
struct LineSet {
    uint8_t tl, tr, bl, br, top, bottom, left, right, ltee, rtee, sep;
};

static const LineSet& line_set(int frame) {
    static const LineSet sets[] = {
        {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3, 0xC3, 0xB4, 0xC4},  // 1 single
        {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA, 0xBA, 0xC7, 0xB6, 0xC4},  // 2 double
        {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xCD, 0xB3, 0xB3, 0xC3, 0xB4, 0xC4},  // 3
        {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xC4, 0xBA, 0xBA, 0xC7, 0xB6, 0xC4},  // 4
        {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xC4},  // 5 block
        {0xDC, 0xDC, 0xDF, 0xDF, 0xDC, 0xDF, 0xDE, 0xDD, 0xDE, 0xDD, 0xC4},  // 6 half
        {'+', '+', '+', '+', '-', '-', '|', '|', '+', '+', '-'},             // 7 ASCII
        {0xD5, 0xB8, 0xC0, 0xD9, 0xCD, 0xC4, 0xB3, 0xB3, 0xC3, 0xB4, 0xC4},  // 8
    };
    int set = frame & 0x0F;
    if (set < 1 || set > 8) set = 1;
    return sets[set - 1];
}

// A cell of a frame: its glyph in the screen model; in a graphics mode the
// pixels are blank, the lines are drawn over them (draw_frame_pixels).
static void put_frame_cell(int col, int row, int ch, int attr) {
    State& s = st();
    if (!s.graphics) {
        put(col, row, ch, attr);
        return;
    }
    put(col, row, ' ', attr);
    if (col >= 0 && col < COLS && row >= 0 && row < rows())
        s.screen[row * COLS + col].ch = static_cast<uint8_t>(ch);
}

void draw_frame(const Rect& r, int frame, int attr) {
    if ((frame & 0x0F) == 0) return;
    const LineSet& ls = line_set(frame);
    for (int x = r.x1 + 1; x < r.x2; ++x) {
        put_frame_cell(x, r.y1, ls.top, attr);
        put_frame_cell(x, r.y2, ls.bottom, attr);
    }
    for (int y = r.y1 + 1; y < r.y2; ++y) {
        put_frame_cell(r.x1, y, ls.left, attr);
        put_frame_cell(r.x2, y, ls.right, attr);
    }
    put_frame_cell(r.x1, r.y1, ls.tl, attr);
    put_frame_cell(r.x2, r.y1, ls.tr, attr);
    put_frame_cell(r.x1, r.y2, ls.bl, attr);
    put_frame_cell(r.x2, r.y2, ls.br, attr);
    draw_frame_pixels(r, frame, attr, false);
}

void draw_hline_tee(const Rect& r, int row, int frame, int attr) {
    const LineSet& ls = line_set(frame);
    if ((frame & 0x0F) != 0) {
        put_frame_cell(r.x1, row, ls.ltee, attr);
        put_frame_cell(r.x2, row, ls.rtee, attr);
    }
    for (int x = r.x1 + 1; x < r.x2; ++x) put_frame_cell(x, row, ls.sep, attr);
    draw_separator_pixels(r, row, frame, attr);
}

// A shadow cell: the character under it in the shadow's attribute. In the
// graphics modes the cells need not tell what the screen shows there (an
// icon drawn over them, or text of a screen left earlier that a picture
// covers), so the shadow is made of the pixels themselves: the brighter
// colours (light grey and up, dark grey too) turn dark grey, the rest
// black, as a text shadow shows a character dark grey on black; a shadow
// drawn again over itself stays as it is.
void shadow_cell(int col, int row) {
    if (col < 0 || col >= COLS || row < 0 || row >= rows()) return;
    State& s = st();
    KitCell& c = s.screen[row * COLS + col];
    c.attr = SHADOW_ATTR;
    if (!s.graphics) {
        damage(row, col, col + 1);
        return;
    }
    for (int y = row * s.cell_h; y < (row + 1) * s.cell_h && y < s.px_h; ++y) {
        uint8_t* p = &s.pixels[static_cast<size_t>(y) * s.px_w + col * 8];
        for (int b = 0; b < 8 && col * 8 + b < s.px_w; ++b)
            p[b] = p[b] >= 7 ? (SHADOW_ATTR & 0x0F) : (SHADOW_ATTR >> 4);
        damage(y, col * 8, col * 8 + 8);
    }
}

void draw_shadow(const Rect& r) {
    for (int y = r.y1 + 1; y <= r.y2 + 1; ++y) shadow_cell(r.x2 + 1, y);
    for (int x = r.x1 + 1; x <= r.x2; ++x) shadow_cell(x, r.y2 + 1);
}

void put_text(int col, int row, int attr, const std::string& text, int max_width) {
    int n = static_cast<int>(text.size());
    if (max_width >= 0 && n > max_width) n = max_width;
    for (int i = 0; i < n; ++i) put(col + i, row, static_cast<unsigned char>(text[i]), attr);
}

int64_t now_ms() {
    State& s = st();
    if (s.clock_ms) return s.clock_ms();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void present() {
    State& s = st();
    if (!s.started || !s.backend) return;
    const int spans = s.graphics ? s.px_h : rows();
    if (static_cast<int>(s.damage.size()) != spans) {
        s.damage.assign(static_cast<size_t>(spans), KitSpan{0, 0});
        s.damage_all = true;
    }
    if (s.backend->present_frame) {
        KitFrame f{};
        f.graphics = s.graphics;
        f.cells = s.screen;
        f.cursor_column = s.cursor_col;
        f.cursor_row = s.cursor_row;
        f.cursor_on = s.cursor_on;
        f.width = s.px_w;
        f.height = s.px_h;
        f.pixels = s.pixels.data();
        f.damage = s.damage.data();
        f.all = s.damage_all;
        f.level = s.level;
        f.keep_colour = s.level < 63 ? s.keep_colour : -1;
        f.border = s.border & 0x0F;
        f.cell_height = s.cell_h;
        f.mouse_shown = s.graphics && (s.mouse_shown || s.waiting);
        f.mouse_x = s.mouse_x;
        f.mouse_y = s.mouse_y;
        s.backend->present_frame(f);
    } else {
        s.backend->present(s.screen, s.cursor_col, s.cursor_row, s.cursor_on);
    }
    damage_reset(spans);
    s.last_present_ms = now_ms();
}

// Whether anything changed since the last present.
static bool damaged() {
    const State& s = st();
    if (s.damage_all) return true;
    for (const KitSpan& d : s.damage)
        if (d.lo < d.hi) return true;
    return false;
}

// The screen is presented at every wait for input. Work that prints while
// it runs (a search counting records, a copy naming each file) would show a
// frozen screen until the next wait; so a print presents too, but no more
// often than a few frames a second, which keeps a loop that prints at every
// step as fast as one that does not.
void present_if_due() {
    State& s = st();
    if (!s.started || !s.backend || !damaged()) return;
    if (now_ms() - s.last_present_ms < KIT_PRESENT_INTERVAL_MS) return;
    present();
}

Window* window(int handle) {
    if (handle < 1 || handle > KIT_MAX_WINDOWS) return nullptr;
    Window* w = &st().win[handle];
    return w->open ? w : nullptr;
}

// ---------------------------------------------------------------- input

void apply_mouse(const KitEvent& ev) {
    State& s = st();
    if (s.graphics && ev.x >= 0) {  // a pixel: the cell of the current grid
        s.mouse_x = std::min(ev.x, s.px_w - 1);
        s.mouse_y = std::min(ev.y, s.px_h - 1);
        s.mouse_col = std::min(s.mouse_x / 8, COLS - 1);
        s.mouse_row = std::min(s.mouse_y / s.cell_h, rows() - 1);
    } else {
        s.mouse_col = ev.column;
        s.mouse_row = ev.row;
        s.mouse_x = ev.column * 8;
        s.mouse_y = ev.row * (s.graphics ? s.cell_h : 8);
    }
    if (ev.type == KIT_EV_MOUSE_DOWN) {
        s.buttons_now |= ev.button;
        s.buttons_latched |= ev.button;
    } else if (ev.type == KIT_EV_MOUSE_UP) {
        s.buttons_now &= ~ev.button;
    }
}

// Reads the backend. The window's close button makes the kit close: that
// read and every one after it is Escape.
static bool from_backend(KitEvent* ev, int wait_ms) {
    State& s = st();
    if (s.backend->next_event(ev, wait_ms) != 1) return false;
    if (ev->type == KIT_EV_CLOSE) s.closing = true;
    if (s.closing) *ev = KitEvent{KIT_EV_KEY, KEY_ESC, 0, 0, 0};
    return true;
}

// Takes the next event: the pushed-back ones first, then the backend's.
static bool pull(KitEvent* ev, int wait_ms) {
    State& s = st();
    if (s.closing) {  // whatever else was typed: each screen leaves
        s.pending.clear();
        *ev = KitEvent{KIT_EV_KEY, KEY_ESC, 0, 0, 0};
        return true;
    }
    if (!s.pending.empty()) {
        *ev = s.pending.front();
        s.pending.pop_front();
        return true;
    }
    if (!s.started || !s.backend) {
        if (wait_ms != 0) {  // nothing will ever come: answer a waiting read with Escape
            *ev = KitEvent{KIT_EV_KEY, KEY_ESC, 0, 0, 0};
            return true;
        }
        return false;
    }
    // The kit's mouse pointer shows while the kit waits for input.
    s.waiting = wait_ms != 0;
    present();
    const bool got = from_backend(ev, wait_ms);
    s.waiting = false;
    // What the input sets off shows at its first print, the limit counted
    // from there.
    if (got) s.last_present_ms = INT64_MIN / 2;
    return got;
}

int next_input(int* button, int* col, int* row) {
    for (;;) {
        KitEvent ev{};
        if (!pull(&ev, -1)) continue;
        if (ev.type == KIT_EV_KEY) return ev.key;
        apply_mouse(ev);
        if (ev.type == KIT_EV_MOUSE_DOWN) {
            // The press stays latched (alone): a mouse_button_wait after the
            // loop returns still sees which button ended it.
            st().buttons_latched = ev.button;
            *button = ev.button;
            *col = st().mouse_col;
            *row = st().mouse_row;
            return 0;
        }
    }
}

}  // namespace kit

using namespace kit;

// ---------------------------------------------------------------- set-up

static const KitBackend* (*window_factory)(int) = nullptr;

void kit_register_window_backend(const KitBackend* (*window_backend)(int adapter)) {
    window_factory = window_backend;
}

static void reset_model() {
    State& s = st();
    for (auto& c : s.screen) c = KitCell{' ', 0x07};
    s.graphics = false;
    s.rows = KIT_SCREEN_ROWS;
    s.pixels.clear();
    s.px_w = s.px_h = 0;
    s.cell_h = 8;
    s.level = 63;
    s.planes.clear();
    s.damage_all = true;
    for (auto& w : s.win) w = Window{};
    s.cursor_on = false;
    s.cursor_col = s.cursor_row = 0;
    // Keys the kit has read but no one has taken yet stay for the next
    // reader (kit_init after a command interpreter); mouse events go with
    // the button state.
    std::erase_if(s.pending, [](const KitEvent& ev) { return ev.type != KIT_EV_KEY; });
    s.buttons_now = s.buttons_latched = 0;
    forms_reset();
    menus_reset();
}

int kit_init() {
    State& s = st();
    if (s.started && s.backend) s.backend->stop(0);
    s.started = false;
    const KitBackend* b = nullptr;
    if (s.video == KIT_VIDEO_HEADLESS) {
        b = kit_headless_backend();
    } else if (s.video == KIT_VIDEO_VGA || s.video == KIT_VIDEO_EGA) {
        if (!window_factory) return KIT_ERR_BACKEND;  // the program has no window backend
        b = window_factory(s.video == KIT_VIDEO_EGA ? KIT_ADAPTER_EGA : KIT_ADAPTER_VGA);
    } else {
        b = kit_terminal_backend();
    }
    // KIT_VIDEO_CGA and KIT_VIDEO_MONO name the terminal as a colour or a
    // monochrome display, whatever colours it has itself.
    s.forced_adapter = s.video == KIT_VIDEO_CGA    ? KIT_ADAPTER_CGA
                       : s.video == KIT_VIDEO_MONO ? KIT_ADAPTER_MDA
                                                   : 0;
    reset_model();
    s.backend = b;
    if (b->start() != 0) {
        s.backend = nullptr;
        return KIT_ERR_BACKEND;
    }
    s.started = true;
    present();
    return KIT_OK;
}

void kit_select_video(KitVideo video) {
    st().video = video;
}

KitVideo kit_selected_video() {
    return st().video;
}

KitVideo kit_video_by_name(const char* name) {
    if (name == nullptr) return KIT_VIDEO_TERMINAL;
    if (std::strcmp(name, "headless") == 0) return KIT_VIDEO_HEADLESS;
    if (std::strcmp(name, "vga") == 0) return KIT_VIDEO_VGA;
    if (std::strcmp(name, "ega") == 0) return KIT_VIDEO_EGA;
    if (std::strcmp(name, "cga") == 0) return KIT_VIDEO_CGA;
    if (std::strcmp(name, "mono") == 0) return KIT_VIDEO_MONO;
    return KIT_VIDEO_TERMINAL;
}

namespace kit {
void select_headless() {
    st().video = KIT_VIDEO_HEADLESS;
    st().pending.clear();  // a fresh script: nothing left from the last one
}
void release_headless() {
    st().video = KIT_VIDEO_TERMINAL;
}
}  // namespace kit

int kit_restore_video(int what) {
    State& s = st();
    if (!s.started) return KIT_ERR_NOT_STARTED;
    if (what & 1) s.cursor_on = true;
    present();
    if (what & 2) {
        s.backend->stop(1);
        s.started = false;
    }
    return KIT_OK;
}

int kit_get_video_info(int* adapter, int* display, int* columns, int* rows, int* mode) {
    State& s = st();
    int colour = (s.started && s.backend) ? s.backend->has_colour() : 0;
    if (s.forced_adapter) colour = s.forced_adapter == KIT_ADAPTER_MDA ? 0 : 1;
    int cls = colour ? KIT_ADAPTER_CGA : KIT_ADAPTER_MDA;
    if (s.started && s.backend && s.backend->adapter) cls = s.backend->adapter();
    if (adapter) *adapter = cls;
    if (display) *display = colour ? 1 : 0;
    if (columns) *columns = COLS;
    if (rows) *rows = kit::rows();
    if (mode)
        *mode = s.graphics ? s.video_mode : colour ? KIT_MODE_TEXT_COLOUR : KIT_MODE_TEXT_MONO;
    return s.started ? KIT_OK : KIT_ERR_NOT_STARTED;
}

int kit_set_video_mode(int mode) {
    State& s = st();
    for (auto& c : s.screen) c = KitCell{' ', 0x07};
    int cls = 0;
    if (s.started && s.backend && s.backend->adapter) cls = s.backend->adapter();
    const bool graphics = mode == 0x10 || mode == 0x12;
    // 12h needs a VGA, 10h an EGA or VGA
    const bool can =
        graphics && (cls == KIT_ADAPTER_VGA || (mode == 0x10 && cls == KIT_ADAPTER_EGA));
    if (can) {
        s.graphics = true;
        s.video_mode = mode;
        s.px_w = 640;
        s.px_h = mode == 0x12 ? 480 : 350;
        s.pixels.assign(static_cast<size_t>(s.px_w) * s.px_h, 0);
        s.font = 0;
        s.cell_h = 8;
        s.rows = std::min(s.px_h / 8, MAX_ROWS);
        s.planes.clear();
    } else if (!graphics) {
        s.graphics = false;
        s.pixels.clear();
        s.px_w = s.px_h = 0;
        s.rows = KIT_SCREEN_ROWS;
        s.cell_h = 8;
    }
    s.level = 63;
    s.keep_colour = -1;
    s.planes.clear();
    s.damage_all = true;
    present();
    if (graphics && !can) return KIT_ERR_NOT_SUPPORTED;
    return s.started ? KIT_OK : KIT_ERR_NOT_STARTED;
}

int kit_set_monochrome(int on) {
    st().mono = on != 0;
    return KIT_OK;
}

int kit_set_border(int colour) {
    st().border = colour;
    st().damage_all = true;
    return KIT_OK;
}

int kit_set_option(int option, int value) {
    if (option == KIT_OPT_CHECK_BLANK) {
        st().check_blank = value & 0xFF;
        return KIT_OK;
    }
    return KIT_ERR_ARG;
}

// Fades step the palette's brightness by `speed` (of 63) a frame, one frame
// clock tick, in a VGA graphics mode; elsewhere they do nothing.
static void fade_to(int target, int speed) {
    State& s = st();
    if (!s.graphics || s.video_mode != 0x12) return;
    if (speed < 1) speed = 1;
    while (s.level != target) {
        s.level = target < s.level ? std::max(target, s.level - speed)
                                   : std::min(target, s.level + speed);
        present();
        if (s.started && s.backend && s.backend->present_frame) s.backend->wait_ticks(1);
    }
}

int kit_fade_out(int speed, int keep_colour) {
    State& s = st();
    if (!s.graphics || s.video_mode != 0x12) return KIT_OK;
    // colour 0 is black whatever the fade does: "no colour kept"
    s.keep_colour = keep_colour >= 1 && keep_colour <= 15 ? keep_colour : -1;
    fade_to(0, speed);
    return KIT_OK;
}
int kit_fade_in(int speed) {
    fade_to(63, speed);
    st().keep_colour = -1;
    return KIT_OK;
}

void kit_wait_ticks(int ticks) {
    State& s = st();
    present();
    if (s.started && s.backend && ticks > 0) s.backend->wait_ticks(ticks);
}

void kit_show_progress() {
    present_if_due();
}

void kit_update_screen() {
    if (damaged()) present();
}

void kit_beep() {
    State& s = st();
    if (s.started && s.backend) s.backend->beep();
}

// ---------------------------------------------------------------- windows

// The end of a print: what changed is presented when due. (Opening,
// filling and closing are shown by the next print or wait: a window is
// rarely worth a frame before its text is in it.)
static int drawn(int result) {
    present_if_due();
    return result;
}

static int open_common(int x1, int y1, int x2, int y2, int frame, int attr, const char* title,
                       bool saving, int* handle) {
    if (!handle) return KIT_ERR_ARG;
    State& s = st();
    int want = *handle;
    *handle = 0;
    if (x1 < 1 || y1 < 1 || x2 > COLS || y2 > rows() || x2 < x1 || y2 < y1) return KIT_ERR_RANGE;
    bool framed = (frame & 0x0F) != 0;
    if (framed && (x2 - x1 < 1 || y2 - y1 < 1)) return KIT_ERR_RANGE;
    int h = 0;
    if (want >= 1 && want <= KIT_MAX_WINDOWS && !s.win[want].open) h = want;
    for (int i = 1; h == 0 && i <= KIT_MAX_WINDOWS; ++i)
        if (!s.win[i].open) h = i;
    if (h == 0) return KIT_ERR_NO_HANDLE;

    Window& w = s.win[h];
    w = Window{};
    w.open = true;
    w.outer = Rect{x1 - 1, y1 - 1, x2 - 1, y2 - 1};
    w.interior = framed ? Rect{x1, y1, x2 - 2, y2 - 2} : w.outer;
    w.frame = frame;
    w.attr = static_cast<uint8_t>(attr & 0xFF);
    w.cell_w = 8;
    w.cell_h = s.graphics ? s.cell_h : (s.font == 0 ? 8 : 14);
    w.px = Rect{w.outer.x1 * 8, w.outer.y1 * w.cell_h, (w.outer.x2 + 1) * 8 - 1,
                (w.outer.y2 + 1) * w.cell_h - 1};
    if (saving) {
        w.saved = true;
        Rect r = w.outer;
        r.x2 += 1;  // room for the shadow, as the save size rule has it
        r.y2 += 1;
        save_area(w.under, r);
    }
    for (int y = w.outer.y1; y <= w.outer.y2; ++y)
        for (int x = w.outer.x1; x <= w.outer.x2; ++x) put(x, y, ' ', attr);
    draw_frame(w.outer, frame, attr);
    if (framed && title && *title) kit_set_window_title(h, title, 0, 0);
    if (frame & KIT_SHADOW) draw_shadow(w.outer);
    *handle = h;
    return KIT_OK;
}

int kit_open_window(int x1, int y1, int x2, int y2, int frame, int attr, const char* title,
                    int* handle) {
    return open_common(x1, y1, x2, y2, frame, attr, title, false, handle);
}

int kit_open_window_saved(int x1, int y1, int x2, int y2, int frame, int attr, const char* title,
                          void* save, int* handle) {
    if (!save) {
        if (handle) *handle = 0;
        return KIT_ERR_NO_SAVE;
    }
    return open_common(x1, y1, x2, y2, frame, attr, title, true, handle);
}

int kit_close_window(int handle) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    if (w->saved) restore_area(w->under);
    *w = Window{};
    return KIT_OK;
}

int kit_release_window(int handle) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    *w = Window{};
    return KIT_OK;
}

int kit_clear_window(int handle) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    for (int y = w->interior.y1; y <= w->interior.y2; ++y)
        for (int x = w->interior.x1; x <= w->interior.x2; ++x) put(x, y, ' ', w->attr);
    w->cur_col = w->cur_row = 0;
    return KIT_OK;
}

int kit_set_window_attr(int handle, int attr) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    w->attr = static_cast<uint8_t>(attr & 0xFF);
    return KIT_OK;
}

int kit_set_window_flag(int handle, int flag) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    w->flag = flag;
    return KIT_OK;
}

int kit_set_window_title(int handle, const char* title, int position, int attr) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    if ((w->frame & 0x0F) == 0 || !title) return KIT_ERR_ARG;
    int a = attr ? attr : w->attr;
    const LineSet& ls = line_set(w->frame);
    int room = w->outer.width() - 2;
    // wipe the old title: redraw the top line of the frame
    for (int x = w->outer.x1 + 1; x < w->outer.x2; ++x) put_frame_cell(x, w->outer.y1, ls.top, w->attr);
    draw_frame_pixels(w->outer, w->frame, w->attr, true);
    int n = text_len(title);
    if (n > room) n = room;
    int start = position <= 0 ? (room - n) / 2 : position - 1;
    if (start + n > room) start = room - n;
    put_text(w->outer.x1 + 1 + start, w->outer.y1, a, std::string(title, n), n);
    return KIT_OK;
}

int kit_set_cursor(int handle, int column, int row) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    if (column < 0 || row < 0 || column >= w->interior.width() || row >= w->interior.height())
        return KIT_ERR_RANGE;
    w->cur_col = column;
    w->cur_row = row;
    State& s = st();
    s.cursor_on = true;
    s.cursor_col = w->interior.x1 + column;
    s.cursor_row = w->interior.y1 + row;
    return KIT_OK;
}

int kit_hide_cursor(int handle) {
    st().cursor_on = false;
    return window(handle) ? KIT_OK : KIT_ERR_HANDLE;
}

static void scroll_interior(Window& w, int direction) {
    const Rect& r = w.interior;
    if (direction == 0) {
        for (int y = r.y1; y < r.y2; ++y)
            for (int x = r.x1; x <= r.x2; ++x) put_raw(x, y, get(x, y + 1));
        for (int x = r.x1; x <= r.x2; ++x) put(x, r.y2, ' ', w.attr);
    } else {
        for (int y = r.y2; y > r.y1; --y)
            for (int x = r.x1; x <= r.x2; ++x) put_raw(x, y, get(x, y - 1));
        for (int x = r.x1; x <= r.x2; ++x) put(x, r.y1, ' ', w.attr);
    }
}

int kit_scroll_window(int handle, int direction) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    scroll_interior(*w, direction == 0 ? 0 : 1);
    return KIT_OK;
}

// ---------------------------------------------------------------- text

namespace {

enum : int {
    T_CONTROL = 1,  // act on \t \n \r and "~"
    T_CODES = 2,    // "~" escapes
    T_CURSOR = 4,   // new rows start at column 0
};

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = std::toupper(c);
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Prints text into the window's interior; a print at the cursor leaves the
// window's cursor after the text.
int print_text(Window& w, int col, int row, int attr, const char* text, int mode) {
    int width = w.interior.width(), height = w.interior.height();
    if (col < 0 || row < 0 || col >= width || row >= height) return KIT_ERR_RANGE;
    if (!text) return KIT_ERR_ARG;
    int a = attr ? (attr & 0xFF) : w.attr;
    int start = (mode & T_CURSOR) ? 0 : col;
    int c = col, r = row;
    bool cut = false;  // no-wrap: the rest of this row is cut
    auto new_row = [&]() {
        c = start;
        cut = false;
        if (++r >= height) {
            scroll_interior(w, 0);
            r = height - 1;
        }
    };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (; *p; ++p) {
        unsigned ch = *p;
        if (mode & T_CONTROL) {
            if (ch == '\n') {
                new_row();
                continue;
            }
            if (ch == '\r') {
                c = start;
                cut = false;
                continue;
            }
            if (ch == '\t') {
                c = (c / 8 + 1) * 8;
                continue;
            }
            if (ch == '~') {
                if (mode & T_CODES) {
                    if (p[1] == '~') {
                        ++p;  // a literal tilde, drawn below
                    } else if (hex_value(p[1]) >= 0 && hex_value(p[2]) >= 0) {
                        a = hex_value(p[1]) * 16 + hex_value(p[2]);
                        p += 2;
                        continue;
                    } else {
                        new_row();
                        continue;
                    }
                } else {
                    new_row();
                    continue;
                }
            }
        }
        if (c >= width) {
            if (w.flag == KIT_WINDOW_NO_WRAP || !(mode & T_CONTROL)) {
                cut = true;
            } else {
                new_row();
            }
        }
        if (cut) continue;
        put(w.interior.x1 + c, w.interior.y1 + r, static_cast<int>(ch), a);
        ++c;
    }
    if (mode & T_CURSOR) {  // positioned prints leave the window's cursor alone
        w.cur_col = c < width ? c : width - 1;
        w.cur_row = r;
    }
    return KIT_OK;
}

}  // namespace

int kit_print_at(int handle, int column, int row, int attr, const char* text) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    return drawn(print_text(*w, column, row, attr, text, T_CONTROL));
}

int kit_print_glyphs_at(int handle, int column, int row, int attr, const char* text) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    return drawn(print_text(*w, column, row, attr, text, 0));
}

int kit_print_codes_at(int handle, int column, int row, int attr, const char* text) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    return drawn(print_text(*w, column, row, attr, text, T_CONTROL | T_CODES));
}

int kit_print_centred(int handle, int row, int attr, const char* text) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    if (!text) return KIT_ERR_ARG;
    int width = w->interior.width();
    if (row < 0 || row >= w->interior.height()) return KIT_ERR_RANGE;
    int n = text_len(text);
    if (n > width) n = width;
    int col = (width - n) / 2;
    put_text(w->interior.x1 + col, w->interior.y1 + row, attr ? attr : w->attr,
             std::string(text, n), n);
    return drawn(KIT_OK);
}

int kit_print_at_cursor(int handle, const char* text) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    int col = w->cur_col, row = w->cur_row;
    if (col >= w->interior.width()) col = w->interior.width() - 1;
    if (row >= w->interior.height()) row = w->interior.height() - 1;
    return drawn(print_text(*w, col, row, 0, text, T_CONTROL | T_CURSOR));
}

int kit_fill_area(int handle, int col1, int row1, int col2, int row2, int ch, int attr) {
    Window* w = window(handle);
    if (!w) return KIT_ERR_HANDLE;
    int a = attr ? attr : w->attr;
    if (col1 < 0) col1 = 0;
    if (row1 < 0) row1 = 0;
    if (col2 >= w->interior.width()) col2 = w->interior.width() - 1;
    if (row2 >= w->interior.height()) row2 = w->interior.height() - 1;
    for (int r = row1; r <= row2; ++r)
        for (int c = col1; c <= col2; ++c) put(w->interior.x1 + c, w->interior.y1 + r, ch, a);
    return KIT_OK;
}

int kit_read_cell(int column, int row) {
    if (column < 0 || column >= COLS || row < 0 || row >= rows()) return -1;
    KitCell c = st().screen[row * COLS + column];
    return c.ch | (c.attr << 8);
}

// ---------------------------------------------------------------- input

int kit_poll_key() {
    KitEvent ev{};
    if (!pull(&ev, 0)) return 0;
    if (ev.type == KIT_EV_KEY) return ev.key;
    apply_mouse(ev);
    return 0;
}

int kit_wait_key() {
    for (;;) {
        KitEvent ev{};
        if (!pull(&ev, -1)) continue;
        if (ev.type == KIT_EV_KEY) return ev.key;
        apply_mouse(ev);
    }
}

int kit_wait_input(int ms) {
    State& s = st();
    if (!s.pending.empty() || s.closing) return 1;
    if (!s.started || !s.backend) return 0;
    // The kit's mouse pointer shows while the kit waits for input.
    s.waiting = ms != 0;
    present();
    KitEvent ev{};
    const bool got = from_backend(&ev, ms);
    s.waiting = false;
    if (!got) return 0;
    s.last_present_ms = INT64_MIN / 2;
    s.pending.push_back(ev);
    return 1;
}

bool kit_close_requested() {
    return st().closing;
}

int kit_reset_mouse() {
    State& s = st();
    if (!s.started || !s.backend) return 0;
    s.buttons_now = s.buttons_latched = 0;
    return s.backend->has_mouse() ? -1 : 0;
}

int kit_get_mouse_state(int* buttons, int* x, int* y) {
    State& s = st();
    // A press is read by whichever input call meets it (a key poll, a menu,
    // a form) and stays latched until reported here. Only while a button is
    // down does this call read on, to see it go up: it takes mouse events
    // (one button change a call, so a polling caller sees each one) and sets
    // any key met on the way aside, in order, for the keyboard calls. With
    // every button up it reads nothing, so it never takes a key typed ahead
    // (which a command interpreter started next would then miss) nor the
    // next click (which belongs to the next screen).
    bool any = false;
    bool changed = false;
    for (auto it = s.pending.begin(); s.buttons_now != 0 && !changed && it != s.pending.end();) {
        if (it->type == KIT_EV_KEY) {
            ++it;
            continue;
        }
        KitEvent ev = *it;
        it = s.pending.erase(it);
        any = true;
        apply_mouse(ev);
        changed = ev.type == KIT_EV_MOUSE_DOWN || ev.type == KIT_EV_MOUSE_UP;
    }
    while (s.buttons_now != 0 && !changed && s.started && s.backend) {
        KitEvent ev{};
        present();
        if (!from_backend(&ev, 0)) break;
        any = true;
        if (ev.type == KIT_EV_KEY) {
            s.pending.push_back(ev);
            continue;
        }
        apply_mouse(ev);
        changed = ev.type == KIT_EV_MOUSE_DOWN || ev.type == KIT_EV_MOUSE_UP;
    }
    // A screen that reads the mouse in a tight loop (the viewer, a wait for
    // the buttons to go up) would keep the processor busy: when the last read
    // was under 2 ms ago and nothing came, the backend pauses a little.
    auto now = std::chrono::steady_clock::now();
    if (!any && s.started && s.backend && now - s.last_mouse_read < std::chrono::milliseconds(2))
        s.backend->idle(10);
    s.last_mouse_read = std::chrono::steady_clock::now();
    int b = s.buttons_now | s.buttons_latched;
    s.buttons_latched = 0;
    if (buttons) *buttons = b;
    if (x) *x = s.mouse_x;
    if (y) *y = s.mouse_y;
    return b;
}

int kit_set_mouse_pos(int x, int y) {
    State& s = st();
    int col = x / 8, row = y / (s.graphics ? s.cell_h : 8);
    s.mouse_col = col < 0 ? 0 : (col >= COLS ? COLS - 1 : col);
    s.mouse_row = row < 0 ? 0 : (row >= rows() ? rows() - 1 : row);
    if (s.graphics) {
        s.mouse_x = std::clamp(x, 0, s.px_w - 1);
        s.mouse_y = std::clamp(y, 0, s.px_h - 1);
    } else {
        s.mouse_x = s.mouse_col * 8;
        s.mouse_y = s.mouse_row * 8;
    }
    // the pointer the user sees goes there too (where the backend can move it)
    if (s.started && s.backend && s.backend->move_mouse)
        s.backend->move_mouse(s.mouse_x, s.mouse_y, s.mouse_col, s.mouse_row);
    return KIT_OK;
}

void kit_hide_mouse() {
    st().mouse_shown = false;
}
void kit_show_mouse() {
    st().mouse_shown = true;
}
