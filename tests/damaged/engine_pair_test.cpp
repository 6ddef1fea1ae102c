// An engine file pair damaged at each field of its headers, of an index page and of its free
// chains in turn, with values just out of range, far out of range and pointing back at the
// damaged place itself (a chain running in a circle).  For every one: the checker names a
// problem and never crashes; an open either refuses the pair with a status and leaves all its
// files byte for byte as they were, or takes it, and then searches, scans, an add and a delete
// end with a status (any) rather than a crash or a hang; nothing but the pair's own files is
// ever made beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "isam/check.h"
#include "isam/isam.h"
#include "temp_dir.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t R = 40;
const IsamKeySpec KEYS[2] = {{8, 0}, {4, 1}};

std::string key1(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "K%07d", i);
    return b;
}
std::string key2(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "G%03d", i % 17);
    return b;
}

// Where a damage goes and what is written there (little-endian, `width` bytes).
struct Damage {
    std::string what;
    bool index_file;
    uint64_t offset;
    int width;
    int64_t value;
};

class DamagedPair : public ::testing::Test {
  protected:
    TempDir dir{"bmc_damaged_pair"};
    std::string base = (dir.path() / "T").string();
    std::string dat, ix;  // the pair undamaged
    IsamHeaders h;
    int32_t free_slot = 0;  // a record slot on the free chain
    int32_t free_page = 0;  // a page of index 1 on its free chain (0 when none)

    void SetUp() override {
        host_init();
        ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
        ASSERT_EQ(isam_make_file(base.c_str(), R, 2, KEYS), 0);
        IsamFile* f = nullptr;
        ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
        char rec[R] = {};
        std::vector<int32_t> numbers;
        for (int i = 0; i < 400; ++i) {
            std::snprintf(rec + 4, R - 4, "record %d", i);
            int32_t n = 0;
            ASSERT_EQ(isam_add_record(f, &n, rec), 0);
            ASSERT_EQ(isam_add_key(f, 1, n, key1(i).c_str()), 0);
            ASSERT_EQ(isam_add_key(f, 2, n, key2(i).c_str()), 0);
            numbers.push_back(n);
        }
        // Every third of the first 300 goes again: free slots, and pages freed by merges.
        for (int i = 0; i < 300; i += 3) {
            ASSERT_EQ(isam_delete_key(f, 1, numbers[size_t(i)], key1(i).c_str()), 0);
            ASSERT_EQ(isam_delete_key(f, 2, numbers[size_t(i)], key2(i).c_str()), 0);
            ASSERT_EQ(isam_delete_record(f, numbers[size_t(i)]), 0);
        }
        ASSERT_EQ(isam_close_file(&f), 0);
        isam_exit();
        IsamCheckReport report;
        ASSERT_TRUE(isam_check_files(base, &report)) << report.problems[0];
        std::string error;
        ASSERT_TRUE(isam_read_headers(base, &h, &error)) << error;
        ASSERT_EQ(h.keys.size(), 2u);
        ASSERT_GT(h.free_head, 0);
        free_slot = h.free_head;
        free_page = h.keys[0].free_head > 0 ? h.keys[0].free_head : 0;
        dat = slurp(base + ".DAT");
        ix = slurp(base + ".IX");
    }

    uint64_t page_at(int k, int32_t page) const {
        return uint64_t(page) * uint64_t(h.row_size) + uint64_t(h.keys[size_t(k)].area_offset);
    }

    std::vector<Damage> damages() const {
        std::vector<Damage> d;
        const int64_t slots = h.slots_used;
        auto data = [&](const char* what, uint64_t off, int w, std::initializer_list<int64_t> vs) {
            for (int64_t v : vs) d.push_back({what, false, off, w, v});
        };
        auto index = [&](const std::string& what, uint64_t off, int w, std::initializer_list<int64_t> vs) {
            for (int64_t v : vs) d.push_back({what, true, off, w, v});
        };
        data("free chain head", 0, 4, {0, -2, slots + 1, 1LL << 30, free_slot == 1 ? 2 : 1});
        data("free count", 4, 4, {-1, 0, h.free_count + 1, 1LL << 30});
        data("slots in use", 8, 4, {-1, 0, slots - 1, slots + 1, 1LL << 30});
        data("record length", 12, 4, {0, 21, R - 1, R + 1, 1LL << 30});
        data("key count", 16, 4, {-1, 0, 1, 3, 11});
        data("update mark", 20, 1, {1, 255});
        data("free slot's link", uint64_t(free_slot) * R, 4, {free_slot, 0, slots + 1, -2});
        for (int k = 0; k < 2; ++k) {
            const IsamKeyHeader& kh = h.keys[size_t(k)];
            const uint64_t o = uint64_t(kh.area_offset);
            const std::string n = "index " + std::to_string(k + 1) + " ";
            index(n + "free page head", o + 0, 4, {0, kh.pages_used + 1, kh.root, 1LL << 30});
            index(n + "free page count", o + 4, 4, {-1, kh.free_count + 1, 1LL << 30});
            index(n + "pages in use", o + 8, 4, {-1, 0, kh.root - 1, 1LL << 30});
            index(n + "page size", o + 12, 4, {0, kh.page_size - 1, kh.page_size + 62, 62 * 40 + 6});
            index(n + "root", o + 16, 4, {-1, 0, kh.pages_used + 1, 1LL << 30});
            index(n + "duplicates", o + 20, 1, {kh.duplicates ? 0 : 1});
            index(n + "entries", o + 22, 4, {-1, 0, kh.entries - 1, kh.entries + 1});
            const uint64_t root = page_at(k, kh.root);
            const int L = kh.key_length;
            index(n + "root item count", root + 0, 2, {0, 63, 0xFFFF});
            index(n + "root leftmost child", root + 2, 4, {0, kh.root, kh.pages_used + 1, -1});
            index(n + "root item 0 record", root + 6, 4, {0, -1, h.slots_used + 1});
            index(n + "root item 0 child", root + 10, 4, {0, kh.root, kh.pages_used + 1});
            index(n + "root item 0 key length", root + 14, 1, {0, L - 1, L + 1, 255});
            (void)L;
        }
        if (free_page > 0)
            index("index 1 free page's link", page_at(0, free_page), 4,
                  {free_page, 0, h.keys[0].pages_used + 1, h.keys[0].root});
        return d;
    }

    void write_damage(const Damage& d) {
        std::string bytes = d.index_file ? ix : dat;
        ASSERT_LE(d.offset + uint64_t(d.width), bytes.size()) << d.what;
        for (int i = 0; i < d.width; ++i)
            bytes[size_t(d.offset) + size_t(i)] = static_cast<char>(uint64_t(d.value) >> (8 * i));
        spit(base + ".DAT", d.index_file ? dat : bytes);
        spit(base + ".IX", d.index_file ? bytes : ix);
        fs::remove(base + ".DIA");
    }

    // Searches, scans, an add and a delete on a pair the open took; any status will do.
    static void operate(IsamFile* f) {
        char key[32] = {};
        int32_t n = 0;
        for (int k = 1; k <= 2; ++k) {
            isam_find_key(f, k, &n, k == 1 ? key1(200).c_str() : key2(5).c_str());
            isam_clear_key(f, k);
            for (int i = 0; i < 1000 && isam_next_key(f, k, &n, key) == 0; ++i) {
            }
            isam_search_key(f, k, &n, key);
        }
        // Records are handed over at the length the open file has (a damaged header may give
        // another one than the pair was made with).
        const int32_t len = isam_record_length(f);
        if (len < 1 || len > (1 << 20)) return;
        std::vector<char> buffer(size_t(len), '\0');
        char* rec = buffer.data();
        if (isam_add_record(f, &n, rec) == 0) {
            isam_add_key(f, 1, n, "NEWKEY01");
            isam_add_key(f, 2, n, "G999");
        }
        if (isam_find_key(f, 1, &n, key1(201).c_str()) == 0) {
            isam_delete_key(f, 1, n, key1(201).c_str());
            isam_delete_record(f, n);
        }
        isam_get_record(f, 5, rec, false);
    }
};

TEST_F(DamagedPair, EveryFieldDamagedInTurnIsReportedAndNeverCrashes) {
    const std::set<std::string> own = {"T.DAT", "T.IX", "T.DIA"};
    int tried = 0, refused = 0, taken = 0;
    for (const Damage& d : damages()) {
        SCOPED_TRACE(d.what + " = " + std::to_string(d.value));
        write_damage(d);
        const std::string dat_before = slurp(base + ".DAT"), ix_before = slurp(base + ".IX");
        if (dat_before == dat && ix_before == ix) continue;  // the field held that value already
        ++tried;
        // Two of the damages make another valid pair: a data file without indexes, and a
        // unique index marked as one that takes duplicates; the checker may take those.
        const bool other_valid_pair = (d.what == "key count" && d.value == 0) ||
                                      (d.what.find("duplicates") != std::string::npos && d.value == 1);
        IsamCheckReport report;
        if (!other_valid_pair) {
            EXPECT_FALSE(isam_check_files(base, &report));
            EXPECT_FALSE(report.problems.empty());
        } else {
            isam_check_files(base, &report);
        }
        EXPECT_EQ(slurp(base + ".DAT"), dat_before) << "the checker changed the data file";
        for (bool journal : {false, true}) {
            write_damage(d);
            ASSERT_NE(isam_init(0, ISAM_MIN_BUFFERS_REQUEST), 0u);
            IsamFile* f = nullptr;
            if (isam_open_file(&f, base.c_str(), {.journal = journal}) != 0) {
                EXPECT_NE(IsamStatus, 0);
                EXPECT_EQ(slurp(base + ".DAT"), dat_before) << "a refused open changed the data file";
                EXPECT_EQ(slurp(base + ".IX"), ix_before) << "a refused open changed the index file";
                ++refused;
            } else {
                operate(f);
                isam_close_file(&f);
                ++taken;
            }
            isam_close_all();
            isam_exit();
            for (const auto& e : fs::directory_iterator(dir.path()))
                EXPECT_TRUE(own.count(e.path().filename().string())) << e.path();
        }
    }
    EXPECT_GE(tried, 100);
    std::printf("damaged pairs tried: %d (opens refused %d, taken %d)\n", tried, refused, taken);
}

}  // namespace
