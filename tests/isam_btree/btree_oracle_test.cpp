// The B-tree against an in-memory ordered multiset: long random sequences of
// add, delete, find, next, prev, search and directed find, for unique and
// duplicate keys of lengths 1, 8 and 30, filled in ascending, descending and
// random order; then full scans both ways and the file checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "isam/check.h"
#include "isam/isam.h"
#include "temp_dir.h"

namespace {

// Runs one index of a real file and a std::set of (key, record) pairs through the same operations,
// and checks the status, key and record of the calls against what the set predicts. SetUp adds the
// records that keys will refer to, reopens the file with the case's options and builds the key
// pool. The test then fills the index, scans it, applies a weighted random mix, scans again,
// checks the closed file and reopens it read-only. The stepping and searching operations share one
// cursor, held as kbuf and krec for the engine and as cur and none for the model, so each
// operation must leave both sides agreeing.
enum Order { ASCENDING, DESCENDING, RANDOM };

struct Config {
    int key_length;
    bool duplicates;
    Order order;
    // Counts calls to add, not resulting entries: on a unique index a repeated key is refused.
    int fill;  // entries added first, in `order`
    int ops;   // random operations after the fill
    bool journal;
    uint16_t buffers;
};

// Test names must be unique within the suite. The fill and buffers values are left out, so two
// cases differing only in those would clash; the operation count is what separates L8DupRandom5000
// from L8DupRandom100000.
std::string name_of(const testing::TestParamInfo<Config>& info) {
    const Config& c = info.param;
    static const char* orders[] = {"Asc", "Desc", "Random"};
    return "L" + std::to_string(c.key_length) + (c.duplicates ? "Dup" : "Unique") +
           orders[c.order] + std::to_string(c.ops) + (c.journal ? "Journal" : "");
}

using Entry = std::pair<std::string, int32_t>;

// SetUp creates exactly this many records, so a reference drawn from 1 to RECORDS names one that
// exists.
constexpr int32_t RECORDS = 3000;

class BtreeOracle : public testing::TestWithParam<Config> {
  protected:
    // The journalling cases commit after every operation.
    TempDir dir{"isam", memory_or_temp_dir()};
    std::string base;
    IsamFile* f = nullptr;
    Config cfg{};
    int L = 0;
    // The seed is fixed, so a failing run can be repeated. The pool draws from the same generator,
    // so a change in make_pool changes every later operation too.
    std::mt19937 rng{12345};
    // Pairs sort by key as unsigned bytes, then by record number, which is the order the scans
    // demand of the index.
    std::set<Entry> model;
    std::vector<std::string> pool;  // candidate key values
    // Cursor: the entry last returned (engine key buffer and record), or none.
    bool none = true;
    // A copy, not an iterator: remove may erase this entry from the model, and next and prev must
    // still step from its place.
    Entry cur;
    // Holds the longest key of 30 bytes and its closing zero.
    uint8_t kbuf[32] = {};
    int32_t krec = 0;

    void SetUp() override {
        cfg = GetParam();
        L = cfg.key_length;
        base = (dir / "T").string();
        ASSERT_NE(isam_init(0, cfg.buffers), 0u) << IsamStatus;
        IsamKeySpec spec{uint8_t(L), uint8_t(cfg.duplicates ? 1 : 0)};
        ASSERT_EQ(isam_make_file(base.c_str(), 22, 1, &spec), 0);
        ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
        uint8_t rec[22] = {};
        for (int32_t i = 1; i <= RECORDS; ++i) {
            int32_t n = 0;
            ASSERT_EQ(isam_add_record(f, &n, rec), 0);
            ASSERT_EQ(n, i);
        }
        ASSERT_EQ(isam_close_file(&f), 0);
        // The records were added under the default open options; the journal setting of the case
        // applies from here on.
        ASSERT_EQ(isam_open_file(&f, base.c_str(), {.journal = cfg.journal}), 0);
        make_pool();
    }

    void TearDown() override {
        if (f != nullptr) isam_close_file(&f);
        isam_exit();
    }

    void make_pool() {
        if (L == 1) {
            for (int b = 0; b < 256; ++b) pool.push_back(std::string(1, char(b)));
            return;
        }
        std::set<std::string> seen;
        std::uniform_int_distribution<int> pick(0, 99);
        // Each byte has six possible values, so keys of four bytes or fewer give at most 1296
        // distinct strings and this loop would never end. That is why length 1 is handled apart.
        while (pool.size() < 2500) {
            std::string k(size_t(L), 'a');
            for (int i = 0; i < L; ++i) {
                const int p = pick(rng);
                // Mostly a few letters (long shared prefixes), some zero and 0xFF bytes.
                k[size_t(i)] = p < 8 ? '\0' : p < 12 ? char(0xFF) : char('a' + p % 4);
            }
            if (seen.insert(k).second) pool.push_back(k);
        }
        std::sort(pool.begin(), pool.end());
    }

    // Copies by length, because keys may contain zero bytes, and adds one closing zero.
    std::vector<uint8_t> bytes(const std::string& k) const {
        std::vector<uint8_t> b(size_t(L) + 1, 0);
        std::memcpy(b.data(), k.data(), size_t(L));
        return b;
    }
    int32_t random_ref() { return std::uniform_int_distribution<int32_t>(1, RECORDS)(rng); }
    const std::string& random_key() {
        return pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
    }

    // First entry after e / last before e in the index's order.
    std::set<Entry>::iterator after(const Entry& e) {
        // On a unique index the record number must not count. Pairing the key with INT32_MAX
        // passes its entry whatever its record: from (A,3) with (A,5) stored, a unique index goes
        // on to the next key, one with duplicates to (A,5).
        return cfg.duplicates ? model.upper_bound(e) : model.upper_bound({e.first, INT32_MAX});
    }
    std::set<Entry>::iterator before(const Entry& e) {
        auto it = cfg.duplicates ? model.lower_bound(e) : model.lower_bound({e.first, INT32_MIN});
        // The end iterator stands for "nothing before", which also covers an empty model.
        return it == model.begin() ? model.end() : std::prev(it);
    }
    // With duplicates this is the entry with the lowest record number, the one find expects.
    std::set<Entry>::iterator with_key(const std::string& k) {
        auto it = model.lower_bound({k, INT32_MIN});
        return it != model.end() && it->first == k ? it : model.end();
    }

    // A failed assertion returns only from this helper, so the cursor moves only after a full
    // match, and callers that continue must check for fatal failures.
    void expect_at(const Entry& e, const char* what) {
        ASSERT_EQ(std::memcmp(kbuf, e.first.data(), size_t(L)), 0) << what;
        ASSERT_EQ(kbuf[L], 0) << what;
        ASSERT_EQ(krec, e.second) << what;
        cur = e;
        none = false;
    }
    // Needed after find, which gives the engine its own copies and leaves kbuf and krec untouched.
    void set_cursor(const Entry& e) {
        std::memset(kbuf, 0, sizeof kbuf);
        std::memcpy(kbuf, e.first.data(), size_t(L));
        krec = e.second;
        cur = e;
        none = false;
    }
    void clear_cursor() {
        ASSERT_EQ(isam_clear_key(f, 1), 0);
        none = true;
    }

    void add(const std::string& k, int32_t r) {
        // With K stored for record 5, adding K for record 9 must be refused on a unique index but
        // accepted with duplicates.
        const bool exists = cfg.duplicates ? model.count({k, r}) != 0 : with_key(k) != model.end();
        const auto b = bytes(k);
        const uint16_t st = isam_add_key(f, 1, r, b.data());
        if (exists) {
            ASSERT_EQ(st, ISAM_KEY_EXISTS);
        } else {
            ASSERT_EQ(st, 0);
            model.insert({k, r});
        }
    }

    void remove(const std::string& k, int32_t r) {
        // On a unique index the key alone decides, so a delete naming another record number must
        // still succeed.
        auto it = cfg.duplicates ? model.find({k, r}) : with_key(k);
        const auto b = bytes(k);
        const uint16_t st = isam_delete_key(f, 1, r, b.data());
        if (it == model.end()) {
            ASSERT_EQ(st, ISAM_ENTRY_NOT_FOUND);
        } else {
            ASSERT_EQ(st, 0);
            // The key passed in may be the string inside this very entry, so it must not be used
            // after the erase.
            model.erase(it);
        }
    }

    void next() {
        auto it = none ? model.begin() : after(cur);
        const uint16_t st = isam_next_key(f, 1, &krec, kbuf);
        if (it == model.end()) {
            ASSERT_EQ(st, ISAM_AT_LAST);
            // With no cursor left, the following next is expected to start again at the first
            // entry.
            none = true;
        } else {
            ASSERT_EQ(st, 0);
            expect_at(*it, "next");
        }
    }

    void prev() {
        auto it = none ? (model.empty() ? model.end() : std::prev(model.end())) : before(cur);
        const uint16_t st = isam_prev_key(f, 1, &krec, kbuf);
        if (it == model.end()) {
            ASSERT_EQ(st, ISAM_AT_FIRST);
            none = true;
        } else {
            ASSERT_EQ(st, 0);
            expect_at(*it, "prev");
        }
    }

    void find(const std::string& k) {
        auto it = with_key(k);
        const auto b = bytes(k);
        // A value no lookup should return, so the check for 0 below proves that a miss writes to
        // it.
        int32_t r = -5;
        const uint16_t st = isam_find_key(f, 1, &r, b.data());
        if (it == model.end()) {
            ASSERT_EQ(st, ISAM_KEY_NOT_FOUND);
            ASSERT_EQ(r, 0);
            clear_cursor();
        } else {
            ASSERT_EQ(st, 0);
            ASSERT_EQ(r, it->second);
            set_cursor(*it);
        }
    }

    void search(const std::string& k) {
        // Record numbers start at 1, so (k,0) sorts before every entry of k.
        auto it = model.lower_bound({k, 0});
        std::memset(kbuf, 0, sizeof kbuf);
        std::memcpy(kbuf, k.data(), size_t(L));
        const uint16_t st = isam_search_key(f, 1, &krec, kbuf);
        if (it == model.end()) {
            ASSERT_EQ(st, ISAM_NO_KEY_AT_OR_ABOVE);
            none = true;
        } else {
            ASSERT_EQ(st, 0);
            expect_at(*it, "search");
        }
    }

    void find_dir(const std::string& k, int32_t r, int direction) {
        const Entry probe{k, r};
        auto exact = cfg.duplicates ? model.find(probe) : with_key(k);
        std::memset(kbuf, 0, sizeof kbuf);
        std::memcpy(kbuf, k.data(), size_t(L));
        krec = r;
        const uint16_t st = isam_find_key_dir(f, 1, &krec, kbuf, direction);
        if (exact != model.end()) {
            ASSERT_EQ(st, 0);
            expect_at(*exact, "find_dir exact");
            return;
        }
        if (direction == 0) {
            ASSERT_EQ(st, ISAM_NO_EXACT_MATCH);
            clear_cursor();
            return;
        }
        // With (K,3) and (K,9) stored and (K,5) asked for, a positive direction gives (K,9) and a
        // negative one (K,3).
        auto it = direction > 0 ? after(probe) : before(probe);
        if (it == model.end()) {
            ASSERT_EQ(st, direction > 0 ? ISAM_AT_LAST : ISAM_AT_FIRST);
            none = true;
        } else {
            ASSERT_EQ(st, 0);
            expect_at(*it, "find_dir");
        }
    }

    void scan_both_ways() {
        ASSERT_EQ(isam_used_keys(f, 1), int32_t(model.size()));
        clear_cursor();
        for (auto it = model.begin(); it != model.end(); ++it) {
            ASSERT_EQ(isam_next_key(f, 1, &krec, kbuf), 0);
            ASSERT_NO_FATAL_FAILURE(expect_at(*it, "forward scan"));
        }
        // Running off the end drops the cursor, so the backward scan starts at the last entry
        // without another clear. An empty index skips both loops but must still give both end
        // statuses.
        ASSERT_EQ(isam_next_key(f, 1, &krec, kbuf), ISAM_AT_LAST);
        for (auto it = model.rbegin(); it != model.rend(); ++it) {
            ASSERT_EQ(isam_prev_key(f, 1, &krec, kbuf), 0);
            ASSERT_NO_FATAL_FAILURE(expect_at(*it, "backward scan"));
        }
        ASSERT_EQ(isam_prev_key(f, 1, &krec, kbuf), ISAM_AT_FIRST);
        none = true;
    }
};

TEST_P(BtreeOracle, RandomOperationsMatchTheModelAndTheFileChecksClean) {
    // Fill.
    std::vector<Entry> fill;
    for (int i = 0; i < cfg.fill; ++i) {
        // A unique one-byte index takes the byte values in turn, so a fill of 256 stores every
        // possible key; random draws would repeat some and miss others.
        const std::string& k = cfg.duplicates || L != 1 ? random_key() : pool[size_t(i) % 256];
        fill.push_back({k, random_ref()});
    }
    if (cfg.order == ASCENDING) std::sort(fill.begin(), fill.end());
    if (cfg.order == DESCENDING) std::sort(fill.rbegin(), fill.rend());
    for (const Entry& e : fill) ASSERT_NO_FATAL_FAILURE(add(e.first, e.second));
    ASSERT_NO_FATAL_FAILURE(scan_both_ways());

    std::uniform_int_distribution<int> op(0, 99);
    for (int i = 0; i < cfg.ops; ++i) {
        const int o = op(rng);
        SCOPED_TRACE("operation " + std::to_string(i));
        // Out of 100 draws: 30 add, 25 remove, 10 find, 12 next, 12 prev, 5 search and 6 find_dir.
        if (o < 30) {
            ASSERT_NO_FATAL_FAILURE(add(random_key(), random_ref()));
        } else if (o < 55) {
            // Mostly an entry that exists.
            auto it = model.lower_bound({random_key(), 0});
            // Draws 30 to 49 remove the first entry at or above a random key; 50 to 54, or no such
            // entry, try a random pair that may be absent.
            if (it != model.end() && o < 50)
                ASSERT_NO_FATAL_FAILURE(remove(it->first, it->second));
            else
                ASSERT_NO_FATAL_FAILURE(remove(random_key(), random_ref()));
        } else if (o < 65) {
            ASSERT_NO_FATAL_FAILURE(find(random_key()));
        } else if (o < 77) {
            ASSERT_NO_FATAL_FAILURE(next());
        } else if (o < 89) {
            ASSERT_NO_FATAL_FAILURE(prev());
        } else if (o < 94) {
            ASSERT_NO_FATAL_FAILURE(search(random_key()));
        } else {
            const std::string& k = random_key();
            auto it = with_key(k);
            // Draws 94 to 99 give directions 0, 1, -1, 0, 1, -1. The odd ones use the stored
            // record if the key exists, so each direction is tried with both a stored and a random
            // record.
            const int32_t r = it != model.end() && o % 2 ? it->second : random_ref();
            ASSERT_NO_FATAL_FAILURE(find_dir(k, r, o % 3 - 1));
        }
    }
    ASSERT_NO_FATAL_FAILURE(scan_both_ways());
    // The checker is given the path, not the open handle, so the file is closed first.
    ASSERT_EQ(isam_close_file(&f), 0);

    IsamCheckReport report;
    isam_check_files(base, &report);
    for (const std::string& p : report.problems) ADD_FAILURE() << p;
    EXPECT_TRUE(report.ok());

    // The file reopens with the same entries.
    ASSERT_EQ(isam_open_file(&f, base.c_str(), {.read_only = true}), 0);
    ASSERT_NO_FATAL_FAILURE(scan_both_ways());
}

// Columns follow Config: key length, duplicates, order, fill, operations, journal, buffers.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BtreeOracle,
    testing::Values(Config{1, false, ASCENDING, 256, 3000, false, 0x8000},
                    Config{1, false, DESCENDING, 256, 3000, false, 0x8000},
                    Config{1, true, RANDOM, 4000, 5000, false, 0x8000},
                    Config{8, false, ASCENDING, 2000, 5000, false, 0x8000},
                    Config{8, false, DESCENDING, 2000, 5000, false, 0x8000},
                    Config{8, true, RANDOM, 3000, 5000, false, 0x8000},
                    Config{8, true, ASCENDING, 500, 1000, true, 0x8000},
                    // Keys compared in 8-byte words whose last one overlaps the one before.
                    Config{11, true, RANDOM, 2000, 3000, false, 0x8000},
                    Config{30, false, RANDOM, 2000, 5000, false, 0x8000},
                    Config{30, true, DESCENDING, 3000, 5000, false, 0x8000},
                    Config{30, true, ASCENDING, 500, 1000, true, 20},
                    // The long run: 100,000 random operations, then the checker.
                    Config{8, true, RANDOM, 5000, 100000, false, 64}),
    name_of);

}  // namespace
