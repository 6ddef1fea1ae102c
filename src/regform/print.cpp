// Printing the sheet on the printer device (DOS handle 4 of the host layer).
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "regform/regform.h"
#include "screen/screen.h"

int print_form_line(int indent, const char* text) {
    const std::string bytes = reg_format_line(indent, text);
    return host_printer_write(bytes.data(), bytes.size());
}

int reg_print_sheet(const RegAnswers& answers) {
    int rc = 0;
    for (const auto& line : reg_sheet_lines(answers)) {
        rc = print_form_line(line.indent, line.text.c_str());
        if (rc) break;
    }
    if (rc == 0) {
        const char form_feed = '\f';
        rc = host_printer_write(&form_feed, 1);
    }
    // End the job so that a spooling command gets the whole sheet now; a
    // failed write has already stopped the sheet, so only the first error
    // is shown.
    const int close_rc = host_printer_close();
    if (rc == 0) rc = close_rc;
    if (rc) {
        char text[64];
        std::snprintf(text, sizeof text, "Error %d writing to printer", rc);
        message_box(text);
    }
    return rc;
}
