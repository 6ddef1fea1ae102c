// The printed sheet's byte stream and the answer buffers behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "regform/regform.h"
#include "test_files.h"

namespace {

// Checks the bytes of the printed sheet and of its single lines, with no printer or screen
// involved. The sheet tests blank a RegAnswers, write over some of its buffers and look at the
// string reg_sheet_bytes returns. Blanking has to come first: set_answer copies characters without
// a terminator, so the padding spaces and the closing zero byte are those reg_blank_answers left.
void set_answer(char* buf, const char* text) {
    std::memcpy(buf, text, std::strlen(text));
}

TEST(RegformSheet, NameOnlyMatchesExpectedBytes) {
    RegAnswers a;
    reg_blank_answers(a);
    set_answer(a.name, "Jane Q. Sysop");
    const std::string expected = slurp(REGFORM_TEST_DATA "/sheet_name_only.prn");
    // An empty reference stops the test here, before the comparison.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(reg_sheet_bytes(a), expected);
}

TEST(RegformSheet, NameLineIsIndentLabelSeparatorAndFullBuffer) {
    RegAnswers a;
    reg_blank_answers(a);
    set_answer(a.name, "Jane");
    const std::string bytes = reg_sheet_bytes(a);
    // "Jane" takes 4 of the 40 columns, so 36 spaces follow; with indent 3, label 14, separator 2
    // and CR LF the line is 61 bytes.
    const std::string line = "   Full Name     : Jane" + std::string(36, ' ') + "\r\n";
    ASSERT_EQ(line.size(), 3u + 14 + 2 + 40 + 2);
    EXPECT_NE(bytes.find("\r\n" + line + "   Address 1     : "), std::string::npos);
}

// A buffer filled to its last column must not run into the next buffer
// when it is printed as a string.
TEST(RegformSheet, FullBuffersStopAtTheirOwnTerminator) {
    RegAnswers a;
    reg_blank_answers(a);
    // Each memset stops at the field's width, leaving the terminator behind it in place.
    std::memset(a.name, 'N', REG_LINE_WIDTH);
    std::memset(a.address1, 'A', REG_LINE_WIDTH);
    std::memset(a.sysop, 'Y', REG_SYSOP_WIDTH);
    std::memset(a.bbs_name, 'B', REG_LINE_WIDTH);
    for (auto& r : a.rating) std::memset(r, '9', REG_RATING_WIDTH);
    for (auto& l : a.likes) std::memset(l, 'L', REG_TEXT_WIDTH);
    const std::string bytes = reg_sheet_bytes(a);
    EXPECT_NE(bytes.find("   Full Name     : " + std::string(40, 'N') + "\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("   Are you currently a Wildcat! sysop?: Y\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("   Overall Evaluation..............: 99\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("      " + std::string(64, 'L') + "\r\n"), std::string::npos);
    // An N directly before an A would mean the name ran on into address1; YB would show the same
    // for sysop and bbs_name.
    EXPECT_EQ(bytes.find("NA"), std::string::npos);
    EXPECT_EQ(bytes.find("YB"), std::string::npos);
}

TEST(RegformSheet, LineFormatClampsIndentAndEndsWithCrLf) {
    // Indents are held to 0..25: 40 gives 25 spaces and -2 gives none. Line feeds inside the text
    // pass through unchanged, and CR LF is still added after them.
    struct Case {
        int indent;
        const char* text;
        std::string expected;
    } cases[] = {
        {0, "", "\r\n"},
        {3, "x", "   x\r\n"},
        {25, "y", std::string(25, ' ') + "y\r\n"},
        {40, "z", std::string(25, ' ') + "z\r\n"},
        {-2, "w", "w\r\n"},
        {3, "Return to:\n\n", "   Return to:\n\n\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reg_format_line(c.indent, c.text), c.expected) << c.indent;
}

TEST(RegformSheet, BlankAnswersKeepTheirTerminators) {
    RegAnswers a;
    // With every byte non-zero beforehand, the terminators measured below can only come from
    // reg_blank_answers.
    std::memset(&a, 'x', sizeof a);
    reg_blank_answers(a);
    EXPECT_EQ(std::strlen(a.name), 40u);
    EXPECT_EQ(std::strlen(a.sysop), 1u);
    EXPECT_EQ(std::strlen(a.rating[5]), 2u);
    EXPECT_EQ(std::strlen(a.suggestions[3]), 64u);
    EXPECT_EQ(std::strspn(a.city, " "), 40u);
}

}  // namespace
