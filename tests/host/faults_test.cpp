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

}  // namespace
