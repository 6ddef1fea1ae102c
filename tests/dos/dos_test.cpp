// Tests of the DOS helper module: probe, make directory, delete, drive check.
#include "dos/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/host.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The parent directory must already exist: a stream that fails to open makes no file and reports
// nothing. An existing file is cut to the single byte.
void touch(const fs::path& p) {
    std::ofstream(p, std::ios::binary) << "x";
}

// Drive C (hard disk) and D (the disc, current) in a temporary directory.
class DosTest : public ::testing::Test {
  protected:
    TempDir dir{"dos_test"};
    fs::path root, c, d;
    // The variables are unset before host_init so that settings from the developer's shell cannot
    // decide the drives. The directories are made before the mapping, because a drive mapped to a
    // missing directory counts as not ready.
    void SetUp() override {
        root = dir.path();
        c = root / "c";
        d = root / "d";
        fs::create_directories(c / "TEMP" / "SUB");
        fs::create_directories(d / "install");
        touch(d / "install" / "files.dat");
        unsetenv("BMC_DRIVES");
        unsetenv("BMC_DISKETTES");
        host_init();
        // Unmaps all 26 letters first, so a letter such as Q is an invalid drive in each test
        // until it is mapped.
        for (char l = 'A'; l <= 'Z'; ++l) host_set_drive(l, nullptr);
        host_set_drive('C', c.c_str());
        host_set_drive('D', d.c_str());
        // Drive numbers count from A = 1, so 4 is D. Paths without a drive letter, such as
        // install\files.dat, therefore resolve on D.
        host_set_current_drive(4);
    }
    void TearDown() override { unsetenv("BMC_DISKETTES"); }
};

// A probe gives 1 for a file, 2 for a directory and 0 for a name missing from an existing
// directory. Failures are negated DOS error codes: -3 path not found, -15 invalid drive.
TEST_F(DosTest, ProbeTellsFileDirectoryNothingAndErrors) {
    fs::create_directories(c / ".cache");
    struct Case {
        std::string path;
        int result;
    } cases[] = {
        {"install\\files.dat", 1},
        {"INSTALL\\FILES.DAT", 1},
        {"install", 2},
        {"D:\\INSTALL", 2},
        {"install\\missing.dat", 0},
        {"C:\\.cache", 0},  // hidden entries are not seen
        {"nowhere\\files.dat", -3},
        {"Q:\\FILES.DAT", -15},
        {"D:\\" + std::string(61, 'A'), -3},  // 64 characters: refused
        {"D:" + std::string(61, 'A'), 0},     // 63 characters fit
    };
    for (const auto& k : cases) EXPECT_EQ(dos_probe_path(k.path.c_str()), k.result) << k.path;
    EXPECT_EQ(dos_probe_path(nullptr), -3);
}

TEST_F(DosTest, CurrentDriveAndDriveCheck) {
    int n = 0;
    EXPECT_EQ(dos_current_drive(&n), 4);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(dos_drive_check("C:\\X"), 0);
    EXPECT_EQ(dos_drive_check("c:"), 0);
    EXPECT_EQ(dos_drive_check("\\X"), 0);
    // The drive check gives the error code as a positive number, where the probe gives the same
    // code negated.
    EXPECT_EQ(dos_drive_check("Q:\\X"), 15);
    // Z is 26, so 27 is the first number past the last letter.
    EXPECT_EQ(dos_drive_check_number(27), 15);
    // A mapped drive without its directory is a drive that is not ready.
    host_set_drive('E', (root / "cdrom").c_str());
    EXPECT_EQ(dos_drive_check("E:\\"), 21);
    EXPECT_EQ(dos_critical_error, 21);
    EXPECT_EQ(dos_drive_check("C:\\"), 0);
    EXPECT_EQ(dos_critical_error, 0);  // cleared by every check
    EXPECT_EQ(dos_make_directory("E:\\GAMES"), 21);
    EXPECT_EQ(dos_delete_files("E:\\*.*"), 21);
}

TEST_F(DosTest, DisketteDrivesFromTheEquipmentWord) {
    setenv("BMC_DISKETTES", "1", 1);
    // host_init runs again so that the new diskette count is in force; the drive table is then
    // cleared and mapped afresh.
    host_init();
    for (char l = 'A'; l <= 'Z'; ++l) host_set_drive(l, nullptr);
    host_set_drive('A', (root / "floppy").c_str());  // door open: no directory
    host_set_drive('B', c.c_str());
    host_set_drive('C', c.c_str());
    // B is mapped to an existing directory, so 15 can only come from the diskette count, not from
    // the mapping.
    EXPECT_EQ(dos_drive_check("B:\\X"), 15);  // one diskette drive: B is refused at once
    EXPECT_EQ(dos_make_directory("B:\\X"), 15);
    EXPECT_EQ(dos_make_directory("A:\\GAMES"), 21);
    // A directory made on a drive that is not ready must not bring the drive's own root into
    // being.
    EXPECT_FALSE(fs::exists(root / "floppy"));
    fs::create_directories(root / "floppy");
    EXPECT_EQ(dos_make_directory("A:\\GAMES"), 0);
}

TEST_F(DosTest, MakeDirectory) {
    EXPECT_EQ(dos_make_directory("C:\\NEW"), 0);
    EXPECT_TRUE(fs::is_directory(c / "NEW"));
    EXPECT_EQ(dos_make_directory("C:\\TEMP"), 5);  // exists already
    EXPECT_EQ(dos_make_directory("C:\\temp"), 5);
    // Only the last part of a path is made: A does not exist, so B has no parent and the result is
    // 3.
    EXPECT_EQ(dos_make_directory("C:\\A\\B"), 3);
    EXPECT_EQ(dos_make_directory("C:\\A?B"), 3);  // a name DOS refused
    EXPECT_EQ(dos_make_directory("C:\\TEMP\\A|B"), 3);
    EXPECT_FALSE(fs::exists(c / "A?B"));
    EXPECT_FALSE(fs::exists(c / "TEMP" / "A|B"));
    EXPECT_EQ(dos_make_directory("Q:\\A"), 15);
    EXPECT_EQ(dos_make_directory(""), 3);
    std::string longest = "C:\\" + std::string(76, 'L');  // 79 characters
    std::string too_long = longest + "L";
    EXPECT_EQ(dos_make_directory(too_long.c_str()), 3);
    EXPECT_FALSE(fs::exists(c / std::string(77, 'L')));
    // 76 characters is more than a host name may hold on some systems; the
    // limit check comes first and only the length matters here.
    int rc = dos_make_directory(longest.c_str());
    EXPECT_TRUE(rc == 0 || rc == 3) << rc;
}

TEST_F(DosTest, DeleteFileAndNoMatch) {
    touch(c / "FILES.DAT");
    EXPECT_EQ(dos_delete_files("C:\\FILES.DAT"), 0);
    EXPECT_FALSE(fs::exists(c / "FILES.DAT"));
    // Both DOS codes for nothing found are accepted: 18 (no more files) and 2 (file not found).
    int rc = dos_delete_files("C:\\FILES.DAT");
    EXPECT_TRUE(rc == 18 || rc == 2) << rc;
    EXPECT_EQ(dos_delete_files("C:\\NODIR\\FILES.DAT"), 3);
    EXPECT_EQ(dos_delete_files(""), 3);
    EXPECT_EQ(dos_delete_files("Q:\\X"), 15);
    // 3 + 77 = 80 characters, one past the longest path of 79, the same limit as for making a
    // directory.
    std::string too_long = "C:\\" + std::string(77, 'x');
    EXPECT_EQ(dos_delete_files(too_long.c_str()), 3);
}

TEST_F(DosTest, DeleteReachesAWorkingFileOfTheRun) {
    // C:\UNZIP.TMP stands for a file in the run's own directory, with or
    // without a file of the user's of that name in the root (never touched).
    ASSERT_EQ(host_run_file("C:\\UNZIP.TMP"), 0);
    for (bool users_file : {false, true}) {
        SCOPED_TRACE(users_file ? "a file of the user's beside it" : "alone");
        if (users_file) touch(c / "UNZIP.TMP");
        HostFile f;
        ASSERT_EQ(host_file_create("C:\\UNZIP.TMP", &f), 0);
        host_file_close(&f);
        HostStat st;
        ASSERT_EQ(host_stat("C:\\UNZIP.TMP", &st), 0);
        EXPECT_EQ(dos_delete_files("C:\\unzip.tmp"), 0);
        EXPECT_NE(host_stat("C:\\UNZIP.TMP", &st), 0);
        EXPECT_EQ(fs::exists(c / "UNZIP.TMP"), users_file);
    }
    host_signal_remove_files();
}

TEST_F(DosTest, DeleteDirectoryDeletesItsPlainFilesOnly) {
    touch(c / "TEMP" / "A.TXT");
    touch(c / "TEMP" / "b.bak");
    touch(c / "TEMP" / ".hidden");
    touch(c / "TEMP" / "SUB" / "KEEP.TXT");
    EXPECT_EQ(dos_delete_files("C:\\temp"), 0);
    EXPECT_FALSE(fs::exists(c / "TEMP" / "A.TXT"));
    EXPECT_FALSE(fs::exists(c / "TEMP" / "b.bak"));
    EXPECT_TRUE(fs::exists(c / "TEMP" / ".hidden"));
    EXPECT_TRUE(fs::exists(c / "TEMP" / "SUB" / "KEEP.TXT"));
    // SUB and .hidden are still there, yet neither counts as a match.
    EXPECT_EQ(dos_delete_files("C:\\TEMP"), 18);  // no plain file left to match
    touch(c / "ROOT.TXT");
    EXPECT_EQ(dos_delete_files("C:\\"), 0);  // the root: every plain file in it
    EXPECT_FALSE(fs::exists(c / "ROOT.TXT"));
    EXPECT_TRUE(fs::is_directory(c / "TEMP"));
}

TEST_F(DosTest, DeletePatternUsesTheDrivesCurrentDirectory) {
    touch(c / "TEMP" / "ONE.BAK");
    touch(c / "TEMP" / "two.bak");
    touch(c / "TEMP" / "KEEP.TXT");
    touch(c / "OUTER.BAK");
    // This sets the current directory of C while D is still the current drive; the next call then
    // makes C (3) current.
    ASSERT_EQ(host_change_dir("C:\\TEMP"), 0);
    ASSERT_EQ(host_set_current_drive(3), 0);
    EXPECT_EQ(dos_delete_files("*.BAK"), 0);
    EXPECT_FALSE(fs::exists(c / "TEMP" / "ONE.BAK"));
    EXPECT_FALSE(fs::exists(c / "TEMP" / "two.bak"));
    EXPECT_TRUE(fs::exists(c / "TEMP" / "KEEP.TXT"));
    // OUTER.BAK fits the pattern too, and would be gone had the pattern been applied to the root.
    EXPECT_TRUE(fs::exists(c / "OUTER.BAK"));
    EXPECT_EQ(dos_delete_files("C:KEEP.TXT"), 0);  // drive-relative
    EXPECT_FALSE(fs::exists(c / "TEMP" / "KEEP.TXT"));
}

TEST_F(DosTest, ReadOnlyMatchStopsTheDelete) {
    touch(c / "TEMP" / "A.DAT");
    touch(c / "TEMP" / "B.DAT");
    touch(c / "TEMP" / "C.DAT");
    // POSIX lets a file be removed whatever its own mode, if its directory is writable, so the 5
    // expected below needs a check of the mode and not just a failed removal.
    chmod((c / "TEMP" / "B.DAT").c_str(), 0444);
    EXPECT_EQ(dos_delete_files("C:\\TEMP\\*.DAT"), 5);
    // A gone and C kept also shows that the matches are taken in name order.
    EXPECT_FALSE(fs::exists(c / "TEMP" / "A.DAT"));
    EXPECT_TRUE(fs::exists(c / "TEMP" / "B.DAT"));
    EXPECT_TRUE(fs::exists(c / "TEMP" / "C.DAT"));  // the matches after it remain
}

TEST_F(DosTest, VerifyFlag) {
    dos_set_verify(0);
    EXPECT_EQ(dos_get_verify(), 0);
    dos_set_verify(7);
    // Any non-zero value reads back as 1, and the host layer sees the same flag.
    EXPECT_EQ(dos_get_verify(), 1);
    EXPECT_TRUE(host_get_verify());
    dos_set_verify(0);
}

}  // namespace
