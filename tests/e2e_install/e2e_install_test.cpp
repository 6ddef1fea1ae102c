// Wildcat Install in a real terminal: the location, two categories assigned,
// F10 and the three questions, the action log, the pair checked afterwards;
// SIGTERM in the middle of a long run leaves a pair that opens and checks
// clean.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "sample_disc.h"
#include "run_command.h"
#include "temp_dir.h"
#include "terminal_session.h"
#include "wildcat_install.h"

namespace fs = std::filesystem;

namespace {

class InstallTerminal : public ::testing::Test {
protected:
    TempDir cdrive_dir{"e2e_install"};  // drive C, with the installation C:\WC
    const fs::path cdrive = cdrive_dir.path();
    TerminalSession t;

    void SetUp() override { ASSERT_TRUE(make_wildcat(cdrive / "WC", "C:\\WC")); }

    // From the title screen to the mapping screen of `disc`.
    void open_mapping(const char* disc) {
        TerminalSession::Options o;
        o.cwd = disc;
        o.env = {"BMC_DRIVES=C=" + cdrive.string()};
        ASSERT_TRUE(t.start({BMC_PROGRAM}, o)) << t.error();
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
};

TEST_F(InstallTerminal, TwoCategoriesYesNoYesWithTheLog) {
    open_mapping(BMC_DISC);
    // The first category goes to the first area; the pick list then chooses
    // the third directory (GAMES) for the next one.
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_row(2, "C:\\WC\\FILES\\UTIL\\")) << t.error();
    t.send_keys({"Tab"});
    t.send_keys({"Down", "Down", "Enter"});
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_row(3, "C:\\WC\\FILES\\GAMES\\")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("Backup Wildcat ALLFILES.* ?")) << t.error();
    t.send_keys({"Enter"});  // YES
    ASSERT_TRUE(t.wait_for_text("Create 0 byte files?")) << t.error();
    t.send_keys({"Right", "Enter"});  // NO
    ASSERT_TRUE(t.wait_for_text("Overwrite existing files?")) << t.error();
    t.send_keys({"Enter"});  // YES
    ASSERT_TRUE(t.wait_for_text("After testing Wildcat, delete backups C:\\WC\\DATA\\ALLBACK.*", 60000))
        << t.error();
    // The log behind the hint box: its last lines.
    EXPECT_NE(t.screen().find("=> C:\\WC\\FILES\\"), std::string::npos) << t.screen();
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

TEST_F(InstallTerminal, SigtermInTheMiddleLeavesACleanPair) {
    ASSERT_TRUE(sample_disc_built(BMC_SYNTHETIC_DISC));
    open_mapping(BMC_SYNTHETIC_DISC);
    // Every category to the first area: ENTER assigns and moves down.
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
    // Some files in: the run is well under way when the signal comes.  The
    // program is held (SIGSTOP) while the signal is sent, so that a fast
    // run cannot finish in between.
    const int pid = t.program_pid();
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(cdrive / "WC" / "FILES" / "UTIL")) n += e.is_regular_file();
        if (n >= 50) break;
        usleep(2000);
    }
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
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(cdrive / "WC" / "FILES" / "UTIL")) files += e.is_regular_file();
    EXPECT_GT(files, 0u);
    EXPECT_LT(files, 10000u);
}

}  // namespace
