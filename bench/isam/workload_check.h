// workload_check.h - what a run of a workload must give, worked out before the run, and the
// checks of what the run read, made after the timed phases (isam_bench and peer_bench share
// them, so every system is held to the same answers).
//
// Record ordinals are 0-based in insert order; a system gives record i the number recno[i]
// (the engine's own numbers, or i + 1 for the peers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "workload.h"

struct WorkloadPlan {
    // refused[i][j]: key j of record i is one a unique index already holds (10230).
    std::vector<std::vector<bool>> refused;
    long refused_count = 0;
    // Per lookup: the ordinal of the record it must find, -1 for a name no record has.
    std::vector<long> lookup_target;
    long lookup_hits = 0;
    // Per index (0-based): the entries a scan must give, as (key bytes, ordinal), in order.
    std::vector<std::vector<std::pair<std::vector<uint8_t>, uint32_t>>> scan;
    long scan_total = 0;
    // After the deletes: deleted[i] for each record the delete phase removes, the entries a
    // scan of each index must give then, and the number of records left.
    std::vector<bool> deleted;
    std::vector<std::vector<std::pair<std::vector<uint8_t>, uint32_t>>> scan_after;
    long scan_after_total = 0;
    long records_after = 0;
};

WorkloadPlan workload_plan(const Workload& w);

// What a run read, kept in buffers sized beforehand so that keeping it costs the timed
// phases no allocation.
struct WorkloadReads {
    std::vector<int32_t> lookup_recno;  // 0 when not found
    std::vector<uint8_t> lookup_bytes;  // record_length bytes per lookup
    std::vector<std::vector<int32_t>> scan_recno;  // per index
    std::vector<std::vector<uint8_t>> scan_keys;   // per index, key length bytes per entry
    long refused = 0;                              // keys refused as already present
    void size_for(const Workload& w, const WorkloadPlan& p);
};

// What the check after the deletes read (untimed): every index scanned again, the record
// count the system reports, and the records left read back by their numbers.
struct WorkloadAfter {
    std::vector<std::vector<int32_t>> scan_recno;  // per index
    std::vector<std::vector<uint8_t>> scan_keys;   // per index, key length bytes per entry
    long records = -1;                             // the system's count of records left
    long unreadable = 0;                           // records left that could not be read
    long wrong_bytes = 0;                          // records left read with other bytes
    long first_wrong = -1;                         // ordinal of the first of either
};

// Checks the reads against the plan; empty when all is right, else the first few faults.
std::string workload_check(const Workload& w, const WorkloadPlan& p, const WorkloadReads& r,
                           const std::vector<int32_t>& recno);
// The same for the state after the deletes.
std::string workload_check_after(const Workload& w, const WorkloadPlan& p, const WorkloadAfter& a,
                                 const std::vector<int32_t>& recno);
