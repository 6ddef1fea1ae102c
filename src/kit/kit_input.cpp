// kit_input.cpp - the terminal's input bytes decoded into kit events.
#include "kit/kit_input.h"

#include <utility>

#include "kit/kit.h"
#include "kit/kit_headless.h"

// Turns the raw bytes a terminal sends into key and mouse events. Bytes are appended to the
// decoder's buffer together with their arrival time, and each request for an event takes the front
// of that buffer: an escape sequence, a UTF-8 character or a plain key. Unfinished input stays
// buffered until more bytes arrive or the wait time runs out, which is how a lone Escape key is
// told from the start of a sequence. The decoder must be initialized with a key table first; the
// one built here gives several spellings for many keys, as terminals differ.
std::vector<KitKeySequence> kit_default_key_sequences() {
    return {
        {"\033OP", KEY_F1},     {"\033OQ", KEY_F2},     {"\033OR", KEY_F3},
        {"\033OS", KEY_F4},     {"\033[11~", KEY_F1},   {"\033[12~", KEY_F2},
        {"\033[13~", KEY_F3},   {"\033[14~", KEY_F4},   {"\033[15~", KEY_F5},
        {"\033[17~", KEY_F6},   {"\033[18~", KEY_F7},   {"\033[19~", KEY_F8},
        {"\033[20~", KEY_F9},   {"\033[21~", KEY_F10},  {"\033[[A", KEY_F1},
        {"\033[[B", KEY_F2},    {"\033[[C", KEY_F3},    {"\033[[D", KEY_F4},
        {"\033[[E", KEY_F5},    {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},
        {"\033[C", KEY_RIGHT},  {"\033[D", KEY_LEFT},   {"\033OA", KEY_UP},
        {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},  {"\033OD", KEY_LEFT},
        {"\033[H", KEY_HOME},   {"\033[F", KEY_END},    {"\033OH", KEY_HOME},
        {"\033OF", KEY_END},    {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},
        {"\033[7~", KEY_HOME},  {"\033[8~", KEY_END},   {"\033[2~", KEY_INS},
        {"\033[3~", KEY_DEL},   {"\033[5~", KEY_PGUP},  {"\033[6~", KEY_PGDN},
        {"\033[Z", KEY_SHIFT_TAB}, {"\033OM", KEY_ENTER},
    };
}

// Starts afresh: pending bytes and remembered mouse buttons are lost. Entries longer than the
// pending limit are left out along with the unsuitable ones.
void kit_decoder_init(KitInputDecoder& d, std::vector<KitKeySequence> sequences, int wait_ms) {
    d = KitInputDecoder{};
    // Sequences that do not begin with ESC (or are empty) would take plain
    // keys away; the table holds escape sequences only.
    for (auto& s : sequences)
        if (s.bytes.size() >= 2 && s.bytes[0] == '\033' && s.bytes.size() <= KIT_DECODER_MAX_PENDING)
            d.sequences.push_back(std::move(s));
    // With a wait of 0, unfinished input is settled at the next decode instead of being held.
    d.wait_ms = wait_ms < 0 ? 0 : wait_ms;
}

// Each batch restarts the wait for the whole buffer. An empty one returns early, so that a read
// without data does not prolong it.
void kit_decoder_feed(KitInputDecoder& d, const unsigned char* bytes, size_t n, int64_t now_ms) {
    if (n == 0) return;
    d.buffer.append(reinterpret_cast<const char*>(bytes), n);
    d.last_byte_ms = now_ms;
}

bool kit_decoder_waiting(const KitInputDecoder& d) {
    return !d.buffer.empty();
}

// How long the caller may sleep before decoding again: -1 when nothing is pending, 0 when the wait
// is over. With the last byte at 1000 and a wait of 50, it gives 30 at 1020 and 0 at 1050, the
// moment kit_decoder_next also counts as timed out.
int kit_decoder_timeout(const KitInputDecoder& d, int64_t now_ms) {
    if (d.buffer.empty()) return -1;
    const int64_t left = d.last_byte_ms + d.wait_ms - now_ms;
    return left <= 0 ? 0 : static_cast<int>(left);
}

namespace {

// EVENT and DROPPED must remove at least one byte, or the loop in kit_decoder_next would not end.
// WAIT must leave the buffer untouched, as decoding starts over from its first byte.
enum class Step {
    EVENT,    // *ev set, bytes consumed
    DROPPED,  // bytes consumed, nothing to report
    WAIT,     // unfinished: wait for more bytes
};

// ASCII maps to itself; the upper half is searched through the display table, so U+00E9 gives
// 0x82. -1 when there is no such character.
int unicode_to_cp437(unsigned cp) {
    if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
    for (int c = 0x80; c < 0x100; ++c)
        if (kit_cp437_to_unicode(static_cast<unsigned char>(c)) == cp) return c;
    return -1;
}

KitEvent key_event(int key) {
    return KitEvent{KIT_EV_KEY, key, 0, 0, 0};
}

// Takes 0-based cells, so a report with a coordinate of 0, which becomes -1, is refused.
bool on_screen(int col, int row) {
    return col >= 0 && row >= 0 && col < KIT_SCREEN_COLS && row < KIT_SCREEN_ROWS;
}

// A wheel report (button code 64 up, 65 down; 66 and 67, a sideways wheel,
// and a release, which wheels do not send, are dropped): the first of
// KIT_WHEEL_LINES arrow keys, the others given by the next calls.
Step wheel(KitInputDecoder& d, int code, bool press, KitEvent* ev) {
    const int which = code & 3;
    if (!press || which > 1) return Step::DROPPED;
    d.wheel_key = which == 0 ? KEY_UP : KEY_DOWN;
    d.wheel_left = KIT_WHEEL_LINES - 1;
    *ev = key_event(d.wheel_key);
    return Step::EVENT;
}

// ESC [ < code ; column ; row (M | m), starting at b[0] == ESC.
Step sgr_mouse(KitInputDecoder& d, bool timed_out, KitEvent* ev) {
    const std::string& b = d.buffer;
    int value[3] = {0, 0, 0};
    int n = 0;
    bool digits = false;
    size_t i = 3;
    for (; i < b.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        if (c >= '0' && c <= '9') {
            if (value[n] < 100000) value[n] = value[n] * 10 + (c - '0');
            digits = true;
        } else if (c == ';' && digits && n < 2) {
            ++n;
            digits = false;
        } else if ((c == 'M' || c == 'm') && digits && n == 2) {
            break;
        } else {
            // a byte that cannot continue the report: the report is dropped
            // and that byte decoded on its own
            d.buffer.erase(0, i);
            return Step::DROPPED;
        }
    }
    if (i >= b.size()) {
        if (!timed_out && b.size() < KIT_DECODER_MAX_PENDING) return Step::WAIT;
        d.buffer.clear();  // its rest never came
        return Step::DROPPED;
    }
    const bool press = b[i] == 'M';
    d.buffer.erase(0, i + 1);
    const int code = value[0], col = value[1] - 1, row = value[2] - 1;
    if (!on_screen(col, row)) return Step::DROPPED;
    if (code & 64) return wheel(d, code, press, ev);
    if (code & 32) {
        *ev = KitEvent{KIT_EV_MOUSE_MOVE, 0, 0, col, row};
        return Step::EVENT;
    }
    const int which = code & 3;
    const int button = which == 0 ? KIT_MOUSE_LEFT : which == 2 ? KIT_MOUSE_RIGHT : 0;
    if (button == 0) return Step::DROPPED;  // the middle button
    *ev = KitEvent{press ? KIT_EV_MOUSE_DOWN : KIT_EV_MOUSE_UP, 0, button, col, row};
    return Step::EVENT;
}

// ESC [ M and three bytes: button code, column, row, each plus 32 (1-based).
Step x10_mouse(KitInputDecoder& d, bool timed_out, KitEvent* ev) {
    const std::string& b = d.buffer;
    if (b.size() < 6) {
        if (!timed_out) return Step::WAIT;
        d.buffer.clear();
        return Step::DROPPED;
    }
    const int code = static_cast<unsigned char>(b[3]) - 32;
    const int col = static_cast<unsigned char>(b[4]) - 33;
    const int row = static_cast<unsigned char>(b[5]) - 33;
    d.buffer.erase(0, 6);
    if (code < 0 || !on_screen(col, row)) return Step::DROPPED;
    if (code & 64) return wheel(d, code, true, ev);
    if (code & 32) {
        *ev = KitEvent{KIT_EV_MOUSE_MOVE, 0, 0, col, row};
        return Step::EVENT;
    }
    const int which = code & 3;
    if (which == 3) {  // a release, of whichever button is down
        const int button = (d.x10_buttons & KIT_MOUSE_LEFT)    ? KIT_MOUSE_LEFT
                           : (d.x10_buttons & KIT_MOUSE_RIGHT) ? KIT_MOUSE_RIGHT
                                                               : 0;
        if (button == 0) return Step::DROPPED;
        d.x10_buttons &= ~button;
        *ev = KitEvent{KIT_EV_MOUSE_UP, 0, button, col, row};
        return Step::EVENT;
    }
    const int button = which == 0 ? KIT_MOUSE_LEFT : which == 2 ? KIT_MOUSE_RIGHT : 0;
    if (button == 0) return Step::DROPPED;
    d.x10_buttons |= button;
    *ev = KitEvent{KIT_EV_MOUSE_DOWN, 0, button, col, row};
    return Step::EVENT;
}

// The length of a whole control sequence at b[0] == ESC that no table
// names (ESC [ parameters, intermediates, final; ESC O and one byte), 0 when
// the bytes are none, -1 when they may still become one.
int generic_sequence(const std::string& b) {
    // A lone ESC may still grow, so only the timeout turns it into the Escape key.
    if (b.size() < 2) return -1;
    if (b[1] == 'O') return b.size() >= 3 ? 3 : -1;
    if (b[1] != '[') return 0;
    // In ESC [ 1 ; 5 A the parameters end before the A, which is the final byte at index 5, so the
    // length is 6.
    size_t i = 2;
    while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
    while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
    if (i >= b.size()) return b.size() < KIT_DECODER_MAX_PENDING ? -1 : 0;
    if (b[i] >= 0x40 && b[i] <= 0x7E) return static_cast<int>(i + 1);
    return 0;
}

// Tries mouse reports first, then the key table, then the general shape of a sequence, and last a
// plain Escape. Mouse reports must come first because their length is not fixed by a table entry.
Step escape(KitInputDecoder& d, bool timed_out, KitEvent* ev) {
    const std::string& b = d.buffer;
    if (b.size() >= 3 && b[1] == '[' && b[2] == '<') return sgr_mouse(d, timed_out, ev);
    if (b.size() >= 3 && b[1] == '[' && b[2] == 'M') return x10_mouse(d, timed_out, ev);
    size_t longest = 0;
    int key = 0;
    bool could_grow = false;
    for (const KitKeySequence& s : d.sequences) {
        if (s.bytes.size() <= b.size()) {
            // The longest entry wins; between equal ones the first in the table.
            if (s.bytes.size() > longest && b.compare(0, s.bytes.size(), s.bytes) == 0) {
                longest = s.bytes.size();
                key = s.key;
            }
        } else if (s.bytes.compare(0, b.size(), b) == 0) {
            // Everything buffered so far is the beginning of a longer entry.
            could_grow = true;
        }
    }
    // "ESC [ <" and "ESC [ M" begin mouse reports
    if (b == "\033[") could_grow = true;
    const int generic = generic_sequence(b);
    // A complete match is used at once unless a longer entry is still possible; then it is held
    // until the timeout decides for the shorter one.
    if (!timed_out && (could_grow || (longest == 0 && generic < 0))) return Step::WAIT;
    if (longest > 0) {
        d.buffer.erase(0, longest);
        *ev = key_event(key);
        return Step::EVENT;
    }
    if (generic > 0) {
        d.buffer.erase(0, static_cast<size_t>(generic));
        // An unknown sequence disappears whole, so its tail does not show up as typed characters.
        return Step::DROPPED;
    }
    // a lone Escape (its rest never came, or what follows starts nothing)
    d.buffer.erase(0, 1);
    *ev = key_event(KEY_ESC);
    // Bytes after the Escape stay buffered: ESC followed by x gives Escape, then x.
    return Step::EVENT;
}

// Decodes one character, whose first byte tells how many must follow. 0xC0, 0xC1 and those above
// 0xF4 cannot begin valid UTF-8.
Step utf8(KitInputDecoder& d, bool timed_out, KitEvent* ev) {
    const std::string& b = d.buffer;
    const int lead = static_cast<unsigned char>(b[0]);
    const int need = lead >= 0xC2 && lead <= 0xDF   ? 1
                     : lead >= 0xE0 && lead <= 0xEF ? 2
                     : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                    : -1;
    if (need < 0) {  // a byte that starts no character
        d.buffer.erase(0, 1);
        return Step::DROPPED;
    }
    // Keeps the payload bits of the lead: five, four or three for one, two or three following
    // bytes. For C3 A9 this is 3, and the loop makes it 3 * 64 + 0x29 = 0xE9.
    unsigned cp = static_cast<unsigned>(lead) & (0x3Fu >> need);
    for (int i = 1; i <= need; ++i) {
        if (static_cast<size_t>(i) >= b.size()) {
            if (!timed_out) return Step::WAIT;
            d.buffer.erase(0, static_cast<size_t>(i));  // its rest never came
            return Step::DROPPED;
        }
        const int c = static_cast<unsigned char>(b[static_cast<size_t>(i)]);
        if (c < 0x80 || c > 0xBF) {
            d.buffer.erase(0, static_cast<size_t>(i));  // broken: c is read on its own
            return Step::DROPPED;
        }
        cp = (cp << 6) | (static_cast<unsigned>(c) & 0x3F);
    }
    d.buffer.erase(0, static_cast<size_t>(need) + 1);
    const int k = unicode_to_cp437(cp);
    // Characters without a CP437 equivalent are swallowed, as a key code could not express them.
    if (k <= 0) return Step::DROPPED;
    *ev = key_event(k);
    return Step::EVENT;
}

}  // namespace

int kit_decoder_next(KitInputDecoder& d, int64_t now_ms, KitEvent* ev) {
    if (d.wheel_left > 0) {
        --d.wheel_left;
        *ev = key_event(d.wheel_key);
        return 1;
    }
    while (!d.buffer.empty()) {
        const bool timed_out = now_ms - d.last_byte_ms >= d.wait_ms;
        const int c = static_cast<unsigned char>(d.buffer[0]);
        Step step;
        if (c == 0x1B) {
            step = escape(d, timed_out, ev);
        } else if (c >= 0x80) {
            step = utf8(d, timed_out, ev);
        } else {
            d.buffer.erase(0, 1);
            if (c == 0) continue;
            const int k = (c == 127 || c == 8) ? KEY_BACKSPACE : (c == '\r' || c == '\n') ? KEY_ENTER : c;
            *ev = key_event(k);
            step = Step::EVENT;
        }
        if (step == Step::EVENT) return 1;
        if (step == Step::WAIT) return 0;
    }
    return 0;
}
