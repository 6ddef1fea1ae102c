// Random runs on a journalling file with three indexes (unique, and duplicates with short and
// long keys) and 8 page buffers: operations fail at a random write or commit, or the process
// ends at one (a forked child); after each the file holds either the state before the
// operation or the state after it, as an in-memory model says, and passes the checker.
// ISAM_STRESS_STEPS=N runs longer by hand (default 240).
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "isam/check.h"
#include "isam/isam.h"
#include "support.h"

namespace {

constexpr int32_t R = 30;
constexpr int kLen[3] = {8, 3, 30};

// Keys are handed over as key-length bytes (zero-padded) and a terminating zero.
std::string padded(int k, const std::string& text) {
    std::string b = text;
    b.resize(size_t(kLen[k]) + 1, '\0');
    return b;
}

struct Model {
    std::map<int32_t, Bytes> live;
    std::set<std::pair<std::string, int32_t>> index[3];  // (key, record); key 1 unique
};

class CrashStressTest : public StoreTest {
  protected:
    void run(bool batches);
    void verify(IsamFile* f, const Model& m, int step) {
        ASSERT_EQ(isam_used_records(f), int32_t(m.live.size())) << "step " << step;
        for (auto& [n, bytes] : m.live) {
            Bytes back(R);
            ASSERT_EQ(isam_get_record(f, n, back.data(), false), 0);
            ASSERT_EQ(back, bytes) << "record " << n << " step " << step;
        }
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(isam_used_keys(f, k + 1), int32_t(m.index[k].size())) << "step " << step;
            ASSERT_EQ(isam_clear_key(f, k + 1), 0);
            char text[32] = {};
            int32_t rec = 0;
            for (auto& [key, r] : m.index[k]) {
                ASSERT_EQ(isam_next_key(f, k + 1, &rec, text), 0) << "step " << step;
                ASSERT_EQ(std::string(text), key) << "index " << k + 1 << " step " << step;
                ASSERT_EQ(rec, r);
            }
            ASSERT_EQ(isam_next_key(f, k + 1, &rec, text), 10250);
        }
    }
};

// One random operation chosen against the model: what it does to the file and what it does
// to the model (no op: nothing to do this time). A record is added only where allow_add (a
// batch adds one, as its first operation: the number it will take is known before the batch).
struct Step {
    std::function<uint16_t(IsamFile*)> op;
    std::function<void(Model&)> apply;
};

std::string random_text(std::mt19937& rng, int k) {
    std::string s;
    const unsigned alphabet = k == 0 ? 26 : k == 1 ? 3 : 2;
    const int len = k == 2 ? 1 + int(rng() % 30) : kLen[k];
    for (int i = 0; i < len; ++i) s += char('a' + rng() % alphabet);
    return s;
}

Step choose_step(IsamFile* f, const Model& m, std::mt19937& rng, bool allow_add = true) {
    Step step;
    const auto what = unsigned(rng() % 10);
    if ((what < 3 || m.live.empty()) && allow_add) {
        Bytes r(R);
        for (auto& c : r) c = uint8_t(rng());
        // The number the add will take, known before (free slots last in, first out).
        const int32_t n = isam_first_free_record(f);
        step.op = [r](IsamFile* g) {
            int32_t got = 0;
            return isam_add_record(g, &got, r.data());
        };
        step.apply = [n, r](Model& to) { to.live[n] = r; };
    } else if (what < 3 || m.live.empty()) {
        return step;
    } else if (what < 7) {
        const int k = int(rng() % 3);
        auto it = m.live.begin();
        std::advance(it, long(rng() % m.live.size()));
        const int32_t rec = it->first;
        const std::string key = random_text(rng, k);
        bool present = false;
        for (auto& e : m.index[k])
            if (e.first == key && (k != 0 ? e.second == rec : true)) present = true;
        step.op = [k, rec, key](IsamFile* g) {
            uint16_t st = isam_add_key(g, k + 1, rec, padded(k, key).data());
            return st == 10230 ? uint16_t(0) : st;
        };
        step.apply = [k, rec, key, present](Model& to) {
            if (!present) to.index[k].insert({key, rec});
        };
    } else if (what < 9) {
        const int k = int(rng() % 3);
        if (m.index[k].empty()) return step;
        auto it = m.index[k].begin();
        std::advance(it, long(rng() % m.index[k].size()));
        const auto e = *it;
        step.op = [k, e](IsamFile* g) {
            return isam_delete_key(g, k + 1, e.second, padded(k, e.first).data());
        };
        step.apply = [k, e](Model& to) { to.index[k].erase(e); };
    } else {
        std::set<int32_t> named;
        for (auto& ix : m.index)
            for (auto& e : ix) named.insert(e.second);
        int32_t victim = 0;
        for (auto& [n, b] : m.live)
            if (!named.count(n)) victim = n;
        if (!victim) return step;
        step.op = [victim](IsamFile* g) { return isam_delete_record(g, victim); };
        step.apply = [victim](Model& to) { to.live.erase(victim); };
    }
    return step;
}

// The random run: single operations, or batches of them (batches).
void CrashStressTest::run(bool batches) {
    const char* env = std::getenv("ISAM_STRESS_STEPS");
    const int steps = env ? std::atoi(env) : 240;
    make("C", R, {{kLen[0], 0}, {kLen[1], 1}, {kLen[2], 1}});
    IsamFile* f = open("C", true);
    ASSERT_NE(f, nullptr);
    Model m;
    std::mt19937 rng(4711);
    int crashed = 0, rolled = 0, stood = 0;
    for (int step = 0; step < steps; ++step) {
        // Choose the operation and what it does to the model.
        std::function<uint16_t(IsamFile*)> op;
        std::function<void()> apply;
        if (!batches) {
            Step st = choose_step(f, m, rng);
            if (!st.op) continue;
            op = st.op;
            apply = [&m, a = st.apply] { a(m); };
        } else {
            // A batch of one to four operations, each chosen against the model as the
            // ones before it leave it; it stands or falls whole.
            auto after = std::make_shared<Model>(m);
            std::vector<std::function<uint16_t(IsamFile*)>> ops;
            const int count = 1 + int(rng() % 4);
            for (int i = 0; i < count; ++i) {
                Step st = choose_step(f, *after, rng, i == 0);
                if (!st.op) continue;
                ops.push_back(st.op);
                st.apply(*after);
            }
            if (ops.empty()) continue;
            op = [ops](IsamFile* g) {
                uint16_t st = isam_begin_batch(g);
                for (const auto& o : ops)
                    if (st == 0) st = o(g);
                return st != 0 ? st : isam_end_batch(g);
            };
            apply = [&m, after] { m = *after; };
        }
        const unsigned mode = rng() % 4;  // 0 crash, 1 fault, else plain
        if (mode == 0) {
            ASSERT_EQ(isam_close_file(&f), 0);
            const Bytes before = significant_bytes(host("C.DAT"), host("C.IX"));
            const long stop = long(rng() % (batches ? 60 : 24)) + 1;
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                IsamFile* g = nullptr;
                if (isam_open_file(&g, dos("C").c_str(), {.journal = true}) != 0) _exit(2);
                static long stop_at;
                stop_at = stop;
                host_fault_hook(
                    HOST_OP_WRITE | HOST_OP_COMMIT,
                    [](unsigned, long seq, void*) {
                        if (seq == stop_at) _exit(0);
                    },
                    nullptr);
                const uint16_t st = op(g);
                _exit(st == 0 ? 1 : 3);
            }
            int ws = 0;
            ASSERT_EQ(waitpid(pid, &ws, 0), pid);
            ASSERT_TRUE(WIFEXITED(ws));
            ASSERT_NE(WEXITSTATUS(ws), 2);
            ASSERT_NE(WEXITSTATUS(ws), 3) << "step " << step;
            // Recovery by the next open: without journal, as the bulletin board opens it (the
            // journal is then discarded), or with it (an empty journal stays).
            const bool journal_again = step % 2 == 1;
            IsamFile* g = open("C", journal_again);
            ASSERT_NE(g, nullptr) << "step " << step << " status " << IsamStatus;
            ASSERT_EQ(isam_close_file(&g), 0);
            if (journal_again) {
                EXPECT_EQ(read_host_file(host("C.DIA")).size(), 1u);
            } else {
                EXPECT_FALSE(host_file_exists(host("C.DIA")));
            }
            if (WEXITSTATUS(ws) == 1 || significant_bytes(host("C.DAT"), host("C.IX")) != before) {
                apply();
                ++stood;
            } else {
                ++crashed;
            }
            IsamCheckReport report;
            ASSERT_TRUE(isam_check_files(dos("C"), &report))
                << "step " << step << ": " << report.problems[0];
            f = open("C", true);
            ASSERT_NE(f, nullptr);
            verify(f, m, step);
        } else {
            if (mode == 1)
                host_fault_fail(HOST_OP_WRITE | HOST_OP_COMMIT, long(rng() % (batches ? 40 : 16)) + 1,
                                rng() % 2 ? EIO : ENOSPC);
            const uint16_t st = op(f);
            host_fault_clear();
            if (st == 0) {
                apply();
            } else {
                ASSERT_EQ(mode, 1u) << "step " << step << " status " << st;
                // Rolled back, or the cut journal's commit failed after the change stood.
                if (st >= 10001 && st <= 10005 && !batches) {
                    ++rolled;
                } else if (st == ISAM_BATCH_ROLLED_BACK && batches) {
                    ++rolled;
                } else {
                    ASSERT_TRUE(st == 10110 || st == 10075) << "step " << step << " status " << st;
                    apply();
                }
            }
            if (mode == 1 || step % 20 == 0) verify(f, m, step);
        }
        if (HasFatalFailure()) return;
    }
    ASSERT_EQ(isam_close_file(&f), 0);
    IsamCheckReport report;
    ASSERT_TRUE(isam_check_files(dos("C"), &report)) << report.problems[0];
    EXPECT_GT(crashed, 0);
    EXPECT_GT(rolled, 0);
    std::printf("%d rolled back, %d undone after a crash, %d stood after a crash\n", rolled,
                crashed, stood);
}

TEST_F(CrashStressTest, FailuresAndCrashesLeaveTheStateBeforeOrAfter) {
    run(false);
}

// The same with batches: a batch failed at any write or commit, or cut short by the process
// end, leaves the state before the whole batch (or, once its journal is cut, after it).
TEST_F(CrashStressTest, BatchesFailedOrCutShortLeaveTheStateBeforeOrAfterTheWholeBatch) {
    run(true);
}

}  // namespace

namespace {

// The checker tells a sysop that a journal of an interrupted change is waiting to be replayed
// (the files may not hold together until then); after the next open it is gone.
TEST_F(CrashStressTest, TheCheckerNotesAJournalLeftByACrash) {
    make("N", R, {{kLen[0], 0}});
    IsamFile* f = open("N", true);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 70; ++i) {  // a full root page and a split: many writes per change
        int32_t n = 0;
        Bytes r(R, uint8_t(i));
        ASSERT_EQ(isam_add_record(f, &n, r.data()), 0);
        ASSERT_EQ(isam_add_key(f, 1, n, padded(0, "k" + std::to_string(100 + i)).data()), 0);
    }
    ASSERT_EQ(isam_close_file(&f), 0);
    IsamCheckReport report;
    ASSERT_TRUE(isam_check_files(dos("N"), &report));
    EXPECT_TRUE(report.notes.empty());  // an empty journal says nothing
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        IsamFile* g = nullptr;
        if (isam_open_file(&g, dos("N").c_str(), {.journal = true}) != 0) _exit(2);
        host_fault_hook(
            HOST_OP_WRITE | HOST_OP_COMMIT,
            [](unsigned, long seq, void*) {
                if (seq == 4) _exit(0);
            },
            nullptr);
        isam_delete_key(g, 1, 1, padded(0, "k100").data());
        _exit(1);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_EQ(WEXITSTATUS(ws), 0);
    ASSERT_GT(read_host_file(host("N.DIA")).size(), 1u);
    isam_check_files(dos("N"), &report);
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_NE(report.notes[0].find("journal of an interrupted change"), std::string::npos);
    f = open("N");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(isam_close_file(&f), 0);
    ASSERT_TRUE(isam_check_files(dos("N"), &report));
    EXPECT_TRUE(report.notes.empty());
}

}  // namespace
