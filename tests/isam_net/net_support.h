// Shared fixture of the network tests: a temporary directory mapped to drive T, the lock
// modes' pauses recorded instead of slept (unless a test wants them real), and helpers to
// start the engine in a mode, make and open file pairs as stations, and read the DIA file.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "isam/coord.h"
#include "isam/isam.h"

using Bytes = std::vector<uint8_t>;

inline std::vector<uint32_t> g_recorded_delays;
inline void (*g_delay_action)(size_t nth) = nullptr;  // runs on every recorded delay

inline void record_delay(uint32_t ms) {
    g_recorded_delays.push_back(ms);
    if (g_delay_action != nullptr) g_delay_action(g_recorded_delays.size());
}

inline Bytes read_bytes(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class NetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/isam_net_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(host_set_drive('T', dir_.c_str()), 0);
        host_fault_clear();
        g_recorded_delays.clear();
        g_delay_action = nullptr;
        g_net.hooks = NetHooks{};
        g_net.hooks.delay = record_delay;
        g_net.settings = NetSettings{};
    }
    void TearDown() override {
        host_fault_clear();
        g_delay_action = nullptr;
        isam_close_all();
        isam_exit();
        g_net.hooks = NetHooks{};
        g_net.settings = NetSettings{};
        host_set_drive('T', nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void start(int mode) { ASSERT_NE(isam_init(mode, 64), 0u) << IsamStatus; }
    void restart(int mode) {
        isam_close_all();
        isam_exit();
        start(mode);
    }

    std::string dos(const std::string& name) const { return "T:\\" + name; }
    std::string host(const std::string& name) const { return dir_ + "/" + name; }

    // Makes NAME with the record length and keys (length, duplicates).
    void make(const std::string& name, int32_t record_length,
              const std::vector<std::pair<int, int>>& keys) {
        std::vector<IsamKeySpec> spec;
        for (auto [l, d] : keys) spec.push_back({uint8_t(l), uint8_t(d)});
        ASSERT_EQ(isam_make_file(dos(name).c_str(), record_length, int(spec.size()), spec.data()),
                  0);
    }
    // Opens NAME multi-user (a station); nullptr with the status in *st on failure.
    IsamFile* station(const std::string& name, bool journal = false, uint16_t* st = nullptr) {
        IsamFile* f = nullptr;
        const uint16_t r =
            isam_open_file(&f, dos(name).c_str(), {.journal = journal, .multi_user = true});
        if (st != nullptr) *st = r;
        return r == 0 ? f : nullptr;
    }

    // Keys are fixed-width text padded with zero bytes.
    static std::string key(const std::string& text, size_t width) {
        std::string k = text;
        k.resize(width, '\0');
        return k;
    }

    std::string dir_;
};
