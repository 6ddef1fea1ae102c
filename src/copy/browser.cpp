// The search-and-copy browser: the result list one file per row, marks with
// running totals of files and bytes, two column layouts, and F10 to copy the
// marked files.
#include <cstdio>
#include <cstring>
#include <vector>

#include "catalog/catalog.h"
#include "copy/copy.h"
#include "copy/copy_internal.h"
#include "kit/kit.h"
#include "screen/form.h"
#include "screen/list_view.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "screen/state.h"

namespace {

const char* const HEADER_ALL_FIELDS =
    "Category File Name        Size   Date   Description                     ";
const char* const HEADER_FILE_DESC =
    "File Name    Description                                                ";

constexpr int SPECIAL_NAME_SAVE_SIZE = 30000;

enum Field { F_LIST = 1, F_COPY = 2, F_OPTIONS = 3, F_LAYOUT = 4, F_QUIT = 5 };

struct Browser {
    CatalogSession* session = nullptr;
    int H;
    int main_window = 0;
    int list_window = 0;
    ResultRows rows;
    ListView* list = nullptr;
    int16_t files = 0;
    int64_t bytes = 0;  // 64 bits: 10,000 sizes of 8 digits pass 32 bits
};

// The labels stand in column 0 so that a blank parts "Bytes" from a total of
// ten digits or more. The byte total is right-aligned in ten columns from
// column 6; a larger one runs on into columns 16 and 17, which stay clear of
// the Copy button at 18 (up to 999,999,999,999: 10,000 files of 99,999,999
// bytes) and are blanked again when the total shrinks.
constexpr int TOTALS_LABEL_COLUMN = 0;
constexpr int TOTALS_COLUMN = 6;
constexpr int BYTES_ROOM = 12;

void print_totals(const Browser& b) {
    kit_window_printf_at(b.main_window, TOTALS_COLUMN, b.H - 5, COLOUR_WINDOW, "%8d", b.files);
    char digits[24];
    std::snprintf(digits, sizeof digits, "%10lld", static_cast<long long>(b.bytes));
    kit_window_printf_at(b.main_window, TOTALS_COLUMN, b.H - 4, COLOUR_WINDOW, "%-*s", BYTES_ROOM,
                         digits);
}

void special_name_box(char first) {
    void* save = far_alloc(SPECIAL_NAME_SAVE_SIZE);
    if (save == nullptr) return;
    char text[100];
    std::snprintf(text, sizeof text,
                  " Your CD-ROM driver does not support\n filenames beginning with '%c'.", first);
    kit_message_box(" OK ", KIT_FRAME_DOUBLE, COLOUR_WINDOW, text, 2, 37, COLOUR_DEFAULT_BUTTON,
                    save);
    far_free(save);
}

// Enter, Space or a click on the highlighted row: marks or unmarks it (a
// name the CD-ROM driver may not open is refused with a box). False for a
// file already copied, which stays where it is.
bool toggle(const ScreenState& screen, Browser& b) {
    ListView& list = *b.list;
    char* row = list.row_text(list.cursor());
    const char* name = row + (b.rows.layout == RESULT_FILE_DESC ? RESULT_ROW_NAME_FILE_DESC
                                                                : RESULT_ROW_NAME_ALL_FIELDS);
    const MarkChange change =
        copy_toggle_mark(*b.session, list.item(), name, cat_parse_number(row + RESULT_ROW_SIZE, 8),
                         screen.settings.allow_special_names != 0, b.files, b.bytes);
    if (change == MarkChange::DONE) {
        kit_beep();
        return false;
    }
    if (change == MarkChange::REFUSED) {
        kit_beep();
        special_name_box(name[0]);
    }
    row[0] = static_cast<char>(b.session->marks[list.item()]);
    const char cell[2] = {row[0], '\0'};
    kit_print_glyphs_at(b.list_window, 0, list.cursor(), COLOUR_LIST_BAR, cell);
    print_totals(b);
    return true;
}

FormField layout_button(int h, int layout) {
    return {.id = F_LAYOUT,
            .column = 48,
            .row = h - 5,
            .label = layout == RESULT_FILE_DESC ? "AllFields [F4]" : "File/Desc [F4]",
            .frame = KIT_FRAME_SINGLE};
}

void switch_layout(Browser& b, Form& form) {
    const int next = b.rows.layout == RESULT_FILE_DESC ? RESULT_ALL_FIELDS : RESULT_FILE_DESC;
    kit_set_window_title(b.list_window,
                         next == RESULT_FILE_DESC ? HEADER_FILE_DESC : HEADER_ALL_FIELDS, 0,
                         COLOUR_LIST);
    form.add(layout_button(b.H, next));
    b.rows.layout = next;
    b.list->redraw();
    form.go_to(F_LIST);
}

// The browser's fields, in the order the kit draws them.
std::vector<FormField> browser_fields(int h) {
    return {
        {.id = F_LIST,
         .kind = FieldKind::HOT_AREA,
         .column = 1,
         .row = 1,
         .width = 77,
         .height = h - 8},
        {.id = F_COPY,
         .column = 18,
         .row = h - 5,
         .label = " Copy [F10] ",
         .frame = KIT_FRAME_SINGLE,
         .colour = COLOUR_DEFAULT_BUTTON},
        {.id = F_OPTIONS,
         .column = 33,
         .row = h - 5,
         .label = "Options [F3]",
         .frame = KIT_FRAME_SINGLE},
        layout_button(h, RESULT_ALL_FIELDS),
        {.id = F_QUIT,
         .column = 65,
         .row = h - 5,
         .label = "Quit [ESC]",
         .frame = KIT_FRAME_SINGLE},
    };
}

}  // namespace

int browse_results(const ScreenState& screen, CatalogSession& s, CopyDialog& dialog) {
    const int count = s.results.count;
    if (count <= 0) {
        // Nothing matched: say so and go back to the options.
        message_box("No files found");
        return 1;
    }
    Browser b;
    b.session = &s;
    b.H = screen.bottom_row;
    b.rows.session = &s;

    s.marks = static_cast<unsigned char*>(far_alloc(static_cast<size_t>(count)));
    if (s.marks == nullptr) {
        kit_window_printf(screen.background_window, "Out of memory\n");
        flush_keys();
        return 0;
    }
    std::memset(s.marks, MARK_NONE, static_cast<size_t>(count));

    kit_open_window(1, 1, 80, b.H, KIT_FRAME_SINGLE, COLOUR_WINDOW, "Search & Copy Files",
                    &b.main_window);
    kit_open_window(2, 2, 79, b.H - 5, KIT_FRAME_DOUBLE, COLOUR_LIST, HEADER_ALL_FIELDS,
                    &b.list_window);
    kit_set_window_flag(b.list_window, KIT_WINDOW_NO_WRAP);
    ListView list(screen, b.list_window, cat_result_rows(b.rows), count, b.H - 8);
    b.list = &list;
    list.redraw();
    // The bar stands in the list window's right frame column; in the main
    // window's interior that is column 77, and the list's first row is row 1.
    list.attach_scroll_bar(screen.background_window, 79, 2, b.H - 5, 77, 1);

    Form form(b.main_window, browser_fields(b.H), F_LIST);
    kit_print_at(b.main_window, TOTALS_LABEL_COLUMN, b.H - 5, COLOUR_WINDOW, "Files");
    kit_print_at(b.main_window, TOTALS_LABEL_COLUMN, b.H - 4, COLOUR_WINDOW, "Bytes");
    memory_gauge(screen);

    form.hot_keys({{KEY_F10, F_COPY}, {KEY_F3, F_OPTIONS}, {KEY_F4, F_LAYOUT}, {KEY_ESC, F_QUIT}});
    form.list({.field = F_LIST, .view = &list, .choose = [&](int) { return toggle(screen, b); }});
    form.on(F_COPY, [&] {
        copy_marked_files(screen, s, dialog, b.files, b.bytes);
        list.redraw();
        print_totals(b);
        form.go_to(F_LIST);
        return FormNext::STAY;
    });
    form.on(F_LAYOUT, [&] {
        switch_layout(b, form);
        return FormNext::STAY;
    });
    form.on(F_OPTIONS, [] { return FormNext::LEAVE; });
    form.on(F_QUIT, [] { return FormNext::LEAVE; });
    const int leaving = form.run(F_QUIT);

    form.end();
    kit_release_window(b.list_window);
    kit_release_window(b.main_window);
    far_free(s.marks);
    s.marks = nullptr;
    return leaving == F_OPTIONS ? 1 : 0;
}
