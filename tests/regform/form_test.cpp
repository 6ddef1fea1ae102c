// The registration form driven through the kit's headless backend, and the
// sheet as it reaches the printer device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "regform/regform.h"
#include "screen/screen.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const char* buf) {
    return std::string(buf);
}

std::string padded(const std::string& s, int width) {
    return s + std::string(static_cast<std::size_t>(width) - s.size(), ' ');
}

class RegformForm : public ::testing::Test {
  protected:
    ScreenState screen;
    RegAnswers answers;
    void SetUp() override {
        printer_ = dir_ / "printer.prn";
        setenv("BMC_PRINTER", printer_.c_str(), 1);
        kit_headless_select();
        ASSERT_EQ(kit_init(), KIT_OK);
        reg_blank_answers(answers);
    }
    void TearDown() override {
        host_fault_clear();
        host_printer_close();
        far_set_budget(FAR_DEFAULT_BUDGET_KB * 1024);
        kit_restore_video(3);
        unsetenv("BMC_PRINTER");
    }

    // Runs the form over the keys queued so far; the script's end is Escape.
    void run(const char* text = "") {
        kit_headless_push_text(text);
        EXPECT_EQ(registration_form(screen, answers), 0);
    }
    bool on_screen(const char* text) { return kit_headless_find(text) != 0; }
    bool printed() { return fs::exists(printer_); }

    TempDir dir_{"regform"};
    fs::path printer_;
};

TEST_F(RegformForm, EscapeLeavesWithoutPrintingAndKeepsTheAnswers) {
    run("Jane Q. Sysop");
    EXPECT_FALSE(printed());
    EXPECT_EQ(text_of(answers.name), padded("Jane Q. Sysop", 40));

    // A second visit shows the answer on page 1 and edits the same buffer.
    kit_set_video_mode(KIT_MODE_TEXT_COLOUR);  // a blank screen
    run("");
    EXPECT_TRUE(on_screen("Full Name      Jane Q. Sysop"));
    EXPECT_TRUE(on_screen("Registration Form"));
    EXPECT_FALSE(printed());
}

TEST_F(RegformForm, PageUpOnFirstPageAndPageDownOnLastPageDoNothing) {
    EXPECT_FALSE(on_screen("PageUp [PgUp]"));
    kit_headless_push_key(KEY_PGUP);
    run("n");
    EXPECT_TRUE(on_screen("Catagory Organization"));
    EXPECT_FALSE(on_screen("PageUp [PgUp]"));
    EXPECT_TRUE(on_screen("PageDown [PgDn]"));
    EXPECT_EQ(answers.name[0], 'n');

    kit_headless_push_key(KEY_PGDN);
    kit_headless_push_key(KEY_PGDN);
    kit_headless_push_key(KEY_PGDN);
    run("c");
    EXPECT_TRUE(on_screen("commerical software"));
    EXPECT_TRUE(on_screen("PageUp [PgUp]"));
    EXPECT_FALSE(on_screen("PageDown [PgDn]"));
    EXPECT_EQ(answers.commercial[0][0], 'c');

    // Page Up from page 3 goes back through page 2 to page 1.
    kit_headless_push_key(KEY_PGDN);
    kit_headless_push_key(KEY_PGDN);
    kit_headless_push_key(KEY_PGUP);
    run("l");
    EXPECT_TRUE(on_screen("What do you like best"));
    EXPECT_EQ(answers.likes[0][0], 'l');
}

// Enter moves through every field of page 1 in order, and from "Overall
// Evaluation" on to page 2.
TEST_F(RegformForm, EnterMovesToTheNextFieldAndFromTheLastRatingToPageTwo) {
    run("name\raddr1\raddr2\rcity\rY\rBoard\r1\r2\r3\r4\r5\r10\rliked");
    EXPECT_EQ(text_of(answers.name), padded("name", 40));
    EXPECT_EQ(text_of(answers.address1), padded("addr1", 40));
    EXPECT_EQ(text_of(answers.address2), padded("addr2", 40));
    EXPECT_EQ(text_of(answers.city), padded("city", 40));
    EXPECT_EQ(text_of(answers.sysop), "Y");
    EXPECT_EQ(text_of(answers.bbs_name), padded("Board", 40));
    const char* ratings[] = {"1 ", "2 ", "3 ", "4 ", "5 ", "10"};
    for (int i = 0; i < REG_RATINGS; ++i) EXPECT_EQ(text_of(answers.rating[i]), ratings[i]);
    EXPECT_EQ(text_of(answers.likes[0]), padded("liked", 64));
    EXPECT_TRUE(on_screen("What do you like best about this CD-ROM?"));
    EXPECT_TRUE(on_screen("How did you hear about this product?"));
}

TEST_F(RegformForm, EnterInTheLastLineOfPageTwoTurnsAndOfPageThreeStays) {
    kit_headless_push_key(KEY_PGDN);
    run("\r\r\r\r\r\r\r\r\rc1");  // nine Enters: through page 2 and on to page 3
    EXPECT_EQ(answers.commercial[0][0], 'c');

    kit_headless_push_key(KEY_PGDN);
    kit_headless_push_key(KEY_PGDN);
    run("\r\r\r\r\r\r\rs\r!");  // seven Enters to the last suggestion line
    EXPECT_TRUE(on_screen("Thank you for your comments - The Bramble Media Company."));
    EXPECT_EQ(answers.suggestions[3][0], 's');
    EXPECT_NE(text_of(answers.suggestions[3]).find('!'), std::string::npos);  // same field
}

TEST_F(RegformForm, RatingsTakeOnlyBlanksAndDigitsAsTyped) {
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {{"10", "10"}, {"7 ", "7 "}, {" 7", " 7"}, {"99", "99"},
                 {"a7", "7 "}, {"x-", "  "}, {"1x2", "12"}};
    for (const auto& c : cases) {
        reg_blank_answers(answers);
        for (int i = 0; i < 6; ++i) kit_headless_push_key(KEY_TAB);
        run(c.typed);
        EXPECT_EQ(text_of(answers.rating[0]), c.stored) << c.typed;
    }
}

TEST_F(RegformForm, SysopFieldHoldsExactlyOneCharacter) {
    for (const char* typed : {"#", "n", "\xFB", "YES"}) {
        reg_blank_answers(answers);
        for (int i = 0; i < 4; ++i) kit_headless_push_key(KEY_TAB);
        run(typed);
        EXPECT_EQ(std::strlen(answers.sysop), 1u) << typed;
        if (std::strlen(typed) == 1) {
            EXPECT_EQ(text_of(answers.sysop), typed);
        }
        EXPECT_NE(answers.sysop[0], ' ') << typed;
        EXPECT_EQ(text_of(answers.bbs_name), padded("", 40)) << typed;
    }
}

TEST_F(RegformForm, F10OnPageOnePrintsTheExpectedSheet) {
    kit_headless_push_text("Jane Q. Sysop");
    kit_headless_push_key(KEY_F10);
    run();
    EXPECT_EQ(slurp(printer_), slurp(REGFORM_TEST_DATA "/sheet_name_only.prn"));
}

TEST_F(RegformForm, PrintFromPageThreeAndByItsButtonCarriesEveryPage) {
    // Page 3's Print button (field 11) reached with Tab from the last line.
    kit_headless_push_text("Jane Q. Sysop");
    kit_headless_push_key(KEY_PGDN);
    kit_headless_push_text("liked it");
    kit_headless_push_key(KEY_PGDN);
    for (int i = 0; i < 8 + 2; ++i) kit_headless_push_key(KEY_TAB);  // Quit, PageUp, Print
    kit_headless_push_key(KEY_ENTER);
    run();
    const std::string sheet = slurp(printer_);
    EXPECT_EQ(sheet.size(), 3003u);
    EXPECT_NE(sheet.find("   Full Name     : " + padded("Jane Q. Sysop", 40) + "\r\n"),
              std::string::npos);
    EXPECT_NE(sheet.find("\r\n      " + padded("liked it", 64) + "\r\n"), std::string::npos);
    EXPECT_EQ(sheet.back(), '\f');
}

// The printer failures: with no memory for the box its text goes to standard
// output, which shows how often the box came up.
class RegformPrinterFailure : public RegformForm {
  protected:
    std::string print_capturing_boxes(int* rc) {
        far_set_budget(0);
        ::testing::internal::CaptureStdout();
        *rc = reg_print_sheet(answers);
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(RegformPrinterFailure, PrinterThatCannotBeOpenedIsShownOnce) {
    setenv("BMC_PRINTER", (dir_ / "missing" / "printer.prn").c_str(), 1);
    int rc = 0;
    EXPECT_EQ(print_capturing_boxes(&rc), "Error 2 writing to printer\n");
    EXPECT_EQ(rc, DOS_FILE_NOT_FOUND);
}

TEST_F(RegformPrinterFailure, FailedWriteStopsTheSheetAfterTheLinesSent) {
    host_fault_fail(HOST_OP_WRITE, 5, EIO);
    int rc = 0;
    EXPECT_EQ(print_capturing_boxes(&rc), "Error 21 writing to printer\n");
    EXPECT_EQ(rc, DOS_DRIVE_NOT_READY);
    // Four whole lines of 79, 79, 79 and 32 bytes arrived, exactly as the
    // working sheet begins, and nothing after the failure.
    const std::string expected = slurp(REGFORM_TEST_DATA "/sheet_name_only.prn");
    EXPECT_EQ(slurp(printer_), expected.substr(0, 79 * 3 + 32));

    // The next print opens the device again and sends the whole sheet.
    std::memcpy(answers.name, "Jane Q. Sysop", 13);
    fs::remove(printer_);
    EXPECT_EQ(reg_print_sheet(answers), 0);
    EXPECT_EQ(slurp(printer_), expected);
}

TEST_F(RegformPrinterFailure, FullDeviceIsShownOnce) {
    setenv("BMC_PRINTER", "/dev/full", 1);
    int rc = 0;
    EXPECT_EQ(print_capturing_boxes(&rc), "Error 39 writing to printer\n");
    EXPECT_EQ(rc, DOS_DISK_FULL);
}

}  // namespace
