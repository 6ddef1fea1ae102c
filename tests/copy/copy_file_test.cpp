// copy_file through the host layer's drives, with the headless kit answering
// its boxes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "copy/copy.h"
#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "screen/screen.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Byte i is (i * 31 + 7) modulo 256, so the data starts 7, 38, 69 and wraps at i = 9 (286 becomes
// 30). As 31 is odd, 256 bytes in a row hold every value once, zero included, which would expose a
// copy that stopped at a NUL or translated line ends.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return s;
}

// Handed to the fault hook as its context pointer. It lives on the test's stack, so the hook has
// to be cleared before the test returns.
struct OpCount {
    int reads = 0, writes = 0, opens = 0;
};
void count_op(unsigned op, long, void* ctx) {
    auto* c = static_cast<OpCount*>(ctx);
    if (op == HOST_OP_READ) ++c->reads;
    if (op == HOST_OP_WRITE) ++c->writes;
    if (op == HOST_OP_OPEN) ++c->opens;
}

// Gives a test two mapped drives in a temporary directory: E holds the usual source under GAMES, C
// takes the copies. Tests build and inspect files by host path under root, while copy_file gets
// the DOS names of the same files.
class CopyFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(root / "C");
        fs::create_directories(root / "E/GAMES");
        // The directories exist before the drives are mapped to them, and host_init comes before
        // the mappings. Verify and the memory budget are set here as well, because some tests
        // change them.
        host_init();
        host_set_drive('C', (root / "C").c_str());
        host_set_drive('E', (root / "E").c_str());
        host_set_verify(false);
        far_set_budget(400 * 1024);
        kit_headless_select();
        ASSERT_EQ(kit_init(), 0);
    }
    void TearDown() override {
        // Faults, hooks, verify and queued keys live outside the fixture object. Clearing them
        // here keeps a test that ended early on a failed ASSERT from disturbing the next one.
        host_fault_clear();
        host_set_verify(false);
        kit_headless_clear_queue();
    }
    // Must stay declared before root: members are initialised in declaration order, and root is
    // taken from dir.path().
    TempDir dir{"copy_file"};
    const fs::path root = dir.path();
};

}  // namespace

TEST_F(CopyFileTest, CopiesExactlyWhateverTheSize) {
    // Empty, one block exactly, and a length that ends in a partial block.
    for (size_t n : {size_t{0}, size_t{COPY_BUFFER_SIZE}, size_t{3 * COPY_BUFFER_SIZE + 5}}) {
        SCOPED_TRACE(n);
        std::string data = pattern(n);
        spit(root / "E/GAMES/CHESS.ZIP", data);
        OpCount ops;
        host_fault_hook(HOST_OP_READ | HOST_OP_WRITE, count_op, &ops);
        EXPECT_EQ(copy_file("E:GAMES\\CHESS.ZIP", "C:\\CHESS.ZIP", &screen_copy_reporter), 0);
        // Unhooks before ops goes out of scope at the end of this pass; the counts stay readable
        // for the checks below.
        host_fault_clear();
        EXPECT_EQ(slurp(root / "C/CHESS.ZIP"), data);
        // Rounds up to whole blocks. With B as the buffer size, n = 0 gives 0, n = B gives (2B -
        // 1) / B = 1, and 3B + 5 gives (4B + 4) / B = 4. The expected reads are therefore 1, 2 and
        // 5.
        size_t blocks = (n + COPY_BUFFER_SIZE - 1) / COPY_BUFFER_SIZE;
        EXPECT_EQ(ops.reads, static_cast<int>(blocks + 1));  // the last read returns nothing
        EXPECT_EQ(ops.writes, static_cast<int>(blocks));
        EXPECT_EQ(kit_headless_pending(), 0);
    }
}

TEST_F(CopyFileTest, ReplacesALongerDestinationLeavingNoOldBytes) {
    spit(root / "E/GAMES/A.TXT", "short");
    // The old file has 100000 bytes and the new one 5. Comparing the whole file afterwards catches
    // a copy that overwrites the start without cutting off the rest.
    spit(root / "C/A.TXT", std::string(100000, 'o'));
    EXPECT_EQ(copy_file("E:GAMES\\A.TXT", "C:\\A.TXT", &screen_copy_reporter), 0);
    EXPECT_EQ(slurp(root / "C/A.TXT"), "short");
}

TEST_F(CopyFileTest, RefusesToCopyAFileOntoItself) {
    spit(root / "C/SAME.DAT", "precious");
    kit_headless_push_key(KEY_ENTER);  // OK of the message box
    // The two names differ in case alone and DOS names ignore case, so they mean one file. Opening
    // it as a destination would empty the source before a byte was read, hence the check that the
    // contents survive.
    EXPECT_EQ(copy_file("C:\\SAME.DAT", "c:\\same.dat", &screen_copy_reporter), COPY_ERR_SAME_FILE);
    EXPECT_EQ(slurp(root / "C/SAME.DAT"), "precious");
    EXPECT_EQ(kit_headless_pending(), 0);

    // The same file reached through two drives, one mapped through a link
    // to the other's directory, or through a second name of the file.
    fs::create_directory_symlink(root / "C", root / "LINKED");
    host_set_drive('D', (root / "LINKED").c_str());
    // A hard link is a second directory entry for the same file, with no link to resolve.
    // Comparing path names, even resolved ones, cannot detect this case; the identity of the file
    // itself has to be compared.
    fs::create_hard_link(root / "C/SAME.DAT", root / "C/OTHER.DAT");
    for (const char* dest : {"D:\\SAME.DAT", "C:\\OTHER.DAT"}) {
        SCOPED_TRACE(dest);
        kit_headless_push_key(KEY_ENTER);
        EXPECT_EQ(copy_file("C:\\SAME.DAT", dest, &screen_copy_reporter), COPY_ERR_SAME_FILE);
        EXPECT_EQ(slurp(root / "C/SAME.DAT"), "precious");
        EXPECT_EQ(kit_headless_pending(), 0);
    }
}

TEST_F(CopyFileTest, MissingSourceReturnsItsErrorAfterOneBox) {
    kit_headless_push_key(KEY_ENTER);
    EXPECT_EQ(copy_file("E:GAMES\\NONE.ZIP", "C:\\NONE.ZIP", &screen_copy_reporter),
              DOS_FILE_NOT_FOUND);
    // A source that cannot be opened must not leave an empty destination behind.
    EXPECT_FALSE(fs::exists(root / "C/NONE.ZIP"));
    EXPECT_EQ(kit_headless_pending(), 0);
}

TEST_F(CopyFileTest, APipeIsRefusedInsteadOfWaitedOnForEver) {
    // Opening a named pipe waits for a partner that never comes.
    ASSERT_EQ(::mkfifo((root / "E/GAMES/PIPE.TXT").c_str(), 0644), 0);
    kit_headless_push_key(KEY_ENTER);  // OK
    EXPECT_EQ(copy_file("E:GAMES\\PIPE.TXT", "C:\\PIPE.TXT", &screen_copy_reporter),
              DOS_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(root / "C/PIPE.TXT"));
    EXPECT_EQ(kit_headless_pending(), 0);

    // A pipe where the copy should go: RETRY / CANCEL as for any destination
    // that cannot be opened.
    spit(root / "E/GAMES/A.TXT", "a");
    // Here the source is an ordinary file and the pipe is at the destination, so the keys must
    // first get past the RETRY / CANCEL box and then acknowledge the error.
    ASSERT_EQ(::mkfifo((root / "C/A.TXT").c_str(), 0644), 0);
    kit_headless_push_key(KEY_RIGHT);  // focus CANCEL
    kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ENTER);  // OK
    EXPECT_EQ(copy_file("E:GAMES\\A.TXT", "C:\\A.TXT", &screen_copy_reporter), DOS_ACCESS_DENIED);
    // The refused pipe is still there: a failed open must not delete what already stood at the
    // destination.
    EXPECT_TRUE(fs::is_fifo(root / "C/A.TXT"));
    EXPECT_EQ(kit_headless_pending(), 0);
}

// A link where the copy should go (to a file outside the drive, or to
// nothing) is refused as a read-only file is (RETRY / CANCEL), and what it
// points at is not touched.
TEST_F(CopyFileTest, ALinkAtTheDestinationIsRefusedAndItsTargetLeftAlone) {
    spit(root / "E/GAMES/ARC1.ZIP", "new");
    spit(root / "outside.zip", "outside");
    fs::create_directories(root / "C/X");
    fs::create_symlink(root / "outside.zip", root / "C/X/ARC1.ZIP");
    // The target of this link does not exist. An open that followed the link would create it,
    // which the check on nowhere.zip below would reveal.
    fs::create_symlink(root / "nowhere.zip", root / "C/X/GONE.ZIP");
    for (const char* to : {"C:\\X\\ARC1.ZIP", "C:\\X\\GONE.ZIP"}) {
        kit_headless_push_key(KEY_RIGHT);  // focus CANCEL
        kit_headless_push_key(KEY_ENTER);
        kit_headless_push_key(KEY_ENTER);  // OK
        EXPECT_EQ(copy_file("E:GAMES\\ARC1.ZIP", to, &screen_copy_reporter), DOS_ACCESS_DENIED)
            << to;
        EXPECT_EQ(kit_headless_pending(), 0) << to;
    }
    EXPECT_EQ(slurp(root / "outside.zip"), "outside");
    EXPECT_FALSE(fs::exists(root / "nowhere.zip"));
    EXPECT_TRUE(fs::is_symlink(root / "C/X/ARC1.ZIP"));
}

TEST_F(CopyFileTest, RetryThreeTimesThenCancelShowsFourBoxesThenOk) {
    spit(root / "E/GAMES/A.TXT", "a");
    // The destination's directory is missing: every open fails with 3.
    for (int i = 0; i < 3; ++i) kit_headless_push_key(KEY_ENTER);  // RETRY
    // Six keys in all: three for RETRY, two to reach and press CANCEL in the fourth box, one for
    // the closing message. An empty queue at the end shows that the boxes took them all.
    kit_headless_push_key(KEY_RIGHT);                              // focus CANCEL
    kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ENTER);  // OK
    OpCount ops;
    host_fault_hook(HOST_OP_OPEN, count_op, &ops);
    EXPECT_EQ(copy_file("E:GAMES\\A.TXT", "C:\\NODIR\\A.TXT", &screen_copy_reporter),
              DOS_PATH_NOT_FOUND);
    host_fault_clear();
    EXPECT_EQ(ops.opens, 1 + 4);  // the source, then the first try and three retries
    EXPECT_EQ(kit_headless_pending(), 0);
}

TEST_F(CopyFileTest, RetrySucceedsOnceTheDestinationCanBeOpened) {
    spit(root / "E/GAMES/A.TXT", "abc");
    // Opens are counted from here: the first is the source, the second the destination. The fault
    // hits that one open, so the retry, the third open, goes through.
    host_fault_fail(HOST_OP_OPEN, 2, EACCES);  // the first destination open fails
    kit_headless_push_key(KEY_ENTER);          // RETRY
    EXPECT_EQ(copy_file("E:GAMES\\A.TXT", "C:\\A.TXT", &screen_copy_reporter), 0);
    EXPECT_EQ(slurp(root / "C/A.TXT"), "abc");
    EXPECT_EQ(kit_headless_pending(), 0);
}

// A failure of the copy itself: one box, its result, and what is left at the
// destination (part of the file, or nothing).
TEST_F(CopyFileTest, EachFailureOfTheCopyGivesItsResultAfterOneBox) {
    // What must be at the destination after the failure. EITHER is for the failed write-back,
    // where the test makes no demand.
    enum Left { PARTIAL, NOTHING, EITHER };
    struct Case {
        const char* name;
        size_t size;        // of the source
        void (*arrange)();  // the failure
        int result;
        Left left;
    } cases[] = {
        {"the second block written short (disk full)", 2 * COPY_BUFFER_SIZE,
         [] { host_fault_fail(HOST_OP_WRITE, 2, 0); }, COPY_ERR_WRITE, PARTIAL},
        {"the write-back at the close fails", 3,
         [] {
             // The commit fault needs verify on, since the write-back at the close belongs to that
             // mode.
             host_set_verify(true);
             host_fault_fail(HOST_OP_COMMIT, 1, EIO);
         },
         COPY_ERR_WRITE, EITHER},
        {"the second block cannot be read", 2 * COPY_BUFFER_SIZE,
         [] { host_fault_fail(HOST_OP_READ, 2, EIO); }, DOS_DRIVE_NOT_READY, NOTHING},
        {"no memory for the buffer", 3, [] { far_set_budget(COPY_BUFFER_SIZE - 1); },
         COPY_ERR_NO_BUFFER, NOTHING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = pattern(c.size);
        spit(root / "E/GAMES/A.ZIP", data);
        // Removes what the previous case left, so that the check for NOTHING or PARTIAL judges
        // this case alone. A file that is not there is no error for fs::remove.
        fs::remove(root / "C/A.ZIP");
        // Comes after the source is written, so that the fault is armed just before the copy it is
        // meant for.
        c.arrange();
        kit_headless_push_key(KEY_ENTER);
        EXPECT_EQ(copy_file("E:GAMES\\A.ZIP", "C:\\A.ZIP", &screen_copy_reporter), c.result);
        EXPECT_EQ(kit_headless_pending(), 0);
        // Undoes whatever arrange changed, whichever case it was; otherwise a small budget or
        // verify would carry over into the next case.
        host_fault_clear();
        host_set_verify(false);
        far_set_budget(400 * 1024);
        if (c.left == NOTHING) {
            EXPECT_FALSE(fs::exists(root / "C/A.ZIP"));
        }
        if (c.left == PARTIAL) {
            const std::string left = slurp(root / "C/A.ZIP");
            // The source is two blocks and the second is cut short, so the file must end strictly
            // between one and two blocks: the first block whole, plus some of the second.
            EXPECT_GT(left.size(), size_t{COPY_BUFFER_SIZE});
            EXPECT_LT(left.size(), data.size());
        }
    }
}

// ---- copy_file without a screen: what a batch run sees through its reporter

namespace {

// Keeps what copy_file reports, in order. With retries_left at 0 the first question is already
// answered with a refusal.
struct Recorder {
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    int retries_left = 0;
    std::vector<std::pair<uint64_t, uint64_t>> progress;
};

// The callbacks capture nothing, so they convert to plain function pointers and reach the recorder
// through user. The reporter holds a pointer to r, which must outlive it.
CopyReporter recording(Recorder& r) {
    CopyReporter rep;
    rep.message = [](const char* text, void* u) {
        static_cast<Recorder*>(u)->messages.push_back(text);
    };
    rep.retry = [](const char* text, void* save, size_t size, void* u) {
        auto* rec = static_cast<Recorder*>(u);
        rec->questions.push_back(text);
        // The question comes with a block of memory, expected to be non-null and exactly one copy
        // buffer long.
        EXPECT_NE(save, nullptr);
        EXPECT_EQ(size, size_t{COPY_BUFFER_SIZE});
        // Tests before it decrements: starting from 2 the answers are true, true, false.
        return rec->retries_left-- > 0;
    };
    rep.progress = [](uint64_t copied, uint64_t total, void* u) {
        static_cast<Recorder*>(u)->progress.emplace_back(copied, total);
    };
    rep.user = &r;
    return rep;
}

}  // namespace

TEST_F(CopyFileTest, AReporterSeesEveryBlockAndNoScreenIsTouched) {
    const std::string data = pattern(2 * COPY_BUFFER_SIZE + 10);
    spit(root / "E/GAMES/BIG.ZIP", data);
    const std::string before = kit_headless_dump();
    Recorder rec;
    const CopyReporter rep = recording(rec);
    EXPECT_EQ(copy_file("E:GAMES\\BIG.ZIP", "C:\\BIG.ZIP", &rep), 0);
    EXPECT_EQ(slurp(root / "C/BIG.ZIP"), data);
    const uint64_t n = data.size(), b = COPY_BUFFER_SIZE;
    // Progress is a running total, reported after each block: B, 2B, then 2B + 10, out of 2B + 10.
    // The final read that returns nothing adds no report.
    const std::vector<std::pair<uint64_t, uint64_t>> want = {{b, n}, {2 * b, n}, {n, n}};
    EXPECT_EQ(rec.progress, want);
    EXPECT_TRUE(rec.messages.empty());
    EXPECT_EQ(kit_headless_dump(), before);
}

TEST_F(CopyFileTest, AReporterIsAskedAgainAfterEachRetryThenToldOnce) {
    spit(root / "E/GAMES/A.TXT", "a");
    Recorder rec;
    rec.retries_left = 2;
    const CopyReporter rep = recording(rec);
    EXPECT_EQ(copy_file("E:GAMES\\A.TXT", "C:\\NODIR\\A.TXT", &rep), DOS_PATH_NOT_FOUND);
    ASSERT_EQ(rec.questions.size(), 3u);  // two retries, then given up
    EXPECT_EQ(rec.questions[0], "Error 3 opening C:\\NODIR\\A.TXT\n");
    // The closing message repeats the text of the question, and is given once however many retries
    // came before it.
    EXPECT_EQ(rec.messages, std::vector<std::string>{rec.questions[0]});

    Recorder named;
    CopyReporter shown = recording(named);
    // Changes the name in the text but not the file opened: error 3 still comes from the missing
    // directory in the real path.
    shown.destination_name = "C:\\NODIR\\SHOWN.TXT";
    EXPECT_EQ(copy_file("E:GAMES\\A.TXT", "C:\\NODIR\\A.TXT", &shown), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(named.messages, std::vector<std::string>{"Error 3 opening C:\\NODIR\\SHOWN.TXT\n"});
}

TEST_F(CopyFileTest, FailuresReachTheReporterAsTheirTexts) {
    struct Case {
        const char* name;
        // Takes root as a parameter because a lambda without captures cannot reach the fixture's
        // members.
        void (*arrange)(const fs::path& root);
        const char* source;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"missing source", [](const fs::path&) {}, "E:GAMES\\NONE.ZIP", DOS_FILE_NOT_FOUND,
         "Error 2 opening E:GAMES\\NONE.ZIP\n"},
        {"same file", [](const fs::path& r) { spit(r / "C/A.TXT", "a"); }, "C:\\A.TXT",
         COPY_ERR_SAME_FILE, "Cannot copy C:\\A.TXT onto itself"},
        {"disk full",
         [](const fs::path& r) {
             spit(r / "E/GAMES/A.TXT", "abc");
             // An error number of 0 stands for a short write rather than a failed call. It is
             // reported as error 39, the same as ENOSPC below, while EIO becomes 21.
             host_fault_fail(HOST_OP_WRITE, 1, 0);
         },
         "E:GAMES\\A.TXT", COPY_ERR_WRITE, "Error 39 writing to C:\\A.TXT, DISK FULL!"},
        // Every write that did not reach the disk says so in the same words,
        // with its own error number: a failed write, a failed write-back with
        // verify on, a close that fails.
        {"write error",
         [](const fs::path& r) {
             spit(r / "E/GAMES/A.TXT", "abc");
             host_fault_fail(HOST_OP_WRITE, 1, EIO);
         },
         "E:GAMES\\A.TXT", COPY_ERR_WRITE, "Error 21 writing to C:\\A.TXT, DISK FULL!"},
        {"write-back with verify on",
         [](const fs::path& r) {
             spit(r / "E/GAMES/A.TXT", "abc");
             host_set_verify(true);
             host_fault_fail(HOST_OP_COMMIT, 1, ENOSPC);
         },
         "E:GAMES\\A.TXT", COPY_ERR_WRITE, "Error 39 writing to C:\\A.TXT, DISK FULL!"},
        {"close of the destination, disk full",
         [](const fs::path& r) {
             spit(r / "E/GAMES/A.TXT", "abc");
             host_fault_fail(HOST_OP_CLOSE, 1, ENOSPC);  // the destination closes first
         },
         "E:GAMES\\A.TXT", COPY_ERR_WRITE, "Error 39 writing to C:\\A.TXT, DISK FULL!"},
        {"close of the destination, I/O error",
         [](const fs::path& r) {
             spit(r / "E/GAMES/A.TXT", "abc");
             host_fault_fail(HOST_OP_CLOSE, 1, EIO);
         },
         "E:GAMES\\A.TXT", COPY_ERR_WRITE, "Error 21 writing to C:\\A.TXT, DISK FULL!"},
        {"read error",
         [](const fs::path& r) {
             spit(r / "E/GAMES/A.TXT", "abc");
             host_fault_fail(HOST_OP_READ, 1, EIO);
         },
         "E:GAMES\\A.TXT", DOS_DRIVE_NOT_READY, "Error 21 reading E:GAMES\\A.TXT\n"},
    };
    // Each also with the destination shown by another name (a working file
    // standing for the file it replaces): the destination's messages name it.
    for (const char* shown : {static_cast<const char*>(nullptr), "C:\\SHOWN.TXT"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (shown ? " shown as another name" : ""));
            c.arrange(root);
            Recorder rec;
            CopyReporter rep = recording(rec);
            rep.destination_name = shown;
            EXPECT_EQ(copy_file(c.source, "C:\\A.TXT", &rep), c.result);
            host_fault_clear();
            host_set_verify(false);
            std::string text = c.text;
            const size_t at = text.find("writing to C:\\A.TXT");
            // Skips the 11 characters of "writing to " and replaces the 8 of C:\A.TXT. Texts
            // without that phrase stay as they are: open and read errors name the source, and so
            // does the same-file message.
            if (shown && at != std::string::npos) text.replace(at + 11, 8, shown);
            EXPECT_EQ(rec.messages, std::vector<std::string>{text});
            // The next case must start without a destination. This also removes the file that the
            // same-file case uses as its source.
            fs::remove(root / "C/A.TXT");
        }
    }
}

TEST_F(CopyFileTest, WithoutAReporterFailuresAreOnlyResults) {
    spit(root / "E/GAMES/A.TXT", "abc");
    // With no reporter there is nobody to ask, so the failed open is returned at once, without a
    // retry or a box; no key has been queued for one.
    EXPECT_EQ(copy_file("E:GAMES\\A.TXT", "C:\\NODIR\\A.TXT", nullptr), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(copy_file("E:GAMES\\A.TXT", "C:\\A.TXT", nullptr), 0);
    EXPECT_EQ(slurp(root / "C/A.TXT"), "abc");
    EXPECT_EQ(kit_headless_pending(), 0);
}
