// kit_input.h - the bytes a terminal sends, decoded into kit events.
//
// A pure decoder: bytes go in (kit_decoder_feed), events come out
// (kit_decoder_next), and time is whatever the caller says it is, so every
// rule here can be tested without a terminal or a clock. The terminal
// backend feeds it what it reads and passes the time of its own clock.
//
// What it decodes:
//  - key sequences from a table (ESC [ A, ESC O P, ESC [ 1 5 ~ ...), the
//    longest match winning; a sequence that could still grow waits for its
//    rest up to wait_ms after its last byte, then a lone ESC is Escape;
//  - SGR mouse reports (ESC [ < code ; column ; row M or m) and the older
//    xterm reports (ESC [ M and three bytes), left and right button only;
//    reports outside the 80x25 screen and the middle button are dropped;
//    a turn of the wheel is three Up or Down keys (KIT_WHEEL_LINES), which
//    scroll a list or the viewer by three lines, as the arrows do;
//  - UTF-8 characters, given as their code page 437 byte (a character CP437
//    has not is dropped); a byte that cannot continue a character ends it
//    and is decoded on its own, so a broken character costs only itself;
//  - other control sequences (ESC [ ... final, ESC O x) that are in no table
//    are swallowed whole rather than read as Escape and stray letters;
//  - DEL and BS as Backspace, CR and LF as Enter, NUL dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/kit_backend.h"

struct KitKeySequence {
    std::string bytes;
    int key;  // PC key code (kit.h)
};

struct KitInputDecoder {
    std::vector<KitKeySequence> sequences;
    int wait_ms = 100;       // how long an unfinished sequence waits for its rest
    std::string buffer;      // bytes fed and not decoded yet
    int64_t last_byte_ms = 0;
    int x10_buttons = 0;     // buttons down by the older reports (their release names none)
    int wheel_key = 0;       // KEY_UP or KEY_DOWN still to give for a wheel turn,
    int wheel_left = 0;      // this many times
};

// The lines one turn of the mouse wheel scrolls: it is given as that many
// arrow keys (the window backend does the same).
constexpr int KIT_WHEEL_LINES = 3;

// The sequences common emulators and the Linux console send for the function,
// cursor and editing keys, in both cursor-key modes.
std::vector<KitKeySequence> kit_default_key_sequences();

// Starts a decoder with a table (typically the defaults plus the terminal
// description's own) and the wait for an unfinished sequence.
void kit_decoder_init(KitInputDecoder& d, std::vector<KitKeySequence> sequences, int wait_ms);
// Adds bytes read at now_ms.
void kit_decoder_feed(KitInputDecoder& d, const unsigned char* bytes, size_t n, int64_t now_ms);
// The next event decoded at now_ms: 1 with *ev set, or 0 when the bytes
// held (if any) are an unfinished sequence still within its wait.
int kit_decoder_next(KitInputDecoder& d, int64_t now_ms, KitEvent* ev);
// Whether bytes are held: an unfinished sequence waiting for its rest.
bool kit_decoder_waiting(const KitInputDecoder& d);
// Milliseconds from now_ms until the unfinished sequence held gives up
// waiting (0 when it already has); -1 when nothing is held.
int kit_decoder_timeout(const KitInputDecoder& d, int64_t now_ms);

// The longest unfinished sequence the decoder holds: anything longer is
// decided without waiting for more.
constexpr size_t KIT_DECODER_MAX_PENDING = 32;
