// isam_bench - runs a workload file on the ISAM engine and prints one line per phase:
// "isam PHASE N SECONDS OPS_PER_S CPU_SECONDS" (CPU_SECONDS: user and system time).
//
//   isam_bench --workload FILE [--dir DIR] [--buffers N] [--journal] [--batch]
//
// Phases: insert (add the record, then each of its keys), lookup (find the index-1 key, then
// read the record), scan (step through every index from first to last), delete (delete every
// key of the record, then the record) and close. A key that a unique index already holds
// (10230) is counted, as the peers count theirs, and not deleted later. What lookup and scan
// read is kept and checked against the workload after the timed phases; a wrong answer fails
// the run (exit 1).
//
// --buffers is the engine's page request (default 0x8000: a request with the 0x8000 bit asks
// for exactly 8 buffers, whatever the low bits say). --journal opens the file with the undo
// journal; --batch makes each record operation (the record and its keys) one batch. The file
// pair BENCH.DAT / BENCH.IX is made in DIR (default: the current directory) and left there.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "isam/isam.h"
#include "workload.h"
#include "workload_check.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of this process (user and system), seconds.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The start of a phase: wall clock and processor time.
struct Mark {
    Clock::time_point wall = Clock::now();
    double cpu = cpu_seconds();
};

int usage() {
    std::fputs(
        "usage: isam_bench --workload FILE [--dir DIR] [--buffers N] [--journal] [--batch]\n",
        stderr);
    return 2;
}

void report(const char* phase, long n, const Mark& start) {
    const double s = std::chrono::duration<double>(Clock::now() - start.wall).count();
    const double cpu = cpu_seconds() - start.cpu;
    std::printf("isam %s %ld %.3f %.0f %.3f\n", phase, n, s, s > 0 ? double(n) / s : 0.0, cpu);
    std::fflush(stdout);
}

int failed(const char* what, long item) {
    std::fprintf(stderr, "isam_bench: %s failed at item %ld: status %d\n", what, item,
                 int(IsamStatus));
    return 1;
}

// A key of the workload in a buffer with its trailing zero byte.
struct KeyBuf {
    uint8_t b[32];
    explicit KeyBuf(const WorkloadKey& k) {
        std::memset(b, 0, sizeof b);
        std::memcpy(b, k.bytes.data(), k.bytes.size());
    }
};

// Status codes the run expects (numbers, as the status table gives them).
constexpr uint16_t ISAM_DUPLICATE_KEY = 10230;
constexpr uint16_t KEY_NOT_FOUND = 10200;
constexpr uint16_t AT_LAST = 10250;

// A batch around each record operation (the record and its keys).
bool begin_batch(IsamFile* f) {
    return isam_begin_batch(f) == 0;
}
bool end_batch(IsamFile* f) {
    return isam_end_batch(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, dir = ".";
    long buffers = 0x8000;
    bool journal = false, batch = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--journal") {
            journal = true;
        } else if (a == "--batch") {
            batch = true;
        } else if (i + 1 < argc && a == "--workload") {
            file = argv[++i];
        } else if (i + 1 < argc && a == "--dir") {
            dir = argv[++i];
        } else if (i + 1 < argc && a == "--buffers") {
            buffers = std::strtol(argv[++i], nullptr, 0);
        } else {
            return usage();
        }
    }
    if (file.empty() || buffers < 0 || buffers > 0xFFFF) return usage();
    Workload w;
    std::string error;
    if (!workload_read(file, &w, &error)) {
        std::fprintf(stderr, "isam_bench: %s\n", error.c_str());
        return 1;
    }
    const WorkloadPlan plan = workload_plan(w);
    WorkloadReads reads;
    reads.size_for(w, plan);
    std::vector<std::vector<bool>> refused(w.records.size());
    for (size_t i = 0; i < w.records.size(); ++i) refused[i].assign(w.keys[i].size(), false);

    const uint32_t got = isam_init(0, uint16_t(buffers));
    if (got == 0) return failed("engine start", 0);
    if (buffers & 0x8000)
        std::printf("# isam: buffer request 0x%04lX has the 0x8000 bit: exactly 8 buffers\n",
                    buffers);
    std::printf("# isam: %u page buffers%s%s\n", unsigned(got & 0xFFFF),
                journal ? ", journal" : "", batch ? ", a batch per record operation" : "");
    const std::string base = dir + "/BENCH";
    std::vector<IsamKeySpec> spec;
    for (const auto& ix : w.indexes) spec.push_back({ix.first, ix.second});
    if (isam_make_file(base.c_str(), int32_t(w.record_length), int(spec.size()), spec.data()) != 0)
        return failed("make", 0);
    IsamFile* f = nullptr;
    if (isam_open_file(&f, base.c_str(), false, false, journal, false) != 0)
        return failed("open", 0);

    std::vector<int32_t> recno(w.records.size(), 0);
    Mark t;
    for (size_t i = 0; i < w.records.size(); ++i) {
        if (batch && !begin_batch(f)) return failed("begin batch", long(i));
        if (isam_add_record(f, &recno[i], w.records[i].data()) != 0)
            return failed("add record", long(i));
        for (size_t j = 0; j < w.keys[i].size(); ++j) {
            const WorkloadKey& k = w.keys[i][j];
            const KeyBuf kb(k);
            if (isam_add_key(f, k.index, recno[i], kb.b) != 0) {
                if (IsamStatus != ISAM_DUPLICATE_KEY) return failed("add key", long(i));
                refused[i][j] = true;
                ++reads.refused;
            }
        }
        if (batch && !end_batch(f)) return failed("end batch", long(i));
    }
    report("insert", long(w.records.size()), t);

    t = Mark();
    for (size_t i = 0; i < w.lookups.size(); ++i) {
        const KeyBuf kb(w.lookups[i]);
        int32_t n = 0;
        if (isam_find_key(f, w.lookups[i].index, &n, kb.b) == 0) {
            if (isam_get_record(f, n, &reads.lookup_bytes[i * w.record_length], false) != 0)
                return failed("read", long(i));
            reads.lookup_recno[i] = n;
        } else if (IsamStatus != KEY_NOT_FOUND) {
            return failed("lookup", long(i));
        }
    }
    report("lookup", long(w.lookups.size()), t);

    long stepped = 0;
    t = Mark();
    for (int k = 1; k <= int(w.indexes.size()); ++k) {
        const size_t len = w.indexes[size_t(k - 1)].first;
        std::vector<int32_t>& refs = reads.scan_recno[size_t(k - 1)];
        std::vector<uint8_t>& keys = reads.scan_keys[size_t(k - 1)];
        const size_t room = refs.capacity();
        uint8_t key[32] = {};
        int32_t n = 0;
        isam_clear_key(f, k);
        while (isam_next_key(f, k, &n, key) == 0) {
            ++stepped;
            if (refs.size() < room) {
                refs.push_back(n);
                keys.insert(keys.end(), key, key + len);
            }
        }
        if (IsamStatus != AT_LAST) return failed("scan", stepped);
    }
    report("scan", stepped, t);

    t = Mark();
    for (size_t i = 0; i < w.deletes.size(); ++i) {
        const uint32_t o = w.deletes[i];
        if (batch && !begin_batch(f)) return failed("begin batch", long(i));
        for (size_t j = 0; j < w.keys[o].size(); ++j) {
            if (refused[o][j]) continue;
            const WorkloadKey& k = w.keys[o][j];
            const KeyBuf kb(k);
            if (isam_delete_key(f, k.index, recno[o], kb.b) != 0)
                return failed("delete key", long(i));
        }
        if (isam_delete_record(f, recno[o]) != 0) return failed("delete record", long(i));
        if (batch && !end_batch(f)) return failed("end batch", long(i));
    }
    report("delete", long(w.deletes.size()), t);

    t = Mark();
    if (isam_close_file(&f) != 0) return failed("close", 0);
    report("close", 1, t);
    isam_exit();

    const std::string faults = workload_check(w, plan, reads, recno);
    if (!faults.empty()) {
        std::fprintf(stderr, "isam_bench: wrong answers:\n%s", faults.c_str());
        return 1;
    }
    std::printf("# isam: checked: %ld lookups found, %ld entries scanned in order, %ld keys "
                "refused as present\n",
                plan.lookup_hits, plan.scan_total, reads.refused);
    return 0;
}
