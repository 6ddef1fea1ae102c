// Search & Copy Files in a real terminal: keyword search, marking two files,
// copying them into a directory that the dialog creates, then unpacking an
// archive; the files on the C drive must equal the disc's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sample_disc.h"
#include "temp_dir.h"
#include "terminal_session.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

class SearchCopyTerminal : public ::testing::Test {
  protected:
    TempDir dir{"e2e_copy"};
    fs::path cdrive;
    TerminalSession t;
    // The extractor the program runs when set; else the program runs the
    // one beside it, as an installed program does.
    std::string pkunzip;

    void SetUp() override {
        ASSERT_TRUE(sample_disc_built(BMC_DISC));
        cdrive = dir.path();
        TerminalSession::Options o;
        o.cwd = BMC_DISC;
        o.env = {"BMC_DRIVES=C=" + cdrive.string()};
        if (!pkunzip.empty()) o.env.push_back("BMC_PKUNZIP=" + pkunzip);
        ASSERT_TRUE(t.start({BMC_PROGRAM}, o)) << t.error();
        ASSERT_TRUE(t.wait_for_text("OK")) << t.error();
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
        t.send_keys({"Down", "Down", "Down", "Enter"});  // Search & Copy Files
        ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
    }

    // Clicks the keyword field and waits until the program has taken the
    // click (the cursor shows in the field), so the keyword typed next
    // never reaches the program in one burst with the click.
    void click_keyword_field() {
        ASSERT_TRUE(t.click(61, 14)) << t.error();
        ASSERT_TRUE(t.wait_for_cursor(61, 14)) << t.error();
    }

    // ESC leaves the browser for the main menu.
    void leave_browser() {
        t.send_keys({"Escape"});
        ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
    }
};

}  // namespace

TEST_F(SearchCopyTerminal, KeywordMarkTwoCopyToNewDirectory) {
    click_keyword_field();
    t.send_text("modem");
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_row(0, "Search & Copy Files")) << t.error();
    ASSERT_TRUE(t.wait_for_row(2, "HUMOR.TXT")) << t.error();
    EXPECT_TRUE(t.wait_for_row(3, "MODEMFAQ.TXT")) << t.error();

    t.send_keys({"Enter", "Enter"});
    ASSERT_TRUE(t.wait_for_text("Files        2")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("Copy Selected Files")) << t.error();
    // Only C:\NEW exists: the question names the part still missing.
    fs::create_directories(cdrive / "NEW");
    t.send_text("C:\\NEW\\DIR\\SUB");  // overwrites "C:\" from the field's start
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("Create Path DIR\\SUB?")) << t.error();
    t.send_keys({"Enter"});  // YES
    ASSERT_TRUE(t.wait_for_gone("Copy Selected Files")) << t.error();
    ASSERT_TRUE(t.wait_for_text("Files        0")) << t.error();
    EXPECT_TRUE(t.wait_for_row(2, "│║* ")) << t.error();
    EXPECT_TRUE(t.wait_for_row(3, "│║* ")) << t.error();
    EXPECT_EQ(t.row(2).rfind("│║* ", 0), 0u) << t.screen();
    EXPECT_EQ(t.row(3).rfind("│║* ", 0), 0u) << t.screen();

    EXPECT_EQ(slurp(cdrive / "NEW/DIR/SUB/HUMOR.TXT"), slurp(BMC_DISC "/TEXTS/HUMOR.TXT"));
    EXPECT_EQ(slurp(cdrive / "NEW/DIR/SUB/MODEMFAQ.TXT"), slurp(BMC_DISC "/COMM/MODEMFAQ.TXT"));
    EXPECT_FALSE(slurp(cdrive / "NEW/DIR/SUB/HUMOR.TXT").empty());
    leave_browser();
}

TEST_F(SearchCopyTerminal, UnzipArchiveWithDirectories) {
    click_keyword_field();
    t.send_text("bbskit");
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("BBSKIT.ZIP")) << t.error();
    t.send_keys({"Enter", "F10"});
    ASSERT_TRUE(t.wait_for_text("Copy Selected Files")) << t.error();
    t.send_text("C:\\SYSOP");
    t.send_keys({"Tab", "Space"});  // tick "Unzip File"
    ASSERT_TRUE(t.wait_for_text("[√] Unzip File")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("Create Path SYSOP?")) << t.error();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_gone("Copy Selected Files")) << t.error();
    ASSERT_TRUE(t.wait_for_row(2, "│║* ")) << t.error();
    EXPECT_EQ(t.row(2).rfind("│║* ", 0), 0u) << t.screen();
    EXPECT_TRUE(fs::is_regular_file(cdrive / "SYSOP/CONFIG/AREAS.CFG"));
    EXPECT_TRUE(fs::is_regular_file(cdrive / "SYSOP/DOCS/SETUP.TXT"));
    EXPECT_FALSE(fs::exists(cdrive / "unzip.tmp"));
    leave_browser();
}

namespace {

// Every entry below `dir`, with sizes, to see that nothing was written.
std::string disc_tree(const fs::path& dir) {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        out += e.path().string() + " " +
               (e.is_regular_file() ? std::to_string(e.file_size()) : std::string("dir")) + "\n";
    return out;
}

}  // namespace

TEST_F(SearchCopyTerminal, ACopyToABlankPathIsWriteProtectedAndLeavesTheDiscAlone) {
    // A blank (or drive-less) path means the current drive: the disc, which
    // is a CD-ROM. The copy gives 19 with RETRY and CANCEL, and nothing is
    // written into the disc.
    const std::string before = disc_tree(BMC_DISC);
    click_keyword_field();
    t.send_text("modem");
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_row(2, "HUMOR.TXT")) << t.error();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Files        1")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("Copy Selected Files")) << t.error();
    t.send_text("   ");  // over "C:\": a blank path
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("Error 19 opening D:\\HUMOR.TXT")) << t.error();
    ASSERT_TRUE(t.wait_for_text("RETRY")) << t.error();
    t.send_keys({"Enter"});  // RETRY: the same again
    ASSERT_TRUE(t.wait_for_text("CANCEL")) << t.error();
    t.send_keys({"Right", "Enter"});  // CANCEL: the message once more with OK
    ASSERT_TRUE(t.wait_for_gone("CANCEL")) << t.error();
    ASSERT_TRUE(t.wait_for_text("Error 19 opening D:\\HUMOR.TXT")) << t.error();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_gone("Error 19")) << t.error();
    EXPECT_EQ(disc_tree(BMC_DISC), before);
    EXPECT_FALSE(fs::exists(fs::path(BMC_DISC) / "HUMOR.TXT"));
}

namespace {

// The extractor, except that unpacking LEDGER.ZIP waits (up to 30 s) until
// the test lets it go on: the test then sees the screen while it runs.
class SlowUnzipTerminal : public SearchCopyTerminal {
  protected:
    TempDir temp{"e2e_copy_slow"};
    const fs::path dir = temp.path();
    const fs::path go = dir / "go";
    SlowUnzipTerminal() {
        const fs::path script = dir / "pkunzip";
        spit(script,
             "#!/bin/sh\ncase \"$1 $2\" in\n  \"-d \"*LEDGER.ZIP)\n    i=0\n"
             "    while [ ! -e '" +
                 go.string() +
                 "' ] && [ $i -lt 300 ]; do sleep 0.1; "
                 "i=$((i+1)); done;;\nesac\nexec '" PKUNZIP_PATH "' \"$@\"\n");
        fs::permissions(script, fs::perms::owner_all);
        pkunzip = script.string();
    }
};

}  // namespace

TEST_F(SlowUnzipTerminal, TheArchiveBeingUnpackedIsShownWhileTheExtractorRuns) {
    // BBSKIT.ZIP and LEDGER.ZIP, the first two by name: the second's name is
    // printed at once after the first was done, too soon for a frame of its
    // own, and the extractor then draws nothing on the program's screen.
    click_keyword_field();
    t.send_text("zip");
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_row(2, "BBSKIT.ZIP")) << t.error();
    ASSERT_TRUE(t.wait_for_row(3, "LEDGER.ZIP")) << t.error();
    t.send_keys({"Enter", "Enter"});
    ASSERT_TRUE(t.wait_for_text("Files        2")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("Copy Selected Files")) << t.error();
    fs::create_directories(cdrive / "SYSOP");
    t.send_text("C:\\SYSOP");
    t.send_keys({"Tab", "Space"});  // tick "Unzip File"
    ASSERT_TRUE(t.wait_for_text("[\u221a] Unzip File")) << t.error();
    t.send_keys({"F10"});
    // While LEDGER.ZIP is being unpacked, the terminal shows its name.
    EXPECT_TRUE(t.wait_for_text(" Unzipping D:BUSINESS\\LEDGER.ZIP")) << t.error();
    spit(go, "");
    ASSERT_TRUE(t.wait_for_gone("Copy Selected Files")) << t.error();
    ASSERT_TRUE(t.wait_for_text("Files        0")) << t.error();
    EXPECT_TRUE(fs::is_regular_file(cdrive / "SYSOP/CONFIG/AREAS.CFG"));
    leave_browser();
}
