// Tests of the host layer: DOS paths, files, streams, find, devices.
#include "host/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// The descriptor this process holds open on `file`, found through
// /proc/self/fd (a HostFile shows none), or -1.
int descriptor_of(const fs::path& file) {
    const fs::path want = fs::canonical(file);
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target == want) return std::stoi(e.path().filename().string());
    }
    return -1;
}

// Two drives in a fresh temporary directory: C and D, D current.
class HostTest : public ::testing::Test {
  protected:
    TempDir dir{"host_test"};
    fs::path root;
    fs::path c, d;

    void SetUp() override {
        root = dir.path();
        c = root / "c";
        d = root / "d";
        fs::create_directories(c);
        fs::create_directories(d / "Games" / "Arcade");
        fs::create_directories(d / "install");
        spit(d / "install" / "files.dat", "x");
        unsetenv("BMC_DRIVES");
        unsetenv("BMC_PRINTER");
        unsetenv("BMC_DISKETTES");
        host_init();
        for (char l = 'A'; l <= 'Z'; ++l) host_set_drive(l, nullptr);
        host_set_drive('C', c.c_str());
        host_set_drive('D', d.c_str());
        ASSERT_EQ(host_set_current_drive(4), 0);
        host_fault_clear();
        host_set_verify(false);
    }
    void TearDown() override {
        host_printer_close();
        host_fault_clear();
    }
};

TEST_F(HostTest, ResolvesDosPathsAsDosDid) {
    ASSERT_EQ(host_change_dir("D:\\GAMES"), 0);
    struct Case {
        const char* path;
        int rc;
        const char* dos;  // expected normalised DOS path when rc == 0
        bool exists;
    } cases[] = {
        {"install\\files.dat", 3, nullptr, false},  // relative to D:\Games, not the root
        {"arcade\\new.txt", 0, "D:\\Games\\Arcade\\new.txt", false},
        {"\\INSTALL\\FILES.DAT", 0, "D:\\install\\files.dat", true},  // case folded
        {"D:ARCADE", 0, "D:\\Games\\Arcade", true},                   // drive-relative
        {"d:/games/./arcade/..", 0, "D:\\Games", true},
        {"..\\install", 0, "D:\\install", true},
        {"C:NEWFILE.TXT", 0, "C:\\NEWFILE.TXT", false},         // new name as given
        {"\\install.\\files", 0, "D:\\install\\files", false},  // "X." is X
        {"..\\INSTALL.", 0, "D:\\install", true},
        {"\\..", 3, nullptr, false},  // above the root
        {"..\\..", 3, nullptr, false},
        {"\\NOSUCH\\FILE", 3, nullptr, false},           // missing directory
        {"\\INSTALL\\FILES.DAT\\X", 3, nullptr, false},  // file as directory
        {"\\G*\\X", 3, nullptr, false},                  // wildcard directory
        {"Q:\\X", 15, nullptr, false},                   // unmapped drive
        {"1:\\X", 15, nullptr, false},
        {"", 3, nullptr, false},
    };
    for (const auto& k : cases) {
        HostPath hp;
        int rc = host_resolve(k.path, &hp);
        EXPECT_EQ(rc, k.rc) << k.path;
        if (rc == 0 && k.dos) {
            EXPECT_EQ(hp.dos, k.dos) << k.path;
            EXPECT_EQ(hp.exists, k.exists) << k.path;
        }
    }
    HostPath hp;
    ASSERT_EQ(host_resolve("\\games\\arcade", &hp), 0);
    EXPECT_EQ(hp.host, (d / "Games" / "Arcade").string());

    // Searches and opens agree on a trailing dot: "NOEXT." is the file NOEXT.
    spit(d / "NOEXT", "n");
    HostFind f;
    ASSERT_EQ(host_find_first("\\NOEXT.", 0, &f), 0);
    EXPECT_EQ(f.name, "NOEXT");
    HostStat st;
    EXPECT_EQ(host_stat("\\noext.", &st), 0);
    EXPECT_EQ(st.size, 1u);
}

TEST_F(HostTest, CurrentDriveAndDirectories) {
    EXPECT_EQ(host_current_drive(), 4);
    EXPECT_EQ(host_set_current_drive(17), 15);  // Q is not mapped
    EXPECT_EQ(host_current_drive(), 4);
    ASSERT_EQ(host_change_dir("D:\\games\\arcade"), 0);
    ASSERT_EQ(host_change_dir("C:\\"), 0);  // changes C, not the current drive
    EXPECT_EQ(host_current_drive(), 4);
    std::string cur;
    ASSERT_EQ(host_get_current_dir(0, &cur), 0);
    EXPECT_EQ(cur, "Games\\Arcade");
    ASSERT_EQ(host_get_current_dir(3, &cur), 0);
    EXPECT_EQ(cur, "");
    EXPECT_EQ(host_change_dir("D:\\install\\files.dat"), 3);
    EXPECT_EQ(host_change_dir("D:\\nowhere"), 3);
    EXPECT_EQ(host_get_current_dir(17, &cur), 15);
}

TEST_F(HostTest, DriveTableFromEnvironment) {
    std::string spec = "E=" + d.string() + ";C=" + c.string() + ";X=;junk;9=/tmp";
    setenv("BMC_DRIVES", spec.c_str(), 1);
    setenv("BMC_DISKETTES", "1", 1);
    host_init();
    unsetenv("BMC_DRIVES");
    unsetenv("BMC_DISKETTES");
    EXPECT_STREQ(host_drive_root(5), d.c_str());
    EXPECT_STREQ(host_drive_root(3), c.c_str());
    EXPECT_EQ(host_drive_root(24), nullptr);
    EXPECT_EQ(host_current_drive(), 4);             // D stays the start directory
    EXPECT_EQ(host_equipment_word() & 0xC1, 0x01);  // one diskette drive
    EXPECT_EQ(host_drive_check(24), 15);
    ASSERT_EQ(host_set_drive('M', (root / "missing").c_str()), 0);
    EXPECT_EQ(host_drive_check(13), 21);  // mapped, no medium
    EXPECT_EQ(host_drive_check(5), 0);
    HostPath hp;
    EXPECT_EQ(host_resolve("M:\\X", &hp), 21);
}

// Every entry of a directory tree with its contents, to see that nothing
// changed.
std::string tree_of(const fs::path& dir) {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        out += e.path().string() + (e.is_directory() ? "/" : "=" + slurp(e.path())) + "\n";
    }
    return out;
}

TEST_F(HostTest, TheCdRomDriveIsReadOnlyAsTheMediumIs) {
    spit(d / "install" / "keep.txt", "kept");
    ASSERT_EQ(host_set_read_only('D', true), 0);
    EXPECT_TRUE(host_drive_read_only(4));
    EXPECT_TRUE(host_drive_read_only(0));  // the current drive
    EXPECT_FALSE(host_drive_read_only(3));
    const std::string before = tree_of(d);
    HostFile f;
    EXPECT_EQ(host_file_create("D:\\NEW.TXT", &f), 19);
    EXPECT_EQ(host_file_create("\\INSTALL\\KEEP.TXT", &f), 19);  // also over an existing file
    EXPECT_EQ(host_file_open("D:\\INSTALL\\KEEP.TXT", HOST_WRITE, false, &f), 19);
    EXPECT_EQ(host_file_open("D:\\INSTALL\\KEEP.TXT", HOST_READ_WRITE, true, &f), 19);
    EXPECT_EQ(host_file_delete("D:\\INSTALL\\KEEP.TXT"), 19);
    EXPECT_EQ(host_make_dir("D:\\GAMES\\NEW"), 19);
    EXPECT_EQ(host_remove_dir("D:\\GAMES\\ARCADE"), 19);
    EXPECT_EQ(host_rename("D:\\INSTALL\\KEEP.TXT", "D:\\INSTALL\\GONE.TXT"), 19);
    EXPECT_EQ(host_file_create_new("D:\\NEW.TXT", &f), 19);
    EXPECT_EQ(host_file_create_unique("D:\\INSTALL\\", "TMP", &f, nullptr), 19);
    spit(d / "install" / "new.txt", "n");
    const std::string with_new = tree_of(d);
    EXPECT_EQ(host_replace_file("D:\\INSTALL\\NEW.TXT", "D:\\INSTALL\\KEEP.TXT"), 19);
    EXPECT_EQ(tree_of(d), with_new);
    fs::remove(d / "install" / "new.txt");
    for (const char* mode : {"w", "a", "r+", "wb", "ab+"}) {
        int err = 0;
        EXPECT_EQ(host_stream_open("D:\\INSTALL\\KEEP.TXT", mode, &err), nullptr) << mode;
        EXPECT_EQ(err, 19) << mode;
    }
    const char* argv[] = {"/bin/sh", "-c", "echo x > written.txt", nullptr};
    int status = -1;
    EXPECT_EQ(host_run_program(argv, "C:\\OUT.TXT", "D:\\GAMES", &status), 19);
    EXPECT_EQ(host_run_program(argv, "D:\\OUT.TXT", "C:\\", &status), 19);
    EXPECT_EQ(host_run_program(argv, nullptr, nullptr, &status), 19);  // the current directory
    EXPECT_EQ(tree_of(d), before);
    // reading goes on as before
    ASSERT_EQ(host_file_open("D:\\INSTALL\\KEEP.TXT", HOST_READ, false, &f), 0);
    host_file_close(&f);
    int err = 0;
    HostStream* s = host_stream_open("D:\\INSTALL\\KEEP.TXT", "r", &err);
    ASSERT_NE(s, nullptr);
    host_stream_close(s);
    // writable again on request, and a fresh mapping is writable
    ASSERT_EQ(host_set_read_only('D', false), 0);
    ASSERT_EQ(host_file_create("D:\\NEW.TXT", &f), 0);
    host_file_close(&f);
    ASSERT_EQ(host_set_read_only('D', true), 0);
    host_set_drive('D', d.c_str());
    EXPECT_FALSE(host_drive_read_only(4));
    EXPECT_EQ(host_set_read_only('?', true), 15);
}

TEST_F(HostTest, DriveDIsReadOnlyFromTheStartUnlessMappedWritableOnPurpose) {
    struct Case {
        std::string spec;
        bool d_read_only, e_read_only;
    } cases[] = {
        {"", true, false},  // D is the start directory, the disc
        {"D=" + d.string(), true, false},
        {"D=" + d.string() + ":rw;E=" + c.string() + ":ro", false, true},
        {"E=" + c.string() + ":rw", true, false},
    };
    for (const Case& k : cases) {
        setenv("BMC_DRIVES", k.spec.c_str(), 1);
        host_init();
        unsetenv("BMC_DRIVES");
        EXPECT_EQ(host_drive_read_only(4), k.d_read_only) << k.spec;
        EXPECT_EQ(host_drive_read_only(5), k.e_read_only) << k.spec;
        // the suffix is no part of the directory
        if (k.spec.find("D=") != std::string::npos) {
            EXPECT_STREQ(host_drive_root(4), d.c_str());
        }
        if (k.spec.find("E=") != std::string::npos) {
            EXPECT_STREQ(host_drive_root(5), c.c_str());
        }
        // the program marks its CD-ROM drive read-only: a drive mapped ":rw" stays writable
        host_set_read_only('D', true);
        EXPECT_EQ(host_drive_read_only(4), k.d_read_only) << k.spec;
    }
}

TEST_F(HostTest, DefaultDriveCIsCreatedOnFirstUse) {
    std::string xdg = (root / "xdg").string();
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    host_init();
    unsetenv("XDG_DATA_HOME");
    EXPECT_STREQ(host_drive_root(3), (xdg + "/bmc/C").c_str());
    EXPECT_EQ(host_drive_check(3), 0);
    EXPECT_TRUE(fs::is_directory(xdg + "/bmc/C"));
    EXPECT_EQ(host_equipment_word() & 0x01, 0);  // no diskettes by default
}

TEST_F(HostTest, TextModeReadsAsDosDid) {
    spit(d / "t.txt", std::string("one\r\ntwo\rthree\n\r\nfour\x1A"
                                  "after\r\n"));
    int err = -1;
    HostStream* s = host_stream_open("T.TXT", "r", &err);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    char buf[64];
    std::string lines;
    while (host_stream_gets(buf, sizeof buf, s)) lines += std::string("[") + buf + "]";
    EXPECT_EQ(lines, "[one\n][two\rthree\n][\n][four]");
    EXPECT_TRUE(host_stream_eof(s));
    EXPECT_EQ(host_stream_close(s), 0);

    // A gets of at most N bytes stops early and continues on the next call.
    s = host_stream_open("t.txt", "rt", nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(host_stream_gets(buf, 3, s), nullptr);
    EXPECT_STREQ(buf, "on");
    ASSERT_NE(host_stream_gets(buf, 3, s), nullptr);
    EXPECT_STREQ(buf, "e\n");
    host_stream_close(s);

    // Binary mode leaves every byte alone.
    s = host_stream_open("t.txt", "rb", nullptr);
    ASSERT_NE(s, nullptr);
    char raw[64];
    size_t n = host_stream_read(raw, sizeof raw, s);
    EXPECT_EQ(std::string(raw, n), slurp(d / "t.txt"));
    EXPECT_EQ(host_stream_seek(s, 5, SEEK_SET), 0);
    EXPECT_EQ(host_stream_getc(s), 't');
    EXPECT_EQ(host_stream_tell(s), 6);
    host_stream_close(s);
}

TEST_F(HostTest, TextModeWritesCrLf) {
    HostStream* s = host_stream_open("C:\\OUT.TXT", "w", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_puts("a\nb", s), 0);
    EXPECT_EQ(host_stream_printf(s, " %d\n", 42), 4);
    EXPECT_EQ(host_stream_close(s), 0);
    EXPECT_EQ(slurp(c / "OUT.TXT"), "a\r\nb 42\r\n");
    s = host_stream_open("C:\\out.txt", "ab", nullptr);  // matched, not a second file
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_write("x\n", 2, s), 2u);
    EXPECT_EQ(host_stream_close(s), 0);
    EXPECT_EQ(slurp(c / "OUT.TXT"), "a\r\nb 42\r\nx\n");
    EXPECT_FALSE(fs::exists(c / "out.txt"));

    // An update stream switches between reading and writing by itself.
    s = host_stream_open("C:\\OUT.TXT", "r+b", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_getc(s), 'a');
    EXPECT_EQ(host_stream_write("Z", 1, s), 1u);
    EXPECT_EQ(host_stream_getc(s), '\n');
    EXPECT_EQ(host_stream_close(s), 0);
    EXPECT_EQ(slurp(c / "OUT.TXT"), "aZ\nb 42\r\nx\n");
}

TEST_F(HostTest, StreamOpenFailuresGiveDosCodesAndErrno) {
    int err = 0;
    EXPECT_EQ(host_stream_open("C:\\NONE.TXT", "r", &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(host_stream_open("C:\\NODIR\\X.TXT", "w", &err), nullptr);
    EXPECT_EQ(err, 3);
    EXPECT_EQ(host_stream_open("D:\\INSTALL", "r", &err), nullptr);
    EXPECT_EQ(err, 5);
    EXPECT_EQ(host_stream_open("Q:\\X", "r", &err), nullptr);
    EXPECT_EQ(err, 15);
    EXPECT_EQ(host_stream_open("C:\\X", "q", &err), nullptr);
    EXPECT_EQ(err, 12);
    host_fault_fail(HOST_OP_WRITE, 1, ENOSPC);
    HostStream* s = host_stream_open("C:\\FULL.TXT", "wb", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_write("abc", 3, s), 0u);
    EXPECT_TRUE(host_stream_error(s));
    EXPECT_NE(host_stream_close(s), 0);  // the failure reaches the closer too
}

TEST_F(HostTest, WildcardsFollowEightDotThreeRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},
        {"*.*", "FILES.DAT", true},
        {"*.DAT", "files.dat", true},
        {"*.DAT", "FILES.DA", false},
        {"FILES.*", "FILES", true},
        {"F?LES.DAT", "FILES.DAT", true},
        {"FILE?.DAT", "FILE.DAT", true},  // '?' also matches the end of a field
        {"FILE?.DAT", "FILEXY.DAT", false},
        {"*", "README", true},
        {"*", "README.TXT", false},    // no '.' = no extension
        {"F*X.DAT", "FOO.DAT", true},  // characters after '*' are ignored
        {"A.B", "A.B", true},
        {"A.B", "A.BC", false},
        {"*.BAK", "x.bak", true},
    };
    for (const auto& k : cases)
        EXPECT_EQ(host_wildcard_match(k.pattern, k.name), k.match) << k.pattern << " " << k.name;
}

TEST_F(HostTest, FindFirstNextAttributeRules) {
    spit(d / "Games" / "b.zip", "zz");
    spit(d / "Games" / "A.TXT", "hello");
    spit(d / "Games" / ".hidden", "h");
    fs::create_directories(d / "Games" / "SUB");
    spit(d / "Games" / "ro.txt", "r");
    chmod((d / "Games" / "ro.txt").c_str(), 0444);

    auto collect = [](const char* pat, uint8_t attrs, int* rc) {
        HostFind f;
        std::string out;
        *rc = host_find_first(pat, attrs, &f);
        if (*rc) return out;
        do {
            out += f.name + "/" + std::to_string(f.attr) + " ";
        } while (host_find_next(&f) == 0);
        return out;
    };
    int rc;
    EXPECT_EQ(collect("D:\\GAMES\\*.*", 0, &rc), "A.TXT/32 b.zip/32 ro.txt/33 ");
    EXPECT_EQ(collect("D:\\GAMES\\*.*", DOS_ATTR_DIRECTORY, &rc),
              "./16 ../16 A.TXT/32 Arcade/16 SUB/16 b.zip/32 ro.txt/33 ");
    EXPECT_EQ(collect("D:\\GAMES\\*.*", DOS_ATTR_HIDDEN, &rc),
              ".hidden/34 A.TXT/32 b.zip/32 ro.txt/33 ");
    EXPECT_EQ(collect("D:\\*.*", DOS_ATTR_DIRECTORY, &rc),
              "Games/16 install/16 ");                 // no dots at root
    EXPECT_EQ(collect("D:\\GAMES\\SUB", 0, &rc), "");  // a directory is not a plain file
    EXPECT_EQ(rc, 18);
    collect("D:\\GAMES\\*.EXE", 0, &rc);
    EXPECT_EQ(rc, 18);
    collect("D:\\NOWHERE\\*.*", 0, &rc);
    EXPECT_EQ(rc, 3);
    collect("Q:\\*.*", 0, &rc);
    EXPECT_EQ(rc, 15);

    HostFind f;
    ASSERT_EQ(host_find_first("\\games\\a.txt", 0, &f), 0);
    EXPECT_EQ(f.size, 5u);
    EXPECT_GE(f.dos_date >> 9, 40);  // after 2020
}

TEST_F(HostTest, DirectoriesDeleteRenameStat) {
    EXPECT_EQ(host_make_dir("C:\\NEW"), 0);
    EXPECT_TRUE(fs::is_directory(c / "NEW"));
    EXPECT_EQ(host_make_dir("C:\\new"), 5);  // exists already
    EXPECT_EQ(host_make_dir("C:\\A\\B"), 3);
    EXPECT_EQ(host_make_dir("Q:\\A"), 15);

    spit(c / "ro.dat", "r");
    chmod((c / "ro.dat").c_str(), 0444);
    EXPECT_EQ(host_file_delete("C:\\RO.DAT"), 5);
    EXPECT_TRUE(fs::exists(c / "ro.dat"));
    EXPECT_EQ(host_file_delete("C:\\NEW"), 5);
    EXPECT_EQ(host_file_delete("C:\\NONE"), 2);
    spit(c / "a.dat", "aa");
    HostStat st;
    ASSERT_EQ(host_stat("c:\\A.DAT", &st), 0);
    EXPECT_EQ(st.size, 2u);
    EXPECT_EQ(st.attr, DOS_ATTR_ARCHIVE);
    EXPECT_EQ(host_rename("C:\\A.DAT", "C:\\NEW\\B.DAT"), 0);
    EXPECT_TRUE(fs::exists(c / "NEW" / "B.DAT"));
    EXPECT_EQ(host_rename("C:\\NEW\\B.DAT", "D:\\B.DAT"), 17);
    EXPECT_EQ(host_remove_dir("C:\\NEW"), 5);  // not empty
    EXPECT_EQ(host_file_delete("C:\\NEW\\B.DAT"), 0);
    EXPECT_EQ(host_remove_dir("C:\\NEW"), 0);
    uint64_t free_bytes = 0;
    EXPECT_EQ(host_free_space(3, &free_bytes), 0);
    EXPECT_GT(free_bytes, 0u);
    EXPECT_EQ(host_free_space(17, &free_bytes), 15);
}

// Creating a name DOS refused is path not found (3) for every kind of
// creation, and nothing appears on the disk; an existing entry with such a
// name on the host is still found and used.
TEST_F(HostTest, CreationsRefuseNamesDosRefused) {
    spit(c / "OLD.TXT", "o");
    const std::string bad[] = {"A?B", "A*",   "\"AB\"", "A<B",    "A>B",   "A|B",
                               "A+B", "A,B",  "A;B",    "A=B",    "A[B",   "A]B",
                               "A:B", "A\tB", "A\x01",  "\x1f.X", "OK.T?T"};
    for (const std::string& name : bad) {
        std::string path = "C:\\" + name;
        HostFile f;
        EXPECT_EQ(host_make_dir(path.c_str()), 3) << name;
        EXPECT_EQ(host_file_create(path.c_str(), &f), 3) << name;
        EXPECT_FALSE(host_file_is_open(f)) << name;
        for (const char* mode : {"w", "ab", "w+"}) {
            int err = -1;
            EXPECT_EQ(host_stream_open(path.c_str(), mode, &err), nullptr) << name << mode;
            EXPECT_EQ(err, 3) << name << " " << mode;
        }
        EXPECT_EQ(host_rename("C:\\OLD.TXT", path.c_str()), 3) << name;
        const char* argv[] = {"true", nullptr};
        EXPECT_EQ(host_run_program(argv, path.c_str(), nullptr, nullptr), 3) << name;
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(c)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"OLD.TXT"});

    // Names DOS accepted are created as before.
    EXPECT_EQ(host_make_dir("C:\\$MY-DIR"), 0);
    HostStream* s = host_stream_open("C:\\$MY-DIR\\A_B~1.{X}", "w", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_close(s), 0);
    EXPECT_TRUE(fs::exists(c / "$MY-DIR" / "A_B~1.{X}"));

    // A host file whose name DOS would refuse is looked up and used as it is.
    spit(c / "a+b[1].txt", "keep");
    HostFile f;
    ASSERT_EQ(host_file_open("C:\\A+B[1].TXT", HOST_READ, false, &f), 0);
    EXPECT_EQ(host_file_close(&f), 0);
    ASSERT_EQ(host_file_create("C:\\a+b[1].txt", &f), 0);  // truncates the existing file
    EXPECT_EQ(host_file_close(&f), 0);
    EXPECT_EQ(fs::file_size(c / "a+b[1].txt"), 0u);
    EXPECT_EQ(host_make_dir("C:\\A+B[1].TXT"), 5);  // exists already
}

// One file reached by two names: another spelling, a hard link, a drive
// mapped through a symbolic link; different or missing files are not.
TEST_F(HostTest, SameFileComparesTheHostFileNotTheName) {
    spit(c / "A.DAT", "a");
    spit(c / "B.DAT", "a");
    fs::create_hard_link(c / "A.DAT", c / "HARD.DAT");
    fs::create_directory_symlink(c, root / "clink");
    ASSERT_EQ(host_set_drive('E', (root / "clink").c_str()), 0);
    fs::create_symlink(root / "gone", c / "DANGLE");
    struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        {"C:\\A.DAT", "c:\\a.dat", true},      {"C:\\A.DAT", "C:\\HARD.DAT", true},
        {"C:\\A.DAT", "E:\\A.DAT", true},      {"C:\\", "E:\\", true},
        {"C:\\DANGLE", "E:\\dangle", false},   {"C:\\DANGLE", "C:\\DANGLE", true},
        {"C:\\A.DAT", "C:\\B.DAT", false},     {"C:\\A.DAT", "C:\\NEW.DAT", false},
        {"C:\\NEW.DAT", "C:\\NEW.DAT", false}, {"C:\\A.DAT", "Q:\\A.DAT", false},
    };
    for (const auto& k : cases) EXPECT_EQ(host_same_file(k.a, k.b), k.same) << k.a << " " << k.b;
}

// A new file is made only where nothing stands, never through a link; a
// replacement is one rename over a file, never into what a link leads to.
TEST_F(HostTest, NewFilesAndReplacementsNeverGoThroughALink) {
    spit(root / "outside.txt", "outside");
    spit(c / "OLD.TXT", "old");
    fs::create_directory(c / "SUB");
    fs::create_symlink(root / "outside.txt", c / "LINK.TXT");
    fs::create_symlink(root / "nowhere.txt", c / "DANGLE.TXT");
    struct {
        const char* path;
        int rc;
    } creates[] = {
        {"C:\\NEW.TXT", 0},      {"C:\\old.txt", 80},     {"C:\\SUB", 80},
        {"C:\\LINK.TXT", 80},    {"C:\\DANGLE.TXT", 80},  {"C:\\NOSUCH\\NEW.TXT", 3},
        {"C:\\BAD|NAME", 3},     {"Q:\\NEW.TXT", 15},
    };
    for (const auto& k : creates) {
        HostFile f;
        EXPECT_EQ(host_file_create_new(k.path, &f), k.rc) << k.path;
        EXPECT_EQ(host_file_is_open(f), k.rc == 0) << k.path;
        if (host_file_is_open(f)) {
            size_t put = 0;
            EXPECT_EQ(host_file_write_at(f, 0, "new", 3, &put), 0);
            host_file_close(&f);
        }
    }
    EXPECT_EQ(slurp(c / "NEW.TXT"), "new");
    EXPECT_EQ(slurp(c / "OLD.TXT"), "old");
    EXPECT_EQ(slurp(root / "outside.txt"), "outside");
    EXPECT_FALSE(fs::exists(root / "nowhere.txt"));

    // Unique names: each new, hidden, in the directory given.
    std::string a, b;
    HostFile fa, fb;
    ASSERT_EQ(host_file_create_unique("C:\\SUB\\", "TMP", &fa, &a), 0);
    ASSERT_EQ(host_file_create_unique("C:\\SUB\\", "DAT", &fb, &b), 0);
    host_file_close(&fa);
    host_file_close(&fb);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind("C:\\SUB\\.BMC", 0), 0u) << a;
    EXPECT_EQ(a.size(), (std::string("C:\\SUB\\.BMC") + std::to_string(getpid()) + "-123456.TMP").size()) << a;
    EXPECT_EQ(b.substr(b.size() - 4), ".DAT") << b;
    HostStat st;
    ASSERT_EQ(host_stat(a.c_str(), &st), 0);
    EXPECT_NE(st.attr & DOS_ATTR_HIDDEN, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(c / "SUB"), fs::directory_iterator()), 2);
    EXPECT_EQ(host_file_create_unique("C:\\NOSUCH\\", "TMP", &fa, &a), 3);

    // Those of a process that has ended go; this one's, a running one's and
    // every other name stay.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dead = ".BMC" + std::to_string(gone) + "-ABC123.TMP";
    const std::string alive = ".BMC" + std::to_string(getppid()) + "-ABC123.TMP";
    for (const std::string& n : {dead, alive, std::string(".BMC1-abc123.TMP"), std::string("BMC1-ABC123.TMP"),
                                 ".BMC" + std::to_string(gone) + "-ABC123"})
        spit(c / "SUB" / n, "x");
    fs::create_symlink(root / "outside.txt", c / "SUB" / (".BMC" + std::to_string(gone) + "-LINK00.TMP"));
    std::vector<std::string> removed;
    ASSERT_EQ(host_remove_stale_unique("C:\\SUB", &removed), 0);
    EXPECT_EQ(removed, std::vector<std::string>{"C:\\SUB\\" + dead});
    EXPECT_FALSE(fs::exists(c / "SUB" / dead));
    EXPECT_TRUE(fs::exists(c / "SUB" / alive));
    EXPECT_EQ(std::distance(fs::directory_iterator(c / "SUB"), fs::directory_iterator()), 7);
    EXPECT_EQ(slurp(root / "outside.txt"), "outside");
    EXPECT_EQ(host_remove_stale_unique("C:\\NOSUCH", nullptr), 3);
    for (const auto& e : fs::directory_iterator(c / "SUB"))
        if (e.path().filename().string().rfind(".BMC" + std::to_string(getpid()), 0) != 0) fs::remove(e.path());

    // Replacements.
    spit(c / "RO.TXT", "ro");
    chmod((c / "RO.TXT").c_str(), 0444);
    fs::create_hard_link(c / "OLD.TXT", c / "HARD.TXT");
    struct {
        const char* to;
        int rc;
        const char* kept;  // what the destination holds after (nullptr: not checked)
    } replaces[] = {
        {"C:\\OLD.TXT", 0, "new"},      // over a file
        {"C:\\LINK.TXT", 0, "new"},     // over a link: the link goes, what it led to stays
        {"C:\\FRESH.TXT", 0, "new"},    // where nothing stood
        {"C:\\SUB", 5, nullptr},        // a directory
        {"C:\\RO.TXT", 5, "ro"},        // a read-only file
        {"D:\\X.TXT", 17, nullptr},     // another drive
    };
    for (const auto& k : replaces) {
        spit(c / "NEW.TXT", "new");
        EXPECT_EQ(host_replace_file("C:\\NEW.TXT", k.to), k.rc) << k.to;
        EXPECT_EQ(fs::exists(c / "NEW.TXT"), k.rc != 0) << k.to;
        HostPath hp;
        ASSERT_EQ(host_resolve(k.to, &hp), 0);
        if (k.kept) {
            EXPECT_EQ(slurp(hp.host), k.kept) << k.to;
        }
    }
    EXPECT_FALSE(fs::is_symlink(c / "LINK.TXT"));
    EXPECT_EQ(slurp(root / "outside.txt"), "outside");
    EXPECT_EQ(slurp(c / "HARD.TXT"), "old") << "the old file itself is not written";
    EXPECT_EQ(host_replace_file("C:\\HARD.TXT", "C:\\HARD.TXT"), 5);
    EXPECT_EQ(host_replace_file("C:\\NONE.TXT", "C:\\OLD.TXT"), 2);
    EXPECT_EQ(host_replace_file("C:\\SUB", "C:\\OLD.TXT"), 5);
    chmod((c / "RO.TXT").c_str(), 0644);
}

TEST_F(HostTest, RawFilesPositionedIoTruncateAndNotOpen) {
    HostFile f;
    EXPECT_FALSE(host_file_is_open(f));
    EXPECT_EQ(host_file_open("C:\\NONE.DAT", HOST_READ_WRITE, false, &f), 2);
    EXPECT_EQ(host_file_open("C:\\NODIR\\X.DAT", HOST_READ_WRITE, false, &f), 3);
    EXPECT_EQ(host_file_open("C:\\", HOST_READ, false, &f), 5);
    ASSERT_EQ(host_file_create("C:\\ENG.DAT", &f), 0);
    ASSERT_TRUE(host_file_is_open(f));
    const int fd = descriptor_of(c / "ENG.DAT");
    ASSERT_GE(fd, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    size_t n = 0;
    ASSERT_EQ(host_file_write_at(f, 10, "hello", 5, &n), 0);
    EXPECT_EQ(n, 5u);
    uint64_t size = 0;
    ASSERT_EQ(host_file_size(f, &size), 0);
    EXPECT_EQ(size, 15u);
    char buf[32] = {};
    ASSERT_EQ(host_file_read_at(f, 8, buf, 32, &n), 0);
    EXPECT_EQ(n, 7u);  // short only at the end
    EXPECT_EQ(std::string(buf, n), std::string("\0\0hello", 7));
    ASSERT_EQ(host_file_write_at(f, 12, nullptr, 0, &n), 0);  // write of 0 bytes cuts
    ASSERT_EQ(host_file_size(f, &size), 0);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(host_file_commit(f), 0);
    EXPECT_EQ(host_file_close(&f), 0);
    EXPECT_FALSE(host_file_is_open(f));
    EXPECT_EQ(host_file_close(&f), 6);
    EXPECT_EQ(host_file_read_at(f, 0, buf, 1, &n), 6);

    ASSERT_EQ(host_file_open("C:\\eng.dat", HOST_READ, false, &f), 0);
    EXPECT_EQ(host_file_write_at(f, 0, "x", 1, &n), 5);  // not opened for writing
    host_file_close(&f);
    EXPECT_EQ(host_file_open("C:\\ENG.DAT", 7, false, &f), 12);

    // The read-only attribute holds for every user, as on DOS.
    chmod((c / "ENG.DAT").c_str(), 0444);
    EXPECT_EQ(host_file_open("C:\\ENG.DAT", HOST_READ_WRITE, false, &f), 5);
    EXPECT_EQ(host_file_create("C:\\ENG.DAT", &f), 5);
    int err = 0;
    EXPECT_EQ(host_stream_open("C:\\ENG.DAT", "wb", &err), nullptr);
    EXPECT_EQ(err, 5);
    ASSERT_EQ(host_file_open("C:\\ENG.DAT", HOST_READ, false, &f), 0);
    host_file_close(&f);
}

TEST_F(HostTest, HandlesAreTheLayersOwnNumbersAndAStaleOneNamesNothing) {
    HostFile a, b;
    ASSERT_EQ(host_file_create("C:\\A.DAT", &a), 0);
    ASSERT_EQ(host_file_create("C:\\B.DAT", &b), 0);
    EXPECT_GE(a.handle, 5);  // after the five standard devices, as DOS numbered them
    EXPECT_NE(a.handle, b.handle);
    const HostFile stale = a;
    ASSERT_EQ(host_file_close(&a), 0);
    char buf[4];
    size_t n = 0;
    uint64_t size = 0;
    EXPECT_EQ(host_file_read_at(stale, 0, buf, 1, &n), 6);
    EXPECT_EQ(host_file_write_at(stale, 0, "x", 1, &n), 6);
    EXPECT_EQ(host_file_size(stale, &size), 6);
    EXPECT_EQ(host_file_commit(stale), 6);
    EXPECT_EQ(host_file_lock(stale, 0, 1, true, false), 6);
    // Numbers the layer never gave, the standard descriptors among them, name no file.
    for (int h : {0, 1, 2, 4, 1000, -7}) {
        HostFile forged{h};
        EXPECT_EQ(host_file_read_at(forged, 0, buf, 1, &n), 6) << h;
        EXPECT_EQ(host_file_write_at(forged, 0, "x", 1, &n), 6) << h;
        EXPECT_EQ(host_file_close(&forged), 6) << h;
        EXPECT_FALSE(host_file_is_open(forged));
    }
    // The lowest free number is given again; b is untouched by all of this.
    HostFile again;
    ASSERT_EQ(host_file_open("C:\\B.DAT", HOST_READ, false, &again), 0);
    EXPECT_EQ(again.handle, stale.handle);
    ASSERT_EQ(host_file_write_at(b, 0, "bb", 2, &n), 0);
    ASSERT_EQ(host_file_read_at(again, 0, buf, 4, &n), 0);
    EXPECT_EQ(std::string(buf, n), "bb");
    EXPECT_EQ(host_file_close(&again), 0);
    EXPECT_EQ(host_file_close(&b), 0);
}

TEST_F(HostTest, AbsolutePathsForAnotherProgram) {
    std::string abs;
    ASSERT_EQ(host_change_dir("D:\\GAMES"), 0);
    ASSERT_EQ(host_absolute_path("arcade\\NEW.ZIP", &abs), 0);
    EXPECT_EQ(abs, (d / "Games" / "Arcade" / "NEW.ZIP").string());
    EXPECT_EQ(host_absolute_path("Q:\\X", &abs), 15);
    EXPECT_EQ(host_absolute_path("\\..", &abs), 3);
    EXPECT_EQ(host_absolute_path("\\NOSUCH\\X", &abs), 3);

    // A drive C below a relative HOME has a relative root; the path handed on
    // is absolute all the same.
    const fs::path old_cwd = fs::current_path();
    const char* old_home = getenv("HOME");
    const std::string home = old_home ? old_home : "";
    const char* old_xdg = getenv("XDG_DATA_HOME");
    const std::string xdg = old_xdg ? old_xdg : "";
    fs::current_path(root);
    setenv("HOME", "home", 1);
    unsetenv("XDG_DATA_HOME");
    host_init();
    const int rc = host_absolute_path("C:\\X.ZIP", &abs);
    const fs::path here = fs::current_path();
    fs::current_path(old_cwd);
    if (old_home)
        setenv("HOME", home.c_str(), 1);
    else
        unsetenv("HOME");
    if (old_xdg) setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    EXPECT_STREQ(host_drive_root(3), "home/.local/share/bmc/C");
    host_init();
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(abs, (here / "home/.local/share/bmc/C/X.ZIP").string());
}

// In a child: registers files for removal, takes SIGTERM with a handler that
// removes them, and exits 7 from the handler (or another code on a failure).
void signal_removal_child() {
    host_change_dir("D:\\GAMES");
    const int work = host_remove_on_signal("C:\\WORK.TMP");    // made after registering
    const int keep = host_remove_on_signal("C:\\KEEP.TMP");    // cancelled
    const int rel = host_remove_on_signal("arcade\\REL.TMP");  // relative to D:\Games
    if (work < 0 || keep < 0 || rel < 0) _exit(2);
    for (const char* p : {"C:\\WORK.TMP", "C:\\KEEP.TMP", "D:\\GAMES\\ARCADE\\REL.TMP"}) {
        HostFile f;
        if (host_file_create(p, &f) != 0) _exit(3);
        host_file_close(&f);
    }
    host_remove_on_signal_cancel(keep);
    host_change_dir("D:\\");  // the current directories move on meanwhile
    if (chdir("/") != 0) _exit(4);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = [](int) {
        host_signal_remove_files();
        _exit(7);
    };
    sigaction(SIGTERM, &sa, nullptr);
    raise(SIGTERM);
    _exit(5);
}

TEST_F(HostTest, FilesRegisteredForASignalAreRemovedInTheSignalPath) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) signal_removal_child();
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 7);
    EXPECT_FALSE(fs::exists(c / "WORK.TMP"));
    EXPECT_FALSE(fs::exists(d / "Games" / "Arcade" / "REL.TMP"));
    EXPECT_TRUE(fs::exists(c / "KEEP.TMP"));

    // The table has HOST_SIGNAL_REMOVALS places; a path that does not
    // resolve takes none.
    EXPECT_EQ(host_remove_on_signal("Q:\\X.TMP"), -1);
    EXPECT_EQ(host_remove_on_signal("C:\\NODIR\\X.TMP"), -1);
    std::vector<int> ids;
    for (int i = 0; i < HOST_SIGNAL_REMOVALS; ++i) {
        ids.push_back(host_remove_on_signal(("C:\\F" + std::to_string(i) + ".TMP").c_str()));
        EXPECT_GE(ids.back(), 0);
    }
    EXPECT_EQ(host_remove_on_signal("C:\\FULL.TMP"), -1);
    host_remove_on_signal_cancel(ids[3]);
    const int again = host_remove_on_signal("C:\\KEEP.TMP");
    EXPECT_EQ(again, ids[3]);
    host_remove_on_signal_cancel(-1);  // allowed, does nothing
    host_signal_remove_files();        // ends every registration
    EXPECT_FALSE(fs::exists(c / "KEEP.TMP"));
    for (int i = 0; i < HOST_SIGNAL_REMOVALS; ++i) EXPECT_GE(host_remove_on_signal("C:\\G.TMP"), 0);
    host_signal_remove_files();
}

// Share modes of the engine's opens: a byte far beyond the data, read-locked by a deny-none
// open and write-locked by a deny-all one; deny-none opens take no whole-file lock.
TEST_F(HostTest, ShareModeOpensExcludeAsDosSharingDid) {
    HostFile a, b, third;
    ASSERT_EQ(host_file_create("C:\\SHARE.DAT", &a), 0);
    host_file_close(&a);
    bool by_shared = true;
    ASSERT_EQ(host_file_open_share("C:\\SHARE.DAT", HOST_READ_WRITE, HOST_DENY_NONE, &a, nullptr),
              0);
    ASSERT_EQ(host_file_open_share("C:\\SHARE.DAT", HOST_READ, HOST_DENY_NONE, &b, nullptr), 0);
    // Refused by shared opens only: by_shared tells.
    EXPECT_EQ(
        host_file_open_share("C:\\SHARE.DAT", HOST_READ_WRITE, HOST_DENY_ALL, &third, &by_shared),
        32);
    EXPECT_TRUE(by_shared);
    EXPECT_FALSE(host_file_is_open(third));
    // Region locks of the data are untouched by the share modes, and a whole-file flock
    // of another open is not in the way of a shared one.
    EXPECT_EQ(host_file_lock(a, 0, 1000, true, false), 0);
    ASSERT_EQ(host_file_open("C:\\SHARE.DAT", HOST_READ, false, &third), 0);
    host_file_close(&third);
    host_file_close(&a);
    host_file_close(&b);
    ASSERT_EQ(host_file_open_share("C:\\SHARE.DAT", HOST_READ_WRITE, HOST_DENY_ALL, &a, nullptr),
              0);
    EXPECT_EQ(host_file_open_share("C:\\SHARE.DAT", HOST_READ, HOST_DENY_NONE, &b, &by_shared), 32);
    EXPECT_EQ(host_file_open_share("C:\\SHARE.DAT", HOST_READ_WRITE, HOST_DENY_ALL, &b, &by_shared),
              32);
    EXPECT_FALSE(by_shared);                                               // held exclusively
    EXPECT_EQ(host_file_open("C:\\SHARE.DAT", HOST_READ, false, &b), 32);  // and its flock
    host_file_close(&a);
    EXPECT_EQ(host_file_open_share("C:\\SHARE.DAT", HOST_READ, HOST_DENY_ALL, &a, nullptr), 12);
}

// A deny-all open reads (and writes in place) through a map of the file where it can: what it
// reads is what its own writes left, at every length the file had (grown past the first map,
// cut by a write of 0 bytes); a file cut short behind its back gives a short read, not a
// fault; and injected failures still fail the read or write.
TEST_F(HostTest, ADenyAllOpenReadsWhatItsWritesLeftAtEveryLength) {
    HostFile a;
    ASSERT_EQ(host_file_create("C:\\MAP.DAT", &a), 0);
    host_file_close(&a);
    ASSERT_EQ(host_file_open_share("C:\\MAP.DAT", HOST_READ_WRITE, HOST_DENY_ALL, &a, nullptr), 0);
    size_t n = 0;
    char buf[64];
    EXPECT_EQ(host_file_read_at(a, 0, buf, 10, &n), 0);
    EXPECT_EQ(n, 0u);  // empty file
    auto put = [&](uint64_t at, const std::string& text) {
        size_t w = 0;
        ASSERT_EQ(host_file_write_at(a, at, text.data(), text.size(), &w), 0);
        ASSERT_EQ(w, text.size());
    };
    auto read = [&](uint64_t at, size_t len) {
        size_t got = 0;
        EXPECT_EQ(host_file_read_at(a, at, buf, len, &got), 0);
        return std::string(buf, got);
    };
    put(0, "first bytes");
    EXPECT_EQ(read(0, 11), "first bytes");
    put(6, "BYTES");  // written over: the map shows it at once
    EXPECT_EQ(read(0, 11), "first BYTES");
    EXPECT_EQ(read(6, 20), "BYTES");  // a read past the end is short
    const uint64_t far = uint64_t(5) << 20;  // beyond the first map: it grows
    put(far, "far away");
    EXPECT_EQ(read(far, 8), "far away");
    EXPECT_EQ(read(far - 3, 6), std::string(3, '\0') + "far");
    ASSERT_EQ(host_file_write_at(a, 4, nullptr, 0, &n), 0);  // cut to 4 bytes
    EXPECT_EQ(read(0, 11), "firs");
    EXPECT_EQ(read(far, 8), "");
    put(4, "t again");
    EXPECT_EQ(read(0, 11), "first again");
    host_fault_fail(HOST_OP_READ, 1, EIO);
    EXPECT_NE(host_file_read_at(a, 0, buf, 5, &n), 0);
    // Cut short by another program that ignores the locks: the map would fault there.
    put(0, std::string(40000, 'x'));
    EXPECT_EQ(read(30000, 4), "xxxx");
    ASSERT_EQ(truncate((c / "MAP.DAT").c_str(), 100), 0);
    EXPECT_EQ(read(30000, 4), "");
    EXPECT_EQ(read(96, 8), "xxxx");
    // Writes in place: through the map within the length, as a write beyond it, as a write
    // where the map would fault (cut from outside again), and failed by an injected fault.
    auto put_in_place = [&](uint64_t at, const std::string& text) {
        size_t w = 0;
        ASSERT_EQ(host_file_write_in_place(a, at, text.data(), text.size(), &w), 0);
        ASSERT_EQ(w, text.size());
    };
    put_in_place(10, "in place");
    EXPECT_EQ(read(8, 12), "xxin placexx");
    put_in_place(96, "past the end");
    EXPECT_EQ(read(90, 20), "xxxxxxpast the end");
    put(0, std::string(20000, 'y'));
    ASSERT_EQ(truncate((c / "MAP.DAT").c_str(), 50), 0);
    put_in_place(12000, "after the cut");
    EXPECT_EQ(read(12000, 13), "after the cut");
    host_fault_fail(HOST_OP_WRITE, 1, EIO);
    EXPECT_NE(host_file_write_in_place(a, 0, "zz", 2, &n), 0);
    EXPECT_EQ(read(0, 2), "yy");
    host_file_close(&a);
    // What the map held is the file's: another open reads it.
    ASSERT_EQ(host_file_open("C:\\MAP.DAT", HOST_READ, false, &a), 0);
    EXPECT_EQ(read(10, 2), "yy");
    EXPECT_EQ(read(12000, 13), "after the cut");
    host_file_close(&a);
}

// Two files committed at once meet the faults of two commits in turn: the first's failure
// leaves the second uncommitted (-1), the second's is its own; a handle that is not open
// gives 6 for its part.
TEST_F(HostTest, APairOfCommitsFailsAsTwoCommitsInTurn) {
    HostFile a, b, closed;
    ASSERT_EQ(host_file_create("C:\\PAIR1.DAT", &a), 0);
    ASSERT_EQ(host_file_create("C:\\PAIR2.DAT", &b), 0);
    size_t n = 0;
    ASSERT_EQ(host_file_write_at(a, 0, "a", 1, &n), 0);
    ASSERT_EQ(host_file_write_at(b, 0, "b", 1, &n), 0);
    struct Case {
        long failing;  // the commit that fails (0: none)
        int want_a, want_b;
    };
    for (const Case& k : {Case{0, 0, 0}, Case{1, 5, -1}, Case{2, 0, 5}}) {
        SCOPED_TRACE("failing commit " + std::to_string(k.failing));
        if (k.failing) host_fault_fail(HOST_OP_COMMIT, k.failing, EACCES);
        int rb = 99;
        EXPECT_EQ(host_file_commit_pair(a, b, &rb), k.want_a);
        EXPECT_EQ(rb, k.want_b);
        host_fault_clear();
    }
    long commits = 0;
    host_fault_hook(HOST_OP_COMMIT, [](unsigned, long, void* count) { ++*static_cast<long*>(count); },
                    &commits);
    int rb = 99;
    EXPECT_EQ(host_file_commit_pair(a, b, &rb), 0);
    EXPECT_EQ(rb, 0);
    EXPECT_EQ(commits, 2);
    host_fault_clear();
    closed.handle = HOST_NOT_OPEN;
    EXPECT_EQ(host_file_commit_pair(a, closed, &rb), 0);
    EXPECT_EQ(rb, 6);
    host_file_close(&a);
    host_file_close(&b);
}

TEST_F(HostTest, ExclusiveOpensAndRangeLocksExcludeOtherOpens) {
    HostFile a, b;
    ASSERT_EQ(host_file_create("C:\\LOCK.DAT", &a), 0);
    host_file_close(&a);
    ASSERT_EQ(host_file_open("C:\\LOCK.DAT", HOST_READ_WRITE, true, &a), 0);
    EXPECT_EQ(host_file_open("C:\\LOCK.DAT", HOST_READ, false, &b), 32);
    EXPECT_EQ(host_file_open("C:\\LOCK.DAT", HOST_READ, true, &b), 32);
    EXPECT_FALSE(host_file_is_open(b));
    host_file_close(&a);

    ASSERT_EQ(host_file_open("C:\\LOCK.DAT", HOST_READ_WRITE, false, &a), 0);
    ASSERT_EQ(host_file_open("C:\\LOCK.DAT", HOST_READ_WRITE, false, &b), 0);
    HostFile third;
    EXPECT_EQ(host_file_open("C:\\LOCK.DAT", HOST_READ_WRITE, true, &third), 32);
    ASSERT_EQ(host_file_lock(a, 100, 10, true, false), 0);
    EXPECT_EQ(host_file_lock(b, 105, 1, true, false), 33);
    EXPECT_EQ(host_file_lock(b, 105, 1, false, false), 33);
    EXPECT_EQ(host_file_lock(b, 110, 5, true, false), 0);  // next to it is free
    EXPECT_EQ(host_file_unlock(a, 100, 10), 0);
    EXPECT_EQ(host_file_lock(b, 105, 1, true, false), 0);
    ASSERT_EQ(host_file_lock(a, 0, 0, false, false), 33);  // whole file: b holds parts
    host_file_close(&b);
    EXPECT_EQ(host_file_lock(a, 0, 0, true, false), 0);
    host_file_close(&a);
}

TEST_F(HostTest, FaultInjectionFailsTheNthWriteAndCallsTheHook) {
    HostFile f;
    ASSERT_EQ(host_file_create("C:\\F.DAT", &f), 0);
    size_t n;
    host_fault_fail(HOST_OP_WRITE, 2, EIO);
    EXPECT_EQ(host_file_write_at(f, 0, "ab", 2, &n), 0);
    EXPECT_EQ(host_file_write_at(f, 2, "cd", 2, &n), 21);
    EXPECT_EQ(host_file_write_at(f, 2, "cd", 2, &n), 0);  // fires once
    host_fault_fail(HOST_OP_WRITE, 1, 0);
    EXPECT_EQ(host_file_write_at(f, 4, "efgh", 4, &n), 0);
    EXPECT_EQ(n, 2u);  // disk full: a short write
    host_fault_fail(HOST_OP_WRITE, 1, ENOSPC);
    EXPECT_EQ(host_file_write_at(f, 4, "efgh", 4, &n), 0);
    EXPECT_EQ(n, 0u);  // as a real full disk
    host_fault_fail(HOST_OP_COMMIT, 1, EROFS);
    EXPECT_EQ(host_file_write_at(f, 0, "x", 1, &n), 0);  // writes are not counted
    EXPECT_EQ(host_file_commit(f), 19);

    struct Seen {
        long calls = 0;
        unsigned last = 0;
    } seen;
    host_fault_hook(
        HOST_OP_COMMIT | HOST_OP_WRITE,
        [](unsigned op, long seq, void* ctx) {
            auto* s = static_cast<Seen*>(ctx);
            s->calls = seq;
            s->last = op;
        },
        &seen);
    host_file_write_at(f, 0, "x", 1, &n);
    host_file_commit(f);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.last, HOST_OP_COMMIT);
    host_fault_clear();
    host_file_close(&f);
    EXPECT_EQ(slurp(c / "F.DAT"), "xbcdef");
}

TEST_F(HostTest, ChildProcessRedirectionDirectoryStatusAndNoInheritedFiles) {
    HostFile f;
    ASSERT_EQ(host_file_create("C:\\OPEN.DAT", &f), 0);
    const int fd = descriptor_of(c / "OPEN.DAT");
    ASSERT_GE(fd, 0);
    std::string probe = "pwd; test -e /proc/self/fd/" + std::to_string(fd) +
                        " && echo inherited || echo closed; echo err >&2; exit 3";
    const char* argv[] = {"sh", "-c", probe.c_str(), nullptr};
    int status = -1;
    ASSERT_EQ(host_run_program(argv, "C:\\RUN.TMP", "D:\\games", &status), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(slurp(c / "RUN.TMP"), (d / "Games").string() + "\nclosed\nerr\n");
    host_file_close(&f);

    const char* missing[] = {"no-such-program-here", nullptr};
    EXPECT_EQ(host_run_program(missing, "C:\\RUN.TMP", nullptr, &status), 2);
    EXPECT_EQ(host_run_program(argv, "C:\\RUN.TMP", "D:\\NOWHERE", &status), 3);
    // A read-only output file is refused and kept, as for every other open for writing.
    spit(c / "KEEP.TMP", "kept");
    fs::permissions(c / "KEEP.TMP", fs::perms::owner_read);
    EXPECT_EQ(host_run_program(argv, "C:\\KEEP.TMP", nullptr, &status), 5);
    EXPECT_EQ(slurp(c / "KEEP.TMP"), "kept");

    // Without a directory: the current directory of the current drive.
    ASSERT_EQ(host_change_dir("\\install"), 0);
    const char* pwd[] = {"pwd", nullptr};
    ASSERT_EQ(host_run_program(pwd, "C:\\RUN.TMP", nullptr, &status), 0);
    EXPECT_EQ(slurp(c / "RUN.TMP"), (d / "install").string() + "\n");
}

TEST_F(HostTest, ShellRunsInTheCurrentDirectoryOfTheCurrentDrive) {
    fs::path script = root / "fake-shell";
    spit(script, "#!/bin/sh\npwd > " + (root / "shell.out").string() + "\nexit 5\n");
    chmod(script.c_str(), 0755);
    const char* old = getenv("SHELL");
    std::string saved = old ? old : "";
    setenv("SHELL", script.c_str(), 1);
    ASSERT_EQ(host_change_dir("C:\\"), 0);
    ASSERT_EQ(host_set_current_drive(3), 0);
    int status = -1;
    EXPECT_EQ(host_run_shell(&status), 0);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(slurp(root / "shell.out"), c.string() + "\n");
    if (old)
        setenv("SHELL", saved.c_str(), 1);
    else
        unsetenv("SHELL");
}

TEST_F(HostTest, PrinterAppendsToSpoolFileOrPipesToCommand) {
    // Default: PRINTER.PRN in the root of C, owner-only, bytes exactly as given.
    ASSERT_EQ(host_printer_write("a\r\n\x0C", 4), 0);
    ASSERT_EQ(host_printer_close(), 0);
    ASSERT_EQ(host_printer_write("b\n", 2), 0);
    ASSERT_EQ(host_printer_close(), 0);
    EXPECT_EQ(slurp(c / "PRINTER.PRN"),
              "a\r\n\x0C"
              "b\n");
    struct stat st;
    ASSERT_EQ(stat((c / "PRINTER.PRN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string out = (root / "piped.txt").string();
    std::string cmd = "|tee " + out;
    setenv("BMC_PRINTER", cmd.c_str(), 1);
    ASSERT_EQ(host_printer_write("line\r\n", 6), 0);
    EXPECT_EQ(host_printer_close(), 0);
    EXPECT_EQ(slurp(out), "line\r\n");

    setenv("BMC_PRINTER", "|no-such-spooler", 1);
    EXPECT_EQ(host_printer_write("x", 1), 2);
    spit(root / "failing.sh", "cat >/dev/null; exit 4\n");
    std::string failing = "|sh " + (root / "failing.sh").string();
    setenv("BMC_PRINTER", failing.c_str(), 1);
    EXPECT_EQ(host_printer_write("x", 1), 0);
    EXPECT_NE(host_printer_close(), 0);  // the spooler failed
    setenv("BMC_PRINTER", (root / "no" / "dir.prn").c_str(), 1);
    EXPECT_EQ(host_printer_write("x", 1), 2);
    unsetenv("BMC_PRINTER");
}

// A printer that takes nothing (a FIFO whose reader stopped reading) fails
// the write with 21 once the stall limit passed, instead of holding the
// program for ever; a print command is busy until it has ended; the default
// spool file is never written through a link at its name.
TEST_F(HostTest, PrinterNeverBlocksForGoodNorWritesThroughALink) {
    alarm(60);
    host_printer_set_stall_limit(200);
    const fs::path fifo = root / "printer.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // reads nothing
    ASSERT_GE(reader, 0);
    setenv("BMC_PRINTER", fifo.c_str(), 1);
    const std::string page(1 << 20, 'x');  // more than the pipe holds
    EXPECT_EQ(host_printer_write(page.data(), page.size()), 21);
    EXPECT_FALSE(host_printer_busy());  // a FIFO is no command
    host_printer_close();
    close(reader);

    // a command that takes its input is busy until its input ends
    const fs::path out = root / "printed.txt";
    const std::string cat = "|tee " + out.string();
    setenv("BMC_PRINTER", cat.c_str(), 1);
    ASSERT_EQ(host_printer_write("page\n", 5), 0);
    EXPECT_TRUE(host_printer_busy());
    EXPECT_EQ(host_printer_close(), 0);
    EXPECT_FALSE(host_printer_busy());
    EXPECT_EQ(slurp(out), "page\n");

    // the default spool file: a link there is refused, its target kept
    unsetenv("BMC_PRINTER");
    spit(root / "outside.txt", "kept");
    fs::create_symlink(root / "outside.txt", c / "PRINTER.PRN");
    EXPECT_EQ(host_printer_write("x", 1), 5);
    EXPECT_EQ(slurp(root / "outside.txt"), "kept");
    host_printer_set_stall_limit(0);
    alarm(0);
}

// Every program the layer starts ends with the program, however the program
// ends (here: SIGKILL): the extractor, the print command and the shell. A
// child of the test plays the program; each started program writes its
// process number and then waits far longer than the test does.
TEST_F(HostTest, ProgramsStartedEndWithTheProgramEvenOnSigkill) {
    const fs::path pid_file = root / "started.pid";
    const std::string script = "echo $$ > " + pid_file.string() + ".part; mv " + pid_file.string() +
                               ".part " + pid_file.string() + "; exec sleep 600";
    spit(root / "started.sh", "#!/bin/sh\n" + script + "\n");
    fs::permissions(root / "started.sh", fs::perms::owner_all);
    const std::string sh = (root / "started.sh").string();
    struct Way {
        const char* name;
        void (*start)(const std::string& sh);
    };
    const Way ways[] = {
        {"program",
         [](const std::string& s) {
             const char* argv[] = {"sh", s.c_str(), nullptr};
             int status = 0;
             host_run_program(argv, "C:\\OUT.TXT", nullptr, &status);
         }},
        {"print command",
         [](const std::string& s) {
             const std::string cmd = "|sh " + s;
             setenv("BMC_PRINTER", cmd.c_str(), 1);
             host_printer_write("x", 1);
             pause();
         }},
        {"shell",
         [](const std::string& s) {
             setenv("SHELL", s.c_str(), 1);
             int status = 0;
             host_run_shell(&status);
         }},
    };
    for (const Way& w : ways) {
        fs::remove(pid_file);
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            w.start(sh);
            _exit(0);
        }
        // the started program is there
        pid_t started = 0;
        for (int i = 0; i < 600 && started == 0; ++i) {
            std::ifstream in(pid_file);
            if (!(in >> started)) started = 0;
            if (started == 0) usleep(50000);
        }
        ASSERT_GT(started, 0) << w.name;
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
        // it ends (gone, or a zombie nobody has reaped yet)
        auto alive = [](pid_t pid) {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) return false;
            const size_t paren = line.rfind(')');
            return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
        };
        bool ended = false;
        for (int i = 0; i < 600 && !ended; ++i) {
            ended = !alive(started);
            if (!ended) usleep(50000);
        }
        EXPECT_TRUE(ended) << w.name << " " << started << " outlived the program";
        if (!ended) kill(started, SIGKILL);
    }
    unsetenv("BMC_PRINTER");
}

// A FIFO, a socket or a device where a plain file is expected is refused
// with 5 at once; none of the opens may wait for a partner. The alarm turns
// a hang into a failed run.
TEST_F(HostTest, OpensRefuseFifosSocketsAndDevicesWithoutWaiting) {
    alarm(30);
    ASSERT_EQ(mkfifo((d / "PIPE").c_str(), 0600), 0);
    fs::create_symlink(d / "PIPE", d / "LINK");
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sp = (d / "SOCK").string();
    ASSERT_LT(sp.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, sp.c_str(), sp.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(host_set_drive('E', "/dev"), 0);

    for (const char* path : {"D:\\PIPE", "D:\\link", "D:\\SOCK", "E:\\NULL"}) {
        HostFile f;
        EXPECT_EQ(host_file_open(path, HOST_READ, false, &f), 5) << path;
        EXPECT_FALSE(host_file_is_open(f)) << path;
        EXPECT_EQ(host_file_open(path, HOST_WRITE, true, &f), 5) << path;
        EXPECT_EQ(host_file_create(path, &f), 5) << path;
        EXPECT_FALSE(host_file_is_open(f)) << path;
        for (const char* mode : {"rb", "r+", "w", "ab"}) {
            int err = -1;
            errno = 0;
            EXPECT_EQ(host_stream_open(path, mode, &err), nullptr) << path << " " << mode;
            EXPECT_EQ(err, 5) << path << " " << mode;
            EXPECT_EQ(errno, EACCES) << path << " " << mode;
        }
    }
    const char* argv[] = {"true", nullptr};
    int status = -1;
    EXPECT_EQ(host_run_program(argv, "D:\\PIPE", nullptr, &status), 5);
    EXPECT_EQ(status, -1);  // nothing ran
    EXPECT_TRUE(fs::is_fifo(d / "PIPE"));
    close(sock);
    alarm(0);
}

// Every way a file is created or replaced refuses a link at its name (5, as a
// read-only file) and leaves what the link points at, inside the drive or
// outside it, as it was; a link that points nowhere makes nothing appear
// where it points.
TEST_F(HostTest, FilesCreatedOrReplacedAreNeverReachedThroughALinkAtTheirName) {
    const fs::path outside = root / "outside";
    struct Way {
        const char* name;
        int refused;  // the DOS code for a link at the name
        std::function<int(const char*)> create;  // 0 or a DOS code
    };
    const std::vector<Way> ways = {
        {"host_file_create", 5,
         [](const char* p) {
             HostFile f;
             const int rc = host_file_create(p, &f);
             if (rc == 0) host_file_close(&f);
             return rc;
         }},
        {"stream w", 5,
         [](const char* p) {
             int err = -1;
             HostStream* s = host_stream_open(p, "wb", &err);
             if (s) host_stream_close(s);
             return err;
         }},
        {"stream a", 5,
         [](const char* p) {
             int err = -1;
             HostStream* s = host_stream_open(p, "ab", &err);
             if (s) host_stream_close(s);
             return err;
         }},
        {"program output", 5,
         [](const char* p) {
             const char* argv[] = {"echo", "written", nullptr};
             int status = -1;
             return host_run_program(argv, p, nullptr, &status);
         }},
    };
    for (const Way& w : ways) {
        spit(outside, "outside");
        fs::remove(c / "X" / "ARC1.ZIP");
        fs::remove(c / "GONE.TMP");
        fs::remove(root / "nowhere");
        fs::create_directories(c / "X");
        fs::create_symlink(outside, c / "X" / "ARC1.ZIP");
        fs::create_symlink(root / "nowhere", c / "GONE.TMP");
        EXPECT_EQ(w.create("C:\\X\\ARC1.ZIP"), w.refused) << w.name;
        EXPECT_EQ(w.create("C:\\x\\arc1.zip"), w.refused) << w.name << " (spelt otherwise)";
        EXPECT_EQ(slurp(outside), "outside") << w.name;
        EXPECT_TRUE(fs::is_symlink(c / "X" / "ARC1.ZIP")) << w.name;
        EXPECT_EQ(w.create("C:\\GONE.TMP"), w.refused) << w.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / "nowhere"))) << w.name;
        // a name that is free is made as ever
        fs::remove(c / "NEW.TMP");
        EXPECT_EQ(w.create("C:\\NEW.TMP"), 0) << w.name;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c / "NEW.TMP"))) << w.name;
    }
}

// reader and a device take the bytes.
TEST_F(HostTest, PrinterFifoOrDeviceNeverHangsTheOpen) {
    alarm(30);
    fs::path fifo = root / "lp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("BMC_PRINTER", fifo.c_str(), 1);
    EXPECT_EQ(host_printer_write("x", 1), 21);
    EXPECT_EQ(host_printer_write("x", 1), 21);  // tried again, still not waiting
    EXPECT_EQ(host_printer_close(), 0);

    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(host_printer_write("page\f", 5), 0);
    EXPECT_EQ(host_printer_close(), 0);
    char buf[16] = {};
    EXPECT_EQ(read(reader, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf), "page\f");
    close(reader);

    setenv("BMC_PRINTER", "/dev/null", 1);
    EXPECT_EQ(host_printer_write("abc", 3), 0);
    EXPECT_EQ(host_printer_close(), 0);
    unsetenv("BMC_PRINTER");
    alarm(0);
}

TEST_F(HostTest, VerifyClockAndErrorTable) {
    EXPECT_FALSE(host_get_verify());
    host_set_verify(true);
    HostStream* s = host_stream_open("C:\\V.TXT", "w", nullptr);
    ASSERT_NE(s, nullptr);
    host_stream_puts("v", s);
    EXPECT_EQ(host_stream_close(s), 0);
    host_set_verify(false);
    EXPECT_LT(host_time_ms(), 86400000u);
    struct {
        int err, code;
    } table[] = {{0, 0},       {ENOENT, 2},  {ENOTDIR, 3},      {EMFILE, 4},     {EACCES, 5},
                 {EBADF, 6},   {EROFS, 19},  {EIO, 21},         {ENOMEDIUM, 21}, {ENXIO, 21},
                 {ENODEV, 21}, {ENOSPC, 39}, {EWOULDBLOCK, 33}, {EOVERFLOW, 31}};
    for (auto t : table) EXPECT_EQ(host_dos_error(t.err), t.code) << t.err;
}

}  // namespace

namespace {

TEST_F(HostTest, WorkingFilesOfTheRunLiveInADirectoryOfItsOwn) {
    // What another run left, a file of the user's and a link at the name:
    // none of them is reached through the working file's name.
    spit(c / "victim.txt", "the user's");
    fs::create_symlink(c / "victim.txt", c / "FILES.DAT");
    ASSERT_EQ(host_run_file("C:\\FILES.DAT"), 0);
    ASSERT_EQ(host_run_file("c:\\files.dat"), 0);  // once is enough
    EXPECT_TRUE(host_is_run_file("C:\\Files.Dat"));
    EXPECT_FALSE(host_is_run_file("C:\\OTHER.DAT"));
    EXPECT_FALSE(host_is_run_file("D:\\FILES.DAT"));
    HostFile f;
    ASSERT_EQ(host_file_create("C:\\FILES.DAT", &f), 0);
    size_t put = 0;
    ASSERT_EQ(host_file_write_at(f, 0, "catalogue", 9, &put), 0);
    host_file_close(&f);
    EXPECT_EQ(slurp(c / "victim.txt"), "the user's");
    EXPECT_TRUE(fs::is_symlink(c / "FILES.DAT"));
    // the run's directory: hidden, the owner's alone, holding the file
    std::vector<fs::path> dirs;
    for (const auto& e : fs::directory_iterator(c))
        if (e.is_directory() && !e.is_symlink()) dirs.push_back(e.path());
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0].filename().string().rfind(".bmc-run-", 0), 0u) << dirs[0];
    EXPECT_EQ(fs::status(dirs[0]).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(slurp(dirs[0] / "FILES.DAT"), "catalogue");
    HostStat st;
    ASSERT_EQ(host_stat("C:\\FILES.DAT", &st), 0);
    EXPECT_EQ(st.size, 9u);
    // deleting it deletes the run's file, not the link
    ASSERT_EQ(host_file_delete("C:\\FILES.DAT"), 0);
    EXPECT_FALSE(fs::exists(dirs[0] / "FILES.DAT"));
    EXPECT_TRUE(fs::is_symlink(c / "FILES.DAT"));
    // the signal path (and the end) removes the files and the directory
    ASSERT_EQ(host_file_create("C:\\FILES.DAT", &f), 0);
    host_file_close(&f);
    host_signal_remove_files();
    EXPECT_FALSE(fs::exists(dirs[0]));
    EXPECT_EQ(slurp(c / "victim.txt"), "the user's");
}

// A run ended by SIGKILL leaves its directory; the next run to make one on
// that drive removes those of the user's runs that are over (process gone,
// lock free), with everything in them and without following a link, and
// keeps every other: a live process's, one whose lock is held (a live run on
// another machine sharing the drive), a link in a directory's place, names
// of another form.
TEST_F(HostTest, DirectoriesOfEndedRunsGoAndThoseOfLiveRunsStay) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child), live = std::to_string(getppid());
    const fs::path outside = root / "outside";
    spit(outside / "precious", "kept");
    const fs::path ended = c / (".bmc-run-" + dead + "-a1b2c3");
    spit(ended / "FILES.DAT", "copy");
    spit(ended / "sub" / "UNZIP.TMP", "listing");
    spit(ended / ".lock", "");
    fs::create_symlink(outside, ended / "link-to-dir");
    fs::create_symlink(outside / "precious", ended / "link-to-file");
    const fs::path no_lock = c / (".bmc-run-" + dead + "-nolock");
    spit(no_lock / "FILES.DAT", "copy");
    const fs::path locked = c / (".bmc-run-" + dead + "-locked");
    spit(locked / ".lock", "");
    const int lock_fd = open((locked / ".lock").c_str(), O_RDWR);
    ASSERT_GE(lock_fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(lock_fd, F_OFD_SETLK, &fl), 0);
    const fs::path alive = c / (".bmc-run-" + live + "-x1y2z3");
    spit(alive / "FILES.DAT", "copy");
    const fs::path linked = c / (".bmc-run-" + dead + "-linked");
    fs::create_symlink(outside, linked);
    const std::vector<fs::path> others = {c / ".bmc-run-notapid-abcdef", c / (".bmc-run-" + dead),
                                          c / "bmc-run-1-abcdef"};
    for (const fs::path& o : others) spit(o / "FILE", "x");

    ASSERT_EQ(host_run_file("C:\\FILES.DAT"), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(ended)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(no_lock)));
    EXPECT_TRUE(fs::exists(locked / ".lock")) << "a held lock is a live run";
    EXPECT_TRUE(fs::exists(alive / "FILES.DAT")) << "a live process's";
    EXPECT_TRUE(fs::is_symlink(linked));
    for (const fs::path& o : others) EXPECT_TRUE(fs::exists(o / "FILE")) << o;
    EXPECT_EQ(slurp(outside / "precious"), "kept");

    // our own run's directory holds a lock while the run lives: another
    // taking it is refused
    fs::path ours;
    for (const auto& e : fs::directory_iterator(c))
        if (e.path().filename().string().rfind(".bmc-run-" + std::to_string(getpid()) + "-", 0) == 0)
            ours = e.path();
    ASSERT_FALSE(ours.empty());
    const int probe = open((ours / ".lock").c_str(), O_RDWR);
    ASSERT_GE(probe, 0);
    EXPECT_NE(fcntl(probe, F_OFD_SETLK, &fl), 0);
    close(probe);
    close(lock_fd);
    host_signal_remove_files();
    EXPECT_FALSE(fs::exists(ours));
}

}  // namespace
