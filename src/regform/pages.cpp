// The form's pages as data: the text lines, the input fields over the answer
// buffers and the buttons of each page.
#include <cstring>

#include "regform/regform.h"

namespace {

// Fills all but the last byte with spaces and ends with a zero: 5 bytes become four spaces and the
// terminator. N is deduced from the array type, so a plain pointer does not compile here.
template <std::size_t N>
void blank(char (&buf)[N]) {
    std::memset(buf, ' ', N - 1);
    buf[N - 1] = '\0';
}

// Each row is itself a char array, so the inner call picks the overload above and every row gets
// its own terminator.
template <std::size_t M, std::size_t N>
void blank(char (&bufs)[M][N]) {
    for (auto& b : bufs) blank(b);
}

// Characters a rating field accepts.
const char RATING_CHARS[] = " 0123456789";

}  // namespace

// Overwrites whatever the answers held. Each buffer then reads as a full-width string of spaces,
// not as an empty string.
void reg_blank_answers(RegAnswers& a) {
    blank(a.name);
    blank(a.address1);
    blank(a.address2);
    blank(a.city);
    blank(a.sysop);
    blank(a.bbs_name);
    blank(a.rating);
    blank(a.likes);
    blank(a.dislikes);
    blank(a.heard);
    blank(a.commercial);
    blank(a.suggestions);
}

// The first index is the page number less one, the second the row used in reg_page_layout: "BBS
// Name" is entry 6 and its field stands on row 6. Empty strings hold rows open, so inserting or
// removing a line means moving the fields below it too.
const char* const reg_page_text[REG_PAGES][REG_PAGE_LINES] = {
    {
        "Full Name     ",
        "Address 1     ",
        "Address 2     ",
        "City,State Zip",
        "",
        "Are you currently a Wildcat! sysop?",
        "BBS Name",
        "",
        "Please rate the following items, 1-poor to 10-excellent",
        "   Catagory Organization...........",
        "   Variety of programs.............",
        "   Ease of use of programs.........",
        "   Installation utility............",
        "   File Descriptions...............",
        "   Overall Evaluation..............",
    },
    {
        "What do you like best about this CD-ROM?",
        "",
        "",
        "",
        "",
        "What did you like least about this CD-ROM?",
        "",
        "",
        "",
        "",
        "How did you hear about this product?",
        "",
        "",
        "",
        "",
    },
    {
        "Did you find any commerical software on this CD-ROM?",
        "(Please give file name and directory)",
        "",
        "",
        "",
        "",
        "",
        "We take comments from our customers seriously.",
        "Please include any suggestions for future releases.",
        "",
        "",
        "",
        "",
        "",
        "Thank you for your comments - The Bramble Media Company.",
    },
};

// The fields point straight into the buffers of `a`, which must therefore outlive the returned
// layout.
RegPageLayout reg_page_layout(int page, RegAnswers& a) {
    RegPageLayout p;
    auto add = [&p](int column, int row, char* buf, int width, const char* allowed) {
        // The size is read before the new field goes in, so ids run 1, 2, 3 in the order of the
        // add calls.
        p.fields.push_back(
            {static_cast<int>(p.fields.size()) + 1, column, row, buf, width, allowed});
    };
    switch (page) {
        case 1:
            add(16, 0, a.name, REG_LINE_WIDTH, nullptr);
            add(16, 1, a.address1, REG_LINE_WIDTH, nullptr);
            add(16, 2, a.address2, REG_LINE_WIDTH, nullptr);
            add(16, 3, a.city, REG_LINE_WIDTH, nullptr);
            add(36, 5, a.sysop, REG_SYSOP_WIDTH, nullptr);
            add(10, 6, a.bbs_name, REG_LINE_WIDTH, nullptr);
            // Six fields come before these, so the first rating gets id 7, on row 9 beside its
            // text line.
            for (int i = 0; i < REG_RATINGS; ++i)
                add(36, 9 + i, a.rating[i], REG_RATING_WIDTH, RATING_CHARS);
            // Button ids are written by hand and continue after the input fields: six plus six
            // ratings makes 12, so they start at 13. Adding a field means renumbering them.
            p.buttons = {{13, 5, "Quit [ESC]", REG_QUIT},
                         {14, 36, "PageDown [PgDn]", REG_PAGE_DOWN},
                         {15, 56, "Print [F10]", REG_PRINT}};
            p.field_count = 15;
            break;
        case 2:
            for (int i = 0; i < 3; ++i) add(3, 1 + i, a.likes[i], REG_TEXT_WIDTH, nullptr);
            for (int i = 0; i < 3; ++i) add(3, 6 + i, a.dislikes[i], REG_TEXT_WIDTH, nullptr);
            for (int i = 0; i < 3; ++i) add(3, 11 + i, a.heard[i], REG_TEXT_WIDTH, nullptr);
            p.buttons = {{10, 5, "Quit [ESC]", REG_QUIT},
                         {11, 19, "PageUp [PgUp]", REG_PAGE_UP},
                         {12, 36, "PageDown [PgDn]", REG_PAGE_DOWN},
                         {13, 56, "Print [F10]", REG_PRINT}};
            p.field_count = 13;
            break;
        // Page 3, and also any number other than 1 or 2.
        default:
            for (int i = 0; i < 4; ++i) add(3, 2 + i, a.commercial[i], REG_TEXT_WIDTH, nullptr);
            for (int i = 0; i < 4; ++i) add(3, 9 + i, a.suggestions[i], REG_TEXT_WIDTH, nullptr);
            p.buttons = {{9, 5, "Quit [ESC]", REG_QUIT},
                         {10, 19, "PageUp [PgUp]", REG_PAGE_UP},
                         {11, 56, "Print [F10]", REG_PRINT}};
            p.field_count = 13;
            break;
    }
    return p;
}
