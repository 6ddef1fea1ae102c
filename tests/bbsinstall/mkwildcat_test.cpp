// mkwildcat: a test installation the install reads as a sysop's would be.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bbsinstall/wildcat.h"
#include "host/host.h"
#include "isam/isam.h"
#include "run_command.h"
#include "temp_dir.h"
#include "test_files.h"
#include "wildcat_install.h"

namespace fs = std::filesystem;

namespace {

// Makes an installation with the mkwildcat tool and checks it through the readers the install
// itself uses. Drive W stands for a temporary directory, so the tool writes by host path while the
// readers take DOS paths. The test reads the areas and the data directory, opens the empty
// ALLFILES, compares its keys with isamtool's report, and then makes the installation again
// without areas.
class Mkwildcat : public ::testing::Test {
protected:
    void SetUp() override {
        host_init();
        host_set_drive('W', dir_.c_str());
    }
    TempDir root_{"mkwildcat"};
    const fs::path dir_ = root_.path();
};

TEST_F(Mkwildcat, MakesAnInstallationTheReadersTake) {
    // The commas of --badkeys separate the entries; each becomes a line of BADKEYS.LST with its
    // case kept.
    ASSERT_TRUE(make_wildcat(dir_ / "WC", "W:\\WC", "--badkeys 'THE,share*'"));
    WildcatInstall wc;
    std::string msg;
    ASSERT_EQ(wc_read_install("W:\\WC", &wc, &msg), 0) << msg;
    EXPECT_EQ(wc.data_dir, "W:\\WC\\DATA\\");
    const char* want[] = {"W:\\WC\\FILES\\UTIL\\", "W:\\WC\\FILES\\UTIL2\\", "W:\\WC\\FILES\\GAMES\\",
                          "W:\\WC\\FILES\\GRAPHICS\\", "W:\\WC\\FILES\\COMM\\"};
    ASSERT_EQ(wc.targets.size(), 5u);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(wc.targets[i].path, want[i]);
        HostStat st;
        EXPECT_EQ(host_stat(want[i], &st), 0) << want[i];
    }
    EXPECT_EQ(std::string(wc.targets[0].display + 23, 9), "Utilities");
    EXPECT_EQ(std::string(wc.targets[1].display + 23, 9), "Utilities");
    EXPECT_EQ(std::string(wc.targets[2].display + 23, 5), "Games");
    EXPECT_EQ(slurp(dir_ / "WC" / "BADKEYS.LST"), "THE\r\nshare*\r\n");

    // isam_init returns 0 on failure, unlike the calls below, where 0 is success.
    ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
    IsamFile* f = nullptr;
    ASSERT_EQ(isam_open_file(&f, (wc.data_dir + "ALLFILES").c_str()), 0);
    EXPECT_EQ(isam_record_length(f), WC_RECORD_SIZE);
    EXPECT_EQ(isam_key_count(f), WC_KEY_COUNT);
    EXPECT_EQ(isam_used_records(f), 0);
    EXPECT_EQ(isam_close_file(&f), 0);
    EXPECT_EQ(isam_exit(), 0);
    // The key lengths and duplicates as isamtool reports them.
    std::string out;
    ASSERT_EQ(run_command(std::string(ISAMTOOL) + " info " + allfiles_base(dir_ / "WC").string(), &out), 0) << out;
    for (int k = 0; k < 6; k++) {
        char line[64];
        // The columns must match isamtool's own widths, because the line is searched for as plain
        // text. Keys are numbered from 1, the tables from 0.
        std::snprintf(line, sizeof line, "%3d%8d%5d", k + 1, WC_KEY_LENGTHS[k], WC_KEY_DUPLICATES[k]);
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    }

    // --no-areas: the records are there but none is used.
    ASSERT_TRUE(make_wildcat(dir_ / "WC", "W:\\WC", "--no-areas"));
    ASSERT_EQ(wc_read_install("W:\\WC", &wc, &msg), 0) << msg;
    EXPECT_TRUE(wc.targets.empty());
    // The list written by the first run is gone, so making an installation again leaves no old
    // BADKEYS.LST behind.
    EXPECT_FALSE(fs::exists(dir_ / "WC" / "BADKEYS.LST"));
    // Too few arguments end the tool with exit status 2.
    EXPECT_EQ(run_command(std::string(MKWILDCAT) + " onlyone", &out), 2);
}

}  // namespace
