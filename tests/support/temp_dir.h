// One fresh directory per test, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// A memory file system when the machine has one (commits there cost
// nothing), else the system's temporary directory.
inline std::filesystem::path memory_or_temp_dir() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// A new, empty directory under `under` (the system's temporary directory
// unless said), named after `prefix` and made unique by mkdtemp (so tests
// running at once never share one). Removed, with what it holds, when the
// object goes.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "bmc_test",
                     const std::filesystem::path& under = std::filesystem::temp_directory_path()) {
        std::string tmpl = (under / (prefix + "_XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary directory from " << tmpl;
            return;
        }
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  private:
    std::filesystem::path path_;
};
