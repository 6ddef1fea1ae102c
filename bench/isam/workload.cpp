/*
 * Loads and saves the workload file as a flat stream of little-endian numbers and raw bytes.
 * Reading goes strictly front to back, since the index table gives the key lengths without which
 * no later key can be measured. Values that later serve as subscripts or sizes are checked as they
 * arrive, and one flag collects short reads. Writing mirrors the same order and looks for errors
 * once at the end.
 */
#include "workload.h"

#include <cstdio>

namespace {

// A short read clears ok for good, but the calls still return something (zeros, or 255 from u8),
// so callers must test ok before relying on a value.
struct Reader {
    std::FILE* f;
    bool ok = true;
    uint32_t u32() {
        uint8_t b[4];
        if (std::fread(b, 1, 4, f) != 4) ok = false;
        // The bytes 29 01 00 00 (hex) give 0x129 = 297. Widening each byte before the shift keeps
        // the top one out of the sign bit of an int.
        return ok ? uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                        uint32_t(b[3]) << 24
                  : 0;
    }
    uint8_t u8() {
        const int c = std::fgetc(f);
        if (c == EOF) ok = false;
        return uint8_t(c);
    }
    std::vector<uint8_t> bytes(size_t n) {
        std::vector<uint8_t> b(n);
        if (n != 0 && std::fread(b.data(), 1, n, f) != n) ok = false;
        return b;
    }
};

void put32(std::FILE* f, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

}  // namespace

bool workload_read(const std::string& path, Workload* w, std::string* error) {
    *w = Workload();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    Reader r{f};
    const std::vector<uint8_t> magic = r.bytes(4);
    bool good = r.ok && std::string(magic.begin(), magic.end()) == "WLD1";
    if (good) {
        w->record_length = r.u32();
        const uint32_t n = r.u32();
        good = r.ok && n <= 10 && w->record_length >= 22 && w->record_length < (1u << 24);
        for (uint32_t i = 0; good && i < n; ++i) {
            const uint8_t len = r.u8(), dup = r.u8();
            // At 30 bytes at most, a key still fits the 32-byte key buffer of isam_bench with a
            // zero after it.
            good = r.ok && len >= 1 && len <= 30;
            w->indexes.push_back({len, dup});
        }
    }
    auto key = [&](WorkloadKey* k) {
        k->index = r.u8();
        // The range test must come before the subscript below; index 0 would otherwise wrap round
        // to a huge position.
        if (!r.ok || k->index < 1 || k->index > w->indexes.size()) return false;
        k->bytes = r.bytes(w->indexes[k->index - 1].first);
        return r.ok;
    };
    if (good) {
        const uint32_t n = r.u32();
        for (uint32_t i = 0; good && r.ok && i < n; ++i) {
            w->records.push_back(r.bytes(w->record_length));
            std::vector<WorkloadKey> ks(r.u8());
            // After the first bad key the rest are not read, because the position in the file no
            // longer means anything.
            for (WorkloadKey& k : ks) good = good && key(&k);
            w->keys.push_back(std::move(ks));
        }
        const uint32_t l = good ? r.u32() : 0;
        for (uint32_t i = 0; good && r.ok && i < l; ++i) {
            WorkloadKey k;
            good = key(&k);
            w->lookups.push_back(std::move(k));
        }
        const uint32_t d = good ? r.u32() : 0;
        for (uint32_t i = 0; good && r.ok && i < d; ++i) {
            w->deletes.push_back(r.u32());
            // bench_run uses this ordinal directly as a subscript into the keys and record
            // numbers, so it has to name a record already read.
            good = w->deletes.back() < w->records.size();
        }
        good = good && r.ok;
    }
    std::fclose(f);
    if (!good) *error = path + " is not a well-formed workload file";
    return good;
}

bool workload_write(const std::string& path, const Workload& w) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fwrite("WLD1", 1, 4, f);
    put32(f, w.record_length);
    put32(f, uint32_t(w.indexes.size()));
    for (const auto& ix : w.indexes) {
        std::fputc(ix.first, f);
        std::fputc(ix.second, f);
    }
    put32(f, uint32_t(w.records.size()));
    for (size_t i = 0; i < w.records.size(); ++i) {
        std::fwrite(w.records[i].data(), 1, w.records[i].size(), f);
        // The count takes one byte, so the format holds at most 255 keys a record.
        std::fputc(int(w.keys[i].size()), f);
        for (const WorkloadKey& k : w.keys[i]) {
            std::fputc(k.index, f);
            // No length is written: the reader takes it from the index table, so a key of any
            // other length would shift everything after it.
            std::fwrite(k.bytes.data(), 1, k.bytes.size(), f);
        }
    }
    put32(f, uint32_t(w.lookups.size()));
    for (const WorkloadKey& k : w.lookups) {
        std::fputc(k.index, f);
        std::fwrite(k.bytes.data(), 1, k.bytes.size(), f);
    }
    put32(f, uint32_t(w.deletes.size()));
    for (uint32_t d : w.deletes) put32(f, d);
    // The stream's error flag stays set after a failed write, so one test covers them all. It must
    // be read before fclose, which can itself fail while flushing the last buffer.
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}
