// Records and the free chain.
#include <cstdio>

#include "isam/isam.h"
#include "support.h"

namespace {

class RecordTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        make("R", R, {});
        f_ = open("R");
        ASSERT_NE(f_, nullptr);
    }
    int32_t add(uint8_t fill) {
        Bytes r = record(R, fill);
        int32_t n = -5;
        EXPECT_EQ(isam_add_record(f_, &n, r.data()), 0);
        return n;
    }
    void reopen() {
        ASSERT_EQ(isam_close_file(&f_), 0);
        f_ = open("R");
        ASSERT_NE(f_, nullptr);
    }
    static constexpr int32_t R = 30;
    IsamFile* f_ = nullptr;
};

TEST_F(RecordTest, AppendsAndTheNextNumbers) {
    EXPECT_EQ(isam_first_free_record(f_), 1);
    EXPECT_EQ(add('a'), 1);
    reopen();
    EXPECT_EQ(read_host_file(host("R.DAT")).size(), size_t(2 * R));
    EXPECT_EQ(isam_first_free_record(f_), 2);
    EXPECT_EQ(isam_next_free_record(f_), 3);
    Bytes back(R);
    EXPECT_EQ(isam_get_record(f_, 1, back.data(), false), 0);
    EXPECT_EQ(back, record(R, 'a'));
}

TEST_F(RecordTest, FreedSlotsAreReusedLastInFirstOut) {
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(add(uint8_t(i)), i);
    EXPECT_EQ(isam_delete_record(f_, 2), 0);
    EXPECT_EQ(isam_first_free_record(f_), 2);
    EXPECT_EQ(isam_next_free_record(f_), 4);
    EXPECT_EQ(add(9), 2);
    EXPECT_EQ(f_->keys[0].free_head, -1);
    EXPECT_EQ(f_->keys[0].free_count, 0);

    EXPECT_EQ(isam_delete_record(f_, 1), 0);
    EXPECT_EQ(isam_delete_record(f_, 3), 0);
    EXPECT_EQ(isam_used_records(f_), 1);
    EXPECT_EQ(isam_free_records(f_), 2);
    EXPECT_EQ(add(7), 3);
    EXPECT_EQ(add(7), 1);
    EXPECT_EQ(add(7), 4);
    reopen();
    EXPECT_EQ(read_host_file(host("R.DAT")).size(), size_t(5 * R));
}

TEST_F(RecordTest, FreeChainBytesAfterFreeingFiveThenNine) {
    for (int i = 1; i <= 10; ++i) add(uint8_t(0x40 + i));
    EXPECT_EQ(isam_delete_record(f_, 5), 0);
    EXPECT_EQ(isam_delete_record(f_, 9), 0);
    reopen();
    Bytes dat = read_host_file(host("R.DAT"));
    EXPECT_EQ(long_at(dat, 0), 9);   // head
    EXPECT_EQ(long_at(dat, 4), 2);   // free count
    EXPECT_EQ(long_at(dat, 8), 10);  // slots in use
    EXPECT_EQ(long_at(dat, 9 * R), 5);
    EXPECT_EQ(long_at(dat, 5 * R), -1);
    EXPECT_EQ(dat[5 * R + 4], 0x45);  // the rest of a freed slot keeps its content
    EXPECT_EQ(dat[20], 0);            // clean after close
}

TEST_F(RecordTest, RefusedDeletesChangeNothing) {
    for (int i = 1; i <= 3; ++i) add(uint8_t(i));
    ASSERT_EQ(isam_delete_record(f_, 2), 0);
    ASSERT_EQ(isam_close_file(&f_), 0);
    const Bytes before = read_host_file(host("R.DAT"));
    f_ = open("R");
    ASSERT_NE(f_, nullptr);
    for (int32_t n : {0, -1, 4, 1000, 2}) {  // 2 is already free
        EXPECT_EQ(isam_delete_record(f_, n), ISAM_BAD_RECORD_NUMBER) << n;
    }
    ASSERT_EQ(isam_close_file(&f_), 0);
    EXPECT_EQ(read_host_file(host("R.DAT")), before);
    f_ = open("R");
}

TEST_F(RecordTest, AFreeRecordDeeperInTheChainIsFound) {
    // Records whose first 4 bytes look like chain links make the check walk the chain.
    for (int i = 1; i <= 6; ++i) {
        Bytes r = record(R, 0);
        put_long_at(r, 0, i % 3 + 1);
        int32_t n = 0;
        ASSERT_EQ(isam_add_record(f_, &n, r.data()), 0);
    }
    for (int32_t n : {2, 4, 6}) ASSERT_EQ(isam_delete_record(f_, n), 0);
    EXPECT_EQ(isam_delete_record(f_, 2), ISAM_BAD_RECORD_NUMBER);  // last on the chain
    EXPECT_EQ(isam_delete_record(f_, 4), ISAM_BAD_RECORD_NUMBER);
    EXPECT_EQ(isam_delete_record(f_, 3), 0);  // live, though its bytes read as a link
    EXPECT_EQ(isam_free_records(f_), 4);
}

TEST_F(RecordTest, DamagedChainIsReportedNotFollowed) {
    for (int i = 1; i <= 4; ++i) add(uint8_t(i));
    ASSERT_EQ(isam_delete_record(f_, 1), 0);
    ASSERT_EQ(isam_close_file(&f_), 0);
    struct Case {
        int32_t head, count, link;
    } cases[] = {
        {7, 1, -1},  // head beyond the slots in use
        {1, 1, 9},   // link beyond the slots in use
        {1, 3, 1},   // a cycle
    };
    const Bytes good = read_host_file(host("R.DAT"));
    for (const Case& c : cases) {
        Bytes dat = good;
        put_long_at(dat, 0, c.head);
        put_long_at(dat, 4, c.count);
        put_long_at(dat, R, c.link);
        write_host_file(host("R.DAT"), dat);
        if (c.head == 7) {
            // A head outside the slots is seen by the open, which takes nothing.
            EXPECT_EQ(isam_open_file(&f_, dos("R").c_str()), ISAM_FREE_CHAIN_DAMAGED);
            EXPECT_EQ(read_host_file(host("R.DAT")), dat);
            write_host_file(host("R.DAT"), good);
            continue;
        }
        f_ = open("R");
        ASSERT_NE(f_, nullptr);
        Bytes r = record(R, 'z');
        int32_t n = 0;
        if (c.link == 9) {
            EXPECT_EQ(isam_add_record(f_, &n, r.data()), ISAM_FREE_CHAIN_DAMAGED) << c.head;
            EXPECT_EQ(isam_first_free_record(f_) == 0 || isam_next_free_record(f_) == 0, true);
        } else {
            // Record 3's first bytes read as a link (1): the walk meets the cycle and stops.
            Bytes three = record(R, 0);
            put_long_at(three, 0, 1);
            ASSERT_EQ(isam_put_record(f_, 3, three.data(), false), 0);
            EXPECT_EQ(isam_delete_record(f_, 3), ISAM_FREE_CHAIN_DAMAGED);
        }
        isam_close_file(&f_);
        write_host_file(host("R.DAT"), good);
    }
    f_ = open("R");
}

TEST_F(RecordTest, PutRecordChecksTheNumber) {
    add(1);
    Bytes r = record(R, 'p');
    EXPECT_EQ(isam_put_record(f_, 0, r.data(), false), ISAM_RECORD_ZERO);
    EXPECT_EQ(isam_put_record(f_, 2, r.data(), false), ISAM_BAD_RECORD_NUMBER);
    EXPECT_EQ(isam_put_record(f_, 1, r.data(), false), 0);
    Bytes back(R);
    EXPECT_EQ(isam_get_record(f_, 1, back.data(), false), 0);
    EXPECT_EQ(back, r);
    EXPECT_EQ(isam_get_record(f_, 2, back.data(), false), ISAM_SHORT_READ);
}

}  // namespace

namespace {

// Counts at the ends of their 32-bit range in a damaged header: the open refuses the counts
// that cannot be true of the files (no slot number past the last one is ever given out, no
// file grows), and the tallies no file contradicts (entries) go on as 32-bit arithmetic does.
class CountLimitTest : public StoreTest {};

TEST_F(CountLimitTest, CountsAtTheirLimitsNeverOverflow) {
    make("L", 24, {{4, 0}});
    IsamFile* f = open("L");
    ASSERT_NE(f, nullptr);
    int32_t n = 0;
    Bytes r = record(24, 'a');
    ASSERT_EQ(isam_add_record(f, &n, r.data()), 0);
    ASSERT_EQ(isam_add_key(f, 1, n, "abcd"), 0);
    ASSERT_EQ(isam_close_file(&f), 0);
    const Bytes dat = read_host_file(host("L.DAT")), ix = read_host_file(host("L.IX"));

    // Slots in use at the largest record number or below 0, a free count at its highest, pages
    // in use at the largest page number: refused, nothing written.
    struct Field {
        bool index;
        size_t at;
        int32_t value;
    };
    for (const Field& c : {Field{false, 8, 0x7FFFFFFF}, Field{false, 8, -5}, Field{false, 4, 0x7FFFFFFF},
                           Field{true, 8, 0x7FFFFFFF}}) {
        Bytes d = dat, i = ix;
        put_long_at(c.index ? i : d, c.at, c.value);
        write_host_file(host("L.DAT"), d);
        write_host_file(host("L.IX"), i);
        f = nullptr;
        EXPECT_EQ(isam_open_file(&f, dos("L").c_str()), ISAM_FILE_DAMAGED)
            << c.at << " " << c.value;
        EXPECT_EQ(read_host_file(host("L.DAT")), d);
        EXPECT_EQ(read_host_file(host("L.IX")), i);
    }

    // Entries at their highest: the change wraps them as a 32-bit sum.
    Bytes i = ix;
    put_long_at(i, 22, 0x7FFFFFFF);
    write_host_file(host("L.DAT"), dat);
    write_host_file(host("L.IX"), i);
    f = open("L");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(isam_add_key(f, 1, 1, "abce"), 0);
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_EQ(long_at(read_host_file(host("L.IX")), 22), int32_t(0x80000000u));
}

}  // namespace
