// The printed registration sheet: its lines, their bytes, and the pure byte
// stream. Printing itself (the printer device) lives in print.cpp.
#include <cstring>

#include "regform/regform.h"

namespace {

// With the usual indent of 3, a divider ends at column 77 of the printed line.
const std::string DIVIDER(74, '-');

// An answer buffer as "%s" reads it: up to its own terminator.
template <std::size_t N>
std::string answer(const char (&buf)[N]) {
    // The length is bounded by N, so the read stays inside the buffer. Padding is kept: an
    // untouched name gives 40 blanks.
    return std::string(buf, strnlen(buf, N));
}

// The label's own padding is kept, so the colons line up: "Full Name" and its five blanks make 14
// characters, as long as "City,State Zip".
template <std::size_t N>
std::string labelled(const char* label, const char (&buf)[N]) {
    return std::string(label) + ": " + answer(buf);
}

}  // namespace

std::string reg_format_line(int indent, std::string_view text) {
    // A negative indent has to be raised to 0 before the cast below, which would otherwise turn it
    // into a huge count.
    if (indent < 0) indent = 0;
    if (indent > REG_MAX_INDENT) indent = REG_MAX_INDENT;
    std::string out(static_cast<std::size_t>(indent), ' ');
    out.append(text);
    out.append("\r\n");
    return out;
}

std::vector<RegSheetLine> reg_sheet_lines(const RegAnswers& a) {
    std::vector<RegSheetLine> s;
    auto line = [&s](int indent, std::string text) { s.push_back({indent, std::move(text)}); };
    // Page 1 labels come from the form's own text, so rewording them there changes the sheet too.
    // The questions of pages 2 and 3 are separate literals below.
    const char* const* page1 = reg_page_text[0];

    line(3, DIVIDER);
    line(3, "----------------- ORV, The Lantern BBS (tm) REGISTRATION -----------------");
    line(3, DIVIDER);
    line(3, "CD-ROM Volume 4, Release 3B");
    line(0, "");
    line(3, labelled(page1[0], a.name));
    line(3, labelled(page1[1], a.address1));
    line(3, labelled(page1[2], a.address2));
    line(3, labelled(page1[3], a.city));
    line(0, "");
    line(3, DIVIDER);
    line(3, labelled(page1[5], a.sysop));
    line(3, labelled(page1[6], a.bbs_name));
    line(0, "");
    line(3, DIVIDER);
    line(3, page1[8]);
    for (int i = 0; i < REG_RATINGS; ++i) line(3, labelled(page1[9 + i], a.rating[i]));
    line(0, "");
    line(3, DIVIDER);

    // Passing the buffers by reference keeps their array type, which answer needs to deduce N. The
    // likes block gives five lines: the question, three answers and a blank line.
    auto block = [&](const char* question, const auto& buffers) {
        line(3, question);
        for (const auto& b : buffers) line(6, answer(b));
        line(0, "");
    };
    block("What do you like best about this CD-ROM?", a.likes);
    block("What did you like least about this CD-ROM?", a.dislikes);
    block("How did you hear about this product?", a.heard);
    line(3, DIVIDER);
    block("Did you find any commerical software on this CD-ROM?", a.commercial);
    block("Please include any suggestions for future releases.", a.suggestions);
    line(3, DIVIDER);
    line(3, "Return to:\n\n");
    line(20, "The Bramble Media Company");
    line(20, "ORV Registration");
    line(20, "4400 Larkspur Road");
    line(20, "Fernridge, KL  10101");
    return s;
}

// Builds in memory the same sequence that reg_print_sheet sends line by line.
std::string reg_sheet_bytes(const RegAnswers& a) {
    std::string out;
    for (const auto& l : reg_sheet_lines(a)) out += reg_format_line(l.indent, l.text);
    out += '\f';
    return out;
}
