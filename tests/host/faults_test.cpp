// The host layer: fault injection: the nth operation failed, the hook called.
#include "host_fixture.h"

namespace {

TEST_F(HostTest, FaultInjectionFailsTheNthWriteAndCallsTheHook) {
    HostFile f;
    ASSERT_EQ(host_file_create("C:\\F.DAT", &f), 0);
    size_t n;
    host_fault_fail(HOST_OP_WRITE, 2, EIO);
    EXPECT_EQ(host_file_write_at(f, 0, "ab", 2, &n), 0);
    EXPECT_EQ(host_file_write_at(f, 2, "cd", 2, &n), 21);
    EXPECT_EQ(host_file_write_at(f, 2, "cd", 2, &n), 0);  // fires once
    host_fault_fail(HOST_OP_WRITE, 1, 0);
    EXPECT_EQ(host_file_write_at(f, 4, "efgh", 4, &n), 0);
    EXPECT_EQ(n, 2u);  // disk full: a short write
    host_fault_fail(HOST_OP_WRITE, 1, ENOSPC);
    EXPECT_EQ(host_file_write_at(f, 4, "efgh", 4, &n), 0);
    EXPECT_EQ(n, 0u);  // as a real full disk
    host_fault_fail(HOST_OP_COMMIT, 1, EROFS);
    EXPECT_EQ(host_file_write_at(f, 0, "x", 1, &n), 0);  // writes are not counted
    EXPECT_EQ(host_file_commit(f), 19);

    struct Seen {
        long calls = 0;
        unsigned last = 0;
    } seen;
    host_fault_hook(
        HOST_OP_COMMIT | HOST_OP_WRITE,
        [](unsigned op, long seq, void* ctx) {
            auto* s = static_cast<Seen*>(ctx);
            s->calls = seq;
            s->last = op;
        },
        &seen);
    host_file_write_at(f, 0, "x", 1, &n);
    host_file_commit(f);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.last, HOST_OP_COMMIT);
    host_fault_clear();
    host_file_close(&f);
    EXPECT_EQ(slurp(c / "F.DAT"), "xbcdef");
}

// A delete and a rename fail as asked and leave the names as they were; the
// hook sees each just before it happens.
TEST_F(HostTest, FaultInjectionFailsADeleteAndARename) {
    spit(c / "A.DAT", "a");
    spit(c / "B.DAT", "b");
    host_fault_fail(HOST_OP_DELETE, 1, EIO);
    EXPECT_EQ(host_file_delete("C:\\A.DAT"), 21);
    host_fault_fail(HOST_OP_RENAME, 1, EACCES);
    EXPECT_EQ(host_replace_file("C:\\A.DAT", "C:\\B.DAT"), 5);
    EXPECT_EQ(slurp(c / "A.DAT"), "a");
    EXPECT_EQ(slurp(c / "B.DAT"), "b");
    static bool a_there, b_was_b;
    host_fault_hook(
        HOST_OP_DELETE | HOST_OP_RENAME,
        [](unsigned op, long, void* ctx) {
            const fs::path& at = *static_cast<const fs::path*>(ctx);
            if (op == HOST_OP_RENAME) b_was_b = slurp(at / "B.DAT") == "b";
            if (op == HOST_OP_DELETE) a_there = fs::exists(at / "A.DAT");
        },
        &c);
    EXPECT_EQ(host_replace_file("C:\\B.DAT", "C:\\A.DAT"), 0);
    EXPECT_TRUE(b_was_b);
    EXPECT_EQ(host_file_delete("C:\\A.DAT"), 0);
    EXPECT_TRUE(a_there);
    host_fault_clear();
    EXPECT_FALSE(fs::exists(c / "A.DAT"));
    EXPECT_FALSE(fs::exists(c / "B.DAT"));
}

}  // namespace
