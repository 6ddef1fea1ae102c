// discexport: the catalogue as FILES.BBS lists, from a folder and from an
// image; mkdisc reads an export back into the same catalogue; nothing is ever
// written outside the output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "disc_images.h"
#include "run_command.h"
#include "sample_disc.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun discexport(const std::string& args) {
    ToolRun r;
    r.status = run_command(std::string(DISCEXPORT) + " " + args, &r.output);
    return r;
}

std::string q(const fs::path& p) {
    return "'" + p.string() + "'";
}

const char* const CATALOGUE[] = {"files.dat", "files.k1", "files.k2", "files.k3", "files.k4", "files.k5", "dir.dat"};

// Every entry below `dir` (names relative to it), to see what a run wrote.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A catalogue written by hand: records (category, name, size, date,
// description) and the lines of dir.dat.
struct Rec {
    std::string cat, name, size, date, desc;
};
std::string pad(std::string s, size_t w) {
    s.resize(w, ' ');
    return s;
}
void write_catalogue(const fs::path& disc, const std::vector<Rec>& recs, const std::string& dir_dat) {
    std::string dat(13, ' ');
    dat[0] = static_cast<char>(recs.size());
    dat[1] = 0;
    dat[8] = 4;
    dat[9] = 96;
    dat[10] = 0;
    dat[11] = 13;
    dat[12] = 0;
    for (const Rec& r : recs)
        dat += " " + pad(r.cat, 8) + pad(r.name, 12) + pad(r.size, 8) + pad(r.date, 8) + pad(r.desc, 60);
    spit(disc / "install/files.dat", dat);
    std::string index;
    for (size_t i = 1; i <= recs.size(); ++i) index += std::string{static_cast<char>(i), 0};
    for (int k = 1; k <= 5; ++k) spit(disc / ("install/files.k" + std::to_string(k)), index);
    spit(disc / "install/dir.dat", dir_dat);
}

class DiscExport : public ::testing::Test {
  protected:
    TempDir dir{"discexport"};
};

// The sample disc, as a folder and as the image mkdisc masters from it:
// exported with its files, mastered again by mkdisc, the same catalogue.
TEST_F(DiscExport, AnExportMasteredAgainIsTheSameCatalogue) {
    ASSERT_TRUE(sample_disc_built(BMC_DISC));
    const fs::path iso = dir / "disc.iso";
    std::string said;
    ASSERT_EQ(run_command(std::string(MKDISC) + " --categories " + q(fs::path(DISC_SOURCE) / "categories.txt") +
                              " --image " + q(iso) + " " + q(BMC_DISC),
                          &said),
              0)
        << said;
    write_raw_image(iso, dir / "disc.bin", RawMode::MODE2_FORM1);
    write_cue(dir / "disc.cue", "disc.bin", RawMode::MODE2_FORM1);
    std::vector<std::string> lists;
    for (const fs::path& disc : {fs::path(BMC_DISC), iso, dir / "disc.cue"}) {
        SCOPED_TRACE(disc.string());
        const fs::path out = dir / ("out-" + disc.filename().string());
        ToolRun r = discexport("--copy " + q(disc) + " " + q(out));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find(" exported to " + out.string()), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("; 0 skipped, 0 failed"), std::string::npos) << r.output;
        // FILES.BBS as boards read it: CR LF, lines of at most 79 characters
        const std::string games = slurp(out / "GAMES" / "FILES.BBS");
        ASSERT_FALSE(games.empty());
        size_t start = 0;
        for (size_t end; (end = games.find("\r\n", start)) != std::string::npos; start = end + 2)
            EXPECT_LE(end - start, 79u) << games.substr(start, end - start);
        EXPECT_EQ(start, games.size());
        std::string all;
        for (const auto& e : fs::directory_iterator(out))
            if (e.is_directory()) all += e.path().filename().string() + ":" + slurp(e.path() / "FILES.BBS");
        lists.push_back(all + slurp(out / "CATEGORIES.TXT"));
        // the copies are the disc's files
        for (const auto& e : fs::directory_iterator(out / "GAMES")) {
            if (e.path().filename() == "FILES.BBS") continue;
            EXPECT_TRUE(slurp(e.path()) == slurp(fs::path(BMC_DISC) / "GAMES" / e.path().filename())) << e.path();
        }
        ASSERT_EQ(run_command(std::string(MKDISC) + " --categories " + q(out / "CATEGORIES.TXT") + " " + q(out), &said),
                  0)
            << said;
        for (const char* name : CATALOGUE)
            EXPECT_TRUE(slurp(out / "install" / name) == slurp(fs::path(BMC_DISC) / "install" / name)) << name;
    }
    EXPECT_EQ(lists[1], lists[0]);
    EXPECT_EQ(lists[2], lists[0]);
}

// The lists alone, the line layout, a long description continued, and links.
TEST_F(DiscExport, ListsAndLinksOfAFolderDisc) {
    const fs::path disc = dir / "disc";
    write_catalogue(disc,
                    {{"GAMES", "CHESS.ZIP", "1234", "01/02/93", "Chess"},
                     {"GAMES", "LONG.TXT", "5", "12-31-95",
                      "A description of sixty characters that must go on two lines"},
                     {"UTIL", "DU.EXE", "50", "06-01-03", "Disk usage"}},
                    "GAMES       2 Games and puzzles of every kind, more than fifty characters\r\n"
                    "UTIL        1 Utilities\r\n");
    spit(disc / "GAMES" / "CHESS.ZIP", std::string(1234, 'c'));
    spit(disc / "GAMES" / "LONG.TXT", "long!");
    spit(disc / "UTIL" / "DU.EXE", std::string(50, 'd'));
    ToolRun r = discexport(q(disc) + " " + q(dir / "lists"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(slurp(dir / "lists" / "GAMES" / "FILES.BBS"),
              "CHESS.ZIP        1234  01-02-93  Chess\r\n"
              "LONG.TXT            5  12-31-95  A description of sixty characters that must go\r\n"
              "                               | on two lines\r\n");
    EXPECT_EQ(slurp(dir / "lists" / "CATEGORIES.TXT"),
              "GAMES     Games and puzzles of every kind, more than fifty characters\r\n"
              "UTIL      Utilities\r\n");
    EXPECT_EQ(entries(dir / "lists"),
              (std::vector<std::string>{"CATEGORIES.TXT", "GAMES", "GAMES/FILES.BBS", "UTIL", "UTIL/FILES.BBS"}));
    EXPECT_NE(r.output.find("GAMES        2 files"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("3 files in 2 categories"), std::string::npos) << r.output;
    // links to the disc's own files
    r = discexport("--link " + q(disc) + " " + q(dir / "linked"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(fs::is_symlink(dir / "linked" / "GAMES" / "CHESS.ZIP"));
    EXPECT_EQ(fs::canonical(dir / "linked" / "GAMES" / "CHESS.ZIP"), fs::canonical(disc / "GAMES" / "CHESS.ZIP"));
    // an image has nothing to link to
    ASSERT_EQ(iso_write_image(disc.string(), {}, (dir / "disc.iso").string(), IsoOptions{}), "");
    r = discexport("--link " + q(dir / "disc.iso") + " " + q(dir / "nolinks"));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("use --copy"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "nolinks"));
}

// Names from the catalogue that would reach outside the output, an output
// that is not empty or is a link, a disc that cannot be read: nothing is
// written anywhere but into the output folder.
TEST_F(DiscExport, NeverWritesOutsideItsOutputFolder) {
    const fs::path disc = dir / "disc";
    write_catalogue(disc,
                    {{"GAMES", "GOOD.TXT", "4", "01-02-93", "Fine"},
                     {"GAMES", "../EVIL.TXT", "4", "01-02-93", "Climbs out"},
                     {"GAMES", "A\\B.TXT", "4", "01-02-93", "A separator"},
                     {"..", "UP.TXT", "4", "01-02-93", "A category above"},
                     {"NOCAT", "X.TXT", "4", "01-02-93", "A category not in dir.dat"}},
                    "GAMES       2 Games\r\n..          1 Up\r\n");
    spit(disc / "GAMES" / "GOOD.TXT", "good");
    const auto before = entries(dir.path());
    const fs::path out = dir / "out";
    ToolRun r = discexport("--copy " + q(disc) + " " + q(out));
    EXPECT_EQ(r.status, 1) << r.output;
    for (const char* said : {"../EVIL.TXT skipped", "A\\B.TXT skipped", "category \"..\" of install\\dir.dat skipped",
                             "no category \"NOCAT\""})
        EXPECT_NE(r.output.find(said), std::string::npos) << said << "\n" << r.output;
    EXPECT_EQ(entries(out), (std::vector<std::string>{"CATEGORIES.TXT", "GAMES", "GAMES/FILES.BBS", "GAMES/GOOD.TXT"}));
    EXPECT_EQ(slurp(out / "GAMES" / "FILES.BBS"), "GOOD.TXT            4  01-02-93  Fine\r\n");
    std::vector<std::string> now = entries(dir.path());
    std::erase_if(now, [](const std::string& e) { return e.rfind("out", 0) == 0; });
    EXPECT_EQ(now, before);
    // an output that is not empty, or is a link, is refused as it stands
    r = discexport(q(disc) + " " + q(out));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("is not empty"), std::string::npos) << r.output;
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "link");
    r = discexport(q(disc) + " " + q(dir / "link"));
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    // a disc without a catalogue, an image that is none: said, nothing made
    r = discexport(q(dir / "elsewhere") + " " + q(dir / "none"));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("error 3 reading the catalogue"), std::string::npos) << r.output;
    spit(dir / "bad.iso", std::string(40000, 'x'));
    r = discexport(q(dir / "bad.iso") + " " + q(dir / "none"));
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.output.find("not an ISO 9660 image"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "none"));
    // usage
    EXPECT_EQ(discexport(q(disc)).status, 2);
    EXPECT_EQ(discexport("--copy --link " + q(disc) + " " + q(dir / "x")).status, 2);
}

}  // namespace
