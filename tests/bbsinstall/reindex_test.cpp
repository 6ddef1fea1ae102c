// Rebuilding ALLFILES' index from its records after the index was damaged.
#include <fstream>

#include "install_fixture.h"

namespace install_test {
namespace {

// Installs 40 catalogue files into a Wildcat installation, spoils the index, runs wc_reindex and
// compares the pair with what was there before. SetUp must succeed first, since the tests count on
// exactly 40 registered records. damage_index touches the .IX file alone, so the .DAT stays the
// source for the rebuild, and numbers() gives a lookup result that can be compared before and
// after.
class Reindex : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        for (int i = 0; i < 40; i++) {
            const std::string name = "FILE" + std::to_string(i) + ".ZIP";
            // Odd numbers go to UTIL and even ones to GAMES, 20 files each: FILE3.ZIP is in UTIL,
            // FILE10.ZIP in GAMES.
            disc_file(i % 2 ? "UTIL" : "GAMES", name.c_str(), "data " + std::to_string(i),
                      ("Description number " + std::to_string(i) + " of the game").c_str());
        }
        assign("UTIL", 0);
        assign("GAMES", 2);
        Said said;
        InstallCounts c;
        ASSERT_EQ(run(InstallOptions{}, &said, &c), 0);
        ASSERT_EQ(c.registered, 40);
    }

    void damage_index() {
        // Opening with both in and out keeps the existing bytes; out alone would truncate the
        // index to nothing.
        std::fstream f(base().string() + ".IX", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(7414 + 100);  // inside the first page of key 1
        const std::string junk(200, '\x5A');
        f.write(junk.data(), std::streamsize(junk.size()));
    }

    std::vector<std::pair<std::string, int32_t>> numbers() {
        std::vector<std::pair<std::string, int32_t>> v;
        IsamFile* f = open_db();
        // Walking entries_ in its fixed order lets two results be compared as whole vectors. A
        // name that is not found gives 0.
        for (const CatalogEntry& e : entries_) {
            char name[13];
            trim12(name, e.name);
            WcFileRecord r;
            v.emplace_back(name, find(f, name, &r));
        }
        close_db(f);
        return v;
    }
};

TEST_F(Reindex, ADamagedIndexIsRebuiltFromTheRecords) {
    const auto before = numbers();
    const std::string dat = slurp(base().string() + ".DAT");
    damage_index();
    // Without this check the test could pass on an index that was never really broken.
    ASSERT_FALSE(isamtool_check(base())) << "damaged";
    Said said;
    std::string summary;
    ASSERT_EQ(wc_reindex(wc_.data_dir, reporter_for(&said), &summary), 0)
        << (said.messages.empty() ? "" : said.messages[0]);
    EXPECT_NE(summary.find("40 records"), std::string::npos) << summary;
    EXPECT_TRUE(checks_clean());
    EXPECT_EQ(slurp(base().string() + ".DAT"), dat) << "the records and their numbers as they were";
    EXPECT_EQ(numbers(), before);
    // The comparison above would also hold if every lookup had failed both times, so each number
    // must be nonzero.
    for (const auto& [name, n] : before) EXPECT_NE(n, 0) << name;
    EXPECT_TRUE(fs::exists(root_ / "WC" / "DATA" / "ALLOLD.IX"));
    EXPECT_FALSE(fs::exists(root_ / "WC" / "DATA" / "ALLNEW.IX"));
}

TEST_F(Reindex, FreeSlotsAndAFileLeftMarkedInUpdate) {
    // Free two records (their keys with them), then a crash mark.
    IsamFile* f = nullptr;
    ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
    ASSERT_EQ(isam_open_file(&f, base().c_str()), 0);
    for (const char* gone : {"FILE3.ZIP", "FILE10.ZIP"}) {
        WcFileRecord r;
        const int32_t n = find(f, gone, &r);
        ASSERT_NE(n, 0);
        for (int j = 1; j <= WC_KEY_SLOTS; j++) {
            uint8_t k[WC_KEY_BUFFER];
            // A slot for which no key is built returns 0 and is passed over. Keys are built from
            // the record read above, before it is deleted.
            if (wc_build_key(r, j, k)) isam_delete_key(f, wc_key_index(j), n, k);
        }
        ASSERT_EQ(isam_delete_record(f, n), 0);
    }
    ASSERT_EQ(isam_close_file(&f), 0);
    isam_exit();
    // Taken after the clean close and before the mark is set, so equality at the end shows the
    // mark cleared.
    const std::string dat = slurp(base().string() + ".DAT");
    {
        // The inner block closes the stream, which flushes the byte before wc_reindex reads the
        // file.
        std::fstream d(base().string() + ".DAT", std::ios::in | std::ios::out | std::ios::binary);
        d.seekp(20);
        d.put('\x01');
    }
    damage_index();
    Said said;
    std::string summary;
    ASSERT_EQ(wc_reindex(wc_.data_dir, reporter_for(&said), &summary), 0)
        << (said.messages.empty() ? "" : said.messages[0]);
    EXPECT_NE(summary.find("38 records (2 free slots)"), std::string::npos) << summary;
    EXPECT_TRUE(checks_clean());
    EXPECT_EQ(slurp(base().string() + ".DAT"), dat) << "the free chain as it was, the mark cleared";
    IsamFile* g = open_db();
    EXPECT_EQ(isam_used_records(g), 38);
    EXPECT_EQ(isam_free_records(g), 2);
    WcFileRecord r;
    EXPECT_EQ(find(g, "FILE3.ZIP", &r), 0);
    EXPECT_NE(find(g, "FILE4.ZIP", &r), 0);
    close_db(g);
}

TEST_F(Reindex, ARefusedDataFileLeavesEverythingAsItWas) {
    // 2970 bytes cannot hold the 40 records of 297 bytes that the header still counts.
    fs::resize_file(base().string() + ".DAT", 297 * 10);
    damage_index();
    // Taken after both kinds of damage: the refusal must preserve this broken state.
    const std::string before = pair_bytes();
    Said said;
    std::string summary;
    EXPECT_EQ(wc_reindex(wc_.data_dir, reporter_for(&said), &summary), 1);
    ASSERT_FALSE(said.messages.empty());
    EXPECT_NE(said.messages[0].find("ALLFILES.DAT: its header counts 40 records"), std::string::npos)
        << said.messages[0];
    EXPECT_EQ(pair_bytes(), before);
    EXPECT_FALSE(fs::exists(root_ / "WC" / "DATA" / "ALLNEW.DAT"));
    EXPECT_FALSE(fs::exists(root_ / "WC" / "DATA" / "ALLOLD.DAT"));
}

}  // namespace
}  // namespace install_test
