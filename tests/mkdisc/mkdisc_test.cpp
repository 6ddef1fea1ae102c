// Tests of the mastering tool: round trip, refusals, --check, --synthetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "disc_images.h"
#include "run_command.h"
#include "temp_dir.h"
#include "host/host.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Runs the mastering tool as a separate process on disc folders and images built in temporary
// directories, and judges it by exit status, printed text and the bytes it leaves. A test writes
// category lists, file lists and files, calls mkdisc(), then decodes the catalogue, the five index
// files and dir.dat with small readers that share no code with the tool. The --check tests first
// master a good disc, then damage it, because the faults are measured against a correct catalogue.
// The image tests compare a mastered or checked image with the same disc handled as a folder.
struct ToolRun {
    int status;
    std::string output;  // stdout and stderr
};

// The arguments are pasted into the command line as they stand, so a caller whose path may hold a
// space must put the quotes in itself, as the image tests do.
ToolRun mkdisc(const std::string& args) {
    ToolRun r{-1, ""};
    r.status = run_command(std::string(MKDISC_PATH) + " " + args, &r.output);
    return r;
}

// Reads a low byte first, then a high byte: 48h 0Dh gives 0D48h, or 3400. The casts keep a byte of
// 80h or more from being sign-extended and spoiling the upper bits. The caller must make sure that
// offset o + 1 is inside the string.
unsigned u16(const std::string& s, size_t o) {
    return static_cast<unsigned char>(s[o]) | (static_cast<unsigned char>(s[o + 1]) << 8);
}

// One catalogue record, read independently of the tool.
struct Rec {
    // The fields keep their leading spaces and lose their trailing ones, so a size of 300 reads as
    // five spaces and "300", which lets the tests check its alignment.
    std::string cat, name, size, date, desc;
};

// Takes the layout from the header: the record count at offset 0, the stride less one at 9 and the
// offset of the first record at 11. A catalogue shorter than the 13-byte header gives no records
// and leaves *stride_out unset, so callers set it beforehand. If the header promises more records
// than the data holds, substr throws and the test fails.
std::vector<Rec> read_catalogue(const fs::path& disc, unsigned* stride_out = nullptr) {
    std::string dat = slurp(disc / "install" / "files.dat");
    std::vector<Rec> recs;
    if (dat.size() < 13) return recs;
    // The header stores the stride one too low: a stored 96 means records 97 bytes apart.
    unsigned n = u16(dat, 0), stride = u16(dat, 9) + 1, first = u16(dat, 11);
    if (stride_out) *stride_out = stride;
    for (unsigned i = 0; i < n; ++i) {
        std::string r = dat.substr(first + i * stride, 97);
        auto t = [&](size_t o, size_t w) {
            std::string s = r.substr(o, w);
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return s;
        };
        // The five fields join without gaps: 1+8=9, 9+12=21, 21+8=29, 29+8=37, and 37+60=97, the
        // end of the record. Byte 0 of the record is not looked at.
        recs.push_back({t(1, 8), t(9, 12), t(21, 8), t(29, 8), t(37, 60)});
    }
    return recs;
}

// An index is a bare run of 16-bit record numbers with no header, counted from 1 in the order of
// its key. An odd byte at the end is dropped without notice, so a test that cares about the length
// has to compare the number of entries.
std::vector<unsigned> read_index(const fs::path& disc, int k) {
    std::string idx = slurp(disc / "install" / ("files.k" + std::to_string(k)));
    std::vector<unsigned> v;
    for (size_t i = 0; i + 1 < idx.size(); i += 2) v.push_back(u16(idx, i));
    return v;
}

class MkdiscTest : public ::testing::Test {
  protected:
    // The directory must be declared before disc, since members are initialised in order and disc
    // takes its path from it. GoogleTest builds a new fixture for each test, so no test sees
    // another's files.
    TempDir dir{"mkdisc_test"};
    fs::path disc = dir.path();

    // A small disc: two categories, each listing form, ties in every key.
    void small_disc() {
        spit(disc / "categories.txt",
             "; comment\n"
             "GAMES     Games and puzzles\n"
             "\n"
             "UTIL      Utilities\n");
        spit(disc / "GAMES" / "ZORK.ZIP", std::string(300, 'z'));
        spit(disc / "GAMES" / "apple.txt", std::string(50, 'a'));
        spit(disc / "GAMES" / "!FIRST.DOC", std::string(50, 'f'));
        // The three entries differ in form: size and date, date alone with a CR LF ending and a
        // continuation line, and date alone again. ZORK.ZIP really is 300 bytes long, so its
        // listed size raises no warning.
        spit(disc / "GAMES" / "FILES.BBS",
             "ZORK.ZIP     300  12-31-99  Text adventure\n"
             "apple.txt    06-01-03  Same words\r\n"
             "  continued here\n"
             "; not a file\n"
             "!FIRST.DOC   01-02-95  same words\n");
        // The directory is "Util" and its list "files.bbs", while the category is UTIL. Mastering
        // must therefore match names without regard to case, even on a host whose file system
        // distinguishes it. This entry has neither size nor date, and the runs of spaces in its
        // description must shrink to one.
        spit(disc / "Util" / "DU.EXE", std::string(50, 'd'));
        spit(disc / "Util" / "files.bbs", "DU.EXE  Disk usage   in   a tree\n");
    }
};

// Masters the small disc, then compares all the tool's output files with values worked out by
// hand, and ends with --check, so that the writer and the checker must also agree with each other.
TEST_F(MkdiscTest, RoundTripRecordsIndexesAndCategories) {
    small_disc();
    ToolRun r = mkdisc(disc.string());
    ASSERT_EQ(r.status, 0) << r.output;

    std::string dat = slurp(disc / "install" / "files.dat");
    ASSERT_GE(dat.size(), 13u);
    EXPECT_EQ(u16(dat, 0), 4u);
    EXPECT_EQ(dat[8], 4);  // format version
    unsigned stride = 0;
    std::vector<Rec> recs = read_catalogue(disc, &stride);
    EXPECT_EQ(stride, 97u);
    // The search covers the header too, which works because the count here is 4. A count such as
    // 13 would put a 0Dh byte there quite properly.
    EXPECT_EQ(dat.find('\r'), std::string::npos);
    EXPECT_EQ(dat.find('\x1A'), std::string::npos);
    ASSERT_EQ(recs.size(), 4u);
    // records in category order, then list order; sizes from the list or the file
    struct Want {
        const char *cat, *name, *size, *date, *desc;
    } want[] = {
        {"GAMES", "ZORK.ZIP", "     300", "12-31-99", "Text adventure"},
        {"GAMES", "apple.txt", "      50", "06-01-03", "Same words continued here"},
        {"GAMES", "!FIRST.DOC", "      50", "01-02-95", "same words"},
        {"UTIL", "DU.EXE", "      50", nullptr, "Disk usage in a tree"},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recs[i].cat, want[i].cat) << i;
        EXPECT_EQ(recs[i].name, want[i].name) << i;
        EXPECT_EQ(recs[i].size, want[i].size) << i;  // right-aligned in its 8 columns
        // DU.EXE has no date in its list, so the value depends on when the test ran. Its null
        // entry skips the comparison, and just the width is checked further down.
        if (want[i].date) {
            EXPECT_EQ(recs[i].date, want[i].date) << i;
        }
        EXPECT_EQ(recs[i].desc, want[i].desc) << i;
    }
    EXPECT_EQ(recs[3].date.size(), 8u);  // date taken from the file

    // name (case-insensitive), description (ties in record order), size
    // (number, ties in record order), date (99 before 03), category
    EXPECT_EQ(read_index(disc, 1), (std::vector<unsigned>{3, 2, 4, 1}));
    // This order shows that case is ignored: "Disk", "same words", "Same words continued here",
    // "Text". The shorter text comes before the longer one that begins with it. Compared by byte
    // value, the capitals S and T would put records 2 and 1 ahead of record 3.
    EXPECT_EQ(read_index(disc, 2), (std::vector<unsigned>{4, 3, 2, 1}));
    EXPECT_EQ(read_index(disc, 3), (std::vector<unsigned>{2, 3, 4, 1}));
    std::vector<unsigned> by_date = read_index(disc, 4);
    ASSERT_EQ(by_date.size(), 4u);
    // Record 4 carries the date of a file made during the run, so its place in the index is not
    // fixed. Without it the order is 1995, 1999, 2003, that is records 3, 1, 2.
    std::vector<unsigned> dated;  // without the file-dated record 4
    for (unsigned v : by_date)
        if (v != 4) dated.push_back(v);
    EXPECT_EQ(dated, (std::vector<unsigned>{3, 1, 2}));
    EXPECT_EQ(read_index(disc, 5), (std::vector<unsigned>{1, 2, 3, 4}));

    std::string dir_dat = slurp(disc / "install" / "dir.dat");
    // Unlike files.dat, this is a text file with CR LF line ends. The count is right-aligned, so a
    // one-digit count has its digit in column 13.
    EXPECT_EQ(dir_dat, "GAMES        3 Games and puzzles\r\nUTIL         1 Utilities\r\n");
    // columns: code 0-7, count 10-13
    EXPECT_EQ(dir_dat.substr(10, 4), "   3");

    ToolRun check = mkdisc("--check " + disc.string());
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("no problems"), std::string::npos);
}

TEST_F(MkdiscTest, RefusesBadInputNamingFileAndLineAndWritesNothing) {
    struct Case {
        const char* what;
        std::string categories;
        std::string files_bbs;
        const char* message;
    } cases[] = {
        {"long name", "GAMES x\n", "TOOLONGNAME.ZIP  x\n",
         "FILES.BBS:1: \"TOOLONGNAME.ZIP\" is not an 8.3"},
        {"long extension", "GAMES x\n", "; c\nA.ZIPX  x\n",
         "FILES.BBS:2: \"A.ZIPX\" is not an 8.3"},
        {"bad character", "GAMES x\n", "A+B.ZIP  x\n", "is not an 8.3"},
        {"missing file", "GAMES x\n", "GONE.ZIP  x\n", "FILES.BBS:1: GONE.ZIP: no such file"},
        {"long code", "VERYLONGCODE x\nGAMES x\n", "",
         "categories.txt:1: category code \"VERYLONGCODE\""},
        {"no directory", "GAMES x\nNODIR  y\n", "", "categories.txt:2: no directory NODIR"},
        {"twice", "GAMES x\ngames y\n", "", "categories.txt:2: category games is listed twice"},
        {"unknown category", "NODIR2 x\n", "", "category GAMES is not in"},
    };
    for (const auto& k : cases) {
        fs::remove_all(disc);
        // NODIR2 is made in every round for the sake of the last case, whose category must have a
        // directory. Without it that case would fail for the missing directory and never show that
        // GAMES is absent from the category list.
        fs::create_directories(disc / "NODIR2");
        spit(disc / "categories.txt", k.categories);
        spit(disc / "GAMES" / "FILES.BBS", k.files_bbs);
        ToolRun r = mkdisc(disc.string());
        EXPECT_EQ(r.status, 1) << k.what << "\n" << r.output;
        EXPECT_NE(r.output.find(k.message), std::string::npos) << k.what << "\n" << r.output;
        EXPECT_FALSE(fs::exists(disc / "install" / "files.dat")) << k.what;
    }
}

TEST_F(MkdiscTest, RefusalLeavesAnEarlierDiscUntouched) {
    small_disc();
    ASSERT_EQ(mkdisc(disc.string()).status, 0);
    std::string before = slurp(disc / "install" / "files.dat");
    // The first line is a good entry and the second a bad one, so a tool that replaced its output
    // while still reading the lists would be caught here.
    spit(disc / "Util" / "files.bbs", "DU.EXE  fine\nBAD NAME  x\n");
    ToolRun r = mkdisc(disc.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(disc / "install" / "files.dat"), before);
    // New output that was set aside under a name with a .new extension must be gone after a
    // refusal too.
    for (const auto& e : fs::directory_iterator(disc / "install"))
        EXPECT_EQ(e.path().extension().string().find(".new"), std::string::npos);
}

TEST_F(MkdiscTest, LongDescriptionIsCutWithAWarning) {
    spit(disc / "categories.txt", "GAMES x\n");
    spit(disc / "GAMES" / "A.ZIP", "a");
    // The description is 59 + 4 = 63 characters long. Cut at 60 it keeps the E and loses FGH, so a
    // cut one place too early or too late shows up in the comparison.
    std::string desc(59, 'd');
    desc += "EFGH";
    spit(disc / "GAMES" / "FILES.BBS", "A.ZIP  " + desc + "\n");
    ToolRun r = mkdisc(disc.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("FILES.BBS:1: warning: description longer than 60"), std::string::npos)
        << r.output;
    std::vector<Rec> recs = read_catalogue(disc);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].desc, std::string(59, 'd') + "E");
}

TEST_F(MkdiscTest, ListsWrittenUnderDosEndAtTheEndMark) {
    // CR LF lines and a byte 1Ah after the last one, as DOS editors wrote them.
    spit(disc / "categories.txt", "GAMES  Games\r\n\x1a");
    spit(disc / "GAMES" / "A.ZIP", "a");
    // B.ZIP is not on the disc, so reading past the end mark would make the tool refuse the list
    // instead of merely adding a record. The string is split after \x1a because a hex escape takes
    // all the hex digits that follow, and the B would become part of it.
    spit(disc / "GAMES" / "FILES.BBS",
         "A.ZIP  Arcade game\r\n\x1a"
         "B.ZIP  not read\r\n");
    ToolRun r = mkdisc(disc.string());
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<Rec> recs = read_catalogue(disc);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].desc, "Arcade game");
}

// The list says 5 bytes and the file has 3. The build warns and records 3, which is why the
// --check afterwards finds nothing to report about the size.
TEST_F(MkdiscTest, AStaleSizeInTheListGivesWayToTheFilesOwn) {
    spit(disc / "categories.txt", "GAMES x\n");
    spit(disc / "GAMES" / "A.ZIP", "abc");
    spit(disc / "GAMES" / "FILES.BBS", "A.ZIP  5  01-02-95  Listed with an old size\n");
    ToolRun r = mkdisc(disc.string());
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("FILES.BBS:1: warning: A.ZIP: the list gives size 5, the file has 3"),
              std::string::npos)
        << r.output;
    std::vector<Rec> recs = read_catalogue(disc);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].size, "       3");
    EXPECT_EQ(recs[0].date, "01-02-95");  // the list's date stands
    r = mkdisc("--check " + disc.string());
    EXPECT_EQ(r.status, 0) << r.output;
}

// Tries three limits in turn: 250 categories, 10000 files on a disc and 9999 files in one
// category. Each part goes just one past its limit, so the message must come from that limit.
TEST_F(MkdiscTest, RefusesTooManyCategoriesAndFiles) {
    std::string cats;
    for (int i = 0; i < 251; ++i) {
        std::string code = "C" + std::to_string(i);
        fs::create_directories(disc / code);
        // The lists are empty but present, which leaves the number of categories as the thing to
        // refuse.
        spit(disc / code / "FILES.BBS", "");
        cats += code + " category\n";
    }
    spit(disc / "categories.txt", cats);
    ToolRun r = mkdisc(disc.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("251 categories: at most 250"), std::string::npos)
        << r.output.substr(0, 400);

    fs::remove_all(disc);
    spit(disc / "categories.txt", "BIG x\n");
    std::string list;
    // Numbers run from 0 to 10000, which makes 10001 files. The longest name, F10000.TXT, still
    // fits 8.3, so the names give no cause for refusal.
    for (int i = 0; i < 10001; ++i) {
        std::string name = "F" + std::to_string(i) + ".TXT";
        spit(disc / "BIG" / name, "");
        list += name + "  x\n";
    }
    spit(disc / "BIG" / "FILES.BBS", list);
    r = mkdisc(disc.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("10001 files: at most 10000"), std::string::npos);
    EXPECT_FALSE(fs::exists(disc / "install" / "files.dat"));

    // 10,000 files are allowed, but not in one category: its count in
    // dir.dat has four digits.
    list.resize(list.rfind("F10000.TXT"));
    // Cutting the text at its last entry leaves F0.TXT to F9999.TXT, exactly 10000 entries.
    // F10000.TXT stays in the directory, yet the expected message says 10000: the limit goes by
    // what is listed.
    spit(disc / "BIG" / "FILES.BBS", list);
    r = mkdisc(disc.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("category BIG lists 10000 files: at most 9999"), std::string::npos)
        << r.output.substr(0, 400);
    EXPECT_FALSE(fs::exists(disc / "install" / "files.dat"));
}

TEST_F(MkdiscTest, MastersACountATextReaderWouldMisreadWithAWarning) {
    // 13 and 26 records: the count's low byte is 0Dh or 1Ah; 3,400 (0D48h)
    // its high byte. The catalogue is read in binary: the disc is mastered,
    // and both the build and --check only warn.
    for (int files : {13, 26, 3400}) {
        fs::remove_all(disc);
        fs::create_directories(disc);
        spit(disc / "categories.txt", "GAMES x\nUTIL y\n");
        std::string games, util;
        for (int i = 0; i < files; ++i) {
            std::string name = "F" + std::to_string(i) + ".TXT";
            const bool in_games = i % 2 == 0;
            spit(disc / (in_games ? "GAMES" : "UTIL") / name, "x");
            (in_games ? games : util) += name + "  file " + std::to_string(i) + "\n";
        }
        spit(disc / "GAMES" / "FILES.BBS", games);
        spit(disc / "UTIL" / "FILES.BBS", util);
        ToolRun r = mkdisc(disc.string());
        EXPECT_EQ(r.status, 0) << files << ": " << r.output;
        // The build and --check must use the same sentence. They differ in what precedes it:
        // --check puts the catalogue's name before "warning: ".
        const std::string warning = std::to_string(files) +
                                    " files: the record count holds a byte 0Dh or 1Ah, which "
                                    "DOS-era readers of the catalogue in text mode would misread";
        EXPECT_NE(r.output.find("warning: " + warning), std::string::npos) << r.output;
        // Counting the records and the index entries shows that the tool carried on past the
        // warning and wrote the whole catalogue.
        EXPECT_EQ(read_catalogue(disc).size(), static_cast<size_t>(files));
        EXPECT_EQ(read_index(disc, 1).size(), static_cast<size_t>(files));
        r = mkdisc("--check " + disc.string());
        EXPECT_EQ(r.status, 0) << files << ": " << r.output;
        EXPECT_NE(r.output.find("install\\files.dat: warning: " + warning), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("no problems"), std::string::npos) << r.output;
    }
    // A byte 1Ah past the count is still a problem.
    std::string dat = slurp(disc / "install" / "files.dat");
    // This works on the disc left by the last round, with 3400 files. Offset 20 lies beyond the
    // 13-byte header, so the leniency towards the count bytes does not cover it.
    dat[20] = '\x1a';
    spit(disc / "install" / "files.dat", dat);
    ToolRun r = mkdisc("--check " + disc.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("byte 1Ah at offset 20"), std::string::npos) << r.output;
}

// 3400 is also a count with a 0Dh byte, so this shows that the synthetic path accepts such a count
// and that --check returns 0 for the result.
TEST_F(MkdiscTest, ASyntheticDiscOf3400FilesIsMastered) {
    ToolRun r = mkdisc("--synthetic " + (disc / "s").string() + " --files 3400 --category-count 20");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_catalogue(disc / "s").size(), 3400u);
    EXPECT_EQ(mkdisc("--check " + (disc / "s").string()).status, 0);
}

TEST_F(MkdiscTest, CheckReportsWhatIsWrong) {
    small_disc();
    ASSERT_EQ(mkdisc(disc.string()).status, 0);
    // an index out of order, a file that changed size, a file gone
    std::string k3 = slurp(disc / "install" / "files.k3");
    // The size index holds 2, 3, 4, 1, with low bytes at offsets 0, 2, 4 and 6. Swapping bytes 0
    // and 6 gives 1, 3, 4, 2, which puts the 300-byte file first. Every record still appears once,
    // so the order alone is wrong.
    std::swap(k3[0], k3[6]);
    spit(disc / "install" / "files.k3", k3);
    spit(disc / "GAMES" / "ZORK.ZIP", "short");
    fs::remove(disc / "Util" / "DU.EXE");
    ToolRun r = mkdisc("--check " + disc.string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("install\\files.k3: out of order"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("ZORK.ZIP: the catalogue gives size 300, the file has 5"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("UTIL\\DU.EXE is not on the disc"), std::string::npos) << r.output;

    // a byte 1Ah in the category list, where a text-mode reader stops
    std::string dir_dat = slurp(disc / "install" / "dir.dat");
    spit(disc / "install" / "dir.dat", dir_dat.substr(0, 20) + "\x1a" + dir_dat.substr(20));
    r = mkdisc("--check " + disc.string());
    EXPECT_NE(r.output.find("install\\dir.dat: byte 1Ah at offset 20"), std::string::npos)
        << r.output;
    // The category list is put back before the catalogue is damaged, so that its fault is not
    // carried into the next checks.
    spit(disc / "install" / "dir.dat", dir_dat);

    std::string dat = slurp(disc / "install" / "files.dat");
    dat[8] = 5;
    spit(disc / "install" / "files.dat", dat);
    r = mkdisc("--check " + disc.string());
    EXPECT_NE(r.output.find("format version 5, not 4"), std::string::npos) << r.output;
    // Twelve bytes is one short of the header, the longest catalogue that must still be refused as
    // too short.
    spit(disc / "install" / "files.dat", dat.substr(0, 12));
    r = mkdisc("--check " + disc.string());
    EXPECT_NE(r.output.find("header shorter than 13 bytes"), std::string::npos) << r.output;
}

// Checks the sample disc where it was built and writes nothing to it, so it needs no temporary
// directory.
TEST(SampleDisc, BuiltDiscIsCleanAndHoldsTheDocuments) {
    fs::path disc = BMC_DISC_DIR;
    ToolRun r = mkdisc("--check " + disc.string());
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* doc : {"CDROM.DOC", "BRAMBLE.DOC", "TCW.DOC", "GPRBBS.DOC", "KUDOS.DOC",
                            "SHARE.DOC", "INSTALL.DOC", "copyfile.doc"}) {
        std::string text = slurp(disc / "install" / doc);
        EXPECT_GT(text.size(), 200u) << doc;
        size_t width = std::string(doc) == "copyfile.doc" ? 60 : 78;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            // getline removes the LF, so a good line still ends in CR and even a blank one has
            // length 1. The assertion must stop the test before the next line, where size() - 1
            // would wrap round to a huge number for an empty string.
            ASSERT_FALSE(line.empty() || line.back() != '\r') << doc << ": lines end in CR LF";
            EXPECT_LE(line.size() - 1, width) << doc << ": " << line;
        }
    }
    std::vector<Rec> recs = read_catalogue(disc);
    // The sample disc has to contain a name that begins with "!" and one with lower-case letters,
    // so that these spellings are met on a real disc and not just in the small one built above.
    bool bang = false, lower = false;
    for (const auto& rec : recs) {
        bang |= rec.name[0] == '!';
        lower |= rec.name.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos;
    }
    EXPECT_TRUE(bang);
    EXPECT_TRUE(lower);
    EXPECT_TRUE(fs::exists(disc / "UTIL" / "README.TXT"));  // also inside UTIL\TOOLS.ZIP
}

// Two runs with default options must give identical catalogue files, so nothing from the clock or
// the target path may reach them. The defaults are 10000 files in 200 categories, and dir.dat has
// one line for each category. The last run shows that the options override the file count.
TEST_F(MkdiscTest, SyntheticDiscIsLargeRealisticAndDeterministic) {
    fs::path a = disc / "a", b = disc / "b";
    ToolRun r = mkdisc("--synthetic " + a.string());
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(mkdisc("--synthetic " + b.string()).status, 0);
    for (const char* f :
         {"files.dat", "files.k1", "files.k2", "files.k3", "files.k4", "files.k5", "dir.dat"})
        EXPECT_EQ(slurp(a / "install" / f), slurp(b / "install" / f)) << f;
    std::vector<Rec> recs = read_catalogue(a);
    EXPECT_EQ(recs.size(), 10000u);
    std::string dir_dat = slurp(a / "install" / "dir.dat");
    EXPECT_EQ(std::count(dir_dat.begin(), dir_dat.end(), '\n'), 200);
    ToolRun check = mkdisc("--check " + a.string());
    EXPECT_EQ(check.status, 0) << check.output.substr(0, 500);
    ASSERT_EQ(
        mkdisc("--synthetic " + (disc / "c").string() + " --files 500 --category-count 7 --seed 3")
            .status,
        0);
    EXPECT_EQ(read_catalogue(disc / "c").size(), 500u);
}

}  // namespace

// The disc mastered straight into an ISO 9660 image: the catalogue in the
// image is the one mastering the folder writes, the folder is left alone, and
// a refused disc leaves an earlier image as it was.
TEST_F(MkdiscTest, MastersStraightIntoAnImageLeavingTheFolderAlone) {
    small_disc();
    // The image goes to a directory of its own, so that it cannot appear in the listing of the
    // disc folder.
    TempDir out{"mkdisc_image"};
    const fs::path image = out / "disc.iso";
    // Collects the paths below a folder, so a file added, removed or renamed changes the string.
    // It does not look at contents.
    const auto listing = [](const fs::path& root) {
        std::string s;
        for (const auto& e : fs::recursive_directory_iterator(root)) s += e.path().string() + "\n";
        return s;
    };
    const std::string before = listing(disc);
    ToolRun r = mkdisc("--image '" + image.string() + "' '" + disc.string() + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("4 files in 2 categories"), std::string::npos) << r.output;
    EXPECT_EQ(listing(disc), before);
    // the same disc mastered as a folder
    const fs::path folder = out / "folder";
    // The folder is copied while it is still unmastered. Mastering the copy then gives the
    // reference files without touching the original.
    fs::copy(disc, folder, fs::copy_options::recursive);
    ASSERT_EQ(mkdisc("'" + folder.string() + "'").status, 0);
    host_init();
    ASSERT_EQ(host_set_drive('D', image.c_str()), 0);
    // Reads a whole file through the emulated drive. A file that cannot be opened gives
    // "(missing)" and not an empty string, so it cannot pass for an empty file in a comparison.
    const auto read = [](const std::string& dos) {
        std::string bytes;
        HostStream* s = host_stream_open(dos.c_str(), "rb", nullptr);
        if (s == nullptr) return std::string("(missing)");
        char buf[4096];
        while (size_t n = host_stream_read(buf, sizeof buf, s)) bytes.append(buf, n);
        host_stream_close(s);
        return bytes;
    };
    for (const char* name : {"files.dat", "files.k1", "files.k2", "files.k3", "files.k4", "files.k5", "dir.dat"})
        EXPECT_EQ(read(std::string("D:\\INSTALL\\") + name), slurp(folder / "install" / name)) << name;
    // The folder spells these names apple.txt and Util/DU.EXE; the drive must find them whatever
    // the case of the path.
    EXPECT_EQ(read("D:\\GAMES\\APPLE.TXT"), std::string(50, 'a'));
    EXPECT_EQ(read("D:\\util\\du.exe"), std::string(50, 'd'));
    HostFind f;
    ASSERT_EQ(host_find_first("D:\\GAMES\\!*.*", 0, &f), 0);
    EXPECT_EQ(f.name, "!FIRST.DOC");  // the name as the folder spells it
    host_init();
    // refused: nothing written, the image stays as it was
    const std::string image_before = slurp(image);
    spit(disc / "Util" / "files.bbs", "DU.EXE  fine\nBAD NAME  x\n");
    r = mkdisc("--image '" + image.string() + "' '" + disc.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("nothing written"), std::string::npos) << r.output;
    // The comparison sits inside EXPECT_TRUE so that a failure does not print two whole images.
    EXPECT_TRUE(slurp(image) == image_before);
    // The directory should hold just the folder copy, which has no extension, and the image. A
    // temporary file left by the refused run would show up by its extension.
    for (const auto& e : fs::directory_iterator(out.path()))
        EXPECT_EQ(e.path().extension(), e.is_directory() ? "" : ".iso") << e.path();
    // Status 2 sets this combination of options apart from a disc that is refused or faulty, which
    // gives 1.
    EXPECT_EQ(mkdisc("--check --image '" + image.string() + "' '" + disc.string() + "'").status, 2);
}

// --check on an image file reads the disc through the image drive the
// program uses: every form of image of a disc gives the report of the folder,
// word for word (the disc's name aside), clean or with faults.
namespace {

// Replaces each occurrence of the disc's path with DISC, so that reports on different paths can be
// compared as text. The path must not be empty or a part of "DISC", or the loop would never end.
std::string with_disc_named(std::string text, const std::string& disc) {
    for (size_t at; (at = text.find(disc)) != std::string::npos;) text.replace(at, disc.size(), "DISC");
    return text;
}

// The folder's image as an ISO image, a raw mode 1 image and a cue sheet
// naming a raw mode 2 image: the paths to check.
std::vector<fs::path> images_of(const fs::path& iso) {
    // The other images are written beside the ISO image under fixed names, so each caller needs a
    // directory of its own. The cue sheet names its data file without a path, and mode2.bin is
    // reached through the sheet, which is why it is not returned.
    const fs::path dir = iso.parent_path();
    write_raw_image(iso, dir / "mode1.bin", RawMode::MODE1);
    write_raw_image(iso, dir / "mode2.bin", RawMode::MODE2_FORM1);
    write_cue(dir / "mode2.cue", "mode2.bin", RawMode::MODE2_FORM1);
    return {iso, dir / "mode1.bin", dir / "mode2.cue"};
}

ToolRun check(const fs::path& disc) {
    ToolRun r = mkdisc("--check '" + disc.string() + "'");
    r.output = with_disc_named(r.output, disc.string());
    return r;
}

}  // namespace

TEST(CheckImage, TheSampleDiscMasteredAsAnImageChecksAsTheFolderDoes) {
    TempDir out{"mkdisc_check_image"};
    const fs::path iso = out / "bmc.iso";
    ToolRun r = mkdisc("--categories '" DISC_SOURCE "/categories.txt' --image '" + iso.string() + "' '" +
                       BMC_DISC_DIR + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    const ToolRun folder = check(BMC_DISC_DIR);
    ASSERT_EQ(folder.status, 0) << folder.output;
    // Makes sure that the path was really replaced at the start of the report; the comparisons
    // below depend on it.
    EXPECT_EQ(folder.output.rfind("DISC: ", 0), 0u) << folder.output;
    EXPECT_NE(folder.output.find("no problems"), std::string::npos) << folder.output;
    for (const fs::path& image : images_of(iso)) {
        const ToolRun got = check(image);
        EXPECT_EQ(got.status, 0) << image;
        EXPECT_EQ(got.output, folder.output) << image;
    }
}

TEST_F(MkdiscTest, CheckOfADamagedDiscReportsTheSameFromItsImage) {
    small_disc();
    ASSERT_EQ(mkdisc(disc.string()).status, 0);
    // an index out of order, one gone, a file that changed size, a file gone,
    // a category count that is wrong
    std::string k3 = slurp(disc / "install" / "files.k3");
    std::swap(k3[0], k3[6]);
    spit(disc / "install" / "files.k3", k3);
    fs::remove(disc / "install" / "files.k5");
    spit(disc / "GAMES" / "ZORK.ZIP", "short");
    fs::remove(disc / "Util" / "DU.EXE");
    std::string dir_dat = slurp(disc / "install" / "dir.dat");
    // Column 13 is the last digit of the first category's count, so the 3 for GAMES becomes 4.
    // Adding one to the character works because the digit is not 9.
    dir_dat[13] = static_cast<char>(dir_dat[13] + 1);
    spit(disc / "install" / "dir.dat", dir_dat);

    const ToolRun folder = check(disc);
    EXPECT_EQ(folder.status, 1);
    for (const char* fault : {"install\\files.k3: out of order", "DISC/install/files.k5: missing",
                              "ZORK.ZIP: the catalogue gives size 300, the file has 5",
                              "UTIL\\DU.EXE is not on the disc", "category GAMES gives 4 files, the catalogue has 3",
                              "DISC: 5 problem(s)"})
        EXPECT_NE(folder.output.find(fault), std::string::npos) << fault << "\n" << folder.output;

    TempDir out{"mkdisc_check_image"};
    const fs::path iso = out / "damaged.iso";
    // The image is written straight from the folder, without mastering. Going through mkdisc
    // --image would build a fresh catalogue and the planted faults would be lost. An empty result
    // string means success.
    ASSERT_EQ(iso_write_image(disc.string(), {}, iso.string(), IsoOptions{}), "");
    for (const fs::path& image : images_of(iso)) {
        const ToolRun got = check(image);
        EXPECT_EQ(got.status, 1) << image;
        EXPECT_EQ(got.output, folder.output) << image;
    }
}

// A damaged image: the image reader's own words, each line naming the image,
// and the check's failure, never a crash.
TEST(CheckImage, ADamagedImageGivesTheReadersMessageAndFails) {
    TempDir out{"mkdisc_check_image"};
    const fs::path iso = out / "bmc.iso";
    ASSERT_EQ(iso_write_image(BMC_DISC_DIR, {}, iso.string(), IsoOptions{}), "");
    const std::string whole = slurp(iso);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // The cuts fall at different depths: nothing at all, just before sector 16 where the volume
    // descriptor starts, and halfway. Dividing by 2048 and multiplying again rounds the half down
    // to a whole sector, while adding 100 bytes leaves the other cut inside one.
    const Case cases[] = {
        {"empty", "", "not an ISO 9660 image"},
        {"cut before its volume descriptor", whole.substr(0, 16 * 2048),
         "not an ISO 9660 image (no volume descriptor at sector 16)"},
        {"cut in half", whole.substr(0, whole.size() / 2 / 2048 * 2048), "past the end of the image"},
        {"cut in half, not at a sector's end", whole.substr(0, whole.size() / 2 + 100),
         "past the end of the image"},
        {"zeros", std::string(whole.size(), '\0'), "not an ISO 9660 image"},
    };
    for (const Case& c : cases) {
        // All cases reuse one file name, so the same "cut.iso: " prefix can be expected in every
        // report.
        const fs::path image = out / "cut.iso";
        spit(image, c.bytes);
        ToolRun r = mkdisc("--check '" + image.string() + "'");
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find("cut.iso: "), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
        EXPECT_EQ(r.output.find("no problems"), std::string::npos) << c.what << "\n" << r.output;
    }
}
