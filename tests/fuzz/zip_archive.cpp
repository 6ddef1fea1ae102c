// zip_archive.cpp - robustness target for the extractor's reading of
// archives (pkunzip -v and -d): any bytes as a ZIP archive on a disc, listed
// and then extracted into an empty directory. Checks what holds for every
// input: both end with one of the extractor's codes; what extraction leaves
// lies inside that directory and is plain files and directories only (no
// link, no device, nothing outside), every name there is a DOS name (no
// control character, none DOS forbids) and no two names in one directory
// are one DOS name; a refused name or an unreadable archive leaves nothing
// at all.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "fuzz_support.h"
#include "pkunzip.h"

namespace {

namespace fs = std::filesystem;

std::string g_root;
std::string g_cwd;  // the fuzzer's own (its corpus may be named relative to it)

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void check_tree(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        for (unsigned char c : name)
            FUZZ_CHECK(c >= 0x20 && c != 0x7F && std::string("\"*+,:;<=>?[]|\\").find(static_cast<char>(c)) == std::string::npos,
                       "%s is no DOS name", name.c_str());
        FUZZ_CHECK(names.insert(upper(name)).second, "%s twice in one directory", name.c_str());
        const auto st = e.symlink_status();
        FUZZ_CHECK(fs::is_regular_file(st) || fs::is_directory(st), "%s is no file nor directory",
                   e.path().c_str());
        if (fs::is_directory(st)) check_tree(e.path());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_root.empty()) {
        g_root = fuzz::temp_dir("zip_archive");
        g_cwd = fs::current_path().string();
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // the listings
    }
    const std::string archive = g_root + "/ARCHIVE.ZIP";
    const fs::path out = fs::path(g_root) / "out";
    fuzz::write_file(archive, std::string(reinterpret_cast<const char*>(data), size));
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directory(out);
    const int listed = pkunzip_list(archive.c_str());
    FUZZ_CHECK(listed == PKUNZIP_OK || listed == PKUNZIP_ARCHIVE || listed == PKUNZIP_BAD_NAME,
               "listing ended with %d", listed);
    if (chdir(out.c_str()) != 0) std::abort();
    const int extracted = pkunzip_extract(archive.c_str());
    if (chdir(g_cwd.c_str()) != 0) std::abort();
    std::fflush(stdout);
    FUZZ_CHECK(extracted >= PKUNZIP_OK && extracted <= PKUNZIP_DAMAGED && extracted != PKUNZIP_USAGE,
               "extraction ended with %d", extracted);
    size_t beside = 0;
    for (const auto& e : fs::directory_iterator(g_root)) beside += e.path() != out && e.path() != archive;
    FUZZ_CHECK(beside == 0, "something was written beside the directory");
    check_tree(out);
    if (extracted == PKUNZIP_ARCHIVE || extracted == PKUNZIP_BAD_NAME)
        FUZZ_CHECK(fs::is_empty(out), "a refused archive left something (%d)", extracted);
    return 0;
}
