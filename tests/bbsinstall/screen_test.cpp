// Wildcat Install through the headless kit on the sample disc and a
// mkwildcat installation: the location prompt, the mapping screen, the
// questions, the run and its log; wcinstall gives the same ALLFILES bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sample_disc.h"
#include "bbsinstall/area_rows.h"
#include "bbsinstall/bbsinstall.h"
#include "bbsinstall/wildcat.h"
#include "catalog/catalog.h"
#include "dos/far_heap.h"
#include "host/host.h"
#include "isam/isam.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "install_records.h"
#include "run_command.h"
#include "screen/state.h"
#include "temp_dir.h"
#include "test_files.h"
#include "wildcat_install.h"

namespace fs = std::filesystem;

namespace {

using install_test::close_allfiles;
using install_test::find_by_field;
using install_test::open_allfiles;

class InstallScreen : public ::testing::Test {
protected:
    ScreenState screen;
    InstallLocation location_;  // as a new run of the program finds it
    void SetUp() override {
        // The run's log file goes to the user's state folder: the test's own.
        setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
        fs::create_directories(root_ / "C");
        mkwildcat("WC");
        host_init();
        host_set_drive('D', BMC_DISC);
        host_set_drive('C', (root_ / "C").c_str());
        host_set_current_drive(4);
        far_set_budget(400 * 1024);
        screen.settings.cdrom_drive = 'D';
        screen.bottom_row = 24;
        kit_headless_select();
        kit_init();
        int bg = 0;
        kit_open_window(1, 1, 80, 25, 0, 0x17, nullptr, &bg);
        screen.background_window = bg;
    }
    void TearDown() override {
        cat_close_catalog(catalog_);
        cat_free_categories(catalog_);
        kit_restore_video(3);
    }
    // An installation C:\DIR (DIR in the test's drive C).
    void mkwildcat(const char* dir, const char* extra = "") {
        ASSERT_TRUE(make_wildcat(root_ / "C" / dir, std::string("C:\\") + dir, extra));
    }
    fs::path base(const char* dir = "WC") const { return allfiles_base(root_ / "C" / dir); }
    std::string pair(const char* dir = "WC") const { return allfiles_bytes(base(dir)); }
    [[nodiscard]] ::testing::AssertionResult checks_clean(const char* dir = "WC") const {
        return isamtool_check(base(dir));
    }
    int files_in(const char* area) const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(root_ / "C" / "WC" / "FILES" / area)) n += e.is_regular_file();
        return n;
    }
    // The location typed after the offered "C:\".
    void location(const char* rest = "WC") {
        kit_headless_push_text(rest);
        kit_headless_push_key(KEY_ENTER);
    }
    // GAMES (the first category) to the first directory, UTIL (the second)
    // to the third, chosen in the pick list.
    void assign_two() {
        kit_headless_push_key(KEY_ENTER);
        kit_headless_push_key(KEY_TAB);
        kit_headless_push_key(KEY_DOWN);
        kit_headless_push_key(KEY_DOWN);
        kit_headless_push_key(KEY_ENTER);
        kit_headless_push_key(KEY_ENTER);
    }
    void answers(int backup, int empty, int overwrite) {
        kit_headless_push_key(KEY_F10);
        for (int a : {backup, empty, overwrite}) {
            for (int i = 1; i < a; i++) kit_headless_push_key(KEY_RIGHT);
            kit_headless_push_key(KEY_ENTER);
            if (a == 3) break;
        }
    }
    TempDir root_dir_{"bbsscreen"};
    const fs::path root_ = root_dir_.path();
    CatalogSession catalog_;
};

TEST_F(InstallScreen, TwoCategoriesInstalledWithTheLogAndTheHint) {
    location();
    assign_two();
    answers(1, 2, 1);  // YES NO YES
    static std::string waited;  // every screen the run waited on
    waited.clear();
    kit_headless_set_wait_hook([] { waited += kit_headless_seen_dump(); });
    bbs_install_screen(screen, catalog_, location_);
    kit_headless_set_wait_hook(nullptr);
    EXPECT_TRUE(checks_clean());
    // The outcome stays on the screen until OK, with the log file's name; the
    // file holds every line of the action log and the counts.
    std::vector<fs::path> logs;
    for (const auto& e : fs::directory_iterator(root_ / "state" / "bmc")) logs.push_back(e.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].filename().string().rfind("install-", 0), 0u) << logs[0];
    EXPECT_NE(waited.find(" 6 registered, 0 updated, 0 skipped, 0 failed "), std::string::npos) << waited;
    const size_t shown = waited.find(" Log: ");
    ASSERT_NE(shown, std::string::npos) << waited;
    EXPECT_NE(waited.substr(shown, 80).find(logs[0].filename().string() + " "), std::string::npos) << waited;
    const std::string log = slurp(logs[0]);
    EXPECT_EQ(log.rfind("Wildcat Install into C:\\WC\n", 0), 0u) << log;
    EXPECT_NE(log.find("\n C:\\WC\\DATA\\ALLFILES.DAT => C:\\WC\\DATA\\ALLBACK.DAT\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n D:\\UTIL\\TOOLS.ZIP => C:\\WC\\FILES\\GAMES\\TOOLS.ZIP\n"), std::string::npos) << log;
    EXPECT_NE(log.find("After testing Wildcat, delete backups C:\\WC\\DATA\\ALLBACK.*"), std::string::npos) << log;
    size_t lines = 0;
    for (char ch : log) lines += ch == '\n';
    EXPECT_EQ(lines, 1u + 2u + 6u + 1u + 1u) << "heading, backups, files, hint, counts:\n" << log;
    EXPECT_EQ(log.substr(log.size() - 46), "\n6 registered, 0 updated, 0 skipped, 0 failed\n") << log;
    EXPECT_EQ(files_in("UTIL"), 3);   // GAMES' three files
    EXPECT_EQ(files_in("GAMES"), 3);  // UTIL's three files
    EXPECT_TRUE(fs::exists(root_ / "C" / "WC" / "DATA" / "ALLBACK.DAT"));
    EXPECT_NE(waited.find("After testing Wildcat, delete backups C:\\WC\\DATA\\ALLBACK.*"), std::string::npos)
        << waited;
    EXPECT_NE(waited.find("D:\\UTIL\\TOOLS.ZIP => C:\\WC\\FILES\\GAMES\\TOOLS.ZIP"), std::string::npos) << waited;

    // The same install by wcinstall into a second installation: the same bytes.
    mkwildcat("WC2");
    std::string out;
    const std::string cmd = "BMC_DRIVES='C=" + (root_ / "C").string() + "' " WCINSTALL " --disc " BMC_DISC
                            " --wildcat 'C:\\WC2' --assign GAMES=1,UTIL=3 --backup --overwrite";
    ASSERT_EQ(run_command(cmd, &out), 0) << out;
    EXPECT_NE(out.find("6 registered, 0 updated, 0 skipped, 0 failed"), std::string::npos) << out;
    EXPECT_EQ(pair("WC2"), pair("WC"));
    EXPECT_EQ(slurp(root_ / "C" / "WC2" / "FILES" / "GAMES" / "TOOLS.ZIP"), slurp(BMC_DISC "/UTIL/TOOLS.ZIP"));

    // A second visit offers the location typed before; without overwrite
    // only skipping lines follow.
    kit_headless_push_key(KEY_ENTER);  // the location as offered
    assign_two();
    answers(2, 2, 2);
    const std::string before = pair();
    bbs_install_screen(screen, catalog_, location_);
    EXPECT_EQ(pair(), before);
    const std::string again = kit_headless_dump();
    EXPECT_NE(again.find("Skipping D:\\UTIL\\TOOLS.ZIP, file exists!"), std::string::npos) << again;
}

TEST_F(InstallScreen, TheLocationPromptReportsAndAsksAgain) {
    kit_headless_push_text("NOWHERE");
    kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ESC);
    bbs_install_screen(screen, catalog_, location_);
    EXPECT_NE(kit_headless_seen_dump().find("Drive:Path does not exist!"), std::string::npos)
        << kit_headless_seen_dump();
    // The next visit offers what was typed, the whole field editable.
    kit_headless_push_key(KEY_ESC);
    bbs_install_screen(screen, catalog_, location_);
    EXPECT_NE(kit_headless_seen_dump().find("Location of WildCat: C:\\NOWHERE"), std::string::npos)
        << kit_headless_seen_dump();
    fs::remove(root_ / "C" / "WC" / "MAKEWILD.DAT");
    kit_headless_push_key(KEY_HOME);
    kit_headless_push_text("C:\\WC\\                 ");
    kit_headless_push_key(KEY_ENTER);
    kit_headless_push_key(KEY_ESC);
    bbs_install_screen(screen, catalog_, location_);
    EXPECT_NE(kit_headless_seen_dump().find("Error: C:\\WC\\MAKEWILD.DAT does not exist!"), std::string::npos)
        << kit_headless_seen_dump();
}

TEST_F(InstallScreen, CancelAtTheSecondQuestionInstallsNothing) {
    location();
    assign_two();
    answers(1, 3, 1);
    const std::string before = pair();
    bbs_install_screen(screen, catalog_, location_);
    EXPECT_EQ(pair(), before);
    EXPECT_EQ(files_in("UTIL"), 0);
    EXPECT_FALSE(fs::exists(root_ / "C" / "WC" / "DATA" / "ALLBACK.DAT"));
    EXPECT_EQ(kit_headless_seen_dump().find("Overwrite existing files?"), std::string::npos);
}

TEST_F(InstallScreen, WithoutAreasNothingCanBeAssigned) {
    mkwildcat("WC", "--no-areas");
    location();
    kit_headless_push_key(KEY_ENTER);
    answers(2, 2, 2);
    const int beeps = kit_headless_beeps();
    const std::string before = pair();
    bbs_install_screen(screen, catalog_, location_);
    EXPECT_EQ(kit_headless_beeps(), beeps + 1) << kit_headless_seen_dump();
    EXPECT_EQ(pair(), before);
    EXPECT_TRUE(checks_clean());
}

TEST_F(InstallScreen, EnterOnAnAssignedCategoryUnassignsIt) {
    location();
    kit_headless_push_key(KEY_ENTER);  // GAMES assigned, the bar on UTIL
    kit_headless_push_key(KEY_UP);
    kit_headless_push_key(KEY_ENTER);  // GAMES unassigned again
    answers(2, 2, 2);
    bbs_install_screen(screen, catalog_, location_);
    EXPECT_EQ(files_in("UTIL"), 0);
    EXPECT_TRUE(checks_clean());
}

// ESC on the mapping screen leaves for the main menu from any field, the
// install button's too: no question is asked, nothing installed.  ENTER
// there instead asks the first question, so the button was current.
TEST_F(InstallScreen, EscWhileTheInstallButtonIsCurrentLeavesForTheMenu) {
    const struct {
        int key;
        bool asks;
    } cases[] = {{KEY_ESC, false}, {KEY_ENTER, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        location_ = InstallLocation{};  // the first visit again
        static std::string waited;  // every screen the kit waited on
        waited.clear();
        kit_headless_set_wait_hook([] { waited += kit_headless_seen_dump(); });
        location();
        kit_headless_push_key(KEY_ENTER);  // GAMES assigned
        kit_headless_push_key(KEY_TAB);    // the pick list
        kit_headless_push_key(KEY_TAB);    // the install button
        kit_headless_push_key(k.key);      // then Escape from the empty queue
        const std::string before = pair();
        bbs_install_screen(screen, catalog_, location_);
        kit_headless_set_wait_hook(nullptr);
        EXPECT_EQ(waited.find("Backup Wildcat") != std::string::npos, k.asks) << waited;
        EXPECT_EQ(pair(), before);
        EXPECT_EQ(files_in("UTIL"), 0);
    }
}

// An area whose directory may take no file (here the data directory) is
// marked '!' in the pick list, and assigning a category to it is refused
// with the reason.
TEST_F(InstallScreen, AnAreaThatMayTakeNoFileIsMarkedAndRefused) {
    auto area = [](const std::string& name, const std::string& dir) {
        std::string r(FILEAREA_RECORD_SIZE, '\0');
        r[0] = static_cast<char>(name.size());
        r.replace(1, name.size(), name);
        r[31] = static_cast<char>(dir.size());
        r.replace(32, dir.size(), dir);
        return r;
    };
    spit(root_ / "C" / "WC" / "FILEAREA.DAT", area("Data", "C:\\WC\\DATA\\") + area("Games", "C:\\WC\\FILES\\GAMES\\"));
    location();
    kit_headless_push_key(KEY_ENTER);  // GAMES to the first area: refused, a box
    kit_headless_push_key(KEY_ENTER);  // its OK
    kit_headless_push_key(KEY_ESC);
    const int beeps = kit_headless_beeps();
    const std::string before = pair();
    static std::string seen;  // every screen the run waited on
    seen.clear();
    kit_headless_set_wait_hook([] { seen += kit_headless_seen_dump(); });
    bbs_install_screen(screen, catalog_, location_);
    kit_headless_set_wait_hook(nullptr);
    EXPECT_NE(seen.find("! C:\\WC\\DATA\\"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("! C:\\WC\\FILES\\GAMES\\"), std::string::npos) << seen;
    EXPECT_NE(seen.find("The area directory C:\\WC\\DATA\\ is the data directory of ALLFILES"), std::string::npos)
        << seen;
    EXPECT_EQ(kit_headless_beeps(), beeps + 1);
    EXPECT_EQ(pair(), before);
}

TEST_F(InstallScreen, EscBetweenFilesStopsTheRun) {
    location();
    assign_two();
    answers(2, 2, 2);
    // Keys waiting during the run: each ask before a record takes one; the
    // first two are ignored, ESC stops before the third record.
    kit_headless_push_key('x');
    kit_headless_push_key('y');
    kit_headless_push_key(KEY_ESC);
    bbs_install_screen(screen, catalog_, location_);
    EXPECT_EQ(files_in("UTIL") + files_in("GAMES"), 2) << kit_headless_dump();
    EXPECT_TRUE(checks_clean());
}

// The window's close button during the run is taken as ESC between files:
// the run stops there with a sound pair, and every screen after it is left
// (the program then ends: kit_close_requested).
TEST_F(InstallScreen, TheWindowClosedDuringTheRunStopsItBetweenFiles) {
    location();
    assign_two();
    answers(2, 2, 2);
    kit_headless_push_key('x');
    kit_headless_push_key('y');
    kit_headless_push_close();
    kit_headless_push_key(KEY_ENTER);  // never read: the window is closed
    bbs_install_screen(screen, catalog_, location_);
    EXPECT_EQ(files_in("UTIL") + files_in("GAMES"), 2) << kit_headless_dump();
    EXPECT_TRUE(checks_clean());
    EXPECT_TRUE(kit_close_requested());
    EXPECT_EQ(kit_headless_pending(), 1);
}

// The 10,000-file synthetic disc, every category to the first area, empty
// files, with the verify flag on as bmc has it: the pair checks clean and
// every file is found by its key 1.
TEST_F(InstallScreen, TheSyntheticDiscInEmptyFileMode) {
    ASSERT_TRUE(sample_disc_built(BMC_SYNTHETIC_DISC));
    host_set_drive('D', BMC_SYNTHETIC_DISC);
    host_set_verify(true);
    location();
    for (int i = 0; i < 200; i++) kit_headless_push_key(KEY_ENTER);  // assigns and moves down
    answers(2, 1, 2);                                                 // NO YES NO
    bbs_install_screen(screen, catalog_, location_);
    host_set_verify(false);
    std::string out;
    ASSERT_TRUE(isamtool_check(base(), &out));
    EXPECT_NE(out.find("OK, 10000 live records"), std::string::npos) << out;
    EXPECT_EQ(files_in("UTIL"), 10000);

    CatalogSession disc;
    ASSERT_EQ(cat_open(disc, "D:\\INSTALL\\FILES.DAT"), 0);
    IsamFile* f = open_allfiles(base());
    ASSERT_NE(f, nullptr);
    int found = 0;
    for (int n = 1; n <= disc.header.count; n++) {
        CatalogEntry e;
        ASSERT_EQ(cat_read_entry(disc, n, &e), 0);
        WcFileRecord r;
        if (find_by_field(f, e.name, &r) == 0) continue;
        found += std::memcmp(r.bytes + 9, e.name, r.bytes[8]) == 0 && wc_get16(r, WC_OFF_FLAGS) == WC_FLAG_ON_CD;
    }
    EXPECT_EQ(found, 10000);
    close_allfiles(f);
    cat_close(disc);
}

// The mapping screen's rows: the category, then the tail of the directory of
// the area it is assigned to.
TEST(AreaRows, ShowTheTailOfTheTargetPath) {
    kit_headless_select();
    kit_init();
    int window = 0;
    kit_open_window(2, 2, 79, 19, 2, 6, nullptr, &window);
    kit_set_window_flag(window, KIT_WINDOW_NO_WRAP);
    CategoryEntry entries[2];
    const char* const lines[2] = {"GAMES     0001 Games", "UTILS     0001 Utilities"};
    CatalogSession session;
    for (int i = 0; i < 2; ++i) {
        std::memset(&entries[i], ' ', sizeof entries[i]);
        std::memcpy(entries[i].text, lines[i], std::strlen(lines[i]));
        entries[i].terminator = '\0';
        entries[i].area = -1;
        session.categories[i] = &entries[i];
    }
    session.category_count = 2;
    entries[0].area = 3;
    std::vector<FileAreaTarget> targets(4);
    targets[3].path = "C:\\WILDCAT\\FILES\\AREA03\\GAMES";
    const AreaRows rows{&session, &targets};
    const ScreenState screen;
    ListView list(screen, window, bbs_area_rows(rows), 2, 16);
    list.redraw();
    const std::string pad = std::string("  GAMES     0001 Games") + std::string(30, ' ');
    EXPECT_EQ(std::string(list.row_text(0), 52), pad);
    EXPECT_EQ(std::string(list.row_text(0) + 52, 24), "LDCAT\\FILES\\AREA03\\GAMES");
    EXPECT_EQ(std::string(list.row_text(1) + 52, 24), std::string(24, ' '));
    EXPECT_EQ(list.row_text(0)[76], '\0');
    session.categories[0] = session.categories[1] = nullptr;  // not the arena's
    kit_restore_video(3);
}

}  // namespace
