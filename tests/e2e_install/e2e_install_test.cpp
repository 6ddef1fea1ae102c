// Wildcat Install in a real terminal: the location, two categories assigned,
// F10 and the three questions, the action log, the pair checked afterwards;
// SIGTERM in the middle of a long run leaves a pair that opens and checks
// clean.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "install_screen.h"
#include "sample_disc.h"
#include "run_command.h"
#include "temp_dir.h"
#include "terminal_session.h"
#include "test_files.h"
#include "wildcat_install.h"

namespace fs = std::filesystem;

namespace {

class InstallTerminal : public ::testing::Test {
protected:
    TempDir cdrive_dir{"e2e_install"};  // drive C, with the installation C:\WC
    const fs::path cdrive = cdrive_dir.path();
    TerminalSession t;

    void SetUp() override { ASSERT_TRUE(make_wildcat(cdrive / "WC", "C:\\WC")); }

    // From the title screen to the mapping screen of `disc`; with
    // `from_shell` bmc is typed at an interactive shell, as a sysop starts it.
    void open_mapping(const char* disc, bool from_shell = false) {
        TerminalSession::Options o;
        o.cwd = disc;
        o.env = {"BMC_DRIVES=C=" + cdrive.string(), "XDG_STATE_HOME=" + (cdrive / "state").string()};
        if (from_shell) {
            o.env.push_back("PS1=$ ");
            ASSERT_TRUE(t.start({"/bin/bash", "--norc", "--noprofile", "-i"}, o)) << t.error();
            ASSERT_TRUE(t.wait_for_text("$")) << t.error();
            t.send_text(std::string(BMC_PROGRAM) + "\n");
        } else {
            ASSERT_TRUE(t.start({BMC_PROGRAM}, o)) << t.error();
        }
        ASSERT_TRUE(t.wait_for_text("OK")) << t.error();
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
        t.send_keys({"w"});  // Wildcat Install
        ASSERT_TRUE(t.wait_for_text("WildCat Directory")) << t.error();
        ASSERT_TRUE(t.wait_for_text("Location of WildCat:")) << t.error();
        t.send_text("WC");  // after the offered "C:\"
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for_text("Wildcat Areas")) << t.error();
        ASSERT_TRUE(t.wait_for_text("Category      Description")) << t.error();
    }

    std::string base() const { return allfiles_base(cdrive / "WC").string(); }

    // Every category to the first area, in empty-file mode, no backup, no
    // overwrite; returns once the run is well under way (50 files in).
    void start_long_run() {
        for (int i = 0; i < 200; i += 20) {
            std::vector<std::string> keys(20, "Enter");
            t.send_keys(keys);
        }
        ASSERT_TRUE(t.wait_for_row(13, "C:\\WC\\FILES\\UTIL\\")) << t.error();
        t.send_keys({"F10"});
        ASSERT_TRUE(t.wait_for_text("Backup Wildcat ALLFILES.* ?")) << t.error();
        t.send_keys({"Right", "Enter"});  // NO
        ASSERT_TRUE(t.wait_for_text("Create 0 byte files?")) << t.error();
        t.send_keys({"Enter"});  // YES
        ASSERT_TRUE(t.wait_for_text("Overwrite existing files?")) << t.error();
        t.send_keys({"Right", "Enter"});  // NO
        ASSERT_TRUE(t.wait_for_text("Action Log (ESC to abort)")) << t.error();
        ASSERT_TRUE(t.wait_for_text("=> C:\\WC\\FILES\\UTIL\\", 60000)) << t.error();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline && files_in_util() < 50) usleep(2000);
    }
    size_t files_in_util() const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(cdrive / "WC" / "FILES" / "UTIL")) n += e.is_regular_file();
        return n;
    }
};

// The process whose parent is `parent` (the program a shell started), or -1.
int child_of(int parent) {
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            return std::stoi(name);
    }
    return -1;
}

TEST_F(InstallTerminal, TwoCategoriesYesNoYesWithTheLog) {
    open_mapping(BMC_DISC);
    // The first category goes to the first area; the pick list then chooses
    // the third directory (GAMES) for the next one.
    ASSERT_NO_FATAL_FAILURE(install_two_categories(t));
    // The log behind the hint box: its last lines.
    EXPECT_NE(t.screen().find("=> C:\\WC\\FILES\\"), std::string::npos) << t.screen();
    t.send_keys({"Enter"});
    // Then the outcome, until OK: the counts and the log file kept.
    ASSERT_TRUE(t.wait_for_text("registered, 0 updated, 0 skipped, 0 failed")) << t.error();
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(cdrive / "state" / "bmc")) logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(t.screen().find(logs[0].filename().string()), std::string::npos) << t.screen();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
    t.send_keys({"Escape"});
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.error();

    EXPECT_TRUE(isamtool_check(base()));
    std::string out;
    ASSERT_EQ(run_command(std::string(ISAMTOOL) + " info " + base(), &out), 0) << out;
    EXPECT_EQ(out.find("live records   0"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(cdrive / "WC" / "DATA" / "ALLBACK.DAT"));
    int copied = 0;
    for (const char* d : {"UTIL", "GAMES"})
        for (const auto& e : fs::directory_iterator(cdrive / "WC" / "FILES" / d)) copied += e.is_regular_file();
    EXPECT_GT(copied, 1);
}

// The terminal closed in the middle of a run of bmc started from a shell:
// the program is hung up twice (by the terminal and by the shell passing it
// on to its job), which is one request. The run stops between files and ends
// through its end: every file put in the area is registered, the pair checks
// clean, no journal is left, and the log file says how it ended.
TEST_F(InstallTerminal, AClosedTerminalStopsTheRunBetweenFiles) {
    ASSERT_TRUE(sample_disc_built(BMC_SYNTHETIC_DISC));
    open_mapping(BMC_SYNTHETIC_DISC, true);
    ASSERT_NO_FATAL_FAILURE(start_long_run());
    const int program = child_of(t.program_pid());
    ASSERT_GT(program, 0);
    // Held while the terminal goes, so that a fast run cannot finish first.
    ASSERT_EQ(kill(program, SIGSTOP), 0);
    ASSERT_TRUE(t.tmux({"kill-server"}));
    kill(program, SIGCONT);
    // Ended: gone, or a zombie nobody has reaped yet.
    auto running = [program] {
        std::ifstream in("/proc/" + std::to_string(program) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (running() && std::chrono::steady_clock::now() < deadline) usleep(5000);
    ASSERT_FALSE(running()) << "bmc still runs";

    EXPECT_TRUE(isamtool_check(base()));
    EXPECT_LE(fs::file_size(base() + ".DIA"), 1u) << "no journal pending";
    std::string out;
    ASSERT_EQ(run_command(std::string(ISAMTOOL) + " info " + base(), &out), 0) << out;
    const size_t files = files_in_util();
    EXPECT_LT(files, 10000u) << "stopped before the end";
    EXPECT_NE(out.find("live records   " + std::to_string(files) + "\n"), std::string::npos)
        << files << " files in the area\n" << out;
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(cdrive / "state" / "bmc")) logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = slurp(logs[0]);
    EXPECT_NE(log.find(std::to_string(files) + " registered, 0 updated, 0 skipped, 0 failed, stopped by a signal\n"),
              std::string::npos)
        << log.substr(log.size() > 300 ? log.size() - 300 : 0);
}

TEST_F(InstallTerminal, SigtermInTheMiddleLeavesACleanPair) {
    ASSERT_TRUE(sample_disc_built(BMC_SYNTHETIC_DISC));
    open_mapping(BMC_SYNTHETIC_DISC);
    // Some files in: the run is well under way when the signal comes.  The
    // program is held (SIGSTOP) while the signal is sent, so that a fast
    // run cannot finish in between.
    ASSERT_NO_FATAL_FAILURE(start_long_run());
    const int pid = t.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status, 60000)) << t.error();

    EXPECT_TRUE(isamtool_check(base()));
    std::string out;
    ASSERT_EQ(run_command(std::string(ISAMTOOL) + " info " + base(), &out), 0) << out;
    EXPECT_NE(out.find("update mark    0"), std::string::npos) << out;
    // The run was cut short: fewer files than the disc holds.
    const size_t files = files_in_util();
    EXPECT_GT(files, 0u);
    EXPECT_LT(files, 10000u);
}

}  // namespace
