// bmc in a real terminal (tmux): how it starts on a terminal it cannot use,
// and what it leaves behind when a signal or a vanished terminal ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "sample_disc.h"
#include "temp_dir.h"
#include "terminal_session.h"

namespace {

TEST(ProgramTerminal, ATerminalWithoutCursorAddressingIsRefusedWithExit99) {
    ASSERT_TRUE(sample_disc_built(BMC_DISC_DIR));
    TerminalSession t;
    TerminalSession::Options options;
    options.cwd = BMC_DISC_DIR;
    options.env = {"TERM=dumb"};  // after the session's own TERM
    ASSERT_TRUE(t.start({BMC_PATH}, options)) << t.error();
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.error();
    EXPECT_EQ(status, 99);
    ASSERT_TRUE(t.wait_for_text("TERM must name")) << t.error();
    EXPECT_NE(t.screen().find("TERM=xterm-256color"), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("ORV"), std::string::npos) << t.screen();
}

// Waits (bounded) until `path` exists or, with `gone`, no longer exists.
bool wait_for_file(const std::filesystem::path& path, bool gone, int timeout_ms = 5000) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
        if (std::filesystem::exists(path) != gone) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::filesystem::exists(path) != gone;
}

TEST(ProgramTerminal, TheWorkingCopyGoesWhenASignalOrAClosedTerminalEndsTheProgram) {
    ASSERT_TRUE(sample_disc_built(BMC_DISC_DIR));
    // 0 = the terminal window closed (the tmux server killed).
    for (int sig : {SIGTERM, SIGHUP, 0}) {
        const TempDir drive("bmc_shell_sig_" + std::to_string(sig));
        const std::filesystem::path drive_c = drive.path();
        std::filesystem::path copy;  // C:\FILES.DAT, in the run's own directory
        {
            TerminalSession t;
            TerminalSession::Options options;
            options.cwd = BMC_DISC_DIR;
            options.env = {"BMC_DRIVES=C=" + drive_c.string()};
            ASSERT_TRUE(t.start({BMC_PATH}, options)) << t.error();
            ASSERT_TRUE(t.wait_for_text("OK")) << t.error();
            t.send_keys({"Enter"});
            ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
            t.send_keys({"Down", "Enter"});  // File Listings makes the working copy
            ASSERT_TRUE(t.wait_for_text("Print File Listing Options")) << t.error();
            for (const auto& e : std::filesystem::directory_iterator(drive_c))
                if (e.path().filename().string().rfind(".bmc-run-", 0) == 0)
                    copy = e.path() / "FILES.DAT";
            ASSERT_TRUE(std::filesystem::exists(copy)) << sig;
            const int pid = t.program_pid();
            ASSERT_GT(pid, 0) << t.error();
            if (sig != 0) {
                ASSERT_EQ(::kill(pid, sig), 0);
                int status = -1;
                ASSERT_TRUE(t.wait_exit(&status)) << t.error();
                EXPECT_EQ(status, 128 + sig);
                // the terminal restored: the full-screen picture is gone
                EXPECT_EQ(t.screen().find("Main Menu"), std::string::npos) << t.screen();
            } else {
                ASSERT_TRUE(t.tmux({"kill-server"}));
            }
            EXPECT_TRUE(wait_for_file(copy, true)) << "signal " << sig << ": the copy is left";
            EXPECT_TRUE(wait_for_file(copy.parent_path(), true))
                << "signal " << sig << ": the run's directory is left";
        }
    }
}

}  // namespace
