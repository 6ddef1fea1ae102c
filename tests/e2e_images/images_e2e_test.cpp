// The disc as an image: the sample disc mastered by mkdisc --image, and a raw
// BIN/CUE image made from that ISO image here, give what the folder gives,
// byte for byte: the printed listing, the search results on the screen, the
// copied and unpacked files, and the ALLFILES pair of a Wildcat Install,
// through the screens in a real terminal and through wcinstall.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "disc_images.h"
#include "install_screen.h"
#include "run_command.h"
#include "sample_disc.h"
#include "temp_dir.h"
#include "terminal_session.h"
#include "test_files.h"
#include "wildcat_install.h"

namespace fs = std::filesystem;

namespace {

// Where a run reads the disc from.
enum class Disc { FOLDER, ISO, CUE };
const char* disc_name(Disc d) {
    return d == Disc::FOLDER ? "folder" : (d == Disc::ISO ? "ISO image" : "BIN/CUE image");
}

// Every file below `dir` with its bytes (names relative to `dir`).
std::map<std::string, std::string> tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = slurp(e.path());
    return out;
}

// The summary line of a wcinstall run ("N registered, N updated, ...").
std::string summary(const std::string& log) {
    const size_t at = log.find(" registered, ");
    if (at == std::string::npos) return {};
    const size_t begin = log.rfind('\n', at);
    return log.substr(begin == std::string::npos ? 0 : begin + 1, log.find('\n', at) - begin);
}

class DiscImages : public ::testing::Test {
  protected:
    static inline TempDir* images = nullptr;
    static inline fs::path iso, cue;
    static inline std::string mastering;

    // The images, made once: mkdisc masters the sample disc's folder into an
    // ISO image; the raw image and its cue sheet are written here.
    static void SetUpTestSuite() {
        images = new TempDir("e2e_images");
        iso = images->path() / "disc.iso";
        cue = images->path() / "disc.cue";
        std::string out;
        const int rc = run_command(std::string(MKDISC) + " --categories '" + DISC_SOURCE +
                                       "/categories.txt' --image '" + iso.string() + "' '" + BMC_DISC + "'",
                                   &out);
        if (rc != 0) {
            mastering = out;
            return;
        }
        write_raw_image(iso, images->path() / "disc.bin", RawMode::MODE1);
        write_cue(cue, "disc.bin", RawMode::MODE1);
    }
    static void TearDownTestSuite() {
        delete images;
        images = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(sample_disc_built(BMC_DISC));
        ASSERT_EQ(mastering, "");
    }

    // The environment and working directory of a run on `d`: the folder is
    // the directory the program starts in; an image is drive D by BMC_DRIVES,
    // the program started elsewhere.
    static std::string drives(Disc d, const fs::path& cdrive) {
        std::string m = "C=" + cdrive.string();
        if (d == Disc::ISO) m += ";D=" + iso.string();
        if (d == Disc::CUE) m += ";D=" + cue.string();
        return m;
    }
};

// What one run through the screens leaves: the printed listing, the search
// results as shown, the files copied and unpacked, and the ALLFILES pair.
struct ScreenRun {
    std::string listing;
    std::string results;
    std::map<std::string, std::string> copied;
    std::string allfiles;
    std::map<std::string, std::string> areas;
};

class ImageTerminal : public DiscImages {
  protected:
    void run(Disc d, ScreenRun* r) {
        TempDir work("e2e_images_run");
        const fs::path cdrive = work / "c";
        const fs::path printer = work / "printer.out";
        const fs::path elsewhere = work / "elsewhere";
        fs::create_directories(cdrive);
        fs::create_directories(elsewhere);
        ASSERT_TRUE(make_wildcat(cdrive / "WC", "C:\\WC"));
        TerminalSession t;
        TerminalSession::Options o;
        o.cwd = d == Disc::FOLDER ? std::string(BMC_DISC) : elsewhere.string();
        o.env = {"BMC_DRIVES=" + drives(d, cdrive), "BMC_PRINTER=" + printer.string(),
                 "XDG_STATE_HOME=" + (work / "state").string()};
        ASSERT_TRUE(t.start({BMC_PROGRAM}, o)) << t.error();
        ASSERT_TRUE(t.wait_for_text("OK")) << t.error();
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();

        // File Listings of every category, printed
        t.send_keys({"Down", "Enter"});
        ASSERT_TRUE(t.wait_for_text("F[10] Print Files")) << t.error();
        for (int i = 0; i < 7; ++i) t.send_keys({"Tab"});
        t.send_keys({"Space", "F10"});
        ASSERT_TRUE(t.wait_for_gone("Print File Listing Options")) << t.error();
        ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
        r->listing = slurp(printer);

        // Search & Copy (two entries below File Listings): a keyword search,
        // two files copied, an archive unpacked
        t.send_keys({"Down", "Down", "Enter"});
        ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
        ASSERT_TRUE(t.click(61, 14)) << t.error();
        ASSERT_TRUE(t.wait_for_cursor(61, 14)) << t.error();
        t.send_text("modem");
        t.send_keys({"F10"});
        ASSERT_TRUE(t.wait_for_text("MODEMFAQ.TXT")) << t.error();
        ASSERT_TRUE(t.wait_for_text("HUMOR.TXT")) << t.error();
        for (int row = 1; row < 20; ++row) r->results += t.row(row) + "\n";
        t.send_keys({"Enter", "Enter"});
        ASSERT_TRUE(t.wait_for_text("Files        2")) << t.error();
        t.send_keys({"F10"});
        ASSERT_TRUE(t.wait_for_text("Copy Selected Files")) << t.error();
        t.send_text("C:\\OUT");
        t.send_keys({"F10"});
        ASSERT_TRUE(t.wait_for_text("Create Path OUT?")) << t.error();
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for_gone("Copy Selected Files")) << t.error();
        ASSERT_TRUE(t.wait_for_text("Files        0")) << t.error();
        t.send_keys({"F3"});
        ASSERT_TRUE(t.wait_for_text("Search & Copy Options")) << t.error();
        ASSERT_TRUE(t.click(61, 14)) << t.error();
        ASSERT_TRUE(t.wait_for_cursor(61, 14)) << t.error();
        t.send_keys({"C-y"});
        t.send_text("bbskit");
        t.send_keys({"F10"});
        ASSERT_TRUE(t.wait_for_row(2, "BBSKIT.ZIP")) << t.error();
        t.send_keys({"Enter", "F10"});
        ASSERT_TRUE(t.wait_for_text("Copy Selected Files")) << t.error();
        t.send_text("C:\\SYSOP");
        t.send_keys({"Tab", "Space"});
        ASSERT_TRUE(t.wait_for_text("[√] Unzip File")) << t.error();
        t.send_keys({"F10"});
        ASSERT_TRUE(t.wait_for_text("Create Path SYSOP?")) << t.error();
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for_gone("Copy Selected Files")) << t.error();
        ASSERT_TRUE(t.wait_for_row(2, "│║* ")) << t.error();
        t.send_keys({"Escape"});
        ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
        r->copied = tree(cdrive / "OUT");
        for (const auto& [name, bytes] : tree(cdrive / "SYSOP")) r->copied["SYSOP/" + name] = bytes;

        // Wildcat Install: GAMES into area 3 and UTIL into area 1, files copied
        t.send_keys({"w"});
        ASSERT_TRUE(t.wait_for_text("Location of WildCat:")) << t.error();
        t.send_text("WC");  // after the offered "C:\"
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for_text("Category      Description")) << t.error();
        ASSERT_NO_FATAL_FAILURE(install_two_categories(t));
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for_text("registered, 0 updated, 0 skipped, 0 failed")) << t.error();  // the outcome
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
        t.send_keys({"Escape"});
        int status = -1;
        ASSERT_TRUE(t.wait_exit(&status)) << t.error();
        EXPECT_EQ(status, 0);
        r->allfiles = allfiles_bytes(allfiles_base(cdrive / "WC"));
        EXPECT_TRUE(isamtool_check(allfiles_base(cdrive / "WC")));
        r->areas = tree(cdrive / "WC" / "FILES");
        // nothing of the run is left on drive C but what it made on purpose
        for (const auto& e : fs::directory_iterator(cdrive))
            EXPECT_NE(e.path().filename().string().rfind(".bmc-run-", 0), 0u) << e.path();
    }
};

TEST_F(ImageTerminal, ListingSearchCopiesAndInstallAreTheFoldersByteForByte) {
    ScreenRun folder;
    run(Disc::FOLDER, &folder);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(folder.listing.empty());
    ASSERT_NE(folder.results.find("MODEMFAQ.TXT"), std::string::npos);
    for (const char* name : {"HUMOR.TXT", "MODEMFAQ.TXT", "SYSOP/CONFIG/AREAS.CFG", "SYSOP/DOCS/SETUP.TXT"})
        ASSERT_EQ(folder.copied.count(name), 1u) << name;
    ASSERT_FALSE(folder.areas.empty());
    for (Disc d : {Disc::ISO, Disc::CUE}) {
        SCOPED_TRACE(disc_name(d));
        ScreenRun image;
        run(d, &image);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(image.listing == folder.listing) << "the printed listings differ";
        EXPECT_EQ(image.results, folder.results);
        EXPECT_TRUE(image.copied == folder.copied) << "the copied files differ";
        EXPECT_TRUE(image.allfiles == folder.allfiles) << "the ALLFILES pairs differ";
        EXPECT_TRUE(image.areas == folder.areas) << "the files in the areas differ";
    }
}

// wcinstall with --disc naming the folder, the ISO image and the cue sheet.
TEST_F(DiscImages, WcinstallFromEachGivesOnePair) {
    std::map<Disc, std::string> pairs, logs;
    std::map<Disc, std::map<std::string, std::string>> areas;
    for (Disc d : {Disc::FOLDER, Disc::ISO, Disc::CUE}) {
        SCOPED_TRACE(disc_name(d));
        TempDir work("e2e_images_wc");
        const fs::path cdrive = work / "c";
        ASSERT_TRUE(make_wildcat(cdrive / "WC", "C:\\WC"));
        const std::string disc = d == Disc::FOLDER ? std::string(BMC_DISC) : (d == Disc::ISO ? iso : cue).string();
        std::string out;
        const int rc = run_command("BMC_DRIVES='C=" + cdrive.string() + "' " + WCINSTALL + " --disc '" + disc +
                                       "' --wildcat 'C:\\WC' --assign GAMES=3,UTIL=1,COMM=5",
                                   &out);
        EXPECT_EQ(rc, 0) << out;
        pairs[d] = allfiles_bytes(allfiles_base(cdrive / "WC"));
        logs[d] = out;
        areas[d] = tree(cdrive / "WC" / "FILES");
        EXPECT_TRUE(isamtool_check(allfiles_base(cdrive / "WC")));
    }
    EXPECT_NE(logs[Disc::FOLDER].find(" 0 failed"), std::string::npos) << logs[Disc::FOLDER];
    ASSERT_FALSE(areas[Disc::FOLDER].empty());
    for (Disc d : {Disc::ISO, Disc::CUE}) {
        EXPECT_TRUE(pairs[d] == pairs[Disc::FOLDER]) << disc_name(d) << ": the ALLFILES pairs differ";
        EXPECT_TRUE(areas[d] == areas[Disc::FOLDER]) << disc_name(d) << ": the copied files differ";
        EXPECT_EQ(summary(logs[d]), summary(logs[Disc::FOLDER])) << disc_name(d);
    }
}

}  // namespace
