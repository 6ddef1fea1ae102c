// unzip_listing.cpp - robustness target for the extractor's listing as the copy dialog reads it
// back: the unzip run of the marked files (copy_run with unzip on) runs a stand-in extractor
// (fake_extractor) that prints the input's bytes as its listing of the archive ("-v") and of
// the extraction ("-d") and ends with the input's exit statuses; the dialog reads the listing
// back for entries that would overwrite a file or need a floppy disk, and its last line for
// the extractor's own failure.
//
// Input: a 5-byte head, the "-v" listing, then the "-d" listing:
//   0     flags: 1 unzip to the diskette drive A (no listing check), 2 a file README.TXT and
//         a directory SUB already in the destination, 4 the second file marked too
//   1, 2  exit status of the "-v" run and of the "-d" run
//   3     length of the "-v" listing (little-endian word)
//
// Invariants, for every input:
// - nothing crashes, nothing hangs;
// - nothing on the disc, in the destination or elsewhere on the drives changes (the stand-in
//   extracts nothing), and the listing file is gone after the run;
// - every mark ends as it began or done ('*'); the counts after the run are the marks still
//   set; a file is done only when its "-d" run ended with status 0 and its listing check passed
//   (no entry found where a file exists, no volume-label entry, no "PKUNZIP: " last line).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "catalog/catalog.h"
#include "copy/copy.h"
#include "copy/copy_internal.h"
#include "dos/far_heap.h"
#include "fuzz_support.h"
#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "screen/screen.h"
#include "screen/state.h"

#ifndef FAKE_EXTRACTOR_PATH
#error FAKE_EXTRACTOR_PATH must name the stand-in extractor
#endif

namespace fs = std::filesystem;

namespace {

// The screen state the screens under test run in.
ScreenState screen;


constexpr uint8_t TO_DISKETTE = 1, EXISTING = 2, TWO_MARKED = 4;
constexpr size_t HEAD = 5;

std::string g_root;
std::string g_fake;  // the stand-in's directory of listings
CatalogSession g_session;
CopyDialog dialog;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using Tree = std::map<std::string, std::string>;

Tree snapshot(const std::string& dir) {
    Tree t;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string p = it->path().string();
        if (p.rfind(g_fake, 0) == 0) continue;
        t[p] = it->is_directory(ec) ? "/" : slurp(p);
    }
    return t;
}

std::string record(const char* category, const char* name, const char* size) {
    std::string r = " ";
    auto field = [&r](const char* s, size_t w) {
        std::string f(s);
        f.resize(w, ' ');
        r += f;
    };
    field(category, 8);
    field(name, 12);
    field(size, 8);
    field("01-02-93", 8);
    field("An archive", 60);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_root = fuzz::temp_dir("unzip");
    g_fake = g_root + "/listings";
    for (const char* d : {"/disc/install", "/disc/GAMES", "/c", "/a", "/listings"})
        fs::create_directories(g_root + d);
    std::string cat(13, '\0');
    cat[0] = 2;
    cat[8] = 4;
    cat[9] = 96;
    cat[11] = 13;
    cat += record("GAMES", "ONE.ZIP", "100") + record("GAMES", "TWO.ZIP", "2000");
    fuzz::write_file(g_root + "/disc/install/files.dat", cat);
    fuzz::write_file(g_root + "/disc/GAMES/ONE.ZIP", "PK one");
    fuzz::write_file(g_root + "/disc/GAMES/TWO.ZIP", "PK two");
    setenv("BMC_FUZZ_EXTRACTOR_DIR", g_fake.c_str(), 1);
    setenv("BMC_PKUNZIP", FAKE_EXTRACTOR_PATH, 1);
    host_init();
    host_set_drive('D', (g_root + "/disc").c_str());
    host_set_read_only('D', true);
    host_set_drive('C', (g_root + "/c").c_str());
    host_set_drive('A', (g_root + "/a").c_str());
    host_set_current_drive(4);
    host_set_verify(false);
    far_set_budget(FAR_DEFAULT_BUDGET_KB * 1024);
    std::strcpy(screen.settings.catalog_copy_path, "C:\\FILES.DAT");
    screen.settings.cdrom_drive = 'D';
    kit_headless_select();
    if (kit_init() != KIT_OK) {
        std::fprintf(stderr, "the headless kit did not start\n");
        std::abort();
    }
    screen.background_window = 0;
    kit_open_window(1, 1, 80, 25, 0, 0x17, "", &screen.background_window);
    if (cat_open(g_session, "D:\\install\\files.dat") != 0) {
        std::fprintf(stderr, "the catalogue did not open\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t head[HEAD] = {};
    std::memcpy(head, data, size < HEAD ? size : HEAD);
    size_t at = size < HEAD ? size : HEAD;
    size_t nv = size_t(head[3] | head[4] << 8);
    if (nv > size - at) nv = size - at;
    fuzz::write_file(g_fake + "/v", std::string(reinterpret_cast<const char*>(data + at), nv));
    fuzz::write_file(g_fake + "/d",
                     std::string(reinterpret_cast<const char*>(data + at + nv), size - at - nv));
    fuzz::write_file(g_fake + "/v.rc", std::string(1, char(head[1])));
    fuzz::write_file(g_fake + "/d.rc", std::string(1, char(head[2])));

    std::error_code ec;
    fs::remove_all(g_root + "/c/OUT", ec);
    fs::create_directories(g_root + "/c/OUT");
    if (head[0] & EXISTING) {
        fuzz::write_file(g_root + "/c/OUT/README.TXT", "already here");
        fs::create_directories(g_root + "/c/OUT/SUB");
    }
    const Tree before = snapshot(g_root);

    unsigned char marks[2] = {MARK_SELECTED, (head[0] & TWO_MARKED) ? MARK_SELECTED : MARK_NONE};
    g_session.marks = marks;
    g_session.results.count = 2;
    g_session.results.items[0] = 1;
    g_session.results.items[1] = 2;
    // Every message box is answered: Enter for the first few, then Escape as the queue runs dry
    // (a fresh event also tells the headless kit that this input's screens are new ones).
    kit_headless_clear_queue();
    for (int i = 0; i < 4; ++i) kit_headless_push_key(KEY_ENTER);
    int16_t files = 0;
    int64_t bytes = 0;
    const std::string work = (head[0] & TO_DISKETTE) ? "A:\\" : "C:\\OUT\\";
    copy_run(screen, g_session, dialog, work, true, files, bytes);
    g_session.marks = nullptr;
    kit_headless_clear_queue();

    const Tree after = snapshot(g_root);
    for (const auto& [path, b] : after) {
        auto it = before.find(path);
        FUZZ_CHECK(it != before.end() && it->second == b, "%s was made or changed", path.c_str());
    }
    FUZZ_CHECK(after.size() == before.size(), "a file went away");

    int16_t still = 0;
    int64_t still_bytes = 0;
    const int64_t sizes[2] = {100, 2000};
    for (int i = 0; i < 2; ++i) {
        FUZZ_CHECK(marks[i] == MARK_DONE || marks[i] == (i == 1 && !(head[0] & TWO_MARKED)
                                                             ? MARK_NONE
                                                             : MARK_SELECTED),
                   "mark %d is %02X", i, marks[i]);
        if (marks[i] == MARK_DONE) FUZZ_CHECK(head[2] == 0, "done after status %d", head[2]);
        if (marks[i] == MARK_SELECTED) {
            ++still;
            still_bytes += sizes[i];
        }
    }
    FUZZ_CHECK(files == still && bytes == still_bytes, "counts %d/%lld for %d/%lld", files,
               static_cast<long long>(bytes), still, static_cast<long long>(still_bytes));
    return 0;
}
