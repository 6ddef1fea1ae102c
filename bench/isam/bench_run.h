// bench_run.h - the workload run shared by isam_bench and peer_bench: the workload file read,
// the four timed phases in the same order with the same brackets, one line per phase
// ("LABEL PHASE N SECONDS OPS_PER_S CPU_SECONDS", CPU_SECONDS being user and system time),
// and the checks, made after the timed phases: what lookups and scans read, then, after the
// deletes, every index scanned again, the records counted and the records left read back,
// each against the workload's model.
//
// A system under test gives the operations below; a record operation (a record with its keys
// added, or deleted) and each lookup and each index scan sit between op_begin and op_end,
// each phase between phase_begin and phase_end, so a system can make its transactions (or
// batches) either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "workload.h"

struct BenchSystem {
    virtual ~BenchSystem() = default;
    // changes: the operation adds or deletes (false for a lookup or a scan)
    virtual bool op_begin(bool changes) = 0;
    virtual bool op_end(bool changes) = 0;
    virtual bool phase_begin() = 0;
    virtual bool phase_end() = 0;
    // Record `ordinal` (0-based in insert order) added; *recno: the number it has now.
    virtual bool add_record(size_t ordinal, const uint8_t* data, size_t n, int32_t* recno) = 0;
    // *refused: a unique index already holds the key (counted, not a failure).
    virtual bool add_key(int index, int32_t recno, const uint8_t* key, size_t n,
                         bool* refused) = 0;
    // *recno 0 when no record has the key.
    virtual bool find_key(int index, const uint8_t* key, size_t n, int32_t* recno) = 0;
    virtual bool read_record(int32_t recno, uint8_t* out, size_t n) = 0;
    // Calls step(recno, key) for every entry of the index (1-based) in order.
    virtual bool scan(int index, size_t key_length,
                      const std::function<void(int32_t, const uint8_t*)>& step) = 0;
    virtual bool delete_key(int index, int32_t recno, const uint8_t* key, size_t n) = 0;
    virtual bool delete_record(int32_t recno) = 0;
    // *n: the number of records the system holds (for the check after the deletes).
    virtual bool record_count(long* n) = 0;
    virtual bool close() = 0;
    // What went wrong, for the failure message.
    virtual std::string why() = 0;
};

// Reads the workload file; false with a message on standard error ("PROGRAM: ...").
bool bench_load(const char* program, const std::string& path, Workload* w);

// Runs the phases on the system and checks what it read. The exit status for main: 0, or 1
// after a message (a failed operation, or a wrong answer).
int bench_run(const char* program, const std::string& label, const Workload& w,
              BenchSystem& system);
