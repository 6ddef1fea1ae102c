// fuzz_support.h - small helpers shared by the robustness targets.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

// A fresh temporary directory, on a memory file system when there is one.
// Removed when the process ends normally (a crash leaves it for a look).
inline std::vector<std::string>& temp_dirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

inline void remove_temp_dirs() {
    std::error_code ec;
    for (const auto& d : temp_dirs()) std::filesystem::remove_all(d, ec);
}

inline std::string temp_dir(const char* tag) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/bmc_fuzz_" + tag + "_XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        perror("mkdtemp");
        abort();
    }
    if (temp_dirs().empty()) atexit(remove_temp_dirs);
    temp_dirs().push_back(tmpl);
    return tmpl;
}

inline void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        perror(path.c_str());
        abort();
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Stops the run with a message when an invariant does not hold.
#define FUZZ_CHECK(cond, ...)                                                             \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            fprintf(stderr, "invariant failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                                                 \
            fputc('\n', stderr);                                                          \
            abort();                                                                      \
        }                                                                                 \
    } while (0)

}  // namespace fuzz
