// The terminal's input decoder on its own: bytes in, events out, the time
// given by the test, so the waits for the rest of a sequence are exact.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/kit_input.h"

namespace {

// An event as text, for readable comparisons: "K3B00", "D1@33,9", "U2@0,0", "M@5,5".
std::string show(const KitEvent& ev) {
    char out[40];
    switch (ev.type) {
        case KIT_EV_KEY:
            std::snprintf(out, sizeof out, "K%04X", ev.key);
            break;
        case KIT_EV_MOUSE_DOWN:
            std::snprintf(out, sizeof out, "D%d@%d,%d", ev.button, ev.column, ev.row);
            break;
        case KIT_EV_MOUSE_UP:
            std::snprintf(out, sizeof out, "U%d@%d,%d", ev.button, ev.column, ev.row);
            break;
        case KIT_EV_MOUSE_MOVE:
            std::snprintf(out, sizeof out, "M@%d,%d", ev.column, ev.row);
            break;
        default:
            std::snprintf(out, sizeof out, "?");
    }
    return out;
}

struct Decoder {
    KitInputDecoder d;
    int64_t now = 1000;
    explicit Decoder(int wait_ms = 100) { kit_decoder_init(d, kit_default_key_sequences(), wait_ms); }
    void feed(const std::string& bytes) {
        kit_decoder_feed(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), now);
    }
    // Every event that can be decoded now, joined by blanks.
    std::string take() {
        std::string out;
        KitEvent ev{};
        while (kit_decoder_next(d, now, &ev) == 1) out += (out.empty() ? "" : " ") + show(ev);
        return out;
    }
};

TEST(InputDecoder, BytesOfOneReadGiveKeysCharactersAndMouseEvents) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* events;  // all of them decoded without waiting
    } cases[] = {
        {"letters, Enter, Backspace", "a\rZ\n\x7f\x08", "K0061 K000D K005A K000D K0008 K0008"},
        {"NUL is dropped", std::string("x\0y", 3), "K0078 K0079"},
        {"function keys, both forms", "\033OP\033[21~\033[[A\033[15~", "K3B00 K4400 K3B00 K3F00"},
        {"cursor keys, both modes", "\033[A\033OB\033[C\033OD", "K4800 K5000 K4D00 K4B00"},
        {"editing keys", "\033[H\033[4~\033[5~\033[6~\033[2~\033[3~\033[Z",
         "K4700 K4F00 K4900 K5100 K5200 K5300 K0F00"},
        {"UTF-8 as code page 437", "\xC3\xA9\xE2\x96\x91\xE2\x88\x9A", "K0082 K00B0 K00FB"},
        {"a character CP437 has not is dropped", "\xE2\x82\xACq", "K0071"},
        {"a broken character costs only itself", "\xC3t\x80\xFF\xE2\x96" "e", "K0074 K0065"},
        {"SGR press and release, then a key", "\033[<0;34;10M\033[<0;34;10mx",
         "D1@33,9 U1@33,9 K0078"},
        {"SGR right button, a drag", "\033[<2;1;1M\033[<34;5;6M\033[<2;5;6m",
         "D2@0,0 M@4,5 U2@4,5"},
        {"middle button and off-screen are dropped",
         "\033[<1;3;3M\033[<0;81;3M\033[<0;3;26Mk", "K006B"},
        {"SGR wheel: three arrows a turn, up then down",
         "\033[<64;3;3M\033[<65;3;3Mk", "K4800 K4800 K4800 K5000 K5000 K5000 K006B"},
        {"SGR wheel with Ctrl held, sideways, off-screen, released: only the first",
         "\033[<80;3;3M\033[<66;3;3M\033[<67;3;3M\033[<64;90;3M\033[<64;3;3m",
         "K4800 K4800 K4800"},
        {"older reports: the wheel", "\033[Ma!*\033[M`!*", "K5000 K5000 K5000 K4800 K4800 K4800"},
        {"SGR broken by a letter: the letter is a key", "\033[<0;3Xk", "K0058 K006B"},
        {"older reports: press, release of that button", "\033[M !*\033[M#!*", "D1@0,9 U1@0,9"},
        {"older reports: right button, release with none down",
         "\033[M\"$%\033[M#$%\033[M#$%", "D2@3,4 U2@3,4"},
        {"an unknown control sequence is swallowed whole", "\033[1;5Pa\033[?25hb\033Oxc",
         "K0061 K0062 K0063"},
        {"Escape before a letter is Escape at once", "\033x", "K001B K0078"},
        {"Escape Escape: the first at once", "\033\033", "K001B"},
    };
    for (const Case& c : cases) {
        Decoder d;
        d.feed(c.bytes);
        EXPECT_EQ(d.take(), c.events) << c.name;
    }
}

TEST(InputDecoder, ASequenceSplitAcrossReadsWaitsForItsRestWithinTheWait) {
    // F1 as a slow link delivers it: the Escape, a pause, then the rest.
    struct Case {
        int wait_ms;
        int gap_ms;
        const char* events;
    } cases[] = {
        {100, 40, "K3B00"},           // within the wait: one key
        {100, 99, "K3B00"},           // just within
        {100, 100, "K001B K004F K0050"},  // the wait is over: Escape, then letters
        {600, 300, "K3B00"},          // ESCDELAY=600 waits longer
        {0, 1, "K001B K004F K0050"},  // no wait at all
    };
    for (const Case& c : cases) {
        Decoder d(c.wait_ms);
        d.feed("\033");
        std::string got = d.take();
        if (c.wait_ms > 0) {
            EXPECT_EQ(got, "") << c.wait_ms << "/" << c.gap_ms << ": waits for the rest";
            EXPECT_EQ(kit_decoder_timeout(d.d, d.now), c.wait_ms);
            d.now += c.gap_ms;
            if (c.gap_ms < c.wait_ms) {
                EXPECT_EQ(kit_decoder_timeout(d.d, d.now), c.wait_ms - c.gap_ms);
                d.feed("OP");
                got = d.take();
            } else {
                EXPECT_EQ(kit_decoder_timeout(d.d, d.now), 0);
                got = d.take();
                d.feed("OP");
                got += " " + d.take();
            }
        } else {
            d.now += c.gap_ms;
            d.feed("OP");
            got += " " + d.take();
        }
        EXPECT_EQ(got, c.events) << c.wait_ms << "/" << c.gap_ms;
        EXPECT_FALSE(kit_decoder_waiting(d.d));
        EXPECT_EQ(kit_decoder_timeout(d.d, d.now), -1);
    }
}

TEST(InputDecoder, TheWaitCountsFromTheLastByteAndUnfinishedReportsAreDropped) {
    // A sequence arriving a byte at a time, each within the wait, is whole.
    Decoder d;
    for (char c : std::string("\033[21~")) {
        d.feed(std::string(1, c));
        if (c != '~') {
            EXPECT_EQ(d.take(), "");
        }
        d.now += 80;
    }
    EXPECT_EQ(d.take(), "K4400");
    // Unfinished mouse reports, characters and unknown sequences are dropped
    // once their wait is over; a lone Escape is Escape.
    struct Case {
        std::string bytes;
        const char* events;
    } cases[] = {
        {"\033[<0;12", ""}, {"\033[M !", ""}, {"\xE2\x96", ""}, {"\033", "K001B"},
        {"\033[", "K001B K005B"},  // ESC [ alone: Escape and the bracket, as typed
    };
    for (const Case& c : cases) {
        Decoder e;
        e.feed(c.bytes);
        EXPECT_EQ(e.take(), "") << c.bytes;
        EXPECT_TRUE(kit_decoder_waiting(e.d));
        e.now += 100;
        EXPECT_EQ(e.take(), c.events) << c.bytes;
        e.feed("z");
        EXPECT_EQ(e.take(), "K007A") << c.bytes << ": the next key is whole";
    }
}

TEST(InputDecoder, TheTerminalDescriptionsOwnSequencesAndTheLongestMatchWin) {
    std::vector<KitKeySequence> table = kit_default_key_sequences();
    table.push_back({"\033[11;2~", KEY_F10});  // a description's own (longer than ESC [ 1 1 ~)
    table.push_back({"", KEY_F2});              // empty and non-escape entries are ignored
    table.push_back({"q", KEY_F3});
    KitInputDecoder d;
    kit_decoder_init(d, table, 100);
    const std::string bytes = "\033[11;2~\033[11~q";
    kit_decoder_feed(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0);
    std::string got;
    KitEvent ev{};
    while (kit_decoder_next(d, 0, &ev) == 1) got += show(ev) + " ";
    EXPECT_EQ(got, "K4400 K3B00 K0071 ");
}

}  // namespace
