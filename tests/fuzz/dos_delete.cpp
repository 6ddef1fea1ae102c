// dos_delete.cpp - robustness target for deleting by name, pattern or
// directory (dos_delete_files) on a scratch drive F that is made afresh for
// every input. Input: the path to delete, then optionally a NUL and the
// directory to make current on F first.
//
// Invariants: the delete removes only plain files, none hidden or read-only,
// all from one directory of drive F; directories and everything outside the
// drive stay; the result is one of the DOS codes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "dos/dos.h"
#include "fuzz_support.h"
#include "host/host.h"

namespace fs = std::filesystem;

namespace {

std::string g_root;

void make_drives() {
    g_root = fuzz::temp_dir("delete");
    fs::create_directories(g_root + "/outside");
    fuzz::write_file(g_root + "/outside/KEEP.TXT", "k");
    fuzz::write_file(g_root + "/ROOT.TXT", "k");
    host_init();
    for (char l = 'A'; l <= 'Z'; ++l) host_set_drive(l, nullptr);
    host_set_drive('F', (g_root + "/f").c_str());
}

void make_scratch() {
    std::string f = g_root + "/f";
    std::error_code ec;
    fs::remove_all(f, ec);
    for (const char* d : {"", "/SUB", "/Sub2", "/SUB/DEEP", "/.hdir"})
        fs::create_directories(f + d);
    for (const char* n : {"/A.TXT", "/b.txt", "/C.BAK", "/NOEXT", "/.hidden", "/RO.TXT",
                          "/SUB/S.TXT", "/SUB/T.BAK", "/SUB/DEEP/D.TXT", "/.hdir/H.TXT"})
        fuzz::write_file(f + n, "x");
    chmod((f + "/RO.TXT").c_str(), 0444);
    mkfifo((f + "/PIPE").c_str(), 0600);
}

std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::end(it); it.increment(ec))
        out.insert(fs::relative(it->path(), dir, ec).string());
    return out;
}

bool known_code(int rc) {
    switch (rc) {
        case 0:
        case 2:
        case 3:
        case 5:
        case 15:
        case 18:
        case 19:
        case 21:
        case 31:
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_drives();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_root.empty()) make_drives();
    std::string in(reinterpret_cast<const char*>(data), size);
    size_t nul = in.find('\0');
    std::string path = in.substr(0, nul);
    std::string cwd = nul == std::string::npos ? "" : in.substr(nul + 1);
    cwd = cwd.substr(0, cwd.find('\0'));

    make_scratch();
    std::set<std::string> before = entries(g_root);
    host_set_current_drive(6);
    host_change_dir("F:\\");
    host_change_dir("C:\\");
    if (!cwd.empty()) host_change_dir(cwd.c_str());
    int rc = dos_delete_files(path.c_str());
    FUZZ_CHECK(known_code(rc), "delete [%s] gave %d", path.c_str(), rc);
    std::set<std::string> after = entries(g_root);

    std::string dir_of_deleted;
    for (const auto& e : before) {
        if (after.count(e)) continue;
        FUZZ_CHECK(e.rfind("f/", 0) == 0, "delete [%s] removed %s, outside drive F", path.c_str(),
                   e.c_str());
        std::string name = fs::path(e).filename().string();
        std::string dir = fs::path(e).parent_path().string();
        FUZZ_CHECK(name[0] != '.' && e.find("/.") == std::string::npos,
                   "delete [%s] removed hidden %s", path.c_str(), e.c_str());
        FUZZ_CHECK(name != "RO.TXT", "delete [%s] removed a read-only file", path.c_str());
        FUZZ_CHECK(name != "PIPE", "delete [%s] removed a system entry", path.c_str());
        FUZZ_CHECK(before.count(e + "/") == 0 && !fs::is_directory(g_root + "/" + e),
                   "delete [%s] removed directory %s", path.c_str(), e.c_str());
        if (dir_of_deleted.empty()) dir_of_deleted = dir;
        FUZZ_CHECK(dir == dir_of_deleted, "delete [%s] removed files in %s and %s", path.c_str(),
                   dir_of_deleted.c_str(), dir.c_str());
    }
    for (const char* d : {"f/SUB", "f/Sub2", "f/SUB/DEEP", "f/.hdir"})
        FUZZ_CHECK(after.count(d), "delete [%s] removed directory %s", path.c_str(), d);
    return 0;
}
