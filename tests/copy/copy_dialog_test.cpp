// The copy dialog's path check and its copy and unzip runs.
#include <unistd.h>

#include "copy_fixture.h"
#include "iso_image.h"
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
    void mark(int number) { marks[static_cast<size_t>(number - 1)] = MARK_SELECTED; }
    unsigned char mark_of(int number) { return marks[static_cast<size_t>(number - 1)]; }
    void run(const char* work, bool unzip) { copy_run(screen, session, dialog, work, unzip, files, bytes); }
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
        EXPECT_TRUE(copy_check_path(dialog, false, work));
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
    EXPECT_FALSE(copy_check_path(dialog, false, work));
    EXPECT_FALSE(fs::exists(cdrive / "A/B"));

    kit_headless_push_key(KEY_ENTER);  // YES
    EXPECT_TRUE(copy_check_path(dialog, false, work));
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
        EXPECT_FALSE(copy_check_path(dialog, false, work));
        EXPECT_EQ(kit_headless_pending(), 0);
    }
}

TEST_F(CopyDialogTest, UnzipNeedsADirectoryOnAHardDisk) {
    set_copy_to("C:\\");
    kit_headless_push_key(KEY_ENTER);  // OK of "Must unzip to a directory ..."
    std::string work;
    EXPECT_FALSE(copy_check_path(dialog, true, work));
    EXPECT_EQ(kit_headless_pending(), 0);
    set_copy_to("A:\\");
    EXPECT_TRUE(copy_check_path(dialog, true, work));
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
    for (int n : {R_TETRIS, R_MISSING, R_CHESS})
        session.results.items[session.results.count++] = static_cast<uint16_t>(n);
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
    for (int n : {R_EVIL, R_TETRIS})
        session.results.items[session.results.count++] = static_cast<uint16_t>(n);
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

namespace {

// A catalogue of two archives, both marked: SUBDIR.ZIP (README.TXT,
// SUB\FILE.TXT), then SECOND.ZIP (TWO.TXT).
class TwoArchives : public CopyDialogTest {
  protected:
    void SetUp() override {
        CopyDialogTest::SetUp();
        make_zip(disc / "UTILS/SECOND.ZIP", {{"TWO.TXT", "second"}});
        use_catalog({{"UTILS", "SUBDIR.ZIP", "700", "Archive with a directory"},
                     {"UTILS", "SECOND.ZIP", "100", "Another archive"}});
        marks.assign(2, MARK_SELECTED);
        session.marks = marks.data();
        kit_headless_set_wait_hook([] { boxes().push_back(kit_headless_dump()); });
        boxes().clear();
    }
    void TearDown() override {
        kit_headless_set_wait_hook(nullptr);
        CopyDialogTest::TearDown();
    }
    // The screen at each wait for a key (the message boxes of the run).
    static std::vector<std::string>& boxes() {
        static std::vector<std::string> b;
        return b;
    }
};

}  // namespace

TEST_F(TwoArchives, AnExistingFileUnderALongPathSkipsOnlyItsArchive) {
    // A work path of 70 characters: every entry's path is longer than the
    // 63 the DOS probe takes.
    std::string work = "C:\\";
    fs::path dir = cdrive;
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "DIR0000" + std::to_string(i) + ".AAA";
        work += name + "\\";
        dir /= name;
    }
    work += "A\\";
    dir /= "A";
    ASSERT_EQ(work.size(), 70u);
    fs::create_directories(dir);
    spit(dir / "README.TXT", "mine");
    kit_headless_push_key(KEY_ENTER);  // OK of the one message
    run(work.c_str(), true);
    EXPECT_EQ(kit_headless_pending(), 0);
    ASSERT_EQ(boxes().size(), 1u);
    // (the text breaks at its last blank that fits; the path is clipped)
    EXPECT_NE(boxes()[0].find("Skipping D:UTILS\\SUBDIR.ZIP, file"), std::string::npos)
        << boxes()[0];
    EXPECT_NE(boxes()[0].find("C:\\DIR00001.AAA\\DIR00002.AAA\\DIR00003.AAA\\DIR00004.AAA"),
              std::string::npos);
    EXPECT_EQ(slurp(dir / "README.TXT"), "mine");
    EXPECT_FALSE(fs::exists(dir / "SUB"));
    EXPECT_EQ(marks[0], MARK_SELECTED);
    // the run went on with the next archive
    EXPECT_EQ(slurp(dir / "TWO.TXT"), "second");
    EXPECT_EQ(marks[1], MARK_DONE);
    EXPECT_FALSE(fs::exists(cdrive / "unzip.tmp"));

    // Under the long path with nothing in the way, both are unpacked (a
    // missing directory of the archive is still "nothing there").
    fs::remove(dir / "README.TXT");
    fs::remove(dir / "TWO.TXT");
    marks.assign(2, MARK_SELECTED);
    run(work.c_str(), true);
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(slurp(dir / "SUB/FILE.TXT"), "file");
    EXPECT_EQ(slurp(dir / "TWO.TXT"), "second");
    EXPECT_EQ(marks[0], MARK_DONE);
    EXPECT_EQ(marks[1], MARK_DONE);
}

TEST_F(TwoArchives, AListingThatCannotBeReadAfterTheExtractorRanSkipsToTheNextFile) {
    fs::create_directories(cdrive / "OUT");
    // The listing of SUBDIR.ZIP is gone after -v, that of SECOND.ZIP after -d.
    const fs::path script = root / "losing-pkunzip";
    spit(script, std::string("#!/bin/sh\nout=$(readlink /proc/$$/fd/1)\n\"") + PKUNZIP_PATH +
                     "\" \"$@\"\nst=$?\ncase \"$1 $2\" in\n"
                     "  \"-v \"*SUBDIR.ZIP|\"-d \"*SECOND.ZIP) rm -f \"$out\";;\nesac\nexit $st\n");
    fs::permissions(script, fs::perms::owner_all);
    setenv("BMC_PKUNZIP", script.c_str(), 1);
    kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ENTER);
    run("C:\\OUT\\", true);
    EXPECT_EQ(kit_headless_pending(), 0);
    ASSERT_EQ(boxes().size(), 2u);
    for (const std::string& b : boxes())
        EXPECT_NE(b.find("Error 2 opening C:\\unzip.tmp"), std::string::npos) << b;
    EXPECT_FALSE(fs::exists(cdrive / "OUT/README.TXT"));  // not listed: not unpacked
    EXPECT_EQ(marks[0], MARK_SELECTED);
    EXPECT_EQ(slurp(cdrive / "OUT/TWO.TXT"), "second");  // unpacked, but not known to be
    EXPECT_EQ(marks[1], MARK_SELECTED);
}

namespace {

int64_t fake_now = 0;
int64_t fake_clock() {
    return fake_now;
}

}  // namespace

TEST_F(CopyDialogTest, TheFileBeingCopiedOrUnzippedIsShownWhileTheWorkRuns) {
    // A small file, then a large one: " Copying ... BIG.DAT" is printed too
    // soon after the first name for a frame of its own, and the copy then
    // draws nothing for 40 blocks of 10 ms each.
    spit(disc / "GAMES/BIG.DAT", std::string(40 * COPY_BUFFER_SIZE, 'b'));
    use_catalog(
        {{"GAMES", "TETRIS.EXE", "6", "Falling blocks"}, {"GAMES", "BIG.DAT", "1474560", "Big"}});
    marks.assign(2, MARK_SELECTED);
    session.marks = marks.data();
    fs::create_directories(cdrive / "OUT");
    set_copy_to("C:\\OUT");
    fake_now = 1000000;
    kit_headless_set_clock(fake_clock);
    static bool big_shown;
    big_shown = false;
    host_fault_hook(
        HOST_OP_READ,
        [](unsigned, long, void*) {
            fake_now += 10;
            for (int r = 0; r < 25; ++r)
                if (kit_headless_shown_row(r).find(" Copying D:GAMES\\BIG.DAT") !=
                    std::string::npos)
                    big_shown = true;
        },
        nullptr);
    kit_headless_push_key(KEY_F10);
    copy_marked_files(screen, session, dialog, files, bytes);
    host_fault_clear();
    EXPECT_TRUE(big_shown);
    EXPECT_EQ(fs::file_size(cdrive / "OUT/BIG.DAT"), 40u * COPY_BUFFER_SIZE);

    // Unzipping: the extractor, a program of its own, draws nothing while it
    // runs; the name is shown before it starts, whatever the clock says.
    // (The second archive's name follows the first's at once.)
    make_zip(disc / "UTILS/SECOND.ZIP", {{"TWO.TXT", "second"}});
    use_catalog({{"UTILS", "SUBDIR.ZIP", "700", "Archive with a directory"},
                 {"UTILS", "SECOND.ZIP", "100", "Another archive"}});
    marks.assign(2, MARK_SELECTED);
    session.marks = marks.data();
    for (int k : {KEY_TAB, KEY_SPACE, KEY_F10}) kit_headless_push_key(k);  // Unzip File, start
    copy_marked_files(screen, session, dialog, files, bytes);
    EXPECT_EQ(marks[1], MARK_DONE);
    bool unzip_shown = false;
    for (int r = 0; r < 25; ++r)
        if (kit_headless_shown_row(r).find(" Unzipping D:UTILS\\SECOND.ZIP") != std::string::npos)
            unzip_shown = true;
    EXPECT_TRUE(unzip_shown);
    kit_headless_set_clock(nullptr);
}

// The same disc as an image file: the extractor is given a copy of the archive
// made in the run's own directory on the listing's drive, gone once it is done.
TEST_F(CopyDialogTest, AnArchiveInsideAnImageIsUnpackedFromACopyThatGoesAfterward) {
    const fs::path image = root / "disc.iso";
    ASSERT_EQ(iso_write_image(disc.string(), {}, image.string(), IsoOptions{}), "");
    ASSERT_EQ(host_set_drive('D', image.c_str()), 0);
    const fs::path args = root / "args.txt";
    const fs::path script = root / "logging-pkunzip";
    spit(script, std::string("#!/bin/sh\necho \"$2\" >> \"") + args.string() + "\"\nexec \"" +
                     PKUNZIP_PATH + "\" \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    setenv("BMC_PKUNZIP", script.c_str(), 1);
    fs::create_directories(cdrive / "OUT");
    mark(R_SUBDIR);
    run("C:\\OUT\\", true);
    setenv("BMC_PKUNZIP", PKUNZIP_PATH, 1);
    EXPECT_EQ(kit_headless_pending(), 0);
    EXPECT_EQ(mark_of(R_SUBDIR), MARK_DONE);
    EXPECT_EQ(slurp(cdrive / "OUT/README.TXT"), "read me");
    EXPECT_EQ(slurp(cdrive / "OUT/SUB/FILE.TXT"), "file");
    // the listing run (-v) and the unpacking run (-d) read one copy
    const std::string given = slurp(args);
    const std::string first = given.substr(0, given.find('\n'));
    EXPECT_EQ(given, first + "\n" + first + "\n");
    const fs::path copy = first;
    EXPECT_EQ(copy.filename(), "SUBDIR.ZIP");
    EXPECT_EQ(copy.parent_path().parent_path(), cdrive);
    EXPECT_EQ(copy.parent_path().filename().string().rfind(".bmc-run-", 0), 0u);
    EXPECT_FALSE(fs::exists(copy));
}
