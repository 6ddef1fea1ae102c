// The host layer: the machine: verify flag, clock, error table.
#include "host_fixture.h"

namespace {

TEST_F(HostTest, VerifyClockAndErrorTable) {
    EXPECT_FALSE(host_get_verify());
    // The flag stays on across open, write and close, so the zero close result is checked with
    // verify set.
    host_set_verify(true);
    HostStream* s = host_stream_open("C:\\V.TXT", "w", nullptr);
    ASSERT_NE(s, nullptr);
    host_stream_puts("v", s);
    EXPECT_EQ(host_stream_close(s), 0);
    host_set_verify(false);
    // A day has 24 * 60 * 60 * 1000 = 86400000 ms; the count must stay below that.
    EXPECT_LT(host_time_ms(), 86400000u);
    struct {
        int err, code;
    } table[] = {{0, 0},       {ENOENT, 2},  {ENOTDIR, 3},      {EMFILE, 4},     {EACCES, 5},
                 {EBADF, 6},   {EROFS, 19},  {EIO, 21},         {ENOMEDIUM, 21}, {ENXIO, 21},
                 {ENODEV, 21}, {ENOSPC, 39}, {EWOULDBLOCK, 33}, {EOVERFLOW, 31}};
    // Four errno values share code 21, so a failure prints the errno to identify its row.
    for (auto t : table) EXPECT_EQ(host_dos_error(t.err), t.code) << t.err;
}

}  // namespace
