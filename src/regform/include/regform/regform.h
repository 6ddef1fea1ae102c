// Registration form: a three-page questionnaire (name and address, the
// bulletin board, six ratings, free-text answers) and its printed mail-in
// sheet on the printer device.
//
// The answers live in one program-wide structure for the whole run: they are
// blank-filled at start, edited in place by the form's input fields, and never
// cleared, printed or not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screen/state.h"

// Field widths of the answer buffers.
constexpr int REG_LINE_WIDTH = 40;   // name, address lines, city, BBS name
constexpr int REG_SYSOP_WIDTH = 1;   // the sysop answer
constexpr int REG_RATING_WIDTH = 2;  // each rating
constexpr int REG_TEXT_WIDTH = 64;   // each free-text answer line
constexpr int REG_RATINGS = 6;       // ratings on page 1
constexpr int REG_PAGES = 3;         // pages of the form
constexpr int REG_PAGE_LINES = 15;   // text lines on every page
constexpr int REG_MAX_INDENT = 25;   // print_form_line never indents further

// The answers. Every buffer holds exactly its field width of characters
// (blank-padded) followed by a terminator byte of its own, so a buffer read
// as a string never runs into the next one.
// INVARIANT: buf[width] == '\0' for every buffer; the form's input fields
// edit only buf[0 .. width-1].
struct RegAnswers {
    char name[REG_LINE_WIDTH + 1];
    char address1[REG_LINE_WIDTH + 1];
    char address2[REG_LINE_WIDTH + 1];
    char city[REG_LINE_WIDTH + 1];
    char sysop[REG_SYSOP_WIDTH + 1];
    char bbs_name[REG_LINE_WIDTH + 1];
    char rating[REG_RATINGS][REG_RATING_WIDTH + 1];
    char likes[3][REG_TEXT_WIDTH + 1];
    char dislikes[3][REG_TEXT_WIDTH + 1];
    char heard[3][REG_TEXT_WIDTH + 1];
    char commercial[4][REG_TEXT_WIDTH + 1];
    char suggestions[4][REG_TEXT_WIDTH + 1];
};

// Fills every buffer of `answers` with blanks and sets its terminator.
void reg_blank_answers(RegAnswers& answers);

// The 15 text lines of each page (index 0 = page 1), printed at column 1 of
// interior rows 0-14; an empty string leaves its row blank.
extern const char* const reg_page_text[REG_PAGES][REG_PAGE_LINES];

// One input field of a page: its kit field number, interior column and row,
// the buffer it edits (width bytes, terminator beyond) and its allowed
// characters (nullptr = any).
struct RegInputField {
    int number;
    int column;
    int row;
    char* buffer;
    int width;
    const char* allowed;
};

// What a button does.
enum RegButtonAction { REG_QUIT, REG_PAGE_UP, REG_PAGE_DOWN, REG_PRINT };

// One button of a page (all on interior row 15).
struct RegButton {
    int number;
    int column;
    const char* label;
    RegButtonAction action;
};

// The layout of one page (1-3): its input fields over `answers`, in field
// order, its buttons, and the field count given to the kit.
// REQUIRES: 1 <= page <= 3. The fields point into `answers`, which must
// outlive the returned layout.
struct RegPageLayout {
    std::vector<RegInputField> fields;
    std::vector<RegButton> buttons;
    int field_count;
};
RegPageLayout reg_page_layout(int page, RegAnswers& answers);

// One line of the printed sheet before it is formatted: indent and text.
struct RegSheetLine {
    int indent;
    std::string text;
};

// The sheet's lines in print order (without the closing form feed). Every
// answer is printed as its whole buffer, trailing blanks included.
std::vector<RegSheetLine> reg_sheet_lines(const RegAnswers& answers);

// The bytes of one printed line: `indent` blanks (clamped to 0..25), the
// text, CR LF.
std::string reg_format_line(int indent, std::string_view text);

// The whole byte stream of the sheet: every line of reg_sheet_lines through
// reg_format_line, then one form feed (0x0C).
std::string reg_sheet_bytes(const RegAnswers& answers);

// Writes one formatted line (reg_format_line) to the printer device.
// Returns 0 or the DOS error code of the failed open or write.
// REQUIRES: text is zero-terminated.
int print_form_line(int indent, const char* text);

// Prints the sheet of `answers` on the printer device. At the first failure
// the rest is not sent and the error is shown once in a message box.
// Returns 0 or the DOS error code.
int reg_print_sheet(const RegAnswers& answers);

// Runs the form in its window over `answers` (kept by the caller from one
// visit to the next: the program holds one for the run, blank-filled at
// start) until the user leaves (Escape, Quit) or prints (F10, Print). Called
// from the main menu after the menu was closed; the caller redraws the title
// screen afterwards. Returns 0.
int registration_form(const ScreenState& screen, RegAnswers& answers);
