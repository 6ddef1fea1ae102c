// kit_sdl.cpp - the window backend on SDL2.
//
// Shows the kit's screen in a window of its own: the 640x480 (mode 12h) or
// 640x350 (mode 10h) frame buffer of 16 palette colours in graphics mode, or
// the 80x25 text screen drawn with the 8x16 font (640x400) in text mode.
// The picture is scaled by a whole factor to fit the window (which can be
// resized; the aspect is kept) and the border colour fills the rest. Only
// the rows the kit reports damaged are converted again. Keys arrive as PC
// key codes, the mouse as pixel positions of the picture. F12 (or SIGUSR1)
// writes what the window shows as a PNG file (see kit.h, screenshots).
//
// Like the terminal backend, a door to the operating system of its own
// (the display, through SDL); settings are read through the host layer.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/host.h"
#include "kit/kit_input.h"
#include "kit/kit_internal.h"
#include "kit/kit_headless.h"
#include "kit/kit_window.h"

namespace {

struct Sdl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int tex_w = 0, tex_h = 0;
    std::vector<uint32_t> argb;  // what the texture holds
    std::vector<uint8_t> text_pixels;  // text mode: the cells drawn with the 8x16 font
    int shown_level = -1;
    int shown_keep = -1;
    int cursor_shown = -1;  // the system's pointer over the window: 1 shown, 0 hidden
    SDL_AudioDeviceID audio = 0;
    bool audio_tried = false;
    int shown_border = -1;
    bool shown_graphics = false;
    bool have_shown = false;
    int shot_count = 0;
    std::deque<KitEvent> queued;
    int adapter = KIT_ADAPTER_VGA;
    // Where the user left the window when the kit stopped (Shell To Dos):
    // it comes back there, at that size.
    bool have_geometry = false;
    int x = 0, y = 0, w = 0, h = 0;
};

// The smallest window: half the picture each way (the picture is scaled
// down to fit, its aspect kept).
constexpr int MIN_WIDTH = 320, MIN_HEIGHT = 240;

Sdl& sdl() {
    static Sdl s;
    return s;
}

volatile sig_atomic_t shot_requested = 0;

// Wakes a wait for input (a byte in this pipe): a signal asking for a
// screenshot must not wait for the next event.
int wake_pipe[2] = {-1, -1};

void on_usr1(int) {
    shot_requested = 1;
    if (wake_pipe[1] >= 0) {
        const int saved = errno;
        ssize_t unused = write(wake_pipe[1], "s", 1);
        (void)unused;
        errno = saved;
    }
}

// The X display of the window (nullptr under another video driver) and
// its connection, which a wait for input watches.
Display* x_display = nullptr;

// Protocol errors are reports about a request that did nothing (a message
// to a window already gone, which SDL's own connections may send while a
// window closes): nothing to end the program for, as the library would.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// The connection to the display is gone (the X server ended): the program
// ends with a message of its own and exit code KIT_EXIT_DISPLAY_LOST. The
// window is gone with the server, so the backend's stop touches nothing;
// the rest of the end (working files) runs as at any exit.
volatile sig_atomic_t display_lost = 0;
int on_x_connection_lost(Display*) {
    display_lost = 1;
    std::fprintf(stderr, "bmc: the display of its window has gone; the program ends.\n");
    std::exit(KIT_EXIT_DISPLAY_LOST);
}

uint32_t colour(int index, int level, int keep = -1) {
    if ((index & 0x0F) == keep) level = 63;  // the colour a fade leaves lit
    const uint8_t* c = kit::PALETTE[index & 0x0F];
    const uint32_t r = c[0] * level / 63, g = c[1] * level / 63, b = c[2] * level / 63;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The file the next screenshot goes to: BMC_SCREENSHOT_DIR (default: the
// home directory, else /tmp) / bmc-<time>-<n>.png.
std::string shot_path() {
    const char* dir = host_getenv("BMC_SCREENSHOT_DIR");
    if (!dir || !*dir) dir = host_getenv("HOME");
    if (!dir || !*dir) dir = "/tmp";
    char name[96];
    std::snprintf(name, sizeof name, "/bmc-%ld-%d-%d.png", static_cast<long>(std::time(nullptr)),
                  static_cast<int>(getpid()), ++sdl().shot_count);
    return std::string(dir) + name;
}

void take_shot() {
    const std::string path = shot_path();
    if (kit_save_screenshot(path.c_str()) != KIT_OK)
        std::fprintf(stderr, "bmc: cannot write the screenshot %s\n", path.c_str());
}

// Runs fn with standard error (the terminal bmc was started from) sent to
// /dev/null: the libraries under SDL write their own lines about what they
// try (a Wayland socket, a sound server) where the program's messages go.
template <class F>
auto quietly(F fn) {
    std::fflush(stderr);
    const int kept = dup(2);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (kept >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
    auto r = fn();
    if (kept >= 0) {
        dup2(kept, 2);
        close(kept);
    }
    return r;
}

int s_start() {
    Sdl& s = sdl();
    if (!SDL_WasInit(SDL_INIT_VIDEO) && quietly([] { return SDL_InitSubSystem(SDL_INIT_VIDEO); }) != 0) {
        std::fprintf(stderr, "bmc: no window: %s\n", SDL_GetError());
        return KIT_ERR_BACKEND;
    }
    // Without a display SDL falls back to drawing off the screen, where
    // nobody could see the program or type to it: that is no window. (Asked
    // for by name with SDL_VIDEODRIVER, as a test may, it is taken.)
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!host_getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::fprintf(stderr, "bmc: no window: there is no display to show it on (DISPLAY)\n");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return KIT_ERR_BACKEND;
    }
    // Screenshots on request: the handler is in place before the window
    // shows, so whoever sees the window may ask for one.
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    struct sigaction sa {};
    sa.sa_handler = on_usr1;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
    // The largest whole factor of 640x480 that fits the desktop; after
    // Shell To Dos, where and as large as the user left it.
    int scale = 1;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        while (640 * (scale + 1) <= usable.w && 480 * (scale + 1) <= usable.h - 40) ++scale;
    const int x = s.have_geometry ? s.x : SDL_WINDOWPOS_CENTERED;
    const int y = s.have_geometry ? s.y : SDL_WINDOWPOS_CENTERED;
    const int w = s.have_geometry ? s.w : 640 * scale, h = s.have_geometry ? s.h : 480 * scale;
    // Made hidden and without its name: making the renderer may replace the
    // window with another one (SDL does for some renderers), and whoever
    // looks for the window by its name (a test, a window manager rule)
    // should find the one that stays.
    s.window = SDL_CreateWindow("", x, y, w, h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The renderer: SDL's software one by default, drawing into the
    // window's own frame buffer (for a 640x480 picture of 16 colours it is
    // the fastest, one thread and a few megabytes, where an OpenGL renderer
    // without a graphics card runs Mesa's software one with a thread a core
    // and a hundred megabytes); BMC_RENDERER=accelerated takes SDL's first
    // choice (OpenGL where there is one). If the one asked for cannot be
    // made, the other is taken.
    const char* asked = host_getenv("BMC_RENDERER");
    const bool accelerated = asked && std::strcmp(asked, "accelerated") == 0;
    if (!accelerated) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // (the graphics libraries' lines about what they try stay off the terminal)
    if (s.window) s.renderer = quietly([&] { return SDL_CreateRenderer(s.window, -1, accelerated ? 0 : SDL_RENDERER_SOFTWARE); });
    if (!s.renderer && s.window)
        s.renderer = quietly([&] { return SDL_CreateRenderer(s.window, -1, accelerated ? SDL_RENDERER_SOFTWARE : 0); });
    if (s.renderer) {
        SDL_SetWindowMinimumSize(s.window, MIN_WIDTH, MIN_HEIGHT);
        SDL_SetWindowTitle(s.window, "bmc");
        SDL_ShowWindow(s.window);
    }
    if (!s.window || !s.renderer) {
        std::fprintf(stderr, "bmc: no window: %s\n", SDL_GetError());
        if (s.window) SDL_DestroyWindow(s.window);
        s.window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return KIT_ERR_BACKEND;
    }
    // On X11 the kit waits on the display's connection itself (see
    // wait_event) and answers for the library's errors.
    x_display = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(s.window, &info) && info.subsystem == SDL_SYSWM_X11) {
        x_display = info.info.x11.display;
        XSetErrorHandler(ignore_x_error);
        XSetIOErrorHandler(on_x_connection_lost);
    }
    SDL_StartTextInput();
    s.have_shown = false;
    s.queued.clear();
    return KIT_OK;
}

void s_stop(int) {
    Sdl& s = sdl();
    if (display_lost) return;  // nothing is left to close
    x_display = nullptr;
    if (s.window) {
        SDL_GetWindowPosition(s.window, &s.x, &s.y);
        SDL_GetWindowSize(s.window, &s.w, &s.h);
        s.have_geometry = s.w > 0 && s.h > 0;
    }
    if (s.texture) SDL_DestroyTexture(s.texture);
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    if (s.window) SDL_DestroyWindow(s.window);
    s.texture = nullptr;
    s.renderer = nullptr;
    s.window = nullptr;
    s.tex_w = s.tex_h = 0;
    s.cursor_shown = -1;
    if (s.audio != 0) SDL_CloseAudioDevice(s.audio);
    if (s.audio_tried && s.audio != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s.audio = 0;
    s.audio_tried = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The picture fills the window by the largest whole factor that fits, its
// aspect kept and the border colour around it; in a window smaller than
// the picture it is scaled down to fit (nearest neighbour), aspect kept.
void fit_picture() {
    Sdl& s = sdl();
    if (!s.renderer || s.tex_w == 0) return;
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(s.renderer, &out_w, &out_h);
    SDL_RenderSetIntegerScale(s.renderer, out_w >= s.tex_w && out_h >= s.tex_h ? SDL_TRUE : SDL_FALSE);
    SDL_RenderSetLogicalSize(s.renderer, s.tex_w, s.tex_h);
}

void ensure_texture(int w, int h) {
    Sdl& s = sdl();
    if (s.texture && s.tex_w == w && s.tex_h == h) return;
    if (s.texture) SDL_DestroyTexture(s.texture);
    s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB8888,
                                  SDL_TEXTUREACCESS_STREAMING, w, h);
    s.tex_w = w;
    s.tex_h = h;
    s.argb.assign(static_cast<size_t>(w) * h, 0xFF000000u);
    fit_picture();
    s.have_shown = false;
}

// The mouse pointer: an arrow 8 wide and 12 high, white with a black edge.
const char* const POINTER[] = {"X.......", "XX......", "XOX.....", "XOOX....", "XOOOX...",
                               "XOOOOX..", "XOOOOOX.", "XOOOOOOX", "XOOOXXXX", "XOXOX...",
                               "XX.XOX..", "X...XX.."};

void s_present_frame(const KitFrame& f) {
    Sdl& s = sdl();
    if (!s.renderer) return;
    const int w = f.graphics ? f.width : KIT_SCREEN_COLS * 8;
    const int h = f.graphics ? f.height : KIT_SCREEN_ROWS * 16;
    ensure_texture(w, h);
    const bool all = f.all || !s.have_shown || s.shown_level != f.level ||
                     s.shown_keep != f.keep_colour || s.shown_graphics != f.graphics;
    // In graphics the kit draws the pointer itself: the system's one is
    // hidden over the window (text mode keeps it, as a terminal would).
    const int want_cursor = f.graphics ? 0 : 1;
    if (s.cursor_shown != want_cursor) {
        SDL_ShowCursor(want_cursor ? SDL_ENABLE : SDL_DISABLE);
        s.cursor_shown = want_cursor;
    }
    if (f.graphics) {
        for (int y = 0; y < h; ++y) {
            int lo = 0, hi = w;
            if (!all) {
                lo = f.damage[y].lo;
                hi = f.damage[y].hi;
            }
            for (int x = lo; x < hi; ++x)
                s.argb[static_cast<size_t>(y) * w + x] =
                    colour(f.pixels[static_cast<size_t>(y) * w + x], f.level, f.keep_colour);
        }
    } else {
        // text mode: damaged cell spans drawn again with the 8x16 font
        int fh = 0;
        const unsigned char* font = kit::text_window_font(&fh);
        for (int row = 0; row < KIT_SCREEN_ROWS; ++row) {
            int lo = 0, hi = KIT_SCREEN_COLS;
            if (!all) {
                lo = f.damage[row].lo;
                hi = f.damage[row].hi;
            }
            for (int col = lo; col < hi; ++col) {
                const KitCell c = f.cells[row * KIT_SCREEN_COLS + col];
                const unsigned char* g = font + static_cast<size_t>(c.ch) * fh;
                for (int r = 0; r < fh; ++r)
                    for (int b = 0; b < 8; ++b)
                        s.argb[static_cast<size_t>(row * fh + r) * w + col * 8 + b] =
                            colour((g[r] & (0x80u >> b)) ? c.attr : c.attr >> 4, f.level);
            }
        }
    }
    SDL_UpdateTexture(s.texture, nullptr, s.argb.data(), w * 4);
    s.have_shown = true;
    s.shown_level = f.level;
    s.shown_keep = f.keep_colour;
    s.shown_graphics = f.graphics;
    const uint32_t border = colour(f.border, f.level);
    SDL_SetRenderDrawColor(s.renderer, (border >> 16) & 0xFF, (border >> 8) & 0xFF, border & 0xFF, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
    // the text cursor: an underline in the cell's colour
    if (!f.graphics && f.cursor_on && f.cursor_column >= 0 && f.cursor_column < KIT_SCREEN_COLS &&
        f.cursor_row >= 0 && f.cursor_row < KIT_SCREEN_ROWS) {
        const uint32_t c = colour(f.cells[f.cursor_row * KIT_SCREEN_COLS + f.cursor_column].attr, f.level);
        SDL_SetRenderDrawColor(s.renderer, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255);
        SDL_Rect r{f.cursor_column * 8, f.cursor_row * 16 + 13, 8, 2};
        SDL_RenderFillRect(s.renderer, &r);
    }
    // graphics: the same underline at the foot of the cell of the current grid
    const int ch = f.cell_height > 0 ? f.cell_height : 8;
    if (f.graphics && f.cursor_on && f.cursor_column >= 0 && f.cursor_column < KIT_SCREEN_COLS &&
        f.cursor_row >= 0 && (f.cursor_row + 1) * ch <= f.height) {
        const uint32_t c =
            colour(f.cells[f.cursor_row * KIT_SCREEN_COLS + f.cursor_column].attr, f.level);
        SDL_SetRenderDrawColor(s.renderer, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255);
        SDL_Rect r{f.cursor_column * 8, f.cursor_row * ch + ch - 2, 8, 2};
        SDL_RenderFillRect(s.renderer, &r);
    }
    if (f.mouse_shown) {
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 8; ++c) {
                const char p = POINTER[r][c];
                if (p == '.') continue;
                SDL_SetRenderDrawColor(s.renderer, p == 'X' ? 0 : 255, p == 'X' ? 0 : 255,
                                       p == 'X' ? 0 : 255, 255);
                SDL_RenderDrawPoint(s.renderer, f.mouse_x + c, f.mouse_y + r);
            }
    }
    SDL_RenderPresent(s.renderer);
}

void s_present(const KitCell*, int, int, bool) {}

int pc_key(const SDL_Keysym& k) {
    const bool shift = (k.mod & KMOD_SHIFT) != 0;
    const bool ctrl = (k.mod & KMOD_CTRL) != 0;
    switch (k.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KEY_ENTER;
        case SDLK_ESCAPE: return KEY_ESC;
        case SDLK_BACKSPACE: return KEY_BACKSPACE;
        case SDLK_TAB: return shift ? KEY_SHIFT_TAB : KEY_TAB;
        case SDLK_UP: return KEY_UP;
        case SDLK_DOWN: return KEY_DOWN;
        case SDLK_LEFT: return KEY_LEFT;
        case SDLK_RIGHT: return KEY_RIGHT;
        case SDLK_HOME: return KEY_HOME;
        case SDLK_END: return KEY_END;
        case SDLK_PAGEUP: return KEY_PGUP;
        case SDLK_PAGEDOWN: return KEY_PGDN;
        case SDLK_INSERT: return KEY_INS;
        case SDLK_DELETE: return KEY_DEL;
        default: break;
    }
    if (k.sym >= SDLK_F1 && k.sym <= SDLK_F10) return KEY_F1 + (k.sym - SDLK_F1) * 256;
    if (ctrl && k.sym >= SDLK_a && k.sym <= SDLK_z) return k.sym - SDLK_a + 1;
    return 0;  // printable keys come as text
}

// Turns one SDL event into kit events (queued). Returns true when one came.
bool translate(const SDL_Event& e) {
    Sdl& s = sdl();
    const kit::State& ks = kit::st();
    auto mouse = [&](KitEventType type, int button, int x, int y) {
        KitEvent ev{type, 0, button, 0, 0};
        if (ks.graphics) {
            ev.x = x < 0 ? 0 : x;
            ev.y = y < 0 ? 0 : y;
        } else {
            ev.column = std::min(std::max(x / 8, 0), KIT_SCREEN_COLS - 1);
            ev.row = std::min(std::max(y / 16, 0), KIT_SCREEN_ROWS - 1);
        }
        s.queued.push_back(ev);
    };
    switch (e.type) {
        case SDL_QUIT:
            // The close button: the program ends (kit_close_requested).
            s.queued.push_back(KitEvent{KIT_EV_CLOSE, 0, 0, 0, 0});
            return true;
        case SDL_KEYDOWN: {
            if (e.key.keysym.sym == SDLK_F12) {
                take_shot();
                return false;
            }
            const int k = pc_key(e.key.keysym);
            if (k == 0) return false;
            s.queued.push_back(KitEvent{KIT_EV_KEY, k, 0, 0, 0});
            return true;
        }
        case SDL_TEXTINPUT: {
            // UTF-8 text: code page 437 where the character has a code there
            const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text.text);
            bool any = false;
            while (*p) {
                uint32_t cp = *p;
                int n = 1;
                if (*p >= 0xC0) {
                    n = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : 2;
                    cp = *p & (0x3F >> (n - 1));
                    for (int i = 1; i < n && p[i]; ++i) cp = (cp << 6) | (p[i] & 0x3F);
                }
                p += n;
                int code = cp < 0x80 ? static_cast<int>(cp) : -1;
                for (int c = 0x80; code < 0 && c < 0x100; ++c)
                    if (kit_cp437_to_unicode(static_cast<unsigned char>(c)) == cp) code = c;
                if (code >= 0x20) {
                    s.queued.push_back(KitEvent{KIT_EV_KEY, code, 0, 0, 0});
                    any = true;
                }
            }
            return any;
        }
        case SDL_MOUSEMOTION:
            mouse(KIT_EV_MOUSE_MOVE, 0, e.motion.x, e.motion.y);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int b = e.button.button == SDL_BUTTON_LEFT ? KIT_MOUSE_LEFT
                    : e.button.button == SDL_BUTTON_RIGHT ? KIT_MOUSE_RIGHT : 0;
            if (!b) return false;
            mouse(e.type == SDL_MOUSEBUTTONDOWN ? KIT_EV_MOUSE_DOWN : KIT_EV_MOUSE_UP, b,
                  e.button.x, e.button.y);
            return true;
        }
        case SDL_MOUSEWHEEL: {
            // A turn of the wheel: three arrow keys a notch, as the terminal
            // gives them (the viewer and the lists scroll as with the arrows).
            int notches = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            if (notches == 0) return false;
            const int key = notches > 0 ? KEY_UP : KEY_DOWN;
            const int n = std::min(notches > 0 ? notches : -notches, 10) * KIT_WHEEL_LINES;
            for (int i = 0; i < n; ++i) s.queued.push_back(KitEvent{KIT_EV_KEY, key, 0, 0, 0});
            return true;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) fit_picture();
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                sdl().have_shown = false, kit::damage_all(), kit::present();
            return false;
        default:
            return false;
    }
}

// Takes what SDL has (without waiting) into the queue of kit events.
void drain() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) translate(e);
}

// Sleeps until input may have come, a screenshot was asked for, or
// `timeout_ms` passed (-1: no limit). Nothing wakes the program while
// nothing happens: on X11 it waits on the display's connection and the
// signal's pipe; under another video driver SDL's own wait is used, waking
// once a second for a screenshot asked by the signal.
void sleep_for_input(int timeout_ms) {
    if (x_display) {
        // Events the library has read already wait in its own queue.
        if (XEventsQueued(x_display, QueuedAlready) > 0) return;
        struct pollfd fds[2] = {{ConnectionNumber(x_display), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        const int r = poll(fds, wake_pipe[0] >= 0 ? 2 : 1, timeout_ms);
        if (r > 0 && wake_pipe[0] >= 0 && (fds[1].revents & POLLIN)) {
            char buf[16];
            while (read(wake_pipe[0], buf, sizeof buf) > 0) {
            }
        }
        return;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, timeout_ms < 0 || timeout_ms > 1000 ? 1000 : timeout_ms)) translate(e);
}

// Milliseconds left of a wait of `wait_ms` begun at `start` (-1: no limit).
int left_of(int wait_ms, Uint32 start) {
    if (wait_ms < 0) return -1;
    const int spent = static_cast<int>(SDL_GetTicks() - start);
    return spent >= wait_ms ? 0 : wait_ms - spent;
}

int s_next_event(KitEvent* ev, int wait_ms) {
    Sdl& s = sdl();
    const Uint32 start = SDL_GetTicks();
    for (;;) {
        if (shot_requested) {
            shot_requested = 0;
            take_shot();
        }
        if (s.queued.empty()) drain();
        if (!s.queued.empty()) {
            *ev = s.queued.front();
            s.queued.pop_front();
            return 1;
        }
        const int left = left_of(wait_ms, start);
        if (left == 0) return 0;
        sleep_for_input(left);
    }
}

// The bell: a short tone through SDL's audio (880 Hz, 150 ms, a square wave
// at a modest volume); without an audio device the picture flashes instead
// (the border and margin white for 80 ms).
void s_beep() {
    Sdl& s = sdl();
    if (!s.audio_tried) {
        s.audio_tried = true;
        // The sound libraries under SDL write their complaints about a
        // missing device to standard error, which is the terminal bmc was
        // started from: they are kept out of it while the device is opened
        // (no device only means the bell is a flash).
        std::fflush(stderr);
        const int kept_stderr = dup(2);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (kept_stderr >= 0 && null >= 0) dup2(null, 2);
        if (null >= 0) close(null);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            SDL_AudioSpec want{}, have{};
            want.freq = 22050;
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = 1024;
            s.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (s.audio == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        if (kept_stderr >= 0) {
            dup2(kept_stderr, 2);
            close(kept_stderr);
        }
    }
    if (s.audio != 0) {
        constexpr int RATE = 22050, HZ = 880, SAMPLES = RATE * 150 / 1000;
        std::vector<int16_t> tone(SAMPLES);
        for (int i = 0; i < SAMPLES; ++i)
            tone[static_cast<size_t>(i)] = ((i * 2 * HZ / RATE) % 2) ? 6000 : -6000;
        SDL_ClearQueuedAudio(s.audio);
        SDL_QueueAudio(s.audio, tone.data(), static_cast<Uint32>(tone.size() * sizeof(int16_t)));
        SDL_PauseAudioDevice(s.audio, 0);
        return;
    }
    if (!s.renderer || !s.texture) return;
    SDL_SetRenderDrawColor(s.renderer, 255, 255, 255, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderPresent(s.renderer);
    SDL_Delay(80);
    s.have_shown = false;
    kit::damage_all();
    kit::present();
}

// kit_set_mouse_pos: the pointer the user sees moves to that place of the
// picture (graphics: its pixel; text mode: the middle of the cell).
void s_move_mouse(int x, int y, int column, int row) {
    Sdl& s = sdl();
    if (!s.window || !s.renderer) return;
    if (!kit::st().graphics) {
        x = column * 8 + 4;
        y = row * 16 + 8;
    }
    int wx = 0, wy = 0;
    SDL_RenderLogicalToWindow(s.renderer, static_cast<float>(x), static_cast<float>(y), &wx, &wy);
    SDL_WarpMouseInWindow(s.window, wx, wy);
}
int s_has_colour() {
    return 1;
}
int s_has_mouse() {
    return 1;
}

// Waits `ms` milliseconds, taking the input that comes meanwhile into the
// queue (and the window's own events: a picture exposed is drawn again).
void pump_for(int ms) {
    const Uint32 start = SDL_GetTicks();
    for (;;) {
        drain();
        const int left = left_of(ms, start);
        if (left == 0) break;
        sleep_for_input(left);
    }
}

void s_wait_ticks(int ticks) {
    if (ticks > 0) pump_for(static_cast<int>(ticks * 1000L / 18.2));
}

void s_idle(int ms) {
    Sdl& s = sdl();
    drain();
    if (!s.queued.empty()) return;
    sleep_for_input(ms);
    drain();
}

int s_adapter_vga() {
    return KIT_ADAPTER_VGA;
}
int s_adapter_ega() {
    return KIT_ADAPTER_EGA;
}

KitBackend make(const char* name, int (*adapter)()) {
    KitBackend b{name,         s_start, s_stop,       s_present,    s_next_event,
                 s_beep,       s_has_colour, s_has_mouse, s_wait_ticks, s_idle};
    b.present_frame = s_present_frame;
    b.adapter = adapter;
    b.move_mouse = s_move_mouse;
    return b;
}

const KitBackend vga_backend = make("vga", s_adapter_vga);
const KitBackend ega_backend = make("ega", s_adapter_ega);

}  // namespace

namespace {
const KitBackend* window_backend(int adapter) {
    return adapter == KIT_ADAPTER_EGA ? &ega_backend : &vga_backend;
}
}  // namespace

void kit_window_register() {
    kit_register_window_backend(window_backend);
}
