// Hostile pairs: headers that claim what their files do not hold. Every open of such a pair,
// whatever its mode, is refused with a status and leaves the data and index files byte for
// byte as they were (and no DIA of its own behind); isamtool's commands that change or read
// records say so and exit 1, and isamtool check names the rule the pair breaks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../isam_btree/temp_dir.h"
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
    bool read_only, no_coordination, journal, multi_user;
};
const Mode MODES[] = {
    {"read/write", false, false, false, false},
    {"journal", false, false, true, false},
    {"read-only", true, false, false, false},
    {"multi-user", false, false, true, true},
    {"reader without coordination", true, true, false, true},
};

// A pair of 20 records with two keys, two of them deleted (a free chain of two).
class Hostile : public testing::Test {
  protected:
    TempDir dir;
    std::string base = dir.file("P");
    std::string dat, ix;  // as made

    void SetUp() override {
        ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
        ASSERT_EQ(isam_make_file(base.c_str(), R, 2, KEYS), 0);
        IsamFile* f = nullptr;
        ASSERT_EQ(isam_open_file(&f, base.c_str(), false, false, false, false), 0);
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
        {"slots in use far beyond the file", [](std::string& d, std::string&) { put32(d, 8, 0x7FFFFFF0); },
         ISAM_FILE_DAMAGED, "R2"},
        {"one slot more than the file holds", [](std::string& d, std::string&) { put32(d, 8, RECORDS + 1); },
         ISAM_FILE_DAMAGED, "R2"},
        {"the data file cut to half", [](std::string& d, std::string&) { d.resize(d.size() / 2); },
         ISAM_FILE_DAMAGED, "R2"},
        {"the data file a slot longer", [](std::string& d, std::string&) { d.append(size_t(R), 'x'); },
         ISAM_FILE_DAMAGED, "R2"},
        {"a record length of 2,147,483,647", [](std::string& d, std::string&) { put32(d, 12, 0x7FFFFFFF); },
         ISAM_FILE_DAMAGED, "R2"},
        {"a record length of 21", [](std::string& d, std::string&) { put32(d, 12, 21); },
         ISAM_RECORD_TOO_SHORT, "R1"},
        {"eleven keys", [](std::string& d, std::string&) { put32(d, 16, 11); }, ISAM_HEADER_TOO_MANY_KEYS,
         "R1"},
        {"a free count above the slots", [](std::string& d, std::string&) { put32(d, 4, RECORDS + 1); },
         ISAM_FILE_DAMAGED, "R3"},
        {"a chain head with a free count of 0", [](std::string& d, std::string&) { put32(d, 4, 0); },
         ISAM_FILE_DAMAGED, "R3"},
        {"a chain head beyond the slots", [](std::string& d, std::string&) { put32(d, 0, RECORDS + 1); },
         ISAM_FILE_DAMAGED, "R3"},
        {"key 1 uses more pages than the index file holds",
         [](std::string&, std::string& i) { put32(i, 8, get32(i, 8) + 1); }, ISAM_FILE_DAMAGED, "R5"},
        {"key 2's root beyond its pages",
         [key2](std::string&, std::string& i) { put32(i, key2 + 16, get32(i, key2 + 8) + 1); },
         ISAM_FILE_DAMAGED, "B3"},
        {"key 2's free page chain head beyond its pages",
         [key2](std::string&, std::string& i) { put32(i, key2 + 0, 0x10000); }, ISAM_FILE_DAMAGED, "R3"},
        {"the index file cut inside a row", [](std::string&, std::string& i) { i.resize(i.size() - 100); },
         ISAM_FILE_DAMAGED, "R5"},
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
            const uint16_t st =
                isam_open_file(&f, base.c_str(), m.read_only, m.no_coordination, m.journal, m.multi_user);
            // A reader beside running stations takes a data file longer than its count (the
            // stations' appends not counted yet).
            if (m.no_coordination && std::string(c.what) == "the data file a slot longer") {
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
             {"add '" + base + "' HELLO 1=NEWKEY 2=GRP", "del '" + base + "' 3", "find '" + base + "' 1 " + key1(3)}) {
            std::string out;
            EXPECT_EQ(run_isamtool(cmd, &out), 1) << cmd << "\n" << out;
            EXPECT_NE(out.find("status " + std::to_string(c.status)), std::string::npos) << cmd << "\n" << out;
        }
        std::string out;
        EXPECT_EQ(run_isamtool("check '" + base + "'", &out), 1) << out;
        EXPECT_NE(out.find(std::string("[rule ") + c.rule + "]"), std::string::npos) << out;
        EXPECT_TRUE(slurp(base + ".DAT") == d) << "isamtool changed the data file";
        EXPECT_TRUE(slurp(base + ".IX") == i) << "isamtool changed the index file";
        EXPECT_FALSE(fs::exists(base + ".DIA"));
    }
}

}  // namespace
