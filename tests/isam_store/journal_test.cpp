// The journal: record bytes, replay at open, damaged journals, and every changing operation of
// a journalling file failed at each of its writes and commits in turn, or cut short by the
// end of the process, rolled back to its state before the operation.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "host/host.h"
#include "isam/check.h"
#include "isam/isam.h"
#include "support.h"

namespace {

constexpr int32_t R = 24;

// Key texts: key 1 four digits (unique), key 2 three digits (duplicates), key 3 two digits
// (unique), key 4 one letter (unique).
struct Text {
    char b[16] = {};
};
Text text(int width, int value) {
    Text t;
    std::snprintf(t.b, sizeof t.b, "%0*d", width, value);
    return t;
}

// A key 1 value whose insertion takes a new page (found once by the fixture).
int g_split_value = 0;

// An operation (or a batch of them) on the built files, after a preparation; the status it
// gives when a write or commit fails and it is rolled back.
struct Scenario {
    const char* name;
    std::function<void(IsamFile*)> prepare;  // runs unfaulted before the operation
    std::function<uint16_t(IsamFile*)> op;
    int16_t rollback;
};

class JournalTest : public StoreTest {
  protected:
    std::string dat() const { return host("J.DAT"); }
    std::string ix() const { return host("J.IX"); }
    std::string dia() const { return host("J.DIA"); }

    // The files of the tests: 150 records with keys 1 and 2 (records 10 and 20 deleted again),
    // key 3 on records 1..65 (after the deletions a root over two leaves of 31, separated by
    // "33"), key 4 on record 1 only.
    void build() {
        make("J", R, {{4, 0}, {3, 1}, {2, 0}, {1, 0}});
        IsamFile* f = open("J");
        ASSERT_NE(f, nullptr);
        for (int n = 1; n <= 150; ++n) {
            Bytes r = record(R, uint8_t(n));
            int32_t got = 0;
            ASSERT_EQ(isam_add_record(f, &got, r.data()), 0);
            ASSERT_EQ(isam_add_key(f, 1, got, text(4, 2 * n).b), 0);
            ASSERT_EQ(isam_add_key(f, 2, got, text(3, n % 50).b), 0);
            if (n <= 65) {
                ASSERT_EQ(isam_add_key(f, 3, got, text(2, n - 1).b), 0);
            }
        }
        ASSERT_EQ(isam_add_key(f, 4, 1, "A"), 0);
        for (int n : {10, 20}) {
            ASSERT_EQ(isam_delete_key(f, 1, n, text(4, 2 * n).b), 0);
            ASSERT_EQ(isam_delete_key(f, 2, n, text(3, n % 50).b), 0);
            ASSERT_EQ(isam_delete_key(f, 3, n, text(2, n - 1).b), 0);
            ASSERT_EQ(isam_delete_record(f, n), 0);
        }
        ASSERT_EQ(isam_close_file(&f), 0);
        base_dat_ = read_host_file(dat());
        base_ix_ = read_host_file(ix());
    }
    void restore() {
        write_host_file(dat(), base_dat_);
        write_host_file(ix(), base_ix_);
        ::unlink(dia().c_str());
    }
    Bytes state() const { return significant_bytes(dat(), ix()); }
    void expect_clean(const char* what, long n) {
        IsamCheckReport report;
        EXPECT_TRUE(isam_check_files(dos("J"), &report))
            << what << " at " << n << ": " << (report.problems.empty() ? "" : report.problems[0]);
    }

    // Finds how many ascending key 1 values 302, 304, ... can be added to the built files
    // before the next one takes a new page.
    void find_split_value() {
        if (g_split_value) return;
        restore();
        IsamFile* f = open("J");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 2000 && !g_split_value; ++i) {
            const int32_t pages = f->keys[1].slots_used;
            ASSERT_EQ(isam_add_key(f, 1, 9, text(4, 302 + 2 * i).b), 0);
            if (f->keys[1].slots_used > pages) g_split_value = 302 + 2 * i;
        }
        ASSERT_EQ(isam_close_file(&f), 0);
        ASSERT_NE(g_split_value, 0);
    }
    // The files of one scenario: the built files with its preparation applied.
    void prepare(const std::function<void(IsamFile*)>& steps) {
        restore();
        IsamFile* f = open("J");
        ASSERT_NE(f, nullptr);
        steps(f);
        ASSERT_EQ(isam_close_file(&f), 0);
        dat_ = read_host_file(dat());
        ix_ = read_host_file(ix());
    }
    void restore_prepared() {
        write_host_file(dat(), dat_);
        write_host_file(ix(), ix_);
        ::unlink(dia().c_str());
    }


    // Every write and commit of each scenario's operation failed in turn (counted in a run
    // without faults): the operation is rolled back to the state before, or, where only the
    // cut journal's commit failed, reported with its change kept. In a batch nothing is left
    // open after the failure.
    void fail_each_write(const std::vector<Scenario>& list, bool batches) {
        for (const Scenario& s : list) {
            prepare(s.prepare);
            const Bytes before = state();
            IsamFile* f = open("J", true);
            ASSERT_NE(f, nullptr);
            const long writes = count_writes(s, f);
            const Bytes after = state();
            ASSERT_NE(after, before) << s.name;
            ASSERT_GT(writes, 2) << s.name;

            for (long n = 1; n <= writes; ++n) {
                restore_prepared();
                f = open("J", true);
                ASSERT_NE(f, nullptr);
                host_fault_fail(HOST_OP_WRITE | HOST_OP_COMMIT, n, EIO);
                const uint16_t st = s.op(f);
                host_fault_clear();
                const IsamRollbackCause cause = isam_rollback_cause();
                if (st == s.rollback) {
                    // What made it roll back is kept: the drive's failure (EIO) at a write
                    // or a commit.
                    EXPECT_EQ(cause.status, ISAM_DRIVE_NOT_READY) << s.name << " at " << n;
                    EXPECT_EQ(cause.fail_code, DOS_DRIVE_NOT_READY) << s.name << " at " << n;
                    EXPECT_TRUE(cause.fail_call == DOS_CALL_WRITE ||
                                cause.fail_call == DOS_CALL_COMMIT)
                        << s.name << " at " << n << ": " << cause.fail_call;
                } else {
                    EXPECT_EQ(cause.status, ISAM_OK) << "nothing rolled back: " << s.name;
                }
                // A further end has nothing to end.
                if (batches) {
                    EXPECT_EQ(isam_end_batch(f), 0) << s.name << " at " << n;
                }
                ASSERT_EQ(isam_close_file(&f), 0) << s.name << " at " << n;
                if (st == s.rollback) {
                    EXPECT_EQ(state(), before) << s.name << " at " << n;
                } else {
                    // Only the commit of the cut journal comes after the point where the
                    // operation stands: its failure is reported, the change is kept.
                    EXPECT_EQ(n, writes) << s.name;
                    EXPECT_EQ(st, ISAM_DRIVE_NOT_READY) << s.name << " at " << n;
                    EXPECT_EQ(state(), after) << s.name << " at " << n;
                }
                EXPECT_EQ(read_host_file(dia()).size(), 1u) << s.name << " at " << n;
                expect_clean(s.name, n);
            }
        }
    }

    // The process ended (a forked child) at each write and commit of each scenario's
    // operation in turn: the next open, with every option off, replays the journal and
    // discards it; until the journal is cut (the last write) the operation is undone, after
    // that it stands.
    void end_process_at_each_write(const std::vector<Scenario>& list) {
        for (const Scenario& s : list) {
            prepare(s.prepare);
            const Bytes before = state();
            IsamFile* f = open("J", true);
            ASSERT_NE(f, nullptr);
            const long writes = count_writes(s, f);
            const Bytes after = state();

            for (long n = 1; n <= writes; ++n) {
                restore_prepared();
                pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    IsamFile* g = nullptr;
                    if (isam_open_file(&g, dos("J").c_str(), {.journal = true}) != 0) _exit(2);
                    static long stop_at;
                    stop_at = n;
                    host_fault_hook(
                        HOST_OP_WRITE | HOST_OP_COMMIT,
                        [](unsigned, long seq, void*) {
                            if (seq == stop_at) _exit(0);
                        },
                        nullptr);
                    s.op(g);
                    _exit(1);
                }
                int ws = 0;
                ASSERT_EQ(waitpid(pid, &ws, 0), pid);
                ASSERT_TRUE(WIFEXITED(ws));
                ASSERT_EQ(WEXITSTATUS(ws), 0) << s.name << " at " << n;
                f = open("J");
                ASSERT_NE(f, nullptr) << s.name << " at " << n;
                EXPECT_FALSE(host_file_exists(dia()));
                ASSERT_EQ(isam_close_file(&f), 0);
                EXPECT_EQ(state(), n < writes ? before : after) << s.name << " at " << n;
                expect_clean(s.name, n);
            }
        }
    }

    // Runs the scenario's operation without faults on the open file, counting its writes
    // and commits, and closes the file.
    long count_writes(const Scenario& s, IsamFile* f) {
        long n = 0;
        host_fault_hook(
            HOST_OP_WRITE | HOST_OP_COMMIT, [](unsigned, long, void* c) { ++*static_cast<long*>(c); },
            &n);
        EXPECT_EQ(s.op(f), 0) << s.name;
        host_fault_clear();
        EXPECT_EQ(isam_close_file(&f), 0);
        return n;
    }

    Bytes dat_, ix_;
    Bytes base_dat_, base_ix_;
};

uint16_t add_record(IsamFile* f) {
    Bytes r(R, 0xAB);
    int32_t n = 0;
    return isam_add_record(f, &n, r.data());
}

std::vector<Scenario> scenarios() {
    auto none = [](IsamFile*) {};
    auto keys_of_5_deleted = [](IsamFile* f) {
        isam_delete_key(f, 1, 5, text(4, 10).b);
        isam_delete_key(f, 2, 5, text(3, 5).b);
        isam_delete_key(f, 3, 5, text(2, 4).b);
    };
    return {
        {"add record into a freed slot", none, add_record, ISAM_ADD_RECORD_ROLLED_BACK},
        {"add record at the end",
         [](IsamFile* f) {
             add_record(f);  // the two freed slots are taken first
             add_record(f);
         },
         add_record, ISAM_ADD_RECORD_ROLLED_BACK},
        {"delete record", keys_of_5_deleted, [](IsamFile* f) { return isam_delete_record(f, 5); },
         ISAM_DELETE_RECORD_ROLLED_BACK},
        {"add key into a leaf", none,
         [](IsamFile* f) { return isam_add_key(f, 1, 7, text(4, 77).b); },
         ISAM_ADD_KEY_ROLLED_BACK},
        {"add duplicate key", none, [](IsamFile* f) { return isam_add_key(f, 2, 7, text(3, 5).b); },
         ISAM_ADD_KEY_ROLLED_BACK},
        {"add key splitting a page",
         [](IsamFile* f) {
             for (int v = 302; v < g_split_value; v += 2) isam_add_key(f, 1, 9, text(4, v).b);
         },
         [](IsamFile* f) { return isam_add_key(f, 1, 9, text(4, g_split_value).b); },
         ISAM_ADD_KEY_ROLLED_BACK},
        {"delete key merging two leaves and releasing the root", none,
         [](IsamFile* f) { return isam_delete_key(f, 3, 12, text(2, 11).b); },
         ISAM_DELETE_KEY_ROLLED_BACK},
        {"add key splitting the root into freed pages",
         [](IsamFile* f) { isam_delete_key(f, 3, 6, text(2, 5).b); },  // 62 in the root
         [](IsamFile* f) { return isam_add_key(f, 3, 6, text(2, 5).b); }, ISAM_ADD_KEY_ROLLED_BACK},
        {"delete key of an inner page", none,
         [](IsamFile* f) { return isam_delete_key(f, 3, 32, text(2, 31).b); },
         ISAM_DELETE_KEY_ROLLED_BACK},
        {"delete the only key", none, [](IsamFile* f) { return isam_delete_key(f, 4, 1, "A"); },
         ISAM_DELETE_KEY_ROLLED_BACK},
        {"clear index", none, [](IsamFile* f) { return isam_clear_index(f, 1); },
         ISAM_CLEAR_INDEX_ROLLED_BACK},
    };
}

}  // namespace

namespace {

struct Count {
    long n = 0;
};
void count_hook(unsigned, long, void* c) {
    ++static_cast<Count*>(c)->n;
}

TEST_F(JournalTest, EveryFailedWriteOrCommitIsRolledBack) {
    build();
    find_split_value();
    fail_each_write(scenarios(), false);
}

TEST_F(JournalTest, ProcessEndedMidOperationIsRecoveredByTheNextOpen) {
    build();
    find_split_value();
    end_process_at_each_write(scenarios());
}

}  // namespace

// Batches: several operations as one unit of the journal. Each scenario's operations run in
// one batch; the first that fails ends the scenario (the batch is over then).
namespace {

uint16_t in_batch(IsamFile* f, const std::vector<std::function<uint16_t(IsamFile*)>>& ops) {
    uint16_t st = isam_begin_batch(f);
    for (const auto& op : ops) {
        if (st != 0) return st;
        st = op(f);
    }
    return st != 0 ? st : isam_end_batch(f);
}

std::vector<Scenario> batch_scenarios() {
    auto none = [](IsamFile*) {};
    auto add_with_keys = [](int n) {
        return [n](IsamFile* f) {
            Bytes r(R, uint8_t(n));
            int32_t got = 0;
            uint16_t st = isam_add_record(f, &got, r.data());
            if (st == 0) st = isam_add_key(f, 1, got, text(4, 1000 + 2 * n).b);
            if (st == 0) st = isam_add_key(f, 2, got, text(3, n % 50).b);
            if (st == 0) st = isam_add_key(f, 3, got, text(2, 66 + n % 30).b);
            return st;
        };
    };
    auto delete_with_keys = [](int n) {
        return [n](IsamFile* f) {
            uint16_t st = isam_delete_key(f, 1, n, text(4, 2 * n).b);
            if (st == 0) st = isam_delete_key(f, 2, n, text(3, n % 50).b);
            if (st == 0 && n <= 65) st = isam_delete_key(f, 3, n, text(2, n - 1).b);
            if (st == 0) st = isam_delete_record(f, n);
            return st;
        };
    };
    return {
        {"a record and its keys (into a freed slot)", none,
         [=](IsamFile* f) { return in_batch(f, {add_with_keys(1)}); }, ISAM_BATCH_ROLLED_BACK},
        {"three records and their keys", none,
         [=](IsamFile* f) { return in_batch(f, {add_with_keys(1), add_with_keys(2), add_with_keys(3)}); },
         ISAM_BATCH_ROLLED_BACK},
        {"a record's keys and the record deleted", none,
         [=](IsamFile* f) { return in_batch(f, {delete_with_keys(5)}); }, ISAM_BATCH_ROLLED_BACK},
        {"a record added and deleted again, another deleted, a third added", none,
         [=](IsamFile* f) {
             return in_batch(f, {[](IsamFile* g) {
                                     Bytes r(R, 0x5A);
                                     int32_t got = 0;
                                     uint16_t st = isam_add_record(g, &got, r.data());
                                     if (st == 0) st = isam_add_key(g, 4, got, "B");
                                     if (st == 0) st = isam_delete_key(g, 4, got, "B");
                                     if (st == 0) st = isam_delete_record(g, got);
                                     return st;
                                 },
                                 delete_with_keys(7), add_with_keys(4)});
         },
         ISAM_BATCH_ROLLED_BACK},
        // A record rewritten in place comes back with the batch, as its keys do.
        {"a record rewritten and a key of it replaced", none,
         [](IsamFile* f) {
             return in_batch(f, {[](IsamFile* g) {
                                     Bytes r(R, 0x77);
                                     uint16_t st = isam_put_record(g, 5, r.data(), false);
                                     if (st == 0) st = isam_delete_key(g, 1, 5, text(4, 10).b);
                                     if (st == 0) st = isam_add_key(g, 1, 5, text(4, 11).b);
                                     return st;
                                 }});
         },
         ISAM_BATCH_ROLLED_BACK},
        {"a record rewritten twice, then deleted with its keys", none,
         [=](IsamFile* f) {
             return in_batch(f, {[](IsamFile* g) {
                                     Bytes r(R, 0x66);
                                     uint16_t st = isam_put_record(g, 5, r.data(), false);
                                     r.assign(R, 0x55);
                                     if (st == 0) st = isam_put_record(g, 5, r.data(), false);
                                     return st;
                                 },
                                 delete_with_keys(5)});
         },
         ISAM_BATCH_ROLLED_BACK},
        {"a record added, rewritten and given a key", none,
         [=](IsamFile* f) {
             return in_batch(f, {[](IsamFile* g) {
                                     Bytes r(R, 0x44);
                                     int32_t got = 0;
                                     uint16_t st = isam_add_record(g, &got, r.data());
                                     r.assign(R, 0x45);
                                     if (st == 0) st = isam_put_record(g, got, r.data(), false);
                                     if (st == 0) st = isam_add_key(g, 4, got, "C");
                                     return st;
                                 },
                                 add_with_keys(2)});
         },
         ISAM_BATCH_ROLLED_BACK},
        {"keys deleted to merges and added again to splits (freed pages taken again)", none,
         [](IsamFile* f) {
             std::vector<std::function<uint16_t(IsamFile*)>> ops;
             for (int v = 21; v < 51; ++v)
                 ops.push_back([v](IsamFile* g) { return isam_delete_key(g, 3, v + 1, text(2, v).b); });
             for (int v = 21; v < 51; ++v)
                 ops.push_back([v](IsamFile* g) { return isam_add_key(g, 3, v + 1, text(2, v).b); });
             for (int v = 66; v < 99; ++v)
                 ops.push_back([v](IsamFile* g) { return isam_add_key(g, 3, 100, text(2, v).b); });
             return in_batch(f, ops);
         },
         ISAM_BATCH_ROLLED_BACK},
    };
}

TEST_F(JournalTest, BatchFailedAtEveryWriteOrCommitIsRolledBackWhole) {
    build();
    fail_each_write(batch_scenarios(), true);
}

TEST_F(JournalTest, BatchCutShortByTheProcessEndIsUndoneByTheNextOpen) {
    build();
    end_process_at_each_write(batch_scenarios());
}

// A batch that runs out of disk (or meets another refusal) at any of its writes is rolled back
// whole, also when the write cut short is the journal's own (the first of two header records
// that belong together must not be replayed alone), and the failure that made it roll back
// stays readable after the 10006: through a quiet inquiry and a saved and restored status,
// until the next call clears it. The pair checks clean.
TEST_F(JournalTest, ABatchRolledBackKeepsTheFailureThatUndidIt) {
    build();
    const auto batch = [](IsamFile* f) {
        uint16_t st = isam_begin_batch(f);
        for (int n = 1; n <= 3 && st == 0; ++n) {
            Bytes r(R, uint8_t(n));
            int32_t got = 0;
            st = isam_add_record(f, &got, r.data());
            if (st == 0) st = isam_add_key(f, 1, got, text(4, 1000 + 2 * n).b);
            if (st == 0) st = isam_add_key(f, 2, got, text(3, n).b);
        }
        return st != 0 ? st : isam_end_batch(f);
    };
    restore();
    IsamFile* f = open("J", true);
    ASSERT_NE(f, nullptr);
    Count writes;
    host_fault_hook(HOST_OP_WRITE, count_hook, &writes);
    ASSERT_EQ(batch(f), 0);
    host_fault_clear();
    ASSERT_EQ(isam_close_file(&f), 0);
    ASSERT_GT(writes.n, 4);

    struct Case {
        const char* what;
        int err_no;  // of the failed write: 0 a short write
        int16_t status;
        uint16_t fail_code;
    } cases[] = {
        {"EIO", EIO, ISAM_DRIVE_NOT_READY, DOS_DRIVE_NOT_READY},
        {"a short write", 0, ISAM_SHORT_WRITE, 0},
        {"the disk full (ENOSPC)", ENOSPC, ISAM_SHORT_WRITE, 0},
        {"the file-size limit (EFBIG)", EFBIG, ISAM_SHORT_WRITE, 0},
        {"no permission", EACCES, ISAM_DOS_ACCESS_DENIED, DOS_ACCESS_DENIED},
    };
    for (const Case& k : cases) {
        // At every write but the last, the journal's cut, which needs no room on the disk.
        for (long nth = 1; nth < writes.n; ++nth) {
            SCOPED_TRACE(std::string(k.what) + " at write " + std::to_string(nth));
            restore();
            const Bytes before = state();
            f = open("J", true);
            ASSERT_NE(f, nullptr);
            host_fault_fail(HOST_OP_WRITE, nth, k.err_no);
            EXPECT_EQ(batch(f), ISAM_BATCH_ROLLED_BACK);
            host_fault_clear();
            const IsamRollbackCause cause = isam_rollback_cause();
            EXPECT_EQ(cause.status, k.status);
            EXPECT_EQ(cause.fail_code, k.fail_code);
            EXPECT_EQ(cause.fail_call, DOS_CALL_WRITE);
            // The status of the batch itself still says what the caller relies on.
            EXPECT_EQ(IsamStatus, ISAM_BATCH_ROLLED_BACK);
            EXPECT_EQ(isam_status_class(), ISAM_CLASS_ROLLED_BACK);
            // An inquiry made while handling the failure keeps it, as a saved status does.
            EXPECT_EQ(isam_key_count_quiet(f), 4);
            IsamStatusSave saved;
            isam_save_status(&saved);
            EXPECT_EQ(isam_used_records(f), 148);
            EXPECT_EQ(isam_rollback_cause().status, ISAM_OK) << "cleared by the next call";
            isam_restore_status(saved);
            EXPECT_EQ(isam_rollback_cause().status, k.status);
            EXPECT_EQ(isam_rollback_cause().fail_code, k.fail_code);
            EXPECT_EQ(IsamStatus, ISAM_BATCH_ROLLED_BACK);
            ASSERT_EQ(isam_close_file(&f), 0);
            EXPECT_EQ(state(), before);
            EXPECT_EQ(read_host_file(dia()).size(), 1u);
            expect_clean(k.what, nth);
        }
    }
}

}  // namespace

namespace {

// A batch of a record at the end of the data file and its keys commits four times: the
// journal, the index file, the data file and the cut journal; the same operations one by one
// commit three times each.
TEST_F(JournalTest, BatchOfARecordAndItsKeysCommitsFourTimes) {
    make("B", R, {{4, 0}, {3, 1}, {2, 0}});
    IsamFile* f = open("B", true);
    ASSERT_NE(f, nullptr);
    auto add = [&](int n) {
        Bytes r(R, uint8_t(n));
        int32_t got = 0;
        ASSERT_EQ(isam_add_record(f, &got, r.data()), 0);
        ASSERT_EQ(isam_add_key(f, 1, got, text(4, n).b), 0);
        ASSERT_EQ(isam_add_key(f, 2, got, text(3, n % 7).b), 0);
        ASSERT_EQ(isam_add_key(f, 3, got, text(2, n).b), 0);
    };
    for (int n = 1; n <= 20; ++n) {
        Count commits;
        host_fault_hook(HOST_OP_COMMIT, count_hook, &commits);
        const bool batch = n % 2 == 0;
        if (batch) {
            ASSERT_EQ(isam_begin_batch(f), 0);
        }
        add(n);
        if (batch) {
            ASSERT_EQ(isam_end_batch(f), 0);
        }
        host_fault_clear();
        EXPECT_EQ(commits.n, batch ? 4 : 4 * 3) << "record " << n;
    }
    ASSERT_EQ(isam_close_file(&f), 0);
    IsamCheckReport report;
    EXPECT_TRUE(isam_check_files(dos("B"), &report));
    f = open("B");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(isam_used_records(f), 20);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(isam_used_keys(f, k), 20);
    ASSERT_EQ(isam_close_file(&f), 0);
}

}  // namespace

namespace {

// Batches nest (the outermost end commits), "already present" leaves a batch open, and closing
// the file ends a batch left open, its changes kept.
TEST_F(JournalTest, NestedBatchesAndABatchLeftOpenAtClose) {
    make("N", R, {{4, 0}});
    IsamFile* f = open("N", true);
    ASSERT_NE(f, nullptr);
    Bytes r(R, 7);
    int32_t got = 0;
    ASSERT_EQ(isam_begin_batch(f), 0);
    ASSERT_EQ(isam_begin_batch(f), 0);
    ASSERT_EQ(isam_add_record(f, &got, r.data()), 0);
    ASSERT_EQ(isam_add_key(f, 1, got, text(4, 1).b), 0);
    EXPECT_EQ(isam_add_key(f, 1, got, text(4, 1).b), 10230);
    ASSERT_EQ(isam_end_batch(f), 0);  // the inner end: nothing committed yet
    EXPECT_GT(read_host_file(host("N.DIA")).size(), 1u);
    ASSERT_EQ(isam_add_key(f, 1, got, text(4, 2).b), 0);
    ASSERT_EQ(isam_close_file(&f), 0);  // ends the batch
    EXPECT_EQ(read_host_file(host("N.DIA")).size(), 1u);  // committed and cut
    f = open("N");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(isam_used_records(f), 1);
    EXPECT_EQ(isam_used_keys(f, 1), 2);
    ASSERT_EQ(isam_close_file(&f), 0);
}

}  // namespace
