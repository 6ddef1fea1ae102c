// The host layer: child programs: redirection, directory, status, the shell, their end with the program.
#include "host_fixture.h"

namespace {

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

}  // namespace
