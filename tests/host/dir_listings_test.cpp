// Names looked up without regard to case in directories the host layer
// keeps listings of: every change made beside the program (by another
// process, without the host layer) is seen at the next lookup.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

class DirListings : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "AREA");
        host_init();
        ASSERT_EQ(host_set_drive('X', root_.c_str()), 0);
    }

    // Whether X:\AREA\<name> exists, as the program asks.
    bool exists(const std::string& name) {
        HostStat st;
        return host_stat(("X:\\AREA\\" + name).c_str(), &st) == 0;
    }
    // A file made beside the program: by a child process, with POSIX calls.
    void make_elsewhere(const std::string& name) {
        const std::string path = (root_ / "AREA" / name).string();
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
            _exit(fd >= 0 ? 0 : 1);
        }
        int status = -1;
        waitpid(pid, &status, 0);
        ASSERT_EQ(status, 0);
    }
    TempDir dir_{"dir_listings"};
    const fs::path root_ = dir_.path();
};

TEST_F(DirListings, ChangesBesideTheProgramAreSeenAtTheNextLookup) {
    for (int i = 0; i < 50; i++) spit(root_ / "AREA" / ("F" + std::to_string(i) + ".ZIP"), "x");
    EXPECT_TRUE(exists("f7.zip"));
    EXPECT_FALSE(exists("readme.txt"));  // the directory is read (and listed) here
    make_elsewhere("ReadMe.TXT");
    EXPECT_TRUE(exists("readme.txt")) << "made by another process after the listing";
    fs::rename(root_ / "AREA" / "ReadMe.TXT", root_ / "AREA" / "Other.Txt");
    EXPECT_FALSE(exists("README.TXT"));
    EXPECT_TRUE(exists("OTHER.TXT"));
    fs::remove(root_ / "AREA" / "Other.Txt");
    EXPECT_FALSE(exists("other.txt"));
    // Made by the program itself.
    HostFile f;
    ASSERT_EQ(host_file_create("X:\\AREA\\New.Dat", &f), 0);
    host_file_close(&f);
    EXPECT_TRUE(exists("NEW.DAT"));
    // A trailing dot is an empty extension, as DOS has it.
    EXPECT_TRUE(exists("NEW.DAT."));
    spit(root_ / "AREA" / "NOEXT", "x");
    EXPECT_TRUE(exists("noext."));
}

TEST_F(DirListings, ADirectoryReplacedIsReadAgain) {
    EXPECT_FALSE(exists("a.txt"));
    fs::rename(root_ / "AREA", root_ / "OLD");
    fs::create_directories(root_ / "AREA");
    spit(root_ / "AREA" / "A.TXT", "x");
    EXPECT_TRUE(exists("a.txt"));
    EXPECT_FALSE(exists("b.txt"));
    // Replaced by a rename over an empty directory (no notice reaches the
    // old watch of the new one).
    fs::create_directories(root_ / "NEW");
    spit(root_ / "NEW" / "B.TXT", "x");
    fs::remove_all(root_ / "AREA");
    fs::rename(root_ / "NEW", root_ / "AREA");
    EXPECT_TRUE(exists("b.txt"));
    EXPECT_FALSE(exists("a.txt"));
}

TEST_F(DirListings, OfTwoSpellingsTheFirstInNameOrderIsTaken) {
    spit(root_ / "AREA" / "abc.txt", "lower");
    EXPECT_FALSE(exists("zzz"));
    spit(root_ / "AREA" / "ABC.txt", "mixed");
    HostFile f;
    ASSERT_EQ(host_file_open("X:\\AREA\\Abc.TXT", HOST_READ, false, &f), 0);
    char buf[8] = {};
    size_t got = 0;
    ASSERT_EQ(host_file_read_at(f, 0, buf, 5, &got), 0);
    host_file_close(&f);
    EXPECT_EQ(std::string(buf, got), "mixed");  // "ABC.txt" sorts before "abc.txt"
}

}  // namespace
