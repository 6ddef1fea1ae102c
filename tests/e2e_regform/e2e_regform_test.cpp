// The registration form as a person uses it: bmc started on the sample disc
// in a real terminal, main menu entry 3, a name typed, F10, and the sheet in
// the printer output file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sample_disc.h"
#include "temp_dir.h"
#include "terminal_session.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

class RegformInTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sample_disc_built(BMC_DISC));
        fs::create_directories(dir_ / "C");
        unsetenv("BMC_PRINTER");  // the default device: PRINTER.PRN at the root of C
        TerminalSession::Options o;
        o.cwd = BMC_DISC;
        o.env = {"BMC_DRIVES=C=" + (dir_ / "C").string(), "BMC_VIDEO=terminal"};
        ASSERT_TRUE(t_.start({BMC_PATH}, o)) << t_.error();
        // The notice box comes first; any key dismisses it.
        ASSERT_TRUE(t_.wait_for_text("  OK  ")) << t_.error();
        ASSERT_TRUE(t_.send_keys({"Enter"}));
        ASSERT_TRUE(t_.wait_for_text("Registration Form")) << t_.error();
    }

    void open_form() {
        ASSERT_TRUE(t_.send_keys({"R"}));
        ASSERT_TRUE(t_.wait_for_text("Please rate the following items")) << t_.error();
    }
    void quit() {
        ASSERT_TRUE(t_.wait_for_text("Quit To Dos")) << t_.error();
        ASSERT_TRUE(t_.send_keys({"Escape"}));
        int status = -1;
        ASSERT_TRUE(t_.wait_exit(&status)) << t_.error();
        EXPECT_EQ(status, 0);
    }
    fs::path printer() const { return dir_ / "C" / "PRINTER.PRN"; }

    TempDir dir_{"e2e_regform"};
    TerminalSession t_;
};

TEST_F(RegformInTerminal, NameAndF10PrintTheSheet) {
    open_form();
    ASSERT_TRUE(t_.send_text("Jane Q. Sysop"));
    ASSERT_TRUE(t_.wait_for_text("Full Name      Jane Q. Sysop")) << t_.error();
    ASSERT_TRUE(t_.send_keys({"F10"}));
    // Back on the title screen with the main menu; the form is gone.
    ASSERT_TRUE(t_.wait_for_gone("Please rate the following items")) << t_.error();
    quit();
    EXPECT_EQ(slurp(printer()), slurp(REGFORM_TEST_DATA "/sheet_name_only.prn"));
}

TEST_F(RegformInTerminal, PagesTurnAndEscapeKeepsTheAnswersWithoutPrinting) {
    open_form();
    ASSERT_TRUE(t_.send_text("Jane"));
    ASSERT_TRUE(t_.send_keys({"NPage"}));
    ASSERT_TRUE(t_.wait_for_text("What do you like best about this CD-ROM?")) << t_.error();
    ASSERT_TRUE(t_.send_keys({"NPage"}));
    ASSERT_TRUE(t_.wait_for_text("Thank you for your comments")) << t_.error();
    ASSERT_TRUE(t_.send_keys({"Escape"}));
    ASSERT_TRUE(t_.wait_for_gone("Thank you for your comments")) << t_.error();
    open_form();
    EXPECT_TRUE(t_.wait_for_text("Full Name      Jane")) << t_.error();
    ASSERT_TRUE(t_.send_keys({"Escape"}));
    ASSERT_TRUE(t_.wait_for_gone("Please rate the following items")) << t_.error();
    quit();
    EXPECT_FALSE(fs::exists(printer()));
}

}  // namespace
