// Building the result list from an index file and the current filters.
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/catalog_ui.h"
#include "host/host.h"
#include "screen/screen.h"

namespace {

bool category_selected(const CatalogSearch& search, const char* code) {
    for (int i = 0; i < search.selected_count; ++i) {
        const char* sel = search.selected_codes[i];
        if (sel[0] == code[0] && std::memcmp(sel, code, 8) == 0) return true;
    }
    return false;
}

bool record_holds(const CatalogEntry& record, const char* word, int len) {
    const char* rec = reinterpret_cast<const char*>(&record);
    for (int off = 0; off + len <= CATALOG_ENTRY_SIZE; ++off)
        if (std::memcmp(rec + off, word, static_cast<size_t>(len)) == 0) return true;
    return false;
}

}  // namespace

int cat_build_results(CatalogSession& s, const uint16_t* index, int n, CatProgressFn progress,
                      void* user) {
    CatalogSearch& search = s.search;
    char* keyword = search.keyword;
    int len = CAT_KEYWORD_SIZE;
    while (len > 0 && (keyword[len - 1] == ' ' || keyword[len - 1] == '\0')) --len;
    cat_upcase(keyword, CAT_KEYWORD_SIZE);

    const bool filtered = len > 0 || search.selected_count > 0;
    const bool descending = search.sort_order == ORDER_DESCENDING;
    // Records past the end of a catalogue cut short are left out whether
    // or not they would have been read.
    const int records = s.readable < s.header.count ? s.readable : s.header.count;
    bool progress_open = false;
    int cut = 0;
    ResultList& results = s.results;
    results.count = 0;
    CatalogEntry record;

    // Descending order is the index read from its end, so that a list cut at
    // MAX_RESULTS holds the entries shown first either way.
    for (int k = 0; k < n; ++k) {
        const int r = index[descending ? n - 1 - k : k];
        if (r < 1 || r > records) continue;
        if (filtered) {
            if (progress != nullptr) {
                if (!progress_open) {
                    progress(-1, n, user);
                    progress_open = true;
                }
                if (k % 100 == 0) progress(k, n, user);
            }
            if (cat_read_entry(s, r, &record) != 0) continue;
            if (search.selected_count > 0 && !category_selected(search, record.category)) continue;
            if (len > 0) {
                cat_upcase(record.description, static_cast<int>(sizeof record.description));
                if (!record_holds(record, keyword, len)) continue;
            }
        }
        if (results.count == MAX_RESULTS) {
            cut = 1;
            break;
        }
        results.items[results.count++] = static_cast<uint16_t>(r);
    }
    if (progress_open) progress(-2, n, user);
    return cut;
}

int cat_search(CatalogSession& s) {
    char name[] = "install\\files.k1";
    name[sizeof name - 2] = static_cast<char>('1' + s.search.sort_key);

    HostFile f;
    const int e =
        cat_is_device(name) ? DOS_ACCESS_DENIED : host_file_open(name, HOST_READ, false, &f);
    if (e != 0) {
        cat_message("Error %d opening %s", e, name);
        return 1;
    }
    const int n = s.header.count;
    const size_t bytes = static_cast<size_t>(n) * 2;
    // The index array comes from the program's heap, so that a small budget
    // shows "Out of memory" rather than failing somewhere else.
    auto* index = static_cast<uint16_t*>(far_alloc(bytes));
    if (index == nullptr) {
        host_file_close(&f);
        cat_message("Out of memory");
        return 1;
    }
    size_t got = 0;
    const int re = n > 0 ? host_file_read_at(f, 0, index, bytes, &got) : 0;
    host_file_close(&f);
    if (got < bytes) {
        cat_message("Error %d reading %s (%d)\n", re, name, static_cast<int>(got));
        far_free(index);
        return 1;
    }
    // Little-endian record numbers, converted in place.
    auto* raw = reinterpret_cast<unsigned char*>(index);
    for (int k = 0; k < n; ++k)
        index[k] = static_cast<uint16_t>(raw[2 * k] | (raw[2 * k + 1] << 8));

    int progress_window = 0;
    const int cut = cat_build_results(s, index, n, cat_show_progress, &progress_window);
    far_free(index);
    if (cut)
        cat_message("More than %d files found: only the first %d are listed", MAX_RESULTS,
                    MAX_RESULTS);
    return 0;
}
