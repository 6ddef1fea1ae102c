// The listing and search options dialog: the category list with its marks
// and totals, the sort key and order, the keyword; F10 builds the result list.
#include <cstring>
#include <vector>

#include "catalog/catalog.h"
#include "kit/kit.h"
#include "screen/form.h"
#include "screen/list_view.h"
#include "screen/palette.h"
#include "screen/screen.h"
#include "screen/state.h"

namespace {

// Runs the options screen directly on the session: the dialog's handlers write the sort key, the
// order and the category marks straight into it, so there is no separate step that applies or
// undoes them. options_dialog loads the categories, draws a frame window with a list window over
// it, then hands control to a Form that calls the handlers by field id until one answers LEAVE.
// The marks are then turned into the category filter, the windows are released, and only the
// confirm field goes on to cat_search. Sort and order ids are consecutive, because the handlers
// subtract the first id to get the stored value.
enum Field {
    F_LIST = 1,
    F_CONFIRM = 2,
    F_MAIN_MENU = 3,
    F_SORT_FIRST = 4,  // 4..8: sort keys 0..4
    F_SORT_LAST = 8,
    F_ORDER_FIRST = 9,  // 9, 10: ascending, descending
    F_ORDER_LAST = 10,
    F_KEYWORD = 11,
    F_SELECT_ALL = 12,
    F_CLEAR_ALL = 13,
};

// Indexed by SORT_* value, so the order of the texts must follow those constants.
const char* const SORT_LABELS[] = {"File Name", "Description", "File Size", "File Date",
                                   "File Category"};
const char* const ORDER_LABELS[] = {"Assending", "Decending"};

// The fixed width of five lets a smaller number overwrite all digits of a larger one: 12 after
// 1340 is printed with three leading blanks.
void print_totals(int window, int h, const CategoryTotals& t) {
    kit_window_printf_at(window, 36, h - 7, COLOUR_WINDOW, "%5d", t.count);
    kit_window_printf_at(window, 36, h - 6, COLOUR_WINDOW, "%5ld", static_cast<long>(t.files));
}

// The dialog's window with its fixed texts; returns the window.
int open_dialog(int h, int print_mode) {
    int window = 0;
    kit_open_window(1, 1, 80, h, KIT_FRAME_DOUBLE, COLOUR_WINDOW,
                    print_mode ? "Print File Listing Options" : "Search & Copy Options", &window);
    kit_set_window_attr(window, COLOUR_BUTTON);
    kit_print_at(window, 60, 1, COLOUR_HEADING, "SORT FILES BY:");
    kit_print_at(window, 60, 12, COLOUR_HEADING, "Keyword Search");
    kit_print_at(window, 16, h - 7, COLOUR_WINDOW, "Categories Selected");
    kit_print_at(window, 16, h - 6, COLOUR_WINDOW, "Files in Categories");
    kit_print_at(window, 59, h - 8, COLOUR_WINDOW, "ENTER Select Item");
    kit_print_at(window, 59, h - 7, COLOUR_WINDOW, "TAB Switch Window");
    return window;
}

// The fields, in the order the kit draws them.
std::vector<FormField> dialog_fields(int h, int print_mode, CatalogSearch& search) {
    // The list area is h - 9 rows high, the same number of rows the ListView is given in
    // options_dialog; the two must change together.
    std::vector<FormField> f = {
        {.id = F_LIST,
         .kind = FieldKind::HOT_AREA,
         .column = 3,
         .row = 1,
         .width = 55,
         .height = h - 9},
        {.id = F_CONFIRM,
         .column = 6,
         .row = h - 5,
         .label = print_mode ? "F[10] Print Files" : "[F10] Select Files",
         .frame = KIT_FRAME_SINGLE,
         .colour = COLOUR_DEFAULT_BUTTON},
        {.id = F_MAIN_MENU,
         .column = 33,
         .row = h - 5,
         .label = " [ESC] Main Menu ",
         .frame = KIT_FRAME_SINGLE},
    };
    // Key k gets id 4 + k and row 2 + k: SORT_FILE_DATE (3) is id 7 on row 5. The button set at
    // the start is the key kept in the session.
    for (int k = 0; k <= F_SORT_LAST - F_SORT_FIRST; ++k)
        f.push_back({.id = F_SORT_FIRST + k,
                     .kind = FieldKind::RADIO,
                     .column = 60,
                     .row = 2 + k,
                     .label = SORT_LABELS[k],
                     .colour = COLOUR_WINDOW,
                     .text_colour = COLOUR_WINDOW,
                     .group = 1,
                     .set = search.sort_key == k});
    // A group number of its own keeps this choice independent of the sort key's.
    for (int k = 0; k <= F_ORDER_LAST - F_ORDER_FIRST; ++k)
        f.push_back({.id = F_ORDER_FIRST + k,
                     .kind = FieldKind::RADIO,
                     .column = 60,
                     .row = 8 + k,
                     .label = ORDER_LABELS[k],
                     .colour = COLOUR_WINDOW,
                     .text_colour = COLOUR_WINDOW,
                     .group = 2,
                     .set = search.sort_order == k});
    // The field is given the session's own keyword array, not a copy; its 17th byte holds the
    // terminator.
    f.push_back({.id = F_KEYWORD,
                 .kind = FieldKind::INPUT,
                 .column = 60,
                 .row = 13,
                 .text_colour = 0,
                 .width = CAT_KEYWORD_SIZE,
                 .buffer = search.keyword});
    f.push_back({.id = F_SELECT_ALL,
                 .column = 59,
                 .row = h - 5,
                 .label = "[F2] Select All",
                 .colour = COLOUR_WINDOW,
                 .text_colour = COLOUR_WINDOW});
    f.push_back({.id = F_CLEAR_ALL,
                 .column = 59,
                 .row = h - 4,
                 .label = "[F3] Clear All",
                 .colour = COLOUR_WINDOW,
                 .text_colour = COLOUR_WINDOW});
    return f;
}

}  // namespace

int options_dialog(const ScreenState& screen, CatalogSession& s, int print_mode) {
    const int h = screen.bottom_row;
    CatalogSearch& search = s.search;
    // An empty string means not set yet, so the field starts as 16 blanks. A keyword from an
    // earlier run is left as it was.
    if (search.keyword[0] == '\0') {
        std::memset(search.keyword, ' ', CAT_KEYWORD_SIZE);
        search.keyword[CAT_KEYWORD_SIZE] = '\0';
    }
    // The result is ignored: after a failure, whose message has been shown, the dialog works with
    // whatever entries the table holds. This must come before the totals and the list, which both
    // read the table.
    cat_load_categories(s);
    CategoryTotals totals = cat_selected_totals(s);

    const int main_window = open_dialog(h, print_mode);
    int list_window = 0;
    // The interior is 53 columns by h - 9 rows, exactly one category row wide; with h = 25 it
    // shows 16 categories.
    kit_open_window(4, 2, 58, h - 6, KIT_FRAME_DOUBLE, COLOUR_LIST, nullptr, &list_window);
    kit_set_window_flag(list_window, KIT_WINDOW_NO_WRAP);
    ListView list(screen, list_window, cat_category_rows(s), s.category_count, h - 9);
    list.attach_scroll_bar(screen.background_window, 58, 2, h - 6, 56, 1);
    kit_print_glyphs_at(main_window, 3, 0, COLOUR_LIST, "\xb3 Area   #Files Description \xb3");
    list.redraw();

    Form form(main_window, dialog_fields(h, print_mode, search), F_LIST);
    print_totals(main_window, h, totals);
    kit_hide_cursor(main_window);
    memory_gauge(screen);

    form.hot_keys({{KEY_ESC, F_MAIN_MENU},
                   {KEY_F2, F_SELECT_ALL},
                   {KEY_F3, F_CLEAR_ALL},
                   {KEY_F10, F_CONFIRM}});
    form.list({.field = F_LIST, .view = &list, .shows_focus = true, .choose = [&](int item) {
                   // A refused category leaves marks and totals unchanged, so nothing needs
                   // redrawing.
                   if (!cat_toggle_category(s, item, totals)) {
                       kit_beep();  // cannot be selected
                       return false;
                   }
                   // Only the cursor's row changed its mark, so it alone is redrawn, in the bar
                   // colour.
                   list.draw_row(list.cursor(), COLOUR_LIST_BAR);
                   print_totals(main_window, h, totals);
                   return true;
               }});
    form.on(F_CONFIRM, [] { return FormNext::LEAVE; });
    form.on(F_MAIN_MENU, [] { return FormNext::LEAVE; });
    form.on(F_SELECT_ALL, F_CLEAR_ALL, [&](int id) {
        // Every mark may change here, hence the full redraw that follows.
        cat_mark_all(s, id == F_SELECT_ALL ? MARK_SELECTED : MARK_NONE, totals);
        list.redraw();
        form.go_to(F_LIST);
        print_totals(main_window, h, totals);
        return FormNext::STAY;
    });
    form.on(F_SORT_FIRST, F_SORT_LAST, [&](int id) {
        // For example, id 7 gives 7 - 4 = 3, SORT_FILE_DATE.
        search.sort_key = id - F_SORT_FIRST;
        return FormNext::STAY;
    });
    form.on(F_ORDER_FIRST, F_ORDER_LAST, [&](int id) {
        search.sort_order = id - F_ORDER_FIRST;
        return FormNext::STAY;
    });
    const int leaving = form.run(F_MAIN_MENU);

    // Runs before the exit is examined, so leaving by the main menu field also updates the filter.
    // With 3 of 40 categories marked selected_count becomes 3; with all 40 it becomes 0.
    cat_filter_selected(s);
    form.end();
    kit_release_window(list_window);
    kit_release_window(main_window);
    // The search starts only after both windows are released. Its own failure also returns 1, so
    // the caller cannot tell it from a return to the menu.
    if (leaving == F_MAIN_MENU) return 1;
    return cat_search(s);
}
