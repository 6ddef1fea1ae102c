// The host layer: the printer: spool file or command, never blocking, never through a link.
#include "host_fixture.h"

namespace {

TEST_F(HostTest, PrinterAppendsToSpoolFileOrPipesToCommand) {
    // Default: PRINTER.PRN in the root of C, owner-only, bytes exactly as given.
    ASSERT_EQ(host_printer_write("a\r\n\x0C", 4), 0);
    ASSERT_EQ(host_printer_close(), 0);
    ASSERT_EQ(host_printer_write("b\n", 2), 0);
    ASSERT_EQ(host_printer_close(), 0);
    EXPECT_EQ(slurp(c / "PRINTER.PRN"),
              "a\r\n\x0C"
              "b\n");
    struct stat st;
    ASSERT_EQ(stat((c / "PRINTER.PRN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string out = (root / "piped.txt").string();
    std::string cmd = "|tee " + out;
    setenv("BMC_PRINTER", cmd.c_str(), 1);
    ASSERT_EQ(host_printer_write("line\r\n", 6), 0);
    EXPECT_EQ(host_printer_close(), 0);
    EXPECT_EQ(slurp(out), "line\r\n");

    setenv("BMC_PRINTER", "|no-such-spooler", 1);
    EXPECT_EQ(host_printer_write("x", 1), 2);
    spit(root / "failing.sh", "cat >/dev/null; exit 4\n");
    std::string failing = "|sh " + (root / "failing.sh").string();
    setenv("BMC_PRINTER", failing.c_str(), 1);
    EXPECT_EQ(host_printer_write("x", 1), 0);
    EXPECT_NE(host_printer_close(), 0);  // the spooler failed
    setenv("BMC_PRINTER", (root / "no" / "dir.prn").c_str(), 1);
    EXPECT_EQ(host_printer_write("x", 1), 2);
    unsetenv("BMC_PRINTER");
}

// A printer that takes nothing (a FIFO whose reader stopped reading) fails
// the write with 21 once the stall limit passed, instead of holding the
// program for ever; a print command is busy until it has ended; the default
// spool file is never written through a link at its name.
TEST_F(HostTest, PrinterNeverBlocksForGoodNorWritesThroughALink) {
    alarm(60);
    host_printer_set_stall_limit(200);
    const fs::path fifo = root / "printer.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // reads nothing
    ASSERT_GE(reader, 0);
    setenv("BMC_PRINTER", fifo.c_str(), 1);
    const std::string page(1 << 20, 'x');  // more than the pipe holds
    EXPECT_EQ(host_printer_write(page.data(), page.size()), 21);
    EXPECT_FALSE(host_printer_busy());  // a FIFO is no command
    host_printer_close();
    close(reader);

    // a command that takes its input is busy until its input ends
    const fs::path out = root / "printed.txt";
    const std::string cat = "|tee " + out.string();
    setenv("BMC_PRINTER", cat.c_str(), 1);
    ASSERT_EQ(host_printer_write("page\n", 5), 0);
    EXPECT_TRUE(host_printer_busy());
    EXPECT_EQ(host_printer_close(), 0);
    EXPECT_FALSE(host_printer_busy());
    EXPECT_EQ(slurp(out), "page\n");

    // the default spool file: a link there is refused, its target kept
    unsetenv("BMC_PRINTER");
    spit(root / "outside.txt", "kept");
    fs::create_symlink(root / "outside.txt", c / "PRINTER.PRN");
    EXPECT_EQ(host_printer_write("x", 1), 5);
    EXPECT_EQ(slurp(root / "outside.txt"), "kept");
    host_printer_set_stall_limit(0);
    alarm(0);
}

// reader and a device take the bytes.
TEST_F(HostTest, PrinterFifoOrDeviceNeverHangsTheOpen) {
    alarm(30);
    fs::path fifo = root / "lp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("BMC_PRINTER", fifo.c_str(), 1);
    EXPECT_EQ(host_printer_write("x", 1), 21);
    EXPECT_EQ(host_printer_write("x", 1), 21);  // tried again, still not waiting
    EXPECT_EQ(host_printer_close(), 0);

    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(host_printer_write("page\f", 5), 0);
    EXPECT_EQ(host_printer_close(), 0);
    char buf[16] = {};
    EXPECT_EQ(read(reader, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf), "page\f");
    close(reader);

    setenv("BMC_PRINTER", "/dev/null", 1);
    EXPECT_EQ(host_printer_write("abc", 3), 0);
    EXPECT_EQ(host_printer_close(), 0);
    unsetenv("BMC_PRINTER");
    alarm(0);
}

}  // namespace
