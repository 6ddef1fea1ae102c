// isam_open.cpp - robustness target for the engine's open of arbitrary file pairs: the bytes of
// a data file, an index file and a DIA file (a journal or a station area) go through the
// checker, a read-only open, an open that may replay a journal, a few operations and the
// checker again.
//
// Input: an 8-byte head, then the three files:
//   0     flags: 1 DAT present, 2 IX present, 4 DIA present, 8 open with journal,
//         16 open read-only first
//   1     operations: how many to run (low 4 bits) and which (the seed of their choice)
//   2, 4, 6  lengths of the DAT, IX and DIA bytes (little-endian words), cut to what is there
//
// Invariants, for every input:
// - nothing crashes, nothing hangs;
// - the checker and a read-only open never change a byte of any of the three files;
// - an open that is refused leaves the three files byte for byte as they were;
// - a pair that is accepted, closed again and then checks clean still checks clean after the
//   operations (and the close) that follow; it opens again.
//
// The seed corpus (corpus/isam_open) is made by the engine itself: with BMC_FUZZ_ISAM_SEEDS
// set to a directory this target writes its seeds there and ends (see make_seeds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_isam.h"
#include "fuzz_support.h"
#include "host/host.h"
#include "isam/check.h"
#include "isam/isam.h"

namespace {

constexpr uint8_t HAS_DAT = 1, HAS_IX = 2, HAS_DIA = 4, JOURNAL = 8, READ_ONLY_FIRST = 16;
constexpr size_t HEAD = 8;

std::string g_dir;
std::string g_base;  // host path without extension

using fuzz::Files;
using fuzz::read_files;
using fuzz::write_files;

uint16_t word_at(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// The input's files and settings.
struct Input {
    uint8_t flags = 0;
    uint8_t ops = 0;
    Files files;
};

Input parse(const uint8_t* data, size_t size) {
    Input in;
    uint8_t head[HEAD] = {};
    std::memcpy(head, data, size < HEAD ? size : HEAD);
    in.flags = head[0];
    in.ops = head[1];
    size_t at = size < HEAD ? size : HEAD;
    const uint8_t present[3] = {HAS_DAT, HAS_IX, HAS_DIA};
    for (int i = 0; i < 3; ++i) {
        size_t n = word_at(head + 2 + 2 * i);
        if (n > size - at) n = size - at;
        in.files.present[i] = (in.flags & present[i]) != 0;
        if (in.files.present[i])
            in.files.bytes[i].assign(reinterpret_cast<const char*>(data + at), n);
        at += n;
    }
    return in;
}

std::string serialise(uint8_t flags, uint8_t ops, const Files& f) {
    std::string out(HEAD, '\0');
    out[0] = char(flags | (f.present[0] ? HAS_DAT : 0) | (f.present[1] ? HAS_IX : 0) |
                  (f.present[2] ? HAS_DIA : 0));
    out[1] = char(ops);
    for (int i = 0; i < 3; ++i) {
        const size_t n = f.present[i] ? f.bytes[i].size() : 0;
        out[2 + 2 * i] = char(n & 0xFF);
        out[3 + 2 * i] = char(n >> 8);
        if (f.present[i]) out += f.bytes[i];
    }
    return out;
}

std::string first_problem(const IsamCheckReport& r) {
    return r.problems.empty() ? std::string("(none kept)") : r.problems[0];
}

bool checks_clean(const std::string& base, IsamCheckReport* r) {
    return isam_check_files(base, r, 4);
}

struct Rng {
    uint32_t s;
    uint32_t next() {
        s = s * 1103515245u + 12345u;
        return s >> 8;
    }
};

// A few operations of every kind on an open file, chosen by the seed. Any status is allowed;
// the file must simply survive them (and keep checking clean when it checked clean).
void run_operations(IsamFile* f, uint8_t ops) {
    IsamHeaders h;
    std::string error;
    if (!isam_read_headers(g_base, &h, &error)) return;
    const int32_t R = isam_record_length(f);
    const int keys = isam_key_count(f);
    if (R < ISAM_MIN_RECORD_LENGTH || R > 4096 || keys < 0 || keys > ISAM_MAX_KEYS ||
        int(h.keys.size()) < keys)
        return;
    std::vector<char> record(size_t(R), 0);
    Rng rng{ops * 2654435761u + 1};
    const int count = 1 + (ops & 15);
    for (int step = 0; step < count; ++step) {
        const uint32_t pick = rng.next();
        const int key = keys > 0 ? int(pick % uint32_t(keys)) + 1 : 0;
        const int L = key > 0 ? h.keys[size_t(key - 1)].key_length : 0;
        char text[ISAM_MAX_KEY_LENGTH + 2] = {};
        for (int i = 0; i < L; ++i) text[i] = char('A' + rng.next() % 4);
        int32_t recno = 0;
        switch ((pick >> 8) % 7) {
            case 0:
            case 1: {  // a record and one key per index
                std::memset(record.data(), int('a' + step), record.size());
                if (isam_add_record(f, &recno, record.data()) != ISAM_OK) break;
                for (int k = 1; k <= keys; ++k) {
                    const int lk = h.keys[size_t(k - 1)].key_length;
                    char kt[ISAM_MAX_KEY_LENGTH + 2] = {};
                    for (int i = 0; i < lk; ++i) kt[i] = char('A' + rng.next() % 4);
                    isam_add_key(f, k, recno, kt);
                }
                break;
            }
            case 2:  // the first entry at or above a key, and its record, deleted
                if (key == 0) break;
                if (isam_search_key(f, key, &recno, text) != ISAM_OK) break;
                isam_delete_key(f, key, recno, text);
                break;
            case 3:  // stepping through an index both ways
                if (key == 0) break;
                isam_clear_key(f, key);
                for (int i = 0; i < 70 && isam_next_key(f, key, &recno, text) == ISAM_OK; ++i) {
                }
                for (int i = 0; i < 70 && isam_prev_key(f, key, &recno, text) == ISAM_OK; ++i) {
                }
                break;
            case 4:  // reading a record near the end, rewriting it
                recno = isam_file_length(f) - 1 - int32_t(rng.next() % 3);
                if (recno < 1) break;
                if (isam_get_record(f, recno, record.data(), false) == ISAM_OK)
                    isam_put_record(f, recno, record.data(), false);
                break;
            case 5:  // the next free record, deleted if it is in use
                recno = int32_t(1 + rng.next() % uint32_t(isam_file_length(f) > 1
                                                              ? isam_file_length(f) - 1
                                                              : 1));
                isam_delete_record(f, recno);
                break;
            case 6:  // an exact search and a position estimate
                if (key == 0) break;
                isam_find_key(f, key, &recno, text);
                int32_t position = 0;
                isam_key_position(f, key, &position, 1000, text, recno);
                break;
        }
    }
}

void one_input(const Input& in) {
    write_files(g_base, in.files);
    const Files before = read_files(g_base);

    // The checker reads only.
    IsamCheckReport report;
    checks_clean(g_base, &report);
    FUZZ_CHECK(read_files(g_base) == before, "the checker changed a file");

    // A read-only open writes nothing, accepted or refused.
    IsamFile* f = nullptr;
    if (in.flags & READ_ONLY_FIRST) {
        if (isam_open_file(&f, g_base.c_str(), {.read_only = true}) == ISAM_OK) {
            run_operations(f, uint8_t(in.ops & 0xF0));  // the changing ones are refused (10065)
            isam_close_file(&f);
        }
        FUZZ_CHECK(read_files(g_base) == before, "a read-only open changed a file");
    }

    const bool journal = (in.flags & JOURNAL) != 0;
    const uint16_t opened = isam_open_file(&f, g_base.c_str(), {.journal = journal});
    if (opened != ISAM_OK) {
        FUZZ_CHECK(f == nullptr, "a refused open handed out a file");
        FUZZ_CHECK(read_files(g_base) == before, "a refused open (status %d) changed a file",
                   int(opened));
        return;
    }
    FUZZ_CHECK(isam_close_file(&f) == ISAM_OK, "closing an accepted file failed: %d",
               int(IsamStatus));
    const bool clean = checks_clean(g_base, &report);

    const uint16_t again = isam_open_file(&f, g_base.c_str(), {.journal = journal});
    if (clean) FUZZ_CHECK(again == ISAM_OK, "a clean pair did not open again: %d", int(again));
    if (again != ISAM_OK) return;
    run_operations(f, in.ops);
    const uint16_t closed = isam_close_file(&f);
    if (clean) {
        FUZZ_CHECK(closed == ISAM_OK, "closing after the operations failed: %d", int(closed));
        FUZZ_CHECK(checks_clean(g_base, &report), "a clean pair no longer checks clean: %s",
                   first_problem(report).c_str());
        FUZZ_CHECK(isam_open_file(&f, g_base.c_str(), {.journal = journal}) == ISAM_OK,
                   "a clean pair did not open after the operations: %d", int(IsamStatus));
        isam_close_file(&f);
    }
}

// ---------------------------------------------------------------------------------------------
// Seeds: pairs made and changed by the engine, some caught in the middle of a change.

using fuzz::Capture;

void make_pair(int32_t R, const std::vector<IsamKeySpec>& keys) {
    for (const char* e : fuzz::PAIR_EXT) std::remove((g_base + e).c_str());
    FUZZ_CHECK(isam_make_file(g_base.c_str(), R, int(keys.size()), keys.data()) == ISAM_OK,
               "make: %d", int(IsamStatus));
}

// Adds n records with one key per index (key text from the record number).
void fill(IsamFile* f, int n, int first, const std::vector<IsamKeySpec>& keys) {
    const int32_t R = isam_record_length(f);
    std::vector<char> rec(size_t(R), 0);
    for (int i = first; i < first + n; ++i) {
        std::snprintf(rec.data(), rec.size(), "record %d", i);
        int32_t recno = 0;
        FUZZ_CHECK(isam_add_record(f, &recno, rec.data()) == ISAM_OK, "add: %d", int(IsamStatus));
        for (size_t k = 0; k < keys.size(); ++k) {
            // Distinct key texts in a scrambled order: base 200 digits of a permutation of i.
            char text[ISAM_MAX_KEY_LENGTH + 2] = {};
            unsigned v = unsigned(i * 7919 + int(k) * 31) % 40009u;
            for (int j = keys[k].length - 1; j >= 0; --j, v /= 200) text[j] = char(' ' + v % 200);
            FUZZ_CHECK(isam_add_key(f, int(k + 1), recno, text) == ISAM_OK, "add key: %d",
                       int(IsamStatus));
        }
    }
}

void save_seed(const std::string& dir, const char* name, uint8_t flags, uint8_t ops,
               const Files& files) {
    const std::string bytes = serialise(flags, ops, files);
    FUZZ_CHECK(bytes.size() <= 4096, "seed %s is %zu bytes", name, bytes.size());
    fuzz::write_file(dir + "/" + name, bytes);
}

void make_seeds(const std::string& out) {
    std::filesystem::create_directories(out);
    IsamFile* f = nullptr;
    const std::vector<IsamKeySpec> one = {{1, 0}};
    const std::vector<IsamKeySpec> two = {{2, 1}, {3, 0}};

    // A small clean pair, one key.
    make_pair(22, one);
    isam_open_file(&f, g_base.c_str());
    fill(f, 5, 1, one);
    isam_close_file(&f);
    save_seed(out, "clean_small", 0, 0x35, read_files(g_base));

    // A clean pair of two levels (more than 62 entries), records and keys deleted.
    make_pair(22, one);
    isam_open_file(&f, g_base.c_str());
    fill(f, 68, 1, one);
    for (int32_t r = 3; r <= 60; r += 9) isam_delete_record(f, r);
    isam_close_file(&f);
    save_seed(out, "two_levels", JOURNAL, 0x4C, read_files(g_base));

    // Two keys, journalling, with free records; an empty journal beside it.
    make_pair(24, two);
    isam_open_file(&f, g_base.c_str(), {.journal = true});
    fill(f, 12, 1, two);
    for (int32_t r = 2; r <= 12; r += 4) isam_delete_record(f, r);
    isam_close_file(&f);
    {
        Files files = read_files(g_base);
        files.present[2] = true;
        files.bytes[2] = std::string(1, '\0');
        save_seed(out, "two_keys_empty_journal", JOURNAL | READ_ONLY_FIRST, 0x27, files);
    }

    // No index at all.
    make_pair(30, {});
    isam_open_file(&f, g_base.c_str());
    fill(f, 6, 1, {});
    isam_delete_record(f, 4);
    isam_close_file(&f);
    save_seed(out, "no_index", READ_ONLY_FIRST, 0x13, read_files(g_base));

    // Caught in the middle of a journalled change: the journal waits for its replay.
    for (long at : {2L, 4L, 7L}) {
        make_pair(22, two);
        isam_open_file(&f, g_base.c_str(), {.journal = true});
        fill(f, 8, 1, two);
        Capture c{.base = g_base, .at = at};
        host_fault_hook(HOST_OP_WRITE, fuzz::capture_hook, &c);
        fill(f, 2, 100, two);
        host_fault_clear();
        isam_close_file(&f);
        if (!c.taken) continue;
        const std::string name = "journal_pending_" + std::to_string(at);
        save_seed(out, name.c_str(), JOURNAL | (at == 4 ? READ_ONLY_FIRST : 0), 0x26, c.files);
    }

    // Hostile pairs and journals beside a clean pair of one key: slots far beyond the data
    // file, the data file cut to half, a record length of 2^31 - 1, a chain head that is a
    // live record (its first bytes read as the end of a chain), a 35-byte journal whose data
    // header image claims as many slots, 2 KB of noise as the DIA.
    make_pair(22, one);
    isam_open_file(&f, g_base.c_str());
    fill(f, 6, 1, one);
    isam_close_file(&f);
    {
        const Files clean = read_files(g_base);
        auto put32 = [](std::string& b, size_t at, int32_t v) {
            for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(uint32_t(v) >> (8 * i));
        };
        Files x = clean;
        put32(x.bytes[0], 8, 0x7FFFFFF0);
        save_seed(out, "hostile_slots_beyond_the_file", JOURNAL, 0x21, x);
        x = clean;
        x.bytes[0].resize(x.bytes[0].size() / 2);
        save_seed(out, "hostile_data_file_cut", 0, 0x21, x);
        x = clean;
        put32(x.bytes[0], 12, 0x7FFFFFFF);
        save_seed(out, "hostile_record_length", READ_ONLY_FIRST, 0x21, x);
        x = clean;
        put32(x.bytes[0], 0, 2);
        put32(x.bytes[0], 4, 1);
        put32(x.bytes[0], 2 * 22, -1);
        save_seed(out, "hostile_live_head", 0, 0x20, x);
        x = clean;
        x.present[2] = true;
        x.bytes[2] = std::string(1, '\0') + "\xE8\x03" + std::string(2, '\0') +
                     clean.bytes[0].substr(0, 22) + std::string(4, '\0') + "\xFE\xFF\xFF\xFF";
        put32(x.bytes[2], 1 + 4 + 8, 0x7FFFFFF0);
        save_seed(out, "hostile_journal_slots_beyond", JOURNAL | READ_ONLY_FIRST, 0x21, x);
        x = clean;
        x.present[2] = true;
        x.bytes[2].assign(2048, '\0');
        uint32_t noise = 7;
        for (char& c : x.bytes[2]) c = char((noise = noise * 1103515245u + 12345u) >> 16);
        save_seed(out, "hostile_journal_noise", JOURNAL, 0x21, x);
    }

    // Caught in the middle of a change without journal: the update mark is set.
    make_pair(22, one);
    isam_open_file(&f, g_base.c_str());
    fill(f, 6, 1, one);
    isam_flush(f);
    {
        Capture c{.base = g_base, .at = 3};
        host_fault_hook(HOST_OP_WRITE, fuzz::capture_hook, &c);
        fill(f, 3, 50, one);
        host_fault_clear();
        isam_close_file(&f);
        if (c.taken) save_seed(out, "update_marked", 0, 0x22, c.files);
    }
    isam_close_all();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = fuzz::temp_dir("isam_open");
    g_base = g_dir + "/T";
    fuzz::start_isam(make_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    one_input(parse(data, size));
    isam_close_all();
    return 0;
}
