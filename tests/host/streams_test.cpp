// The host layer: text streams: text mode as DOS read and wrote it, open failures.
#include "host_fixture.h"

namespace {

// Relies on D being the current drive and on names matching without regard to case: the file is
// made as t.txt under d and opened as plain T.TXT.
TEST_F(HostTest, TextModeReadsAsDosDid) {
    // The literal is split after \x1A because a hex escape takes every hex digit that follows, and
    // the "a" of "after" is one.
    spit(d / "t.txt", std::string("one\r\ntwo\rthree\n\r\nfour\x1A"
                                  "after\r\n"));
    int err = -1;
    HostStream* s = host_stream_open("T.TXT", "r", &err);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    char buf[64];
    std::string lines;
    while (host_stream_gets(buf, sizeof buf, s)) lines += std::string("[") + buf + "]";
    // CR LF arrives as a single newline, a CR alone stays in its line, and a bare LF ends a line
    // too. The 0x1A byte ends the input, so "after" is not seen and "four" comes back without a
    // newline.
    EXPECT_EQ(lines, "[one\n][two\rthree\n][\n][four]");
    EXPECT_TRUE(host_stream_eof(s));
    EXPECT_EQ(host_stream_close(s), 0);

    // A gets of at most N bytes stops early and continues on the next call.
    s = host_stream_open("t.txt", "rt", nullptr);
    ASSERT_NE(s, nullptr);
    // A size of 3 leaves room for two characters and the closing zero. "one" CR LF therefore comes
    // as "on" and then "e\n", the CR LF pair counting as one character.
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
    // Offsets count raw bytes here: "one" CR LF fills 0 to 4, so 5 is the "t" of "two", and
    // reading it moves the position to 6.
    EXPECT_EQ(host_stream_seek(s, 5, SEEK_SET), 0);
    EXPECT_EQ(host_stream_getc(s), 't');
    EXPECT_EQ(host_stream_tell(s), 6);
    host_stream_close(s);
}

TEST_F(HostTest, TextModeWritesCrLf) {
    HostStream* s = host_stream_open("C:\\OUT.TXT", "w", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_puts("a\nb", s), 0);
    // The result counts the characters before translation: blank, 4, 2 and newline make 4, though
    // five bytes reach the file.
    EXPECT_EQ(host_stream_printf(s, " %d\n", 42), 4);
    EXPECT_EQ(host_stream_close(s), 0);
    EXPECT_EQ(slurp(c / "OUT.TXT"), "a\r\nb 42\r\n");
    s = host_stream_open("C:\\out.txt", "ab", nullptr);  // matched, not a second file
    ASSERT_NE(s, nullptr);
    // Appending in binary adds no CR, so the last line ends in a bare LF while the earlier ones
    // keep CR LF.
    EXPECT_EQ(host_stream_write("x\n", 2, s), 2u);
    EXPECT_EQ(host_stream_close(s), 0);
    EXPECT_EQ(slurp(c / "OUT.TXT"), "a\r\nb 42\r\nx\n");
    EXPECT_FALSE(fs::exists(c / "out.txt"));

    // An update stream switches between reading and writing by itself.
    s = host_stream_open("C:\\OUT.TXT", "r+b", nullptr);
    ASSERT_NE(s, nullptr);
    // Reading "a" leaves the position at 1, so the "Z" replaces the CR there and the next read
    // finds the LF at 2. Plain stdio would need a seek between each read and write.
    EXPECT_EQ(host_stream_getc(s), 'a');
    EXPECT_EQ(host_stream_write("Z", 1, s), 1u);
    EXPECT_EQ(host_stream_getc(s), '\n');
    EXPECT_EQ(host_stream_close(s), 0);
    EXPECT_EQ(slurp(c / "OUT.TXT"), "aZ\nb 42\r\nx\n");
}

TEST_F(HostTest, StreamOpenFailuresGiveDosCodesAndErrno) {
    int err = 0;
    // Each failure has its own code: 2 for a missing file, 3 for a missing directory, 5 for a
    // directory opened as a file, 15 for an unknown drive and 12 for a bad mode.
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
    // The fault is set before the open, which still succeeds. It shows first in the write, which
    // takes 0 bytes and sets the error flag.
    host_fault_fail(HOST_OP_WRITE, 1, ENOSPC);
    HostStream* s = host_stream_open("C:\\FULL.TXT", "wb", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(host_stream_write("abc", 3, s), 0u);
    EXPECT_TRUE(host_stream_error(s));
    EXPECT_NE(host_stream_close(s), 0);  // the failure reaches the closer too
}

// The state folder for what a run leaves to be read later, and log files
// there (or where a tool's option names): made for their owner only, never
// through a link.
TEST_F(HostTest, TheStateFolderAndLogFilesNeverGoThroughALink) {
    const char* saved_xdg = getenv("XDG_STATE_HOME");
    const char* saved_home = getenv("HOME");
    // The values are copied at once because setenv may invalidate what getenv returned. After this
    // the two pointers only tell whether the variable was set.
    const std::string keep_xdg = saved_xdg ? saved_xdg : "", keep_home = saved_home ? saved_home : "";
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    std::string state;
    ASSERT_EQ(host_state_dir(&state), 0);
    EXPECT_EQ(state, (root / "state" / "bmc").string());
    EXPECT_EQ(fs::status(state).permissions() & fs::perms::all, fs::perms::owner_all);
    // A relative XDG_STATE_HOME is passed over, and the folder comes from HOME instead.
    setenv("XDG_STATE_HOME", "relative/state", 1);
    setenv("HOME", (root / "home").c_str(), 1);
    ASSERT_EQ(host_state_dir(&state), 0);
    EXPECT_EQ(state, (root / "home" / ".local" / "state" / "bmc").string());
    saved_xdg ? setenv("XDG_STATE_HOME", keep_xdg.c_str(), 1) : unsetenv("XDG_STATE_HOME");
    saved_home ? setenv("HOME", keep_home.c_str(), 1) : unsetenv("HOME");

    spit(root / "outside.txt", "outside");
    spit(root / "old.log", "old lines");
    fs::create_symlink(root / "outside.txt", root / "link.log");
    // With fresh set, a name already taken gives 80, even when it is a link. Without it an
    // existing file is accepted, but a link or a directory gives 5, and a missing folder gives 3.
    struct {
        const char* name;
        bool fresh;
        int rc;
    } cases[] = {
        {"new.log", true, 0},   {"old.log", true, 80},  {"old.log", false, 0},
        {"link.log", false, 5}, {"link.log", true, 80}, {"c", false, 5},
        {"none/x.log", false, 3},
    };
    for (const auto& k : cases) {
        int err = -1;
        HostStream* s = host_log_create((root / k.name).c_str(), k.fresh, &err);
        EXPECT_EQ(err, k.rc) << k.name << (k.fresh ? " fresh" : "");
        EXPECT_EQ(s != nullptr, k.rc == 0) << k.name;
        if (s) {
            EXPECT_EQ(host_stream_puts("line\n", s), 0);
            EXPECT_EQ(host_stream_close(s), 0);
            // For old.log this also shows that its former lines are gone: opening without fresh
            // empties the file rather than appending.
            EXPECT_EQ(slurp(root / k.name), "line\n") << k.name;
            // The mode is checked only for files the call itself made; old.log was there before.
            if (k.fresh) {
                EXPECT_EQ(fs::status(root / k.name).permissions() & fs::perms::all,
                          fs::perms::owner_read | fs::perms::owner_write)
                    << k.name;
            }
        }
    }
    EXPECT_EQ(slurp(root / "outside.txt"), "outside");
}

}  // namespace
