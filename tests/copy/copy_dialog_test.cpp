// The copy dialog's path check and its copy and unzip runs.
#include <unistd.h>

#include "copy_fixture.h"
#include "copy/copy_internal.h"
#include "dos/dos.h"

using namespace copytest;

namespace {

class CopyDialogTest : public CopyDisc {
  protected:
    std::vector<unsigned char> marks;
    int16_t files = -1;
    int64_t bytes = -1;

    void SetUp() override {
        CopyDisc::SetUp();
        marks.assign(R_COUNT, MARK_NONE);
        session.marks = marks.data();
    }
    void TearDown() override {
        session.marks = nullptr;
        CopyDisc::TearDown();
    }
    void mark(int record) { marks[static_cast<size_t>(record - 1)] = MARK_SELECTED; }
    unsigned char mark_of(int record) { return marks[static_cast<size_t>(record - 1)]; }
    void run(const char* work, bool unzip) { copy_run(session, work, unzip, files, bytes); }
};

}  // namespace

TEST_F(CopyDialogTest, PathIsCompletedToAFullDirectory) {
    struct Case {
        const char* typed;
        const char* d_current;  // current directory of D
        int questions;          // " Create Path %s?" answered YES
        const char* work;
        const char* created;  // host directory that must exist afterwards
    } cases[] = {
        {"C:\\GAMES\\", "", 1, "C:\\GAMES\\", "c/GAMES"},
        {"C:\\", "", 0, "C:\\", "c"},
        {"D:NEW", "WORK", 1, "D:\\WORK\\NEW\\", "disc/WORK/NEW"},
        {"D:NEW", "", 1, "D:\\NEW\\", "disc/NEW"},
        {"GAMES", "", 0, "D:\\GAMES\\", "disc/GAMES"},
        {"D:", "WORK", 0, "D:\\WORK\\", "disc/WORK"},
        {"\\TOP", "WORK", 1, "D:\\TOP\\", "disc/TOP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_EQ(host_change_dir(c.d_current[0] ? "D:\\WORK" : "D:\\"), 0);
        set_copy_to(c.typed);
        for (int i = 0; i < c.questions; ++i) kit_headless_push_key(KEY_ENTER);
        std::string work;
        EXPECT_TRUE(copy_check_path(false, work));
        EXPECT_EQ(work, c.work);
        EXPECT_EQ(kit_headless_pending(), 0);
        EXPECT_TRUE(fs::is_directory(root / c.created));
    }
}

TEST_F(CopyDialogTest, MissingDirectoriesAreCreatedInTurnAfterOneQuestion) {
    fs::create_directories(cdrive / "A");
    set_copy_to("C:\\A\\B\\C");
    kit_headless_push_key(KEY_ESC);  // NO (the last button)
    std::string work;
    EXPECT_FALSE(copy_check_path(false, work));
    EXPECT_FALSE(fs::exists(cdrive / "A/B"));

    kit_headless_push_key(KEY_ENTER);  // YES
    EXPECT_TRUE(copy_check_path(false, work));
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(work, "C:\\A\\B\\C\\");
    EXPECT_TRUE(fs::is_directory(cdrive / "A/B/C"));
}

TEST_F(CopyDialogTest, PathThatCannotBeUsedSendsTheUserBack) {
    spit(cdrive / "FILE", "x");
    fs::create_symlink(root / "nowhere", cdrive / "DANGLING");  // mkdir fails on it
    struct Case {
        const char* typed;
        int keys;
    } cases[] = {{"C:\\FILE\\SUB", 0}, {"C:\\DANGLING", 1}, {"Q:\\X", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        set_copy_to(c.typed);
        for (int i = 0; i < c.keys; ++i) kit_headless_push_key(KEY_ENTER);
        std::string work;
        EXPECT_FALSE(copy_check_path(false, work));
        EXPECT_EQ(kit_headless_pending(), 0);
    }
}

TEST_F(CopyDialogTest, UnzipNeedsADirectoryOnAHardDisk) {
    set_copy_to("C:\\");
    kit_headless_push_key(KEY_ENTER);  // OK of "Must unzip to a directory ..."
    std::string work;
    EXPECT_FALSE(copy_check_path(true, work));
    EXPECT_EQ(kit_headless_pending(), 0);
    set_copy_to("A:\\");
    EXPECT_TRUE(copy_check_path(true, work));
    EXPECT_EQ(work, "A:\\");
}

TEST_F(CopyDialogTest, UnzipRecreatesDirectoriesAndLeavesTheProgramWhereItWas) {
    fs::create_directories(cdrive / "OUT");
    mark(R_SUBDIR);
    run("C:\\OUT\\", true);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(mark_of(R_SUBDIR), MARK_DONE);
    EXPECT_EQ(slurp(cdrive / "OUT/README.TXT"), "read me");
    EXPECT_EQ(slurp(cdrive / "OUT/SUB/FILE.TXT"), "file");
    EXPECT_FALSE(fs::exists(cdrive / "unzip.tmp"));
    EXPECT_EQ(host_current_drive(), 4);
    std::string dir;
    host_get_current_dir(3, &dir);
    EXPECT_EQ(dir, "");
    EXPECT_EQ(files, 0);
    EXPECT_EQ(bytes, 0);
}

TEST_F(CopyDialogTest, ArchivesThatCannotBeUnpackedHereAreSkipped) {
    fs::create_directories(cdrive / "OUT/SUB");
    spit(cdrive / "OUT/SUB/FILE.TXT", "mine");
    mark(R_SUBDIR);                    // would overwrite SUB\FILE.TXT
    mark(R_VOLUME);                    // holds a volume label
    kit_headless_push_key(KEY_ENTER);  // "Skipping ..., file ... exists!"
    kit_headless_push_key(KEY_ENTER);  // "... must be unzipped to a floppy."
    run("C:\\OUT\\", true);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(mark_of(R_SUBDIR), MARK_SELECTED);
    EXPECT_EQ(mark_of(R_VOLUME), MARK_SELECTED);
    EXPECT_EQ(slurp(cdrive / "OUT/SUB/FILE.TXT"), "mine");
    EXPECT_FALSE(fs::exists(cdrive / "OUT/README.TXT"));
    EXPECT_FALSE(fs::exists(cdrive / "OUT/DATA.TXT"));
    EXPECT_EQ(files, 2);  // the marks still set
    EXPECT_EQ(bytes, 720);
}

TEST_F(CopyDialogTest, VolumeLabelArchiveGoesToAFloppy) {
    mark(R_VOLUME);
    run("A:\\", true);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(mark_of(R_VOLUME), MARK_DONE);
    EXPECT_EQ(slurp(adrive / "DATA.TXT"), "data");
}

TEST_F(CopyDialogTest, ExtractorFailureStopsTheRun) {
    fs::create_directories(cdrive / "OUT");
    mark(R_BAD);
    mark(R_MISSING);
    kit_headless_push_key(KEY_ENTER);  // the extractor's "PKUNZIP: " line
    run("C:\\OUT\\", true);
    EXPECT_EQ(kit_headless_pending(), 0);  // no second box: the run stopped
    EXPECT_EQ(mark_of(R_BAD), MARK_SELECTED);
    EXPECT_EQ(mark_of(R_MISSING), MARK_SELECTED);
    EXPECT_FALSE(fs::exists(cdrive / "ESCAPE.TXT"));
    EXPECT_FALSE(fs::exists(root / "ESCAPE.TXT"));
    EXPECT_FALSE(fs::exists(cdrive / "unzip.tmp"));
    EXPECT_EQ(files, 2);
    EXPECT_EQ(bytes, 35);
}

TEST_F(CopyDialogTest, ExtractorThatCannotStartStopsTheRun) {
    fs::create_directories(cdrive / "OUT");
    setenv("BMC_PKUNZIP", (root / "no-such-extractor").c_str(), 1);
    mark(R_SUBDIR);
    mark(R_VOLUME);
    kit_headless_push_key(KEY_ENTER);
    run("C:\\OUT\\", true);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(mark_of(R_SUBDIR), MARK_SELECTED);
    EXPECT_EQ(files, 2);
}

TEST_F(CopyDialogTest, CopyErrorStopsTheRunAndTheTotalsCountWhatIsLeft) {
    fs::create_directories(cdrive / "OUT");
    session.results.count = 0;
    for (int n : {R_TETRIS, R_MISSING, R_CHESS}) session.results.items[session.results.count++] = n;
    marks.assign(3, MARK_SELECTED);
    kit_headless_push_key(KEY_ENTER);  // "Error 2 opening D:UTILS\GONE.ZIP"
    run("C:\\OUT\\", false);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(marks[0], MARK_DONE);
    EXPECT_EQ(marks[1], MARK_SELECTED);
    EXPECT_EQ(marks[2], MARK_SELECTED);
    EXPECT_FALSE(fs::exists(cdrive / "OUT/CHESS.ZIP"));
    EXPECT_EQ(files, 2);
    EXPECT_EQ(bytes, 1239);
}

TEST_F(CopyDialogTest, NamesReachingOutsideTheDiscAreSkipped) {
    fs::create_directories(cdrive / "OUT");
    session.results.count = 0;
    for (int n : {R_EVIL, R_TETRIS}) session.results.items[session.results.count++] = n;
    marks.assign(2, MARK_SELECTED);
    kit_headless_push_key(KEY_ENTER);  // the skip message
    run("C:\\OUT\\", false);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(marks[0], MARK_SELECTED);
    EXPECT_EQ(marks[1], MARK_DONE);
    EXPECT_FALSE(fs::exists(cdrive / "OUT/EVIL.TXT"));
    EXPECT_EQ(slurp(cdrive / "OUT/TETRIS.EXE"), tetris_data);

    char field[9];
    EXPECT_STREQ(cat_trim_field(field, "GAMES   ", 8), "GAMES");
    for (const char* bad : {"..", "A\\B", "A/B", "C:X", ""}) EXPECT_EQ(cat_name_unsafe(bad), 1);
    EXPECT_EQ(cat_name_unsafe("CHESS.ZIP"), 0);
}
