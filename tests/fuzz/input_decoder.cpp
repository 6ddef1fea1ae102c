// input_decoder.cpp - robustness target for the terminal's input decoder
// (kit_input.h). Input: a byte that seeds how the rest is cut into reads,
// how far apart in time the reads come and how long the decoder waits, then
// the bytes as they may come from a terminal. Checks
// what holds for every input: every event is a key the kit knows or a mouse
// event on the 80x25 screen, what is held back is never more than one
// unfinished sequence, and once the wait is over every byte is decided.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kit/kit.h"
#include "kit/kit_input.h"

namespace {

#define CHECK(cond, what)                                        \
    do {                                                         \
        if (!(cond)) {                                           \
            std::fprintf(stderr, "input_decoder: %s\n", what);   \
            std::abort();                                        \
        }                                                        \
    } while (0)

void check_event(const KitEvent& ev) {
    if (ev.type == KIT_EV_KEY) {
        CHECK(ev.key > 0 && ev.key <= 0xFFFF, "key code out of range");
        CHECK(ev.key < 0x100 || (ev.key & 0xFF) == 0, "extended key with a character byte");
        return;
    }
    CHECK(ev.type == KIT_EV_MOUSE_DOWN || ev.type == KIT_EV_MOUSE_UP ||
              ev.type == KIT_EV_MOUSE_MOVE,
          "unknown event type");
    CHECK(ev.column >= 0 && ev.column < KIT_SCREEN_COLS && ev.row >= 0 &&
              ev.row < KIT_SCREEN_ROWS,
          "mouse event off the screen");
    if (ev.type != KIT_EV_MOUSE_MOVE)
        CHECK(ev.button == KIT_MOUSE_LEFT || ev.button == KIT_MOUSE_RIGHT, "unknown button");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    unsigned seed = data[0];
    ++data;
    --size;
    KitInputDecoder d;
    const int wait_ms = static_cast<int>(seed % 4) * 50;  // 0, 50, 100, 150
    kit_decoder_init(d, kit_default_key_sequences(), wait_ms);
    int64_t now = 0;
    size_t at = 0;
    size_t events = 0;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        size_t n = 1 + (seed >> 16) % 7;
        if (n > size - at) n = size - at;
        kit_decoder_feed(d, data + at, n, now);
        at += n;
        KitEvent ev{};
        while (kit_decoder_next(d, now, &ev) == 1) {
            check_event(ev);
            ++events;
        }
        CHECK(d.buffer.size() <= KIT_DECODER_MAX_PENDING, "more held back than one sequence");
        const int left = kit_decoder_timeout(d, now);
        CHECK(left <= wait_ms, "a wait longer than the decoder's");
        CHECK((left < 0) == !kit_decoder_waiting(d), "timeout and waiting disagree");
        now += static_cast<int64_t>((seed >> 8) % 3) * wait_ms / 2;
    }
    // the wait over, nothing stays undecided
    now += wait_ms;
    KitEvent ev{};
    while (kit_decoder_next(d, now, &ev) == 1) {
        check_event(ev);
        CHECK(++events <= size + 1, "more events than bytes");
    }
    CHECK(!kit_decoder_waiting(d), "bytes still held after the wait");
    CHECK(d.wheel_left == 0, "arrow keys of a wheel turn still held");
    CHECK(events <= size, "more events than bytes");
    return 0;
}
