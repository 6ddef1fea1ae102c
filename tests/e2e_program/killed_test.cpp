// kill -9 of bmc in a real terminal while a program it started runs: the
// extractor, a print command, the command interpreter of Shell To Dos. The
// child ends with bmc (it is given a signal when its parent dies), the run's
// working folder on drive C stays behind, and the next run removes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sample_disc.h"
#include "temp_dir.h"
#include "terminal_session.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// A child of bmc, stood in for by a script that writes its own process number
// and its parent's once it is started for the job, then holds (for 30 s at
// most) or becomes the real program.
struct Child {
    const char* name;
    const char* setting;  // the environment variable that names the program
    const char* prefix;   // before the script's path in it
    const char* job;      // the case pattern of "$1 $2" the script holds at
    bool holds;           // whether it waits there (else it goes on at once)
    const char* then;     // the program the script then becomes
    // Drives bmc from the main menu until the child starts for the job.
    void (*start)(TerminalSession& t, const fs::path& cdrive);
    const char* shows;  // what the terminal shows while it runs (or nullptr)
};

// Its name in the tests' names and messages.
void PrintTo(const Child& c, std::ostream* os) { *os << c.name; }

void unzip_ledger(TerminalSession& t, const fs::path& cdrive) {
    t.send_keys({"Down", "Down", "Down", "Enter"});  // Search & Copy Files
    ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
    ASSERT_TRUE(t.click(61, 14)) << t.error();  // the keyword field
    ASSERT_TRUE(t.wait_for_cursor(61, 14)) << t.error();
    t.send_text("ledger");
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_row(2, "LEDGER.ZIP")) << t.error();
    t.send_keys({"Enter", "F10"});
    ASSERT_TRUE(t.wait_for_text("Copy Selected Files")) << t.error();
    fs::create_directories(cdrive / "SYSOP");
    t.send_text("C:\\SYSOP");
    t.send_keys({"Tab", "Space"});  // tick "Unzip File"
    ASSERT_TRUE(t.wait_for_text("[\u221a] Unzip File")) << t.error();
    t.send_keys({"F10"});
}

void print_by_category(TerminalSession& t, const fs::path&) {
    t.send_keys({"Down", "Enter"});  // File Listings
    ASSERT_TRUE(t.wait_for_text("F[10] Print Files")) << t.error();
    for (int i = 0; i < 7; ++i) t.send_keys({"Tab"});
    t.send_keys({"Space", "F10"});  // File Category, then print
}

void shell_to_dos(TerminalSession& t, const fs::path&) { t.send_keys({"h"}); }

const Child CHILDREN[] = {
    {"Extractor", "BMC_PKUNZIP", "", "\"-d \"*LEDGER.ZIP", true, PKUNZIP_PATH, unzip_ledger,
     " Unzipping D:BUSINESS\\LEDGER.ZIP"},
    // It takes none of the listing meanwhile.
    {"PrintCommand", "BMC_PRINTER", "|", "*", true, "cat", print_by_category, nullptr},
    // At the interactive shell's prompt (PS1 below), as a user at work in it.
    {"CommandInterpreter", "SHELL", "", "*", false, "/bin/sh", shell_to_dos, "killed-test>"},
};

// Whether process `pid` still runs (a zombie nobody reaped has ended).
bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

// Waits (30 s at most) until `done` holds, looking every 50 ms.
template <typename Done>
bool poll(Done done) {
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        usleep(50000);
    }
    return done();
}

class KilledWithAChild : public ::testing::TestWithParam<Child> {
  protected:
    TempDir dir{"e2e_killed"};
    const fs::path cdrive = dir.path() / "c";
    const fs::path pids = dir.path() / "pids";
    const fs::path script = dir.path() / "child";

    void SetUp() override {
        ASSERT_TRUE(sample_disc_built(BMC_DISC_DIR));
        fs::create_directories(cdrive);
        const Child& c = GetParam();
        spit(script, std::string("#!/bin/sh\ncase \"$1 $2\" in\n  ") + c.job + ")\n    echo $$ $PPID > '" +
                         pids.string() + ".part'; mv '" + pids.string() + ".part' '" + pids.string() +
                         "'\n" +
                         (c.holds ? "    i=0; while [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\n"
                                  : "") +
                         "    ;;\nesac\nexec '" + c.then + "' \"$@\"\n");
        fs::permissions(script, fs::perms::owner_all);
    }

    std::vector<fs::path> run_folders() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(cdrive))
            if (e.path().filename().string().rfind(".bmc-run-", 0) == 0) out.push_back(e.path());
        return out;
    }

    bool start(TerminalSession& t, bool with_child) {
        TerminalSession::Options o;
        o.cwd = BMC_DISC_DIR;
        o.env = {"BMC_DRIVES=C=" + cdrive.string(), "PS1=killed-test> "};
        if (with_child)
            o.env.push_back(std::string(GetParam().setting) + "=" + GetParam().prefix + script.string());
        return t.start({BMC_PATH}, o) && t.wait_for_text("OK");
    }
};

}  // namespace

TEST_P(KilledWithAChild, TheChildEndsWithTheProgramAndTheNextRunRemovesItsFolder) {
    const Child& c = GetParam();
    TerminalSession t;
    ASSERT_TRUE(start(t, true)) << t.error();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
    c.start(t, cdrive);
    if (HasFatalFailure()) return;
    pid_t child = 0, program = 0;
    ASSERT_TRUE(poll([&] {
        std::ifstream in(pids);
        return static_cast<bool>(in >> child >> program);
    })) << "the child did not start; the screen shows:\n"
        << t.screen();
    EXPECT_EQ(program, t.program_pid());
    if (c.shows) {
        EXPECT_TRUE(t.wait_for_text(c.shows)) << t.error();
    }
    const std::vector<fs::path> left = run_folders();
    ASSERT_EQ(left.size(), 1u);

    ASSERT_EQ(kill(program, SIGKILL), 0);
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.error();
    EXPECT_EQ(status, 128 + SIGKILL);
    const bool ended = poll([&] { return !alive(child); });
    EXPECT_TRUE(ended) << "the child outlived the program";
    if (!ended) kill(child, SIGKILL);
    EXPECT_TRUE(fs::exists(left[0])) << "nothing removes it on kill -9";

    TerminalSession again;
    ASSERT_TRUE(start(again, false)) << again.error();
    EXPECT_FALSE(fs::exists(left[0])) << "the next run left it";
    EXPECT_EQ(run_folders().size(), 1u);  // its own
    again.send_keys({"Enter"});
    ASSERT_TRUE(again.wait_for_text("Main Menu")) << again.error();
    again.send_keys({"Escape"});
    ASSERT_TRUE(again.wait_exit(&status)) << again.error();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(run_folders().empty());
}

INSTANTIATE_TEST_SUITE_P(Children, KilledWithAChild, ::testing::ValuesIn(CHILDREN),
                         [](const ::testing::TestParamInfo<Child>& row) { return row.param.name; });
