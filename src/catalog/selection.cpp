// Choosing categories: the marks of the category list, their totals and the
// search options' category filter (the options dialog's work, without a
// screen).
#include <cstring>

#include "catalog/catalog.h"

namespace {

// The count is a four-character number at offset 10 of the entry's text, which starts with the
// 8-byte category code.
int32_t file_count(const CategoryEntry* e) {
    return cat_parse_number(e->text + 10, 4);
}

}  // namespace

CategoryTotals cat_selected_totals(const CatalogSession& s) {
    CategoryTotals t;
    for (int i = 0; i < s.category_count; ++i)
        if (s.categories[i]->mark == MARK_SELECTED) {
            ++t.count;
            t.files += file_count(s.categories[i]);
        }
    return t;
}

// Builds t afresh, so its earlier contents do not matter.
void cat_mark_all(CatalogSession& s, unsigned char mark, CategoryTotals& t) {
    t = CategoryTotals{};
    for (int i = 0; i < s.category_count; ++i) {
        s.categories[i]->mark = mark;
        if (mark == MARK_SELECTED) {
            ++t.count;
            t.files += file_count(s.categories[i]);
        }
    }
}

// Adjusts t by this one entry instead of recounting, so t must already agree with the marks. An
// entry with any other mark is refused, mark and totals unchanged.
bool cat_toggle_category(CatalogSession& s, int i, CategoryTotals& t) {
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
        return false;
    }
    return true;
}

void cat_filter_selected(CatalogSession& s) {
    CatalogSearch& search = s.search;
    int n = 0;
    for (int i = 0; i < s.category_count; ++i) {
        if (s.categories[i]->mark != MARK_SELECTED) continue;
        // Blanks go in first, so byte 8 stays blank between the code and the terminator.
        std::memset(search.selected_codes[n], ' ', sizeof search.selected_codes[n]);
        std::memcpy(search.selected_codes[n], s.categories[i]->text, 8);
        search.selected_codes[n][9] = '\0';
        ++n;
    }
    // A count of 0 makes cat_build_results skip the category test, so marking all acts like
    // marking none: of 12 categories, 12 marks store 0, 5 store 5.
    search.selected_count = n == s.category_count ? 0 : n;
}
