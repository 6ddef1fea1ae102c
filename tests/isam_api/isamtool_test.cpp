// isamtool as a sysop uses it: make, add, find, dump, del and check.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "isam/isam.h"
#include "run_isamtool.h"

namespace {

TEST(Isamtool, MakeAddFindDumpDeleteAndCheck) {
    TempDir dir{"isam", memory_or_temp_dir()};
    const std::string b = "'" + (dir / "FILES").string() + "'";
    std::string out;
    ASSERT_EQ(run_isamtool("make " + b + " 40 8:0,4:1", &out), 0) << out;
    ASSERT_EQ(run_isamtool("add " + b + " 'first record' 1=ALPHA 2=KW", &out), 0) << out;
    EXPECT_EQ(out, "record 1\n");
    ASSERT_EQ(run_isamtool("add " + b + " 'zero\\x00byte' 1=BETA 2=KW", &out), 0) << out;
    EXPECT_EQ(out, "record 2\n");
    // A key already present on a unique index: nothing stays behind.
    EXPECT_EQ(run_isamtool("add " + b + " third 1=BETA", &out), 1);
    EXPECT_NE(out.find("already present"), std::string::npos) << out;
    EXPECT_EQ(run_isamtool("add " + b + " x 1=TOOLONGKEY", &out), 2);
    EXPECT_EQ(run_isamtool("add " + b + " x 7=A", &out), 2);

    ASSERT_EQ(run_isamtool("find " + b + " 2 KW", &out), 0) << out;
    EXPECT_EQ(out, "record 1: first record\nrecord 2: zero\\x00byte\n");
    EXPECT_EQ(run_isamtool("find " + b + " 1 GAMMA", &out), 1);

    ASSERT_EQ(run_isamtool("dump " + b, &out), 0) << out;
    EXPECT_EQ(out,
              "record 1: first record\nrecord 2: zero\\x00byte\n"
              "key 1: ALPHA -> record 1\nkey 1: BETA -> record 2\n"
              "key 2: KW -> record 1\nkey 2: KW -> record 2\n");

    ASSERT_EQ(run_isamtool("del " + b + " 1", &out), 0) << out;
    EXPECT_EQ(out, "deleted record 1 and 2 keys\n");
    EXPECT_EQ(run_isamtool("del " + b + " 1", &out), 1);  // already deleted
    ASSERT_EQ(run_isamtool("check " + b, &out), 0) << out;
    EXPECT_NE(out.find("OK, 1 live records"), std::string::npos) << out;
    ASSERT_EQ(run_isamtool("info " + b, &out), 0) << out;
    EXPECT_NE(out.find("free records   2"), std::string::npos) << out;  // 1 and the failed add
    EXPECT_EQ(run_isamtool("frobnicate " + b, &out), 2);
}

using Bytes = std::vector<uint8_t>;

Bytes slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void spill(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
void put32(Bytes& b, size_t at, int32_t v) {
    for (int i = 0; i < 4 && at + size_t(i) < b.size(); ++i)
        b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// Damaged file pairs, as a disc or a crashed board may leave them: every command reports
// (exit 0 or 1), never crashes or hangs, and none of the reading commands writes to the files.
TEST(Isamtool, DamagedFilesAreReportedAndLeftAsTheyWere) {
    TempDir dir{"isam", memory_or_temp_dir()};
    const std::string base = (dir / "DAMAGED").string();
    ASSERT_NE(isam_init(0, 0x8000), 0u);
    const IsamKeySpec keys[2] = {{8, 0}, {3, 1}};
    ASSERT_EQ(isam_make_file(base.c_str(), 30, 2, keys), 0);
    IsamFile* f = nullptr;
    ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
    for (int i = 1; i <= 200; ++i) {
        char rec[30] = {}, k1[9], k2[4];
        std::snprintf(rec, sizeof rec, "record %d", i);
        std::snprintf(k1, sizeof k1, "K%07d", i * 7919 % 100000);
        std::snprintf(k2, sizeof k2, "%03d", i % 5);
        int32_t n = 0;
        ASSERT_EQ(isam_add_record(f, &n, rec), 0);
        ASSERT_EQ(isam_add_key(f, 1, n, k1), 0);
        ASSERT_EQ(isam_add_key(f, 2, n, k2), 0);
    }
    for (int n = 3; n <= 200; n += 9)
        ASSERT_EQ(isam_delete_record(f, n), 0);  // keys stay: reported
    ASSERT_EQ(isam_close_file(&f), 0);
    ASSERT_EQ(isam_exit(), 0);
    const Bytes dat = slurp(base + ".DAT"), ix = slurp(base + ".IX");
    const size_t row = 2 * 6 + 62 * (17 + 12);  // pages of 1060 and 750 bytes
    ASSERT_EQ(ix.size() % row, 0u);

    struct Damage {
        bool index;  // else the data file
        size_t at;   // where a long is written (SIZE_MAX: cut the file at `value`)
        int32_t value;
        bool flip = false;  // flip bit `value` of the byte at `at` instead; may go unnoticed
    };
    std::vector<Damage> cases = {
        {false, 0, int32_t(dat.size())},  // free-chain head past the end
        {false, 0, -7},
        {false, 4, 1000000},     // free count
        {false, 8, 0x7FFFFFFF},  // slots in use
        {false, 12, 0},          // record length
        {false, 12, 0x7FFFFFFF},
        {false, 16, 11},  // key count
        {false, 16, -1},
        {false, 3 * 30, 0x7FFFFFFF},  // a free record's link
        {false, size_t(-1), 45},      // data file cut inside a record
        {true, 0, 99999},             // key 1: free page head
        {true, 8, 0x7FFFFFFF},        // pages in use
        {true, 12, 627},              // page size that gives no key length
        {true, 16, 99999},            // root past the end
        {true, 16, -3},
        {true, 22, -1},                 // entry count
        {true, 1060 + 16, 1},           // key 2's root is key 1's page
        {true, row + 2, int32_t(row)},  // a child past the end
        {true, row + 0, 0x00FF0040},    // item count 64 and more
        {true, row + 6 + 4, 1},         // a child pointing back at the root
        {true, size_t(-1), int32_t(row + 500)},
        {true, size_t(-1), 26},
    };
    // And single flipped bits all over both files (a fixed sequence).
    uint32_t x = 20261222;
    for (int i = 0; i < 12; ++i) {
        x = x * 1103515245u + 12345u;
        const bool index = i % 3 != 0;
        const size_t size = index ? ix.size() : dat.size();
        cases.push_back({index, size_t(x >> 8) % size, int32_t(x & 7), true});
    }
    int reported = 0;
    for (const Damage& d : cases) {
        Bytes dd = dat, ii = ix;
        Bytes& b = d.index ? ii : dd;
        if (d.at == size_t(-1)) {
            b.resize(size_t(d.value));
        } else if (d.flip) {
            b[d.at] ^= uint8_t(1u << d.value);
        } else {
            put32(b, d.at, d.value);
        }
        spill(base + ".DAT", dd);
        spill(base + ".IX", ii);
        const std::string q = "'" + base + "'";
        std::string out;
        SCOPED_TRACE((d.index ? "IX " : "DAT ") + std::to_string(d.at) + " " +
                     std::to_string(d.value));
        const int checked = run_isamtool("check " + q, &out);
        EXPECT_TRUE(checked == 0 || checked == 1) << checked << out;
        if (checked == 1) ++reported;
        if (!d.flip) {
            EXPECT_EQ(checked, 1) << out;  // every planted fault is found
        }
        for (const char* cmd : {"info ", "dump ", "find "}) {
            const std::string extra = std::string(cmd) == "find " ? " 1 K0007919" : "";
            const int st = run_isamtool(cmd + q + extra, &out);
            EXPECT_TRUE(st == 0 || st == 1) << cmd << st << out;
        }
        EXPECT_EQ(slurp(base + ".DAT"), dd);
        EXPECT_EQ(slurp(base + ".IX"), ii);
    }
    EXPECT_GT(reported, 22);
    // A dump that could not read everything says so in its exit code.
    for (const Damage& d : {Damage{false, 12, 0x7FFFFFFF}, Damage{true, 16, 99999}}) {
        Bytes dd = dat, ii = ix;
        put32(d.index ? ii : dd, d.at, d.value);
        spill(base + ".DAT", dd);
        spill(base + ".IX", ii);
        std::string out;
        EXPECT_EQ(run_isamtool("dump '" + base + "'", &out), 1) << d.at << out;
    }
    // A file left in update says why it cannot be opened.
    Bytes marked = dat;
    marked[20] = 1;
    spill(base + ".DAT", marked);
    spill(base + ".IX", ix);
    std::string out;
    EXPECT_EQ(run_isamtool("find '" + base + "' 1 K0007919", &out), 1);
    EXPECT_NE(out.find("status 10010 (changed without journal and never closed"), std::string::npos)
        << out;
}

}  // namespace
