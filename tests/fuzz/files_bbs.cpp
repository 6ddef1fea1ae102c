// files_bbs.cpp - robustness target for the mastering tool's readers of the
// categories file and FILES.BBS lists (mkdisc_build). Input: a FILES.BBS list
// for category GAMES, or, when it holds a form feed, the categories file
// before it and the GAMES list after it.
//
// Invariants: the build either refuses (and writes nothing) or writes a disc
// that its own check finds clean.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "mkdisc.h"

namespace fs = std::filesystem;

namespace {

std::string g_disc;
FILE* g_null = nullptr;

void make_disc() {
    g_disc = fuzz::temp_dir("bbs");
    fs::create_directories(g_disc + "/GAMES");
    fs::create_directories(g_disc + "/util");
    fs::create_directories(g_disc + "/Empty");
    fuzz::write_file(g_disc + "/GAMES/A.ZIP", "0123456789");
    fuzz::write_file(g_disc + "/GAMES/b.txt", "");
    fuzz::write_file(g_disc + "/GAMES/!BANG.ZIP", std::string(300, 'z'));
    fuzz::write_file(g_disc + "/GAMES/NOEXT", "n");
    fs::create_directories(g_disc + "/GAMES/SUB.DIR");
    fuzz::write_file(g_disc + "/util/C.EXE", "MZ");
    fuzz::write_file(g_disc + "/util/FILES.BBS", "C.EXE  A utility\n");
    fuzz::write_file(g_disc + "/Empty/FILES.BBS", "; nothing here\n");
    // fixed dates, so that every run sees the same disc
    struct timespec t[2] = {{820454400, 0}, {820454400, 0}};  // 1996-01-01
    for (const char* f : {"A.ZIP", "b.txt", "!BANG.ZIP", "NOEXT"})
        utimensat(AT_FDCWD, (g_disc + "/GAMES/" + f).c_str(), t, 0);
    g_null = fopen("/dev/null", "w");
    mkdisc_set_output(g_null, g_null);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_disc();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_disc.empty()) make_disc();
    std::string in(reinterpret_cast<const char*>(data), size);
    std::string cats = "GAMES  Games and fun\nUTIL Utilities\n", list = in;
    size_t ff = in.find('\f');
    if (ff != std::string::npos) {
        cats = in.substr(0, ff);
        list = in.substr(ff + 1);
    }
    std::error_code ec;
    fs::remove_all(g_disc + "/install", ec);
    fuzz::write_file(g_disc + "/categories.txt", cats);
    fuzz::write_file(g_disc + "/GAMES/FILES.BBS", list);
    int rc = mkdisc_build(g_disc, "");
    FUZZ_CHECK(rc == 0 || rc == 1, "build gave %d", rc);
    if (rc != 0) {
        FUZZ_CHECK(!fs::exists(g_disc + "/install/files.dat"), "a refused build wrote files.dat");
        return 0;
    }
    int check = mkdisc_check(g_disc);
    if (check != 0) {
        mkdisc_set_output(stderr, stderr);
        mkdisc_check(g_disc);
        FUZZ_CHECK(check == 0, "the check finds problems in a disc the build wrote");
    }
    return 0;
}
