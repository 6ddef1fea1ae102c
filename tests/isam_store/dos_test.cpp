// The DOS layer: status mapping, transfers in pieces, truncation, exclusive opens, commit,
// the clock.
#include <algorithm>
#include <cerrno>
#include <vector>

#include "host/host.h"
#include "isam/isam.h"
#include "support.h"

namespace {

// The tests share the fixture's scratch directory, where dos() gives a name in DOS form and host()
// the path of the same file on the host.
class DosTest : public StoreTest {
  protected:
    // Only sets up the reference. Nothing is opened or created until io_open or io_create, so a
    // name with no file behind it is fine here.
    FileRef file(const std::string& name) {
        FileRef f;
        io_file_init(&f, dos(name));
        return f;
    }
};

// Each case makes one open or delete fail and checks the status it is classified as. The first
// cases fail on real missing names, the last two on injected errno values.
TEST_F(DosTest, OpenFailuresMapToTheirCodes) {
    FileRef missing = file("NONE.DAT");
    EXPECT_FALSE(io_open(&missing, false, false));
    EXPECT_EQ(IsamStatus, ISAM_DOS_FILE_NOT_FOUND);
    EXPECT_EQ(DosFailCode, 2);
    // Only the high byte, which identifies the call, is compared; the low byte is left unchecked.
    EXPECT_EQ(DosFailCall & 0xFF00, DOS_CALL_OPEN);
    // Cleared between cases because two neighbours expect the same path status: a value left over
    // from one would satisfy the next without its call having set anything.
    isam_clear_status();
    FileRef no_dir = file("NODIR\\X.DAT");
    EXPECT_FALSE(io_open(&no_dir, false, false));
    EXPECT_EQ(IsamStatus, ISAM_DOS_PATH_NOT_FOUND);
    isam_clear_status();
    FileRef bad_drive;
    io_file_init(&bad_drive, "Q:\\X.DAT");
    EXPECT_FALSE(io_open(&bad_drive, false, false));
    EXPECT_EQ(IsamStatus, ISAM_DOS_PATH_NOT_FOUND);
    isam_clear_status();
    EXPECT_FALSE(io_delete(&missing));
    EXPECT_EQ(IsamStatus, ISAM_DOS_FILE_NOT_FOUND);
    isam_clear_status();
    // The file must really exist for the next two cases, so that the injected error is the only
    // reason the open can fail.
    FileRef made = file("MADE.DAT");
    ASSERT_TRUE(io_create(&made));
    ASSERT_TRUE(io_close(&made));
    host_fault_fail(HOST_OP_OPEN, 1, EMFILE);
    EXPECT_FALSE(io_open(&made, false, false));
    EXPECT_EQ(IsamStatus, ISAM_DOS_TOO_MANY_FILES);
    isam_clear_status();
    host_fault_fail(HOST_OP_OPEN, 1, EIO);
    EXPECT_FALSE(io_open(&made, false, false));
    EXPECT_EQ(IsamStatus, ISAM_DRIVE_NOT_READY);
    // A failed open must leave the handle at -1, the value that stands for a file that is not
    // open.
    EXPECT_EQ(made.handle, -1);
}

// Two different failures with no clearing between them: IsamStatus follows the second, while
// DosFailCode and DosFailCall stay with the first.
TEST_F(DosTest, FirstFailureIsKeptInTheTriple) {
    FileRef missing = file("NONE.DAT");
    EXPECT_FALSE(io_open(&missing, false, false));
    FileRef no_dir = file("NODIR\\X.DAT");
    EXPECT_FALSE(io_create(&no_dir));
    EXPECT_EQ(IsamStatus, ISAM_DOS_PATH_NOT_FOUND);  // the latest classification
    EXPECT_EQ(DosFailCode, 2);                       // the first DOS failure
    EXPECT_EQ(DosFailCall & 0xFF00, DOS_CALL_OPEN);
}

TEST_F(DosTest, LongTransfersGoInPiecesAndZeroLengthCuts) {
    FileRef f = file("BIG.BIN");
    ASSERT_TRUE(io_create(&f));
    // One byte more than a piece of 65,520 bytes, the smallest length that needs a second call.
    Bytes data(65521);
    // As 7 is odd, 256 neighbouring bytes all differ, so a piece stored a few bytes off shows up
    // in the comparison below.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    long writes = 0;
    host_fault_hook(
        HOST_OP_WRITE, [](unsigned, long, void* c) { ++*static_cast<long*>(c); }, &writes);
    ASSERT_TRUE(io_write_at(&f, 3, uint32_t(data.size()), data.data()));
    EXPECT_EQ(writes, 2);  // 65,520 then 1
    writes = 0;
    ASSERT_TRUE(io_write_at(&f, 3, 65520, data.data()));
    EXPECT_EQ(writes, 1);  // one piece, and no empty call that would cut the file after it
    host_fault_clear();
    uint64_t size = 0;
    ASSERT_TRUE(io_file_size(&f, &size));
    EXPECT_EQ(size, 3u + 65521u);
    Bytes back(65521);
    long reads = 0;
    host_fault_hook(
        HOST_OP_READ, [](unsigned, long, void* c) { ++*static_cast<long*>(c); }, &reads);
    ASSERT_TRUE(io_read_at(&f, 3, 65521, back.data()));
    EXPECT_EQ(reads, 2);  // 65,520 then 1
    host_fault_clear();
    // This read refills all but the last byte of back. Byte 65,520 still comes from the two-piece
    // read above, so the comparison of the whole buffer covers both.
    ASSERT_TRUE(io_read_at(&f, 3, 65520, back.data()));
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
    // A write of length zero sets the end of the file to its offset, so 65,524 bytes become 10.
    // The data pointer is not needed.
    ASSERT_TRUE(io_write_at(&f, 10, 0, nullptr));
    ASSERT_TRUE(io_file_size(&f, &size));
    EXPECT_EQ(size, 10u);
    // Bytes 5 to 10 are asked for, but the file ends after byte 9: five of six arrive, and a
    // partial read counts as a failure.
    EXPECT_FALSE(io_read_at(&f, 5, 6, back.data()));
    EXPECT_EQ(IsamStatus, ISAM_SHORT_READ);
    isam_clear_status();
    // The fill starts inside the 10-byte file and runs past its end, so the new size is 4 + 4000.
    ASSERT_TRUE(io_zero_fill_at(&f, 4, 4000));
    ASSERT_TRUE(io_file_size(&f, &size));
    EXPECT_EQ(size, 4004u);
    // A fill longer than one piece: every byte zero, the file as long as the fill's end.
    ASSERT_TRUE(io_write_at(&f, 0, 65520, data.data()));
    // The fill covers old non-zero data up to byte 65,519 and then extends the file, so both
    // overwriting and growing are tested across the piece boundary.
    ASSERT_TRUE(io_zero_fill_at(&f, 2, 70000));
    ASSERT_TRUE(io_file_size(&f, &size));
    EXPECT_EQ(size, 70002u);
    // Filled with 0xEE beforehand, so a byte the read failed to deliver is not counted as a zero.
    std::vector<uint8_t> zeros(70000, 0xEE);
    ASSERT_TRUE(io_read_at(&f, 2, 70000, zeros.data()));
    EXPECT_EQ(std::count(zeros.begin(), zeros.end(), 0), 70000);
    // The two bytes in front of the fill must keep their old data.
    ASSERT_TRUE(io_read_at(&f, 0, 2, back.data()));
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 2, data.begin()));
    EXPECT_TRUE(io_close(&f));
    EXPECT_EQ(f.handle, -1);
}

TEST_F(DosTest, HostErrorsOnWriteAndCommit) {
    FileRef f = file("E.BIN");
    ASSERT_TRUE(io_create(&f));
    const uint8_t b[8] = {};
    // One row injects err into the next call of kind op and names the status expected. An err of 0
    // stands for a write that transfers too little without a host error.
    struct Case {
        unsigned op;
        int err;
        int16_t status;
    } cases[] = {
        {HOST_OP_WRITE, ENOSPC, ISAM_SHORT_WRITE},
        {HOST_OP_WRITE, EDQUOT, ISAM_SHORT_WRITE},
        {HOST_OP_WRITE, EFBIG, ISAM_SHORT_WRITE},  // the file-size limit: a full disk
        {HOST_OP_WRITE, 0, ISAM_SHORT_WRITE},      // a short write
        {HOST_OP_WRITE, EIO, ISAM_DRIVE_NOT_READY},
        {HOST_OP_WRITE, EBADF, ISAM_DOS_INVALID_HANDLE},
        {HOST_OP_WRITE, EPERM, ISAM_DOS_ACCESS_DENIED},
        {HOST_OP_WRITE, EROFS, ISAM_DOS_ACCESS_DENIED},
        {HOST_OP_WRITE, ENOTSUP, ISAM_DOS_FAILURE},
        {HOST_OP_COMMIT, EIO, ISAM_DRIVE_NOT_READY},
        {HOST_OP_COMMIT, EACCES, ISAM_DOS_ACCESS_DENIED},
        {HOST_OP_COMMIT, EXDEV, ISAM_DOS_FAILURE},
    };
    for (const Case& c : cases) {
        isam_clear_status();
        host_fault_fail(c.op, 1, c.err);
        bool ok;
        // Starts as neither 0 nor 1, so the check for 0 below proves that a failed commit stores
        // the flag itself.
        uint8_t done = 7;
        if (c.op == HOST_OP_WRITE)
            ok = io_write_at(&f, 0, sizeof b, b);
        else
            ok = io_commit(&f, &done, false);
        EXPECT_FALSE(ok) << c.err;
        EXPECT_EQ(IsamStatus, c.status) << c.err;
        EXPECT_EQ(DriveNotReady, 0);  // the stand-in flag is consumed by the call
        if (c.op == HOST_OP_COMMIT) {
            EXPECT_EQ(done, 0);
        }
    }
    isam_clear_status();
    uint8_t done = 0;
    // Succeeds without host_fault_clear: a fault set for call 1 hits that call and not the ones
    // after it.
    EXPECT_TRUE(io_commit(&f, &done, false));
    EXPECT_EQ(done, 1);
    host_fault_fail(HOST_OP_COMMIT, 1, EPERM);
    // The last argument changes the classification: the table above, which passes false, expects
    // an access error for EACCES, not this status.
    EXPECT_FALSE(io_commit(&f, &done, true));
    EXPECT_EQ(IsamStatus, ISAM_COMMIT_IMPOSSIBLE);  // a shared file whose commit is impossible
    io_close(&f);
}

// Both opens come from the same process, and the second is refused with either value of the last
// argument. Once the first handle is closed, the same reference opens normally.
TEST_F(DosTest, ExclusiveOpenExcludesEveryOtherOpen) {
    FileRef a = file("X.DAT");
    ASSERT_TRUE(io_create(&a));
    ASSERT_TRUE(io_close(&a));
    ASSERT_TRUE(io_open(&a, false, false));
    FileRef b = file("x.dat");  // the same file, matched without regard to case
    EXPECT_FALSE(io_open(&b, false, false));
    EXPECT_EQ(IsamStatus, ISAM_DOS_FAILURE);
    isam_clear_status();
    EXPECT_FALSE(io_open(&b, false, true));
    EXPECT_EQ(IsamStatus, ISAM_DOS_FAILURE);
    isam_clear_status();
    ASSERT_TRUE(io_close(&a));
    EXPECT_TRUE(io_open(&b, false, false));
    EXPECT_TRUE(io_close(&b));
}

// The arguments are the time now, the start and the deadline, in milliseconds since midnight. The
// deadline may exceed a day's length; a time now below the start is taken as belonging to the next
// day.
TEST(DosClock, TimeReachedAcrossMidnight) {
    const int32_t day = 86400000;
    // The comparison is strict: at exactly 1000 the deadline is not yet reached, at 1001 it is.
    EXPECT_FALSE(io_time_reached(1000, 900, 1000));
    EXPECT_TRUE(io_time_reached(1001, 900, 1000));
    // Deadline 100 ms after midnight, started 200 ms before it.
    const int32_t start = day - 200, deadline = start + 300;
    EXPECT_FALSE(io_time_reached(day - 10, start, deadline));  // not wrapped yet
    // The deadline is 86,400,100. A time of 50 is below the start and so counts as 86,400,050,
    // still short of it; 101 counts as 86,400,101 and passes.
    EXPECT_FALSE(io_time_reached(50, start, deadline));        // wrapped, not passed
    EXPECT_TRUE(io_time_reached(101, start, deadline));
    int32_t t = io_time_ms();
    // The clock must stay within one day, from 0 to 86,399,999, or the wrap test above would not
    // hold for it.
    EXPECT_GE(t, 0);
    EXPECT_LT(t, day);
}

// 0x80 is greater than 0x7F only as an unsigned byte; as signed chars the order would be reversed,
// and with it the order of keys holding such bytes. A length of zero compares equal.
TEST(DosMemory, CompareAsUnsignedBytes) {
    const uint8_t a[] = {1, 0x80}, b[] = {1, 0x7F};
    EXPECT_GT(io_memcmp(a, b, 2), 0);
    EXPECT_EQ(io_memcmp(a, b, 1), 0);
    EXPECT_EQ(io_memcmp(a, b, 0), 0);
}

}  // namespace
