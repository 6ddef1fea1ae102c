// The host layer: the run's own files: removed on a signal, the run's working directory.
#include "host_fixture.h"

namespace {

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
