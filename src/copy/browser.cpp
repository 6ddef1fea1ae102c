// The search-and-copy browser: the result list one file per row, marks with
// running totals of files and bytes, two column layouts, and F10 to copy the
// marked files.
#include <cstdio>
#include <cstring>

#include "catalog/catalog.h"
#include "copy/copy.h"
#include "kit/kit.h"
#include "screen/globals.h"
#include "screen/screen.h"

namespace {

const char* const HEADER_ALL_FIELDS =
    "Category File Name        Size   Date   Description                     ";
const char* const HEADER_FILE_DESC =
    "File Name    Description                                                ";

constexpr int SPECIAL_NAME_SAVE_SIZE = 30000;

struct Browser {
    CatalogSession* session = nullptr;
    int H;
    int main_window = 0;
    int list_window = 0;
    int cursor = 0;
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
    kit_window_printf_at(b.main_window, TOTALS_COLUMN, b.H - 5, 0x17, "%8d", b.files);
    char digits[24];
    std::snprintf(digits, sizeof digits, "%10lld", static_cast<long long>(b.bytes));
    kit_window_printf_at(b.main_window, TOTALS_COLUMN, b.H - 4, 0x17, "%-*s", BYTES_ROOM, digits);
}

void special_name_box(char first) {
    void* save = far_alloc(SPECIAL_NAME_SAVE_SIZE);
    if (save == nullptr) return;
    char text[100];
    std::snprintf(text, sizeof text,
                  " Your CD-ROM driver does not support\n filenames beginning with '%c'.", first);
    kit_message_box(" OK ", 2, 0x17, text, 2, 37, 0x47, save);
    far_free(save);
}

// ENTER, SPACE or a click on the highlighted row; then on as DOWN.
void toggle(Browser& b, bool from_mouse) {
    if (list_state.last < 0) return;
    int i = list_state.top + b.cursor;
    char* row = list_rows[b.cursor];
    unsigned char& mark = b.session->marks[i];
    int32_t size = cat_parse_number(row + 77, 8);
    if (mark == MARK_SELECTED) {
        mark = MARK_NONE;
        row[0] = ' ';
        b.files--;
        b.bytes -= size;
    } else if (mark == MARK_NONE) {
        const char* name = row + (list_layout == 1 ? 2 : 11);
        if (cat_name_unsupported(name)) {
            kit_beep();
            special_name_box(name[0]);
        } else {
            mark = MARK_SELECTED;
            row[0] = static_cast<char>(MARK_SELECTED);
            b.files++;
            b.bytes += size;
        }
    } else if (mark == MARK_DONE) {
        kit_beep();
        return;
    }
    char cell[2] = {row[0], '\0'};
    kit_print_glyphs_at(b.list_window, 0, b.cursor, 0x70, cell);
    print_totals(b);
    list_handle_key(b.list_window, &b.cursor, KEY_ENTER, from_mouse);
}

void switch_layout(Browser& b) {
    if (list_layout == 1) {
        kit_set_window_title(b.list_window, HEADER_ALL_FIELDS, 0, 6);
        kit_add_button(4, 48, b.H - 5, "File/Desc [F4]", 1, 7, 7);
        list_layout = 0;
    } else {
        kit_set_window_title(b.list_window, HEADER_FILE_DESC, 0, 6);
        kit_add_button(4, 48, b.H - 5, "AllFields [F4]", 1, 7, 7);
        list_layout = 1;
    }
    list_redraw(b.list_window, b.cursor);
    kit_goto_field(1);
}

bool is_list_key(int key) {
    switch (key) {
        case KEY_HOME:
        case KEY_END:
        case KEY_UP:
        case KEY_DOWN:
        case KEY_PGUP:
        case KEY_PGDN:
        case KEY_ENTER:
        case KEY_SPACE:
            return true;
        default:
            return false;
    }
}

}  // namespace

int browse_results(CatalogSession& s) {
    const int count = s.results.count;
    if (count <= 0) {
        // Nothing matched: say so and go back to the options.
        message_box("No files found");
        return 1;
    }
    Browser b;
    b.session = &s;
    b.H = screen_bottom_row;

    list_begin(s, LIST_FILES, count, b.H - 8);
    list_layout = 0;

    s.marks = static_cast<unsigned char*>(far_alloc(static_cast<size_t>(count)));
    if (s.marks == nullptr) {
        kit_window_printf(background_window, "Out of memory\n");
        flush_keys();
        return 0;
    }
    std::memset(s.marks, MARK_NONE, static_cast<size_t>(count));

    kit_open_window(1, 1, 80, b.H, 1, 0x17, "Search & Copy Files", &b.main_window);
    kit_open_window(2, 2, 79, b.H - 5, 2, 6, HEADER_ALL_FIELDS, &b.list_window);
    kit_set_window_flag(b.list_window, KIT_WINDOW_NO_WRAP);
    list_redraw(b.list_window, 0);
    // The bar stands in the list window's right frame column; in the main
    // window's interior that is column 77, and the list's first row is row 1.
    list_attach_scroll_bar(background_window, 79, 2, b.H - 5, 77, 1);

    kit_begin_form(b.main_window, 5, 1);
    kit_add_hot_area(1, 1, 1, 77, b.H - 8);
    kit_add_button(2, 18, b.H - 5, " Copy [F10] ", 1, 0x47, 7);
    kit_add_button(3, 33, b.H - 5, "Options [F3]", 1, 7, 7);
    kit_add_button(4, 48, b.H - 5, "File/Desc [F4]", 1, 7, 7);
    kit_add_button(5, 65, b.H - 5, "Quit [ESC]", 1, 7, 7);
    kit_print_at(b.main_window, TOTALS_LABEL_COLUMN, b.H - 5, 0x17, "Files");
    kit_print_at(b.main_window, TOTALS_LABEL_COLUMN, b.H - 4, 0x17, "Bytes");
    memory_gauge();

    int leaving = 0;
    while (leaving == 0) {
        int field = 1, activated = 0, key = 0;
        if (kit_run_form(&field, &activated, &key) != 0) {
            leaving = 5;
            break;
        }
        if (!activated) {
            if (key == KEY_ESC) {
                leaving = 5;
                break;
            }
            if (field == 1 && kit_is_click(key)) {
                if (list_handle_click(b.list_window, &b.cursor, key) == LIST_CLICK_SELECT)
                    toggle(b, true);
                list_update_thumb();
                continue;
            }
            if (field == 1 && is_list_key(key)) {
                if (key == KEY_ENTER || key == KEY_SPACE)
                    toggle(b, false);
                else
                    list_handle_key(b.list_window, &b.cursor, key, false);
                list_update_thumb();
                continue;
            }
            if (key == KEY_F3)
                field = 3;
            else if (key == KEY_F4)
                field = 4;
            else if (key == KEY_F10)
                field = 2;
            else
                continue;
        }
        switch (field) {
            case 2:
                copy_marked_files(s, b.files, b.bytes);
                list_redraw(b.list_window, b.cursor);
                print_totals(b);
                kit_goto_field(1);
                break;
            case 4:
                switch_layout(b);
                break;
            case 3:
            case 5:
                leaving = field;
                break;
            default:
                break;
        }
    }

    kit_end_form();
    kit_release_window(b.list_window);
    kit_release_window(b.main_window);
    far_free(s.marks);
    s.marks = nullptr;
    return leaving == 3 ? 1 : 0;
}
