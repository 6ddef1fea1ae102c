// isam_bench - runs a workload file on the ISAM engine and prints one line
// per phase: "isam PHASE N SECONDS OPS_PER_S".
//
//   isam_bench --workload FILE [--dir DIR] [--buffers N] [--journal]
//
// Phases: insert (add the record, then each of its keys), lookup (find the
// index-1 key, then read the record), scan (step through every index from
// first to last), delete (delete every key of the record, then the record)
// and close.  --buffers is the engine's page request (default 0x8000, the
// minimum of 8 buffers).  The file pair BENCH.DAT / BENCH.IX is made in DIR
// (default: the current directory) and left there.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "isam/isam.h"
#include "workload.h"

namespace {

using Clock = std::chrono::steady_clock;

int usage() {
    std::fputs("usage: isam_bench --workload FILE [--dir DIR] [--buffers N] [--journal]\n", stderr);
    return 2;
}

void report(const char* phase, long n, Clock::time_point start) {
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("isam %s %ld %.3f %.0f\n", phase, n, s, s > 0 ? double(n) / s : 0.0);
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

}  // namespace

int main(int argc, char** argv) {
    std::string file, dir = ".";
    long buffers = 0x8000;
    bool journal = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--journal") {
            journal = true;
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
    if (isam_init(0, uint16_t(buffers)) == 0) return failed("engine start", 0);
    const std::string base = dir + "/BENCH";
    std::vector<IsamKeySpec> spec;
    for (const auto& ix : w.indexes) spec.push_back({ix.first, ix.second});
    if (isam_make_file(base.c_str(), int32_t(w.record_length), int(spec.size()), spec.data()) != 0)
        return failed("make", 0);
    IsamFile* f = nullptr;
    if (isam_open_file(&f, base.c_str(), false, false, journal, false) != 0)
        return failed("open", 0);

    std::vector<int32_t> recno(w.records.size(), 0);
    auto t = Clock::now();
    for (size_t i = 0; i < w.records.size(); ++i) {
        if (isam_add_record(f, &recno[i], w.records[i].data()) != 0)
            return failed("add record", long(i));
        for (const WorkloadKey& k : w.keys[i]) {
            const KeyBuf kb(k);
            if (isam_add_key(f, k.index, recno[i], kb.b) != 0) return failed("add key", long(i));
        }
    }
    report("insert", long(w.records.size()), t);

    std::vector<uint8_t> rec(w.record_length);
    long found = 0;
    t = Clock::now();
    for (size_t i = 0; i < w.lookups.size(); ++i) {
        const KeyBuf kb(w.lookups[i]);
        int32_t n = 0;
        if (isam_find_key(f, w.lookups[i].index, &n, kb.b) == 0) {
            if (isam_get_record(f, n, rec.data(), false) != 0) return failed("read", long(i));
            ++found;
        } else if (IsamStatus != ISAM_KEY_NOT_FOUND) {
            return failed("lookup", long(i));
        }
    }
    report("lookup", long(w.lookups.size()), t);

    long stepped = 0;
    t = Clock::now();
    for (int k = 1; k <= int(w.indexes.size()); ++k) {
        uint8_t key[32] = {};
        int32_t n = 0;
        isam_clear_key(f, k);
        while (isam_next_key(f, k, &n, key) == 0) ++stepped;
        if (IsamStatus != ISAM_AT_LAST) return failed("scan", stepped);
    }
    report("scan", stepped, t);

    t = Clock::now();
    for (size_t i = 0; i < w.deletes.size(); ++i) {
        const uint32_t o = w.deletes[i];
        for (const WorkloadKey& k : w.keys[o]) {
            const KeyBuf kb(k);
            if (isam_delete_key(f, k.index, recno[o], kb.b) != 0)
                return failed("delete key", long(i));
        }
        if (isam_delete_record(f, recno[o]) != 0) return failed("delete record", long(i));
    }
    report("delete", long(w.deletes.size()), t);

    t = Clock::now();
    if (isam_close_file(&f) != 0) return failed("close", 0);
    report("close", 1, t);
    isam_exit();
    return 0;
}
