// Long random runs on a journalling file with 8 page buffers (pages are evicted in the middle
// of operations), with a fault at a random write or commit of every third operation: each
// operation either happens or is rolled back, and the files always hold what an in-memory
// model says.
#include <cerrno>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include "host/host.h"
#include "isam/check.h"
#include "isam/isam.h"
#include "support.h"

namespace {

class JournalRandomTest : public StoreTest {};

std::string key_text(int width, unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*u", width, v);
    return b;
}

TEST_F(JournalRandomTest, FaultedOperationsHappenWhollyOrNotAtAll) {
    make("Z", 26, {{6, 0}, {2, 1}});
    IsamFile* f = open("Z", true);
    ASSERT_NE(f, nullptr);
    std::mt19937 rng(20261222);
    std::map<std::string, int32_t> unique;           // index 1: key -> record
    std::set<std::pair<std::string, int32_t>> dups;  // index 2
    std::set<int32_t> live;
    int rolled_back = 0, faulted = 0;
    for (int step = 0; step < 1500; ++step) {
        const bool fault = step % 3 == 0;
        if (fault) {
            host_fault_fail(HOST_OP_WRITE | HOST_OP_COMMIT, long(rng() % 12) + 1, EIO);
            ++faulted;
        }
        const auto what = unsigned(rng() % 10);
        uint16_t st = 0;
        std::function<void()> apply;
        if (what < 3 || live.empty()) {  // add a record
            Bytes r(26, uint8_t(step));
            int32_t n = 0;
            st = isam_add_record(f, &n, r.data());
            apply = [&, n] { live.insert(n); };
        } else if (what < 6) {  // add a key of each index for a live record
            auto it = live.begin();
            std::advance(it, long(rng() % live.size()));
            const int32_t rec = *it;
            if (rng() % 2) {
                std::string k = key_text(6, unsigned(rng() % 5000));
                st = isam_add_key(f, 1, rec, k.c_str());
                if (unique.count(k)) {
                    EXPECT_TRUE(st == 10230 || (fault && st != 0)) << st;
                    if (st == 10230) st = 0;
                    apply = [] {};
                } else {
                    apply = [&, k, rec] { unique[k] = rec; };
                }
            } else {
                std::string k = key_text(2, unsigned(rng() % 40));
                st = isam_add_key(f, 2, rec, k.c_str());
                if (dups.count({k, rec})) {
                    if (st == 10230) st = 0;
                    apply = [] {};
                } else {
                    apply = [&, k, rec] { dups.insert({k, rec}); };
                }
            }
        } else if (what < 9) {  // delete a key
            if (rng() % 2 && !unique.empty()) {
                auto it = unique.begin();
                std::advance(it, long(rng() % unique.size()));
                auto [k, rec] = *it;
                st = isam_delete_key(f, 1, rec, k.c_str());
                apply = [&, k = k] { unique.erase(k); };
            } else if (!dups.empty()) {
                auto it = dups.begin();
                std::advance(it, long(rng() % dups.size()));
                auto e = *it;
                st = isam_delete_key(f, 2, e.second, e.first.c_str());
                apply = [&, e] { dups.erase(e); };
            } else {
                apply = [] {};
            }
        } else {  // delete a record that no key names
            std::set<int32_t> named;
            for (auto& [k, r] : unique) named.insert(r);
            for (auto& e : dups) named.insert(e.second);
            int32_t victim = 0;
            for (int32_t r : live)
                if (!named.count(r)) victim = r;
            if (victim) {
                st = isam_delete_record(f, victim);
                apply = [&, victim] { live.erase(victim); };
            } else {
                apply = [] {};
            }
        }
        host_fault_clear();
        if (st == 0) {
            apply();
        } else {
            // The only failure that leaves the change in place is the commit of the cut
            // journal (10110 here); everything else is rolled back.
            ASSERT_TRUE(fault) << "step " << step << " status " << st;
            if (st >= 10001 && st <= 10005)
                ++rolled_back;
            else if (st == ISAM_DRIVE_NOT_READY)
                apply();
            else
                FAIL() << "step " << step << " status " << st;
        }
        if (step % 250 == 249) {
            ASSERT_EQ(isam_close_file(&f), 0);
            IsamCheckReport report;
            ASSERT_TRUE(isam_check_files(dos("Z"), &report))
                << "step " << step << ": " << report.problems[0];
            f = open("Z", true);
            ASSERT_NE(f, nullptr);
        }
    }
    EXPECT_GT(rolled_back, faulted / 2);
    // The indexes hold exactly the model's entries, in order.
    EXPECT_EQ(isam_used_keys(f, 1), int32_t(unique.size()));
    EXPECT_EQ(isam_used_keys(f, 2), int32_t(dups.size()));
    EXPECT_EQ(isam_used_records(f), int32_t(live.size()));
    ASSERT_EQ(isam_clear_key(f, 1), 0);
    char text[8] = {};
    int32_t rec = 0;
    for (auto& [k, r] : unique) {
        ASSERT_EQ(isam_next_key(f, 1, &rec, text), 0);
        EXPECT_EQ(std::string(text), k);
        EXPECT_EQ(rec, r);
    }
    EXPECT_EQ(isam_next_key(f, 1, &rec, text), 10250);
    ASSERT_EQ(isam_clear_key(f, 2), 0);
    for (auto& e : dups) {
        ASSERT_EQ(isam_next_key(f, 2, &rec, text), 0);
        EXPECT_EQ(std::string(text), e.first);
        EXPECT_EQ(rec, e.second);
    }
    for (int32_t r : live) {
        Bytes back(26);
        EXPECT_EQ(isam_get_record(f, r, back.data(), false), 0);
    }
    EXPECT_EQ(isam_close_file(&f), 0);
}

}  // namespace
