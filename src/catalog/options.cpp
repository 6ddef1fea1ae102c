// The listing and search options dialog.
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/catalog_ui.h"
#include "kit/kit.h"
#include "screen/list_view.h"
#include "screen/screen.h"
#include "screen/state.h"

namespace {

enum Field {
    F_LIST = 1,
    F_CONFIRM = 2,
    F_MAIN_MENU = 3,
    F_SORT_FIRST = 4,   // 4..8: sort keys 0..4
    F_ORDER_FIRST = 9,  // 9, 10: ascending, descending
    F_KEYWORD = 11,
    F_SELECT_ALL = 12,
    F_CLEAR_ALL = 13,
    FIELD_COUNT = 13
};

int32_t file_count(const CategoryEntry* e) {
    return cat_parse_number(e->text + 10, 4);
}

struct Totals {
    int16_t count = 0;
    int32_t files = 0;
};

void print_totals(int window, int h, const Totals& t) {
    kit_window_printf_at(window, 36, h - 7, 0x17, "%5d", t.count);
    kit_window_printf_at(window, 36, h - 6, 0x17, "%5ld", static_cast<long>(t.files));
}

void mark_all(CatalogSession& s, unsigned char mark, Totals& t) {
    t = Totals{};
    for (int i = 0; i < s.category_count; ++i) {
        s.categories[i]->mark = mark;
        if (mark == MARK_SELECTED) {
            ++t.count;
            t.files += file_count(s.categories[i]);
        }
    }
}

// Toggles the mark of item i; false when it cannot be selected.
bool toggle(CatalogSession& s, int i, Totals& t) {
    CategoryEntry* e = s.categories[i];
    const int32_t n = file_count(e);
    if (e->mark == MARK_SELECTED) {
        --t.count;
        t.files -= n;
        e->mark = MARK_NONE;
    } else if (e->mark == MARK_NONE) {
        ++t.count;
        t.files += n;
        e->mark = MARK_SELECTED;
    } else {
        kit_beep();
        return false;
    }
    return true;
}

void build_selected_codes(CatalogSession& s) {
    CatalogSearch& search = s.search;
    int n = 0;
    for (int i = 0; i < s.category_count; ++i) {
        if (s.categories[i]->mark != MARK_SELECTED) continue;
        std::memset(search.selected_codes[n], ' ', sizeof search.selected_codes[n]);
        std::memcpy(search.selected_codes[n], s.categories[i]->text, 8);
        search.selected_codes[n][9] = '\0';
        ++n;
    }
    search.selected_count = n == s.category_count ? 0 : n;
}

}  // namespace

int options_dialog(const ScreenState& screen, CatalogSession& s, int print_mode) {
    const int h = screen.bottom_row;
    CatalogSearch& search = s.search;
    if (search.keyword[0] == '\0') {
        std::memset(search.keyword, ' ', CAT_KEYWORD_SIZE);
        search.keyword[CAT_KEYWORD_SIZE] = '\0';
    }
    cat_load_categories(s);

    Totals totals;
    for (int i = 0; i < s.category_count; ++i)
        if (s.categories[i]->mark == MARK_SELECTED) {
            ++totals.count;
            totals.files += file_count(s.categories[i]);
        }

    int main_window = 0;
    kit_open_window(1, 1, 80, h, 2, 0x17,
                    print_mode ? "Print File Listing Options" : "Search & Copy Options",
                    &main_window);
    kit_set_window_attr(main_window, 7);
    kit_print_at(main_window, 60, 1, 0x1F, "SORT FILES BY:");
    kit_print_at(main_window, 60, 12, 0x1F, "Keyword Search");
    kit_print_at(main_window, 16, h - 7, 0x17, "Categories Selected");
    kit_print_at(main_window, 16, h - 6, 0x17, "Files in Categories");
    kit_print_at(main_window, 59, h - 8, 0x17, "ENTER Select Item");
    kit_print_at(main_window, 59, h - 7, 0x17, "TAB Switch Window");

    int list_window = 0;
    kit_open_window(4, 2, 58, h - 6, 2, 6, nullptr, &list_window);
    kit_set_window_flag(list_window, KIT_WINDOW_NO_WRAP);
    ListView list(screen, list_window, cat_category_rows(s), s.category_count, h - 9);
    list.attach_scroll_bar(screen.background_window, 58, 2, h - 6, 56, 1);
    kit_print_glyphs_at(main_window, 3, 0, 6, "\xb3 Area   #Files Description \xb3");
    list.redraw();

    kit_begin_form(main_window, FIELD_COUNT, F_LIST);
    kit_add_hot_area(F_LIST, 3, 1, 55, h - 9);
    kit_add_button(F_CONFIRM, 6, h - 5, print_mode ? "F[10] Print Files" : "[F10] Select Files", 1,
                   0x47, 7);
    kit_add_button(F_MAIN_MENU, 33, h - 5, " [ESC] Main Menu ", 1, 7, 7);
    static const char* const sort_labels[] = {"File Name", "Description", "File Size", "File Date",
                                              "File Category"};
    for (int k = 0; k < 5; ++k)
        kit_add_radio_button(F_SORT_FIRST + k, 60, 2 + k, sort_labels[k], 0x17, 0x17, 1,
                             search.sort_key == k);
    kit_add_radio_button(F_ORDER_FIRST, 60, 8, "Assending", 0x17, 0x17, 2, search.sort_order == 0);
    kit_add_radio_button(F_ORDER_FIRST + 1, 60, 9, "Decending", 0x17, 0x17, 2,
                         search.sort_order == 1);
    kit_add_input_field(F_KEYWORD, 60, 13, "", 7, 0, 0, 0, nullptr, search.keyword,
                        CAT_KEYWORD_SIZE);
    kit_add_button(F_SELECT_ALL, 59, h - 5, "[F2] Select All", 0, 0x17, 0x17);
    kit_add_button(F_CLEAR_ALL, 59, h - 4, "[F3] Clear All", 0, 0x17, 0x17);

    print_totals(main_window, h, totals);
    kit_hide_cursor(main_window);
    memory_gauge(screen);

    int field = F_LIST;
    int leaving = 0;
    while (leaving == 0) {
        list.show_focus(field == F_LIST);

        int activated = 0, key = 0;
        if (kit_run_form(&field, &activated, &key) != 0) {
            leaving = F_MAIN_MENU;
            break;
        }
        if (field == F_LIST && !activated && kit_is_click(key)) {
            if (list.handle_click(key) == LIST_CLICK_SELECT && toggle(s, list.item(), totals)) {
                list.draw_row(list.cursor(), 0x70);
                print_totals(main_window, h, totals);
                list.handle_key(KEY_ENTER, true);
            }
            list.update_thumb();
            continue;
        }
        if (!activated) {
            switch (key) {
                case KEY_ENTER:
                case KEY_SPACE:
                    if (field != F_LIST) continue;
                    if (!list.empty()) {
                        if (toggle(s, list.item(), totals)) {
                            list.draw_row(list.cursor(), 0x70);
                            print_totals(main_window, h, totals);
                            list.handle_key(key, false);
                        }
                        list.update_thumb();
                    }
                    activated = 1;
                    break;
                case KEY_HOME:
                case KEY_UP:
                case KEY_PGUP:
                case KEY_END:
                case KEY_DOWN:
                case KEY_PGDN:
                    if (field == F_LIST) {
                        list.handle_key(key, false);
                        list.update_thumb();
                    }
                    continue;
                case KEY_ESC:
                    field = F_MAIN_MENU;
                    activated = 1;
                    break;
                case KEY_F2:
                    field = F_SELECT_ALL;
                    activated = 1;
                    break;
                case KEY_F3:
                    field = F_CLEAR_ALL;
                    activated = 1;
                    break;
                case KEY_F10:
                    field = F_CONFIRM;
                    activated = 1;
                    break;
                default:
                    continue;
            }
        }
        if (!activated) continue;
        switch (field) {
            case F_LIST:
                print_totals(main_window, h, totals);
                break;
            case F_CONFIRM:
            case F_MAIN_MENU:
                leaving = field;
                break;
            case F_SELECT_ALL:
            case F_CLEAR_ALL:
                mark_all(s, field == F_SELECT_ALL ? MARK_SELECTED : MARK_NONE, totals);
                list.redraw();
                kit_goto_field(F_LIST);
                field = F_LIST;
                print_totals(main_window, h, totals);
                break;
            default:
                if (field >= F_SORT_FIRST && field < F_SORT_FIRST + 5)
                    search.sort_key = field - F_SORT_FIRST;
                if (field == F_ORDER_FIRST || field == F_ORDER_FIRST + 1)
                    search.sort_order = field - F_ORDER_FIRST;
                break;
        }
    }

    build_selected_codes(s);
    kit_end_form();
    kit_release_window(list_window);
    kit_release_window(main_window);
    if (leaving == F_MAIN_MENU) return 1;
    return cat_search(s);
}
