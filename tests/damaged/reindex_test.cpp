// An install run that ends without closing ALLFILES (killed, or the machine stopped) leaves the
// data file's header as of the last flush; the rebuild the README gives for that case must keep
// every record the run wrote, not only those the header counts.
#include <sys/wait.h>
#include <unistd.h>

#include "install_fixture.h"

namespace install_test {
namespace {

// Twenty files on the disc, their category to the first area.
class KilledRun : public InstallFixture {
protected:
    void SetUp() override {
        InstallFixture::SetUp();
        for (int i = 0; i < 20; i++) {
            const std::string name = "FILE" + std::to_string(i) + ".ZIP";
            disc_file("GAMES", name.c_str(), "data " + std::to_string(i), "A game");
        }
        assign("GAMES", 0);
    }

    // The install run in a child process that ends (as a kill would end it: no flush, no
    // close) at the reporter's 13th poll.
    void kill_run_at_the_13th_poll(const InstallOptions& options) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Said said;
            InstallReporter rep = reporter_for(&said);
            rep.stop = [](void* u) {
                if (static_cast<Said*>(u)->polls++ == 12) _exit(9);
                return false;
            };
            InstallCounts counts;
            run(options, rep, &counts);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the run ended otherwise";
    }
};

TEST_F(KilledRun, TheRebuildKeepsTheRecordsPastTheStaleHeader) {
    // A writer without the journal (as the install was before it kept one,
    // and as a board's own tools may be) in a child process that ends at
    // once after the 12th file's record and keys, as a kill would end it: no
    // flush, no close.  (The install run itself journals its units: a kill
    // leaves a journal that the next open puts back, see KilledRun below.)
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        NoiseList noise = noise_list_builtin();
        if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0) _exit(1);
        IsamFile* f = nullptr;
        if (isam_open_file(&f, base().c_str()) != 0) _exit(1);
        for (size_t i = 0; i < 12; i++) {
            WcFileRecord rec;
            wc_fill_record(&rec, entries_[i], 1, nullptr, &noise, "W:\\WC");
            int32_t n = 0;
            if (isam_add_record(f, &n, rec.bytes) != 0) _exit(1);
            uint8_t key[WC_KEY_BUFFER];
            for (int j = 1; j <= WC_KEY_SLOTS; j++)
                if (wc_build_key(rec, j, key) != 0 && isam_add_key(f, wc_key_index(j), n, key) != 0 &&
                    !(IsamStatus == ISAM_KEY_EXISTS && j >= 6))
                    _exit(1);
        }
        _exit(9);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the run ended otherwise";
    ASSERT_EQ(fs::file_size(base().string() + ".DAT"), 13u * 297) << "12 records and the header";

    Said said;
    std::string summary;
    ASSERT_EQ(wc_reindex(wc_.data_dir, reporter_for(&said), &summary), 0)
        << (said.messages.empty() ? "" : said.messages[0]);
    EXPECT_NE(summary.find("12 records, 12 of them past the count of a file left unclosed"),
              std::string::npos)
        << summary;
    EXPECT_TRUE(checks_clean());
    IsamFile* f = open_db();
    EXPECT_EQ(isam_used_records(f), 12);
    WcFileRecord r;
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(find(f, ("FILE" + std::to_string(i) + ".ZIP").c_str(), &r) != 0, i < 12) << i;
    close_db(f);

    // The next run registers the rest.
    Said again;
    InstallCounts counts;
    EXPECT_EQ(run(InstallOptions{}, &again, &counts), 0);
    EXPECT_EQ(counts.registered, 8);
    EXPECT_EQ(counts.skipped, 12);
    EXPECT_TRUE(checks_clean());
}

// The install run killed in the middle of a unit: the next open puts the
// journal back, so the pair holds whole files only (here none: the first
// unit was not finished) and checks clean; the next run registers them all.
TEST_F(KilledRun, AKilledInstallLeavesWholeFilesOnly) {
    ASSERT_NO_FATAL_FAILURE(kill_run_at_the_13th_poll(InstallOptions{}));
    ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
    IsamFile* f = nullptr;
    ASSERT_EQ(isam_open_file(&f, base().c_str(), {.journal = true}), 0) << "the journal put back";
    EXPECT_EQ(isam_used_records(f), 0);
    for (int k = 1; k <= 6; k++) EXPECT_EQ(isam_used_keys(f, k), 0) << k;
    ASSERT_EQ(isam_close_file(&f), 0);
    isam_exit();
    EXPECT_TRUE(checks_clean());
    Said again;
    InstallCounts counts;
    EXPECT_EQ(run(InstallOptions{}, &again, &counts), 0);
    EXPECT_EQ(counts.registered, 20);
    EXPECT_TRUE(checks_clean());
}

// The rebuild run over a killed install whose journal is still pending (no
// open has put it back): it takes the records the data file's header counts,
// which a unit's end writes before it cuts the journal, so whole committed
// files only; the pending journal goes aside with the old pair, so that no
// later open puts it back over the new one.  The next run registers the rest,
// each file once.
TEST_F(KilledRun, TheRebuildSetsAPendingJournalAsideWithTheOldPair) {
    InstallOptions o;
    o.files_per_unit = 5;  // files 1-5 and 6-10 committed, 11 and 12 in the unit
    ASSERT_NO_FATAL_FAILURE(kill_run_at_the_13th_poll(o));
    const std::string dia = base().string() + ".DIA";
    ASSERT_GT(fs::file_size(dia), 1u) << "a journal pending";
    ASSERT_GE(fs::file_size(base().string() + ".DAT"), 13u * 297) << "the unit's records written";

    Said said;
    std::string summary;
    ASSERT_EQ(wc_reindex(wc_.data_dir, reporter_for(&said), &summary), 0)
        << (said.messages.empty() ? "" : said.messages[0]);
    EXPECT_NE(summary.find("rebuilt from 10 records (0 free slots)"), std::string::npos) << summary;
    EXPECT_FALSE(fs::exists(dia)) << "the journal is not left beside the new pair";
    EXPECT_TRUE(fs::exists(base().parent_path() / "ALLOLD.DIA")) << "set aside with the old pair";
    EXPECT_TRUE(checks_clean());

    // Opened with the journal, as the next run opens it: nothing to put back.
    ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
    IsamFile* f = nullptr;
    ASSERT_EQ(isam_open_file(&f, base().c_str(), {.journal = true}), 0);
    EXPECT_EQ(isam_used_records(f), 10);
    EXPECT_EQ(isam_used_keys(f, 1), 10);
    ASSERT_EQ(isam_close_file(&f), 0);
    isam_exit();
    f = open_db();
    WcFileRecord r;
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(find(f, ("FILE" + std::to_string(i) + ".ZIP").c_str(), &r) != 0, i < 10) << i;
    close_db(f);

    Said again;
    InstallCounts counts;
    EXPECT_EQ(run(InstallOptions{}, &again, &counts), 0);
    EXPECT_EQ(counts.registered, 10);
    EXPECT_EQ(counts.skipped, 10);
    EXPECT_TRUE(checks_clean());
}

// An overwrite run into another area killed in the middle of a unit, then a
// run with backup: the backup is taken after the open has put the journal
// back, so it is the recovered pair byte for byte and checks clean; and
// every record's file is where the record says (the killed unit's old
// copies were never deleted).
TEST_F(KilledRun, ABackupAfterAKilledOverwriteRunIsTheRecoveredPair) {
    Said first;
    InstallCounts counts;
    ASSERT_EQ(run(InstallOptions{}, &first, &counts), 0);
    assign("GAMES", 2);
    InstallOptions o;
    o.overwrite = true;
    o.files_per_unit = 5;  // files 1-5 and 6-10 committed, 11 and 12 in the unit
    ASSERT_NO_FATAL_FAILURE(kill_run_at_the_13th_poll(o));
    ASSERT_GT(fs::file_size(base().string() + ".DIA"), 1u) << "a journal pending";

    // The recovered pair: a copy of the three files opened (the journal put
    // back) and closed.
    const fs::path side = root_ / "side";
    fs::create_directories(side);
    for (const char* ext : {".DAT", ".IX", ".DIA"}) fs::copy(base().string() + ext, side / (std::string("ALLFILES") + ext));
    ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
    IsamFile* f = nullptr;
    ASSERT_EQ(isam_open_file(&f, (side / "ALLFILES").c_str(), {.journal = true}), 0);
    ASSERT_EQ(isam_close_file(&f), 0);
    isam_exit();
    const std::string recovered = allfiles_bytes(side / "ALLFILES");

    InstallOptions backup;
    backup.backup = true;
    Said said;
    said.stop_after = 0;  // ESC before the first file: nothing changes after the backup
    ASSERT_EQ(run(backup, &said, &counts), 0) << (said.messages.empty() ? "" : said.messages[0]);
    const fs::path kept = base().parent_path() / "ALLBACK";
    EXPECT_EQ(allfiles_bytes(kept), recovered);
    EXPECT_TRUE(isamtool_check(kept));
    EXPECT_EQ(said.hints.size(), 1u);
    EXPECT_EQ(records_without_their_file(), std::vector<std::string>{});
    for (int i = 0; i < 20; i++) {
        const std::string name = "FILE" + std::to_string(i) + ".ZIP";
        EXPECT_EQ(fs::exists(area_dir(0) / name), i >= 10) << name << ": moved with its committed unit";
        EXPECT_EQ(fs::exists(area_dir(2) / name), i < 12) << name;
    }
}

}  // namespace
}  // namespace install_test
