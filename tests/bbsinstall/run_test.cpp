// The install run on a disc and a mkwildcat installation: files in the
// areas, records and keys in ALLFILES, the log, and every way it ends.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "dos/copy_file.h"
#include "install_fixture.h"

namespace install_test {
namespace {

// Runs the whole install against a disc and an installation made in a temporary directory, then
// looks at what it left: the files in the areas, the records and keys in ALLFILES, the log, the
// messages and the counts. A usual test assigns categories to target areas, calls run with its
// options, and reads the database through open_db, find and close_db, which is possible since a
// run stops the engine when it ends. CountedRun goes further: it counts the host operations of a
// good run, then repeats the run with one of them made to fail, starting from the saved pair.
class InstallRun : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        // The order of these calls is the order of entries_, which tests below rely on when they
        // index it: 0 is ZIPPER.ZIP, 1 readme.txt, 2 CHESS.ZIP. CHESS.ZIP has a keyword twice and
        // readme.txt a name in lower case, so both cases are met along the way.
        disc_file("UTIL", "ZIPPER.ZIP", "zip data", "Zipper tool, fast");
        disc_file("UTIL", "readme.txt", "read me", "A utility for the IBM PC, version 2.0", "01/01/05");
        disc_file("GAMES", "CHESS.ZIP", std::string(40000, 'c'), "Chess game game");
        disc_file("COMM", "TERM.ZIP", "term", "Terminal program");
    }
};

// COMM is on the disc but has no area assigned, so TERM.ZIP is neither copied nor logged nor
// counted.
TEST_F(InstallRun, FirstRunCopiesAndRegistersEveryAssignedFile) {
    assign("UTIL", 0);
    assign("GAMES", 2);
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0) << (said.messages.empty() ? "" : said.messages[0]);
    EXPECT_EQ(c.registered, 3);
    EXPECT_EQ(c.failed, 0);
    EXPECT_TRUE(said.messages.empty());
    EXPECT_EQ(said.log,
              "\n D:\\UTIL\\ZIPPER.ZIP => W:\\WC\\FILES\\UTIL\\ZIPPER.ZIP"
              "\n D:\\UTIL\\readme.txt => W:\\WC\\FILES\\UTIL\\readme.txt"
              "\n D:\\GAMES\\CHESS.ZIP => W:\\WC\\FILES\\GAMES\\CHESS.ZIP");
    EXPECT_EQ(slurp(area_dir(0) / "ZIPPER.ZIP"), "zip data");
    EXPECT_EQ(slurp(area_dir(2) / "CHESS.ZIP"), std::string(40000, 'c'));
    EXPECT_FALSE(fs::exists(area_dir(4) / "TERM.ZIP"));
    EXPECT_TRUE(said.hints.empty());
    EXPECT_TRUE(checks_clean());

    IsamFile* f = open_db();
    EXPECT_EQ(isam_used_records(f), 3);
    // Each record is what the builder makes of its catalogue entry.
    NoiseList noise = noise_list_builtin();
    // Area numbers start at 1, so target 0 is area 1 and target 2 is area 3.
    const int areas[] = {1, 1, 3};
    for (int i = 0; i < 3; i++) {
        char name[13];
        trim12(name, entries_[size_t(i)].name);
        WcFileRecord got, want;
        ASSERT_NE(find(f, name, &got), 0) << name;
        wc_fill_record(&want, entries_[size_t(i)], areas[i], nullptr, &noise, "W:\\WC");
        EXPECT_EQ(std::memcmp(got.bytes, want.bytes, WC_RECORD_SIZE), 0) << name;
    }
    // Keys 1..5 once per record; index 6 holds each distinct keyword of a
    // record: ZIPPER TOOL FAST, UTILITY THE IBM PC VERSION, CHESS GAME.
    for (int k = 1; k <= 5; k++) EXPECT_EQ(isam_used_keys(f, k), 3) << k;
    EXPECT_EQ(isam_used_keys(f, 6), 3 + 5 + 2);
    close_db(f);
}

TEST_F(InstallRun, SecondRunWithoutOverwriteOnlySkips) {
    assign("UTIL", 0);
    assign("GAMES", 2);
    Said first, second;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &first, &c), 0);
    const std::string before = pair_bytes();
    // With its copy removed, ZIPPER.ZIP is still skipped as existing: the record in ALLFILES
    // decides, not the file in the area. The skip brings no copy back either.
    fs::remove(area_dir(0) / "ZIPPER.ZIP");
    ASSERT_EQ(run(InstallOptions{}, &second, &c), 0);
    EXPECT_EQ(c.registered, 0);
    EXPECT_EQ(c.skipped, 3);
    EXPECT_EQ(second.log,
              "\n Skipping D:\\UTIL\\ZIPPER.ZIP, file exists!"
              "\n Skipping D:\\UTIL\\readme.txt, file exists!"
              "\n Skipping D:\\GAMES\\CHESS.ZIP, file exists!");
    EXPECT_EQ(pair_bytes(), before);
    EXPECT_FALSE(fs::exists(area_dir(0) / "ZIPPER.ZIP"));
}

// Keys 2 and 3 start with the area number, so a move to another area must delete the old two and
// add new ones under the same record number. Keys 1 and 4 are built from the name without the area
// and need no change.
TEST_F(InstallRun, OverwriteIntoAnotherAreaMovesTheCopyAndReplacesKeys2And3) {
    assign("UTIL", 2);  // first into target 3 (GAMES dir), area 3
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
    ASSERT_TRUE(fs::exists(area_dir(2) / "ZIPPER.ZIP"));
    // A file the install did not put there; the removal of old copies must not touch it.
    spit(area_dir(2) / "OTHER.TXT", "someone else's file");
    IsamFile* f = open_db();
    WcFileRecord old;
    const int32_t number = find(f, "ZIPPER.ZIP", &old);
    // Both keys are built from the old record now, because the next run overwrites it.
    uint8_t old2[WC_KEY_BUFFER], old3[WC_KEY_BUFFER];
    wc_build_key(old, 2, old2);
    wc_build_key(old, 3, old3);
    close_db(f);

    assign("UTIL", 4);  // again, into area 5
    InstallOptions o;
    o.overwrite = true;
    Said again;
    ASSERT_EQ(run(o, &again, &c), 0) << (again.messages.empty() ? "" : again.messages[0]);
    EXPECT_EQ(c.updated, 2);
    EXPECT_FALSE(fs::exists(area_dir(2) / "ZIPPER.ZIP"));
    EXPECT_FALSE(fs::exists(area_dir(2) / "readme.txt"));
    EXPECT_EQ(slurp(area_dir(2) / "OTHER.TXT"), "someone else's file");
    EXPECT_EQ(slurp(area_dir(4) / "ZIPPER.ZIP"), "zip data");
    EXPECT_TRUE(checks_clean());

    f = open_db();
    WcFileRecord now;
    EXPECT_EQ(find(f, "ZIPPER.ZIP", &now), number);
    EXPECT_EQ(wc_get16(now, WC_OFF_AREA), 5);
    EXPECT_EQ(std::memcmp(now.bytes, old.bytes, 4), 0) << "the record head is kept";
    uint8_t new2[WC_KEY_BUFFER], new3[WC_KEY_BUFFER];
    wc_build_key(now, 2, new2);
    wc_build_key(now, 3, new3);
    EXPECT_EQ(new2[1], 5);
    EXPECT_TRUE(isam_key_exists(f, 2, number, new2));
    EXPECT_TRUE(isam_key_exists(f, 3, number, new3));
    EXPECT_FALSE(isam_key_exists(f, 2, number, old2));
    EXPECT_FALSE(isam_key_exists(f, 3, number, old3));
    EXPECT_EQ(isam_used_records(f), 2);
    for (int k = 1; k <= 5; k++) EXPECT_EQ(isam_used_keys(f, k), 2) << k;
    close_db(f);
}

TEST_F(InstallRun, OverwriteIntoTheSameAreaKeepsTheOneCopy) {
    assign("UTIL", 0);
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
    spit(root_ / "disc" / "UTIL" / "ZIPPER.ZIP", "new zip data");
    InstallOptions o;
    o.overwrite = true;
    ASSERT_EQ(run(o, &said, &c), 0);
    EXPECT_EQ(slurp(area_dir(0) / "ZIPPER.ZIP"), "new zip data");
    // Replaced through a working file of its own: nothing else is left.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(area_dir(0))) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"ZIPPER.ZIP", "readme.txt"}));
    EXPECT_TRUE(checks_clean());
}

TEST_F(InstallRun, AFailedCopyLeavesTheOldCopyAndRecord) {
    assign("UTIL", 0);
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
    const std::string before = pair_bytes();
    fs::remove(root_ / "disc" / "UTIL" / "ZIPPER.ZIP");  // the source is gone now
    InstallOptions o;
    o.overwrite = true;
    assign("UTIL", 2);
    Said again;
    EXPECT_EQ(run(o, &again, &c), 1);
    EXPECT_EQ(c.failed, 1);
    ASSERT_FALSE(again.messages.empty());
    EXPECT_EQ(again.messages[0], "Error 2 opening D:\\UTIL\\ZIPPER.ZIP\n");
    EXPECT_EQ(slurp(area_dir(0) / "ZIPPER.ZIP"), "zip data");
    IsamFile* f = open_db();
    WcFileRecord r;
    ASSERT_NE(find(f, "ZIPPER.ZIP", &r), 0);
    EXPECT_EQ(wc_get16(r, WC_OFF_AREA), 1);
    close_db(f);

    // Into the same area, the disk full while the new copy is written: the
    // message names the file replaced, which keeps its old bytes.
    assign("UTIL", 0);
    spit(root_ / "disc" / "UTIL" / "ZIPPER.ZIP", "new zip data");
    host_fault_fail(HOST_OP_WRITE, 1, 0);
    Said full;
    EXPECT_EQ(run(o, &full, &c), 1);
    host_fault_clear();
    ASSERT_FALSE(full.messages.empty());
    EXPECT_EQ(full.messages[0], "Error 39 writing to W:\\WC\\FILES\\UTIL\\ZIPPER.ZIP, DISK FULL!");
    EXPECT_EQ(slurp(area_dir(0) / "ZIPPER.ZIP"), "zip data");
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(area_dir(0))) files += e.is_regular_file();
    EXPECT_EQ(files, 2u) << "no working file left";
}

// A new copy that an old one gives way to (renamed over it, or registered
// while the old copy in another area is deleted) is forced to the disk
// before that step, also with the verify flag off: when that fails, the file
// fails with the copy's message and the old copy and its record stay.
TEST_F(InstallRun, ACopyThatReplacesAnOldOneIsForcedToTheDiskFirst) {
    const struct {
        const char* what;
        int target;
        const char* says;
    } cases[] = {
        {"replaced in its area", 0, "Error 21 writing to W:\\WC\\FILES\\UTIL\\ZIPPER.ZIP, DISK FULL!"},
        {"moved to another area", 1, "Error 21 writing to W:\\WC\\FILES\\UTIL2\\ZIPPER.ZIP, DISK FULL!"},
    };
    host_set_verify(false);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(root_ / "WC");
        ASSERT_TRUE(make_wildcat(root_ / "WC", "W:\\WC"));
        std::string msg;
        ASSERT_EQ(wc_read_install("W:\\WC", &wc_, &msg), 0) << msg;
        spit(root_ / "disc" / "UTIL" / "ZIPPER.ZIP", "zip data");
        assign("UTIL", 0);
        Said first;
        InstallCounts c;
        ASSERT_EQ(run(InstallOptions{}, &first, &c), 0);
        spit(root_ / "disc" / "UTIL" / "ZIPPER.ZIP", "new zip data");
        assign("UTIL", k.target);
        InstallOptions o;
        o.overwrite = true;
        host_fault_fail(HOST_OP_COMMIT, 1, EIO);  // the first commit is the new copy's
        Said said;
        EXPECT_EQ(run(o, &said, &c), 1);
        host_fault_clear();
        ASSERT_FALSE(said.messages.empty());
        EXPECT_EQ(said.messages[0], k.says);
        EXPECT_EQ(c.failed, 1);
        EXPECT_EQ(slurp(area_dir(0) / "ZIPPER.ZIP"), "zip data");
        IsamFile* f = open_db();
        WcFileRecord r;
        ASSERT_NE(find(f, "ZIPPER.ZIP", &r), 0);
        EXPECT_EQ(wc_get16(r, WC_OFF_AREA), 1);
        close_db(f);
        EXPECT_EQ(records_without_their_file(), std::vector<std::string>{});
    }
}

// With empty_files set the data stays on the CD. A name not yet in the area gets a file of 0 bytes
// there, a file already there is left alone, and the record carries the CD flag and the disc
// directory as a counted string.
TEST_F(InstallRun, EmptyFileModeKeepsAnExistingFileAndRecordsTheCdDirectory) {
    assign("UTIL", 0);
    spit(area_dir(0) / "ZIPPER.ZIP", "the sysop's own copy");
    InstallOptions o;
    o.empty_files = true;
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(o, &said, &c), 0);
    EXPECT_EQ(slurp(area_dir(0) / "ZIPPER.ZIP"), "the sysop's own copy");
    ASSERT_TRUE(fs::exists(area_dir(0) / "readme.txt"));
    EXPECT_EQ(fs::file_size(area_dir(0) / "readme.txt"), 0u);
    IsamFile* f = open_db();
    WcFileRecord r;
    ASSERT_NE(find(f, "ZIPPER.ZIP", &r), 0);
    EXPECT_EQ(wc_get16(r, WC_OFF_FLAGS), WC_FLAG_ON_CD);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.bytes + WC_OFF_CD_PATH + 1), r.bytes[WC_OFF_CD_PATH]),
              "D:\\UTIL");
    EXPECT_EQ(wc_get32(r, WC_OFF_SIZE), 8u) << "the size is the catalogue's";
    close_db(f);
}

TEST_F(InstallRun, BackupsAndTheHint) {
    assign("COMM", 4);
    const std::string before_dat = slurp(base().string() + ".DAT");
    const std::string before_ix = slurp(base().string() + ".IX");
    InstallOptions o;
    o.backup = true;
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(o, &said, &c), 0);
    EXPECT_EQ(said.log.substr(0, 80),
              std::string("\n W:\\WC\\DATA\\ALLFILES.DAT => W:\\WC\\DATA\\ALLBACK.DAT"
                          "\n W:\\WC\\DATA\\ALLFILES.IX => W:\\WC\\DATA\\ALLBACK.IX")
                  .substr(0, 80));
    EXPECT_EQ(slurp(root_ / "WC" / "DATA" / "ALLBACK.DAT"), before_dat);
    EXPECT_EQ(slurp(root_ / "WC" / "DATA" / "ALLBACK.IX"), before_ix);
    ASSERT_EQ(said.hints.size(), 1u);
    EXPECT_EQ(said.hints[0], " After testing Wildcat, delete backups W:\\WC\\DATA\\ALLBACK.* ");

    // A data directory elsewhere: the hint names it.
    fs::create_directories(root_ / "BBSDATA");
    fs::copy(base().string() + ".DAT", root_ / "BBSDATA" / "ALLFILES.DAT");
    fs::copy(base().string() + ".IX", root_ / "BBSDATA" / "ALLFILES.IX");
    wc_.data_dir = "W:\\BBSDATA\\";
    EXPECT_EQ(wc_backup_hint(wc_), " After testing Wildcat, delete backups W:\\BBSDATA\\ALLBACK.* ");
    Said other;
    ASSERT_EQ(run(o, &other, &c), 0);
    EXPECT_TRUE(fs::exists(root_ / "BBSDATA" / "ALLBACK.DAT"));
    EXPECT_TRUE(isamtool_check(root_ / "BBSDATA" / "ALLBACK"));

    // A pair that the engine opens but that is not sound (an index's entry
    // count off): its backup does not check clean, the run stops there, and
    // the backup before it stays.
    const std::string kept = slurp(root_ / "BBSDATA" / "ALLBACK.DAT") + slurp(root_ / "BBSDATA" / "ALLBACK.IX");
    {
        std::fstream ix(root_ / "BBSDATA" / "ALLFILES.IX", std::ios::in | std::ios::out | std::ios::binary);
        ix.seekp(22);
        ix.put('\x7f');
    }
    const std::string damaged = slurp(root_ / "BBSDATA" / "ALLFILES.DAT") + slurp(root_ / "BBSDATA" / "ALLFILES.IX");
    Said unsound;
    EXPECT_EQ(run(o, &unsound, &c), 1);
    ASSERT_EQ(unsound.messages.size(), 1u);
    EXPECT_EQ(unsound.messages[0].rfind("The backup of W:\\BBSDATA\\ALLFILES does not check clean: ", 0), 0u)
        << unsound.messages[0];
    EXPECT_NE(unsound.messages[0].find("[rule B9]"), std::string::npos) << unsound.messages[0];
    EXPECT_EQ(c.registered + c.updated, 0);
    EXPECT_TRUE(unsound.hints.empty());
    EXPECT_EQ(slurp(root_ / "BBSDATA" / "ALLBACK.DAT") + slurp(root_ / "BBSDATA" / "ALLBACK.IX"), kept);
    EXPECT_EQ(slurp(root_ / "BBSDATA" / "ALLFILES.DAT") + slurp(root_ / "BBSDATA" / "ALLFILES.IX"), damaged);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "BBSDATA")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"ALLFILES.DAT", "ALLFILES.IX", "ALLFILES.DIA", "ALLBACK.DAT",
                                            "ALLBACK.IX"}))
        << "no working file left";
}

// A run ended between a unit's commit and the deletion of its old copies
// leaves their list beside ALLFILES: the next run deletes each old copy of a
// file registered in its new area, with its new copy there, and keeps the
// rest.
TEST_F(InstallRun, OldCopiesListedByAnInterruptedRunAreDeletedByTheNext) {
    assign("UTIL", 0);
    assign("GAMES", 2);
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
    assign("UTIL", 1);
    InstallOptions o;
    o.overwrite = true;
    ASSERT_EQ(run(o, &said, &c), 0);
    // As the interrupted run left them: the old copies still there, listed.
    spit(area_dir(0) / "ZIPPER.ZIP", "zip data");
    spit(area_dir(0) / "readme.txt", "read me");
    spit(area_dir(4) / "CHESS.ZIP", "another chess");
    spit(root_ / "WC" / "DATA" / "BMCOLD.LST",
         "2\t1\tZIPPER.ZIP\n"
         "2\t1\treadme.txt\n"
         "5\t3\tCHESS.ZIP\n"  // its record is in area 3, not 5 (its unit undone): kept
         "2\t1\t..\\FILEAREA.DAT\n"  // no plain name
         "9\t1\tZIPPER.ZIP\n"       // no such area
         "junk\n");
    Said next;
    ASSERT_EQ(run(InstallOptions{}, &next, &c), 0) << (next.messages.empty() ? "" : next.messages[0]);
    EXPECT_EQ(next.log.find("\n Deleting W:\\WC\\FILES\\UTIL\\ZIPPER.ZIP, replaced by "
                            "W:\\WC\\FILES\\UTIL2\\ZIPPER.ZIP in an earlier run"),
              0u)
        << next.log;
    EXPECT_FALSE(fs::exists(area_dir(0) / "ZIPPER.ZIP"));
    EXPECT_FALSE(fs::exists(area_dir(0) / "readme.txt"));
    EXPECT_EQ(slurp(area_dir(4) / "CHESS.ZIP"), "another chess");
    EXPECT_EQ(slurp(area_dir(2) / "CHESS.ZIP"), std::string(40000, 'c'));
    EXPECT_TRUE(fs::exists(root_ / "WC" / "FILEAREA.DAT"));
    EXPECT_FALSE(fs::exists(root_ / "WC" / "DATA" / "BMCOLD.LST"));
    EXPECT_EQ(c.skipped, 3);
    EXPECT_TRUE(records_without_their_file().empty());
}

TEST_F(InstallRun, EscBetweenFilesEndsTheRunCleanly) {
    assign("UTIL", 0);
    assign("GAMES", 2);
    Said said;
    said.stop_after = 2;  // asked before records 1, 2 and 3: stop at the third
    InstallCounts c;
    // Stopping early is not an error: run returns 0, what was done stays, and c.stopped tells of
    // it.
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.registered, 2);
    EXPECT_FALSE(fs::exists(area_dir(2) / "CHESS.ZIP"));
    EXPECT_TRUE(checks_clean());
    isam_probe();
    EXPECT_EQ(IsamStatus, ISAM_NOT_STARTED) << "the engine is stopped at the end";
}

TEST_F(InstallRun, ASignalIsTakenLikeEsc) {
    assign("UTIL", 0);
    assign("GAMES", 2);
    Said said;
    said.raise_at = 1;  // while asking before the second file: it is installed, the third not
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
    EXPECT_TRUE(c.stopped);
    // The signal does not kill the process: it is noted, the file in hand is finished, and the run
    // ends before the next one as it does for Esc.
    EXPECT_EQ(install_signal_number(), SIGTERM);
    EXPECT_EQ(c.registered, 2);
    EXPECT_FALSE(fs::exists(area_dir(2) / "CHESS.ZIP"));
    EXPECT_TRUE(checks_clean());
    // The handlers found at the start are back.
    struct sigaction now;
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Signals in a run of its own (a child process): the first ends the run
// between files; hang-ups never end it at once (a closed terminal hangs up
// the program more than once), nor does a signal that comes before the run
// has taken the first; a new request after that ends the program at once.
// SIGPIPE is no reason to end at all: the write that meets it fails.
TEST_F(InstallRun, SignalsThatCountAsOneAndANewRequestThatEndsAtOnce) {
    assign("UTIL", 0);
    struct Case {
        const char* what;
        std::vector<int> first;  // raised while the run asks before the first file
        std::vector<int> later;  // raised at the end (the backup hint), the first taken
        bool stops;              // the run stopped after the first file
        int killed_by;           // 0: the process ended by itself
    };
    const Case cases[] = {
        {"two hang-ups together", {SIGHUP, SIGHUP}, {}, true, 0},
        {"a hang-up, then another", {SIGHUP}, {SIGHUP}, true, 0},
        {"two Ctrl-C together", {SIGINT, SIGINT}, {}, true, 0},
        {"Ctrl-C, then Ctrl-C again", {SIGINT}, {SIGINT}, true, SIGINT},
        {"a hang-up, then a request to end", {SIGHUP}, {SIGTERM}, true, SIGTERM},
        {"a reader that went away", {SIGPIPE}, {SIGPIPE}, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(make_wildcat(root_ / "WC", "W:\\WC"));
        for (int t = 0; t < 5; t++) fs::remove_all(area_dir(t)), fs::create_directories(area_dir(t));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            struct Raise {
                const Case* k;
                int polls = 0;
            } r{&k};
            InstallReporter rep = reporter_for(nullptr);
            rep.log = nullptr;
            rep.message = nullptr;
            rep.user = &r;
            rep.stop = [](void* u) {
                auto* x = static_cast<Raise*>(u);
                if (x->polls++ == 0)
                    for (int sig : x->k->first) raise(sig);
                return false;
            };
            rep.hint = [](const char*, void* u) {
                for (int sig : static_cast<Raise*>(u)->k->later) raise(sig);
            };
            InstallOptions o;
            o.backup = true;
            InstallCounts c;
            run(o, rep, &c);
            _exit(c.stopped == k.stops && c.registered == (k.stops ? 1 : 2) ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (k.killed_by != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == k.killed_by) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        EXPECT_TRUE(checks_clean());
        EXPECT_LE(fs::file_size(base().string() + ".DIA"), 1u) << "no journal pending";
    }
}

// "Chess game game" fills three keyword slots, and slots 7 and 8 give the same key for the same
// record. The second add must not fail the file, and index 6 then holds two keys, CHESS and GAME.
TEST_F(InstallRun, AKeywordTwiceInOneDescriptionIsTolerated) {
    assign("GAMES", 2);
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
    EXPECT_EQ(c.registered, 1);
    IsamFile* f = open_db();
    WcFileRecord r;
    const int32_t n = find(f, "CHESS.ZIP", &r);
    ASSERT_NE(n, 0);
    uint8_t k7[WC_KEY_BUFFER], k8[WC_KEY_BUFFER];
    ASSERT_EQ(wc_build_key(r, 7, k7), 8);
    ASSERT_EQ(wc_build_key(r, 8, k8), 8);
    EXPECT_EQ(std::memcmp(k7, k8, 8), 0) << "GAME in slots 2 and 3";
    EXPECT_TRUE(isam_key_exists(f, 6, n, k7));
    EXPECT_EQ(isam_used_keys(f, 6), 2);
    close_db(f);
}

TEST_F(InstallRun, AFailedKeyAddRollsBackItsRecord) {
    // Key 4 of ZIPPER.ZIP is taken already by another record (index 4 holds
    // no duplicates), so the fourth key of the new record fails.
    {
        ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
        IsamFile* f = nullptr;
        ASSERT_EQ(isam_open_file(&f, base().c_str()), 0);
        NoiseList noise = noise_list_builtin();
        WcFileRecord other;
        wc_fill_record(&other, entry("X", "OTHER.ZIP", "1", "01/01/90", "x"), 1, nullptr, &noise, "W:\\");
        int32_t n = 0;
        ASSERT_EQ(isam_add_record(f, &n, other.bytes), 0);
        uint8_t k[WC_KEY_BUFFER];
        char field[13] = "ZIPPER.ZIP  ";
        k[0] = '0';
        wc_name_key(field, k + 1);
        ASSERT_EQ(isam_add_key(f, 4, n, k), 0);
        ASSERT_EQ(isam_close_file(&f), 0);
        isam_exit();
    }
    assign("UTIL", 0);
    Said said;
    InstallCounts c;
    EXPECT_EQ(run(InstallOptions{}, &said, &c), 1);
    ASSERT_EQ(said.messages.size(), 1u);
    EXPECT_EQ(said.messages[0], "Error 10230 adding to wildcat allfiles\n");
    EXPECT_EQ(c.registered, 0);
    EXPECT_TRUE(fs::exists(area_dir(0) / "ZIPPER.ZIP")) << "the copy stays";
    EXPECT_FALSE(fs::exists(area_dir(0) / "readme.txt")) << "the run ended there";
    EXPECT_TRUE(checks_clean());
    IsamFile* f = open_db();
    EXPECT_EQ(isam_used_records(f), 1);
    EXPECT_EQ(isam_used_keys(f, 1), 0);
    EXPECT_EQ(isam_used_keys(f, 2), 0);
    EXPECT_EQ(isam_used_keys(f, 3), 0);
    EXPECT_EQ(isam_used_keys(f, 4), 1);
    EXPECT_EQ(isam_used_keys(f, 6), 0);
    close_db(f);
}

TEST_F(InstallRun, NamesThatAreNotPlainAreSkippedAndNothingElseIsDeleted) {
    entries_.push_back(entry("UTIL", "A*.*", "1", "01/01/90", "pattern"));
    entries_.push_back(entry("UTIL", "A\\..\\B.ZIP", "1", "01/01/90", "parent"));
    entries_.push_back(entry("..", "X.ZIP", "1", "01/01/90", "parent category"));
    entries_.push_back(entry("UTIL", "-DASH.ZIP", "1", "01/01/90", "a name the CD-ROM driver refuses"));
    entries_.push_back(entry("GAMES", "-DASH.ZIP", "1", "01/01/90", "not assigned: not counted"));
    categories_.push_back(category(".."));
    assign("UTIL", 0);
    assign("..", 0);
    spit(area_dir(0) / "AB.TXT", "keep");
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
    EXPECT_EQ(c.skipped, 4);
    EXPECT_NE(said.log.find("\n Skipping UTIL\\-DASH.ZIP, the CD-ROM driver cannot open its name"),
              std::string::npos)
        << said.log;
    EXPECT_EQ(said.log.find("GAMES\\-DASH.ZIP"), std::string::npos) << said.log;
    EXPECT_NE(said.log.find("\n Skipping UTIL\\A*.*, not a plain file name"), std::string::npos) << said.log;
    EXPECT_NE(said.log.find("\n Skipping UTIL\\A\\..\\B.ZIP, not a plain file name"), std::string::npos) << said.log;
    EXPECT_NE(said.log.find("\n Skipping ..\\X.ZIP, not a plain file name"), std::string::npos) << said.log;
    EXPECT_EQ(slurp(area_dir(0) / "AB.TXT"), "keep");
}

// SUB starts as a plain file in target 0 and is swapped for a directory between runs, so that both
// the old copy to delete and the new name to create meet a directory. Neither may be emptied or
// removed, and ZIPPER.ZIP must still move as usual.
TEST_F(InstallRun, ANameEqualToASubdirectoryDeletesNothingInIt) {
    disc_file("UTIL", "SUB", "sub file", "Sub file");
    assign("UTIL", 0);
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
    // The old copy became a directory with files, and the new area has one
    // of that name too.
    fs::remove(area_dir(0) / "SUB");
    spit(area_dir(0) / "SUB" / "INSIDE.TXT", "inside");
    spit(area_dir(2) / "SUB" / "INSIDE2.TXT", "inside 2");
    assign("UTIL", 2);
    InstallOptions o;
    o.overwrite = true;
    Said again;
    run(o, &again, &c);
    EXPECT_EQ(slurp(area_dir(0) / "SUB" / "INSIDE.TXT"), "inside");
    EXPECT_EQ(slurp(area_dir(2) / "SUB" / "INSIDE2.TXT"), "inside 2");
    EXPECT_EQ(slurp(area_dir(2) / "ZIPPER.ZIP"), "zip data");
    bool refused = false;
    for (const std::string& m : again.messages)
        if (m == "Error 5 creating W:\\WC\\FILES\\GAMES\\SUB\n") refused = true;
    EXPECT_TRUE(refused);
    // Moving it once more into a plain directory: the old "copy" is a
    // directory and stays with all it holds.
    fs::remove_all(area_dir(2) / "SUB");
    spit(area_dir(2) / "SUB", "a copy in area 3");
    Said third;
    // The refused move left SUB's record at area 1, as a failed copy does, so the old copy this
    // run looks for is the directory in target 0.
    assign("UTIL", 4);
    run(o, &third, &c);
    EXPECT_EQ(slurp(area_dir(4) / "SUB"), "sub file");
    EXPECT_EQ(slurp(area_dir(0) / "SUB" / "INSIDE.TXT"), "inside");
    EXPECT_TRUE(checks_clean());
}

// There are five targets, 0 to 4, so 5 is the first index past the end. Such a category counts as
// not assigned and leaves nothing in the log.
TEST_F(InstallRun, AnAreaIndexOutsideTheTargetsIsNotAssigned) {
    assign("UTIL", 5);
    assign("GAMES", 500);
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
    EXPECT_EQ(c.registered, 0);
    EXPECT_EQ(said.log, "");
}

// A dry run counts and logs the files as if it had installed them, but writes neither copies,
// records nor the backup that was asked for, and so gives no hint to delete one.
TEST_F(InstallRun, DryRunChangesNothing) {
    assign("UTIL", 0);
    InstallOptions o;
    o.dry_run = true;
    o.backup = true;
    const std::string before = pair_bytes();
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(o, &said, &c), 0);
    EXPECT_EQ(c.registered, 2);
    EXPECT_NE(said.log.find("\n D:\\UTIL\\ZIPPER.ZIP => W:\\WC\\FILES\\UTIL\\ZIPPER.ZIP"), std::string::npos);
    EXPECT_EQ(pair_bytes(), before);
    EXPECT_FALSE(fs::exists(area_dir(0) / "ZIPPER.ZIP"));
    EXPECT_FALSE(fs::exists(root_ / "WC" / "DATA" / "ALLBACK.DAT"));
    EXPECT_TRUE(said.hints.empty());
}

TEST_F(InstallRun, AMissingDatabaseStopsTheEngineToo) {
    fs::remove(base().string() + ".DAT");
    assign("UTIL", 0);
    Said said;
    InstallCounts c;
    EXPECT_EQ(run(InstallOptions{}, &said, &c), 1);
    ASSERT_EQ(said.messages.size(), 1u);
    EXPECT_EQ(said.messages[0].rfind("Error ", 0), 0u);
    EXPECT_NE(said.messages[0].find(" opening W:\\WC\\DATA\\ALLFILES\n"), std::string::npos) << said.messages[0];
    isam_probe();
    EXPECT_EQ(IsamStatus, ISAM_NOT_STARTED);
    // The run failed while opening, after it had started the engine. Were the engine left running,
    // this start would fail.
    EXPECT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u) << "no 10450 on the next run";
    isam_exit();
}

// Pairs that are not Wildcat's ALLFILES are refused before anything
// changes, with a message naming the file.
TEST_F(InstallRun, AForeignPairIsRefusedAndLeftByteIdentical) {
    struct Case {
        int reclen;
        std::vector<IsamKeySpec> keys;
        const char* says;
    } cases[] = {
        {300, {{9, 0}, {11, 0}, {8, 1}, {10, 0}, {19, 1}, {8, 1}}, "records of 300 bytes, not 297"},
        {297, {{9, 0}, {11, 0}, {8, 1}, {10, 0}, {19, 1}}, "has 5 indexes, not 6"},
        {297, {{11, 0}, {9, 0}, {8, 1}, {10, 0}, {19, 1}, {8, 1}}, "index 1 has keys of 11 bytes, not 9"},
    };
    assign("UTIL", 0);
    for (const Case& k : cases) {
        ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
        ASSERT_EQ(isam_make_file(base().c_str(), k.reclen, int(k.keys.size()), k.keys.data()), 0);
        isam_exit();
        const std::string before = pair_bytes();
        Said said;
        InstallCounts c;
        EXPECT_EQ(run(InstallOptions{}, &said, &c), 1);
        ASSERT_EQ(said.messages.size(), 1u);
        EXPECT_NE(said.messages[0].find("W:\\WC\\DATA\\ALLFILES"), std::string::npos) << said.messages[0];
        EXPECT_NE(said.messages[0].find(k.says), std::string::npos) << said.messages[0];
        EXPECT_EQ(pair_bytes(), before);
        EXPECT_FALSE(fs::exists(base().string() + ".DIA")) << "refused before the journalled open";
        EXPECT_FALSE(fs::exists(area_dir(0) / "ZIPPER.ZIP"));
    }
    // A data file cut shorter than its slot count.
    ASSERT_TRUE(make_wildcat(root_ / "WC", "W:\\WC"));
    Said said;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
    fs::resize_file(base().string() + ".DAT", fs::file_size(base().string() + ".DAT") - 10);
    const std::string before = pair_bytes();
    InstallOptions o;
    o.overwrite = true;
    Said cut;
    EXPECT_EQ(run(o, &cut, &c), 1);
    ASSERT_EQ(cut.messages.size(), 1u);
    // The open sees it (the damaged-file status) and takes nothing.
    EXPECT_NE(cut.messages[0].find("Error " + std::to_string(ISAM_FILE_DAMAGED) +
                                   " opening W:\\WC\\DATA\\ALLFILES"), std::string::npos)
        << cut.messages[0];
    EXPECT_EQ(pair_bytes(), before);
}

// A pair the engine's open refuses: the open's own message with its status, then (in the
// log) the cause in words, and every file of the pair as it was.
TEST_F(InstallRun, ARefusedOpenOfTheDatabaseNamesItsCause) {
    assign("UTIL", 0);
    Said first;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &first, &c), 0);
    const std::string dat = slurp(base().string() + ".DAT"), ix = slurp(base().string() + ".IX");
    const std::string dia = base().string() + ".DIA";
    struct Case {
        const char* what;
        std::function<void(std::string& dat)> prepare;
        uint16_t status;
        const char* says;  // the log line after the message; "" for none
    } cases[] = {
        {"the data file cut short", [](std::string& d) { d.resize(d.size() - 10); }, ISAM_FILE_DAMAGED,
         "\n Nothing was changed: data file: "},
        {"a journal that can never be replayed",
         [&dia](std::string&) { spit(dia, std::string(1, '\0') + "\x99\x99"); }, ISAM_JOURNAL_INVALID,
         "\n Nothing was changed: W:\\WC\\DATA\\ALLFILES.DIA holds a journal that can never be replayed"},
        {"marked as changed and never closed", [](std::string& d) { d[20] = 1; }, ISAM_OPEN_NOT_CLEAN,
         "\n Nothing was changed: data header: the update-in-progress mark is set"},
        {"a directory where the journal is to be made", [&dia](std::string&) { fs::create_directory(dia); },
         ISAM_DOS_ACCESS_DENIED, "\n Access denied (DOS error 5): "},
        {"no data file", [](std::string& d) { d.clear(); }, ISAM_DOS_FILE_NOT_FOUND, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(dia);
        std::string d = dat;
        k.prepare(d);
        if (d.empty()) fs::remove(base().string() + ".DAT");
        else spit(base().string() + ".DAT", d);
        spit(base().string() + ".IX", ix);
        const std::string before = pair_bytes();
        const bool had_dia = fs::exists(dia);
        const std::string dia_before = slurp(dia);
        Said said;
        EXPECT_EQ(run(InstallOptions{}, &said, &c), 1);
        ASSERT_EQ(said.messages.size(), 1u);
        EXPECT_EQ(said.messages[0], "Error " + std::to_string(k.status) + " opening W:\\WC\\DATA\\ALLFILES\n");
        if (*k.says == 0) {
            EXPECT_EQ(said.log, "");
        } else {
            EXPECT_EQ(said.log.substr(0, std::strlen(k.says)), k.says) << said.log;
        }
        EXPECT_EQ(said.log.find('\n', 1), std::string::npos) << "one line: " << said.log;
        EXPECT_EQ(pair_bytes(), before);
        EXPECT_EQ(fs::exists(dia), had_dia);
        EXPECT_EQ(slurp(dia), dia_before);
    }
}

}  // namespace
}  // namespace install_test

namespace install_test {
namespace {

// The number of host operations of `ops` that a run makes (on a copy of
// the installation as it stands, which is then put back).
class CountedRun : public InstallRun {
protected:
    // Many runs, each committing to the disk: in memory where the machine
    // has a file system there.
    fs::path temp_base() const override { return memory_or_temp_dir(); }
    static void count(unsigned, long seq, void* ctx) { *static_cast<long*>(ctx) = seq; }

    // The installation the overwrite tests start from: UTIL in area 1 and
    // GAMES in area 3, copied without verifying, its pair kept to be put back.
    void install_first(InstallCounts* c) {
        assign("UTIL", 0);
        assign("GAMES", 2);
        host_set_verify(false);
        Said first;
        ASSERT_EQ(run(InstallOptions{}, &first, c), 0);
        save_pair();
    }

    void save_pair() {
        dat_ = slurp(base().string() + ".DAT");
        ix_ = slurp(base().string() + ".IX");
    }
    // The installation as saved: the pair, no journal, empty areas.
    void restore_pair() {
        spit(base().string() + ".DAT", dat_);
        spit(base().string() + ".IX", ix_);
        fs::remove(base().string() + ".DIA");
        for (int t = 0; t < 5; t++)
            for (const auto& e : fs::directory_iterator(area_dir(t))) fs::remove_all(e.path());
    }
    // How many operations of `ops` a run with `o` makes; the installation
    // is put back after it.
    long operations(unsigned ops, const InstallOptions& o) {
        long n = 0;
        host_fault_hook(ops, count, &n);
        Said said;
        InstallCounts c;
        EXPECT_EQ(run(o, &said, &c), 0);
        host_fault_clear();
        restore_pair();
        return n;
    }
    // A run with `o` in a child process that is killed (exits 9) at its
    // operation `kill_at` of `ops`: fails unless it ended so.
    void run_killed_at(long kill_at, unsigned ops, const InstallOptions& o) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            host_fault_hook(ops, [](unsigned, long seq, void* k) {
                if (seq == *static_cast<long*>(k)) _exit(9);
            }, &kill_at);
            Said child;
            InstallCounts cc;
            run(o, &child, &cc);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the run ended otherwise";
    }
    std::string dat_, ix_;
};

// The last unit failed at its commits: before the journal is cut it is
// undone whole, what undid it and its files are told; once cut it stands,
// and the failed commit is told.
TEST_F(CountedRun, AFailedCommitOfTheLastUnit) {
    assign("UTIL", 0);
    host_set_verify(false);
    save_pair();
    struct Case {
        int per_unit;
        int from_last;  // the commit failed: the last one of the run, or the one before
        const char* message;
        int registered;
        const char* log_after;  // what the log says after the file lines
    } cases[] = {
        {1, 1, "Error 10006 updating wildcat allfiles\n", 1,
         "\n The change was undone because the drive was not ready or reported an error (error "
         "10110, DOS error 21)"
         "\n Not registered after all: D:\\UTIL\\readme.txt"},
        {1, 0, "Error 10110 updating wildcat allfiles\n", 2, ""},
        {256, 1, "Error 10006 updating wildcat allfiles\n", 0,
         "\n The change was undone because the drive was not ready or reported an error (error "
         "10110, DOS error 21)"
         "\n Not registered after all: D:\\UTIL\\ZIPPER.ZIP"
         "\n Not registered after all: D:\\UTIL\\readme.txt"},
        {256, 0, "Error 10110 updating wildcat allfiles\n", 2, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.per_unit) + " per unit, " + k.message);
        InstallOptions o;
        o.files_per_unit = k.per_unit;
        const long commits = operations(HOST_OP_COMMIT, o);
        ASSERT_GT(commits, 2);
        host_fault_fail(HOST_OP_COMMIT, commits - k.from_last, EIO);
        Said said;
        InstallCounts c;
        EXPECT_EQ(run(o, &said, &c), 1);
        host_fault_clear();
        ASSERT_EQ(said.messages.size(), 1u);
        EXPECT_EQ(said.messages[0], k.message);
        EXPECT_EQ(c.registered, k.registered);
        EXPECT_EQ(c.failed, 1);
        const std::string files =
            "\n D:\\UTIL\\ZIPPER.ZIP => W:\\WC\\FILES\\UTIL\\ZIPPER.ZIP"
            "\n D:\\UTIL\\readme.txt => W:\\WC\\FILES\\UTIL\\readme.txt";
        EXPECT_EQ(said.log, files + k.log_after);
        isam_probe();
        EXPECT_EQ(IsamStatus, ISAM_NOT_STARTED) << "stopped all the same";
        EXPECT_TRUE(checks_clean());
        ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
        IsamFile* f = nullptr;
        ASSERT_EQ(isam_open_file(&f, base().c_str(), {.journal = true}), 0);
        WcFileRecord r;
        EXPECT_EQ(find(f, "ZIPPER.ZIP", &r) != 0, k.registered >= 1);
        EXPECT_EQ(find(f, "readme.txt", &r) != 0, k.registered == 2);
        for (int i = 1; i <= 5; i++) EXPECT_EQ(isam_used_keys(f, i), k.registered) << i;
        close_db(f);
        restore_pair();
    }
}

// The disk ran full (a write cut short, ENOSPC, the file-size limit) at every write of a run in
// turn: where the engine undid the file's batch or the unit, the "Error 10006" message is the
// one it always was and the log's next line names the full disk; the pair checks clean, every
// record named by its key 1, and holds exactly the files the run counts as registered.
TEST_F(CountedRun, AFullDiskThatUndidABatchIsNamed) {
    assign("UTIL", 0);
    assign("GAMES", 2);
    host_set_verify(false);
    save_pair();
    InstallOptions o;
    o.empty_files = true;
    const long total = operations(HOST_OP_WRITE, o);
    ASSERT_GT(total, 10);
    const std::string cause =
        "\n The change was undone because the disk is full, or a file reached this process's size "
        "limit (error 10075)";
    for (int err_no : {0, ENOSPC, EFBIG}) {
        int in_adds = 0;
        for (long nth = 1; nth <= total; nth++) {
            SCOPED_TRACE("errno " + std::to_string(err_no) + " at write " + std::to_string(nth));
            restore_pair();
            host_fault_fail(HOST_OP_WRITE, nth, err_no);
            Said said;
            InstallCounts c;
            run(o, &said, &c);
            host_fault_clear();
            int undone = 0;
            for (const std::string& m : said.messages) {
                if (m.rfind("Error 10006 ", 0) == 0) undone++;
                in_adds += m == "Error 10006 adding to wildcat allfiles\n";
            }
            // One cause line for each undoing, none without one.
            size_t lines = 0;
            for (size_t at = said.log.find(cause); at != std::string::npos;
                 at = said.log.find(cause, at + 1))
                lines++;
            EXPECT_EQ(lines, size_t(undone)) << said.log;
            std::string out;
            const std::string check = std::string(ISAMTOOL) + " check --keyed 1 '" + base().string() + "'";
            EXPECT_EQ(run_command(check, &out), 0) << out;
            IsamFile* f = open_db();
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(isam_used_records(f), c.registered);
            close_db(f);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(in_adds, 0) << "some writes cut short fell inside a file's record and key adds";
    }
    restore_pair();
}

// Every read, write and commit of a run failed in turn, on a database large
// enough that the key adds read index pages: each file's record and keys are
// all in ALLFILES after the next open, or none of them is.
TEST_F(CountedRun, AFaultAnywhereLeavesEachFileWhollyInOrOut) {
    {
        ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
        IsamFile* f = nullptr;
        ASSERT_EQ(isam_open_file(&f, base().c_str()), 0);
        NoiseList noise = noise_list_builtin();
        for (int i = 0; i < 400; i++) {
            char name[16], words[64];
            std::snprintf(name, sizeof name, "F%05d.ZIP", i);
            std::snprintf(words, sizeof words, "Tool%d number%d of%d", i, i % 97, i % 13);
            WcFileRecord rec;
            wc_fill_record(&rec, entry("UTIL", name, "10", "01/01/90", words), 1 + i % 5, nullptr, &noise,
                           "W:\\WC");
            int32_t n = 0;
            ASSERT_EQ(isam_add_record(f, &n, rec.bytes), 0);
            uint8_t key[WC_KEY_BUFFER];
            for (int j = 1; j <= WC_KEY_SLOTS; j++)
                if (wc_build_key(rec, j, key) != 0) {
                    ASSERT_EQ(isam_add_key(f, wc_key_index(j), n, key), 0);
                }
        }
        ASSERT_EQ(isam_close_file(&f), 0);
        isam_exit();
    }
    assign("UTIL", 0);
    assign("GAMES", 2);
    host_set_verify(false);
    save_pair();
    const unsigned ops = HOST_OP_READ | HOST_OP_WRITE | HOST_OP_COMMIT;
    NoiseList noise = noise_list_builtin();
    const char* names[] = {"ZIPPER.ZIP", "readme.txt", "CHESS.ZIP"};
    // A unit per file, and the three files in one unit.
    for (int per_unit : {1, 256}) {
        SCOPED_TRACE("files per unit " + std::to_string(per_unit));
        InstallOptions o;
        o.files_per_unit = per_unit;
        const long total = operations(ops, o);
        ASSERT_GT(total, 20);
        int in_key_adds = 0, taken_back = 0;
        for (long nth = 1; nth <= total; nth++) {
            SCOPED_TRACE("operation " + std::to_string(nth) + " of " + std::to_string(total) + " failed");
            restore_pair();
            host_fault_fail(ops, nth, EIO);
            Said said;
            InstallCounts c;
            run(o, &said, &c);
            host_fault_clear();
            // The engine undid a file's batch in its record and key adds.
            for (const std::string& m : said.messages) in_key_adds += m == "Error 10006 adding to wildcat allfiles\n";
            taken_back += said.log.find("Not registered after all") != std::string::npos;

            // The next open (with the journal, as the next run's) and what it finds.
            ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
            IsamFile* f = nullptr;
            ASSERT_EQ(isam_open_file(&f, base().c_str(), {.journal = true}), 0);
            int present = 0;
            int32_t keys[7] = {};
            for (int i = 0; i < 3; i++) {
                WcFileRecord got;
                const int32_t n = find(f, names[i], &got);
                if (n == 0) continue;
                present++;
                WcFileRecord want;
                wc_fill_record(&want, entries_[size_t(i)], i < 2 ? 1 : 3, nullptr, &noise, "W:\\WC");
                EXPECT_EQ(std::memcmp(got.bytes, want.bytes, WC_RECORD_SIZE), 0) << names[i];
                uint8_t key[WC_KEY_BUFFER];
                for (int j = 1; j <= WC_KEY_SLOTS; j++) {
                    if (wc_build_key(got, j, key) == 0) continue;
                    EXPECT_TRUE(isam_key_exists(f, wc_key_index(j), n, key)) << names[i] << " key " << j;
                    keys[wc_key_index(j)]++;
                }
            }
            EXPECT_EQ(present, c.registered) << (said.messages.empty() ? "" : said.messages[0]);
            EXPECT_EQ(isam_used_records(f), 400 + present);
            // No key of a file that is not in: the counts are the files' own.
            for (int k = 1; k <= 5; k++) EXPECT_EQ(isam_used_keys(f, k), 400 + keys[k]) << "index " << k;
            EXPECT_GE(isam_used_keys(f, 6), keys[6]);
            EXPECT_EQ(isam_close_file(&f), 0);
            isam_exit();
            EXPECT_TRUE(checks_clean());
            if (::testing::Test::HasFailure()) return;
        }
        restore_pair();
        EXPECT_GT(in_key_adds, 0) << "some faults fell inside a file's record and key adds";
        if (per_unit > 1) {
            EXPECT_GT(taken_back, 0) << "some undid files registered before";
        }
    }
}

// An overwrite run into other areas failed at every read, write and commit
// in turn: a unit the engine undid has its records back in the old areas,
// whose copies are still there; a unit that committed has deleted them.
// Every record's file is where the record says.
TEST_F(CountedRun, AnUndoneUnitInAnOverwriteRunKeepsEveryOldCopy) {
    InstallCounts c;
    ASSERT_NO_FATAL_FAILURE(install_first(&c));
    const Areas before = areas();
    assign("UTIL", 1);
    assign("GAMES", 3);
    const unsigned ops = HOST_OP_READ | HOST_OP_WRITE | HOST_OP_COMMIT;
    for (int per_unit : {1, 256}) {
        SCOPED_TRACE("files per unit " + std::to_string(per_unit));
        InstallOptions o;
        o.overwrite = true;
        o.files_per_unit = per_unit;
        long total = 0;
        host_fault_hook(ops, count, &total);
        Said said;
        EXPECT_EQ(run(o, &said, &c), 0);
        host_fault_clear();
        EXPECT_EQ(c.updated, 3);
        ASSERT_GT(total, 20);
        int kept_old = 0, moved = 0;
        for (long nth = 1; nth <= total; nth++) {
            SCOPED_TRACE("operation " + std::to_string(nth) + " of " + std::to_string(total) + " failed");
            restore_pair();
            restore_areas(before);
            host_fault_fail(ops, nth, EIO);
            Said failed;
            run(o, &failed, &c);
            host_fault_clear();
            EXPECT_EQ(records_without_their_file(), std::vector<std::string>{});
            // Where ZIPPER.ZIP is registered now, and whether its old copy stayed.
            kept_old += fs::exists(area_dir(0) / "ZIPPER.ZIP");
            moved += !fs::exists(area_dir(0) / "ZIPPER.ZIP");
            EXPECT_TRUE(checks_clean());
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(kept_old, 0);
        EXPECT_GT(moved, 0);
    }
}

// A run killed at each delete and rename of an overwrite run into other
// areas: before its unit committed every record points at its old copy,
// which is there; after it, at the new one, and an old copy the run had not
// deleted yet is deleted by the next run, which says so.
TEST_F(CountedRun, AKillAmongTheDeletionsOfOldCopiesIsFinishedByTheNextRun) {
    assign("UTIL", 0);
    assign("GAMES", 2);
    Said first;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &first, &c), 0);
    save_pair();
    const Areas before = areas();
    assign("UTIL", 1);
    assign("GAMES", 3);
    InstallOptions o;
    o.overwrite = true;
    const unsigned ops = HOST_OP_DELETE | HOST_OP_RENAME;
    long total = 0;
    host_fault_hook(ops, count, &total);
    Said said;
    ASSERT_EQ(run(o, &said, &c), 0);
    host_fault_clear();
    ASSERT_EQ(c.updated, 3);
    const fs::path list = root_ / "WC" / "DATA" / "BMCOLD.LST";
    const struct {
        const char* name;
        int old_target, target;
    } moved[] = {{"ZIPPER.ZIP", 0, 1}, {"readme.txt", 0, 1}, {"CHESS.ZIP", 2, 3}};
    int undone = 0, finished_by_next = 0;
    for (long kill_at = 1; kill_at <= total; kill_at++) {
        SCOPED_TRACE("killed before operation " + std::to_string(kill_at) + " of " + std::to_string(total));
        restore_pair();
        restore_areas(before);
        fs::remove(list);
        ASSERT_NO_FATAL_FAILURE(run_killed_at(kill_at, ops, o));
        EXPECT_EQ(records_without_their_file(), std::vector<std::string>{});
        bool left[3];
        for (int i = 0; i < 3; i++) left[i] = fs::exists(area_dir(moved[i].old_target) / moved[i].name);

        Said next;
        InstallCounts nc;
        EXPECT_EQ(run(InstallOptions{}, &next, &nc), 0) << (next.messages.empty() ? "" : next.messages[0]);
        IsamFile* f = open_db();
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(moved[i].name);
            WcFileRecord r;
            ASSERT_NE(find(f, moved[i].name, &r), 0);
            const int area = wc_get16(r, WC_OFF_AREA);
            const fs::path old_copy = area_dir(moved[i].old_target) / moved[i].name;
            if (area == moved[i].old_target + 1) {
                EXPECT_TRUE(fs::exists(old_copy));
                undone += i == 0;
                continue;
            }
            ASSERT_EQ(area, moved[i].target + 1);
            EXPECT_FALSE(fs::exists(old_copy));
            const std::string said_so = "\n Deleting " + wc_.targets[size_t(moved[i].old_target)].path +
                                        moved[i].name + ", replaced by ";
            EXPECT_EQ(next.log.find(said_so) != std::string::npos, left[i]) << next.log;
            finished_by_next += left[i];
        }
        close_db(f);
        EXPECT_FALSE(fs::exists(list));
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(undone, 0) << "some kills came before the unit committed";
    EXPECT_GT(finished_by_next, 0) << "some came after it, with old copies left";
}

// The run's failed reads told in turn: an overwrite run failed at each of
// its reads gives only the messages of its table (the look-up of a file, the
// read of its old record, ...), each failed file left as it was; both of
// these two show up in the sweep.
TEST_F(CountedRun, EveryFailedReadIsToldWithItsOwnMessage) {
    InstallCounts c;
    ASSERT_NO_FATAL_FAILURE(install_first(&c));
    const Areas before = areas();
    assign("UTIL", 1);
    InstallOptions o;
    o.overwrite = true;
    long total = 0;
    host_fault_hook(HOST_OP_READ, count, &total);
    Said said;
    ASSERT_EQ(run(o, &said, &c), 0);
    host_fault_clear();
    ASSERT_GT(total, 3);
    std::set<std::string> seen;
    for (long nth = 1; nth <= total; nth++) {
        SCOPED_TRACE("read " + std::to_string(nth) + " of " + std::to_string(total) + " failed");
        restore_pair();
        restore_areas(before);
        host_fault_fail(HOST_OP_READ, nth, EIO);
        Said failed;
        // (A failed read of the headers before the open is no failure: the
        // open reads them again.)
        const int rc = run(o, &failed, &c);
        host_fault_clear();
        EXPECT_EQ(rc, failed.messages.empty() ? 0 : 1);
        for (const std::string& m : failed.messages) {
            const size_t sp = m.find(' ', 6);
            const std::string form = m.rfind("Error ", 0) == 0 && sp != std::string::npos ? m.substr(sp) : m;
            seen.insert(form);
        }
        EXPECT_EQ(records_without_their_file(), std::vector<std::string>{});
        EXPECT_TRUE(checks_clean());
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(seen.count(" reading Wildcat allfiles\n"), 1u) << "a failed look-up";
    EXPECT_EQ(seen.count(" reading wildcat allfiles\n"), 1u) << "a failed read of the old record";
    for (const std::string& form : seen)
        EXPECT_TRUE(form == " reading Wildcat allfiles\n" || form == " reading wildcat allfiles\n" ||
                    form.rfind(" opening ", 0) == 0 || form.rfind(" reading D:\\", 0) == 0 ||
                    form == " updating wildcat allfiles\n" || form.find(" from wildcat allfiles\n") != std::string::npos ||
                    form.find(" to wildcat allfiles\n") != std::string::npos)
            << form;
}

// A key 3 stored with its fifth byte 80h (as older records have it) is
// found by the retry when the file is installed again into another area:
// no message, and the index holds the new key in its place.
TEST_F(InstallRun, AnOldKey3WithByte5SetIsReplacedThroughTheRetry) {
    assign("UTIL", 0);
    Said first;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &first, &c), 0);
    {
        IsamFile* f = nullptr;
        ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
        ASSERT_EQ(isam_open_file(&f, base().c_str()), 0);
        WcFileRecord r;
        const int32_t n = find(f, "ZIPPER.ZIP", &r);
        ASSERT_NE(n, 0);
        uint8_t k3[WC_KEY_BUFFER];
        wc_build_key(r, 3, k3);
        ASSERT_EQ(isam_delete_key(f, 3, n, k3), 0);
        k3[4] = 0x80;
        ASSERT_EQ(isam_add_key(f, 3, n, k3), 0);
        ASSERT_EQ(isam_close_file(&f), 0);
        isam_exit();
    }
    assign("UTIL", 1);
    InstallOptions o;
    o.overwrite = true;
    Said again;
    ASSERT_EQ(run(o, &again, &c), 0);
    EXPECT_TRUE(again.messages.empty()) << again.messages[0];
    EXPECT_EQ(c.updated, 2);
    IsamFile* f = open_db();
    WcFileRecord r;
    const int32_t n = find(f, "ZIPPER.ZIP", &r);
    uint8_t k3[WC_KEY_BUFFER];
    wc_build_key(r, 3, k3);
    EXPECT_TRUE(isam_key_exists(f, 3, n, k3));
    EXPECT_EQ(isam_used_keys(f, 3), 2) << "the old key with 80h is gone";
    close_db(f);
    EXPECT_TRUE(checks_clean());
}

// The overwrite run killed (the process ends at once, as SIGKILL ends it)
// before each host operation in turn, its files replaced in their own
// area: each name holds the old copy or the new one, never neither nor a
// mix, and nothing else is left but hidden working files.
TEST_F(CountedRun, AKillAnywhereInAReplacementLeavesTheOldOrTheNewCopy) {
    assign("UTIL", 0);
    host_set_verify(false);
    Said first;
    InstallCounts c;
    ASSERT_EQ(run(InstallOptions{}, &first, &c), 0);
    save_pair();
    const Areas before = areas();
    const std::string old_zip = "zip data", new_zip(3 * COPY_BUFFER_SIZE + 5, 'z');
    spit(root_ / "disc" / "UTIL" / "ZIPPER.ZIP", new_zip);
    spit(root_ / "disc" / "UTIL" / "readme.txt", "new read me");
    InstallOptions o;
    o.overwrite = true;
    o.files_per_unit = 1;
    // Every step, the rename over the old copy and the deletes included.
    const unsigned ops = HOST_OP_OPEN | HOST_OP_READ | HOST_OP_WRITE | HOST_OP_COMMIT | HOST_OP_CLOSE |
                         HOST_OP_RENAME | HOST_OP_DELETE;
    long total = 0;
    host_fault_hook(ops, count, &total);
    Said said;
    ASSERT_EQ(run(o, &said, &c), 0);
    host_fault_clear();
    ASSERT_EQ(c.updated, 2);
    ASSERT_GT(total, 20);
    int old_seen = 0, new_seen = 0;
    for (long kill_at = 1; kill_at <= total; kill_at++) {
        SCOPED_TRACE("killed before operation " + std::to_string(kill_at) + " of " + std::to_string(total));
        restore_pair();
        restore_areas(before);
        ASSERT_NO_FATAL_FAILURE(run_killed_at(kill_at, ops, o));
        const std::string zip = slurp(area_dir(0) / "ZIPPER.ZIP");
        EXPECT_TRUE(zip == old_zip || zip == new_zip) << zip.size() << " bytes";
        old_seen += zip == old_zip;
        new_seen += zip == new_zip;
        const std::string readme = slurp(area_dir(0) / "readme.txt");
        EXPECT_TRUE(readme == "read me" || readme == "new read me") << readme;
        for (const auto& e : fs::directory_iterator(area_dir(0))) {
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n == "ZIPPER.ZIP" || n == "readme.txt" || n.rfind(".BMC", 0) == 0) << n;
        }
        EXPECT_EQ(records_without_their_file(), std::vector<std::string>{});
        // The next run removes a working file the killed one left.
        Said next;
        InstallCounts nc;
        EXPECT_EQ(run(InstallOptions{}, &next, &nc), 0);
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(area_dir(0))) names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"ZIPPER.ZIP", "readme.txt"})) << next.log;
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}

}  // namespace
}  // namespace install_test

namespace install_test {
namespace {

// Installations set up to make the run write where it must not: each is
// refused with a message naming what is wrong, and nothing is written outside
// the areas and the engine's files (here: nothing at all, or, for the
// planted link, nothing but the backup in its place).
TEST_F(InstallRun, HostileTargetsAndAPlantedLinkChangeNothingOutside) {
    auto tree = [this] {
        std::map<std::string, std::string> t;
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            const fs::path p = e.path();
            if (fs::is_symlink(p)) t[p.string()] = "-> " + fs::read_symlink(p).string();
            else if (e.is_regular_file()) t[p.string()] = slurp(p);
            else t[p.string()] = "/";
        }
        return t;
    };
    struct Case {
        const char* what;
        void (*arrange)(const fs::path& root, WildcatInstall& wc);
        bool backup;
        const char* says;  // the message; nullptr: the run goes on (nothing refused)
    };
    const Case cases[] = {
        {"an area that is the data directory",
         []([[maybe_unused]] const fs::path& root, [[maybe_unused]] WildcatInstall& wc) { wc.targets[0].path = "W:\\WC\\DATA\\"; }, false,
         "The area directory W:\\WC\\DATA\\ is the data directory of ALLFILES: nothing was installed\n"},
        {"an area that is the data directory spelled otherwise",
         []([[maybe_unused]] const fs::path& root, [[maybe_unused]] WildcatInstall& wc) { wc.targets[0].path = "w:\\wc\\files\\..\\data\\"; }, false,
         "The area directory w:\\wc\\files\\..\\data\\ is the data directory of ALLFILES: nothing was installed\n"},
        {"an area linked to the data directory",
         []([[maybe_unused]] const fs::path& root, [[maybe_unused]] WildcatInstall& wc) {
             fs::create_directory_symlink(root / "WC" / "DATA", root / "WC" / "FILES" / "LINKED");
             wc.targets[0].path = "W:\\WC\\FILES\\LINKED\\";
         },
         false, "The area directory W:\\WC\\FILES\\LINKED\\ is the data directory of ALLFILES: nothing was installed\n"},
        {"an area that is the location", []([[maybe_unused]] const fs::path& root, [[maybe_unused]] WildcatInstall& wc) { wc.targets[0].path = "W:\\WC\\"; }, false,
         "The area directory W:\\WC\\ is the Wildcat location: nothing was installed\n"},
        {"an area on the disc",
         []([[maybe_unused]] const fs::path& root, [[maybe_unused]] WildcatInstall& wc) {
             host_set_read_only('D', true);
             wc.targets[0].path = "D:\\UTIL\\";
         },
         false, "The area directory D:\\UTIL\\ is on a read-only drive: nothing was installed\n"},
        {"ALLFILES on the disc",
         []([[maybe_unused]] const fs::path& root, [[maybe_unused]] WildcatInstall& wc) {
             fs::create_directories(root / "disc" / "DATA");
             for (const char* e : {"ALLFILES.DAT", "ALLFILES.IX"})
                 fs::copy(root / "WC" / "DATA" / e, root / "disc" / "DATA" / e);
             host_set_read_only('D', true);
             wc.data_dir = "D:\\DATA\\";
         },
         false, "The data directory D:\\DATA\\ is on a read-only drive: nothing was installed\n"},
        {"a destination linked to ALLFILES.DAT",
         []([[maybe_unused]] const fs::path& root, [[maybe_unused]] WildcatInstall& wc) {
             fs::create_symlink(root / "WC" / "DATA" / "ALLFILES.DAT", root / "WC" / "FILES" / "UTIL" / "ZIPPER.ZIP");
         },
         false, "Not installed: W:\\WC\\FILES\\UTIL\\ZIPPER.ZIP is the installation's own W:\\WC\\DATA\\ALLFILES.DAT\n"},
        {"a destination that is FILEAREA.DAT by another name",
         []([[maybe_unused]] const fs::path& root, [[maybe_unused]] WildcatInstall& wc) {
             fs::create_hard_link(root / "WC" / "FILEAREA.DAT", root / "WC" / "FILES" / "UTIL" / "ZIPPER.ZIP");
         },
         false, "Not installed: W:\\WC\\FILES\\UTIL\\ZIPPER.ZIP is the installation's own W:\\WC\\FILEAREA.DAT\n"},
        // Files the run itself makes before the first copy are its own too.
        {"a destination linked to the ALLFILES.DIA the open makes",
         []([[maybe_unused]] const fs::path& root, [[maybe_unused]] WildcatInstall& wc) {
             ASSERT_FALSE(fs::exists(root / "WC" / "DATA" / "ALLFILES.DIA"));
             fs::create_symlink(root / "WC" / "DATA" / "ALLFILES.DIA", root / "WC" / "FILES" / "UTIL" / "ZIPPER.ZIP");
         },
         false, "Not installed: W:\\WC\\FILES\\UTIL\\ZIPPER.ZIP is the installation's own W:\\WC\\DATA\\ALLFILES.DIA\n"},
        {"a destination linked to the ALLBACK.DAT the backup makes",
         []([[maybe_unused]] const fs::path& root, [[maybe_unused]] WildcatInstall& wc) {
             fs::create_symlink(root / "WC" / "DATA" / "ALLBACK.DAT", root / "WC" / "FILES" / "UTIL" / "ZIPPER.ZIP");
         },
         true, "Not installed: W:\\WC\\FILES\\UTIL\\ZIPPER.ZIP is the installation's own W:\\WC\\DATA\\ALLBACK.DAT\n"},
        {"a link planted at ALLBACK.DAT",
         []([[maybe_unused]] const fs::path& root, [[maybe_unused]] WildcatInstall& wc) {
             spit(root / "outside.txt", "outside");
             fs::create_symlink(root / "outside.txt", root / "WC" / "DATA" / "ALLBACK.DAT");
         },
         true, nullptr},
    };
    assign("UTIL", 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        fs::remove_all(root_ / "WC");
        fs::remove_all(root_ / "disc" / "DATA");
        ASSERT_TRUE(make_wildcat(root_ / "WC", "W:\\WC"));
        host_set_read_only('D', false);
        std::string msg;
        ASSERT_EQ(wc_read_install("W:\\WC", &wc_, &msg), 0) << msg;
        k.arrange(root_, wc_);
        auto before = tree();
        const std::string dat = slurp(root_ / "WC" / "DATA" / "ALLFILES.DAT");
        InstallOptions o;
        o.backup = k.backup;
        Said said;
        InstallCounts c;
        const int rc = run(o, &said, &c);
        host_set_read_only('D', false);
        if (k.says == nullptr) {
            EXPECT_EQ(rc, 0) << (said.messages.empty() ? "" : said.messages[0]);
            EXPECT_EQ(slurp(root_ / "outside.txt"), "outside");
            EXPECT_FALSE(fs::is_symlink(root_ / "WC" / "DATA" / "ALLBACK.DAT"));
            EXPECT_EQ(slurp(root_ / "WC" / "DATA" / "ALLBACK.DAT"), dat);
            continue;
        }
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(said.messages.empty() ? "(none)" : said.messages[0], k.says);
        auto after = tree();
        if (std::string(k.what).rfind("a destination", 0) == 0) {
            // The run went on with the other file: its copy and the engine's
            // files are all it wrote.
            EXPECT_EQ(c.registered, 1);
            for (auto* t : {&before, &after})
                for (auto it = t->begin(); it != t->end();)
                    it = it->first.find("/DATA/ALLFILES.") != std::string::npos ||
                                 it->first.find("/DATA/ALLBACK.") != std::string::npos ||
                                 it->first.find("readme.txt") != std::string::npos
                             ? t->erase(it)
                             : std::next(it);
        }
        EXPECT_EQ(after, before);
    }
}

// The copy that cannot be replaced counts as a failure, but the run goes on: readme.txt after it
// is still installed, hence one failed and one registered.
TEST_F(InstallRun, AReadOnlyCopyInTheAreaIsNotReplaced) {
    assign("UTIL", 0);
    spit(area_dir(0) / "ZIPPER.ZIP", "protected");
    fs::permissions(area_dir(0) / "ZIPPER.ZIP", fs::perms::owner_read);
    Said said;
    InstallCounts c;
    run(InstallOptions{}, &said, &c);
    fs::permissions(area_dir(0) / "ZIPPER.ZIP", fs::perms::owner_all);
    EXPECT_EQ(slurp(area_dir(0) / "ZIPPER.ZIP"), "protected");
    EXPECT_EQ(c.failed, 1);
    EXPECT_EQ(c.registered, 1);
    ASSERT_FALSE(said.messages.empty());
    EXPECT_NE(said.messages[0].find("W:\\WC\\FILES\\UTIL\\ZIPPER.ZIP"), std::string::npos) << said.messages[0];
}

}  // namespace
}  // namespace install_test
