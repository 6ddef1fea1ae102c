// wcinstall from the shell: usage, failures in the exit code, --reindex of a
// damaged index, --check, and the 10,000-file synthetic disc in empty-file mode.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sample_disc.h"
#include "bbsinstall/wildcat.h"
#include "catalog/catalog.h"
#include "host/host.h"
#include "install_records.h"
#include "isam/isam.h"
#include "run_command.h"
#include "temp_dir.h"
#include "test_files.h"
#include "wildcat_install.h"

namespace fs = std::filesystem;

namespace {

using install_test::close_allfiles;
using install_test::find_by_field;
using install_test::name_field;
using install_test::open_allfiles;

// Fixture that gives each test a fresh installation in a temporary directory, which wcinstall sees
// as C:\WC. The tests run the program as a separate process and judge it by its exit code, its
// output and the bytes of the ALLFILES pair.
class Wcinstall : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "C");
        ASSERT_TRUE(make_wildcat(root_ / "C" / "WC", "C:\\WC"));
    }
    // The BMC_DRIVES assignment prefixes the command, so it holds for that one run only. The
    // arguments reach the shell as they stand: callers put backslash paths in single quotes, and
    // may add a redirection of the output.
    int wcinstall(const std::string& args, std::string* out) {
        return run_command("BMC_DRIVES='C=" + (root_ / "C").string() + "' " WCINSTALL " " + args, out);
    }
    // The path has no extension; tests add .DAT or .IX to reach one half of the pair.
    std::string base() const { return allfiles_base(root_ / "C" / "WC").string(); }
    std::string pair() const { return allfiles_bytes(base()); }
    // Must stay declared before root_, which is initialised from its path; members are initialised
    // in declaration order.
    TempDir root_dir_{"wcinstall"};
    const fs::path root_ = root_dir_.path();
};

TEST_F(Wcinstall, UsageErrorsExit2AndChangeNothing) {
    const std::string before = pair();
    const std::string disc = std::string(" --disc ") + BMC_DISC + " --wildcat 'C:\\WC'";
    struct Case {
        std::string args;
        const char* says;
    } cases[] = {
        {"", "usage: wcinstall"},
        {"--frobnicate", "unknown argument --frobnicate"},
        {disc, "--assign are needed"},
        {disc + " --assign GAMES=6", "GAMES=6: the area number must be 1 to 5"},
        {disc + " --assign GAMES=0", "the area number must be 1 to 5"},
        {disc + " --assign GAMES", "--assign wants CODE=N"},
        {disc + " --assign NOSUCH=1", "no category NOSUCH on the disc"},
        {disc + " --assign GAMES=2,games=1", "--assign games=1: category games is assigned to area 2 already"},
        {disc + " --assign GAMES=1 --cd-drive 99", "--cd-drive wants a drive letter"},
        {"--reindex 'C:\\WC' --disc x", "--reindex stands alone"},
        {"--check 'C:\\WC' --disc x", "--check takes only --shared"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(wcinstall(c.args, &out), 2) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    }
    EXPECT_EQ(pair(), before);
}

TEST_F(Wcinstall, AFailedFileMakesTheExitCode1) {
    // The test works on a copy because it deletes a file. The copied catalogue still lists
    // TOOLS.ZIP, so the install meets an entry it cannot open.
    fs::copy(BMC_DISC, root_ / "disc", fs::copy_options::recursive);
    fs::remove(root_ / "disc" / "UTIL" / "TOOLS.ZIP");
    std::string out;
    // The category is given in lower case and still matches UTIL. One failure is enough for exit
    // code 1, although the other two files of the category are registered.
    EXPECT_EQ(wcinstall("--disc " + (root_ / "disc").string() + " --wildcat 'C:\\WC' --assign util=2", &out), 1)
        << out;
    EXPECT_NE(out.find("wcinstall: Error 2 opening D:\\UTIL\\TOOLS.ZIP"), std::string::npos) << out;
    EXPECT_NE(out.find("2 registered, 0 updated, 0 skipped, 1 failed"), std::string::npos) << out;
    EXPECT_NE(out.find(" D:\\UTIL\\README.TXT => C:\\WC\\FILES\\UTIL2\\README.TXT"), std::string::npos) << out;
    // The CD-ROM drive of --cd-drive: the records name it.
    EXPECT_EQ(wcinstall("--disc " + (root_ / "disc").string() +
                            " --wildcat 'C:\\WC' --assign GAMES=1 --cd-drive E --empty-files",
                        &out),
              0)
        << out;
    EXPECT_NE(out.find(" E:\\GAMES\\"), std::string::npos) << out;
    // Searches the raw data file, so the drive letter is checked in the stored records and not
    // just in the printed log.
    EXPECT_NE(slurp(base() + ".DAT").find("E:\\GAMES"), std::string::npos);
}

// Standard output a pipe that nobody reads any more (wcinstall | head once
// head has ended): the write that fails ends the run between files like
// ESC, the summary goes to standard error, and ALLFILES is closed with no
// journal pending.
TEST_F(Wcinstall, AClosedStandardOutputEndsTheRunBetweenFiles) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const std::string err = (root_ / "err").string();
    const std::string cmd = "BMC_DRIVES='C=" + (root_ / "C").string() + "' " WCINSTALL " --disc " + BMC_DISC +
                            " --wildcat 'C:\\WC' --assign GAMES=1,UTIL=3 2> '" + err + "'";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[1]);
        signal(SIGPIPE, SIG_DFL);  // as a shell starts it
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string said = slurp(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << said;
    EXPECT_NE(said.find("1 registered, 0 updated, 0 skipped, 0 failed, stopped: standard output is closed"),
              std::string::npos)
        << said;
    EXPECT_TRUE(isamtool_check(base()));
    EXPECT_LE(fs::file_size(base() + ".DIA"), 1u) << "no journal pending";
}

// Past the process's file-size limit a copy fails as on a full disk, with its message; no
// signal ends the run.
TEST_F(Wcinstall, AFileSizeLimitIsAFullDisk) {
    fs::copy(BMC_DISC, root_ / "disc", fs::copy_options::recursive);
    spit(root_ / "disc" / "GAMES" / "MAZE.ZIP", std::string(300000, 'z'));
    std::string out;
    EXPECT_EQ(run_command("ulimit -f 100; BMC_DRIVES='C=" + (root_ / "C").string() +
                              "' " WCINSTALL " --disc " + (root_ / "disc").string() +
                              " --wildcat 'C:\\WC' --assign GAMES=1",
                          &out),
              1)
        << out;
    EXPECT_NE(out.find("writing to C:\\WC\\FILES\\UTIL\\MAZE.ZIP, DISK FULL!"), std::string::npos)
        << out;
    EXPECT_NE(out.find("2 registered, 0 updated, 0 skipped, 1 failed"), std::string::npos) << out;
}

// --log FILE: the same log the screen keeps, every line of the action log
// and every message, then the summary; never written through a link.
TEST_F(Wcinstall, TheLogFileHoldsTheActionLogMessagesAndSummary) {
    fs::copy(BMC_DISC, root_ / "disc", fs::copy_options::recursive);
    fs::remove(root_ / "disc" / "UTIL" / "TOOLS.ZIP");
    const std::string args = "--disc " + (root_ / "disc").string() + " --wildcat 'C:\\WC' --assign util=2 --log ";
    const fs::path log = root_ / "install.log";
    const std::string out_file = (root_ / "out").string();
    std::string err;
    // Standard output alone in its file (standard error, with its progress
    // lines on a slow machine, apart).
    EXPECT_EQ(wcinstall(args + "'" + log.string() + "' > '" + out_file + "' 2> '" + out_file + ".err' || exit 1", &err), 1)
        << err;
    const std::string out = slurp(out_file), kept = slurp(log);
    EXPECT_EQ(kept.rfind("wcinstall into C:\\WC\n", 0), 0u) << kept;
    // Standard output's lines, in order, and the message.
    size_t at = 0, lines = 0;
    for (size_t from = 0; from < out.size();) {
        const size_t end = out.find('\n', from);
        const std::string line = out.substr(from, end - from);
        const size_t found = kept.find(line + "\n", at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << kept;
        if (found != std::string::npos) at = found;
        from = end + 1;
        lines++;
    }
    EXPECT_GE(lines, 3u);
    EXPECT_NE(kept.find("\nError 2 opening D:\\UTIL\\TOOLS.ZIP\n"), std::string::npos) << kept;
    EXPECT_EQ(kept.substr(kept.size() - 45), "2 registered, 0 updated, 0 skipped, 1 failed\n") << kept;

    // A link at the name: refused before anything is done.
    spit(root_ / "outside.txt", "outside");
    fs::create_symlink(root_ / "outside.txt", root_ / "link.log");
    const std::string before = pair();
    EXPECT_EQ(wcinstall(args + "'" + (root_ / "link.log").string() + "' --overwrite", &err), 1) << err;
    EXPECT_NE(err.find("wcinstall: error 5 writing " + (root_ / "link.log").string()), std::string::npos) << err;
    EXPECT_EQ(slurp(root_ / "outside.txt"), "outside");
    EXPECT_EQ(pair(), before);
}

TEST_F(Wcinstall, ReindexAfterADamagedIndex) {
    std::string out;
    ASSERT_EQ(wcinstall(std::string("--disc ") + BMC_DISC + " --wildcat 'C:\\WC' --assign GAMES=1,UTIL=3,BBS=5",
                        &out),
              0)
        << out;
    {
        std::fstream f(base() + ".IX", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(7414 + 20);
        f.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
    }
    ASSERT_FALSE(isamtool_check(base())) << "damaged";
    ASSERT_EQ(wcinstall("--reindex 'C:\\WC'", &out), 0) << out;
    EXPECT_NE(out.find("index rebuilt from 8 records"), std::string::npos) << out;
    EXPECT_TRUE(isamtool_check(base()));
    // Every file by its key 1 (its name packed).
    for (const char* name : {"MAZE.ZIP", "TOOLS.ZIP", "README.TXT", "BBSKIT.ZIP"}) {
        uint8_t key[WC_KEY_BUFFER];
        wc_name_key(name_field(name).c_str(), key);
        std::string k;
        for (int i = 0; i < 9; i++) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", key[i]);
            k += b;
        }
        EXPECT_EQ(run_command(std::string(ISAMTOOL) + " find " + base() + " 1 '" + k + "'", &out), 0)
            << name << "\n" << out;
    }
    // A second rebuild keeps the original the first one set aside: it
    // refuses until the sysop has moved ALLOLD.* away.
    const std::string kept = slurp(root_ / "C" / "WC" / "DATA" / "ALLOLD.IX");
    const std::string now = pair();
    EXPECT_EQ(wcinstall("--reindex 'C:\\WC\\DATA'", &out), 1) << out;
    EXPECT_NE(out.find("C:\\WC\\DATA\\ALLOLD.DAT is kept from an earlier rebuild: move C:\\WC\\DATA\\ALLOLD.* "
                       "away first; nothing was changed"),
              std::string::npos)
        << out;
    EXPECT_EQ(slurp(root_ / "C" / "WC" / "DATA" / "ALLOLD.IX"), kept);
    EXPECT_EQ(pair(), now);
    for (const char* e : {"DAT", "IX", "DIA"}) fs::remove(root_ / "C" / "WC" / "DATA" / (std::string("ALLOLD.") + e));
    // The data directory itself works as well as the location.
    EXPECT_EQ(wcinstall("--reindex 'C:\\WC\\DATA'", &out), 0) << out;
}

// An installation that cannot be used says what is wrong with it, naming
// it, and exits 1 with nothing changed.
TEST_F(Wcinstall, AnInstallationThatCannotBeUsedIsNamed) {
    const std::string disc = std::string(" --disc ") + BMC_DISC;
    struct Case {
        const char* what;
        void (*arrange)(const fs::path& wc);
        const char* location;
        const char* says;
    } cases[] = {
        {"a location that does not exist", [](const fs::path&) {}, "C:\\NOPE",
         "wcinstall: Drive:Path does not exist! (C:\\NOPE)"},
        {"a FILEAREA.DAT without areas", [](const fs::path& wc) { spit(wc / "FILEAREA.DAT", ""); }, "C:\\WC",
         "wcinstall: C:\\WC\\FILEAREA.DAT names no file area directory: nothing to install into"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(root_ / "C" / "WC");
        const std::string before = pair();
        std::string out;
        EXPECT_EQ(wcinstall(disc + " --wildcat '" + c.location + "' --assign GAMES=1", &out), 1) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(pair(), before);
    }
}

TEST_F(Wcinstall, TheSyntheticDiscInEmptyFileMode) {
    ASSERT_TRUE(sample_disc_built(BMC_SYNTHETIC_DISC));
    // Every category, spread over the five areas.
    std::ifstream dir(BMC_SYNTHETIC_DISC "/install/dir.dat");
    std::string line, assign;
    int n = 0;
    while (std::getline(dir, line)) {
        std::string code = line.substr(0, 8);
        code.erase(code.find_last_not_of(' ') + 1);
        assign += (assign.empty() ? "" : ",") + code + "=" + std::to_string(n++ % 5 + 1);
    }
    ASSERT_EQ(n, 200);
    std::string out;
    ASSERT_EQ(wcinstall(std::string("--disc ") + BMC_SYNTHETIC_DISC + " --wildcat 'C:\\WC' --empty-files --assign " +
                            assign + " > " + (root_ / "log").string(),
                        &out),
              0)
        << out;
    const std::string log = slurp(root_ / "log");
    EXPECT_NE(log.find("10000 registered, 0 updated, 0 skipped, 0 failed"), std::string::npos)
        << log.substr(log.size() > 500 ? log.size() - 500 : 0);
    ASSERT_TRUE(isamtool_check(base(), &out));
    EXPECT_NE(out.find("OK, 10000 live records"), std::string::npos) << out;

    // Every catalogue file is found by its key 1, and its record names it.
    std::string cat = slurp(BMC_SYNTHETIC_DISC "/install/files.dat");
    ASSERT_GE(cat.size(), 13u);
    const unsigned count = uint8_t(cat[0]) | uint8_t(cat[1]) << 8;
    const unsigned stride = (uint8_t(cat[9]) | uint8_t(cat[10]) << 8) + 1;
    const unsigned first = uint8_t(cat[11]) | uint8_t(cat[12]) << 8;
    ASSERT_EQ(count, 10000u);
    IsamFile* f = open_allfiles(base());
    ASSERT_NE(f, nullptr);
    int found = 0;
    for (unsigned i = 0; i < count; i++) {
        const char* name = cat.data() + first + i * stride + 9;
        WcFileRecord r;
        if (find_by_field(f, name, &r) == 0) continue;
        std::string want(name, 12);
        want.erase(want.find_last_not_of(' ') + 1);
        if (std::string(reinterpret_cast<char*>(r.bytes + 9), r.bytes[8]) == want &&
            wc_get16(r, WC_OFF_FLAGS) == WC_FLAG_ON_CD)
            found++;
    }
    EXPECT_EQ(found, 10000);
    close_allfiles(f);
}

// The board running: a second station (this test) holds ALLFILES open in
// network mode 2.  An install that would have the pair to itself is refused
// and changes nothing; --shared installs beside the station, which finds
// every file at its next call.
TEST_F(Wcinstall, SharedWithAStationHoldingThePairOpen) {
    ASSERT_NE(isam_init(2, 64), 0u) << IsamStatus;
    IsamFile* station = nullptr;
    ASSERT_EQ(isam_open_file(&station, base().c_str(), {.journal = true, .multi_user = true}), 0);
    const std::string disc = std::string(" --disc ") + BMC_DISC + " --wildcat 'C:\\WC' --assign GAMES=3,UTIL=1";
    const std::string before = pair();
    std::string out;
    EXPECT_EQ(wcinstall(disc, &out), 1) << out;
    EXPECT_NE(out.find("Error 10140 opening C:\\WC\\DATA\\ALLFILES"), std::string::npos) << out;
    EXPECT_EQ(pair(), before);

    EXPECT_EQ(wcinstall(disc + " --shared", &out), 0) << out;
    EXPECT_NE(out.find("6 registered, 0 updated, 0 skipped, 0 failed"), std::string::npos) << out;
    // The station's next calls see every file of the two categories.
    host_init();
    host_set_drive('D', BMC_DISC);
    CatalogSession cat;
    ASSERT_EQ(cat_open(cat, "D:\\INSTALL\\FILES.DAT"), 0);
    int found = 0, wanted = 0;
    for (int n = 1; n <= cat.header.count; n++) {
        CatalogEntry e;
        ASSERT_EQ(cat_read_entry(cat, n, &e), 0);
        if (std::memcmp(e.category, "GAMES   ", 8) != 0 && std::memcmp(e.category, "UTIL    ", 8) != 0) continue;
        wanted++;
        uint8_t key[WC_KEY_BUFFER];
        wc_name_key(e.name, key);
        int32_t rec = 0;
        found += isam_find_key(station, 1, &rec, key) == 0;
    }
    cat_close(cat);
    EXPECT_EQ(wanted, 6);
    EXPECT_EQ(found, 6);
    // Again beside the station: only skipping lines.
    EXPECT_EQ(wcinstall(disc + " --shared", &out), 0) << out;
    EXPECT_NE(out.find("0 registered, 0 updated, 6 skipped, 0 failed"), std::string::npos) << out;
    // The station reading (its read lock held): the look-ups go on, the
    // file's lock for the change cannot be had, and the run ends there.
    const std::string now = pair();
    ASSERT_EQ(isam_read_lock(station), 0);
    EXPECT_EQ(wcinstall(disc + " --shared --overwrite", &out), 1) << out;
    EXPECT_NE(out.find(" locking wildcat allfiles\n"), std::string::npos) << out;
    EXPECT_NE(out.find("0 registered, 0 updated, 0 skipped, 1 failed"), std::string::npos) << out;
    ASSERT_EQ(isam_unlock(station), 0);
    EXPECT_EQ(pair(), now);
    EXPECT_EQ(isam_close_file(&station), 0);
    isam_exit();
    ASSERT_TRUE(isamtool_check(base()));
}

// --check: every rule of the engine's files, and key 1 naming every record; a journal waiting
// in ALLFILES.DIA is replayed first by the install's own open, one that can never be replayed
// is refused and named, and nothing else is ever written.
TEST_F(Wcinstall, CheckReplaysAWaitingJournalAndFindsRecordsWithoutTheirKey) {
    std::string out;
    ASSERT_EQ(
        wcinstall(std::string("--disc ") + BMC_DISC + " --wildcat 'C:\\WC' --assign GAMES=1,UTIL=3",
                  &out),
        0)
        << out;
    EXPECT_EQ(wcinstall("--check 'C:\\WC'", &out), 0) << out;
    EXPECT_NE(out.find("ALLFILES: OK, 6 live records, every one named by key 1"), std::string::npos)
        << out;
    const uintmax_t installed_dat = fs::file_size(base() + ".DAT");

    // A run killed inside its batch: the record is in the data file, the journal waits.
    const pid_t child = fork();
    if (child == 0) {
        isam_init(0, ISAM_MIN_BUFFERS_REQUEST);
        IsamFile* f = nullptr;
        if (isam_open_file(&f, base().c_str(), {.journal = true}) != 0) _exit(3);
        isam_begin_batch(f);
        uint8_t rec[WC_RECORD_SIZE] = {};
        uint8_t key[WC_KEY_BUFFER];
        wc_name_key(name_field("KILLED.ZIP").c_str(), key);
        int32_t n = 0;
        if (isam_add_record(f, &n, rec) != 0 || isam_add_key(f, 1, n, key) != 0) _exit(4);
        _exit(0);  // no end of the batch, no close
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_GT(fs::file_size(base() + ".DIA"), 1u);
    ASSERT_GT(fs::file_size(base() + ".DAT"), installed_dat);
    EXPECT_EQ(wcinstall("--check 'C:\\WC'", &out), 0) << out;
    EXPECT_NE(out.find("ALLFILES.DIA: the journal of an interrupted change was replayed"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("OK, 6 live records"), std::string::npos) << out;
    EXPECT_EQ(fs::file_size(base() + ".DIA"), 1u);  // the empty journal the install's open keeps
    EXPECT_EQ(fs::file_size(base() + ".DAT"), installed_dat);  // the killed run's record is gone

    // A journal that can never be replayed: named, and nothing written.
    spit(base() + ".DIA", std::string(1, '\0') + "\x99\x99");
    const std::string before = pair();
    EXPECT_EQ(wcinstall("--check 'C:\\WC'", &out), 1) << out;
    EXPECT_NE(out.find("ALLFILES.DIA holds a journal that can never be replayed"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("at byte 1 of it, a record of kind 39321"), std::string::npos) << out;
    EXPECT_EQ(pair(), before);
    EXPECT_EQ(slurp(base() + ".DIA"), std::string(1, '\0') + "\x99\x99");
    fs::remove(base() + ".DIA");

    // Beside the board, with no station area to be had (a directory at its name): the cause in
    // words after the status, and nothing written.
    fs::create_directory(base() + ".DIA");
    EXPECT_EQ(wcinstall("--check 'C:\\WC' --shared", &out), 1) << out;
    EXPECT_NE(out.find("Error " + std::to_string(ISAM_DOS_ACCESS_DENIED) +
                       " opening C:\\WC\\DATA\\ALLFILES\nwcinstall: Access denied (DOS error 5): "),
              std::string::npos)
        << out;
    EXPECT_EQ(pair(), before);
    fs::remove(base() + ".DIA");

    // A record that key 1 does not name.
    isam_init(0, ISAM_MIN_BUFFERS_REQUEST);
    IsamFile* f = nullptr;
    ASSERT_EQ(isam_open_file(&f, base().c_str(), {.journal = true}), 0);
    uint8_t rec[WC_RECORD_SIZE] = {};
    int32_t n = 0;
    ASSERT_EQ(isam_add_record(f, &n, rec), 0);
    ASSERT_EQ(isam_close_file(&f), 0);
    isam_exit();
    const std::string keyless = pair();
    EXPECT_EQ(wcinstall("--check 'C:\\WC'", &out), 1) << out;
    EXPECT_NE(out.find("record " + std::to_string(n) + " is named by no entry of key 1 [rule R6]"),
              std::string::npos)
        << out;
    EXPECT_EQ(pair(), keyless);
}

TEST_F(Wcinstall, HelpNamesEveryOption) {
    std::string out;
    ASSERT_EQ(wcinstall("--help", &out), 0) << out;
    for (const char* o :
         {"--disc", "--wildcat", "--assign", "--cd-drive", "--empty-files", "--overwrite",
          "--backup", "--dry-run", "--shared", "--reindex", "--check"})
        EXPECT_NE(out.find(o), std::string::npos) << o;
}

}  // namespace
