// Shared fixture of the storage tests: a temporary directory mapped to drive T, the engine
// started, and helpers to read the files the engine wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "isam/internal.h"
#include "temp_dir.h"

using Bytes = std::vector<uint8_t>;

Bytes read_host_file(const std::string& host_path);
void write_host_file(const std::string& host_path, const Bytes& bytes);
bool host_file_exists(const std::string& host_path);
void put_long_at(Bytes& b, size_t at, int32_t v);
int32_t long_at(const Bytes& b, size_t at);

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // DOS name on drive T and the host path of the same file.
    std::string dos(const std::string& name) const { return "T:\\" + name; }
    std::string host(const std::string& name) const { return dir_ + "/" + name; }

    // Makes NAME with record length and keys (length, duplicates) through the engine.
    void make(const std::string& name, int32_t record_length,
              const std::vector<std::pair<int, int>>& keys);
    IsamFile* open(const std::string& name, bool journal = false, bool read_only = false);
    Bytes record(int32_t reclen, uint8_t fill) const { return Bytes(size_t(reclen), fill); }

    std::optional<TempDir> tmp_;
    std::string dir_;
    uint16_t buffers_ = 0x8000;
};

// The significant bytes of a file pair (data file, then index file): the contents of free
// record slots and free pages beyond their chain links, the stale bytes after a page's items
// and the areas of pages beyond a key's pages in use are zeroed. Two pairs with equal
// significant bytes hold the same records, keys and chains.
Bytes significant_bytes(const std::string& dat_host, const std::string& ix_host);
