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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_run.h"
#include "isam/isam.h"

namespace {

int usage() {
    std::fputs(
        "usage: isam_bench --workload FILE [--dir DIR] [--buffers N] [--journal] [--batch]\n",
        stderr);
    return 2;
}

// Status codes the run expects (numbers, as the status table gives them).
constexpr uint16_t ISAM_DUPLICATE_KEY = 10230;
constexpr uint16_t KEY_NOT_FOUND = 10200;
constexpr uint16_t AT_LAST = 10250;

// A key of the workload in a buffer with its trailing zero byte.
struct KeyBuf {
    uint8_t b[32];
    KeyBuf(const uint8_t* key, size_t n) {
        std::memset(b, 0, sizeof b);
        std::memcpy(b, key, n);
    }
};

// The engine as the system under test: with --batch a batch around each record operation.
struct Engine : BenchSystem {
    IsamFile* f = nullptr;
    bool batch = false;

    bool op_begin(bool changes) override { return !(batch && changes) || isam_begin_batch(f) == 0; }
    bool op_end(bool changes) override { return !(batch && changes) || isam_end_batch(f) == 0; }
    bool phase_begin() override { return true; }
    bool phase_end() override { return true; }
    bool add_record(size_t, const uint8_t* data, size_t, int32_t* recno) override {
        return isam_add_record(f, recno, data) == 0;
    }
    bool add_key(int index, int32_t recno, const uint8_t* key, size_t n, bool* refused) override {
        const KeyBuf kb(key, n);
        if (isam_add_key(f, index, recno, kb.b) == 0) return true;
        *refused = IsamStatus == ISAM_DUPLICATE_KEY;
        return *refused;
    }
    bool find_key(int index, const uint8_t* key, size_t n, int32_t* recno) override {
        const KeyBuf kb(key, n);
        *recno = 0;
        if (isam_find_key(f, index, recno, kb.b) == 0) return true;
        *recno = 0;
        return IsamStatus == KEY_NOT_FOUND;
    }
    bool read_record(int32_t recno, uint8_t* out, size_t) override {
        return isam_get_record(f, recno, out, false) == 0;
    }
    bool scan(int index, size_t, const std::function<void(int32_t, const uint8_t*)>& step) override {
        uint8_t key[32] = {};
        int32_t n = 0;
        isam_clear_key(f, index);
        while (isam_next_key(f, index, &n, key) == 0) step(n, key);
        return IsamStatus == AT_LAST;
    }
    bool delete_key(int index, int32_t recno, const uint8_t* key, size_t n) override {
        const KeyBuf kb(key, n);
        return isam_delete_key(f, index, recno, kb.b) == 0;
    }
    bool delete_record(int32_t recno) override { return isam_delete_record(f, recno) == 0; }
    bool record_count(long* n) override {
        *n = isam_used_records(f);
        return IsamStatus == 0;
    }
    bool close() override { return isam_close_file(&f) == 0; }
    std::string why() override { return "status " + std::to_string(int(IsamStatus)); }
};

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
    // The engine takes the file's name as a DOS path: a relative "./BENCH" is not one, so
    // the directory is made absolute first.
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(dir, ec);
    if (!ec) dir = abs.lexically_normal().string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    Workload w;
    if (!bench_load("isam_bench", file, &w)) return 1;

    const uint32_t got = isam_init(0, uint16_t(buffers));
    if (got == 0) {
        std::fprintf(stderr, "isam_bench: engine start failed: status %d\n", int(IsamStatus));
        return 1;
    }
    if (buffers & 0x8000)
        std::printf("# isam: buffer request 0x%04lX has the 0x8000 bit: exactly 8 buffers\n",
                    buffers);
    std::printf("# isam: %u page buffers%s%s\n", unsigned(got & 0xFFFF),
                journal ? ", journal" : "", batch ? ", a batch per record operation" : "");
    const std::string base = dir + "/BENCH";
    std::vector<IsamKeySpec> spec;
    for (const auto& ix : w.indexes) spec.push_back({ix.first, ix.second});
    Engine engine;
    engine.batch = batch;
    if (isam_make_file(base.c_str(), int32_t(w.record_length), int(spec.size()), spec.data()) != 0 ||
        isam_open_file(&engine.f, base.c_str(), {.journal = journal}) != 0) {
        std::fprintf(stderr, "isam_bench: make or open failed: status %d\n", int(IsamStatus));
        return 1;
    }
    const int status = bench_run("isam_bench", "isam", w, engine);
    isam_exit();
    return status;
}
