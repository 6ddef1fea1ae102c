// Hostile pairs: headers that claim what their files do not hold, journals that could never be
// replayed, storage that refuses or runs out, a free chain whose head is a live record. Every
// open of such a pair, whatever its mode, is refused with a status that names the cause and
// leaves the files byte for byte as they were (and no DIA of its own behind), or the change
// fails and the pair checks clean afterwards; isamtool says so and exits 1, and isamtool check
// names the rule the pair breaks. isamtool repair clears a not-closed mark only from a pair
// that checks clean otherwise; check --keyed finds records no key names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "host/host.h"
#include "isam/check.h"
#include "isam/isam.h"
#include "run_isamtool.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t R = 30;
const IsamKeySpec KEYS[2] = {{8, 0}, {4, 1}};
constexpr int32_t S = (62 * (8 + 9) + 6) + (62 * (4 + 9) + 6);  // a row: one page of each key
constexpr int RECORDS = 20;

std::string key1(int i) {
    char k[16];
    std::snprintf(k, sizeof k, "KEY%05d", i);
    return k;
}

void put32(std::string& bytes, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(uint32_t(v) >> (8 * i));
}

int32_t get32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + size_t(i)])) << (8 * i);
    return int32_t(v);
}

// The ways the engine opens a pair.
struct Mode {
    const char* name;
    IsamOpenOptions open;
};
const Mode MODES[] = {
    {"read/write", {}},
    {"journal", {.journal = true}},
    {"read-only", {.read_only = true}},
    {"multi-user", {.journal = true, .multi_user = true}},
    {"reader without coordination",
     {.read_only = true, .no_coordination = true, .multi_user = true}},
};

// A pair of 20 records with two keys, two of them deleted (a free chain of two).
class Hostile : public testing::Test {
  protected:
    TempDir dir{"isam", memory_or_temp_dir()};
    std::string base = (dir / "P").string();
    std::string dat, ix;  // as made

    void SetUp() override {
        ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
        ASSERT_EQ(isam_make_file(base.c_str(), R, 2, KEYS), 0);
        IsamFile* f = nullptr;
        ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
        for (int i = 1; i <= RECORDS; ++i) {
            char rec[R] = {};
            std::snprintf(rec, sizeof rec, "record %d", i);
            int32_t n = 0;
            ASSERT_EQ(isam_add_record(f, &n, rec), 0);
            ASSERT_EQ(isam_add_key(f, 1, n, key1(i).c_str()), 0);
            ASSERT_EQ(isam_add_key(f, 2, n, "GRP"), 0);
        }
        for (int i : {5, 9}) {
            ASSERT_EQ(isam_delete_key(f, 1, i, key1(i).c_str()), 0);
            ASSERT_EQ(isam_delete_key(f, 2, i, "GRP"), 0);
            ASSERT_EQ(isam_delete_record(f, i), 0);
        }
        ASSERT_EQ(isam_close_file(&f), 0);
        isam_exit();
        dat = slurp(base + ".DAT");
        ix = slurp(base + ".IX");
        IsamCheckReport report;
        ASSERT_TRUE(isam_check_files(base, &report));
    }

    void restore(const std::string& d, const std::string& i) {
        spit(base + ".DAT", d);
        spit(base + ".IX", i);
        fs::remove(base + ".DIA");
    }
};

// One damage: the pair's bytes changed by `change`, the status every open gives, and the rule
// isamtool check names.
struct Case {
    const char* what;
    std::function<void(std::string& dat, std::string& ix)> change;
    uint16_t status;
    const char* rule;
};

TEST_F(Hostile, HeadersThatDoNotFitTheirFilesAreRefusedByEveryOpen) {
    const size_t key2 = size_t(62 * (8 + 9) + 6);  // key 2's header in row 0
    const std::vector<Case> cases = {
        {"slots in use far beyond the file",
         [](std::string& d, std::string&) { put32(d, 8, 0x7FFFFFF0); }, ISAM_FILE_DAMAGED, "R2"},
        {"one slot more than the file holds",
         [](std::string& d, std::string&) { put32(d, 8, RECORDS + 1); }, ISAM_FILE_DAMAGED, "R2"},
        {"the data file cut to half", [](std::string& d, std::string&) { d.resize(d.size() / 2); },
         ISAM_FILE_DAMAGED, "R2"},
        {"the data file a slot longer",
         [](std::string& d, std::string&) { d.append(size_t(R), 'x'); }, ISAM_FILE_DAMAGED, "R2"},
        {"a record length of 2,147,483,647",
         [](std::string& d, std::string&) { put32(d, 12, 0x7FFFFFFF); }, ISAM_FILE_DAMAGED, "R2"},
        {"a record length of 21", [](std::string& d, std::string&) { put32(d, 12, 21); },
         ISAM_RECORD_TOO_SHORT, "R1"},
        {"eleven keys", [](std::string& d, std::string&) { put32(d, 16, 11); },
         ISAM_HEADER_TOO_MANY_KEYS, "R1"},
        {"a free count above the slots",
         [](std::string& d, std::string&) { put32(d, 4, RECORDS + 1); }, ISAM_FILE_DAMAGED, "R3"},
        {"a chain head with a free count of 0",
         [](std::string& d, std::string&) { put32(d, 4, 0); }, ISAM_FILE_DAMAGED, "R3"},
        {"a chain head beyond the slots",
         [](std::string& d, std::string&) { put32(d, 0, RECORDS + 1); }, ISAM_FILE_DAMAGED, "R3"},
        {"key 1 uses more pages than the index file holds",
         [](std::string&, std::string& i) { put32(i, 8, get32(i, 8) + 1); }, ISAM_FILE_DAMAGED,
         "R5"},
        {"key 2's root beyond its pages",
         [key2](std::string&, std::string& i) { put32(i, key2 + 16, get32(i, key2 + 8) + 1); },
         ISAM_FILE_DAMAGED, "B3"},
        {"key 2's free page chain head beyond its pages",
         [key2](std::string&, std::string& i) { put32(i, key2 + 0, 0x10000); }, ISAM_FILE_DAMAGED,
         "R3"},
        {"the index file cut inside a row",
         [](std::string&, std::string& i) { i.resize(i.size() - 100); }, ISAM_FILE_DAMAGED, "R5"},
        {"key 1's page size of 625", [](std::string&, std::string& i) { put32(i, 12, 625); },
         ISAM_BAD_PAGE_SIZE, "R1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string d = dat, i = ix;
        c.change(d, i);
        for (const Mode& m : MODES) {
            SCOPED_TRACE(m.name);
            restore(d, i);
            ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
            IsamFile* f = nullptr;
            const uint16_t st = isam_open_file(&f, base.c_str(), m.open);
            // A reader beside running stations takes a data file longer than its count (the
            // stations' appends not counted yet).
            if (m.open.no_coordination && std::string(c.what) == "the data file a slot longer") {
                EXPECT_EQ(st, 0);
                isam_close_file(&f);
            } else {
                EXPECT_EQ(st, c.status);
                EXPECT_EQ(f, nullptr);
            }
            isam_exit();
            EXPECT_TRUE(slurp(base + ".DAT") == d) << "the data file changed";
            EXPECT_TRUE(slurp(base + ".IX") == i) << "the index file changed";
            EXPECT_FALSE(fs::exists(base + ".DIA"));
        }
        // The tool: a change or a look-up says why and changes nothing; the check names the rule.
        restore(d, i);
        for (const std::string& cmd :
             {"add '" + base + "' HELLO 1=NEWKEY 2=GRP", "del '" + base + "' 3",
              "find '" + base + "' 1 " + key1(3)}) {
            std::string out;
            EXPECT_EQ(run_isamtool(cmd, &out), 1) << cmd << "\n" << out;
            EXPECT_NE(out.find("status " + std::to_string(c.status)), std::string::npos)
                << cmd << "\n"
                << out;
        }
        std::string out;
        EXPECT_EQ(run_isamtool("check '" + base + "'", &out), 1) << out;
        EXPECT_NE(out.find(std::string("[rule ") + c.rule + "]"), std::string::npos) << out;
        EXPECT_TRUE(slurp(base + ".DAT") == d) << "isamtool changed the data file";
        EXPECT_TRUE(slurp(base + ".IX") == i) << "isamtool changed the index file";
        EXPECT_FALSE(fs::exists(base + ".DIA"));
    }
}

// What a pair holds after a case: byte for byte what it held before, or whatever the engine
// made of it as long as it checks clean (after isamtool repair for a pair left marked).
enum class After { identical, clean, clean_after_repair };

// One case of the list: the pair prepared (files changed, a fault armed), one engine
// call sequence, the status it must give, and the pair afterwards.
struct Step {
    const char* what;
    std::function<void(Hostile&, std::string& dat, std::string& ix, std::string& dia)> prepare;
    bool journal;  // the open journals
    uint16_t status;
    After after;
};

TEST_F(Hostile, EachCaseGivesTheStatusOfItsCauseAndLeavesThePairWhole) {
    const std::vector<Step> steps = {
        {"slots in use far beyond the data file",
         [](Hostile&, std::string& d, std::string&, std::string&) { put32(d, 8, 0x7FFFFFF0); },
         false, ISAM_FILE_DAMAGED, After::identical},
        {"the data file cut to half",
         [](Hostile&, std::string& d, std::string&, std::string&) { d.resize(d.size() / 2); },
         false, ISAM_FILE_DAMAGED, After::identical},
        {"a record length of 2,147,483,647",
         [](Hostile&, std::string& d, std::string&, std::string&) { put32(d, 12, 0x7FFFFFFF); },
         true, ISAM_FILE_DAMAGED, After::identical},
        {"a 35-byte journal whose data header claims 2,147,483,632 slots",
         [](Hostile&, std::string& d, std::string&, std::string& j) {
             j = std::string(1, '\0') + "\xE8\x03" + std::string(2, '\0') + d.substr(0, 22) +
                 std::string(4, '\0') + "\xFE\xFF\xFF\xFF";
             put32(j, 1 + 4 + 8, 0x7FFFFFF0);
         },
         true, ISAM_JOURNAL_INVALID, After::identical},
        {"4 KB of random bytes as the DIA",
         [](Hostile&, std::string&, std::string&, std::string& j) {
             uint32_t x = 99;
             j.assign(4096, '\0');
             for (char& c : j) c = char((x = x * 1103515245u + 12345u) >> 16);
         },
         false, ISAM_JOURNAL_INVALID, After::identical},
        {"no permission to open the data file",
         [](Hostile&, std::string&, std::string&, std::string&) {
             host_fault_fail(HOST_OP_OPEN, 2, EACCES);
         },
         false, ISAM_DOS_ACCESS_DENIED, After::identical},
        {"a read-only file system where the journal is to be made",
         [](Hostile&, std::string&, std::string&, std::string&) {
             host_fault_fail(HOST_OP_OPEN, 2, EROFS);
         },
         true, ISAM_DOS_ACCESS_DENIED, After::identical},
        {"the file-size limit at the record's write, without journal",
         [](Hostile&, std::string&, std::string&, std::string&) {
             host_fault_fail(HOST_OP_WRITE, 2, EFBIG);
         },
         false, ISAM_SHORT_WRITE, After::clean_after_repair},
        {"the file-size limit at the record's write, with journal",
         [](Hostile&, std::string&, std::string&, std::string&) {
             host_fault_fail(HOST_OP_WRITE, 2, EFBIG);
         },
         true, ISAM_ADD_RECORD_ROLLED_BACK, After::clean},
        {"a free chain whose head is a live record",
         [](Hostile&, std::string& d, std::string&, std::string&) {
             // Record 2 begins with -1, as the last slot of a chain would: only the keys that
             // name it tell that it is live.
             put32(d, 0, 2);
             put32(d, 4, 1);
             put32(d, 2 * R, -1);
         },
         false, ISAM_FREE_CHAIN_DAMAGED, After::identical},
    };
    for (const Step& c : steps) {
        SCOPED_TRACE(c.what);
        std::string d = dat, i = ix, j;
        c.prepare(*this, d, i, j);
        restore(d, i);
        if (!j.empty()) spit(base + ".DIA", j);
        const std::string dat_before = slurp(base + ".DAT"), ix_before = slurp(base + ".IX");
        ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
        IsamFile* f = nullptr;
        uint16_t st = isam_open_file(&f, base.c_str(), {.journal = c.journal});
        if (st == 0) {
            char rec[R] = {};
            std::snprintf(rec, sizeof rec, "new record");
            int32_t n = 0;
            st = isam_add_record(f, &n, rec);
            if (st == 0) st = isam_add_key(f, 1, n, "NEWKEY00");
            isam_close_file(&f);
        }
        host_fault_clear();
        EXPECT_EQ(st, c.status);
        if (c.status == ISAM_DOS_ACCESS_DENIED) {
            EXPECT_EQ(DosFailCode, 5);  // DOS error 5
        }
        isam_exit();
        if (c.after == After::identical) {
            EXPECT_TRUE(slurp(base + ".DAT") == dat_before) << "the data file changed";
            EXPECT_TRUE(slurp(base + ".IX") == ix_before) << "the index file changed";
            EXPECT_EQ(slurp(base + ".DIA"), j);
            continue;
        }
        std::string out;
        if (c.after == After::clean_after_repair) {
            EXPECT_EQ(run_isamtool("check '" + base + "'", &out), 1) << out;  // marked
            EXPECT_EQ(run_isamtool("repair '" + base + "'", &out), 0) << out;
            EXPECT_NE(out.find("cleared the not-closed mark"), std::string::npos) << out;
        }
        EXPECT_EQ(run_isamtool("check --keyed 1 '" + base + "'", &out), 0) << out;
    }
}

TEST_F(Hostile, ACheckedPairsRecordsAreEachNamedByTheKeyedIndex) {
    // A record no key names, as a station killed between the record and its keys left it.
    ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
    IsamFile* f = nullptr;
    ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
    char rec[R] = {};
    int32_t n = 0;
    ASSERT_EQ(isam_add_record(f, &n, rec), 0);
    ASSERT_EQ(isam_close_file(&f), 0);
    isam_exit();
    std::string out;
    EXPECT_EQ(run_isamtool("check '" + base + "'", &out), 0) << out;  // the format allows it
    EXPECT_EQ(run_isamtool("check --keyed 1 '" + base + "'", &out), 1) << out;
    EXPECT_NE(out.find("record " + std::to_string(n) + " is named by no entry of key 1 [rule R6]"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("1 problem found"), std::string::npos) << out;  // deleted ones are not
    EXPECT_EQ(run_isamtool("check --keyed 3 '" + base + "'", &out), 1) << out;
    EXPECT_NE(out.find("no key 3"), std::string::npos) << out;
}

TEST_F(Hostile, RepairClearsTheMarkOnlyFromAPairThatChecksCleanOtherwise) {
    std::string marked = dat;
    marked[20] = 1;
    // Marked, and a key naming a deleted record: the repair names it and writes nothing.
    restore(marked, ix);
    std::string d = marked;
    put32(d, 0, 3);  // record 3 (named by its keys) at the head of the chain
    put32(d, 3 * R, 9);
    restore(d, ix);
    std::string out;
    EXPECT_EQ(run_isamtool("repair '" + base + "'", &out), 1) << out;
    EXPECT_NE(out.find("[rule R4]"), std::string::npos) << out;
    EXPECT_NE(out.find("the mark stays, nothing was changed"), std::string::npos) << out;
    EXPECT_TRUE(slurp(base + ".DAT") == d);
    // Whole records past the count are never cut.
    restore(marked + std::string(size_t(R), 'x'), ix);
    EXPECT_EQ(run_isamtool("repair '" + base + "'", &out), 1) << out;
    EXPECT_NE(out.find("[rule R2]"), std::string::npos) << out;
    // Marked, with part of a record past the count (a write the disk could not finish): cut,
    // and the mark cleared; the pair then opens and checks clean.
    restore(marked + std::string(size_t(R) / 2, 'x'), ix);
    EXPECT_EQ(run_isamtool("find '" + base + "' 1 " + key1(3), &out), 1) << out;
    EXPECT_NE(out.find("status " + std::to_string(ISAM_OPEN_NOT_CLEAN)), std::string::npos) << out;
    EXPECT_EQ(run_isamtool("repair '" + base + "'", &out), 0) << out;
    EXPECT_NE(out.find("cleared the not-closed mark; cut 15 bytes past the last record"),
              std::string::npos)
        << out;
    EXPECT_TRUE(slurp(base + ".DAT") == dat);
    EXPECT_EQ(run_isamtool("repair '" + base + "'", &out), 0) << out;
    EXPECT_NE(out.find("nothing to repair"), std::string::npos) << out;
    // A journal waiting beside it is the open's to replay, never the repair's.
    spit(base + ".DIA", std::string(1, '\0') + "\x01\x00\x01\x00");
    EXPECT_EQ(run_isamtool("repair '" + base + "'", &out), 1) << out;
    EXPECT_NE(out.find("holds a journal"), std::string::npos) << out;
}

TEST_F(Hostile, TheToolNamesTheCauseOfEachRefusal) {
    struct Refusal {
        const char* what;
        std::function<void()> prepare;
        const char* command;
        const char* says;
    };
    const std::string p = base;
    const std::vector<Refusal> cases = {
        {"a station area beside the pair",
         [p] { spit(p + ".DIA", std::string(1, '\0') + "\xD0\x07" + std::string(4, '\0')); },
         "find", "its DIA file is a station area"},
        {"a journal that can be replayed",
         [p, this] {
             spit(p + ".DIA", std::string(1, '\0') + "\xE8\x03" + std::string(2, '\0') +
                                  dat.substr(0, 22) + std::string(4, '\0') + "\xFE\xFF\xFF\xFF");
         },
         "find", "a journal of an interrupted change waits"},
        {"a journal that can never be replayed",
         [p] { spit(p + ".DIA", std::string(1, '\0') + "\x99\x99"); }, "find",
         "holds a journal that can never be replayed"},
        {"the same journal, for writing",
         [p] { spit(p + ".DIA", std::string(1, '\0') + "\x99\x99"); }, "add",
         "can never be replayed; nothing was changed"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        restore(dat, ix);
        c.prepare();
        std::string out;
        const std::string cmd =
            std::string(c.command) + " '" + base + "' " +
            (std::string(c.command) == "find" ? "1 " + key1(3) : "NEW 1=NEWKEY 2=GRP");
        EXPECT_EQ(run_isamtool(cmd, &out), 1) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_TRUE(slurp(base + ".DAT") == dat);
    }
    // A relative name lies on the disc, drive D, read-only: access denied says so.
    restore(dat, ix);
    std::string out;
    const std::string here = fs::path(base).parent_path().string();
    EXPECT_EQ(
        run_command("cd '" + here + "' && " + std::string(ISAMTOOL) + " add P NEW 1=NEWKEY 2=GRP",
                    &out),
        1)
        << out;
    EXPECT_NE(out.find("status " + std::to_string(ISAM_DOS_ACCESS_DENIED) +
                       " (access denied, DOS error 5: a name "
                       "without a drive lies on drive D"),
              std::string::npos)
        << out;
    EXPECT_TRUE(slurp(base + ".DAT") == dat);
    // A file-size limit is a full disk: told, never a signal. The limit (in 1,024-byte blocks)
    // lies inside the next row the index file needs.
    const uintmax_t limit = (fs::file_size(base + ".IX") + 1024) / 1024;
    std::string cmd = "ulimit -f " + std::to_string(limit) + "; ";
    for (int k = 0; k < 400; ++k)
        cmd += std::string(ISAMTOOL) + " add '" + base + "' R 1=" + key1(1000 + k) +
               " 2=GRP >/dev/null || exit $?; ";
    EXPECT_EQ(run_command("(" + cmd + ")", &out), 1) << out;
    EXPECT_NE(out.find("status " + std::to_string(ISAM_SHORT_WRITE)), std::string::npos) << out;
    EXPECT_NE(out.find("size limit"), std::string::npos) << out;
}

}  // namespace
