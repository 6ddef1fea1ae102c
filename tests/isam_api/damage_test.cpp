// Damaged files: the engine reports them with a status and writes nothing;
// isamtool check names the damage and exits 1; a file the engine made and
// filled passes the check.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "isam/check.h"
#include "isam/isam.h"
#include "run_isamtool.h"

namespace {

// Builds a small ISAM pair through the engine, changes chosen bytes of the closed files on disk,
// then runs the engine and the checker against the result. The fixture records where the root and
// its leftmost child lie, and the tests turn those page numbers into file offsets to patch.
// Because the patches bypass the engine, each is made while no handle is open on the pair. Most
// tests read a file back afterwards and compare it or its reported problems with what the patch
// should cause.
constexpr int32_t R = 30;
constexpr int L = 8;
// An item takes L + 9 = 17 bytes: 8 bytes, a key length byte and the 8-byte key. With 62 items
// behind a 6-byte page head that gives 62 * 17 + 6 = 1060 bytes.
constexpr int32_t S = 62 * (L + 9) + 6;  // one key: the row is one page
constexpr int ENTRIES = 200;

// A file that cannot be opened comes back as an empty vector, so callers that index into the
// result rely on the file being there.
std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> b;
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return b;
    int c;
    while ((c = std::fgetc(fp)) != EOF) b.push_back(uint8_t(c));
    std::fclose(fp);
    return b;
}

// Mode "r+b" keeps the bytes outside the patched range. The fatal assertion leaves only this
// helper; the calling test goes on.
void patch(const std::string& path, long offset, const std::vector<uint8_t>& bytes) {
    FILE* fp = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(fp, nullptr);
    std::fseek(fp, offset, SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::fclose(fp);
}

// Unlike patch, "wb" empties the file first, so it ends up exactly as long as `bytes`, even if it
// had grown.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::fclose(fp);
}

std::vector<uint8_t> le32(int32_t v) {
    // Shifting an unsigned copy gives the same bytes for negative values too; 205 becomes CD 00 00
    // 00.
    const uint32_t u = uint32_t(v);
    return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

// The caller must make sure that at + 3 lies inside `b`. The bytes are joined as unsigned so that
// a high top byte does not overflow a signed shift.
int32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24);
}

// The line of text holding `message`, or "" when none does.
std::string line_with(const std::string& text, const std::string& message) {
    const size_t at = text.find(message);
    if (at == std::string::npos) return "";
    // Begins just after the previous newline, or at 0 on the first line. In "a\nbc\nd" a search
    // for "c" hits 3, begin is 2, end is 4, and "bc" is returned.
    const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const size_t end = text.find('\n', at);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Zero padding makes text order equal number order and fills the key length exactly: 42 gives
// "K0000042", 8 characters.
std::string key_of(int i) {
    char k[16];
    std::snprintf(k, sizeof k, "K%07d", i);
    return k;
}

// Runs isamtool check; returns its exit code and output.
int run_check(const std::string& base, std::string* out) {
    return run_isamtool("check '" + base + "'", out);
}

// Fixture holding a closed pair of ENTRIES records with one key entry each. Its members are public
// because the damage lambdas reach them through a plain Damage&, which protected access would not
// allow from a derived test class.
class Damage : public testing::Test {
  public:
    TempDir dir{"isam", memory_or_temp_dir()};
    std::string base;
    int32_t root = 0, leaf = 0, pages = 0;

    void SetUp() override {
        base = (dir / "DMG").string();
        ASSERT_NE(isam_init(0, 0x8000), 0u);
        const IsamKeySpec spec{L, 0};
        ASSERT_EQ(isam_make_file(base.c_str(), R, 1, &spec), 0);
        IsamFile* f = nullptr;
        ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
        // The record is added first because the engine hands back its number in n, which the key
        // entry must then name.
        for (int i = 0; i < ENTRIES; ++i) {
            char rec[R] = {};
            int32_t n = 0;
            ASSERT_EQ(isam_add_record(f, &n, rec), 0);
            ASSERT_EQ(isam_add_key(f, 1, n, key_of(i).c_str()), 0);
        }
        // The close comes before the raw read below, so that the page numbers are taken from the
        // finished file.
        ASSERT_EQ(isam_close_file(&f), 0);
        const std::vector<uint8_t> ix = read_file(base + ".IX");
        // The header sits in row 0 of the index file: pages in use at byte 8, the root's page
        // number at byte 16.
        pages = get32(ix, 8);
        root = get32(ix, 16);
        leaf = get32(ix, size_t(root) * S + 2);  // the root's leftmost child
        // 200 entries cannot fit in one page of 62, so the tree must have split. These two checks
        // make sure that the root really has a child to damage.
        ASSERT_GT(pages, 2);
        ASSERT_NE(leaf, 0);
    }
    void TearDown() override { isam_exit(); }

    // Row 0 is the header, so page 1 starts at byte 1060. Widening to long comes before the
    // multiplication.
    long page_at(int32_t n) const { return long(n) * S; }

    // Every entry looked up and stepped through; returns the statuses seen.
    std::vector<int> exercise() {
        std::vector<int> seen;
        IsamFile* f = nullptr;
        const uint16_t st = isam_open_file(&f, base.c_str());
        if (st != 0) return {st};
        for (int i = 0; i < ENTRIES; ++i) {
            int32_t n = 0;
            seen.push_back(isam_find_key(f, 1, &n, key_of(i).c_str()));
        }
        char buf[L + 1] = {};
        int32_t n = 0;
        for (int i = 0; i <= ENTRIES; ++i) seen.push_back(isam_next_key(f, 1, &n, buf));
        for (int i = 0; i <= ENTRIES; ++i) seen.push_back(isam_prev_key(f, 1, &n, buf));
        EXPECT_EQ(isam_close_file(&f), 0);
        return seen;
    }
};

TEST_F(Damage, TheEngineFilledFilePassesTheCheck) {
    std::string out;
    EXPECT_EQ(run_check(base, &out), 0) << out;
    EXPECT_NE(out.find("OK, 200 live records"), std::string::npos) << out;
    // This is the baseline for the damage tests: on an intact pair the same exercise gives no
    // damage status, so one seen there comes from the patch.
    for (int st : exercise()) EXPECT_TRUE(st == 0 || st == ISAM_AT_LAST || st == ISAM_AT_FIRST);
}

// Each case starts from the good index bytes, applies one patch, and takes its snapshot after the
// patch, so the later comparison shows what the engine wrote and not what the test did.
TEST_F(Damage, DamagedPagesAreReportedAndNeverWrittenTo) {
    const struct Case {
        const char* name;
        std::function<void(Damage&)> damage;
        const char* message;
        const char* rule;  // the rule of the stored files the message must name
    } cases[] = {
        {"item count above 62",
         [](Damage& d) {
             // The item count is the 16-bit little-endian number at the start of the page; 63 is
             // one more than a page can hold.
             patch(d.base + ".IX", d.page_at(d.leaf), {63, 0});
         },
         "holds 63 items", "[rule B1]"},
        {"wrong key length byte",
         [](Damage& d) { patch(d.base + ".IX", d.page_at(d.leaf) + 6 + 8, {7}); },
         "key length byte 7", "[rule B3]"},
        {"a child that loops back to the root",
         [](Damage& d) { patch(d.base + ".IX", d.page_at(d.root) + 2, le32(d.root)); },
         "reached twice", "[rule B3]"},
        {"a child beyond the pages in use",
         [](Damage& d) { patch(d.base + ".IX", d.page_at(d.root) + 2, le32(d.pages + 9)); },
         "is outside 1..", "[rule B3]"},
    };
    const std::vector<uint8_t> good_ix = read_file(base + ".IX");
    const std::vector<uint8_t> good_dat = read_file(base + ".DAT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the good bytes over the whole file is enough to undo the last case, since no
        // patch changes the file's length.
        patch(base + ".IX", 0, good_ix);
        c.damage(*this);
        const std::vector<uint8_t> ix = read_file(base + ".IX");
        const std::vector<int> seen = exercise();
        int bad = 0;
        for (int st : seen) {
            EXPECT_TRUE(st == 0 || st == ISAM_AT_LAST || st == ISAM_AT_FIRST ||
                        st == ISAM_KEY_NOT_FOUND || st == ISAM_FREE_CHAIN_DAMAGED)
                << st;
            if (st == ISAM_FREE_CHAIN_DAMAGED) ++bad;
        }
        // Only some paths cross the damaged page, so good statuses may be mixed in, but at least
        // one call has to report it; damage silently passed over would fail here.
        EXPECT_GT(bad, 0);
        EXPECT_EQ(read_file(base + ".IX"), ix);  // nothing written
        EXPECT_EQ(read_file(base + ".DAT"), good_dat);
        std::string out;
        EXPECT_EQ(run_check(base, &out), 1) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // The rule must stand on the same line as the message, because one damage can lead to
        // several problems that name other rules.
        EXPECT_NE(line_with(out, c.message).find(c.rule), std::string::npos) << out;
    }
}

TEST_F(Damage, AChangeMeetingADamagedPageFailsAndKeepsTheFileMarked) {
    patch(base + ".IX", page_at(leaf), {63, 0});
    IsamFile* f = nullptr;
    ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
    // K0000000 is the smallest key, so its descent takes the root's leftmost child, the patched
    // page.
    EXPECT_EQ(isam_add_key(f, 1, 1, "K0000000"), ISAM_FREE_CHAIN_DAMAGED);  // its leaf is damaged
    EXPECT_EQ(isam_close_file(&f), 0);
    // The close above returns 0 although the change failed; the mark left in the file is what
    // makes this next open refuse it.
    EXPECT_EQ(isam_open_file(&f, base.c_str()), ISAM_OPEN_NOT_CLEAN);
}

TEST_F(Damage, AFreeChainPointingPastTheEndIsReported) {
    // Byte 0 of the data file is the head of the free chain and byte 4 the free count. Head 205
    // lies beyond the 200 slots; the count of 1 keeps the head from being wrong merely for
    // standing beside a count of 0.
    patch(base + ".DAT", 0, le32(ENTRIES + 5));
    patch(base + ".DAT", 4, le32(1));
    std::string out;
    EXPECT_EQ(run_check(base, &out), 1);
    EXPECT_NE(out.find("free record chain: head 205"), std::string::npos) << out;
    EXPECT_NE(line_with(out, "free record chain: head 205").find("[rule R3]"), std::string::npos)
        << out;
    // The open sees the head outside the slots and takes nothing.
    const std::vector<uint8_t> before = read_file(base + ".DAT");
    IsamFile* f = nullptr;
    EXPECT_EQ(isam_open_file(&f, base.c_str()), ISAM_FILE_DAMAGED);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(read_file(base + ".DAT"), before);
}

TEST_F(Damage, TheCheckerNamesBrokenOrderCountsAndLostPages) {
    // Swap two keys of a leaf: the order breaks.
    std::vector<uint8_t> ix = read_file(base + ".IX");
    // Items start behind the 6-byte page head and are 17 bytes apart, with the key 9 bytes into
    // each. Both keys are copied out before either is written back.
    const size_t item0 = size_t(page_at(leaf)) + 6, item1 = item0 + (L + 9);
    std::vector<uint8_t> a(ix.begin() + long(item0) + 9, ix.begin() + long(item0) + 9 + L);
    std::vector<uint8_t> b(ix.begin() + long(item1) + 9, ix.begin() + long(item1) + 9 + L);
    patch(base + ".IX", long(item0) + 9, b);
    patch(base + ".IX", long(item1) + 9, a);
    // Entry count and pages in use off by one; data file one byte longer.
    patch(base + ".IX", 22, le32(ENTRIES + 1));
    // The raised count claims a page that the tree does not reach.
    patch(base + ".IX", 8, le32(pages + 1));
    FILE* fp = std::fopen((base + ".DAT").c_str(), "ab");
    std::fputc(0, fp);
    std::fclose(fp);
    IsamCheckReport r;
    // All four damages are in place for this single call, so the checker has to go on past the
    // first problem it finds.
    EXPECT_FALSE(isam_check_files(base, &r));
    std::string all;
    // One problem per line lets line_with pair each message with its own rule.
    for (const std::string& p : r.problems) all += p + "\n";
    EXPECT_NE(all.find("does not sort after"), std::string::npos) << all;
    EXPECT_NE(all.find("the header says 201"), std::string::npos) << all;
    EXPECT_NE(all.find("unaccounted"), std::string::npos) << all;
    EXPECT_NE(all.find("data file:"), std::string::npos) << all;
    // Each names the rule it breaks: order, entry count, page accounting, file length.
    EXPECT_NE(line_with(all, "does not sort after").find("[rule B2]"), std::string::npos) << all;
    EXPECT_NE(line_with(all, "the header says 201").find("[rule B9]"), std::string::npos) << all;
    EXPECT_NE(line_with(all, "unaccounted").find("[rule B8]"), std::string::npos) << all;
    EXPECT_NE(line_with(all, "data file:").find("[rule R2]"), std::string::npos) << all;
}

// Random bytes flipped anywhere in the index file: every operation ends with
// a status of the table, never a crash (this runs under the sanitizers too).
TEST_F(Damage, RandomlyDamagedIndexFilesNeverCrashTheEngine) {
    const std::vector<uint8_t> good = read_file(base + ".IX");
    // A fixed seed repeats the same sequence of damages and calls on each run, so a failing round
    // can be reproduced.
    uint32_t x = 99;
    // The state wraps modulo 2^32 and carries over between rounds. The shift drops the low bits,
    // which repeat quickly in such a generator; the result is 0 to n - 1, and n must not be 0.
    auto rnd = [&x](uint32_t n) { return ((x = x * 1103515245u + 12345u) >> 8) % n; };
    auto known = [](int st) {
        return st == 0 || (st >= 9900 && st <= 9908) || (st >= 10000 && st <= 10455);
    };
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> ix = good;
        for (int i = 0, n = 1 + int(rnd(6)); i < n; ++i) {
            // Mostly page heads (counts, children) and item links.
            const size_t page = S * (1 + rnd(uint32_t(pages)));
            // One draw in four falls anywhere in the file, header included. The others fall in the
            // first 6 + 3 * 17 = 57 bytes of a page: its head and first three items.
            const size_t at = rnd(4) == 0 ? rnd(uint32_t(ix.size())) : page + rnd(6 + 3 * (L + 9));
            if (at < ix.size()) ix[at] = uint8_t(rnd(256));
        }
        write_file(base + ".IX", ix);
        IsamFile* f = nullptr;
        const int open = isam_open_file(&f, base.c_str());
        ASSERT_TRUE(known(open)) << open;
        // Nothing needs restoring after a refused open, as the next round writes the whole index
        // file anew.
        if (open != 0) continue;
        for (int i = 0; i < 60; ++i) {
            int32_t n = 0;
            char buf[L + 1] = {};
            // Numbers run from 0 to 219, while SetUp added only 0 to 199, so some calls ask for
            // keys it never stored.
            const std::string k = key_of(int(rnd(ENTRIES + 20)));
            int st;
            switch (rnd(5)) {
                case 0:
                    st = isam_find_key(f, 1, &n, k.c_str());
                    break;
                case 1:
                    st = isam_next_key(f, 1, &n, buf);
                    break;
                case 2:
                    st = isam_prev_key(f, 1, &n, buf);
                    break;
                case 3:
                    st = isam_add_key(f, 1, 1 + int32_t(rnd(ENTRIES)), k.c_str());
                    break;
                default:
                    st = isam_delete_key(f, 1, 1 + int32_t(rnd(ENTRIES)), k.c_str());
                    break;
            }
            ASSERT_TRUE(known(st)) << st;
        }
        const int closed = isam_close_file(&f);
        ASSERT_TRUE(known(closed)) << closed;
        // A handle that survives a failed close would still be open while the files are rewritten
        // below.
        if (f != nullptr) isam_close_all();
        // A file marked as changed after a failure is refused from now on; start again.
        write_file(base + ".IX", good);
        std::vector<uint8_t> dat = read_file(base + ".DAT");
        // Byte 20 of the data header is the not-closed mark. Left set, it would make the later
        // rounds stop at the open.
        dat[20] = 0;
        patch(base + ".DAT", 0, dat);
    }
    EXPECT_EQ(isam_exit(), 0);
    // TearDown calls isam_exit again, so the engine is started once more for it.
    ASSERT_NE(isam_init(0, 0x8000), 0u);
}

TEST_F(Damage, TruncatedOrForeignFilesDoNotCrashTheChecker) {
    const std::vector<uint8_t> ix = read_file(base + ".IX");
    // The cuts leave an empty file, part of the header, the header row alone, 100 bytes of page 1,
    // and all but the last byte. Each is written from the intact copy in memory, so they do not
    // add up.
    for (size_t cut : {size_t(0), size_t(10), size_t(S), size_t(S + 100), ix.size() - 1}) {
        std::FILE* fp = std::fopen((base + ".IX").c_str(), "wb");
        std::fwrite(ix.data(), 1, cut, fp);
        std::fclose(fp);
        std::string out;
        EXPECT_EQ(run_check(base, &out), 1) << cut;
    }
    // Random bytes over the whole index file.
    std::vector<uint8_t> junk(ix.size());
    uint32_t x = 7;
    for (uint8_t& c : junk) c = uint8_t((x = x * 1103515245u + 12345u) >> 16);
    // The last cut left the file one byte short; writing ix.size() bytes from the start brings it
    // back to full length.
    patch(base + ".IX", 0, junk);
    std::string out;
    EXPECT_EQ(run_check(base, &out), 1);
    // The index file still holds the random bytes here, yet the checker must name the missing data
    // file.
    std::remove((base + ".DAT").c_str());
    EXPECT_EQ(run_check(base, &out), 1);
    EXPECT_NE(out.find("cannot open the data file"), std::string::npos) << out;
}

}  // namespace
