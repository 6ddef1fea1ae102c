// The command line: each argument vector and what it sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/program.h"

namespace {

// Runs parse_arguments over a table of command lines and compares the StartupArgs it fills in,
// then checks the usage text and the check on the notice line. A row holds only what the user
// types; parse puts the program name in front before the call. The result decides how much of a
// row counts: the settings are compared only when it is 0.
struct ArgCase {
    std::vector<const char*> args;  // without argv[0]
    int result;                     // 0 valid, -1 usage screen
    int text_mode;
    int colour_attributes;
    int allow_special_names;
    char cdrom_drive;
    char temp_drive;
};

// argv[0] is always "bmc", so an empty list still gives an argc of 1.
int parse(const std::vector<const char*>& args, StartupArgs* out) {
    std::vector<const char*> argv{"bmc"};
    argv.insert(argv.end(), args.begin(), args.end());
    return parse_arguments(static_cast<int>(argv.size()), argv.data(), out);
}

TEST(StartupArguments, TableOfArgumentVectors) {
    // The last two columns are easily mixed up: "/sg" sets the CD-ROM drive, turned to upper case
    // 'G', while "/e:" sets the temporary drive and keeps 'e' as typed. The first row, with no
    // arguments, gives the defaults the other rows depart from.
    const ArgCase cases[] = {
        {{}, 0, 0, 1, 0, 0, 'C'},
        {{"/t"}, 0, 1, 1, 0, 0, 'C'},
        {{"-T"}, 0, 1, 1, 0, 0, 'C'},
        {{"/text"}, 0, 1, 1, 0, 0, 'C'},
        {{"/t:"}, 0, 1, 1, 0, 0, 'C'},  // a switch letter, never a drive
        {{"/mono"}, 0, 1, 0, 0, 0, 'C'},
        {{"-f"}, 0, 0, 1, 1, 0, 'C'},
        {{"/e:"}, 0, 0, 1, 0, 0, 'e'},  // the drive letter exactly as typed
        {{"/E:"}, 0, 0, 1, 0, 0, 'E'},
        {{"/d:\\temp\\dir"}, 0, 0, 1, 0, 0, 'd'},
        {{"/sg"}, 0, 0, 1, 0, 'G', 'C'},
        {{"/s:"}, 0, 0, 1, 0, ':', 'C'},  // the S switch: the drive becomes a colon
        {{"/s"}, 0, 0, 1, 0, 0, 'C'},     // letter left unset
        {{"/f", "-m", "/x:"}, 0, 1, 0, 1, 0, 'x'},
        {{"/x"}, -1, 0, 1, 0, 0, 'C'},
        {{"/1:"}, -1, 0, 1, 0, 0, 'C'},
        {{"x"}, -1, 0, 1, 0, 0, 'C'},
        {{"/"}, -1, 0, 1, 0, 0, 'C'},  // no switch letter: nothing read past it
        {{"-"}, -1, 0, 1, 0, 0, 'C'},
        {{""}, -1, 0, 1, 0, 0, 'C'},
        {{"/\xE9:"}, -1, 0, 1, 0, 0, 'C'},  // not a letter a-z/A-Z
    };
    for (const ArgCase& c : cases) {
        std::string label;
        for (const char* a : c.args) label += std::string(a) + " ";
        SCOPED_TRACE("args: " + label);
        // Made anew for each row, so that a switch set by one case cannot show up in the next.
        StartupArgs got;
        EXPECT_EQ(parse(c.args, &got), c.result);
        // For rows expecting -1 the remaining columns are not compared; what a failed scan leaves
        // behind is tested separately below.
        if (c.result != 0) continue;
        EXPECT_EQ(got.text_mode, c.text_mode);
        EXPECT_EQ(got.colour_attributes, c.colour_attributes);
        EXPECT_EQ(got.allow_special_names, c.allow_special_names);
        EXPECT_EQ(got.cdrom_drive, c.cdrom_drive);
        EXPECT_EQ(got.temp_drive, c.temp_drive);
    }
}

TEST(StartupArguments, InvalidArgumentStopsTheScanAfterValidOnes) {
    StartupArgs got;
    // /t and /f before the bad one have been applied; /e: after it never is.
    EXPECT_EQ(parse({"/t", "/f", "/x", "/e:"}, &got), -1);
    EXPECT_EQ(got.text_mode, 1);
    EXPECT_EQ(got.allow_special_names, 1);
    // Still the default 'C', which shows that the scan ended at "/x" and did not reach "/e:".
    EXPECT_EQ(got.temp_drive, 'C');
}

// The package's long options are whole words beginning "--", which no classic
// switch can be; --help and --version end the scan as a bad switch does.
TEST(StartupArguments, LongOptionsAreWholeWords) {
    struct LongCase {
        std::vector<const char*> args;
        int result;
        bool help, version, sample;
        int text_mode;
    } cases[] = {
        {{"--help"}, 0, true, false, false, 0},
        {{"--version"}, 0, false, true, false, 0},
        {{"--sample"}, 0, false, false, true, 0},
        {{"/t", "--sample", "/f"}, 0, false, false, true, 1},
        {{"--help", "/x"}, 0, true, false, false, 0},      // what follows is not looked at
        {{"--version", "--help"}, 0, false, true, false, 0},
        {{"/x", "--help"}, -1, false, false, false, 0},    // the bad switch came first
        {{"--Help"}, -1, false, false, false, 0},
        {{"--samples"}, -1, false, false, false, 0},
        {{"--"}, -1, false, false, false, 0},
        {{"-help"}, -1, false, false, false, 0},          // H is no switch letter
        {{"-sample"}, 0, false, false, false, 0},         // the S switch, drive A
    };
    for (const LongCase& c : cases) {
        std::string label;
        for (const char* a : c.args) label += std::string(a) + " ";
        SCOPED_TRACE("args: " + label);
        StartupArgs got;
        EXPECT_EQ(parse(c.args, &got), c.result);
        EXPECT_EQ(got.help, c.help);
        EXPECT_EQ(got.version, c.version);
        EXPECT_EQ(got.sample, c.sample);
        EXPECT_EQ(got.text_mode, c.text_mode);
    }
    StartupArgs got;
    ASSERT_EQ(parse({"-sample"}, &got), 0);
    EXPECT_EQ(got.cdrom_drive, 'A');
}

TEST(StartupArguments, UsageScreenText) {
    const std::string expected =
        "Version 1.05\n"
        "Usage: bmc [/f,/m,/t] [/c:]\n"
        "               /f - if your CD-ROM driver supports # or ! as the\n"
        "                    first character of a filename.\n"
        "               /m - for monochrome mode\n"
        "               /t - for text mode\n"
        "               /c: - where c is ram/hard drive for temporary files\n"
        "       Example:  bmc /t   - for text mode\n"
        "       Normally bmc will automatically determine monitor type.";
    // The whole text must match, including the absence of a line feed after the last line.
    EXPECT_EQ(usage_text("bmc"), expected);
}

TEST(NoticeLine, IntegrityCheckFailsWhenAltered) {
    EXPECT_EQ(notice_line_intact(notice_line), 1);
    EXPECT_NE(std::string(notice_line).find("Tamarack Code Works"), std::string::npos);
    std::string altered = notice_line;
    // Flips a single bit in the middle, so the length stays the same and only the content differs.
    altered[altered.size() / 2] ^= 0x20;
    EXPECT_EQ(notice_line_intact(altered.c_str()), 0);
    altered = notice_line;
    // The opposite case: every original character is kept and only the length grows by one.
    altered += " ";
    EXPECT_EQ(notice_line_intact(altered.c_str()), 0);
    EXPECT_EQ(notice_line_intact(""), 0);
}

}  // namespace
