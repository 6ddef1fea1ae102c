// The host layer: DOS paths and drives: resolution, the drive table, read-only drives, paths for another program.
#include "host_fixture.h"

namespace {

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

}  // namespace
