// workload.h - the ISAM benchmark's workload file (all integers little-endian):
//   "WLD1", u32 record length, u32 number of indexes,
//   per index {u8 key length, u8 duplicates allowed},
//   u32 number of records,
//   per record {record bytes, u8 number of keys, per key {u8 index (1-based), key bytes}},
//   u32 number of lookups, per lookup {u8 index, key bytes},
//   u32 number of deletes, per delete {u32 record ordinal, 0-based in insert order}.
// Key bytes are exactly the index's key length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WorkloadKey {
    uint8_t index;               // 1-based
    std::vector<uint8_t> bytes;  // key length bytes
};

struct Workload {
    uint32_t record_length = 0;
    std::vector<std::pair<uint8_t, uint8_t>> indexes;  // key length, duplicates
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::vector<WorkloadKey>> keys;  // per record
    std::vector<WorkloadKey> lookups;
    std::vector<uint32_t> deletes;
};

// Reads a workload file; false and a message on a malformed or short file.
bool workload_read(const std::string& path, Workload* w, std::string* error);
// Writes it; false on a write failure.
bool workload_write(const std::string& path, const Workload& w);
