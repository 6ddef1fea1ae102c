// kit_terminal.cpp - the terminal backend on ncursesw.
//
// Shows the kit's 80x25 cells at the top left of the terminal, each CP437
// byte as its Unicode character and each PC attribute as a colour pair
// (bright foregrounds and backgrounds where the terminal has 16 colours,
// bold and reverse where it has none). Only cells that changed since the
// last update are sent. A terminal smaller than 80x25 shows one line saying
// how large it must be, and the screen comes back when it is resized.
// Keys arrive as PC key codes, the mouse through xterm mouse reporting.
//
// The second door to the operating system. Everything else in the program
// reaches the OS through the host layer (src/host); this backend owns the
// terminal and talks to it itself: curses and termios on standard input and
// output, poll and write on them, the handlers of SIGINT, SIGTERM and SIGHUP
// that restore the terminal, and the terminal's own environment settings
// (TERM, ESCDELAY) as curses reads them. Nothing else is to come in here.
#include "kit/kit_headless.h"
#include "kit/kit_input.h"
#include "kit/kit_internal.h"

// The PC key codes, named before curses.h takes the KEY_ names for its own.
namespace {
constexpr int PC_F1 = KEY_F1, PC_HOME = KEY_HOME, PC_END = KEY_END, PC_UP = KEY_UP,
              PC_DOWN = KEY_DOWN, PC_LEFT = KEY_LEFT, PC_RIGHT = KEY_RIGHT, PC_PGUP = KEY_PGUP,
              PC_PGDN = KEY_PGDN, PC_INS = KEY_INS, PC_DEL = KEY_DEL, PC_SHIFT_TAB = KEY_SHIFT_TAB,
              PC_ENTER = KEY_ENTER;
}  // namespace

#ifndef _XOPEN_SOURCE_EXTENDED
#define _XOPEN_SOURCE_EXTENDED 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int COLS_ = KIT_SCREEN_COLS;
constexpr int ROWS_ = KIT_SCREEN_ROWS;

struct Terminal {
    SCREEN* screen = nullptr;
    bool active = false;  // in full-screen mode now
    bool colour = false;
    bool sixteen = false;
    KitCell shown[ROWS_ * COLS_];
    bool valid = false;  // shown[] matches the terminal
    bool too_small = false;
    int pair_of[256];
    int next_pair = 1;
    int old_cursor = 1;
    bool have_termios = false;
    struct termios original;
    std::string restore_seq;  // written by the signal handler
    KitInputDecoder decoder;  // bytes read and not yet decoded
    bool sgr_mouse = false;  // SGR mouse reports requested
};

Terminal& term() {
    static Terminal t;
    return t;
}

const short pc_to_curses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Curses attributes and colour pair for a PC attribute byte.
void attr_for(int pc, attr_t* attrs, short* pair) {
    Terminal& t = term();
    int fg = pc & 0x0F, bg = (pc >> 4) & 0x0F;
    *attrs = A_NORMAL;
    *pair = 0;
    if (!t.colour) {
        if ((bg & 7) != 0) *attrs |= A_REVERSE;
        if (fg & 8) *attrs |= A_BOLD;
        return;
    }
    int key = t.sixteen ? (fg | (bg << 4)) : ((fg & 7) | ((bg & 7) << 4));
    if (!t.sixteen && (fg & 8)) *attrs |= A_BOLD;
    if (t.pair_of[key] < 0) {
        if (t.next_pair < COLOR_PAIRS && t.next_pair < 32767) {
            short f = pc_to_curses[fg & 7], b = pc_to_curses[bg & 7];
            if (t.sixteen) {
                if (fg & 8) f = static_cast<short>(f + 8);
                if (bg & 8) b = static_cast<short>(b + 8);
            }
            init_pair(static_cast<short>(t.next_pair), f, b);
            t.pair_of[key] = t.next_pair++;
        } else {
            t.pair_of[key] = 0;
        }
    }
    *pair = static_cast<short>(t.pair_of[key]);
}

void draw_cell(int col, int row, KitCell c) {
    cchar_t cc;
    wchar_t text[2] = {static_cast<wchar_t>(kit_cp437_to_unicode(c.ch)), 0};
    attr_t a;
    short pair;
    attr_for(c.attr, &a, &pair);
    setcchar(&cc, text, a, pair, nullptr);
    mvadd_wch(row, col, &cc);
}

bool fits() {
    return LINES >= ROWS_ && COLS >= COLS_;
}

void show_too_small() {
    erase();
    char line[120];
    std::snprintf(line, sizeof line, "The terminal must be at least %dx%d; it is %dx%d.", COLS_,
                  ROWS_, COLS, LINES);
    mvaddnstr(0, 0, line, COLS > 0 ? COLS : 0);
    curs_set(0);
    refresh();
}

void t_present(const KitCell* cells, int ccol, int crow, bool con) {
    Terminal& t = term();
    if (!t.active) return;
    if (!fits()) {
        if (!t.too_small) show_too_small();
        t.too_small = true;
        t.valid = false;
        return;
    }
    if (t.too_small) {
        erase();
        t.too_small = false;
        t.valid = false;
    }
    for (int r = 0; r < ROWS_; ++r)
        for (int c = 0; c < COLS_; ++c) {
            const KitCell& n = cells[r * COLS_ + c];
            KitCell& o = t.shown[r * COLS_ + c];
            if (t.valid && o.ch == n.ch && o.attr == n.attr) continue;
            draw_cell(c, r, n);
            o = n;
        }
    t.valid = true;
    if (con) {
        curs_set(1);
        move(crow, ccol);
    } else {
        curs_set(0);
        move(ROWS_ - 1, COLS_ - 1);
    }
    refresh();
}

// The restore sequence for a signal, undoing what full-screen mode set up
// (as endwin would): mouse reporting off, plain attributes, the cursor
// visible and of normal shape, keypad transmit mode off, the alternate
// screen left. Written by the signal handler, so built beforehand.
// A capability of the terminal description as bytes to write ("" when the
// description has none), its padding ("$<5>", a delay the description asks
// of slow terminals) left out.
std::string cap_bytes(const char* name) {
    const char* v = tigetstr(const_cast<char*>(name));
    if (!v || v == reinterpret_cast<char*>(-1)) return "";
    std::string out;
    for (const char* p = v; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end) {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

std::string clear_on_leaving();

std::string build_restore_seq() {
    std::string s;
    for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) s += cap_bytes(cap);
    s = "\033[?1000l\033[?1002l\033[?1003l\033[?1006l" + s + clear_on_leaving();
    return s;
}

// The key sequences the decoder knows: those common emulators and the Linux
// console send (in both cursor-key modes), and the terminal description's
// own, so a terminal whose description is not quite right (or a wrong TERM)
// still gives the function and cursor keys, and one with keys of its own
// gives those too.
std::vector<KitKeySequence> key_table() {
    std::vector<KitKeySequence> keys = kit_default_key_sequences();
    static const struct {
        const char* cap;
        int key;
    } caps[] = {
        {"kf1", PC_F1},          {"kf2", PC_F1 + 0x100},  {"kf3", PC_F1 + 0x200},
        {"kf4", PC_F1 + 0x300},  {"kf5", PC_F1 + 0x400},  {"kf6", PC_F1 + 0x500},
        {"kf7", PC_F1 + 0x600},  {"kf8", PC_F1 + 0x700},  {"kf9", PC_F1 + 0x800},
        {"kf10", PC_F1 + 0x900}, {"khome", PC_HOME},      {"kend", PC_END},
        {"ka1", PC_HOME},        {"kc1", PC_END},         {"kfnd", PC_HOME},
        {"kslt", PC_END},        {"kcuu1", PC_UP},        {"kcud1", PC_DOWN},
        {"kcub1", PC_LEFT},      {"kcuf1", PC_RIGHT},     {"kpp", PC_PGUP},
        {"ka3", PC_PGUP},        {"knp", PC_PGDN},        {"kc3", PC_PGDN},
        {"kich1", PC_INS},       {"kdch1", PC_DEL},       {"kcbt", PC_SHIFT_TAB},
        {"kent", PC_ENTER},
    };
    for (const auto& c : caps) {
        const char* v = tigetstr(const_cast<char*>(c.cap));
        if (v && v != reinterpret_cast<char*>(-1) && v[0] == '\033' && v[1]) keys.push_back({v, c.key});
    }
    return keys;
}

// How long (ms) a lone Escape waits for the rest of a key's sequence. A
// short wait splits a Home or End that arrives in two reads on a slow link
// into Escape (which leaves screens) and stray letters; 100 ms keeps Escape
// prompt to a person. ESCDELAY in the environment, as curses reads it, sets
// another value (0 to 10000).
int escape_delay_ms() {
    constexpr int DEFAULT_MS = 100;
    const char* v = std::getenv("ESCDELAY");
    if (!v || !*v) return DEFAULT_MS;
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    if (*end != '\0' || ms < 0 || ms > 10000) return DEFAULT_MS;
    return static_cast<int>(ms);
}

// True when TERM names a terminal type known here that can place the
// cursor anywhere (cup) and clear the screen. A full screen cannot be drawn
// on one that cannot (TERM=dumb, a printing terminal, an unknown type), so
// the kit refuses it rather than show an unusable picture. Looked up without
// starting curses, so nothing reaches the terminal.
bool can_address_cursor() {
    int err = 0;
    TERMINAL* saved = cur_term;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) {
        set_curterm(saved);
        return false;
    }
    const char* cup = tigetstr(const_cast<char*>("cup"));
    const char* clear = tigetstr(const_cast<char*>("clear"));
    const bool ok = cup && cup != reinterpret_cast<char*>(-1) && clear &&
                    clear != reinterpret_cast<char*>(-1) && !tigetflag(const_cast<char*>("hc"));
    TERMINAL* probe = set_curterm(saved);
    if (probe) del_curterm(probe);
    return ok;
}

// Writes a control sequence of the kit's own straight to the terminal,
// outside curses' output buffer (call it when curses has flushed).
void write_all(const char* seq) {
    size_t left = std::strlen(seq);
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, seq, left);
        if (n <= 0) return;
        seq += n;
        left -= static_cast<size_t>(n);
    }
}

int t_start() {
    Terminal& t = term();
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return KIT_ERR_BACKEND;
    if (!t.screen) {
        const char* ctype = std::setlocale(LC_CTYPE, nullptr);
        if (!ctype || std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0) {
            // the glyphs need a UTF-8 character type; the user's own if it
            // is one, else the C library's UTF-8 form of the C locale
            const char* mine = std::setlocale(LC_CTYPE, "");
            if (!mine || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
                std::setlocale(LC_CTYPE, "C.UTF-8");
        }
        if (!can_address_cursor()) return KIT_ERR_BACKEND;
        if (tcgetattr(STDIN_FILENO, &t.original) == 0) t.have_termios = true;
        t.screen = newterm(nullptr, stdout, stdin);
        if (!t.screen) return KIT_ERR_BACKEND;
        set_term(t.screen);
        t.restore_seq = build_restore_seq();
    } else {
        set_term(t.screen);
        reset_prog_mode();
    }
    cbreak();
    noecho();
    nonl();
    // Keys are decoded by the kit (kit_input.h), not by curses: getch gives
    // the bytes as they come.
    keypad(stdscr, FALSE);
    intrflush(stdscr, FALSE);
    kit_decoder_init(t.decoder, key_table(), escape_delay_ms());
    t.colour = false;
    if (has_colors() && start_color() == OK) t.colour = COLORS >= 8;  // COLORS is known now
    t.sixteen = t.colour && COLORS >= 16;
    for (int& p : t.pair_of) p = -1;
    t.next_pair = 1;
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED |
                  BUTTON1_CLICKED | BUTTON3_CLICKED,
              nullptr);
    mouseinterval(0);
    // Ask for SGR reports (1006) wherever the terminal reports the mouse the
    // xterm way: they carry any column. A terminal that does not know the
    // mode ignores it and sends the older reports; the decoder reads both.
    t.sgr_mouse = has_mouse();
    t.old_cursor = curs_set(0);
    if (t.old_cursor == ERR) t.old_cursor = 1;
    clear();
    refresh();
    if (t.sgr_mouse) write_all("\033[?1006h");  // after what curses has sent
    t.valid = false;
    t.too_small = false;
    t.active = true;
    return KIT_OK;
}

// The terminal's "clear screen" sequence where it has no alternate screen
// to leave (vt100, the Linux console): there the program's last screen would
// stay in the terminal after it ends. "" where leaving full-screen mode puts
// the user's own screen back.
std::string clear_on_leaving() {
    if (!cap_bytes("rmcup").empty()) return "";
    return cap_bytes("clear");
}

void t_stop(int restore) {
    Terminal& t = term();
    if (!t.active) return;
    if (t.sgr_mouse) write_all("\033[?1006l");
    mousemask(0, nullptr);
    curs_set(t.old_cursor);
    endwin();
    if (restore) write_all(clear_on_leaving().c_str());
    t.active = false;
    t.valid = false;
}

void restore_on_signal(int sig);

// True when standard input is a terminal that has been hung up: reads give
// end of file or an error at once and will never give a key again.
bool terminal_hung_up() {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads one event: bytes are read one at a time and only while the decoder
// needs them, so keys typed ahead stay with the terminal for whoever reads
// next (a command interpreter started from the program). Under the notice
// of a terminal too small, nothing the user types is acted on: the screen it
// would act on cannot be seen.
int t_next_event(KitEvent* ev, int wait_ms) {
    Terminal& t = term();
    if (!t.active) return 0;
    const int64_t deadline = wait_ms < 0 ? -1 : now_ms() + wait_ms;
    for (;;) {
        const int64_t now = now_ms();
        if (kit_decoder_next(t.decoder, now, ev) == 1) {
            if (!t.too_small && fits()) return 1;
            continue;  // under the size notice: dropped
        }
        // how long to wait for a byte: until the caller's wait ends, or the
        // unfinished sequence held gives up, whichever comes first
        int wait = deadline < 0 ? -1 : static_cast<int>(deadline > now ? deadline - now : 0);
        const int rest = kit_decoder_timeout(t.decoder, now);
        if (rest >= 0 && (wait < 0 || rest < wait)) wait = rest;
        timeout(wait);
        const int ch = getch();
        if (ch == ERR) {
            if (terminal_hung_up()) {
                // The terminal went away (its window closed, the line dropped):
                // nobody can answer any more, so end as a hang-up would.
                restore_on_signal(SIGHUP);
            }
            // an unfinished sequence whose wait is over is decided on the next turn
            if (kit_decoder_timeout(t.decoder, now_ms()) == 0) continue;
            if (deadline >= 0 && now_ms() >= deadline) return 0;
            continue;
        }
        if (ch == KEY_RESIZE) {
            t.valid = false;
            t.too_small = false;
            clear();
            return 0;  // the kit presents again before the next read
        }
        if (ch < 0 || ch > 0xFF) continue;
        const unsigned char byte = static_cast<unsigned char>(ch);
        kit_decoder_feed(t.decoder, &byte, 1, now_ms());
    }
}

void t_beep() {
    if (term().active) beep();
}
int t_has_colour() {
    return term().colour ? 1 : 0;
}
int t_has_mouse() {
    return has_mouse() ? 1 : 0;  // the terminal can report mouse events
}
void t_idle(int ms) {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    poll(&p, 1, ms);
}

void t_wait_ticks(int ticks) {
    if (ticks > 0) napms(static_cast<int>(ticks * 1000L / 18.2));
}

const KitBackend terminal_backend = {"terminal",   t_start, t_stop,       t_present,
                                     t_next_event, t_beep,  t_has_colour, t_has_mouse,
                                     t_wait_ticks, t_idle};

void restore_at_exit() {
    if (term().active) t_stop(1);
}

// The program's own clean-up for a signal (kit_set_signal_cleanup).
void (*volatile signal_cleanup)() = nullptr;

void restore_on_signal(int sig) {
    Terminal& t = term();
    if (void (*fn)() = signal_cleanup) fn();
    if (t.active) {
        ssize_t n = write(STDOUT_FILENO, t.restore_seq.data(), t.restore_seq.size());
        (void)n;
        if (t.have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &t.original);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

const KitBackend* kit_terminal_backend() {
    return &terminal_backend;
}

void kit_install_exit_restore() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(restore_at_exit);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = restore_on_signal;
    sigemptyset(&sa.sa_mask);
    // one of them at a time: a second signal waits until the first has ended the program
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void kit_set_signal_cleanup(void (*fn)()) {
    signal_cleanup = fn;
}
