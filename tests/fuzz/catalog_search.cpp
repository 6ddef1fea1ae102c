// catalog_search.cpp - robustness target for the disc catalogue as the search options dialog
// reads it: arbitrary bytes of install\files.dat (header and records), the five index files and
// install\dir.dat go through the working copy, the category list, the dialog (driven by a script
// of keys in the headless kit), the search it runs on F10, the result list drawn and the printed
// listing.
//
// Input: a 10-byte head, then files.dat, the index bytes, dir.dat and the key script:
//   0     flags: 1 files.dat present, 2 dir.dat present, 4 index files present, 8 index k3 cut
//         to its first half, 16 the printed listing too, 32 the dialog in print mode
//   2, 4, 6, 8  lengths of files.dat, the index bytes (written to files.k1 .. files.k5, each
//         one rotated by two bytes more than the one before), dir.dat, the key script
//         (little-endian words)
// Each byte of the script is one key of KEYS (by its value modulo the table's size); F10 and
// Escape follow the script.
//
// Invariants, for every input:
// - nothing crashes, nothing hangs (a dialog that ignores Escape stops the headless kit);
// - a result list holds at most 10,000 record numbers, each one of the catalogue's 1..N, and
//   every entry passes the filters: a selected category's code, the keyword in the record;
// - the disc is never changed, and nothing on drive C but the run's own working directory.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "catalog/catalog.h"
#include "catalog/catalog_ui.h"
#include "dos/far_heap.h"
#include "fuzz_support.h"
#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "screen/screen.h"
#include "screen/state.h"

namespace fs = std::filesystem;

namespace {

// The screen state the screens under test run in.
ScreenState screen;


constexpr uint8_t HAS_CATALOG = 1, HAS_DIR = 2, HAS_INDEX = 4, CUT_K3 = 8, LISTING = 16,
                  PRINT_MODE = 32;
constexpr size_t HEAD = 10;

const int KEYS[] = {KEY_ENTER, KEY_DOWN, KEY_UP,   KEY_PGDN, KEY_PGUP, KEY_END, KEY_HOME,
                    KEY_F2,    KEY_F3,   KEY_TAB,  KEY_SHIFT_TAB,      KEY_SPACE, 'a', 'E',
                    'Z',       '*',      '?',      '\\',     ' ',      '1',     KEY_F10};

std::string g_root;
CatalogSession g_session;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Tree = std::map<std::string, std::string>;

Tree snapshot(const std::string& dir) {
    Tree t;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec))
        t[it->path().string()] = it->is_directory(ec) ? "/" : slurp(it->path().string());
    return t;
}

uint16_t word_at(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

bool selected(const CatalogSearch& search, const char* code) {
    for (int i = 0; i < search.selected_count; ++i)
        if (std::memcmp(search.selected_codes[i], code, 8) == 0) return true;
    return false;
}

bool holds(const CatalogEntry& e, const char* word, size_t n) {
    const char* rec = reinterpret_cast<const char*>(&e);
    for (size_t off = 0; off + n <= sizeof e; ++off)
        if (std::memcmp(rec + off, word, n) == 0) return true;
    return false;
}

void check_results(const CatalogSession& s) {
    const ResultList& r = s.results;
    FUZZ_CHECK(r.count >= 0 && r.count <= MAX_RESULTS, "%d results", r.count);
    size_t len = CAT_KEYWORD_SIZE;
    while (len > 0 && (s.search.keyword[len - 1] == ' ' || s.search.keyword[len - 1] == 0)) --len;
    for (int i = 0; i < r.count; ++i) {
        const int n = r.items[i];
        FUZZ_CHECK(n >= 1 && n <= s.header.count, "result %d is record %d of %d", i, n,
                   int(s.header.count));
        if (len == 0 && s.search.selected_count == 0) continue;
        CatalogEntry e;
        FUZZ_CHECK(cat_read_entry(s, n, &e) == 0, "result %d (record %d) cannot be read", i, n);
        if (s.search.selected_count > 0)
            FUZZ_CHECK(selected(s.search, e.category), "record %d of a category not selected", n);
        if (len > 0) {
            cat_upcase(e.description, static_cast<int>(sizeof e.description));
            FUZZ_CHECK(holds(e, s.search.keyword, len), "record %d without the keyword", n);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_root = fuzz::temp_dir("catalog");
    fs::create_directories(g_root + "/disc/install");
    fs::create_directories(g_root + "/c");
    host_init();
    host_set_drive('D', (g_root + "/disc").c_str());
    host_set_read_only('D', true);
    host_set_drive('C', (g_root + "/c").c_str());
    host_set_current_drive(4);
    host_set_verify(false);
    far_set_budget(FAR_DEFAULT_BUDGET_KB * 1024);
    std::strcpy(screen.settings.catalog_copy_path, "C:\\FILES.DAT");
    // As the program does: the working copy lives in a directory of this run's own.
    host_run_file(screen.settings.catalog_copy_path);
    kit_headless_select();
    if (kit_init() != KIT_OK) {
        std::fprintf(stderr, "the headless kit did not start\n");
        std::abort();
    }
    screen.background_window = 0;
    kit_open_window(1, 1, 80, 25, 0, 0x17, "", &screen.background_window);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t head[HEAD] = {};
    std::memcpy(head, data, size < HEAD ? size : HEAD);
    size_t at = size < HEAD ? size : HEAD;
    std::string part[4];
    for (int i = 0; i < 4; ++i) {
        size_t n = word_at(head + 2 + 2 * i);
        if (n > size - at) n = size - at;
        part[i].assign(reinterpret_cast<const char*>(data + at), n);
        at += n;
    }
    const std::string install = g_root + "/disc/install/";
    std::error_code ec;
    fs::remove_all(install, ec);
    fs::create_directories(install);
    if (head[0] & HAS_CATALOG) fuzz::write_file(install + "files.dat", part[0]);
    if (head[0] & HAS_DIR) fuzz::write_file(install + "dir.dat", part[2]);
    if (head[0] & HAS_INDEX)
        for (int k = 1; k <= 5; ++k) {
            std::string bytes = part[1];
            if (!bytes.empty()) {
                const size_t by = (2 * size_t(k - 1)) % bytes.size();
                bytes = bytes.substr(by) + bytes.substr(0, by);
            }
            if (k == 3 && (head[0] & CUT_K3)) bytes.resize(bytes.size() / 2);
            fuzz::write_file(install + "files.k" + std::to_string(k), bytes);
        }
    const Tree disc = snapshot(g_root + "/disc");

    kit_headless_clear_queue();
    g_session.search = CatalogSearch{};
    g_session.results.count = 0;
    if (cat_open_catalog(screen, g_session) == 0) {
        for (unsigned char b : part[3]) kit_headless_push_key(KEYS[b % (sizeof KEYS / sizeof KEYS[0])]);
        kit_headless_push_key(KEY_F10);
        kit_headless_push_key(KEY_ESC);
        if (options_dialog(screen, g_session, (head[0] & PRINT_MODE) ? 1 : 0) == 0) {
            check_results(g_session);
            int window = 0;
            kit_open_window(2, 2, 79, 22, 1, 0x17, "", &window);
            const ResultRows rows{&g_session, RESULT_ALL_FIELDS};
            ListView(screen, window, cat_result_rows(rows), g_session.results.count, 19).redraw();
            kit_close_window(window);
            if (head[0] & LISTING) (void)cat_listing_bytes(g_session);
        }
    }
    cat_close_catalog(g_session);
    cat_free_categories(g_session);
    kit_headless_clear_queue();
    // Only the run's own directory (the working copy) may be on drive C.
    for (const auto& [path, bytes] : snapshot(g_root + "/c"))
        FUZZ_CHECK(path.find("/.bmc-run-") != std::string::npos, "%s is left behind", path.c_str());
    FUZZ_CHECK(snapshot(g_root + "/disc") == disc, "the disc changed");
    return 0;
}
