// Make, open, close and flush: refused definitions, damaged headers, the update-in-progress
// mark, exclusive opens, the DIA file at open, closing several files.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host/host.h"
#include "isam/isam.h"
#include "support.h"

namespace {

// The tests check both sides of a call: the status it returns, and the bytes or files it leaves on
// the host. Raw offsets such as dat[20] count from the start of the data file's header, where 8
// holds the slots in use, 12 the record length, 16 the number of keys and 20 the update mark.
class LifecycleTest : public StoreTest {};

// The third case breaks two rules at once and so fixes their order: with 21 bytes and eleven keys,
// the key count is reported, not the record length.
TEST_F(LifecycleTest, RefusedDefinitionsLeaveNoFiles) {
    std::vector<IsamKeySpec> eleven(11, IsamKeySpec{4, 0});
    struct Case {
        int32_t reclen;
        std::vector<IsamKeySpec> keys;
        uint16_t status;
    } cases[] = {
        {21, {{4, 0}}, ISAM_RECORD_TOO_SHORT},    {22, eleven, ISAM_TOO_MANY_KEYS},
        {21, eleven, ISAM_TOO_MANY_KEYS},         {30, {{4, 0}, {0, 0}}, ISAM_BAD_KEY_DEFINITION},
        {30, {{31, 1}}, ISAM_BAD_KEY_DEFINITION},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isam_make_file(dos("M").c_str(), c.reclen, int(c.keys.size()), c.keys.data()),
                  c.status);
        EXPECT_FALSE(host_file_exists(host("M.DAT")));
        EXPECT_FALSE(host_file_exists(host("M.IX")));
    }
    // A refused make leaves an existing pair of that name alone.
    make("M", 22, {{4, 0}});
    std::vector<IsamKeySpec> bad = {{0, 0}};
    EXPECT_EQ(isam_make_file(dos("M").c_str(), 22, 1, bad.data()), ISAM_BAD_KEY_DEFINITION);
    EXPECT_TRUE(host_file_exists(host("M.DAT")));
    make("M", 22, {{4, 0}});  // a make over an existing pair replaces it
    // A new data file is one slot long, the slot of record 0 that holds the header, so its size
    // equals the record length.
    EXPECT_EQ(read_host_file(host("M.DAT")).size(), 22u);
}

TEST_F(LifecycleTest, DamagedHeadersAreRefusedAtOpen) {
    make("D", 40, {{10, 0}, {5, 1}});
    const Bytes dat = read_host_file(host("D.DAT")), ix = read_host_file(host("D.IX"));
    // The index header has one area per key, as wide as that key's page of 62 * (length + 9) + 6
    // bytes. The first key is 10 long, so the second key's area starts at 62 * 19 + 6 = 1184 and
    // its page size stands at 1196.
    const size_t second = 62 * 19 + 6;
    // The second key, 5 long, has a page size of 62 * 14 + 6 = 874. One byte more fits no key
    // length and is a bad page size, while 62 * 40 + 6 and 62 * 9 + 6 are well formed but stand
    // for lengths 31 and 0, which gives the key length status.
    struct Case {
        const char* what;
        bool in_ix;
        size_t at;
        int32_t value;
        uint16_t status;
    } cases[] = {
        {"eleven keys", false, 16, 11, ISAM_HEADER_TOO_MANY_KEYS},
        {"negative keys", false, 16, -1, ISAM_HEADER_TOO_MANY_KEYS},
        {"record length 21", false, 12, 21, ISAM_RECORD_TOO_SHORT},
        {"page size not whole", true, second + 12, 62 * 14 + 7, ISAM_BAD_PAGE_SIZE},
        {"key length 31", true, second + 12, 62 * 40 + 6, ISAM_BAD_KEY_LENGTH},
        {"key length 0", true, 12, 62 * 9 + 6, ISAM_BAD_KEY_LENGTH},
        {"page size tiny", true, 12, 2, ISAM_BAD_PAGE_SIZE},
    };
    for (const Case& c : cases) {
        // Each case starts from the good copies, so that a single long is wrong at a time.
        Bytes d = dat, x = ix;
        put_long_at(c.in_ix ? x : d, c.at, c.value);
        write_host_file(host("D.DAT"), d);
        write_host_file(host("D.IX"), x);
        IsamFile* f = nullptr;
        EXPECT_EQ(isam_open_file(&f, dos("D").c_str()), c.status) << c.what;
        EXPECT_EQ(f, nullptr);
        // A refused open leaves nothing in the engine's list of open files.
        EXPECT_EQ(g_engine.open_list, nullptr);
    }
    write_host_file(host("D.DAT"), dat);
    write_host_file(host("D.IX"), ix);
    IsamFile* f = open("D");  // and nothing stayed locked
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(isam_close_file(&f), 0);
}

TEST_F(LifecycleTest, MissingPiecesOfThePair) {
    IsamFile* f = nullptr;
    EXPECT_EQ(isam_open_file(&f, dos("NONE").c_str()), ISAM_DOS_FILE_NOT_FOUND);
    make("P", 22, {{3, 0}});
    write_host_file(host("P.DAT"), Bytes(10, 0));  // shorter than its header
    EXPECT_EQ(isam_open_file(&f, dos("P").c_str()), ISAM_SHORT_READ);
    // Making the pair again repairs the data file, so that the missing index is the only thing
    // wrong.
    make("P", 22, {{3, 0}});
    ::unlink(host("P.IX").c_str());
    // A data file without its index gets the status of a file not closed properly, not that of a
    // missing file.
    EXPECT_EQ(isam_open_file(&f, dos("P").c_str()), ISAM_OPEN_NOT_CLEAN);
    EXPECT_EQ(g_engine.open_list, nullptr);
}

// Byte 20 is read from the host file while the engine still has it open, so the test sees what a
// crash at that moment would leave behind.
TEST_F(LifecycleTest, UpdateMarkFromFirstChangeUntilFlush) {
    make("U", 22, {});
    IsamFile* f = open("U");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_host_file(host("U.DAT"))[20], 0);
    Bytes r(22, 'r');
    int32_t n = 0;
    ASSERT_EQ(isam_add_record(f, &n, r.data()), 0);
    EXPECT_EQ(read_host_file(host("U.DAT"))[20], 1);
    ASSERT_EQ(isam_flush(f), 0);
    Bytes dat = read_host_file(host("U.DAT"));
    EXPECT_EQ(dat[20], 0);
    EXPECT_EQ(long_at(dat, 8), 1);  // the header reached the file with the flush
    // A change after a flush has to set the mark again; marking once per open would leave this
    // change unmarked on disk.
    ASSERT_EQ(isam_add_record(f, &n, r.data()), 0);
    EXPECT_EQ(read_host_file(host("U.DAT"))[20], 1);
    ASSERT_EQ(isam_close_file(&f), 0);
    EXPECT_EQ(read_host_file(host("U.DAT"))[20], 0);
}

// A child process changes a file without journal and ends without closing it.
void change_and_die(const std::string& name, bool flush_first) {
    // The child inherits the started engine and the drive mapping. It leaves through _exit,
    // because a normal exit would flush stdio buffers and run exit handlers copied from the
    // parent. Codes 2, 3 and 4 tell which call failed.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        IsamFile* f = nullptr;
        if (isam_open_file(&f, name.c_str()) != 0) _exit(2);
        Bytes r(22, 'c');
        int32_t n = 0;
        if (isam_add_record(f, &n, r.data()) != 0) _exit(3);
        if (flush_first && isam_flush(f) != 0) _exit(4);
        _exit(0);
    }
    int st = 0;
    // A fatal assertion in this helper returns from the helper only; the calling test goes on.
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(LifecycleTest, FileChangedWithoutJournalAndNotClosedIsRefused) {
    make("N", 22, {{2, 0}});
    change_and_die(dos("N"), false);
    IsamFile* f = nullptr;
    EXPECT_EQ(isam_open_file(&f, dos("N").c_str()), ISAM_OPEN_NOT_CLEAN);
    EXPECT_EQ(isam_open_file(&f, dos("N").c_str(), {.read_only = true}), ISAM_OPEN_NOT_CLEAN);
    EXPECT_EQ(g_engine.open_list, nullptr);
    // Flushed before the end: clean, with the record.
    make("N", 22, {{2, 0}});
    // The flush has cleared the mark on disk, so the missing close alone does not make the file
    // unclean.
    change_and_die(dos("N"), true);
    f = open("N");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(isam_used_records(f), 1);
    EXPECT_EQ(isam_close_file(&f), 0);
}

TEST_F(LifecycleTest, FailedChangeWithoutJournalKeepsTheMarkThroughClose) {
    make("F", 22, {});
    IsamFile* f = open("F");
    ASSERT_NE(f, nullptr);
    Bytes r(22, 'f');
    int32_t n = 0;
    ASSERT_EQ(isam_add_record(f, &n, r.data()), 0);
    // The first add has already put the mark on disk. Now the next write fails, and the second add
    // ends with its change incomplete.
    host_fault_fail(HOST_OP_WRITE, 1, ENOSPC);
    EXPECT_EQ(isam_add_record(f, &n, r.data()), ISAM_SHORT_WRITE);
    // The close succeeds but must not set the mark back to 0: without a journal nothing can undo
    // the failed change, so the next open has to find the mark and refuse.
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_EQ(read_host_file(host("F.DAT"))[20], 1);
    EXPECT_EQ(isam_open_file(&f, dos("F").c_str()), ISAM_OPEN_NOT_CLEAN);
}

TEST_F(LifecycleTest, ExclusiveOpenRefusesASecondOpen) {
    make("X", 22, {{2, 0}});
    IsamFile* f = open("X");
    ASSERT_NE(f, nullptr);
    IsamFile* g = nullptr;
    // An open without options is exclusive: while f is open, neither a second plain open nor a
    // read-only one gets in.
    EXPECT_EQ(isam_open_file(&g, dos("X").c_str()), ISAM_DOS_FAILURE);
    EXPECT_EQ(isam_open_file(&g, dos("X").c_str(), {.read_only = true}), ISAM_DOS_FAILURE);
    // Another program as well.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child exits with 0 only when its open meets the expected refusal, so the exit code
    // carries the result to the parent, where failures are counted.
    if (pid == 0) {
        IsamFile* h = nullptr;
        _exit(isam_open_file(&h, dos("X").c_str()) == ISAM_DOS_FAILURE ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_EQ(isam_open_file(&g, dos("X").c_str()), 0);
    EXPECT_EQ(isam_close_file(&g), 0);
}

TEST_F(LifecycleTest, CloseAndStaleHandles) {
    make("C", 22, {});
    IsamFile* f = open("C");
    ASSERT_NE(f, nullptr);
    // Close sets only the pointer it is given to null. This copy keeps the old address, and the
    // engine must report it as not open instead of closing the file twice.
    IsamFile* copy = f;
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(isam_close_file(&f), ISAM_CLOSE_NOT_OPEN);
    EXPECT_EQ(isam_close_file(&copy), ISAM_CLOSE_NOT_OPEN);
}

TEST_F(LifecycleTest, CloseAllReportsTheFirstFailureAfterTryingTheRest) {
    for (const char* n : {"A", "B", "C"}) make(n, 22, {});
    IsamFile* a = open("A");
    IsamFile* b = open("B");
    IsamFile* c = open("C");
    ASSERT_TRUE(a && b && c);
    host_fault_fail(HOST_OP_WRITE, 2, ENOSPC);  // B's header write at close
    // Closing A does the first write and closing B the second, which fails. The fault strikes
    // once, so C still closes here and B closes at the second try below.
    EXPECT_EQ(isam_close_all(), ISAM_SHORT_WRITE);
    EXPECT_FALSE(isam_is_open(a));
    EXPECT_TRUE(isam_is_open(b));  // a close that failed leaves the file open
    EXPECT_FALSE(isam_is_open(c));
    EXPECT_EQ(isam_close_file(&b), 0);
}

TEST_F(LifecycleTest, DiaFileAtOpen) {
    make("J", 22, {{2, 0}});
    // A journalling open creates the 1-byte journal and keeps it; a plain open after it
    // deletes the empty journal.
    IsamFile* f = open("J", true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_host_file(host("J.DIA")).size(), 1u);
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_TRUE(host_file_exists(host("J.DIA")));
    f = open("J");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(host_file_exists(host("J.DIA")));
    EXPECT_EQ(isam_close_file(&f), 0);

    // A read-only open never creates or deletes the DIA.
    f = open("J", false, true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_FALSE(host_file_exists(host("J.DIA")));
    // This one-byte DIA is like the empty journal that the plain open deleted above; a read-only
    // open has to leave it in place.
    write_host_file(host("J.DIA"), Bytes(1, 0));
    f = open("J", false, true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_TRUE(host_file_exists(host("J.DIA")));
    // ... and refuses when the DIA would need recovery.
    write_host_file(host("J.DIA"), Bytes{0, 0xE8, 0x03, 1, 2});
    EXPECT_EQ(isam_open_file(&f, dos("J").c_str(), {.read_only = true}), ISAM_DIA_UNUSABLE);
    // The refusal must not cost the journal, since a recovery would need its contents.
    EXPECT_TRUE(host_file_exists(host("J.DIA")));
}

}  // namespace

namespace {

TEST_F(LifecycleTest, MultiUserOpenInModeZeroWritesTheStationArea) {
    make("S", 22, {{2, 0}, {3, 1}});
    IsamFile* f = nullptr;
    ASSERT_EQ(isam_open_file(&f, dos("S").c_str(), {.multi_user = true}), 0);
    // Placeholder, area mark, one slot (station 0, no other stations) of g = 1 byte, cleared.
    EXPECT_EQ(read_host_file(host("S.DIA")), (Bytes{0, 0xD0, 0x07, 0}));
    Bytes r(22, 's');
    int32_t n = 0;
    EXPECT_EQ(isam_add_record(f, &n, r.data()), 10398);  // changes need the write lock
    EXPECT_EQ(isam_write_lock(f), 0);
    EXPECT_EQ(isam_add_record(f, &n, r.data()), 0);
    // The mark works here as in a plain open: the change sets it, and the flush clears it while
    // the write lock is still held.
    EXPECT_EQ(read_host_file(host("S.DAT"))[20], 1);
    EXPECT_EQ(isam_flush(f), 0);
    Bytes dat = read_host_file(host("S.DAT"));
    EXPECT_EQ(dat[20], 0);
    // One slot in use, not two: the add refused for want of the lock took no record number.
    EXPECT_EQ(long_at(dat, 8), 1);
    EXPECT_EQ(isam_unlock(f), 0);
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_TRUE(host_file_exists(host("S.DIA")));
    // A valid area is kept as it is by the next multi-user open, and discarded by a plain one.
    ASSERT_EQ(isam_open_file(&f, dos("S").c_str(), {.multi_user = true}), 0);
    EXPECT_EQ(read_host_file(host("S.DIA")).size(), 4u);
    EXPECT_EQ(isam_close_file(&f), 0);
    f = open("S");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(host_file_exists(host("S.DIA")));
    // Dropping the station area does not touch the data: the record added under the lock is still
    // counted.
    EXPECT_EQ(isam_used_records(f), 1);
    EXPECT_EQ(isam_close_file(&f), 0);
}

}  // namespace

namespace {

TEST_F(LifecycleTest, FilesInUseAreNeitherDeletedNorMadeAgain) {
    make("O", 22, {{2, 0}});
    IsamFile* f = open("O");
    ASSERT_NE(f, nullptr);
    Bytes r(22, 'o');
    int32_t n = 0;
    // This record is the evidence for the refusals below. Had the make replaced the pair, the
    // count after opening it again would be 0 instead of 1.
    ASSERT_EQ(isam_add_record(f, &n, r.data()), 0);
    EXPECT_EQ(isam_erase_files(dos("O").c_str()), ISAM_DOS_FAILURE);
    std::vector<IsamKeySpec> spec = {{2, 0}};
    EXPECT_EQ(isam_make_file(dos("O").c_str(), 22, 1, spec.data()), ISAM_DOS_FAILURE);
    EXPECT_TRUE(host_file_exists(host("O.DAT")));
    EXPECT_TRUE(host_file_exists(host("O.IX")));
    EXPECT_EQ(isam_close_file(&f), 0);
    f = open("O");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(isam_used_records(f), 1);
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_EQ(isam_erase_files(dos("O").c_str()), 0);
    EXPECT_FALSE(host_file_exists(host("O.DAT")));
    EXPECT_FALSE(host_file_exists(host("O.IX")));
    // Erasing a pair that is gone has a status of its own, different from that of files in use.
    EXPECT_EQ(isam_erase_files(dos("O").c_str()), ISAM_DOS_FILE_NOT_FOUND);
}

}  // namespace
