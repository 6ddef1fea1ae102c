// Whole-file reads and writes for tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The bytes of a file; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes data as the whole of a file, creating the directories above it.
inline void spit(const std::filesystem::path& p, const std::string& data) {
    if (!p.parent_path().empty()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}
