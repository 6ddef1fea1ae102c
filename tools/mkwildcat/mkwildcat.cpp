// mkwildcat - makes a small Wildcat! installation to try the BBS install on.
//
//   mkwildcat [--badkeys WORD,WORD...] [--no-areas] DIR DOSPATH
//
// DIR is the host directory of the installation, DOSPATH the DOS path under
// which the program reaches it (for example C:\WC when BMC_DRIVES maps C to
// DIR's parent).  Written into DIR:
//   FILEAREA.DAT  five file areas: "Utilities" with two directories, an
//                 unused record (empty name) that still holds a directory,
//                 "Games", "Graphics", and "Communications" whose second
//                 directory is empty (its third is never used); the
//                 targets, all below DOSPATH, are 1 FILES\UTIL\,
//                 2 FILES\UTIL2\, 3 FILES\GAMES\, 4 FILES\GRAPHICS\ and
//                 5 FILES\COMM\ (each with its back-slash at the end)
//   MAKEWILD.DAT  256 bytes, the data directory DOSPATH\DATA\ at offset 95
//   DATA\ALLFILES.DAT, DATA\ALLFILES.IX  an empty file database: records of
//                 297 bytes, six indexes of key lengths 9, 11, 8, 10, 19, 8,
//                 duplicates allowed in indexes 3, 5 and 6
//   BADKEYS.LST   with --badkeys: one word a line (CR LF)
//   and the area directories.
// --no-areas writes a FILEAREA.DAT without any used record.
// An existing installation in DIR is replaced (its ALLFILES pair is made
// empty again).  Exit codes: 0 made, 1 failed, 2 usage.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "isam/isam.h"

namespace fs = std::filesystem;

namespace {

struct Area {
    const char* name;
    std::vector<const char*> dirs;  // "" = an empty directory slot
};

const Area AREAS[] = {
    {"Utilities", {"FILES\\UTIL\\", "FILES\\UTIL2\\"}},
    {"", {"FILES\\HIDDEN\\"}},
    {"Games", {"FILES\\GAMES\\"}},
    {"Graphics", {"FILES\\GRAPHICS\\"}},
    {"Communications", {"FILES\\COMM\\", "", "FILES\\NEVER\\"}},
};

const CliProgram program = {
    "mkwildcat",
    "usage: mkwildcat [--badkeys WORD,WORD...] [--no-areas] DIR DOSPATH\n",
    "Makes a small Wildcat! installation in the host directory DIR, which the\n"
    "program reaches as DOSPATH (for example C:\\WC): FILEAREA.DAT with five file\n"
    "areas and their directories, MAKEWILD.DAT naming DOSPATH\\DATA\\, and an empty\n"
    "file database DATA\\ALLFILES.DAT and .IX. An installation already in DIR is\n"
    "made empty again.\n"
    "  --badkeys WORD,...  a BADKEYS.LST of these words\n"
    "  --no-areas          no used file area in FILEAREA.DAT\n"
    "  --help              this help;  --version  the version\n"
    "Exit status: 0 made, 1 failed, 2 usage error.\n",
};

int usage(const char* why = nullptr) {
    return why != nullptr ? cli_usage_error(program, "%s", why) : cli_usage_error(program, nullptr);
}

bool write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "mkwildcat: cannot write %s\n", p.c_str());
        return false;
    }
    return true;
}

void put_counted(std::string* rec, size_t at, const std::string& text, size_t max) {
    const size_t n = text.size() < max ? text.size() : max;
    (*rec)[at] = char(n);
    rec->replace(at + 1, n, text.substr(0, n));
}

// The host form of a directory below DIR given with back-slashes.
fs::path host_dir(const fs::path& dir, const char* dos_rel) {
    std::string s = dos_rel;
    for (char& c : s)
        if (c == '\\') c = '/';
    return dir / s;
}

}  // namespace

// FILEAREA.DAT (the five areas, their names left out with --no-areas, and
// their directories under `prefix`, made in `dir`) and MAKEWILD.DAT (the
// data directory). False when a write failed (told).
bool write_areas(const fs::path& dir, const std::string& prefix, bool no_areas) {
    std::error_code ec;
    std::string areas;
    for (const Area& a : AREAS) {
        std::string rec(303, '\0');
        if (!no_areas) put_counted(&rec, 0, a.name, 30);
        for (size_t d = 0; d < a.dirs.size(); d++) {
            if (!*a.dirs[d]) continue;
            put_counted(&rec, 31 + 68 * d, prefix + a.dirs[d], 67);
            fs::create_directories(host_dir(dir, a.dirs[d]), ec);
        }
        areas += rec;
    }
    if (!write_file(dir / "FILEAREA.DAT", areas)) return false;

    std::string make(256, '\0');
    put_counted(&make, 95, prefix + "DATA\\", 79);
    return write_file(dir / "MAKEWILD.DAT", make);
}

// BADKEYS.LST with one word of the comma list a line. False when the write
// failed (told).
bool write_badkeys(const fs::path& dir, const std::string& badkeys) {
    std::string text;
    size_t at = 0;
    while (at <= badkeys.size()) {
        size_t end = badkeys.find(',', at);
        if (end == std::string::npos) end = badkeys.size();
        if (end > at) text += badkeys.substr(at, end - at) + "\r\n";
        at = end + 1;
    }
    return write_file(dir / "BADKEYS.LST", text);
}

// An empty ALLFILES pair in DATA, made by the engine with the board's six
// keys. False when it could not be (told).
bool make_allfiles(const fs::path& dir) {
    std::error_code ec;
    const IsamKeySpec keys[6] = {{9, 0}, {11, 0}, {8, 1}, {10, 0}, {19, 1}, {8, 1}};
    const std::string base = (dir / "DATA" / "ALLFILES").string();
    fs::remove(dir / "DATA" / "ALLFILES.DIA", ec);
    if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0) {
        std::fprintf(stderr, "mkwildcat: the engine did not start (%d)\n", IsamStatus);
        return false;
    }
    const int made = isam_make_file(base.c_str(), 297, 6, keys);
    isam_exit();
    if (made != 0) {
        std::fprintf(stderr, "mkwildcat: error %d making %s\n", made, base.c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv) {
    std::string badkeys;
    bool have_badkeys = false, no_areas = false;
    std::vector<std::string> pos;
    if (const int status = cli_standard_options(program, argc, argv); status >= 0) return status;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "--badkeys" && i + 1 < argc) {
            badkeys = argv[++i];
            have_badkeys = true;
        } else if (a == "--no-areas") {
            no_areas = true;
        } else if (a == "--badkeys") {
            return usage("--badkeys wants WORD,WORD...");
        } else if (a.size() > 1 && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else {
            pos.push_back(a);
        }
    }
    if (pos.size() != 2) return usage("DIR and DOSPATH are needed");
    const fs::path dir = fs::absolute(pos[0]);
    std::string dos = pos[1];
    while (dos.size() > 3 && dos.back() == '\\') dos.pop_back();
    const std::string prefix = dos.back() == '\\' ? dos : dos + "\\";
    if (prefix.size() + 20 > 67) {
        std::fprintf(stderr, "mkwildcat: %s is too long for the area directories\n", dos.c_str());
        return 1;
    }

    std::error_code ec;
    fs::create_directories(dir / "DATA", ec);
    if (ec) {
        std::fprintf(stderr, "mkwildcat: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    if (!write_areas(dir, prefix, no_areas)) return 1;
    fs::remove(dir / "BADKEYS.LST", ec);
    if (have_badkeys && !write_badkeys(dir, badkeys)) return 1;
    if (!make_allfiles(dir)) return 1;
    std::printf("Wildcat! installation in %s (%s): 5 area directories, data in %sDATA\\\n",
                dir.c_str(), dos.c_str(), prefix.c_str());
    return 0;
}
