// The rows of the catalogue's lists: the category list and the result list.
#include <cstring>

#include "catalog/catalog.h"

namespace {

constexpr int ROW_TERMINATOR = 76;  // a result row ends here

void fill_categories(const void* user, int item, char* row) {
    cat_fill_category_row(*static_cast<const CatalogSession*>(user), item, row);
    row[53] = '\0';
}

void fill_results(const void* user, int item, char* row) {
    const ResultRows& rows = *static_cast<const ResultRows*>(user);
    const CatalogSession* s = rows.session;
    CatalogEntry r;
    std::memset(&r, ' ', sizeof r);
    const bool listed = s != nullptr && item >= 0 && item < s->results.count;
    if (listed) cat_read_entry(*s, s->results.items[item], &r);  // unreadable: blanks
    row[0] = static_cast<char>(listed && s->marks != nullptr ? s->marks[item] : MARK_NONE);
    if (rows.layout == RESULT_ALL_FIELDS) {
        std::memcpy(row + 2, r.category, 8);
        std::memcpy(row + RESULT_ROW_NAME_ALL_FIELDS, r.name, 12);
        std::memcpy(row + 24, r.size, 8);
        std::memcpy(row + 33, r.date, 8);
        std::memcpy(row + 42, r.description, 34);
    } else {
        std::memcpy(row + RESULT_ROW_NAME_FILE_DESC, r.name, 12);
        std::memcpy(row + 15, r.description, 60);
    }
    // A NUL byte in a damaged record would end the row's string there and
    // hide the rest of the row: it shows as a blank.
    for (int i = 1; i < ROW_TERMINATOR; ++i)
        if (row[i] == '\0') row[i] = ' ';
    row[ROW_TERMINATOR] = '\0';
    std::memcpy(row + RESULT_ROW_SIZE, r.size, 8);  // kept behind the terminator for the totals
}

}  // namespace

void cat_fill_category_row(const CatalogSession& s, int item, char* row) {
    const CategoryEntry* e = item >= 0 && item < s.category_count ? s.categories[item] : nullptr;
    if (e != nullptr) std::memcpy(row, e, 52);
}

ListSource cat_category_rows(const CatalogSession& s) {
    return {fill_categories, &s, 0};
}

ListSource cat_result_rows(const ResultRows& rows) {
    return {fill_results, &rows, MARK_DONE};
}
