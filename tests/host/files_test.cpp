// The host layer: files and directories: creation, deletion, links, raw positioned I/O, handles, share modes, locks, commits, devices.
#include "host_fixture.h"

namespace {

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
    for (const auto& k : cases) {
        EXPECT_EQ(host_same_file(k.a, k.b), k.same) << k.a << " " << k.b;
        // The identity host_stat gives says the same of entries it finds.
        HostStat sa, sb;
        if (host_stat(k.a, &sa) == 0 && host_stat(k.b, &sb) == 0) {
            EXPECT_NE(sa.inode, 0u) << k.a;
            EXPECT_EQ(sa.device == sb.device && sa.inode == sb.inode, k.same) << k.a << " " << k.b;
        }
    }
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

}  // namespace
