/*
 * Drives a BenchSystem through insert, lookup, scan, delete and close, then judges its answers.
 * Insert fills two tables that the deletes and the checks depend on: the number the system gave
 * each record, and the keys it refused. The timed phases only store what they read; comparing it
 * is left until later so that it costs them nothing. A timed operation that returns false ends the
 * run with status 1, while wrong data is gathered and reported at the end.
 */
#include "bench_run.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "workload_check.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of this process (user and system), seconds.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds are summed apart and need no carry: user 1 s 600000 us and system 0
    // s 700000 us give 1 + 1.3 = 2.3.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The start of a phase: wall clock and processor time.
struct Mark {
    // Both clocks are read when a Mark is constructed, so assigning a new Mark() restarts the
    // timing.
    Clock::time_point wall = Clock::now();
    double cpu = cpu_seconds();
};

}  // namespace

bool bench_load(const char* program, const std::string& path, Workload* w) {
    std::string error;
    if (workload_read(path, w, &error)) return true;
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return false;
}

// The caller hands over a system that is already open; the run closes it as its last timed step.
// w.keys must run parallel to w.records, since one ordinal indexes both.
int bench_run(const char* program, const std::string& label, const Workload& w,
              BenchSystem& s) {
    const WorkloadPlan plan = workload_plan(w);
    WorkloadReads reads;
    reads.size_for(w, plan);
    // One flag per key of each record, allocated before the clock starts.
    std::vector<std::vector<bool>> refused(w.records.size());
    for (size_t i = 0; i < w.records.size(); ++i) refused[i].assign(w.keys[i].size(), false);
    std::vector<int32_t> recno(w.records.size(), 0);

    // Captured by reference, so a failure message names the item in hand when the operation
    // failed.
    long item = 0;
    auto failed = [&](const char* what) {
        std::fprintf(stderr, "%s: %s failed at item %ld: %s\n", program, what, item,
                     s.why().c_str());
        return 1;
    };
    auto report = [&](const char* phase, long n, const Mark& start) {
        const double secs = std::chrono::duration<double>(Clock::now() - start.wall).count();
        const double cpu = cpu_seconds() - start.cpu;
        // The rate falls back to 0 when no time was measured, which avoids a division by zero.
        std::printf("%s %s %ld %.6f %.0f %.6f\n", label.c_str(), phase, n, secs,
                    secs > 0 ? double(n) / secs : 0.0, cpu);
        std::fflush(stdout);
    };

    // Taken before phase_begin, and reported after phase_end, so the cost of a phase-wide
    // transaction counts in the phase.
    Mark t;
    if (!s.phase_begin()) return failed("begin");
    for (size_t i = 0; i < w.records.size(); ++i) {
        item = long(i);
        if (!s.op_begin(true)) return failed("begin");
        // The record goes in before its keys because each key entry carries the number returned
        // here.
        if (!s.add_record(i, w.records[i].data(), w.record_length, &recno[i]))
            return failed("add record");
        for (size_t j = 0; j < w.keys[i].size(); ++j) {
            const WorkloadKey& k = w.keys[i][j];
            bool r = false;
            if (!s.add_key(k.index, recno[i], k.bytes.data(), k.bytes.size(), &r))
                return failed("add key");
            if (r) {
                refused[i][j] = true;
                ++reads.refused;
            }
        }
        if (!s.op_end(true)) return failed("commit");
    }
    if (!s.phase_end()) return failed("commit");
    report("insert", long(w.records.size()), t);

    t = Mark();
    if (!s.phase_begin()) return failed("begin");
    for (size_t i = 0; i < w.lookups.size(); ++i) {
        item = long(i);
        if (!s.op_begin(false)) return failed("begin");
        const WorkloadKey& k = w.lookups[i];
        int32_t n = 0;
        if (!s.find_key(k.index, k.bytes.data(), k.bytes.size(), &n)) return failed("lookup");
        // A miss is a valid answer: nothing is read and the slot is left as it was. With 297-byte
        // records, the bytes of lookup 2 start at 594.
        if (n != 0) {
            if (!s.read_record(n, &reads.lookup_bytes[i * w.record_length], w.record_length))
                return failed("read");
            reads.lookup_recno[i] = n;
        }
        if (!s.op_end(false)) return failed("commit");
    }
    if (!s.phase_end()) return failed("commit");
    report("lookup", long(w.lookups.size()), t);

    long stepped = 0;
    t = Mark();
    if (!s.phase_begin()) return failed("begin");
    for (int k = 1; k <= int(w.indexes.size()); ++k) {
        // A failed scan is reported by the number of entries stepped through in the indexes before
        // it, not by its index number.
        item = stepped;
        const size_t len = w.indexes[size_t(k - 1)].first;
        std::vector<int32_t>& refs = reads.scan_recno[size_t(k - 1)];
        std::vector<uint8_t>& keys = reads.scan_keys[size_t(k - 1)];
        // Entries past the reserved capacity are counted but not kept, so refs never reallocates
        // while the clock runs.
        const size_t room = refs.capacity();
        if (!s.op_begin(false)) return failed("begin");
        if (!s.scan(k, len, [&](int32_t n, const uint8_t* key) {
                ++stepped;
                if (refs.size() < room) {
                    refs.push_back(n);
                    keys.insert(keys.end(), key, key + len);
                }
            }))
            return failed("scan");
        if (!s.op_end(false)) return failed("commit");
    }
    if (!s.phase_end()) return failed("commit");
    report("scan", stepped, t);

    t = Mark();
    if (!s.phase_begin()) return failed("begin");
    for (size_t i = 0; i < w.deletes.size(); ++i) {
        item = long(i);
        // The list holds insert ordinals; recno turns each into the system's own number.
        const uint32_t o = w.deletes[i];
        if (!s.op_begin(true)) return failed("begin");
        for (size_t j = 0; j < w.keys[o].size(); ++j) {
            // A refused key was never entered for this record, so there is no entry of its own to
            // delete.
            if (refused[o][j]) continue;
            const WorkloadKey& k = w.keys[o][j];
            if (!s.delete_key(k.index, recno[o], k.bytes.data(), k.bytes.size()))
                return failed("delete key");
        }
        if (!s.delete_record(recno[o])) return failed("delete record");
        if (!s.op_end(true)) return failed("commit");
    }
    if (!s.phase_end()) return failed("commit");
    report("delete", long(w.deletes.size()), t);

    // The state after the deletes, read before the close and outside the timed phases: every
    // index scanned again, the records counted, and each record left read back.
    WorkloadAfter after;
    after.scan_recno.resize(w.indexes.size());
    after.scan_keys.resize(w.indexes.size());
    item = 0;
    if (!s.phase_begin()) return failed("begin");
    for (int k = 1; k <= int(w.indexes.size()); ++k) {
        const size_t len = w.indexes[size_t(k - 1)].first;
        std::vector<int32_t>& refs = after.scan_recno[size_t(k - 1)];
        std::vector<uint8_t>& keys = after.scan_keys[size_t(k - 1)];
        // One more than the plan expects: with 50,000 entries due, up to 50,001 are kept, so a
        // surplus shows in the length while a runaway scan stays bounded.
        const size_t room = plan.scan_after[size_t(k - 1)].size() + 1;
        if (!s.op_begin(false)) return failed("begin");
        if (!s.scan(k, len, [&](int32_t n, const uint8_t* key) {
                if (refs.size() < room) {
                    refs.push_back(n);
                    keys.insert(keys.end(), key, key + len);
                }
            }))
            return failed("scan after the deletes");
        if (!s.op_end(false)) return failed("commit");
    }
    if (!s.op_begin(false)) return failed("begin");
    if (!s.record_count(&after.records)) return failed("record count");
    std::vector<uint8_t> bytes(w.record_length);
    for (size_t i = 0; i < w.records.size(); ++i) {
        // Only records that should have survived are read back.
        if (plan.deleted[i]) continue;
        bool ok = s.read_record(recno[i], bytes.data(), w.record_length);
        if (ok && std::memcmp(bytes.data(), w.records[i].data(), w.record_length) == 0) continue;
        // A failed read does not stop the run here; it counts as unreadable, and a mismatch as
        // wrong bytes. first_wrong keeps the ordinal of the earliest of either kind.
        ++(ok ? after.wrong_bytes : after.unreadable);
        if (after.first_wrong < 0) after.first_wrong = long(i);
    }
    if (!s.op_end(false)) return failed("commit");
    if (!s.phase_end()) return failed("commit");

    // Timed on its own, so work a system puts off until closing still shows. With N of 1 the rate
    // is closes per second: 0.25 s prints 4.
    t = Mark();
    item = 0;
    if (!s.close()) return failed("close");
    report("close", 1, t);

    // Both checks run even if the first finds faults, so one message carries everything.
    const std::string faults =
        workload_check(w, plan, reads, recno) + workload_check_after(w, plan, after, recno);
    if (!faults.empty()) {
        std::fprintf(stderr, "%s: wrong answers:\n%s", program, faults.c_str());
        return 1;
    }
    // Reached only when no fault was found, which is why the plan's expected figures can stand for
    // what was read; the refused count comes from the insert phase.
    std::printf("# %s: checked: %ld lookups found, %ld entries scanned in order, %ld keys "
                "refused as present; after the deletes %ld records read back and %ld entries "
                "scanned in order\n",
                label.c_str(), plan.lookup_hits, plan.scan_total, reads.refused,
                plan.records_after, plan.scan_after_total);
    return 0;
}
