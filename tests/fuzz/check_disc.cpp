// check_disc.cpp - robustness target for `mkdisc --check` (mkdisc_check) on
// damaged discs. A clean disc is built once; each input is a list of edits
// to its catalogue files (4 bytes each: file, offset low, offset high,
// operation, then the operation's bytes): overwrite a byte, cut the file,
// insert a byte, set a 16-bit number, or remove the file.
//
// Invariants: the check never crashes or hangs, answers 0 or 1, and answers
// 0 for the undamaged disc.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "mkdisc.h"

namespace fs = std::filesystem;

namespace {

const char* const FILES[] = {"files.dat", "files.k1", "files.k2", "files.k3",
                             "files.k4",  "files.k5", "dir.dat"};
constexpr int NFILES = 7;
std::string g_disc;
std::string g_clean[NFILES];
FILE* g_null = nullptr;

void make_disc() {
    g_disc = fuzz::temp_dir("check");
    fs::create_directories(g_disc + "/GAMES");
    fs::create_directories(g_disc + "/UTIL");
    fuzz::write_file(g_disc + "/GAMES/A.ZIP", "0123456789");
    fuzz::write_file(g_disc + "/GAMES/B.TXT", "b");
    fuzz::write_file(g_disc + "/GAMES/C.EXE", "cc");
    fuzz::write_file(g_disc + "/UTIL/D.ZIP", "ddd");
    fuzz::write_file(g_disc + "/GAMES/FILES.BBS",
                     "A.ZIP  10  01-02-95  Arcade game\nB.TXT  03-04-96  Board game\n"
                     "C.EXE  Chess program\n");
    fuzz::write_file(g_disc + "/UTIL/FILES.BBS", "D.ZIP  Disk tool\n");
    fuzz::write_file(g_disc + "/categories.txt", "GAMES Games\nUTIL Utilities\n");
    g_null = fopen("/dev/null", "w");
    mkdisc_set_output(g_null, g_null);
    if (mkdisc_build(g_disc, "") != 0 || mkdisc_check(g_disc) != 0) {
        fprintf(stderr, "the clean disc could not be built\n");
        abort();
    }
    for (int i = 0; i < NFILES; ++i) {
        std::ifstream in(g_disc + "/install/" + FILES[i], std::ios::binary);
        g_clean[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_disc();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_disc.empty()) make_disc();
    std::string files[NFILES];
    bool present[NFILES];
    for (int i = 0; i < NFILES; ++i) {
        files[i] = g_clean[i];
        present[i] = true;
    }
    size_t pos = 0;
    bool edited = false;
    while (pos + 4 <= size) {
        int which = data[pos] % NFILES;
        size_t off = data[pos + 1] | (static_cast<size_t>(data[pos + 2]) << 8);
        int op = data[pos + 3] % 5;
        pos += 4;
        std::string& f = files[which];
        edited = true;
        switch (op) {
            case 0:  // overwrite a byte
                if (pos < size && !f.empty()) f[off % f.size()] = static_cast<char>(data[pos]);
                ++pos;
                break;
            case 1:  // cut the file
                f.resize(off % (f.size() + 1));
                break;
            case 2:  // insert a byte
                if (pos < size) f.insert(off % (f.size() + 1), 1, static_cast<char>(data[pos]));
                ++pos;
                break;
            case 3:  // a 16-bit number
                if (pos + 2 <= size && f.size() >= 2) {
                    size_t at = off % (f.size() - 1);
                    f[at] = static_cast<char>(data[pos]);
                    f[at + 1] = static_cast<char>(data[pos + 1]);
                }
                pos += 2;
                break;
            default:
                present[which] = false;
        }
    }
    for (int i = 0; i < NFILES; ++i) {
        std::string p = g_disc + "/install/" + FILES[i];
        if (present[i])
            fuzz::write_file(p, files[i]);
        else
            unlink(p.c_str());
    }
    int rc = mkdisc_check(g_disc);
    FUZZ_CHECK(rc == 0 || rc == 1, "check gave %d", rc);
    if (!edited) FUZZ_CHECK(rc == 0, "the check finds problems in the clean disc");
    return 0;
}
