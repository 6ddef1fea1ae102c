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
#include "kit_headless.h"
#include "kit_internal.h"

// The PC key codes, named before curses.h takes the KEY_ names for its own.
namespace {
constexpr int PC_F1 = KEY_F1, PC_HOME = KEY_HOME, PC_END = KEY_END, PC_UP = KEY_UP,
              PC_DOWN = KEY_DOWN, PC_LEFT = KEY_LEFT, PC_RIGHT = KEY_RIGHT, PC_PGUP = KEY_PGUP,
              PC_PGDN = KEY_PGDN, PC_INS = KEY_INS, PC_DEL = KEY_DEL, PC_SHIFT_TAB = KEY_SHIFT_TAB,
              PC_BACKSPACE = KEY_BACKSPACE, PC_ENTER = KEY_ENTER;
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
    KitEvent queued;          // an event produced together with the last one
    bool has_queued = false;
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
std::string build_restore_seq() {
    std::string s;
    const char* caps[] = {"sgr0", "cnorm", "rmkx", "rmcup"};
    for (const char* cap : caps) {
        const char* v = tigetstr(const_cast<char*>(cap));
        if (v && v != reinterpret_cast<char*>(-1)) s += v;
    }
    s = "\033[?1000l\033[?1002l\033[?1003l\033[?1006l" + s;
    return s;
}

int map_function_key(int k);

// The code curses gives for "ESC [ <", the start of an SGR mouse report; the
// kit reads the rest of the report itself (sgr_mouse_event).
constexpr int KEY_SGR_MOUSE = KEY_MAX + 0x10;

// Sequences that common emulators and the Linux console send for keys,
// taught to curses as well, so a terminal whose description is not quite
// right (or a wrong TERM) still gives the function and cursor keys.
void define_fallback_keys() {
    static const struct {
        const char* seq;
        int code;
    } keys[] = {
        {"\033OP", KEY_F(1)},   {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},
        {"\033OS", KEY_F(4)},   {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},
        {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},
        {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
        {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[[A", KEY_F(1)},
        {"\033[[B", KEY_F(2)},  {"\033[[C", KEY_F(3)},   {"\033[[D", KEY_F(4)},
        {"\033[[E", KEY_F(5)},  {"\033[A", KEY_UP},      {"\033[B", KEY_DOWN},
        {"\033[C", KEY_RIGHT},  {"\033[D", KEY_LEFT},    {"\033OA", KEY_UP},
        {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},   {"\033OD", KEY_LEFT},
        {"\033[H", KEY_HOME},   {"\033[F", KEY_END},     {"\033OH", KEY_HOME},
        {"\033OF", KEY_END},    {"\033[1~", KEY_HOME},   {"\033[4~", KEY_END},
        {"\033[7~", KEY_HOME},  {"\033[8~", KEY_END},    {"\033[2~", KEY_IC},
        {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE},  {"\033[6~", KEY_NPAGE},
        {"\033[Z", KEY_BTAB},
    };
    for (const auto& k : keys) {
        // defined already: keep it when it gives a key the kit knows
        int have = key_defined(k.seq);
        if (have == 0 || (have > 0 && map_function_key(have) == 0)) define_key(k.seq, k.code);
    }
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
    keypad(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    set_escdelay(escape_delay_ms());
    define_fallback_keys();
    t.colour = false;
    if (has_colors() && start_color() == OK) t.colour = COLORS >= 8;  // COLORS is known now
    t.sixteen = t.colour && COLORS >= 16;
    for (int& p : t.pair_of) p = -1;
    t.next_pair = 1;
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED |
                  BUTTON1_CLICKED | BUTTON3_CLICKED,
              nullptr);
    mouseinterval(0);
    // Every SGR mouse report is read by the kit itself (sgr_mouse_event), also
    // where the description lets curses decode them: curses merges a press and
    // its release that arrive in one read with a key behind them into a lone
    // release, and the click is lost. The older reports stay with curses.
    define_key("\033[<", 0);
    define_key("\033[<", KEY_SGR_MOUSE);
    // Ask for SGR reports (1006) wherever the terminal reports the mouse the
    // xterm way: they are the ones decoded whichever encoding the terminal's
    // description names, and they carry any column. A terminal that does not
    // know the mode ignores it and sends the older reports, decoded by curses.
    t.sgr_mouse = has_mouse();
    t.old_cursor = curs_set(0);
    if (t.old_cursor == ERR) t.old_cursor = 1;
    clear();
    refresh();
    if (t.sgr_mouse) write_all("\033[?1006h");  // after what curses has sent
    t.valid = false;
    t.too_small = false;
    t.has_queued = false;
    t.active = true;
    return KIT_OK;
}

void t_stop(int) {
    Terminal& t = term();
    if (!t.active) return;
    if (t.sgr_mouse) write_all("\033[?1006l");
    mousemask(0, nullptr);
    curs_set(t.old_cursor);
    endwin();
    t.active = false;
    t.valid = false;
}

int unicode_to_cp437(unsigned cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
    for (int c = 0x80; c < 0x100; ++c)
        if (kit_cp437_to_unicode(static_cast<unsigned char>(c)) == cp) return c;
    return -1;
}

int map_function_key(int k) {
    for (int n = 1; n <= 10; ++n)
        if (k == KEY_F(n)) return PC_F1 + (n - 1) * 0x100;
    switch (k) {
        case KEY_HOME:
        case KEY_FIND:
        case KEY_A1:
            return PC_HOME;
        case KEY_END:
        case KEY_SELECT:
        case KEY_C1:
            return PC_END;
        case KEY_UP:
            return PC_UP;
        case KEY_DOWN:
            return PC_DOWN;
        case KEY_LEFT:
            return PC_LEFT;
        case KEY_RIGHT:
            return PC_RIGHT;
        case KEY_PPAGE:
        case KEY_A3:
            return PC_PGUP;
        case KEY_NPAGE:
        case KEY_C3:
            return PC_PGDN;
        case KEY_IC:
            return PC_INS;
        case KEY_DC:
            return PC_DEL;
        case KEY_BTAB:
            return PC_SHIFT_TAB;
        case KEY_BACKSPACE:
            return PC_BACKSPACE;
        case KEY_ENTER:
            return PC_ENTER;
        default:
            return 0;
    }
}

bool mouse_event(KitEvent* ev) {
    Terminal& t = term();
    MEVENT me;
    if (getmouse(&me) != OK) return false;
    if (me.x < 0 || me.y < 0 || me.x >= COLS_ || me.y >= ROWS_) return false;
    auto make = [&](KitEventType type, int button) {
        return KitEvent{type, 0, button, me.x, me.y};
    };
    mmask_t b = me.bstate;
    if (b & BUTTON1_PRESSED)
        *ev = make(KIT_EV_MOUSE_DOWN, KIT_MOUSE_LEFT);
    else if (b & BUTTON1_RELEASED)
        *ev = make(KIT_EV_MOUSE_UP, KIT_MOUSE_LEFT);
    else if (b & BUTTON3_PRESSED)
        *ev = make(KIT_EV_MOUSE_DOWN, KIT_MOUSE_RIGHT);
    else if (b & BUTTON3_RELEASED)
        *ev = make(KIT_EV_MOUSE_UP, KIT_MOUSE_RIGHT);
    else if (b & (BUTTON1_CLICKED | BUTTON3_CLICKED)) {
        int button = (b & BUTTON1_CLICKED) ? KIT_MOUSE_LEFT : KIT_MOUSE_RIGHT;
        *ev = make(KIT_EV_MOUSE_DOWN, button);
        t.queued = make(KIT_EV_MOUSE_UP, button);
        t.has_queued = true;
    } else {
        *ev = make(KIT_EV_MOUSE_MOVE, 0);
    }
    return true;
}

void restore_on_signal(int sig);

// Reads the rest of an SGR mouse report after "ESC [ <": button code ";"
// column ";" row (both 1-based), then "M" (press or move) or "m" (release).
// Returns true with *ev set for a left or right press or release, or a move;
// false for other buttons, the wheel, a cell outside the screen or a broken
// report (a byte that cannot continue it is put back and read as a key).
bool sgr_mouse_event(KitEvent* ev) {
    int value[3] = {0, 0, 0};
    int n = 0;
    bool digits = false;
    int final = 0;
    timeout(50);  // the rest of a report comes with it
    for (int got = 0; got < 24 && final == 0; ++got) {
        int c = getch();
        if (c == ERR) return false;
        if (c >= '0' && c <= '9') {
            if (value[n] < 100000) value[n] = value[n] * 10 + (c - '0');
            digits = true;
        } else if (c == ';' && digits && n < 2) {
            ++n;
            digits = false;
        } else if ((c == 'M' || c == 'm') && digits && n == 2) {
            final = c;
        } else {
            ungetch(c);
            return false;
        }
    }
    if (final == 0) return false;
    const int code = value[0], col = value[1] - 1, row = value[2] - 1;
    if (col < 0 || row < 0 || col >= COLS_ || row >= ROWS_) return false;
    if (code & 64) return false;  // the wheel
    const int which = code & 3;
    const int button = which == 0 ? KIT_MOUSE_LEFT : which == 2 ? KIT_MOUSE_RIGHT : 0;
    if (code & 32) {
        *ev = KitEvent{KIT_EV_MOUSE_MOVE, 0, 0, col, row};
        return true;
    }
    if (button == 0) return false;  // the middle button
    *ev = KitEvent{final == 'M' ? KIT_EV_MOUSE_DOWN : KIT_EV_MOUSE_UP, 0, button, col, row};
    return true;
}

// Reads the rest of a UTF-8 character whose first byte is `lead` and gives
// its CP437 code in *k (-1 when code page 437 has no such character).
// Bytes are read one at a time, so a broken sequence costs only itself: a
// byte that does not continue it is put back and read as the next key (a
// stray byte, or a lead whose rest never comes, is dropped instead of
// swallowing the keys typed after it).
bool utf8_char(int lead, int* k) {
    int need = lead >= 0xC2 && lead <= 0xDF   ? 1
               : lead >= 0xE0 && lead <= 0xEF ? 2
               : lead >= 0xF0 && lead <= 0xF4 ? 3
                                              : -1;
    if (need < 0) return false;
    unsigned cp = static_cast<unsigned>(lead) & (0x3Fu >> need);
    timeout(50);  // the rest of a character comes with it
    for (int i = 0; i < need; ++i) {
        int c = getch();
        if (c == ERR) return false;
        if (c < 0x80 || c > 0xBF) {
            ungetch(c);
            return false;
        }
        cp = (cp << 6) | (static_cast<unsigned>(c) & 0x3F);
    }
    *k = unicode_to_cp437(cp);
    return true;
}

// True when standard input is a terminal that has been hung up: reads give
// end of file or an error at once and will never give a key again.
bool terminal_hung_up() {
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int t_next_event(KitEvent* ev, int wait_ms) {
    Terminal& t = term();
    if (!t.active) return 0;
    if (t.has_queued) {
        *ev = t.queued;
        t.has_queued = false;
        return 1;
    }
    for (;;) {
        timeout(wait_ms < 0 ? -1 : wait_ms);
        int ch = getch();
        if (ch == ERR) {
            if (terminal_hung_up()) {
                // The terminal went away (its window closed, the line dropped):
                // nobody can answer any more, so end as a hang-up would.
                restore_on_signal(SIGHUP);
            }
            return 0;
        }
        if (ch >= KEY_MIN) {
            if (ch == KEY_RESIZE) {
                t.valid = false;
                t.too_small = false;
                clear();
                return 0;  // the kit presents again before the next read
            }
            if (ch == KEY_MOUSE) {
                if (mouse_event(ev)) return 1;
                continue;
            }
            if (ch == KEY_SGR_MOUSE) {
                if (sgr_mouse_event(ev)) return 1;
                continue;
            }
            int k = map_function_key(ch);
            if (k == 0) continue;
            *ev = KitEvent{KIT_EV_KEY, k, 0, 0, 0};
            return 1;
        }
        int k;
        if (ch == 127 || ch == 8)
            k = PC_BACKSPACE;
        else if (ch == '\r' || ch == '\n')
            k = PC_ENTER;
        else if (ch < 0x80)
            k = ch;
        else if (!utf8_char(ch, &k))
            continue;  // a byte that starts no character (or a broken one): dropped
        if (k <= 0) continue;
        *ev = KitEvent{KIT_EV_KEY, k, 0, 0, 0};
        return 1;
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
