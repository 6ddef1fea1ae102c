// The Wildcat! record, its keys, packed text, day numbers and keywords.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbsinstall/wildcat.h"
#include "install_records.h"

namespace {

using install_test::entry;

// Packed text the long way round: the 6-bit codes one after the other as a
// string of bits, cut into bytes.
std::vector<uint8_t> pack_by_bits(const std::string& text, int n) {
    std::string bits;
    for (int i = 0; i < n; i++) {
        unsigned char c = i < static_cast<int>(text.size()) ? text[i] : 0;
        if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        // strchr also finds the terminator, so a zero character must not reach it: it would get
        // the alphabet's length as its code instead of 0. A character that is not in the alphabet
        // gets 0 too.
        const char* at = c ? std::strchr(KEY_ALPHABET, c) : nullptr;
        const int code = at ? int(at - KEY_ALPHABET) : 0;
        for (int b = 5; b >= 0; b--) bits += (code >> b & 1) ? '1' : '0';
    }
    while (bits.size() % 24) bits += '0';
    std::vector<uint8_t> out;
    // n characters take 6n bits, rounded up to whole bytes: 5 characters make 30 bits and (15 + 3)
    // / 4 = 4 bytes. The padding to 24 bits above means substr finds eight digits for the last
    // byte as well.
    for (int i = 0; i < (3 * n + 3) / 4; i++) out.push_back(uint8_t(std::stoi(bits.substr(8 * i, 8), nullptr, 2)));
    return out;
}

std::string hex(const uint8_t* p, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// A slot is 11 bytes: a length byte, then room for ten characters.
std::string keyword(const uint8_t* slots, int k) {
    const uint8_t* s = slots + 11 * k;
    return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

// Pads the description to the 60 characters of the record's field, since extract_keywords gets no
// length, and returns the keywords in slot order. The 0xAA fill makes a byte left unwritten show
// up, because unused slots and the tail of a used slot must be zero.
std::vector<std::string> keywords_of(const std::string& description, NoiseList* noise) {
    std::string d = description;
    d.resize(60, ' ');
    uint8_t out[66];
    std::memset(out, 0xAA, sizeof out);
    extract_keywords(d.c_str(), out, true, noise, "W:\\NOWHERE");
    std::vector<std::string> words;
    for (int k = 0; k < 6; k++) {
        if (out[11 * k] == 0) {
            for (int i = 0; i < 11; i++) EXPECT_EQ(out[11 * k + i], 0) << "slot " << k << " not zero";
            continue;
        }
        words.push_back(keyword(out, k));
        for (int i = 1 + out[11 * k]; i < 11; i++) EXPECT_EQ(out[11 * k + i], 0);
    }
    return words;
}

TEST(PackedText, MatchesTheBitStringForEveryLengthAndCharacter) {
    std::string all;
    for (int c = 0; c < 256; c++) all += char(c);
    // Each length is tried at starts 37 apart, so that a character falls on different positions of
    // a packed group. The longest, 129, makes (387 + 3) / 4 = 97 bytes, which fits in out.
    for (int n : {0, 1, 2, 3, 4, 5, 10, 12, 25, 129}) {
        for (size_t from = 0; from + n <= all.size(); from += 37) {
            uint8_t out[100];
            const std::string text = all.substr(from, n);
            ASSERT_EQ(key_pack_text(text.data(), n, out), (3 * n + 3) / 4);
            const auto want = pack_by_bits(text, n);
            EXPECT_EQ(hex(out, int(want.size())), hex(want.data(), int(want.size()))) << "n " << n;
        }
    }
}

TEST(PackedText, LowerCaseAndUnknownCharactersPackLikeTheirStandIns) {
    uint8_t a[9], b[9];
    key_pack_text("readme.txt\0\0", 12, a);
    key_pack_text("README.TXT  ", 12, b);
    EXPECT_EQ(hex(a, 9), hex(b, 9));
    // The literal is split before A because a hex escape takes every hex digit that follows it.
    key_pack_text("`\x7f\xe1" "A", 4, a);
    key_pack_text("   A", 4, b);
    EXPECT_EQ(hex(a, 3), hex(b, 3));
}

// Day 0 is January 1, 1900, and a date that does not exist is stored as 0xFFFF. 03/01/00 is day 31
// + 28 = 59 since 1900 had no leap day, and 01/01/05 is 5 * 365 + 1 = 1826, so year 05 is 1905.
TEST(DayNumbers, ExamplesAndInvalidDates) {
    struct Case {
        const char* date;
        uint16_t days;
    } cases[] = {
        {"12/31/93", 34332}, {"01/01/00", 0},     {"03/01/00", 59},     {"01/01/05", 1826},
        {"02/29/93", 0xFFFF}, {"02/29/96", 35122}, {"03/01/96", 35124 - 1}, {"        ", 0xFFFF},
        {"13/01/93", 0xFFFF}, {"00/10/93", 0xFFFF}, {"04/31/93", 0xFFFF}, {"04/00/93", 0xFFFF},
        {"12/31/99", 36523},
    };
    NoiseList noise = noise_list_builtin();
    for (const Case& c : cases) {
        const CatalogEntry e = entry("UTIL", "A.ZIP", "1", c.date, "x");
        WcFileRecord r;
        wc_fill_record(&r, e, 1, nullptr, &noise, "W:\\");
        EXPECT_EQ(wc_get16(r, WC_OFF_DATE), c.days) << c.date;
    }
    EXPECT_EQ(date_to_days(123193), 34332);
    EXPECT_EQ(date_to_days(-1), -1);
    // A blank is worked out like a digit: it counts as 32 - 48 = -16, so two of them give -160 -
    // 16 = -176.
    EXPECT_EQ(digits_to_int("  ", 2), -176);
    EXPECT_EQ(digits_to_int("93", 2), 93);
}

TEST(CountedStrings, CutToCapacityAndTrailingBlanksDropped) {
    uint8_t b[8];
    std::memset(b, 0xEE, sizeof b);
    // The capacity includes the length byte, so 4 leaves room for three characters, and the fifth
    // byte must keep its 0xEE.
    cstr_to_counted(b, 4, "ABCDEF");
    EXPECT_EQ(hex(b, 5), "03 41 42 43 EE");
    field_to_counted(b, 8, "AB  C   ", 8);
    EXPECT_EQ(hex(b, 7), "05 41 42 20 20 43 EE");
    field_to_counted(b, 8, "        ", 8);
    EXPECT_EQ(b[0], 0);
    uint8_t be[6];
    put_be16(be, 0x1234);
    put_be32(be + 2, 0x89ABCDEF);
    EXPECT_EQ(hex(be, 6), "12 34 89 AB CD EF");
}

TEST(Record, FieldsAtTheirOffsets) {
    const std::string desc60 = "A description of exactly sixty characters that ends in lettX";
    ASSERT_EQ(desc60.size(), 60u);
    CatalogEntry e = entry("UTIL", "readme.txt", "   12345", "12/31/93", desc60.c_str());
    NoiseList noise = noise_list_builtin();
    WcFileRecord r;
    // The 0x55 fill shows that wc_fill_record clears the record itself; a caller need not do it
    // first.
    std::memset(r.bytes, 0x55, sizeof r.bytes);
    wc_fill_record(&r, e, 3, "D:\\UTIL", &noise, "W:\\");
    EXPECT_EQ(wc_get32(r, 0), 0u);
    EXPECT_EQ(wc_get32(r, WC_OFF_SIZE), 12345u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.bytes + 9), r.bytes[8]), "readme.txt");
    EXPECT_EQ(r.bytes[8], 10);
    EXPECT_EQ(wc_get16(r, WC_OFF_DATE), 34332);
    EXPECT_EQ(r.bytes[48], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.bytes + 49), 5), "ORV-3");
    EXPECT_EQ(r.bytes[74], 60);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.bytes + 75), 60), desc60);
    EXPECT_EQ(wc_get16(r, WC_OFF_FLAGS), 0x20);
    EXPECT_EQ(wc_get16(r, WC_OFF_AREA), 3);
    // The one-letter word A gives no keyword, and DESCRIPTION is cut to the ten characters a slot
    // holds.
    EXPECT_EQ(keyword(r.bytes + 145, 0), "DESCRIPTIO");
    EXPECT_EQ(r.bytes[211], 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.bytes + 212), 7), "D:\\UTIL");
    EXPECT_EQ(r.bytes[291], 0x23);
    EXPECT_EQ(r.bytes[292], 0x01);
    // Everything not named is zero.
    for (int i : {21, 35, 38, 41, 42, 47, 135, 136, 139, 142, 278, 290, 293, 296}) EXPECT_EQ(r.bytes[i], 0) << i;

    e = entry("UTIL", "B.ZIP", "0", "01/01/00", "ends in blanks   ");
    // The same record is filled again without a CD directory, so the flag and the path of the
    // first fill must be gone.
    wc_fill_record(&r, e, 1, nullptr, &noise, "W:\\");
    EXPECT_EQ(r.bytes[74], 14);
    EXPECT_EQ(wc_get16(r, WC_OFF_FLAGS), 0);
    for (int i = 211; i < 278; i++) EXPECT_EQ(r.bytes[i], 0);
}

TEST(Keys, TheElevenSlots) {
    CatalogEntry e = entry("UTIL", "readme.txt", "100", "12/31/93", "Zipper tool, fast");
    NoiseList noise = noise_list_builtin();
    WcFileRecord r;
    wc_fill_record(&r, e, 3, nullptr, &noise, "W:\\");
    uint8_t k[WC_KEY_BUFFER];
    const auto name = pack_by_bits("README.TXT", 12);

    ASSERT_EQ(wc_build_key(r, 1, k), 9);
    EXPECT_EQ(hex(k, 10), hex(name.data(), 9) + " 00");
    uint8_t probe[10];
    wc_name_key(e.name, probe);
    EXPECT_EQ(hex(probe, 10), hex(k, 10)) << "the look-up key equals key 1";

    ASSERT_EQ(wc_build_key(r, 2, k), 11);
    // The area number goes in high byte first, before the packed name, so keys compared byte by
    // byte sort by area.
    EXPECT_EQ(hex(k, 2), "00 03");
    EXPECT_EQ(hex(k + 2, 9), hex(name.data(), 9));

    ASSERT_EQ(wc_build_key(r, 3, k), 8);
    // Area 3, then day 34332 = 0x861C, both high byte first, then four zero bytes to make up the
    // length of 8.
    EXPECT_EQ(hex(k, 9), "00 03 86 1C 00 00 00 00 00");

    ASSERT_EQ(wc_build_key(r, 4, k), 10);
    EXPECT_EQ(k[0], '0');
    EXPECT_EQ(hex(k + 1, 9), hex(name.data(), 9));

    ASSERT_EQ(wc_build_key(r, 5, k), 19);
    const auto orv = pack_by_bits("ORV-3", 25);
    EXPECT_EQ(hex(k, 19), hex(orv.data(), 19));

    // Two keywords: ZIPPER and TOOL... and FAST: three.
    const char* words[] = {"ZIPPER", "TOOL", "FAST"};
    for (int slot = 6; slot <= 11; slot++) {
        const int len = wc_build_key(r, slot, k);
        // Slots 6 to 11 take one keyword each. A slot without a keyword returns 0, which tells
        // callers to add no key for it.
        if (slot - 6 < 3) {
            ASSERT_EQ(len, 8) << slot;
            const auto want = pack_by_bits(words[slot - 6], 10);
            EXPECT_EQ(hex(k, 8), hex(want.data(), 8));
        } else {
            EXPECT_EQ(len, 0) << slot;
            EXPECT_EQ(k[0], 0);
        }
    }
    EXPECT_EQ(wc_build_key(r, 0, k), 0);
    EXPECT_EQ(wc_build_key(r, 12, k), 0);
    // Slots 1 to 5 each have an index of their own, while the six keyword slots share index 6.
    for (int slot = 1; slot <= 11; slot++) EXPECT_EQ(wc_key_index(slot), slot < 6 ? slot : 6);

    // Area 300: the high byte leads keys 2 and 3.
    wc_fill_record(&r, e, 300, nullptr, &noise, "W:\\");
    wc_build_key(r, 3, k);
    EXPECT_EQ(hex(k, 4), "01 2C 86 1C");
}

TEST(Keywords, ExamplesWithTheBuiltInAndAFileList) {
    struct Case {
        const char* noise_file;  // nullptr: built-in
        std::string description;
        std::vector<std::string> want;
    } cases[] = {
        {nullptr, "A utility for the IBM PC, version 2.0", {"UTILITY", "THE", "IBM", "PC", "VERSION"}},
        {"THE\nSHARE*\n", "A utility for the IBM PC, version 2.0", {"UTILITY", "FOR", "IBM", "PC", "VERSION"}},
        {"THE\nSHARE*\n", "SHAREWARE utility, share it", {"UTILITY", "IT"}},
        {"the\nshare*\n", "Share it", {"IT"}},
        {nullptr, "Extraordinarily fast", {"EXTRAORDIN", "FAST"}},
        {nullptr, "Abcdefghijklmn.op", {"ABCDEFGHIJ", "OP"}},
        {nullptr, "one two three four five six seven", {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX"}},
        {nullptr, "", {}},
        {nullptr, "game game", {"GAME", "GAME"}},
        {nullptr, "caf\x82 au lait\xff" "x", {"CAF", "AU", "LAIT"}},
        {"", "this is for an OR", {"THIS", "IS", "FOR", "AN", "OR"}},
        {"*\n", "nothing at all", {}},
    };
    for (const Case& c : cases) {
        // A null noise_file means the built-in list, an empty string a list with no entries. A
        // list from a file replaces the built-in one, so FOR comes back with the THE and SHARE*
        // list, and a trailing * matches any ending: SHARE* drops both SHAREWARE and SHARE.
        NoiseList noise = c.noise_file ? noise_list_from_text(c.noise_file) : noise_list_builtin();
        EXPECT_EQ(keywords_of(c.description, &noise), c.want) << c.description;
    }
    // Without length bytes the characters start at the slot.
    NoiseList noise = noise_list_builtin();
    std::string d = "Chess game";
    d.resize(60, ' ');
    uint8_t out[66];
    extract_keywords(d.c_str(), out, false, &noise, "W:\\");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "CHESS");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 11), 4), "GAME");
    // GAME takes bytes 11 to 14, and the zero after it is what marks its end here.
    EXPECT_EQ(out[15], 0);
}

TEST(NoiseList, FileTextIsReadWithBoundedLines) {
    const std::string long_line(200, 'q');
    NoiseList n = noise_list_from_text("one\r\n\n" + long_line + "\ntail\x01");
    ASSERT_FALSE(n.data.empty());
    EXPECT_EQ(n.data.back(), 0);
    std::vector<std::string> entries;
    // Entries are stored as counted strings with a zero length byte at the end: ONE is at 0, the
    // cut line at 4 and TAIL at 4 + 1 + 127 = 132.
    for (size_t at = 0; n.data[at] != 0; at += 1 + n.data[at])
        entries.emplace_back(reinterpret_cast<char*>(n.data.data() + at + 1), n.data[at]);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "ONE");
    EXPECT_EQ(entries[1], std::string(127, 'Q'));
    EXPECT_EQ(entries[2], "TAIL");
    EXPECT_EQ(noise_list_from_text("").data, std::vector<uint8_t>{0});
    EXPECT_TRUE(noise_list_match(n, "TAIL", 4));
    EXPECT_FALSE(noise_list_match(n, "TAI", 3));
    EXPECT_FALSE(noise_list_match(noise_list_builtin(), "FO", 2));
    EXPECT_TRUE(noise_list_match(noise_list_builtin(), "AN", 2));
}

}  // namespace
