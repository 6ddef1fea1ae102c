// The host layer tests' fixture: two drives, C and D (current), in a fresh
// temporary directory, and the helpers the rooms' tests share (one class for
// every test file: gtest wants one fixture class per test suite).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

// The descriptor this process holds open on `file`, found through
// /proc/self/fd (a HostFile shows none), or -1.
inline int descriptor_of(const fs::path& file) {
    const fs::path want = fs::canonical(file);
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (!ec && target == want) return std::stoi(e.path().filename().string());
    }
    return -1;
}

// Two drives in a fresh temporary directory: C and D, D current.
class HostTest : public ::testing::Test {
  protected:
    TempDir dir{"host_test"};
    fs::path root;
    fs::path c, d;

    void SetUp() override {
        root = dir.path();
        c = root / "c";
        d = root / "d";
        fs::create_directories(c);
        fs::create_directories(d / "Games" / "Arcade");
        fs::create_directories(d / "install");
        spit(d / "install" / "files.dat", "x");
        unsetenv("BMC_DRIVES");
        unsetenv("BMC_PRINTER");
        unsetenv("BMC_DISKETTES");
        host_init();
        for (char l = 'A'; l <= 'Z'; ++l) host_set_drive(l, nullptr);
        host_set_drive('C', c.c_str());
        host_set_drive('D', d.c_str());
        ASSERT_EQ(host_set_current_drive(4), 0);
        host_fault_clear();
        host_set_verify(false);
    }
    void TearDown() override {
        host_printer_close();
        host_fault_clear();
    }
};
