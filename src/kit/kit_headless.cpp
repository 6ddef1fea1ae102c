// kit_headless.cpp - the in-memory backend and its test interface.
#include "kit/kit_headless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "kit/kit_internal.h"

namespace kit {
// Neither function is declared in kit_internal.h, so these signatures must stay in step with the
// definitions.
void select_headless();
void release_headless();
}

namespace {

// An entry of the script that is no event: the user does nothing for
// `key` milliseconds of the fake clock (kit_headless_push_idle).
constexpr KitEventType IDLE = KIT_EV_NONE;

// All state of the backend. The push functions append to `script` and h_next_event takes from its
// head, while the counters and cell copies record what the program did meanwhile. `seen` is the
// screen model when a read last waited; `shown` is what h_present was last given.
struct Headless {
    std::deque<KitEvent> script;
    long idle_clock_ms = 0;  // the fake clock: time passed in idle periods
    long wakeups = 0;        // returns to the program inside idle periods
    // Also counts polls made during an idle period; a push or a delivered script event sets it
    // back to 0.
    int idle = 0;  // empty polls in a row
    int dry = 0;   // Escapes handed out on an empty script
    int held = 0;  // buttons the script left pressed
    int beeps = 0;
    long ticks = 0;
    int mouse = 1;
    int colour = 1;
    int adapter = 0;  // 0: colour or monochrome text by `colour`
    void (*wait_hook)() = nullptr;
    KitCell seen[kit::MAX_ROWS * KIT_SCREEN_COLS];
    KitCell shown[kit::MAX_ROWS * KIT_SCREEN_COLS];  // as last presented
    long presents = 0;
};

// Built on first use, so it does not depend on the order in which static objects are initialised.
Headless& hs() {
    static Headless h;
    return h;
}

// New input renews both allowances, so the dry limit counts only the Escapes given since the last
// push.
void pushed() {
    hs().idle = 0;
    hs().dry = 0;
}

int h_start() {
    return KIT_OK;
}
void h_stop(int) {}
void h_present(const KitCell* cells, int, int, bool) {
    // Copies all MAX_ROWS rows whatever the current grid, so `cells` must point to a full-size
    // array.
    std::memcpy(hs().shown, cells, sizeof hs().shown);
    ++hs().presents;
}

// An idle period at the head of the script passes `ms` milliseconds (-1:
// all of it). True when the program is woken inside it (it has time left).
bool pass_idle(int ms) {
    Headless& h = hs();
    if (h.script.empty() || h.script.front().type != IDLE) return false;
    KitEvent& gap = h.script.front();
    // With a 500 ms period and waits of 200, the first two calls return true and leave 300, then
    // 100. The third uses up the last 100, removes the entry and returns false; the clock has
    // moved 500, not 600. A wait exactly as long as the period also counts as finishing it.
    if (ms < 0 || ms >= gap.key) {
        h.idle_clock_ms += gap.key;
        h.script.pop_front();
        return false;
    }
    h.idle_clock_ms += ms;
    gap.key -= ms;
    ++h.wakeups;
    return true;
}

// Returns 1 with *ev set, or 0 for no event. Script entries come first, then releases of buttons
// still held, then Escapes, so that a screen loop which ends on Escape also ends when its script
// does.
int h_next_event(KitEvent* ev, int wait_ms) {
    Headless& h = hs();
    if (wait_ms != 0) {
        // Copied before the hook runs, so the hook can examine this very screen. The script is
        // looked at only afterwards, so events the hook pushes can answer the same read.
        std::memcpy(h.seen, kit::st().screen, sizeof h.seen);
        if (h.wait_hook) h.wait_hook();
    }
    // Idle periods: a read that waits sleeps through them (or is woken
    // inside one when its time runs out first); a poll finds nothing.
    while (!h.script.empty() && h.script.front().type == IDLE) {
        if (wait_ms == 0) {
            ++h.wakeups;
            // Once past the limit the count stays there, so if dropping the period empties the
            // script and no button is held, this same call goes on to Escape.
            if (++h.idle <= KIT_HEADLESS_IDLE_POLLS) return 0;
            h.script.pop_front();  // a screen that only ever polls: given Escape below
            break;
        }
        if (pass_idle(wait_ms)) return 0;
    }
    if (!h.script.empty()) {
        *ev = h.script.front();
        h.script.pop_front();
        if (ev->type == KIT_EV_MOUSE_DOWN) h.held |= ev->button;
        if (ev->type == KIT_EV_MOUSE_UP) h.held &= ~ev->button;
        h.idle = 0;
        return 1;
    }
    // The script ran dry. Buttons it left down are released first.
    if (h.held) {
        // One button a call, left first: with both held, this read releases the left and the next
        // one the right, each at the pointer's current cell.
        int b = (h.held & KIT_MOUSE_LEFT) ? KIT_MOUSE_LEFT : KIT_MOUSE_RIGHT;
        h.held &= ~b;
        const kit::State& s = kit::st();
        *ev = KitEvent{KIT_EV_MOUSE_UP, 0, b, s.mouse_col, s.mouse_row};
        return 1;
    }
    // Only polls get this grace; a waiting read gets Escape at once. Escapes do not reset `idle`,
    // so after the first one further polls get Escape too, until something is pushed.
    if (wait_ms == 0 && ++h.idle <= KIT_HEADLESS_IDLE_POLLS) return 0;
    if (++h.dry > KIT_HEADLESS_DRY_LIMIT) {
        std::fprintf(stderr,
                     "headless kit: the input script ran dry and %d Escapes later the screen is "
                     "still reading input (%s); the screen loop does not end on Escape\n",
                     KIT_HEADLESS_DRY_LIMIT, wait_ms == 0 ? "kit_poll_key" : "a waiting read");
        // abort() need not flush streams, so the message is pushed out first.
        std::fflush(stderr);
        std::abort();
    }
    *ev = KitEvent{KIT_EV_KEY, KEY_ESC, 0, 0, 0};
    return 1;
}

void h_beep() {
    ++hs().beeps;
}
int h_has_colour() {
    return hs().colour;
}
int h_has_mouse() {
    return hs().mouse;
}
void h_idle(int ms) {
    pass_idle(ms);
}

int h_adapter() {
    const Headless& h = hs();
    // An adapter set explicitly wins over the colour setting.
    return h.adapter ? h.adapter : (h.colour ? KIT_ADAPTER_CGA : KIT_ADAPTER_MDA);
}

void h_wait_ticks(int ticks) {
    hs().ticks += ticks;
    // The PC timer ticks about 18.2 times a second: 9 ticks become 494 ms, the fraction being cut
    // off.
    pass_idle(static_cast<int>(ticks * 1000L / 18.2));
}

// Filled by position, so the entries must keep the order of KitBackend's members.
const KitBackend headless_backend = {"headless",   h_start,      h_stop,       h_present,
                                     h_next_event, h_beep,       h_has_colour, h_has_mouse,
                                     h_wait_ticks, h_idle,       nullptr,      h_adapter};

// The row limit follows the current grid, which can change with the video mode.
bool on_screen(int c, int r) {
    return c >= 0 && c < KIT_SCREEN_COLS && r >= 0 && r < kit::rows();
}

void push(KitEvent ev) {
    hs().script.push_back(ev);
    pushed();
}

}  // namespace

const KitBackend* kit_headless_backend() {
    return &headless_backend;
}

// Replaces the whole state, including the script, counters, wait hook and the mouse, colour and
// adapter settings, so call it before any of the set or push functions. The test clock and the
// closing flag live in kit::State and are reset separately.
void kit_headless_select() {
    hs() = Headless{};
    kit::st().clock_ms = nullptr;
    kit::st().closing = false;
    kit::select_headless();
}

void kit_headless_set_mouse(int present) {
    hs().mouse = present ? 1 : 0;
}
void kit_headless_set_colour(int colour) {
    hs().colour = colour ? 1 : 0;
}
void kit_headless_set_adapter(int adapter) {
    hs().adapter = adapter;
}

void kit_headless_release() {
    kit::release_headless();
}

void kit_headless_set_wait_hook(void (*hook)()) {
    hs().wait_hook = hook;
}

bool kit_png_read(const std::string& png, int* width, int* height, std::vector<uint8_t>* pixels) {
    return kit::png_read_indexed(std::vector<uint8_t>(png.begin(), png.end()), width, height,
                                 pixels);
}

// The position travels in x and y, in pixels; the cell fields stay 0.
void kit_headless_push_pixel_click(int x, int y, int button) {
    KitEvent down{KIT_EV_MOUSE_DOWN, 0, button, 0, 0};
    down.x = x;
    down.y = y;
    KitEvent up = down;
    up.type = KIT_EV_MOUSE_UP;
    push(down);
    push(up);
}

// Returns the colour index, or -1 in text modes and outside the picture.
int kit_headless_pixel(int x, int y) {
    const kit::State& s = kit::st();
    if (!s.graphics || x < 0 || y < 0 || x >= s.px_w || y >= s.px_h) return -1;
    return s.pixels[static_cast<size_t>(y) * s.px_w + x];
}

// Any pointer may be null. The values are written in text modes too; the result tells whether a
// graphics mode is on.
bool kit_headless_frame(int* width, int* height, int* level, int* border) {
    const kit::State& s = kit::st();
    if (width) *width = s.px_w;
    if (height) *height = s.px_h;
    if (level) *level = s.level;
    if (border) *border = s.border;
    return s.graphics;
}

void kit_headless_push_key(int key) {
    push(KitEvent{KIT_EV_KEY, key, 0, 0, 0});
}

void kit_headless_push_text(const char* text) {
    // Read as unsigned so that bytes from 128 up become positive keys. Each byte is one key: a
    // two-byte UTF-8 character gives two.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p)
        kit_headless_push_key(*p);
}

void kit_headless_push_mouse_move(int column, int row) {
    push(KitEvent{KIT_EV_MOUSE_MOVE, 0, 0, column, row});
}

void kit_headless_push_mouse_down(int button, int column, int row) {
    push(KitEvent{KIT_EV_MOUSE_DOWN, 0, button, column, row});
}

void kit_headless_push_mouse_up(int button, int column, int row) {
    push(KitEvent{KIT_EV_MOUSE_UP, 0, button, column, row});
}

void kit_headless_push_click(int column, int row, int button) {
    kit_headless_push_mouse_down(button, column, row);
    kit_headless_push_mouse_up(button, column, row);
}

// The length travels in the event's key field, which pass_idle counts down; zero or less adds
// nothing.
void kit_headless_push_idle(int ms) {
    if (ms > 0) push(KitEvent{IDLE, ms, 0, 0, 0});
}

void kit_headless_push_close() {
    push(KitEvent{KIT_EV_CLOSE, 0, 0, 0, 0});
}

long kit_headless_wakeups() {
    return hs().wakeups;
}

long kit_headless_idle_clock_ms() {
    return hs().idle_clock_ms;
}

// Idle periods count as entries too, even partly used ones.
int kit_headless_pending() {
    return static_cast<int>(hs().script.size());
}
// Buttons already recorded as held stay so, and later reads still release them.
void kit_headless_clear_queue() {
    hs().script.clear();
}

namespace {
// A cell may become several bytes of UTF-8, so a byte index into the result is not a column.
std::string row_of(const KitCell* cells, int row) {
    if (row < 0 || row >= kit::rows()) return {};
    std::string out;
    for (int c = 0; c < KIT_SCREEN_COLS; ++c)
        kit_append_utf8(out, kit_cp437_to_unicode(cells[row * KIT_SCREEN_COLS + c].ch));
    return out;
}
}  // namespace

std::string kit_headless_row(int row) {
    return row_of(kit::st().screen, row);
}

std::string kit_headless_seen_row(int row) {
    return row_of(hs().seen, row);
}

std::string kit_headless_shown_row(int row) {
    return row_of(hs().shown, row);
}

long kit_headless_presents() {
    return hs().presents;
}

void kit_headless_set_clock(int64_t (*ms)()) {
    kit::st().clock_ms = ms;
}

std::string kit_headless_seen_dump() {
    std::string out;
    for (int r = 0; r < kit::rows(); ++r) out += kit_headless_seen_row(r) + "\n";
    return out;
}

int kit_headless_seen_char(int column, int row) {
    return on_screen(column, row) ? hs().seen[row * KIT_SCREEN_COLS + column].ch : -1;
}

int kit_headless_seen_attr(int column, int row) {
    return on_screen(column, row) ? hs().seen[row * KIT_SCREEN_COLS + column].attr : -1;
}

std::string kit_headless_dump() {
    std::string out;
    for (int r = 0; r < kit::rows(); ++r) out += kit_headless_row(r) + "\n";
    return out;
}

// Each line is the row's text, a bar, then two hex digits a cell, high nibble first: attribute
// 0x1F prints as 1F.
std::string kit_headless_dump_attrs() {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int r = 0; r < kit::rows(); ++r) {
        out += kit_headless_row(r) + "|";
        for (int c = 0; c < KIT_SCREEN_COLS; ++c) {
            int a = kit::get(c, r).attr;
            out += hex[a >> 4];
            out += hex[a & 15];
        }
        out += "\n";
    }
    return out;
}

int kit_headless_char(int column, int row) {
    return on_screen(column, row) ? kit::get(column, row).ch : -1;
}

int kit_headless_attr(int column, int row) {
    return on_screen(column, row) ? kit::get(column, row).attr : -1;
}

bool kit_headless_cursor(int* column, int* row) {
    const kit::State& s = kit::st();
    if (column) *column = s.cursor_col;
    if (row) *row = s.cursor_row;
    return s.cursor_on;
}

int kit_headless_beeps() {
    return hs().beeps;
}
long kit_headless_ticks() {
    return hs().ticks;
}

// Searches the current screen from the top and reports the first match in the topmost row that has
// one; text running across two rows is not found.
int kit_headless_find(const char* text, int* column, int* row) {
    if (!text || !*text) return 0;
    for (int r = 0; r < kit::rows(); ++r) {
        std::string line = kit_headless_row(r);
        size_t at = line.find(text);
        if (at == std::string::npos) continue;
        // count the characters (not bytes) before the match
        int col = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. In a row starting "║
        // File", "File" is at byte 4 because the bar takes three bytes, but the column is 2.
        for (size_t i = 0; i < at; ++i)
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
        if (column) *column = col;
        if (row) *row = r;
        return 1;
    }
    return 0;
}
