// isam_workload - writes a workload file for isam_bench and peer_bench shaped like a bulletin
// board's file database: 297-byte file records, 6 indexes of key lengths 9, 11, 8, 10, 19 and 8
// (duplicates on indexes 3, 5 and 6), 5 keys a record plus 0 to 6 keyword keys on index 6.
//
//   isam_workload --out FILE [--records N] [--lookups N] [--deletes N] [--seed N]
//
// Defaults: 100,000 records, as many lookups, half the records deleted, seed 1.
//
// The keys are built the way the install builds them, from a synthetic file list that looks
// like a real disc's, so that they reach the engine in no helpful order:
// - file names are random 8.3 names (1 to 8 characters, most of them 6 to 8; extensions ZIP
//   above all, then ARJ, LZH, EXE, ...); about 1 in 200 names is one already used in another
//   area, as discs carry the same file in two places: indexes 1 and 4 are unique, so those
//   keys are refused (10230) and counted;
// - index 1 is the packed name, 2 the area (big-endian) and packed name, 3 area, day number
//   and 4 zero bytes, 4 a '0' and the packed name, 5 the packed uploader, 6 packed keywords;
// - areas: 250 of them, sizes Zipf-distributed (exponent 0.8); days: 1 January 1985 to
//   31 December 1995, more files the more recent;
// - uploaders: 3,000 names, Zipf (1.1); keywords: 0 to 6 a record (mostly 5 or 6), distinct
//   within a record, drawn from 30,000 words, Zipf (1.0);
// - lookups: a record's name, chosen uniformly; 2 in 100 a name that no record has;
// - deletes: a random half of the records, in random order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "workload.h"

namespace {

int usage() {
    std::fputs(
        "usage: isam_workload --out FILE [--records N] [--lookups N] [--deletes N] [--seed N]\n",
        stderr);
    return 2;
}

// Packed text: every character a 6-bit code (blank..'Z' = 0..58, then { | } ~ _), four codes
// in three bytes; n characters give (3n + 3) / 4 bytes.
int code_of(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    if (c >= 0x20 && c <= 0x5A) return c - 0x20;
    switch (c) {
        case '{':
            return 59;
        case '|':
            return 60;
        case '}':
            return 61;
        case '~':
            return 62;
        case '_':
            return 63;
        default:
            return 0;
    }
}

std::vector<uint8_t> pack_text(const std::string& text, size_t n) {
    std::vector<uint8_t> out((3 * n + 3) / 4, 0);
    auto code = [&](size_t i) { return i < n && i < text.size() ? code_of(uint8_t(text[i])) : 0; };
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t g = (i / 3) * 4;
        const int c0 = code(g), c1 = code(g + 1), c2 = code(g + 2), c3 = code(g + 3);
        switch (i % 3) {
            case 0:
                out[i] = uint8_t((c0 << 2) | (c1 >> 4));
                break;
            case 1:
                out[i] = uint8_t(((c1 & 0x0F) << 4) | (c2 >> 2));
                break;
            default:
                out[i] = uint8_t(((c2 & 3) << 6) | c3);
                break;
        }
    }
    return out;
}

// Draws 0..n-1 with probability proportional to 1 / (i + 1)^s.
struct Zipf {
    std::vector<double> cdf;
    Zipf(size_t n, double s) : cdf(n) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i) cdf[i] = sum += 1.0 / std::pow(double(i + 1), s);
        for (double& c : cdf) c /= sum;
    }
    size_t operator()(std::mt19937_64& rng) const {
        const double u = std::uniform_real_distribution<double>(0, 1)(rng);
        return size_t(std::lower_bound(cdf.begin(), cdf.end(), u) - cdf.begin());
    }
};

std::string random_word(std::mt19937_64& rng, int min_len, int max_len, const char* alphabet) {
    const size_t an = std::strlen(alphabet);
    const int len = min_len + int(rng() % uint64_t(max_len - min_len + 1));
    std::string s;
    for (int i = 0; i < len; ++i) s += alphabet[rng() % an];
    return s;
}

std::string random_file_name(std::mt19937_64& rng) {
    static const int lengths[] = {1, 2, 3, 4, 4, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 7,
                                  8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    static const char* exts[] = {"ZIP", "ZIP", "ZIP", "ZIP", "ZIP", "ZIP", "ZIP", "ZIP",
                                 "ZIP", "ZIP", "ZIP", "ZIP", "ZIP", "ZIP", "ARJ", "ARJ",
                                 "LZH", "EXE", "TXT", "GIF", "DOC", "ARC", "COM", ""};
    const int len = lengths[rng() % (sizeof lengths / sizeof *lengths)];
    std::string name;
    for (int i = 0; i < len; ++i) {
        const unsigned r = unsigned(rng() % 100);
        if (r < 80)
            name += char('A' + rng() % 26);
        else if (r < 97)
            name += char('0' + rng() % 10);
        else
            name += (r < 99 ? '-' : '_');
    }
    const char* ext = exts[rng() % (sizeof exts / sizeof *exts)];
    if (*ext) name += std::string(".") + ext;
    return name;
}

void put_be16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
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

    const Zipf area_of(250, 0.8), uploader_of(3000, 1.1), word_of(30000, 1.0);
    std::vector<std::string> uploaders, words;
    {
        std::unordered_set<std::string> seen;
        while (uploaders.size() < 3000) {
            std::string u = random_word(rng, 3, 10, "ABCDEFGHIJKLMNOPQRSTUVWXYZ") + " " +
                            random_word(rng, 3, 12, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
            if (seen.insert(u).second) uploaders.push_back(u);
        }
        seen.clear();
        while (words.size() < 30000) {
            std::string k = random_word(rng, 2, 10, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
            if (seen.insert(k).second) words.push_back(k);
        }
    }
    // Day numbers (days since 1 January 1900) of 1 January 1985 and 31 December 1995.
    const double first_day = 31046, last_day = 35063;

    std::vector<std::string> names;
    std::unordered_set<std::string> taken;
    for (long r = 0; r < records; ++r) {
        std::string name;
        if (!names.empty() && rng() % 200 == 0) {
            name = names[rng() % names.size()];  // the same file in another area
        } else {
            do name = random_file_name(rng);
            while (!taken.insert(name).second);
        }
        names.push_back(name);
        const unsigned area = unsigned(area_of(rng)) + 1;
        const double u = std::uniform_real_distribution<double>(0, 1)(rng);
        const unsigned day = unsigned(first_day + (last_day - first_day) * std::sqrt(u));
        const std::string& uploader = uploaders[uploader_of(rng)];
        static const int kw_counts[] = {0, 1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5,
                                        6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
        const int nkw = kw_counts[rng() % (sizeof kw_counts / sizeof *kw_counts)];
        std::vector<std::string> kws;
        std::set<size_t> chosen;
        while (int(kws.size()) < nkw) {
            const size_t k = word_of(rng);
            if (chosen.insert(k).second) kws.push_back(words[k]);
        }

        // The record, laid out as a file record: name, day, description, area, keywords.
        std::vector<uint8_t> rec(w.record_length, 0);
        const uint32_t size = uint32_t(rng() % 2000000) + 100;
        std::memcpy(&rec[4], &size, 4);
        rec[8] = uint8_t(name.size());
        std::memcpy(&rec[9], name.data(), name.size());
        rec[36] = uint8_t(day);
        rec[37] = uint8_t(day >> 8);
        rec[48] = uint8_t(std::min<size_t>(uploader.size(), 25));
        std::memcpy(&rec[49], uploader.data(), rec[48]);
        std::string desc;
        for (const std::string& k : kws) desc += (desc.empty() ? "" : " ") + k;
        if (desc.size() < 40) desc += " shareware from the disc, number " + std::to_string(r);
        desc.resize(std::min<size_t>(desc.size(), 60));
        rec[74] = uint8_t(desc.size());
        std::memcpy(&rec[75], desc.data(), desc.size());
        rec[143] = uint8_t(area);
        rec[144] = uint8_t(area >> 8);
        for (size_t k = 0; k < kws.size(); ++k) {
            rec[145 + 11 * k] = uint8_t(kws[k].size());
            std::memcpy(&rec[146 + 11 * k], kws[k].data(), kws[k].size());
        }
        rec[291] = 0x23;
        rec[292] = 0x01;

        std::vector<WorkloadKey> ks;
        const std::vector<uint8_t> packed = pack_text(name, 12);
        ks.push_back({1, packed});
        std::vector<uint8_t> b;
        put_be16(b, area);
        b.insert(b.end(), packed.begin(), packed.end());
        ks.push_back({2, b});
        b.clear();
        put_be16(b, area);
        put_be16(b, day);
        b.resize(8, 0);
        ks.push_back({3, b});
        b.assign(1, '0');
        b.insert(b.end(), packed.begin(), packed.end());
        ks.push_back({4, b});
        ks.push_back({5, pack_text(uploader, 25)});
        for (const std::string& k : kws) ks.push_back({6, pack_text(k, 10)});
        w.records.push_back(std::move(rec));
        w.keys.push_back(std::move(ks));
    }
    for (long i = 0; i < lookups && records > 0; ++i) {
        if (rng() % 100 < 2) {
            std::string name;
            do name = random_file_name(rng);
            while (taken.count(name) != 0);
            w.lookups.push_back({1, pack_text(name, 12)});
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
