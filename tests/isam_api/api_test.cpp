// The engine interface: the entry and exit checks, the edge cases of each
// operation and the status codes they give.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "host/host.h"
#include "isam/check.h"
#include "isam/isam.h"

namespace {

// Record length in bytes for the files the fixture makes. The buffers handed to the record calls
// and the expected offsets derive from it, for example record 7 at byte 7 * 40 = 280.
constexpr int32_t R = 40;

// A key buffer: the engine takes exactly key-length bytes, so short texts are
// zero padded (embedded zero bytes are kept).
struct Key {
    // Longer than both key lengths used here (6 and 4), so whatever follows a short text is
    // defined zero bytes, not stray memory.
    char b[32] = {};
    // Lets a K("...") temporary go straight into a call as its key argument. The pointer is good
    // until the end of that full expression, so it must not be stored.
    operator const char*() const { return b; }
};
// N counts the literal's closing zero, so N - 1 bytes are copied: for "A\0\0B" N is 5 and all four
// key bytes arrive, where strlen would have stopped after the "A". The text must fit in the 32
// bytes, as the copy has no bound of its own.
template <size_t N>
Key K(const char (&s)[N]) {
    Key k;
    std::memcpy(k.b, s, N - 1);
    return k;
}

// Gives each test a started engine and a newly made, open file with two indexes. A test may close
// and reopen f, or end the engine, as long as it leaves f either null or open, or a handle the
// engine still can look up in TearDown.
class Api : public testing::Test {
  protected:
    TempDir dir{"isam", memory_or_temp_dir()};
    std::string base;
    // Closing through &f sets it back to null, which TearDown relies on to know that there is
    // nothing left to close.
    IsamFile* f = nullptr;

    // A fatal failure here makes the test framework skip the test body but still run TearDown,
    // which is why TearDown has to cope with a null f.
    void SetUp() override {
        base = (dir / "API").string();
        ASSERT_NE(isam_init(0, 0x8000), 0u);
        // Key 1: 6 bytes unique; key 2: 4 bytes with duplicates.
        const IsamKeySpec keys[2] = {{6, 0}, {4, 1}};
        ASSERT_EQ(isam_make_file(base.c_str(), R, 2, keys), 0);
        ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
    }
    // The order matters. A write fault left armed by a test that stopped at an ASSERT would make
    // the close fail, so it is cleared first. The engine is ended last, because otherwise the next
    // isam_init would report ISAM_ALREADY_STARTED.
    void TearDown() override {
        host_fault_clear();
        if (f != nullptr && isam_is_open_quiet(f)) isam_close_file(&f);
        isam_exit();
    }
    // Adds a zero-padded record and returns the number the engine chose, counting from 1 in a new
    // file. It uses EXPECT because the ASSERT macros need a function returning void. The text must
    // not be longer than R.
    int32_t add_record(const char* text) {
        std::vector<uint8_t> rec(R, 0);
        std::memcpy(rec.data(), text, std::strlen(text));
        int32_t n = 0;
        EXPECT_EQ(isam_add_record(f, &n, rec.data()), 0);
        return n;
    }
    // Reads the record back as text up to its first zero byte, so the stored text has to be
    // shorter than R.
    std::string record(int32_t n) {
        std::vector<char> rec(R, 0);
        EXPECT_EQ(isam_get_record(f, n, rec.data(), false), 0);
        return std::string(rec.data());
    }
    // Reads the file by path, past the engine, so it sees what has been written out and not what
    // the engine may still hold. A file that cannot be opened gives an empty result.
    std::vector<char> file_bytes(const std::string& path) {
        FILE* fp = std::fopen(path.c_str(), "rb");
        std::vector<char> b;
        if (fp == nullptr) return b;
        // An int, not a char, so that a 0xFF byte in the file is not mistaken for EOF.
        int c;
        while ((c = std::fgetc(fp)) != EOF) b.push_back(char(c));
        std::fclose(fp);
        return b;
    }
};

// Does without the fixture because the engine must be stopped. The handle is null as well, so the
// results also show that the started check comes before the handle check: ISAM_NOT_STARTED, not
// ISAM_BAD_HANDLE.
TEST(ApiStopped, EveryOperationBeforeTheStartGivesNotStarted) {
    IsamFile* f = nullptr;
    int32_t n = 0;
    char key[32] = "K";
    EXPECT_EQ(isam_open_file(&f, "/tmp/none"), ISAM_NOT_STARTED);
    EXPECT_EQ(isam_exit(), ISAM_NOT_STARTED);
    EXPECT_EQ(isam_find_key(f, 1, &n, key), ISAM_NOT_STARTED);
    // A call that returns a count has no room for a status, so it gives 0 and the reason has to be
    // read from IsamStatus.
    EXPECT_EQ(isam_key_count(f), 0);
    EXPECT_EQ(IsamStatus, ISAM_NOT_STARTED);
    EXPECT_EQ(isam_make_file("/tmp/none", 30, 0, nullptr), ISAM_NOT_STARTED);
    EXPECT_EQ(isam_flush_all(), ISAM_NOT_STARTED);
    isam_probe();
    EXPECT_EQ(IsamStatus, ISAM_NOT_STARTED);
    EXPECT_EQ(isam_status_class(), ISAM_CLASS_OTHER);  // works while stopped
}

// A return of 0 from isam_init means failure, with the reason in IsamStatus. The two refused
// starts come first and must leave the engine stopped, or the good start after them would be
// refused as a second one.
TEST(ApiStart, PageRequestsAndASecondStart) {
    // 0x8000 asks for exactly 8; 5 is below the minimum.
    EXPECT_EQ(isam_init(0, 5), 0u);
    EXPECT_EQ(IsamStatus, ISAM_NO_BUFFERS);
    EXPECT_EQ(isam_init(3, 20), 0u);
    EXPECT_EQ(IsamStatus, ISAM_NET_START_FAILED);
    const uint32_t got = isam_init(0, 0x8000);
    // The page count is in the low 16 bits of the result, so the rest is masked off before
    // comparing.
    EXPECT_EQ(got & 0xFFFF, 8u);
    EXPECT_EQ(isam_init(0, 0x8000), 0u);
    EXPECT_EQ(IsamStatus, ISAM_ALREADY_STARTED);
    EXPECT_EQ(isam_network_mode(), 0);  // still started as before
    EXPECT_EQ(isam_exit(), 0);
    EXPECT_EQ(isam_exit(), ISAM_NOT_STARTED);
}

TEST_F(Api, HandlesThatAreNullClosedOrForeignAreRefused) {
    // Keeps the old address, since the close below sets f itself to null and the stale handle
    // could not be tried otherwise.
    IsamFile* copy = f;
    int32_t n = 0;
    char key[32] = "K";
    EXPECT_EQ(isam_find_key(nullptr, 1, &n, key), ISAM_BAD_HANDLE);
    // A pointer that is no open file is looked up, never read through.
    alignas(8) char foreign[4096] = {};
    EXPECT_EQ(isam_key_count(reinterpret_cast<IsamFile*>(foreign)), 0);
    EXPECT_EQ(IsamStatus, ISAM_BAD_HANDLE);
    EXPECT_FALSE(isam_is_open(foreign));
    EXPECT_TRUE(isam_is_open(f));
    ASSERT_EQ(isam_close_file(&f), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(isam_find_key(copy, 1, &n, key), ISAM_BAD_HANDLE);  // freed: under ASan too
    EXPECT_EQ(isam_add_key(copy, 1, 1, key), ISAM_BAD_HANDLE);
    // Closing a handle that is not open has its own status, apart from the ISAM_BAD_HANDLE the
    // other operations give for the same pointer.
    EXPECT_EQ(isam_close_file(&copy), ISAM_CLOSE_NOT_OPEN);
    EXPECT_FALSE(isam_is_open(copy));
}

// The file has two indexes, so 1 and 2 are the valid key numbers and 0, 3 and -1 all fall outside.
TEST_F(Api, EntryCheckRefusesBadKeyNumbersAndWritesOnReadOnlyFiles) {
    int32_t n = add_record("r1");
    char key[8] = "ABC";
    EXPECT_EQ(isam_add_key(f, 0, n, key), ISAM_BAD_KEY_NUMBER);
    EXPECT_EQ(isam_add_key(f, 3, n, key), ISAM_BAD_KEY_NUMBER);
    EXPECT_EQ(isam_find_key(f, -1, &n, key), ISAM_BAD_KEY_NUMBER);
    EXPECT_EQ(isam_used_keys(f, 3), 0);
    EXPECT_EQ(IsamStatus, ISAM_BAD_KEY_NUMBER);
    ASSERT_EQ(isam_close_file(&f), 0);
    // Read-only is a property of the open, so the file has to be closed and opened again. Record
    // 1, added before, must still be readable at the end.
    ASSERT_EQ(isam_open_file(&f, base.c_str(), {.read_only = true}), 0);
    EXPECT_EQ(isam_add_key(f, 1, 1, key), ISAM_READ_ONLY);
    EXPECT_EQ(isam_add_record(f, &n, "x"), ISAM_READ_ONLY);
    EXPECT_EQ(isam_delete_record(f, 1), ISAM_READ_ONLY);
    EXPECT_EQ(isam_put_record(f, 1, "x", false), ISAM_READ_ONLY);
    EXPECT_EQ(isam_clear_index(f, 1), ISAM_READ_ONLY);
    EXPECT_EQ(record(1), "r1");  // reading works
}

TEST_F(Api, PutRecordRefusesNumberZeroAndNumbersAboveTheSlots) {
    const int32_t n = add_record("first");
    // Brings the data file up to date on disk first. Without this, a later write of the pending
    // record could make the before and after bytes differ although the refused puts wrote nothing.
    ASSERT_EQ(isam_flush(f), 0);
    const std::vector<char> before = file_bytes(base + ".DAT");
    char rec[R] = "other";
    EXPECT_EQ(isam_put_record(f, 0, rec, false), ISAM_RECORD_ZERO);
    EXPECT_EQ(isam_put_record(f, n + 1, rec, false), ISAM_BAD_RECORD_NUMBER);
    EXPECT_EQ(isam_put_record(f, -3, rec, false), ISAM_BAD_RECORD_NUMBER);
    EXPECT_EQ(file_bytes(base + ".DAT"), before);
    EXPECT_EQ(isam_put_record(f, n, rec, false), 0);
    EXPECT_EQ(record(n), "other");
    // Reading past the end is a short read.
    EXPECT_EQ(isam_get_record(f, n + 5, rec, false), ISAM_SHORT_READ);
}

// The numbers are a = 1 and b = 2. After a is deleted one record is used and one free, yet the
// length is 3, because slot 0 counts too and a freed slot stays in the file.
TEST_F(Api, RecordDeletesAreRangeCheckedAndAFreeRecordIsNotFreedTwice) {
    const int32_t a = add_record("a"), b = add_record("b");
    EXPECT_EQ(isam_delete_record(f, 0), ISAM_BAD_RECORD_NUMBER);
    EXPECT_EQ(isam_delete_record(f, b + 1), ISAM_BAD_RECORD_NUMBER);
    EXPECT_EQ(isam_delete_record(f, a), 0);
    EXPECT_EQ(isam_delete_record(f, a), ISAM_BAD_RECORD_NUMBER);
    EXPECT_EQ(isam_used_records(f), 1);
    EXPECT_EQ(isam_free_records(f), 1);
    EXPECT_EQ(isam_file_length(f), 3);
    EXPECT_EQ(isam_first_free_record(f), a);
    EXPECT_EQ(isam_next_free_record(f), b + 1);
    // The freed slot is used again before the file grows, so the new record gets number 1 and not
    // 3.
    EXPECT_EQ(add_record("c"), a);
}

TEST_F(Api, AddKeyTakesKeysUpToTheKeyLength) {
    const int32_t n = add_record("r");
    EXPECT_EQ(isam_add_key(f, 1, n, K("ABCDEFG")), ISAM_KEY_TOO_LONG);  // 7 > 6
    EXPECT_EQ(isam_add_key(f, 1, n, K("ABCDEF")), 0);                   // exactly 6
    EXPECT_EQ(isam_add_key(f, 1, n, K("ABCDEF")), ISAM_KEY_EXISTS);
    EXPECT_EQ(isam_add_key(f, 1, n + 1, K("ABCDEF\0\0")), ISAM_KEY_EXISTS);  // unique: any record
    EXPECT_EQ(isam_add_key(f, 2, n, K("KW")), 0);
    EXPECT_EQ(isam_add_key(f, 2, n, K("KW")), ISAM_KEY_EXISTS);  // same key and record
    // With duplicates allowed, an entry is the key together with its record, so the right key with
    // the wrong record matches nothing. The unique index below ignores the record and deletes by
    // key alone.
    EXPECT_EQ(isam_delete_key(f, 2, n + 1, K("KW")), ISAM_ENTRY_NOT_FOUND);
    EXPECT_EQ(isam_delete_key(f, 2, n, K("KW")), 0);
    EXPECT_EQ(isam_delete_key(f, 1, 99, K("ABCDEF")), 0);  // unique: the record is not compared
    EXPECT_EQ(isam_used_keys(f, 1), 0);
}

TEST_F(Api, FindKeyComparesExactlyTheKeyLength) {
    // Makes records 1 to 8, so the record numbers used in the entries below belong to real
    // records.
    for (int i = 0; i < 8; ++i) add_record("r");
    // Duplicates: the lowest record of the key comes first.
    EXPECT_EQ(isam_add_key(f, 2, 7, K("DUP")), 0);
    EXPECT_EQ(isam_add_key(f, 2, 3, K("DUP")), 0);
    EXPECT_EQ(isam_add_key(f, 2, 5, K("DUP")), 0);
    int32_t n = -1;
    EXPECT_EQ(isam_find_key(f, 2, &n, K("DUP")), 0);
    EXPECT_EQ(n, 3);
    // Four key bytes and a terminator. The steps that follow go on from the position that
    // isam_find_key left at record 3.
    char buf[5] = "DUP";
    EXPECT_EQ(isam_next_key(f, 2, &n, buf), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(isam_next_key(f, 2, &n, buf), 0);
    EXPECT_EQ(n, 7);
    // A key that matches only as a prefix is not found.
    EXPECT_EQ(isam_find_key(f, 2, &n, K("DU")), ISAM_KEY_NOT_FOUND);
    // A failed find also sets the record number to 0, so a caller does not go on with the 7 from
    // the step before.
    EXPECT_EQ(n, 0);
    // Keys holding zero bytes: "A\0\0B" is not "A\0\0C".
    EXPECT_EQ(isam_add_key(f, 2, 2, K("A\0\0C")), 0);
    // The two keys differ in their fourth byte, behind two zeros. A comparison that stopped at the
    // first zero would take them for equal.
    EXPECT_EQ(isam_find_key(f, 2, &n, K("A\0\0B")), ISAM_KEY_NOT_FOUND);
    EXPECT_EQ(isam_find_key(f, 2, &n, K("A\0\0C")), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(isam_status_class(), ISAM_CLASS_OK);
    EXPECT_EQ(isam_find_key(f, 1, &n, K("NONE")), ISAM_KEY_NOT_FOUND);
    EXPECT_EQ(isam_status_class(), ISAM_CLASS_ABSENT);
}

// With "BB", "DD" and "FF" on records 1, 2 and 3, probes between, on and beyond the entries show
// which way each search goes and whether it accepts an equal key.
TEST_F(Api, SearchingAndSteppingAroundTheEnds) {
    for (int i = 0; i < 4; ++i) add_record("r");
    const Key keys[] = {K("BB"), K("DD"), K("FF")};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(isam_add_key(f, 1, i + 1, keys[i]), 0);
    int32_t n = 0;
    // Six key bytes and one more that stays zero, so the key the engine writes back can be
    // compared as a string.
    char b[7] = {};
    // An index never positioned steps to its first or last entry.
    EXPECT_EQ(isam_prev_key(f, 1, &n, b), 0);
    EXPECT_STREQ(b, "FF");
    EXPECT_EQ(isam_next_key(f, 1, &n, b), ISAM_AT_LAST);
    EXPECT_EQ(isam_prev_key(f, 1, &n, b), 0);  // stepping off the end leaves no position
    EXPECT_STREQ(b, "FF");
    // The probe texts set with strcpy all have two letters, so the zero padding behind them stays
    // in place and the engine sees a proper short key.
    std::strcpy(b, "CC");
    EXPECT_EQ(isam_search_key(f, 1, &n, b), 0);
    EXPECT_STREQ(b, "DD");
    std::strcpy(b, "GG");
    EXPECT_EQ(isam_search_key(f, 1, &n, b), ISAM_NO_KEY_AT_OR_ABOVE);
    std::strcpy(b, "CC");
    EXPECT_EQ(isam_find_key_dir(f, 1, &n, b, 0), ISAM_NO_EXACT_MATCH);
    // The same probe as above with direction -1 instead of 0: where no exact match exists it
    // settles for the next lower entry, so "CC" gives "BB".
    EXPECT_EQ(isam_find_key_dir(f, 1, &n, b, -1), 0);
    EXPECT_STREQ(b, "BB");
    std::strcpy(b, "AA");
    EXPECT_EQ(isam_find_key_dir(f, 1, &n, b, -1), ISAM_AT_FIRST);
    std::strcpy(b, "ZZ");
    EXPECT_EQ(isam_find_key_or_prev(f, 1, &n, b), 0);
    EXPECT_STREQ(b, "FF");
    std::strcpy(b, "DD");
    // Looks strictly below the given key: "DD" is in the index and still gives "BB", and "BB", the
    // lowest entry, gives ISAM_NO_KEY_BELOW.
    EXPECT_EQ(isam_search_key_prev(f, 1, &n, b), 0);
    EXPECT_STREQ(b, "BB");
    std::strcpy(b, "ZZ");
    EXPECT_EQ(isam_search_key_prev(f, 1, &n, b), 0);
    EXPECT_STREQ(b, "FF");
    std::strcpy(b, "BB");
    EXPECT_EQ(isam_search_key_prev(f, 1, &n, b), ISAM_NO_KEY_BELOW);
    // Next distinct: "DD" becomes "DD\x01"; the full-length "FFFFF\xFF" carries.
    std::strcpy(b, "DD");
    EXPECT_EQ(isam_next_distinct_key(f, 1, &n, b), 0);
    EXPECT_STREQ(b, "FF");
    std::strcpy(b, "FF");
    EXPECT_EQ(isam_next_distinct_key(f, 1, &n, b), ISAM_NO_KEY_ABOVE);
    // The highest possible 6-byte key. The carry runs out of the front, so there is no greater key
    // to search for and the result must be the same as at the end of the index.
    std::memcpy(b, "\xFF\xFF\xFF\xFF\xFF\xFF", 6);
    EXPECT_EQ(isam_next_distinct_key(f, 1, &n, b), ISAM_NO_KEY_ABOVE);
    EXPECT_TRUE(isam_key_exists(f, 1, 2, K("DD")));
    // The record counts even in a unique index here: "DD" belongs to record 2, so asking with
    // record 3 is false.
    EXPECT_FALSE(isam_key_exists(f, 1, 3, K("DD")));
    EXPECT_FALSE(isam_key_exists(f, 1, 2, K("D")));
}

TEST_F(Api, PositionLostAfterAChangeIsFoundAgainUnlessReFindingIsOff) {
    for (int i = 0; i < 4; ++i) add_record("r");
    // All three keys may point to record 1, since it is the keys that must be unique, not the
    // records.
    for (const Key& k : {K("A"), K("C"), K("E")}) ASSERT_EQ(isam_add_key(f, 1, 1, k), 0);
    int32_t n = 0;
    char b[7] = {};
    ASSERT_EQ(isam_next_key(f, 1, &n, b), 0);  // "A"
    ASSERT_EQ(isam_delete_key(f, 1, 1, K("A")), 0);
    ASSERT_EQ(isam_add_key(f, 1, 1, K("B")), 0);
    EXPECT_EQ(isam_next_key(f, 1, &n, b), 0);  // first entry above "A"
    EXPECT_STREQ(b, "B");
    EXPECT_EQ(isam_get_key_flag(f, 1), 1);
    ASSERT_EQ(isam_set_key_flag(f, 1, 0), 0);
    // The entry "B" that the position stands on is untouched, but adding to the index is enough to
    // lose the position, and with the flag at 0 neither direction looks it up again.
    ASSERT_EQ(isam_add_key(f, 1, 1, K("D")), 0);
    EXPECT_EQ(isam_next_key(f, 1, &n, b), ISAM_NEXT_POSITION_LOST);
    EXPECT_EQ(isam_prev_key(f, 1, &n, b), ISAM_PREV_POSITION_LOST);
    // Forgets the lost position, so the next step starts from the first entry as on an index never
    // positioned.
    EXPECT_EQ(isam_clear_key(f, 1), 0);
    EXPECT_EQ(isam_next_key(f, 1, &n, b), 0);
    EXPECT_STREQ(b, "B");
}

TEST_F(Api, PositionalHelpersAndTheirLimits) {
    int32_t n = 0, pos = -1;
    char b[7] = {};
    EXPECT_EQ(isam_key_position(f, 1, &pos, 100, K("A"), 0), ISAM_POSITION_EMPTY);
    EXPECT_EQ(isam_key_at_fraction(f, 1, 0, 10, b, &n), ISAM_FRACTION_EMPTY);
    for (int i = 0; i < 300; ++i) {
        add_record("r");
        char k[7];
        // Five digits and the terminator fill the six key bytes. The leading zeros make text order
        // equal to number order, so the key for i is entry i counted from 0.
        std::snprintf(k, sizeof k, "%05d", i);
        ASSERT_EQ(isam_add_key(f, 1, i + 1, k), 0);
    }
    EXPECT_EQ(isam_key_position(f, 1, &pos, 0, K("00100"), 0), ISAM_POSITION_RANGE);
    EXPECT_EQ(isam_key_at_fraction(f, 1, 0, 0, b, &n), ISAM_FRACTION_RANGE);
    EXPECT_EQ(isam_key_at_fraction(f, 1, 11, 10, b, &n), ISAM_FRACTION_RANGE);
    int32_t lo = 0, hi = 0;
    EXPECT_EQ(isam_key_position(f, 1, &lo, 1000, K("00000"), 0), 0);
    EXPECT_EQ(isam_key_position(f, 1, &hi, 1000, K("00299"), 0), 0);
    // The bounds are loose on purpose of the scale: the first of 300 keys must land in the lowest
    // tenth of 0 to 1000 and the last in the highest tenth, not at an exact value.
    EXPECT_LT(lo, 100);
    EXPECT_GT(hi, 900);
    EXPECT_LE(hi, 1000);
    // Fractions: the middle lands near the middle; over 1 is the same as over 2.
    EXPECT_EQ(isam_key_at_fraction(f, 1, 5, 10, b, &n), 0);
    // The key text is its own rank, so 5/10 of 300 entries should come out around 150, and 101 to
    // 199 is accepted.
    const int mid = std::atoi(b);
    EXPECT_GT(mid, 100);
    EXPECT_LT(mid, 200);
    char zero[7] = {}, zero2[7] = {};
    int32_t n2 = 0;
    EXPECT_EQ(isam_key_at_fraction(f, 1, 0, 1, zero, &n), 0);
    EXPECT_EQ(isam_key_at_fraction(f, 1, 0, 2, zero2, &n2), 0);
    EXPECT_STREQ(zero, zero2);
    EXPECT_EQ(n, n2);
    char whole[7] = {}, whole2[7] = {};
    EXPECT_EQ(isam_key_at_fraction(f, 1, 1, 1, whole, &n), 0);
    EXPECT_EQ(isam_key_at_fraction(f, 1, 2, 2, whole2, &n2), 0);
    EXPECT_STREQ(whole, whole2);
    EXPECT_EQ(n, n2);
}

TEST_F(Api, QuietInquiriesKeepTheStatusOfAFailedOperation) {
    int32_t n = 0;
    ASSERT_EQ(isam_find_key(f, 1, &n, K("NONE")), ISAM_KEY_NOT_FOUND);
    EXPECT_EQ(isam_key_count_quiet(f), 2);
    EXPECT_EQ(IsamStatus, ISAM_KEY_NOT_FOUND);
    EXPECT_EQ(isam_record_length_quiet(f), R);
    // The two terms are 936 and 812, together 1748 bytes, one term for each index.
    EXPECT_EQ(isam_index_pages_quiet(f), (62 * 15 + 6) + (62 * 13 + 6));
    EXPECT_TRUE(isam_is_open_quiet(f));
    EXPECT_FALSE(isam_is_shared_quiet(f));
    EXPECT_EQ(IsamStatus, ISAM_KEY_NOT_FOUND);
    // A twin whose own call fails leaves the new status; the plain form clears.
    EXPECT_EQ(isam_key_count_quiet(nullptr), 0);
    EXPECT_EQ(IsamStatus, ISAM_BAD_HANDLE);
    EXPECT_EQ(isam_key_count(f), 2);
    EXPECT_EQ(IsamStatus, 0);
}

// A result of 0 from a lock call does not prove that a lock is held: without sharing, the calls
// succeed and the inquiries still say unlocked. The same calling code can thus serve both kinds of
// open.
TEST_F(Api, LocksOnAFileOpenedWithoutSharingSucceedAndDoNothing) {
    EXPECT_EQ(isam_write_lock(f), 0);
    EXPECT_FALSE(isam_is_write_locked(f));
    EXPECT_EQ(isam_read_lock(f), 0);
    EXPECT_EQ(isam_unlock(f), 0);
    EXPECT_EQ(isam_lock_record(f, 1), 0);
    EXPECT_FALSE(isam_has_record_locks(f));
    EXPECT_EQ(isam_unlock_all(), 0);
    EXPECT_EQ(isam_write_lock_all(), 0);
    EXPECT_EQ(isam_station_number(f), 0);
}

TEST_F(Api, AMultiUserOpenInModeZeroPassesEveryLockAndEachIsGranted) {
    add_record("r");
    ASSERT_EQ(isam_close_file(&f), 0);
    ASSERT_EQ(isam_open_file(&f, base.c_str(), {.multi_user = true}), 0);
    EXPECT_TRUE(isam_is_shared(f));
    EXPECT_EQ(isam_station_number(f), 0);
    // Changes need the exclusive state.
    EXPECT_EQ(isam_add_key(f, 1, 1, K("KEY")), ISAM_NEEDS_WRITE_LOCK);
    ASSERT_EQ(isam_write_lock(f), 0);
    EXPECT_TRUE(isam_is_write_locked(f));
    EXPECT_EQ(isam_add_key(f, 1, 1, K("KEY")), 0);
    // Taking the shared lock replaces the exclusive one, so changes would again be refused from
    // here on, while finds are still allowed.
    ASSERT_EQ(isam_read_lock(f), 0);  // from exclusive to shared
    EXPECT_TRUE(isam_is_read_locked(f));
    EXPECT_FALSE(isam_is_write_locked(f));
    // Record locks: a list of blocks of four, each record once.
    for (int32_t r = 1; r <= 9; ++r) ASSERT_EQ(isam_lock_record(f, r), 0);
    // Locking record 3 again adds no second entry, so the one unlock below is enough to release
    // it. Nine locks reach into a third block, and records 8 and 9 must still be found there.
    EXPECT_EQ(isam_lock_record(f, 3), 0);
    EXPECT_TRUE(isam_is_record_locked(f, 9));
    ASSERT_EQ(isam_unlock_record(f, 3), 0);
    EXPECT_FALSE(isam_is_record_locked(f, 3));
    EXPECT_TRUE(isam_is_record_locked(f, 8));
    EXPECT_TRUE(isam_has_record_locks(f));
    int32_t n = 0;
    EXPECT_EQ(isam_find_key(f, 1, &n, K("KEY")), 0);
    EXPECT_EQ(isam_unlock(f), 0);
    EXPECT_FALSE(isam_is_read_locked(f));
    EXPECT_EQ(record(1), "r");  // with its automatic lock
    // Close releases the record locks (under the leak checker too).
    EXPECT_EQ(isam_close_file(&f), 0);
}

TEST_F(Api, InquiriesAboutTheFile) {
    char name[256];
    EXPECT_EQ(std::string(isam_data_file_name(f, name, sizeof name)), base + ".DAT");
    EXPECT_EQ(std::string(isam_index_file_name(f, name, sizeof name)), base + ".IX");
    const int32_t pages = (62 * 15 + 6) + (62 * 13 + 6);
    // (bytes - 2 * pages - R) / (R + pages / 31)
    EXPECT_EQ(isam_records_fitting(f, 1000000), (1000000 - 2 * pages - R) / (R + pages / 31));
    // 100 bytes do not even cover the fixed part of 3536, and the result is 0, not a negative
    // count.
    EXPECT_EQ(isam_records_fitting(f, 100), 0);
    uint64_t off = 0;
    int32_t len = 0;
    int handle = -1;
    EXPECT_EQ(isam_record_position(f, 7, &off, &len, &handle), 0);
    // The place is worked out from the number alone, as no record has been added in this test.
    // Slot 0 takes the first 40 bytes.
    EXPECT_EQ(off, 7u * R);
    EXPECT_EQ(len, R);
    EXPECT_GE(handle, 0);
}

// A copy of the pair read through the engine's own handles while it holds
// the files, right after the open: the copy is the pair as it stands and
// checks clean; the checker's entry point names what is wrong with a damaged
// one.
TEST_F(Api, TheFilesReadThroughTheEnginesHandlesWhileOpen) {
    for (int i = 0; i < 100; ++i) {
        char k[7];
        std::snprintf(k, sizeof k, "K%05d", i);
        const int32_t n = add_record(k);
        ASSERT_EQ(isam_add_key(f, 1, n, k), 0);
    }
    // The close writes out what the 100 additions left pending, so that after the reopen the
    // handles and the paths show the same bytes.
    ASSERT_EQ(isam_close_file(&f), 0);
    ASSERT_EQ(isam_open_file(&f, base.c_str(), {.journal = true}), 0);
    int data = -1, index = -1, record_handle = -1;
    ASSERT_EQ(isam_file_handles(f, &data, &index), 0);
    ASSERT_EQ(isam_record_position(f, 1, nullptr, nullptr, &record_handle), 0);
    EXPECT_EQ(data, record_handle);
    ASSERT_GE(index, 0);
    const std::string copy = (dir / "COPY").string();
    for (auto [handle, ext] : {std::pair{data, ".DAT"}, std::pair{index, ".IX"}}) {
        // Wraps a handle that still belongs to the engine, so the loop reads through it and does
        // not close it.
        HostFile from{handle};
        uint64_t size = 0;
        ASSERT_EQ(host_file_size(from, &size), 0);
        std::vector<char> bytes(size);
        size_t got = 0;
        ASSERT_EQ(host_file_read_at(from, 0, bytes.data(), bytes.size(), &got), 0);
        ASSERT_EQ(got, bytes.size());
        EXPECT_EQ(bytes, file_bytes(base + ext)) << ext;
        FILE* out = std::fopen((copy + ext).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    char problem[200] = "untouched";
    EXPECT_TRUE(isam_check_pair(copy.c_str(), problem, sizeof problem));
    // A check that passes leaves the caller's buffer alone, so its content means something only
    // after a false result.
    EXPECT_STREQ(problem, "untouched");
    // Damaged: the index's entry count (bytes 22..25 of the first header).
    FILE* ix = std::fopen((copy + ".IX").c_str(), "r+b");
    ASSERT_NE(ix, nullptr);
    std::fseek(ix, 22, SEEK_SET);
    // The true count is 100, or 0x64, and none of its bytes is 0x7f, so this one byte changes the
    // count whatever the byte order.
    std::fputc(0x7f, ix);
    std::fclose(ix);
    EXPECT_FALSE(isam_check_pair(copy.c_str(), problem, sizeof problem));
    EXPECT_NE(std::strstr(problem, "[rule B9]"), nullptr) << problem;
    EXPECT_FALSE(isam_check_pair((dir / "NONE").string().c_str(), problem, sizeof problem));
    EXPECT_NE(std::strstr(problem, "NONE"), nullptr) << problem;
    // The message is optional: a null buffer of size 0 still gets the verdict.
    EXPECT_FALSE(isam_check_pair(copy.c_str(), nullptr, 0));
}

TEST_F(Api, ClearIndexEmptiesOneIndexOnly) {
    for (int i = 0; i < 200; ++i) {
        add_record("r");
        char k[7];
        std::snprintf(k, sizeof k, "%05d", i);
        ASSERT_EQ(isam_add_key(f, 1, i + 1, k), 0);
        // The second index gets one key 200 times, on records 1 to 200, which its duplicates flag
        // allows.
        ASSERT_EQ(isam_add_key(f, 2, i + 1, K("KEY")), 0);
    }
    ASSERT_EQ(isam_clear_index(f, 1), 0);
    EXPECT_EQ(isam_used_keys(f, 1), 0);
    EXPECT_EQ(isam_used_keys(f, 2), 200);
    ASSERT_EQ(isam_add_key(f, 1, 5, K("AGAIN")), 0);
    int32_t n = 0;
    EXPECT_EQ(isam_find_key(f, 1, &n, K("AGAIN")), 0);
    EXPECT_EQ(n, 5);
    // Closed before the check so that the checker reads finished files. Each problem it finds then
    // becomes a failure of its own.
    ASSERT_EQ(isam_close_file(&f), 0);
    IsamCheckReport r;
    isam_check_files(base, &r);
    for (const std::string& p : r.problems) ADD_FAILURE() << p;
}

TEST_F(Api, StatusClasses) {
    // Status values with the class expected for each, many of them on both sides of a border:
    // 10009 is class 3 and 10010 class 4, 10001 is class 3 and 10000 class 4.
    const struct {
        int16_t status;
        int cls;
    } table[] = {{0, 0},     {9903, 1},  {10200, 1}, {10299, 1}, {9900, 2},  {10065, 2}, {10110, 2},
                 {10306, 2}, {10330, 2}, {10332, 2}, {10335, 2}, {10355, 2}, {10397, 2}, {10399, 2},
                 {10001, 3}, {10009, 3}, {10000, 4}, {10010, 4}, {10140, 4}, {10445, 4}, {9901, 4}};
    for (const auto& t : table) {
        // Sets the global directly, since the class is derived from it alone. The second check
        // makes sure that asking for the class does not change it.
        IsamStatus = t.status;
        EXPECT_EQ(isam_status_class(), t.cls) << t.status;
        EXPECT_EQ(IsamStatus, t.status);
    }
    IsamStatus = 0;
}

TEST_F(Api, ExitWhileAFileCannotBeClosedLeavesTheEngineStarted) {
    add_record("r");
    ASSERT_EQ(isam_add_key(f, 1, 1, K("K")), 0);
    // Arms the first write from here on to fail. The key added above is still to be written, so
    // the exit meets the fault when it closes the file.
    host_fault_fail(HOST_OP_WRITE, 1, ENOSPC);
    EXPECT_NE(isam_exit(), 0);
    host_fault_clear();
    EXPECT_TRUE(isam_is_open(f));  // still started, the file still open
    EXPECT_EQ(isam_exit(), 0);
    // The successful exit closed the file but cannot know about this variable, so the dangling
    // handle is dropped by hand before the engine starts again.
    f = nullptr;
    ASSERT_NE(isam_init(0, 0x8000), 0u);
    ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
    int32_t n = 0;
    EXPECT_EQ(isam_find_key(f, 1, &n, K("K")), 0);
}

TEST_F(Api, AFailedChangeWithoutJournalKeepsTheFileMarkedThroughClose) {
    add_record("r");
    // Settles the added record first, so that the write that fails below belongs to the key
    // change.
    ASSERT_EQ(isam_flush(f), 0);
    host_fault_fail(HOST_OP_WRITE, 1, ENOSPC);
    EXPECT_EQ(isam_add_key(f, 1, 1, K("K")), ISAM_SHORT_WRITE);
    host_fault_clear();
    // The close itself reports success; the damage shows at the next open, which refuses the file
    // and leaves f null.
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_EQ(isam_open_file(&f, base.c_str()), ISAM_OPEN_NOT_CLEAN);
    EXPECT_EQ(f, nullptr);
}

// The key length and the duplicates flag of each index, as made.
TEST_F(Api, KeyLengthAndDuplicatesOfEachIndex) {
    EXPECT_EQ(isam_key_length(f, 1), 6);
    EXPECT_EQ(isam_key_length(f, 2), 4);
    EXPECT_FALSE(isam_key_duplicates(f, 1));
    EXPECT_TRUE(isam_key_duplicates(f, 2));
    EXPECT_EQ(isam_key_length(f, 3), 0);
    EXPECT_EQ(IsamStatus, ISAM_BAD_KEY_NUMBER);
    EXPECT_EQ(isam_key_length_quiet(f, 1), 6);
    EXPECT_EQ(IsamStatus, ISAM_BAD_KEY_NUMBER) << "the quiet twin keeps the status";
}

// A record rewrite without journal marks the file in update like every
// other change; one that fails part-way keeps the mark through close, so a
// torn record is never left in a file marked clean.
TEST_F(Api, AFailedPutRecordWithoutJournalKeepsTheFileMarkedThroughClose) {
    add_record("r");
    // Closing and reopening takes the mark off the file, so the put has to set it anew and the
    // writes can be counted from there.
    ASSERT_EQ(isam_close_file(&f), 0);
    ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
    char rec[R] = "changed";
    host_fault_fail(HOST_OP_WRITE, 2, ENOSPC);  // the mark is written first, then the record
    EXPECT_EQ(isam_put_record(f, 1, rec, false), ISAM_SHORT_WRITE);
    host_fault_clear();
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_EQ(isam_open_file(&f, base.c_str()), ISAM_OPEN_NOT_CLEAN);
    EXPECT_EQ(f, nullptr);
}

TEST_F(Api, APutRecordWhoseMarkCannotBeSetWritesNothing) {
    add_record("r");
    ASSERT_EQ(isam_close_file(&f), 0);
    ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
    char rec[R] = "changed";
    host_fault_fail(HOST_OP_WRITE, 1, ENOSPC);
    // Here the first write, the mark itself, fails. The put must stop before touching the record,
    // so the file still opens afterwards and holds the old text.
    EXPECT_NE(isam_put_record(f, 1, rec, false), 0);
    host_fault_clear();
    EXPECT_EQ(isam_close_file(&f), 0);
    ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
    EXPECT_EQ(record(1), "r");
    // And a rewrite that succeeds leaves the file clean at close.
    EXPECT_EQ(isam_put_record(f, 1, rec, false), 0);
    EXPECT_EQ(isam_close_file(&f), 0);
    ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
    EXPECT_EQ(record(1), "changed");
}

// An ISAM file left open is closed by the exit hook when the process ends.
TEST_F(Api, TheExitHookClosesOpenFiles) {
    // Closed before the fork, so that parent and child do not both have the file open.
    ASSERT_EQ(isam_close_file(&f), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child inherits a copy of the started engine, so it ends that one and starts its own.
        // Its failures leave through _exit, which skips exit handlers, and the codes 3, 4 and 5
        // tell the parent which step failed.
        isam_exit();
        if (isam_init(0, 0x8000) == 0) _exit(3);
        IsamFile* g = nullptr;
        if (isam_open_file(&g, base.c_str()) != 0) _exit(4);
        char rec[R] = "child";
        int32_t n = 0;
        if (isam_add_record(g, &n, rec) != 0 || isam_add_key(g, 1, n, K("CHILD")) != 0) _exit(5);
        // Runs the exit handlers but does not unwind the stack or destroy the fixture, so the
        // child's copy of dir is not torn down under the parent.
        std::exit(0);  // no close, no isam_exit
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0);
    // Opening without ISAM_OPEN_NOT_CLEAN already shows that the child's file was closed properly;
    // the key and record then show that its changes were written out.
    ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
    int32_t n = 0;
    EXPECT_EQ(isam_find_key(f, 1, &n, K("CHILD")), 0);
    EXPECT_EQ(record(n), "child");
}

}  // namespace
