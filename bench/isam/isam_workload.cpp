// isam_workload - writes a workload file for isam_bench shaped like a
// bulletin board's file database: 297-byte records, 6 indexes of key lengths
// 9, 11, 8, 10, 19 and 8 (duplicates on indexes 3, 5 and 6), 5 keys a record
// plus 0 to 6 keyword keys on index 6.
//
//   isam_workload --out FILE [--records N] [--lookups N] [--deletes N] [--seed N]
//
// Defaults: 100,000 records, as many lookups (one in ten of a missing name),
// half the records deleted, seed 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "workload.h"

namespace {

int usage() {
    std::fputs(
        "usage: isam_workload --out FILE [--records N] [--lookups N] [--deletes N] [--seed N]\n",
        stderr);
    return 2;
}

std::vector<uint8_t> text_key(const std::string& s, size_t len) {
    std::vector<uint8_t> b(len, 0);
    std::memcpy(b.data(), s.data(), std::min(len, s.size()));
    return b;
}

// A name of 9 characters from a number (a bijection on 0..36^9).
std::string name_of(uint64_t v) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string s(9, '0');
    for (int i = 8; i >= 0; --i) {
        s[size_t(i)] = digits[v % 36];
        v /= 36;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    long records = 100000, lookups = -1, deletes = -1, seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const char* v = argv[++i];
        if (a == "--out")
            out = v;
        else if (a == "--records")
            records = std::atol(v);
        else if (a == "--lookups")
            lookups = std::atol(v);
        else if (a == "--deletes")
            deletes = std::atol(v);
        else if (a == "--seed")
            seed = std::atol(v);
        else
            return usage();
    }
    if (out.empty() || records < 0 || records > 10000000) return usage();
    if (lookups < 0) lookups = records;
    if (deletes < 0 || deletes > records) deletes = records / 2;

    std::mt19937_64 rng{uint64_t(seed)};
    Workload w;
    w.record_length = 297;
    const uint8_t lengths[6] = {9, 11, 8, 10, 19, 8};
    const uint8_t dups[6] = {0, 0, 1, 0, 1, 1};
    for (int i = 0; i < 6; ++i) w.indexes.push_back({lengths[i], dups[i]});

    std::vector<std::string> uploaders, words;
    for (int i = 0; i < 400; ++i)
        uploaders.push_back("UPLOADER " + std::to_string(i * 7919 % 1000));
    for (int i = 0; i < 3000; ++i)
        words.push_back("KW" + name_of(uint64_t(i) * 2654435761u).substr(3));
    // Distinct names in random order: an odd multiplier modulo 36^9.
    const uint64_t space = 101559956668416ull;  // 36^9
    for (long r = 0; r < records; ++r) {
        const uint64_t id = (uint64_t(r) * 48271ull * 1000003ull + 12345ull) % space;
        const std::string name = name_of(id);
        const unsigned area = unsigned(rng() % 200) + 1;
        const unsigned day = unsigned(rng() % 9000) + 20000;
        std::vector<uint8_t> rec(w.record_length, ' ');
        char desc[300];
        std::snprintf(desc, sizeof desc, "%s area %u day %u: a file of the disc, number %ld",
                      name.c_str(), area, day, r);
        std::memcpy(rec.data(), desc, std::strlen(desc));
        std::vector<WorkloadKey> ks;
        char b[32];
        ks.push_back({1, text_key(name, 9)});
        std::snprintf(b, sizeof b, "%03u%s", area, name.substr(1).c_str());
        ks.push_back({2, text_key(b, 11)});
        std::snprintf(b, sizeof b, "%03u", area);
        ks.push_back({3, text_key(b, 8)});
        std::snprintf(b, sizeof b, "%04X%06lX", day, r);
        ks.push_back({4, text_key(b, 10)});
        ks.push_back({5, text_key(uploaders[rng() % uploaders.size()], 19)});
        std::set<size_t> kw;
        const int nkw = int(rng() % 7);
        while (int(kw.size()) < nkw) kw.insert(size_t(rng() % words.size()));
        for (size_t k : kw) ks.push_back({6, text_key(words[k], 8)});
        w.records.push_back(std::move(rec));
        w.keys.push_back(std::move(ks));
    }
    for (long i = 0; i < lookups && records > 0; ++i) {
        if (rng() % 10 == 0) {
            w.lookups.push_back({1, text_key("MISSING" + std::to_string(i % 100), 9)});
        } else {
            w.lookups.push_back(w.keys[size_t(rng() % uint64_t(records))][0]);
        }
    }
    std::vector<uint32_t> order(static_cast<size_t>(records));
    for (long i = 0; i < records; ++i) order[size_t(i)] = uint32_t(i);
    std::shuffle(order.begin(), order.end(), rng);
    w.deletes.assign(order.begin(), order.begin() + deletes);
    if (!workload_write(out, w)) {
        std::fprintf(stderr, "isam_workload: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
