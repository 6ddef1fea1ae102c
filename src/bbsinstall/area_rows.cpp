// The rows of the mapping screen's list.
#include "bbsinstall/area_rows.h"

namespace {

void fill_area_row(const void* user, int item, char* row) {
    const AreaRows& a = *static_cast<const AreaRows*>(user);
    cat_fill_category_row(*a.session, item, row);
    // An item outside 0 .. category_count - 1 gives a null entry, so the area lookup below is
    // skipped.
    const CategoryEntry* e =
        item >= 0 && item < a.session->category_count ? a.session->categories[item] : nullptr;
    row[52] = ' ';
    if (e != nullptr && e->area >= 0 && e->area < static_cast<int>(a.targets->size()))
        list_copy_tail(row + 52, (*a.targets)[static_cast<size_t>(e->area)].path.c_str(), 24);
    // 52 + 24 = 76: the zero follows the path column, so `row` needs at least 77 bytes.
    row[76] = '\0';
}

}  // namespace

// The address of `rows` comes back to fill_area_row as `user`.
ListSource bbs_area_rows(const AreaRows& rows) {
    return {fill_area_row, &rows, 0};
}
