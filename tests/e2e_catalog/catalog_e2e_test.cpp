// File Listings and Search & Copy Files from the main menu, in a real
// terminal: the printed listing reaches the printer device byte for byte, and
// the 10,000-file synthetic disc can be searched and listed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sample_disc.h"
#include "temp_dir.h"
#include "terminal_session.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// A search or a listing of the 10,000-file disc, on a loaded machine with
// the sanitizer build.
constexpr int SLOW_MS = 90000;

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

// Number of 82-byte file lines (80 columns and CR LF); the page header's
// second line is 80 columns too and is not counted.
int file_lines(const std::string& listing) {
    int n = 0;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find("\r\n", start);
        if (end == std::string::npos) break;
        size_t from = start;  // past the header's extra line feed and a form feed
        while (from < end && (listing[from] == '\n' || listing[from] == '\f')) ++from;
        if (end - from == 80 && listing.compare(from, 13, "CD-ROM Volume") != 0) ++n;
        start = end + 2;
    }
    return n;
}

// The run's working copy of the catalogue: C:\FILES.DAT to the program, in
// the run's own directory in drive C's root. "" when there is none.
fs::path working_copy(const fs::path& cdrive) {
    for (const auto& e : fs::directory_iterator(cdrive))
        if (e.path().filename().string().rfind(".bmc-run-", 0) == 0 &&
            fs::exists(e.path() / "FILES.DAT"))
            return e.path() / "FILES.DAT";
    return {};
}

class CatalogTerminal : public ::testing::Test {
  protected:
    TempDir dir{"e2e_catalog"};
    fs::path work, cdrive, printer;
    TerminalSession t;

    void SetUp() override {
        work = dir.path();
        cdrive = work / "c";
        printer = work / "printer.out";
        fs::create_directories(cdrive);
    }

    // Starts bmc on `disc` and waits for the main menu.
    void start(const fs::path& disc) {
        TerminalSession::Options o;
        o.cwd = disc.string();
        o.env = {"BMC_DRIVES=C=" + cdrive.string(), "BMC_PRINTER=" + printer.string()};
        ASSERT_TRUE(t.start({BMC_PROGRAM}, o)) << t.error();
        ASSERT_TRUE(t.wait_for_text("OK")) << t.error();
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
    }

    void quit() {
        t.send_keys({"Escape"});
        int status = -1;
        ASSERT_TRUE(t.wait_exit(&status)) << t.error();
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(fs::exists(cdrive / "FILES.DAT"));  // the working copy is deleted
        EXPECT_EQ(working_copy(cdrive), fs::path());
        for (const auto& e : fs::directory_iterator(cdrive))  // with the run's directory
            EXPECT_NE(e.path().filename().string().rfind(".bmc-run-", 0), 0u) << e.path();
    }
};

TEST_F(CatalogTerminal, FileListingsPrintsTheSampleDiscByCategory) {
    ASSERT_TRUE(sample_disc_built(BMC_DISC));
    start(BMC_DISC);
    t.send_keys({"Down", "Enter"});  // File Listings
    ASSERT_TRUE(t.wait_for_text("Print File Listing Options")) << t.error();
    ASSERT_TRUE(t.wait_for_text("F[10] Print Files")) << t.error();
    EXPECT_NE(working_copy(cdrive), fs::path());
    for (int i = 0; i < 7; ++i) t.send_keys({"Tab"});
    t.send_keys({"Space", "F10"});  // File Category, then print
    ASSERT_TRUE(t.wait_for_gone("Print File Listing Options")) << t.error();
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();

    const std::string listing = slurp(printer);
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(listing.rfind("                           ORV - The Lantern BBS (tm)\r\n", 0), 0u);
    EXPECT_EQ(listing.back(), '\f');
    // Every file of the catalogue once, and a heading for every category of
    // dir.dat (each heading is its line's first 50 characters).
    const std::string dat = slurp(BMC_DISC "/install/files.dat");
    const int n = static_cast<unsigned char>(dat[0]) | (static_cast<unsigned char>(dat[1]) << 8);
    EXPECT_EQ(file_lines(listing), n);
    std::ifstream dir_dat(BMC_DISC "/install/dir.dat");
    std::string line;
    int categories = 0;
    while (std::getline(dir_dat, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        ++categories;
        std::string heading = line.substr(0, 50);
        heading.resize(50, ' ');
        EXPECT_NE(listing.find(heading + "\r\n"), std::string::npos) << heading;
    }
    EXPECT_GT(categories, 1);
    quit();
}

// A damaged disc: a category list with a NUL byte and control bytes in its
// lines, and a FIFO where an index file should be. Nothing waits for ever,
// control bytes show as glyphs, and the failure is a message box.
// A print command still at work when the user quits (it takes its input,
// then goes on until the test lets it end) gets the rest of its job: the
// program says it waits for it and ends once it has, with exit code 0. A
// command that stops taking the listing (a stuck spooler) fails the print
// after about ten seconds instead of holding the program for ever.
TEST_F(CatalogTerminal, APrintCommandAtWorkAtQuitIsWaitedForSayingSo) {
    ASSERT_TRUE(sample_disc_built(BMC_DISC));
    const fs::path go = work / "go", spooled = work / "spooled";
    spit(work / "spool.sh", "cat > '" + spooled.string() + "'\nwhile [ ! -e '" + go.string() +
                                "' ]; do sleep 0.05; done\n");
    TerminalSession::Options o;
    o.cwd = BMC_DISC;
    o.env = {"BMC_DRIVES=C=" + cdrive.string(), "BMC_PRINTER=|sh " + (work / "spool.sh").string()};
    ASSERT_TRUE(t.start({BMC_PROGRAM}, o)) << t.error();
    ASSERT_TRUE(t.wait_for_text("OK")) << t.error();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
    t.send_keys({"Down", "Enter"});  // File Listings
    ASSERT_TRUE(t.wait_for_text("F[10] Print Files")) << t.error();
    for (int i = 0; i < 7; ++i) t.send_keys({"Tab"});
    t.send_keys({"Space", "F10"});  // File Category, then print
    ASSERT_TRUE(t.wait_for_gone("Print File Listing Options")) << t.error();
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("Waiting for the print command to finish...")) << t.error();
    EXPECT_TRUE(t.running());
    spit(go, "");
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.error();
    EXPECT_EQ(status, 0);
    EXPECT_NE(slurp(spooled).find("ORV - The Lantern BBS (tm)"), std::string::npos);
}

TEST_F(CatalogTerminal, DamagedCategoryListAndIndexFile) {
    ASSERT_TRUE(sample_disc_built(BMC_DISC));
    const fs::path disc = work / "disc";
    fs::copy(BMC_DISC, disc, fs::copy_options::recursive);
    {
        std::ofstream dir_dat(disc / "install" / "dir.dat", std::ios::binary | std::ios::trunc);
        dir_dat << std::string("GAMES     0003 Games\0 and puzzles\r\n", 35)
            << "UTIL      0003 \x1b[31mred\x07\r\n"
            << "BBS       0003 Boards\r\n";
    }
    fs::remove(disc / "install" / "files.k3");
    ASSERT_EQ(mkfifo((disc / "install" / "files.k3").c_str(), 0600), 0);
    start(disc);

    t.send_keys({"Down", "Enter"});  // File Listings
    ASSERT_TRUE(t.wait_for_text("Print File Listing Options")) << t.error();
    ASSERT_TRUE(t.wait_for_text("BBS       0003 Boards")) << t.error();
    const std::string screen = t.screen();
    EXPECT_NE(screen.find("GAMES     0003 Games "), std::string::npos) << screen;
    EXPECT_NE(screen.find("UTIL      0003 \u2190[31mred\u2022"), std::string::npos) << screen;
    for (int i = 0; i < 5; ++i) t.send_keys({"Tab"});
    t.send_keys({"Space", "F10"});  // File Size: its index is the FIFO
    ASSERT_TRUE(t.wait_for_text("Error 5 opening install\\files.k3")) << t.error();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    quit();
}

TEST_F(CatalogTerminal, SyntheticDiscOfTenThousandFiles) {
    const fs::path disc = work / "disc";
    const std::string cmd = std::string(MKDISC) + " --synthetic '" + disc.string() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    start(disc);

    // Search & Copy Files with a keyword: the browser opens on the matches.
    t.send_keys({"Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
    for (int i = 0; i < 10; ++i) t.send_keys({"Tab"});
    t.send_text("game");
    t.send_keys({"F10"});
    // The browser's title on the top row (the main menu has an item of that
    // name, and may show while the search runs).
    ASSERT_TRUE(t.wait_for_row(0, "Search & Copy Files", SLOW_MS)) << t.error();
    EXPECT_TRUE(t.wait_for_text("GAME")) << t.error();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();

    // File Listings of the whole disc: 10,000 lines on 176 pages of 57.
    t.send_keys({"Up", "Up", "Enter"});  // from Search & Copy Files
    ASSERT_TRUE(t.wait_for_text("Print File Listing Options")) << t.error();
    for (int i = 0; i < 10; ++i) t.send_keys({"Tab"});
    t.send_text("                ");  // over the keyword from its start: none
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_gone("Print File Listing Options", SLOW_MS)) << t.error();
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    const std::string listing = slurp(printer);
    EXPECT_EQ(file_lines(listing), 10000);
    EXPECT_EQ(count(listing, "\f"), 176);
    EXPECT_NE(listing.find("Page176\r\n"), std::string::npos);
    quit();
}

TEST_F(CatalogTerminal, TheSearchShowsItsProgressWhileItRuns) {
    // What reaches the terminal while the 10,000-file disc is searched: the
    // progress box's "Scaning %d of %d", not only the browser at the end.
    const fs::path disc = work / "disc";
    const std::string cmd = std::string(MKDISC) + " --synthetic '" + disc.string() + "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    start(disc);
    t.send_keys({"Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
    for (int i = 0; i < 10; ++i) t.send_keys({"Tab"});
    t.send_text("zzzz");  // matches nothing: every record is read and compared
    const fs::path bytes = work / "terminal.out";
    ASSERT_TRUE(t.tmux({"pipe-pane", "-t", "t", "-o", "cat > '" + bytes.string() + "'"}));
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("No files found", SLOW_MS)) << t.error();
    ASSERT_TRUE(t.tmux({"pipe-pane", "-t", "t"}));
    const std::string seen = slurp(bytes);
    EXPECT_NE(seen.find("Scaning"), std::string::npos) << seen.size() << " bytes sent";
    EXPECT_NE(seen.find(" of 10000"), std::string::npos);
    // and no stale progress box behind the message
    EXPECT_EQ(t.screen().find("Scaning"), std::string::npos) << t.screen();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_gone("No files found")) << t.error();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    quit();
}

TEST_F(CatalogTerminal, ADiscOf3400FilesIsMasteredAndSearched) {
    // 3,400 records: the count's high byte is 0Dh, which only a text-mode
    // reader would misread; the program reads the catalogue in binary.
    const fs::path disc = work / "disc";
    const std::string cmd = std::string(MKDISC) + " --synthetic '" + disc.string() +
                            "' --files 3400 --category-count 40 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    start(disc);
    t.send_keys({"Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
    for (int i = 0; i < 10; ++i) t.send_keys({"Tab"});
    t.send_text("game");
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_row(0, "Search & Copy Files", SLOW_MS)) << t.error();
    EXPECT_TRUE(t.wait_for_text("GAME")) << t.error();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    // File Listings of the whole disc: every one of the 3,400 records
    t.send_keys({"Up", "Up", "Enter"});
    ASSERT_TRUE(t.wait_for_text("Print File Listing Options")) << t.error();
    for (int i = 0; i < 10; ++i) t.send_keys({"Tab"});
    t.send_text("                ");
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_gone("Print File Listing Options", SLOW_MS)) << t.error();
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    EXPECT_EQ(file_lines(slurp(printer)), 3400);
    quit();
}

TEST_F(CatalogTerminal, ACatalogueCutShortIsToldOnceAndListsOnlyWhatCanBeRead) {
    // 27 files, the catalogue cut in the middle of record 20: 19 can be read.
    const fs::path disc = work / "disc";
    const std::string cmd = std::string(MKDISC) + " --synthetic '" + disc.string() +
                            "' --files 27 --category-count 3 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const fs::path dat = disc / "install" / "files.dat";
    std::string bytes = slurp(dat);
    ASSERT_GE(bytes.size(), 13u);
    const auto byte = [&](size_t i) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[i]));
    };
    ASSERT_EQ(byte(0) | byte(1) << 8, 27u);
    const size_t stride = (byte(9) | byte(10) << 8) + 1, first = byte(11) | byte(12) << 8;
    bytes.resize(first + 19 * stride + 40);
    fs::permissions(dat, fs::perms::owner_write, fs::perm_options::add);
    spit(dat, bytes);
    start(disc);

    t.send_keys({"Down", "Down", "Down", "Enter"});  // Search & Copy Files
    ASSERT_TRUE(t.wait_for_text("install\\files.dat is damaged: 19 of 27 records can be read"))
        << t.error();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
    t.send_keys({"F10"});  // no keyword, no category: the whole catalogue
    ASSERT_TRUE(t.wait_for_row(0, "Search & Copy Files")) << t.error();
    // The first 16 rows, and after End the last 16: none of them blank (8
    // of the 27 cannot be read; the name order mixes them among the rest).
    const auto no_blank_rows = [&] {
        const std::string screen = t.screen();
        for (int r = 2; r <= 17; ++r)
            EXPECT_NE(t.row(r).substr(0, 40).find_first_not_of(" \u2502\u2551"), std::string::npos)
                << "row " << r << "\n"
                << screen;
    };
    ASSERT_TRUE(t.wait_for_text("Quit [ESC]")) << t.error();  // the whole browser
    no_blank_rows();
    // The last readable record in name order (files.k1) ends the list.
    const std::string k1 = slurp(disc / "install" / "files.k1");
    std::string last;
    for (size_t i = 0; i + 1 < k1.size(); i += 2) {
        const size_t r = static_cast<unsigned char>(k1[i]) |
                         static_cast<size_t>(static_cast<unsigned char>(k1[i + 1])) << 8;
        if (r >= 1 && r <= 19) last = bytes.substr(first + (r - 1) * stride + 9, 12);
    }
    last.erase(last.find_last_not_of(' ') + 1);
    ASSERT_FALSE(last.empty());
    t.send_keys({"End"});
    ASSERT_TRUE(t.wait_for_row(17, last)) << t.error();
    no_blank_rows();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();

    // File Listings prints the same 19; the damage is not told again.
    t.send_keys({"Up", "Up", "Enter"});
    ASSERT_TRUE(t.wait_for_text("Print File Listing Options")) << t.error();
    EXPECT_EQ(t.screen().find("damaged"), std::string::npos) << t.screen();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_gone("Print File Listing Options")) << t.error();
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    EXPECT_EQ(file_lines(slurp(printer)), 19);
    quit();
}

// Whatever a run leaves in drive C's root besides what the test put there.
std::vector<std::string> leftovers(const fs::path& cdrive) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(cdrive))
        out.push_back(e.path().filename().string());
    return out;
}

TEST_F(CatalogTerminal, TwoRunsOnOneDriveCKeepTheirOwnWorkingCopies) {
    ASSERT_TRUE(sample_disc_built(BMC_DISC));
    const fs::path other = work / "disc";
    const std::string cmd = std::string(MKDISC) + " --synthetic '" + other.string() +
                            "' --files 500 --category-count 10 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // run 1 on the sample disc, in its browser
    start(BMC_DISC);
    auto search = [](TerminalSession& s, const char* keyword, const char* expect) {
        s.send_keys({"Down", "Down", "Down", "Enter"});
        ASSERT_TRUE(s.wait_for_text("Search & Copy Options")) << s.error();
        for (int i = 0; i < 10; ++i) s.send_keys({"Tab"});
        s.send_text(keyword);
        s.send_keys({"F10"});
        ASSERT_TRUE(s.wait_for_row(0, "Search & Copy Files", SLOW_MS)) << s.error();
        ASSERT_TRUE(s.wait_for_text(expect)) << s.error();
    };
    search(t, "modem", "MODEMFAQ.TXT");
    // run 2 on another disc, the same drive C
    TerminalSession t2;
    TerminalSession::Options o;
    o.cwd = other.string();
    o.env = {"BMC_DRIVES=C=" + cdrive.string(), "BMC_PRINTER=" + printer.string()};
    ASSERT_TRUE(t2.start({BMC_PROGRAM}, o)) << t2.error();
    ASSERT_TRUE(t2.wait_for_text("OK")) << t2.error();
    t2.send_keys({"Enter"});
    ASSERT_TRUE(t2.wait_for_text("Main Menu")) << t2.error();
    search(t2, "game", "GAME");
    // run 1 searches again: its own catalogue, untouched
    t.send_keys({"F3"});
    ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_row(0, "Search & Copy Files")) << t.error();
    EXPECT_TRUE(t.wait_for_text("MODEMFAQ.TXT")) << t.error();
    // run 2 quits first: run 1's copy stays
    t2.send_keys({"Escape"});
    ASSERT_TRUE(t2.wait_for_text("Quit To Dos")) << t2.error();
    t2.send_keys({"Escape"});
    int status = -1;
    ASSERT_TRUE(t2.wait_exit(&status)) << t2.error();
    t.send_keys({"F3"});
    ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_row(0, "Search & Copy Files")) << t.error();
    EXPECT_TRUE(t.wait_for_text("MODEMFAQ.TXT")) << t.error();
    EXPECT_EQ(t.screen().find("No files found"), std::string::npos) << t.screen();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    quit();
    EXPECT_TRUE(leftovers(cdrive).empty()) << leftovers(cdrive).size() << " entries left";
}

TEST_F(CatalogTerminal, ALinkAtTheWorkingCopysNameIsNeverFollowed) {
    ASSERT_TRUE(sample_disc_built(BMC_DISC));
    spit(work / "victim.txt", "not to be overwritten");
    fs::create_symlink(work / "victim.txt", cdrive / "FILES.DAT");
    start(BMC_DISC);
    t.send_keys({"Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_row(0, "Search & Copy Files")) << t.error();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    t.send_keys({"Escape"});
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.error();
    EXPECT_EQ(slurp(work / "victim.txt"), "not to be overwritten");
    EXPECT_TRUE(fs::is_symlink(cdrive / "FILES.DAT"));
    EXPECT_EQ(leftovers(cdrive).size(), 1u);  // the link alone
}

TEST_F(CatalogTerminal, ACopyOfAFileNamedLikeTheWorkingCopyIsRefused) {
    // A disc file named FILES.DAT copied to C:\ would replace the running
    // catalogue: it is skipped with a message, and the catalogue goes on.
    const fs::path disc = work / "disc";
    fs::create_directories(disc / "MISC");
    spit(disc / "categories.txt", "MISC Miscellany\n");
    spit(disc / "MISC" / "FILES.DAT", "a file named like the catalogue");
    spit(disc / "MISC" / "README.TXT", "read me");
    spit(disc / "MISC" / "FILES.BBS", "FILES.DAT  named like the catalogue\nREADME.TXT  read me\n");
    const std::string cmd = std::string(MKDISC) + " '" + disc.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    start(disc);
    t.send_keys({"Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_row(0, "Search & Copy Files")) << t.error();
    ASSERT_TRUE(t.wait_for_row(2, "FILES.DAT")) << t.error();
    t.send_keys({"Enter", "Enter"});  // both marked
    ASSERT_TRUE(t.wait_for_text("Files        2")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("Copy Selected Files")) << t.error();
    t.send_keys({"F10"});  // to C:\ as it stands
    ASSERT_TRUE(
        t.wait_for_text("Skipping D:MISC\\FILES.DAT, C:\\FILES.DAT is in use by this program!"))
        << t.error();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_gone("Copy Selected Files")) << t.error();
    EXPECT_EQ(slurp(cdrive / "README.TXT"), "read me");
    EXPECT_FALSE(fs::exists(cdrive / "FILES.DAT"));
    // the catalogue is intact: the search finds both files again
    t.send_keys({"F3"});
    ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_row(0, "Search & Copy Files")) << t.error();
    EXPECT_TRUE(t.wait_for_text("README.TXT")) << t.error();
    EXPECT_TRUE(t.wait_for_text("FILES.DAT")) << t.error();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    quit();
}

}  // namespace
