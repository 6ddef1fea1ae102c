// The host layer: text streams: text mode as DOS read and wrote it, open failures.
#include "host_fixture.h"

namespace {

TEST_F(HostTest, TextModeReadsAsDosDid) {
    spit(d / "t.txt", std::string("one\r\ntwo\rthree\n\r\nfour\x1A"
                                  "after\r\n"));
    int err = -1;
    HostStream* s = host_stream_open("T.TXT", "r", &err);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    char buf[64];
    std::string lines;
    while (host_stream_gets(buf, sizeof buf, s)) lines += std::string("[") + buf + "]";
    EXPECT_EQ(lines, "[one\n][two\rthree\n][\n][four]");
    EXPECT_TRUE(host_stream_eof(s));
    EXPECT_EQ(host_stream_close(s), 0);

    // A gets of at most N bytes stops early and continues on the next call.
    s = host_stream_open("t.txt", "rt", nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(host_stream_gets(buf, 3, s), nullptr);
    EXPECT_STREQ(buf, "on");
    ASSERT_NE(host_stream_gets(buf, 3, s), nullptr);
    EXPECT_STREQ(buf, "e\n");
    host_stream_close(s);

    // Binary mode leaves every byte alone.
    s = host_stream_open("t.txt", "rb", nullptr);
    ASSERT_NE(s, nullptr);
    char raw[64];
    size_t n = host_stream_read(raw, sizeof raw, s);
    EXPECT_EQ(std::string(raw, n), slurp(d / "t.txt"));
    EXPECT_EQ(host_stream_seek(s, 5, SEEK_SET), 0);
    EXPECT_EQ(host_stream_getc(s), 't');
    EXPECT_EQ(host_stream_tell(s), 6);
    host_stream_close(s);
}

TEST_F(HostTest, TextModeWritesCrLf) {
    HostStream* s = host_stream_open("C:\\OUT.TXT", "w", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_puts("a\nb", s), 0);
    EXPECT_EQ(host_stream_printf(s, " %d\n", 42), 4);
    EXPECT_EQ(host_stream_close(s), 0);
    EXPECT_EQ(slurp(c / "OUT.TXT"), "a\r\nb 42\r\n");
    s = host_stream_open("C:\\out.txt", "ab", nullptr);  // matched, not a second file
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_write("x\n", 2, s), 2u);
    EXPECT_EQ(host_stream_close(s), 0);
    EXPECT_EQ(slurp(c / "OUT.TXT"), "a\r\nb 42\r\nx\n");
    EXPECT_FALSE(fs::exists(c / "out.txt"));

    // An update stream switches between reading and writing by itself.
    s = host_stream_open("C:\\OUT.TXT", "r+b", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_getc(s), 'a');
    EXPECT_EQ(host_stream_write("Z", 1, s), 1u);
    EXPECT_EQ(host_stream_getc(s), '\n');
    EXPECT_EQ(host_stream_close(s), 0);
    EXPECT_EQ(slurp(c / "OUT.TXT"), "aZ\nb 42\r\nx\n");
}

TEST_F(HostTest, StreamOpenFailuresGiveDosCodesAndErrno) {
    int err = 0;
    EXPECT_EQ(host_stream_open("C:\\NONE.TXT", "r", &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(host_stream_open("C:\\NODIR\\X.TXT", "w", &err), nullptr);
    EXPECT_EQ(err, 3);
    EXPECT_EQ(host_stream_open("D:\\INSTALL", "r", &err), nullptr);
    EXPECT_EQ(err, 5);
    EXPECT_EQ(host_stream_open("Q:\\X", "r", &err), nullptr);
    EXPECT_EQ(err, 15);
    EXPECT_EQ(host_stream_open("C:\\X", "q", &err), nullptr);
    EXPECT_EQ(err, 12);
    host_fault_fail(HOST_OP_WRITE, 1, ENOSPC);
    HostStream* s = host_stream_open("C:\\FULL.TXT", "wb", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_write("abc", 3, s), 0u);
    EXPECT_TRUE(host_stream_error(s));
    EXPECT_NE(host_stream_close(s), 0);  // the failure reaches the closer too
}

}  // namespace
