// install_files.cpp - robustness target for the BBS install's readers of the Wildcat!
// installation's own files (FILEAREA.DAT, MAKEWILD.DAT, BADKEYS.LST) and the install run over
// what they name: arbitrary bytes of the three files go through wc_read_install, the noise
// list, the keyword extraction and the record and keys of a few catalogue entries; when the
// installation reads, a real install run copies the disc's files into the areas it names and
// registers them in a fresh ALLFILES pair.
//
// Input: an 8-byte head, the three files, then catalogue entries (97 bytes each, at most 4;
// a short last one is padded with blanks):
//   0     flags: 1 FILEAREA.DAT present, 2 MAKEWILD.DAT present, 4 BADKEYS.LST present,
//         8 run the install, 16 overwrite, 32 empty-file mode, 64 a second run after the first,
//         128 back up ALLFILES first
//   1     assignment: two bits per category (GAMES, UTIL, the first entry's own code):
//         area 0, 1, 2, or 3 = not assigned
//   2, 4, 6  lengths of FILEAREA.DAT, MAKEWILD.DAT and BADKEYS.LST (little-endian words)
//
// Invariants, for every input:
// - nothing crashes, nothing hangs;
// - an installation that reads has a data directory of 1..79 bytes, none of them a blank or a
//   control byte, at most 500 targets with a 53-character line each and a path without zero
//   bytes; one that does not read has a message and no targets;
// - the noise list is well formed (entries of 1..127 upper-case bytes, none ending in a
//   control byte, then a zero byte) and every keyword is 2..10 bytes without a delimiter or a
//   lower-case letter; every key fits its index;
// - the disc stays byte for byte as it was (no file changed, none added or removed);
// - the installation's own files are changed only by the engine: FILEAREA.DAT, MAKEWILD.DAT and
//   BADKEYS.LST never, ALLFILES.* only as a pair that checks clean after the run (and not at
//   all by a run that was refused), ALLBACK.* only as a backup that checks clean;
// - nothing is created or changed outside the directories of the installation's targets and its
//   data directory; in the data directory only the engine's files, the backup and the list of
//   old copies (which is gone again after the run); in an area only files of the catalogue's
//   names; no working file is left anywhere.
// The disc holds files named as the installation's own (ALLFILES.DAT, FILEAREA.DAT), so that an
// area that is the data directory or the location would be caught overwriting them.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbsinstall/bbsinstall.h"
#include "bbsinstall/wildcat.h"
#include "fuzz_support.h"
#include "host/host.h"
#include "isam/check.h"
#include "isam/isam.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t HAS_AREAS = 1, HAS_MAKEWILD = 2, HAS_BADKEYS = 4, RUN = 8, OVERWRITE = 16,
                  EMPTY_FILES = 32, SECOND_RUN = 64, BACKUP = 128;
constexpr size_t HEAD = 8;
constexpr int MAX_ENTRIES = 4;
const char* const LOCATION = "W:\\WC";

std::string g_root;     // D = g_root/disc, W = g_root/w
std::string g_pair[2];  // a fresh ALLFILES.DAT / .IX

using Tree = std::map<std::string, std::string>;  // host path -> bytes ("/" for a directory)

void snapshot(const std::string& dir, Tree* out) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const std::string p = it->path().string();
        if (it->is_directory(ec)) {
            (*out)[p] = "/";
        } else {
            std::ifstream in(p, std::ios::binary);
            (*out)[p].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool is_delimiter(unsigned char c) {
    return c == ' ' || c == '.' || c == '?' || c == ',' || c >= 0x80;
}

void check_noise_list(const NoiseList& list) {
    FUZZ_CHECK(!list.data.empty() && list.data.back() == 0, "the list has no end");
    size_t at = 0;
    while (list.data[at] != 0) {
        const size_t n = list.data[at];
        FUZZ_CHECK(n <= size_t(BADKEYS_LINE_MAX), "entry of %zu bytes", n);
        FUZZ_CHECK(at + 1 + n < list.data.size(), "entry past the end");
        FUZZ_CHECK(list.data[at + n] >= 0x20, "entry ends in a control byte");
        for (size_t i = 1; i <= n; ++i)
            FUZZ_CHECK(!(list.data[at + i] >= 'a' && list.data[at + i] <= 'z'), "lower case entry");
        at += 1 + n;
    }
}

// `counted`: the keywords with their length bytes; `plain`: the same description's keywords
// without them (the characters from the slot's first byte, zero bytes after).
void check_keywords(const uint8_t* counted, const uint8_t* plain) {
    bool ended = false;
    for (int k = 0; k < WC_KEYWORDS; ++k) {
        const uint8_t* slot = counted + WC_KEYWORD_SLOT * k;
        const uint8_t* bare = plain + WC_KEYWORD_SLOT * k;
        const int n = slot[0];
        for (int i = n; i < WC_KEYWORD_SLOT; ++i)
            FUZZ_CHECK(bare[i] == 0, "byte %d of plain keyword %d", i, k);
        FUZZ_CHECK(std::memcmp(slot + 1, bare, size_t(n)) == 0, "keyword %d differs", k);
        if (n == 0) {
            ended = true;
            continue;
        }
        FUZZ_CHECK(!ended, "keyword %d after an empty slot", k);
        FUZZ_CHECK(n >= 2 && n <= WC_KEYWORD_MAX, "keyword of %d bytes", n);
        for (int i = 1; i <= n; ++i) {
            FUZZ_CHECK(!is_delimiter(slot[i]), "delimiter in keyword %d", k);
            FUZZ_CHECK(!(slot[i] >= 'a' && slot[i] <= 'z'), "lower case in keyword %d", k);
        }
    }
}

void check_install(int rc, const WildcatInstall& wc, const std::string& message) {
    if (rc != 0) {
        FUZZ_CHECK(!message.empty(), "refused without a message (%d)", rc);
        FUZZ_CHECK(wc.targets.empty(), "refused with %zu targets", wc.targets.size());
        return;
    }
    FUZZ_CHECK(!wc.data_dir.empty() && wc.data_dir.size() <= size_t(WC_DATA_DIR_MAX) + 1,
               "data directory of %zu bytes", wc.data_dir.size());
    FUZZ_CHECK(wc.data_dir.back() == '\\' || wc.data_dir.back() == '/', "data directory without its back-slash");
    for (unsigned char c : wc.data_dir) FUZZ_CHECK(c > ' ', "byte %02X in the data directory", c);
    FUZZ_CHECK(wc.targets.size() <= size_t(MAX_AREA_TARGETS), "%zu targets", wc.targets.size());
    for (const FileAreaTarget& t : wc.targets) {
        FUZZ_CHECK(std::strlen(t.display) == size_t(TARGET_DISPLAY_SIZE - 1), "display line");
        FUZZ_CHECK(t.path.find('\0') == std::string::npos, "zero byte in a target path");
        FUZZ_CHECK(!t.path.empty() && t.path.size() <= size_t(FILEAREA_DIR_MAX) + 1, "target path");
        FUZZ_CHECK(t.path.back() == '\\' || t.path.back() == '/', "target path without its back-slash");
    }
}

struct Said {
    std::vector<std::string> messages;
};

InstallReporter reporter(Said* said) {
    InstallReporter r;
    r.message = [](const char* t, void* u) { static_cast<Said*>(u)->messages.push_back(t); };
    r.copy = install_copy_plain;
    r.user = said;
    return r;
}

// The host directory the names the run makes from a target's path (path + file name) land
// in, "" when it does not resolve.  A path without its closing back-slash is a prefix of the
// names, as the run uses it.
std::string host_dir_of(const std::string& dos) {
    HostPath p;
    if (host_resolve((dos + "X").c_str(), &p) != 0) return "";
    return fs::path(p.host).parent_path().lexically_normal().string();
}

void one_run(const WildcatInstall& wc, const std::vector<CatalogEntry>& entries, uint8_t flags,
             uint8_t assign) {
    std::vector<CategoryEntry> cats;
    const char* codes[3] = {"GAMES", "UTIL", nullptr};
    char own[9] = {};
    if (!entries.empty()) std::memcpy(own, entries[0].category, 8);
    codes[2] = own;
    for (int i = 0; i < 3; ++i) {
        CategoryEntry c;
        std::memset(&c, ' ', sizeof c);
        c.terminator = 0;
        std::memcpy(c.text, codes[i], std::min<size_t>(std::strlen(codes[i]), 8));
        const int a = (assign >> (2 * i)) & 3;
        c.mark = a == 3 ? MARK_NONE : MARK_SELECTED;
        c.area = static_cast<int16_t>(a == 3 ? -1 : a);
        cats.push_back(c);
    }
    std::vector<const CategoryEntry*> pointers;
    for (const CategoryEntry& c : cats) pointers.push_back(&c);
    InstallCatalog cat;
    cat.count = static_cast<int>(entries.size());
    cat.read = [](int n, CatalogEntry* out, void* u) {
        const auto* v = static_cast<const std::vector<CatalogEntry>*>(u);
        if (n < 1 || n > static_cast<int>(v->size())) return -1;
        *out = (*v)[static_cast<size_t>(n - 1)];
        return 0;
    };
    cat.user = const_cast<std::vector<CatalogEntry>*>(&entries);
    cat.categories = pointers.data();
    cat.category_count = 3;

    InstallOptions opt;
    opt.overwrite = (flags & OVERWRITE) != 0;
    opt.empty_files = (flags & EMPTY_FILES) != 0;
    opt.backup = (flags & BACKUP) != 0;

    // Where the run may write: the targets' directories and the data directory.
    std::set<std::string> allowed;
    for (const FileAreaTarget& t : wc.targets) {
        const std::string d = host_dir_of(t.path);
        if (!d.empty()) allowed.insert(d);
    }
    std::string data_host;
    {
        HostPath p;
        if (host_resolve((wc.data_dir + "ALLFILES.DAT").c_str(), &p) == 0) {
            data_host = fs::path(p.host).parent_path().lexically_normal().string();
            allowed.insert(data_host);
        }
    }
    // The catalogue's names, as the run appends them to an area's directory.
    std::set<std::string> names;
    for (const CatalogEntry& e : entries) {
        std::string n(e.name, 12);
        n.erase(n.find_last_not_of(' ') + 1);
        n.resize(std::strlen(n.c_str()));  // as a C string: what stands before a zero byte
        names.insert(n);
    }
    const std::set<std::string> engine_files = {"ALLFILES.DAT", "ALLFILES.IX", "ALLFILES.DIA",
                                                "ALLBACK.DAT",  "ALLBACK.IX",  "BMCOLD.LST"};
    auto checks_clean = [](const std::string& base, const char* what) {
        IsamCheckReport report;
        FUZZ_CHECK(isam_check_files(base, &report, 4), "%s does not check clean: %s", what,
                   report.problems.empty() ? "?" : report.problems[0].c_str());
    };
    Tree before;
    snapshot(g_root, &before);
    const int runs = (flags & SECOND_RUN) ? 2 : 1;
    bool opened = false;
    for (int i = 0; i < runs; ++i) {
        Said said;
        InstallCounts counts;
        bbs_install_run(cat, wc, opt, reporter(&said), &counts);
        opened = opened || counts.opened;
        if (counts.opened && !data_host.empty() && fs::exists(data_host + "/ALLFILES.DAT"))
            checks_clean(data_host + "/ALLFILES", "ALLFILES");
    }
    Tree after;
    snapshot(g_root, &after);
    const std::string disc = g_root + "/disc";
    for (const auto& [path, bytes] : after) {
        auto it = before.find(path);
        const bool on_disc = path.rfind(disc + "/", 0) == 0;
        FUZZ_CHECK(!on_disc || (it != before.end() && it->second == bytes), "the disc changed at %s",
                   path.c_str());
        const std::string name = fs::path(path).filename().string();
        FUZZ_CHECK(name.rfind(".BMC", 0) != 0, "a working file is left: %s", path.c_str());
        if (it != before.end() && it->second == bytes) continue;
        if (bytes == "/") continue;  // no directory is made, but one found is no harm
        const std::string dir = fs::path(path).parent_path().lexically_normal().string();
        FUZZ_CHECK(allowed.count(dir) == 1, "the run wrote %s", path.c_str());
        FUZZ_CHECK(dir != g_root + "/w/WC", "the run wrote into the location: %s", path.c_str());
        if (dir == data_host) {
            FUZZ_CHECK(engine_files.count(name) == 1, "the run wrote %s beside ALLFILES", path.c_str());
            FUZZ_CHECK(name != "BMCOLD.LST", "the list of old copies is left: %s", path.c_str());
            FUZZ_CHECK(opened, "a run that was refused changed %s", path.c_str());
            if (name == "ALLBACK.DAT") checks_clean(data_host + "/ALLBACK", "ALLBACK");
            continue;
        }
        FUZZ_CHECK(names.count(name) == 1, "the run wrote %s, no file of the catalogue", path.c_str());
    }
    for (const auto& [path, bytes] : before)
        if (path.rfind(disc + "/", 0) == 0)
            FUZZ_CHECK(after.count(path) == 1, "the disc lost %s", path.c_str());
}

void reset_installation() {
    std::error_code ec;
    fs::remove_all(g_root + "/w", ec);
    for (const char* d : {"/w/WC/DATA", "/w/WC/FILES/GAMES", "/w/WC/FILES/UTIL", "/w/WC/FILES/NEW"})
        fs::create_directories(g_root + d);
    fuzz::write_file(g_root + "/w/WC/DATA/ALLFILES.DAT", g_pair[0]);
    fuzz::write_file(g_root + "/w/WC/DATA/ALLFILES.IX", g_pair[1]);
}

uint16_t word_at(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_root = fuzz::temp_dir("install");
    fs::create_directories(g_root + "/disc/GAMES");
    fs::create_directories(g_root + "/disc/UTIL");
    fuzz::write_file(g_root + "/disc/GAMES/CHESS.ZIP", "chess");
    fuzz::write_file(g_root + "/disc/GAMES/GO.ZIP", "go");
    fuzz::write_file(g_root + "/disc/UTIL/ZIP.EXE", "zip");
    // Disc files named as the installation's own.
    fuzz::write_file(g_root + "/disc/GAMES/ALLFILES.DAT", "not a data file");
    fuzz::write_file(g_root + "/disc/UTIL/FILEAREA.DAT", "not a list of areas");
    host_init();
    host_set_drive('D', (g_root + "/disc").c_str());
    host_set_read_only('D', true);
    host_set_drive('W', (g_root + "/w").c_str());
    fs::create_directories(g_root + "/w");
    const IsamKeySpec keys[6] = {{9, 0}, {11, 0}, {8, 1}, {10, 0}, {19, 1}, {8, 1}};
    const std::string base = g_root + "/w/ALLFILES";
    if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0 || isam_make_file(base.c_str(), 297, 6, keys) != 0) {
        std::fprintf(stderr, "the ALLFILES pair could not be made (%d)\n", int(IsamStatus));
        std::abort();
    }
    isam_exit();
    g_pair[0] = slurp(base + ".DAT");
    g_pair[1] = slurp(base + ".IX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t head[HEAD] = {};
    std::memcpy(head, data, size < HEAD ? size : HEAD);
    size_t at = size < HEAD ? size : HEAD;
    std::string files[3];
    for (int i = 0; i < 3; ++i) {
        size_t n = word_at(head + 2 + 2 * i);
        if (n > size - at) n = size - at;
        files[i].assign(reinterpret_cast<const char*>(data + at), n);
        at += n;
    }
    std::vector<CatalogEntry> entries;
    while (at < size && entries.size() < size_t(MAX_ENTRIES)) {
        CatalogEntry e;
        std::memset(&e, ' ', sizeof e);
        const size_t n = std::min(size - at, sizeof e);
        std::memcpy(&e, data + at, n);
        entries.push_back(e);
        at += n;
    }

    reset_installation();
    const char* names[3] = {"FILEAREA.DAT", "MAKEWILD.DAT", "BADKEYS.LST"};
    const uint8_t present[3] = {HAS_AREAS, HAS_MAKEWILD, HAS_BADKEYS};
    for (int i = 0; i < 3; ++i)
        if (head[0] & present[i]) fuzz::write_file(g_root + "/w/WC/" + names[i], files[i]);

    WildcatInstall wc;
    std::string message;
    const int rc = wc_read_install(LOCATION, &wc, &message);
    check_install(rc, wc, message);

    NoiseList noise;
    noise_list_load(&noise, LOCATION);
    check_noise_list(noise);
    for (const CatalogEntry& e : entries) {
        uint8_t counted[WC_KEYWORDS * WC_KEYWORD_SLOT], plain[WC_KEYWORDS * WC_KEYWORD_SLOT];
        extract_keywords(e.description, counted, true, &noise, LOCATION);
        extract_keywords(e.description, plain, false, &noise, LOCATION);
        check_keywords(counted, plain);
        WcFileRecord rec;
        wc_fill_record(&rec, e, 1, (head[0] & EMPTY_FILES) ? "D:\\GAMES" : nullptr, &noise, LOCATION);
        for (int slot = 0; slot <= WC_KEY_SLOTS + 1; ++slot) {
            uint8_t key[WC_KEY_BUFFER];
            const int n = wc_build_key(rec, slot, key);
            FUZZ_CHECK(n >= 0 && n < WC_KEY_BUFFER && key[n] == 0, "key %d of %d bytes", slot, n);
            if (slot >= 1 && slot <= WC_KEY_SLOTS)
                FUZZ_CHECK(n <= WC_KEY_LENGTHS[wc_key_index(slot) - 1], "key %d too long (%d)", slot, n);
            else
                FUZZ_CHECK(n == 0, "slot %d gave a key", slot);
        }
    }
    if (rc == 0 && (head[0] & RUN)) one_run(wc, entries, head[0], head[1]);
    return 0;
}
