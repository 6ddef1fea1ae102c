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
// output, poll and write on them, the handlers of SIGINT, SIGQUIT, SIGTERM and
// SIGHUP that restore the terminal, the one of SIGTSTP that has the screen drawn
// again after a suspend, and the terminal's own environment settings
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
#include <climits>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int COLS_ = KIT_SCREEN_COLS;
constexpr int ROWS_ = KIT_SCREEN_ROWS;

// The terminal's own control sequences the screen writer uses (null where
// the description has none), looked up once at start.
struct Caps {
    const char *cup, *hpa, *vpa, *cuf, *cuf1, *cub1, *cr, *cud1, *csr, *ind, *indn, *ri, *rin,
        *sgr0, *setaf, *setab, *bold, *rev, *clear, *ech;
    bool bce;  // erasing fills with the background colour set
};

struct Terminal {
    SCREEN* screen = nullptr;
    bool active = false;  // in full-screen mode now
    bool colour = false;
    bool sixteen = false;
    KitCell shown[ROWS_ * COLS_];
    bool valid = false;  // shown[] matches the terminal
    bool too_small = false;
    int old_cursor = 1;
    bool have_termios = false;
    struct termios original;
    std::string restore_seq;  // written by the signal handler
    KitInputDecoder decoder;  // bytes read and not yet decoded
    bool sgr_mouse = false;  // SGR mouse reports requested
    // What the terminal is known to be in, for the screen writer below:
    // -1 = not known (the next use sets it in full).
    int at_row = -1, at_col = -1;  // the cursor
    int attr = -1;                 // the PC attribute last set
    int cursor_shown = -1;         // 1 visible, 0 hidden
    bool known[ROWS_ * COLS_];     // false: the cell holds something else than shown[]
    bool last_cell_unsafe = false; // writing the bottom right cell would scroll
    Caps caps;
};
void write_all(const char* seq, size_t left);

Terminal& term() {
    static Terminal t;
    return t;
}

const char* cap_string(const char* name) {
    const char* v = tigetstr(const_cast<char*>(name));
    return (v && v != reinterpret_cast<char*>(-1)) ? v : nullptr;
}

void load_caps(Caps& c) {
    c.cup = cap_string("cup");
    c.hpa = cap_string("hpa");
    c.vpa = cap_string("vpa");
    c.cuf = cap_string("cuf");
    c.cuf1 = cap_string("cuf1");
    c.cub1 = cap_string("cub1");
    c.cr = cap_string("cr");
    c.cud1 = cap_string("cud1");
    c.csr = cap_string("csr");
    c.ind = cap_string("ind");
    c.indn = cap_string("indn");
    c.ri = cap_string("ri");
    c.rin = cap_string("rin");
    c.sgr0 = cap_string("sgr0");
    c.setaf = cap_string("setaf");
    c.setab = cap_string("setab");
    c.bold = cap_string("bold");
    c.rev = cap_string("rev");
    c.clear = cap_string("clear");
    c.ech = cap_string("ech");
    c.bce = tigetflag(const_cast<char*>("bce")) > 0;
}

// A capability (with its parameters filled in) as the bytes to send: the
// padding some descriptions ask of slow terminals ("$<5>") is left out.
std::string cap_text(const char* cap) {
    std::string out;
    if (!cap) return out;
    for (const char* p = cap; *p; ++p) {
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
std::string cap1(const char* cap, int a) {
    return cap ? cap_text(tiparm(cap, a)) : std::string();
}
std::string cap2(const char* cap, int a, int b) {
    return cap ? cap_text(tiparm(cap, a, b)) : std::string();
}

// ---------------------------------------------------------------- the screen writer
//
// The kit hands over the whole 80x25 screen at every present; what reaches
// the terminal is only what it does not show yet, in as few bytes as the
// terminal's own sequences allow: where rows of the new screen are rows of
// the old one moved up or down (a list scrolled by a line) the terminal
// scrolls them itself within a scroll region; the cursor goes the shortest
// way (a relative move, a column or row of its own, or the cells between
// written again when that is shorter); attributes are set only when they
// change, and a colour change is one SGR sequence. Curses still sets up and
// restores the terminal and reads the keys; the cells are written here.

// The colours of a PC attribute byte (PC order black, blue, green, cyan,
// red, magenta, yellow, white) as ANSI colour numbers.
const int pc_to_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Look {
    int fg = -1, bg = -1;  // -1: no colours
    bool bold = false, reverse = false;
};

Look look_of(int pc) {
    const Terminal& t = term();
    Look l;
    const int fg = pc & 0x0F, bg = (pc >> 4) & 0x0F;
    if (!t.colour) {
        l.reverse = (bg & 7) != 0;
        l.bold = (fg & 8) != 0;
        return l;
    }
    l.fg = pc_to_ansi[fg & 7];
    l.bg = pc_to_ansi[bg & 7];
    if (t.sixteen) {
        if (fg & 8) l.fg += 8;
        if (bg & 8) l.bg += 8;
    } else {
        l.bold = (fg & 8) != 0;
    }
    return l;
}

// Sequences of the form ESC [ params m, sent one after another, as one.
void append_sgr_pieces(std::string& out, const std::vector<std::string>& pieces) {
    std::string params;
    bool merged = false;
    auto flush = [&]() {
        if (merged) out += "\033[" + params + "m";
        params.clear();
        merged = false;
    };
    for (const std::string& p : pieces) {
        // a piece may hold a prefix of its own before its SGR (xterm's sgr0
        // selects the ASCII character set first)
        size_t at = p.rfind("\033[");
        bool sgr = at != std::string::npos && p.size() > at + 2 && p.back() == 'm';
        for (size_t i = at + 2; sgr && i + 1 < p.size(); ++i)
            if (!((p[i] >= '0' && p[i] <= '9') || p[i] == ';')) sgr = false;
        if (!sgr) {
            flush();
            out += p;
            continue;
        }
        if (at > 0) {
            flush();
            out.append(p, 0, at);
        }
        std::string mine = p.substr(at + 2, p.size() - at - 3);
        if (mine.empty()) mine = "0";
        if (merged) params += ';';
        params += mine;
        merged = true;
    }
    flush();
}

void set_attr(std::string& out, int pc) {
    Terminal& t = term();
    if (t.attr == pc) return;
    const Look want = look_of(pc);
    std::vector<std::string> pieces;
    const bool known = t.attr >= 0;
    const Look have = known ? look_of(t.attr) : Look{};
    if (!known || (have.bold && !want.bold) || (have.reverse && !want.reverse)) {
        pieces.push_back(cap_text(t.caps.sgr0));
        if (want.bold) pieces.push_back(cap_text(t.caps.bold));
        if (want.reverse) pieces.push_back(cap_text(t.caps.rev));
        if (want.fg >= 0) pieces.push_back(cap1(t.caps.setaf, want.fg));
        if (want.bg >= 0) pieces.push_back(cap1(t.caps.setab, want.bg));
    } else {
        if (want.bold && !have.bold) pieces.push_back(cap_text(t.caps.bold));
        if (want.reverse && !have.reverse) pieces.push_back(cap_text(t.caps.rev));
        if (want.fg != have.fg) pieces.push_back(cap1(t.caps.setaf, want.fg));
        if (want.bg != have.bg) pieces.push_back(cap1(t.caps.setab, want.bg));
    }
    append_sgr_pieces(out, pieces);
    t.attr = pc;
}

// The bytes of a cell's character in the terminal's encoding.
std::string glyph_bytes(unsigned char ch) {
    char buf[MB_LEN_MAX];
    std::mbstate_t st{};
    const size_t n = std::wcrtomb(buf, static_cast<wchar_t>(kit_cp437_to_unicode(ch)), &st);
    if (n == static_cast<size_t>(-1)) return "?";
    return std::string(buf, n);
}

// The shortest of the ways the terminal offers from where the cursor is to
// (row, col). "" when it is there.
std::string move_bytes(int row, int col) {
    const Terminal& t = term();
    const Caps& c = t.caps;
    if (t.at_row == row && t.at_col == col) return "";
    std::string best = cap2(c.cup, row, col);
    auto consider = [&](std::string s) {
        if (!s.empty() && (best.empty() || s.size() < best.size())) best = std::move(s);
    };
    if (t.at_row == row && t.at_col >= 0) {
        const int d = col - t.at_col;
        if (d > 0) consider(d == 1 && c.cuf1 ? cap_text(c.cuf1) : cap1(c.cuf, d));
        if (d < 0 && d >= -3 && c.cub1) {
            std::string s;
            for (int i = 0; i < -d; ++i) s += cap_text(c.cub1);
            consider(s);
        }
        consider(cap1(c.hpa, col));
    }
    if (t.at_row >= 0 && t.at_col >= 0) {
        if (t.at_col == col) consider(cap1(c.vpa, row));
        if (t.at_col == col + 1 && c.cub1) consider(cap1(c.vpa, row) + cap_text(c.cub1));
    }
    if (t.at_row >= 0 && row == t.at_row + 1 && c.cr && c.cud1) {
        // down a row and to its start (also where the line feed returns the carriage)
        std::string s = cap_text(c.cr) + cap_text(c.cud1);
        if (col > 0) s += col == 1 && c.cuf1 ? cap_text(c.cuf1) : cap1(c.cuf, col);
        consider(s);
    }
    if (c.cr && t.at_row == row && col == 0) consider(cap_text(c.cr));
    return best;
}

int match_count(const KitCell* cells, int new_row, int old_row) {
    const Terminal& t = term();
    int n = 0;
    for (int c = 0; c < COLS_; ++c) {
        const int o = old_row * COLS_ + c;
        const KitCell& a = cells[new_row * COLS_ + c];
        if (t.known[o] && t.shown[o].ch == a.ch && t.shown[o].attr == a.attr) ++n;
    }
    return n;
}

// Rows of the new screen that the terminal shows moved up or down by a few
// rows: scrolls that band of rows within a scroll region, when that saves
// more than it costs.
void scroll_where_it_pays(std::string& out, const KitCell* cells) {
    Terminal& t = term();
    const Caps& c = t.caps;
    if (!c.csr || !c.cup) return;
    int stay[ROWS_];
    for (int r = 0; r < ROWS_; ++r) stay[r] = match_count(cells, r, r);
    constexpr int WORTH = 32;  // cells a scroll must save (it costs some 25 bytes)
    int best_gain = WORTH, best_top = -1, best_bot = -1, best_d = 0;
    for (int d = -(ROWS_ - 1); d <= ROWS_ - 1; ++d) {
        if (d == 0) continue;
        if (d > 0 && !c.ind && !c.indn) continue;
        if (d < 0 && !c.ri && !c.rin) continue;
        // the best band of new rows [a, b] that are old rows r + d (largest
        // sum of cells gained)
        const int lo = std::max(0, -d), hi = std::min(ROWS_ - 1, ROWS_ - 1 - d);
        int sum = 0, start = lo;
        for (int r = lo; r <= hi; ++r) {
            const int g = match_count(cells, r, r + d) - stay[r];
            if (sum <= 0) {
                sum = 0;
                start = r;
            }
            sum += g;
            if (sum <= best_gain) continue;
            // the rows left blank by the scroll lose what they showed
            int top = d > 0 ? start : start + d, bot = d > 0 ? r + d : r;
            int lost = 0;
            if (d > 0)
                for (int v = r + 1; v <= bot; ++v) lost += stay[v];
            else
                for (int v = top; v < start; ++v) lost += stay[v];
            if (sum - lost > best_gain) {
                best_gain = sum - lost;
                best_top = top;
                best_bot = bot;
                best_d = d;
            }
        }
    }
    if (best_d == 0) return;
    const int n = best_d > 0 ? best_d : -best_d;
    out += cap2(c.csr, best_top, best_bot);
    if (best_d > 0) {
        out += cap2(c.cup, best_bot, 0);
        if (n > 1 && c.indn) {
            out += cap1(c.indn, n);
        } else {
            for (int i = 0; i < n; ++i) out += cap_text(c.ind);
        }
    } else {
        out += cap2(c.cup, best_top, 0);
        if (n > 1 && c.rin) {
            out += cap1(c.rin, n);
        } else {
            for (int i = 0; i < n; ++i) out += cap_text(c.ri);
        }
    }
    out += cap2(c.csr, 0, LINES - 1);
    t.at_row = t.at_col = -1;  // a new region homes the cursor on some terminals
    // the terminal's picture of those rows, moved as the terminal moved them
    if (best_d > 0) {
        for (int r = best_top; r <= best_bot - n; ++r)
            for (int col = 0; col < COLS_; ++col) {
                t.shown[r * COLS_ + col] = t.shown[(r + n) * COLS_ + col];
                t.known[r * COLS_ + col] = t.known[(r + n) * COLS_ + col];
            }
        for (int r = best_bot - n + 1; r <= best_bot; ++r)
            for (int col = 0; col < COLS_; ++col) t.known[r * COLS_ + col] = false;
    } else {
        for (int r = best_bot; r >= best_top + n; --r)
            for (int col = 0; col < COLS_; ++col) {
                t.shown[r * COLS_ + col] = t.shown[(r - n) * COLS_ + col];
                t.known[r * COLS_ + col] = t.known[(r - n) * COLS_ + col];
            }
        for (int r = best_top; r < best_top + n; ++r)
            for (int col = 0; col < COLS_; ++col) t.known[r * COLS_ + col] = false;
    }
}

bool same(const Terminal& t, const KitCell* cells, int i) {
    return t.known[i] && t.shown[i].ch == cells[i].ch && t.shown[i].attr == cells[i].attr;
}

// Writes every cell the terminal does not show yet.
void write_cells(std::string& out, const KitCell* cells) {
    Terminal& t = term();
    for (int r = 0; r < ROWS_; ++r) {
        for (int col = 0; col < COLS_; ++col) {
            const int i = r * COLS_ + col;
            if (same(t, cells, i)) continue;
            if (t.last_cell_unsafe && r == ROWS_ - 1 && col == COLS_ - 1) continue;
            // the way there: a move, or the cells between written again
            // where they show the attribute in use and that is shorter
            std::string mv = move_bytes(r, col);
            if (!mv.empty() && t.at_row == r && t.at_col >= 0 && t.at_col < col) {
                std::string between;
                bool fits_attr = true;
                for (int k = r * COLS_ + t.at_col; k < i && fits_attr; ++k)
                    if (!t.known[k] || t.shown[k].attr != t.attr)
                        fits_attr = false;
                    else
                        between += glyph_bytes(t.shown[k].ch);
                if (fits_attr && between.size() <= mv.size()) mv = between;
            }
            out += mv;
            set_attr(out, cells[i].attr);
            // a run of blanks: erased in the colour set, the cursor stays
            int run = 0;
            if (cells[i].ch == ' ' && t.colour && t.caps.bce && t.caps.ech)
                while (col + run < COLS_ && cells[i + run].ch == ' ' &&
                       cells[i + run].attr == cells[i].attr)
                    ++run;
            if (run >= 16) {
                out += cap1(t.caps.ech, run);
                for (int k = i; k < i + run; ++k) {
                    t.shown[k] = cells[k];
                    t.known[k] = true;
                }
                t.at_row = r;
                t.at_col = col;
                col += run - 1;
                continue;
            }
            out += glyph_bytes(cells[i].ch);
            t.shown[i] = cells[i];
            t.known[i] = true;
            t.at_row = r;
            t.at_col = col + 1;
            // at the right margin the terminal's cursor is in a state of its own
            if (t.at_col >= COLS) t.at_row = t.at_col = -1;
        }
    }
}

bool fits() {
    return LINES >= ROWS_ && COLS >= COLS_;
}

void forget_terminal_state() {
    Terminal& t = term();
    t.valid = false;
    t.at_row = t.at_col = -1;
    t.attr = -1;
}

// A suspend (Ctrl-Z, SIGTSTP) is carried out by curses' own handler: it
// gives the terminal back, stops the program and takes the terminal again
// when the program goes on, repainting what curses has drawn. The cells are
// the kit's own, not curses', so that repaint is a blank screen, and the
// kit's record of what the terminal shows is wrong from then on. The kit's
// handler runs curses' and notes the resume; being installed without
// SA_RESTART, it ends a read that waits for a key, and the read draws the
// whole screen again at once (t_next_event).
struct sigaction curses_suspend;
volatile sig_atomic_t resumed = 0;

void on_suspend(int sig) {
    curses_suspend.sa_handler(sig);
    resumed = 1;
}

void take_over_suspend() {
    struct sigaction now;
    if (sigaction(SIGTSTP, nullptr, &now) != 0) return;
    if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler == SIG_DFL ||
        now.sa_handler == SIG_IGN || now.sa_handler == on_suspend)
        return;  // no handler of curses' to run (or ours already)
    curses_suspend = now;
    struct sigaction mine;
    std::memset(&mine, 0, sizeof mine);
    mine.sa_handler = on_suspend;
    mine.sa_mask = now.sa_mask;
    sigaction(SIGTSTP, &mine, nullptr);
}

// True once after a suspend: the terminal shows what curses repainted, not
// the kit's cells, and the next present draws them all (see on_suspend).
bool catch_up_after_resume() {
    if (!resumed) return false;
    resumed = 0;
    if (term().sgr_mouse) write_all("\033[?1006h", 8);
    forget_terminal_state();
    return true;
}

void show_too_small() {
    clear();
    char line[120];
    std::snprintf(line, sizeof line, "The terminal must be at least %dx%d; it is %dx%d.", COLS_,
                  ROWS_, COLS, LINES);
    mvaddnstr(0, 0, line, COLS > 0 ? COLS : 0);
    curs_set(0);
    term().cursor_shown = 0;
    refresh();
    forget_terminal_state();
}

void set_cursor_shown(int on) {
    Terminal& t = term();
    if (t.cursor_shown == on) return;
    curs_set(on);  // written at once
    t.cursor_shown = on;
}

void t_present(const KitCell* cells, int ccol, int crow, bool con) {
    Terminal& t = term();
    if (!t.active) return;
    catch_up_after_resume();
    if (!fits()) {
        if (!t.too_small) show_too_small();
        t.too_small = true;
        forget_terminal_state();
        return;
    }
    t.too_small = false;
    std::string out;
    if (!t.valid) {
        out += cap_text(t.caps.clear);
        for (bool& k : t.known) k = false;
        t.at_row = t.at_col = 0;  // clearing homes the cursor
        t.attr = -1;
        t.last_cell_unsafe = LINES == ROWS_ && COLS == COLS_ &&
                             tigetflag(const_cast<char*>("am")) > 0 &&
                             tigetflag(const_cast<char*>("xenl")) <= 0;
    } else {
        scroll_where_it_pays(out, cells);
    }
    if (!con) set_cursor_shown(0);
    write_cells(out, cells);
    t.valid = true;
    if (con) out += move_bytes(crow, ccol);
    write_all(out.data(), out.size());
    if (con) {
        t.at_row = crow;
        t.at_col = ccol;
        set_cursor_shown(1);
    }
}

// The restore sequence for a signal, undoing what full-screen mode set up
// (as endwin would): mouse reporting off, plain attributes, the cursor
// visible and of normal shape, keypad transmit mode off, the alternate
// screen left. Written by the signal handler, so built beforehand.
// A capability of the terminal description as bytes to write ("" when the
// description has none), its padding ("$<5>", a delay the description asks
// of slow terminals) left out.
std::string cap_bytes(const char* name) {
    return cap_text(cap_string(name));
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
void write_all(const char* seq, size_t left) {
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, seq, left);
        if (n <= 0) return;
        seq += n;
        left -= static_cast<size_t>(n);
    }
}
void write_all(const char* seq) {
    write_all(seq, std::strlen(seq));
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
        take_over_suspend();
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
    // curses' own drawing (its clearing at start, the size notice) in the
    // terminal's default colours: it clears with the terminal's clear
    // rather than by writing every cell; the cells are not drawn by curses
    if (t.colour) use_default_colors();
    load_caps(t.caps);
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
    t.cursor_shown = 0;
    clear();
    refresh();
    if (t.sgr_mouse) write_all("\033[?1006h");  // after what curses has sent
    forget_terminal_state();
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
    // plain attributes again, and curses told where the cursor is (the
    // cells were written here), so that it leaves from the right place
    write_all(cap_bytes("sgr0").c_str());
    if (t.at_row >= 0 && t.at_col >= 0) mvcur(t.at_row, t.at_col, LINES - 1, 0);
    mousemask(0, nullptr);
    curs_set(t.old_cursor);
    endwin();
    if (restore) write_all(clear_on_leaving().c_str());
    t.active = false;
    forget_terminal_state();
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
            if (catch_up_after_resume()) return 0;  // the kit presents again before the next read
            if (terminal_hung_up()) {
                // The terminal went away (its window closed, the line dropped):
                // nobody can answer any more, so end as a hang-up would: by
                // the handler SIGHUP has now, which is the kit's own unless a
                // piece of work takes signals between its steps (the install
                // run). Such work goes on to its end; what waits for a key
                // meanwhile is answered with Escape.
                raise(SIGHUP);
                ev->type = KIT_EV_KEY;
                ev->key = KEY_ESC;
                return 1;
            }
            // an unfinished sequence whose wait is over is decided on the next turn
            if (kit_decoder_timeout(t.decoder, now_ms()) == 0) continue;
            if (deadline >= 0 && now_ms() >= deadline) return 0;
            continue;
        }
        if (ch == KEY_RESIZE) {
            // curses clears now (rather than at its next read, over the
            // screen presented meanwhile); the next present draws it all
            clear();
            refresh();
            forget_terminal_state();
            t.too_small = false;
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
    // one of them at a time: a second signal waits until the first has ended the program.
    // SIGQUIT is the terminal's Ctrl-\ (curses keeps the terminal's signal keys).
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, sig);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void kit_set_signal_cleanup(void (*fn)()) {
    signal_cleanup = fn;
}
