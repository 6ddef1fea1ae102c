// Shapes the insertion and deletion rules give: a root of 62, the split at
// 63, redistribution into a sibling (52/51), borrowing, merging, the
// predecessor replacing an inner entry, and the last entry releasing the root.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "isam/check.h"
#include "isam/internal.h"
#include "isam/isam.h"
#include "temp_dir.h"

namespace {

class BtreeShape : public testing::Test {
  protected:
    // The journalling cases commit after every operation.
    TempDir dir{"isam", memory_or_temp_dir()};
    std::string base;
    IsamFile* f = nullptr;

    void SetUp() override {
        base = (dir / "S").string();
        ASSERT_NE(isam_init(0, 0x8000), 0u);
        IsamKeySpec spec{8, 0};
        ASSERT_EQ(isam_make_file(base.c_str(), 22, 1, &spec), 0);
        ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
        uint8_t rec[22] = {};
        int32_t n = 0;
        for (int i = 0; i < 10; ++i) ASSERT_EQ(isam_add_record(f, &n, rec), 0);
    }
    void TearDown() override {
        if (f != nullptr) isam_close_file(&f);
        isam_exit();
    }

    // Zero padding makes byte order agree with numeric order: 100 becomes 00000100 and sorts
    // before 00001000.
    static std::string key(int v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08d", v);
        return b;
    }
    // Each key refers to record 1, one of the ten added in SetUp; only the keys matter here.
    void add(int v) { ASSERT_EQ(isam_add_key(f, 1, 1, key(v).c_str()), 0) << v; }
    void del(int v) { ASSERT_EQ(isam_delete_key(f, 1, 1, key(v).c_str()), 0) << v; }

    const KeyDescriptor& kd() const { return f->keys[1]; }
    Page page(int32_t n) {
        Page* p = page_get(f, n, 1);
        EXPECT_NE(p, nullptr);
        return p ? *p : Page{};
    }
    int count(int32_t n) {
        const Page p = page(n);
        return page_count(&p);
    }
    static std::string item_key(const Page& p, int i) {
        return std::string(reinterpret_cast<const char*>(::item_key(page_item(&p, i)) + 1), 8);
    }
    // Counts of the root's children, left to right.
    std::vector<int> child_counts() {
        Page root = page(kd().root);
        std::vector<int> counts{count(page_leftmost(&root))};
        for (int i = 0; i < page_count(&root); ++i)
            counts.push_back(count(item_child(page_item(&root, i))));
        return counts;
    }
    void expect_clean() {
        ASSERT_EQ(isam_close_file(&f), 0);
        IsamCheckReport r;
        isam_check_files(base, &r);
        for (const std::string& p : r.problems) ADD_FAILURE() << p;
        ASSERT_EQ(isam_open_file(&f, base.c_str()), 0);
    }
};

TEST_F(BtreeShape, SixtyTwoEntriesFillTheRootAndTheSixtyThirdSplitsIt) {
    for (int i = 1; i <= 62; ++i) add(i * 1000);
    Page root = page(kd().root);
    EXPECT_EQ(page_count(&root), 62);
    EXPECT_EQ(page_leftmost(&root), 0);
    EXPECT_EQ(kd().slots_used, 1);
    // Of the 63 keys the middle one, 32000, moves up and 31 stay on each side. The new sibling and
    // the new root bring the pages in use from 1 to 3.
    add(63000);
    root = page(kd().root);
    ASSERT_EQ(page_count(&root), 1);
    EXPECT_EQ(item_key(root, 0), key(32000));
    EXPECT_EQ(child_counts(), (std::vector<int>{31, 31}));
    EXPECT_EQ(kd().slots_used, 3);
    expect_clean();
}

TEST_F(BtreeShape, AFullPageShiftsIntoItsRightSiblingInsteadOfSplitting) {
    for (int i = 1; i <= 63; ++i) add(i * 1000);              // 31 | 32000 | 31
    for (int i = 1; i <= 31; ++i) add(i * 1000 + 500);        // left: 62
    for (int i = 0; i < 9; ++i) add(32000 + 500 + i * 1000);  // right: 40
    ASSERT_EQ(child_counts(), (std::vector<int>{62, 40}));
    // 63 items on the left, the separator and 40 on the right make 104. One becomes the new
    // separator and the other 103 are shared as 52 and 51, so 26500, the 53rd key in order, moves
    // up.
    add(100);  // into the full left page
    EXPECT_EQ(child_counts(), (std::vector<int>{52, 51}));
    EXPECT_EQ(kd().slots_used, 3);  // no page added
    Page root = page(kd().root);
    ASSERT_EQ(page_count(&root), 1);
    EXPECT_NE(item_key(root, 0), key(32000));  // the separator moved
    expect_clean();
}

TEST_F(BtreeShape, AFullLastPageShiftsIntoItsLeftSibling) {
    for (int i = 1; i <= 63; ++i) add(i * 1000);         // 31 | 31
    for (int i = 0; i < 31; ++i) add(64000 + i * 1000);  // right: 62
    ASSERT_EQ(child_counts(), (std::vector<int>{31, 62}));
    // The highest key goes to the last child, which has no right sibling to take the overflow.
    // Afterwards the 48th key, 48000, is the separator.
    add(200000);
    // T = 31 + 64 = 95 items: the receiving page ends with 47, the sibling 47.
    EXPECT_EQ(child_counts(), (std::vector<int>{47, 47}));
    EXPECT_EQ(kd().slots_used, 3);
    expect_clean();
}

TEST_F(BtreeShape, UnderfullPageBorrowsFromARichSiblingThenMergesWithAPoorOne) {
    for (int i = 1; i <= 63; ++i) add(i * 1000);
    add(70000);  // right: 32
    ASSERT_EQ(child_counts(), (std::vector<int>{31, 32}));
    // The borrowed item passes through the root: 32000 comes down to the left page and 33000 goes
    // up from the right one.
    del(1000);  // left falls to 30 and borrows one
    EXPECT_EQ(child_counts(), (std::vector<int>{31, 31}));
    EXPECT_EQ(count(kd().root), 1);
    // 30 items, the separator and 31 items make exactly 62, the most a page holds. The root loses
    // its only item, so the merged page takes its place.
    del(2000);  // left falls to 30, right has 31: merge into one page of 62
    const Page root = page(kd().root);
    EXPECT_EQ(page_count(&root), 62);
    EXPECT_EQ(page_leftmost(&root), 0);
    EXPECT_EQ(kd().free_count, 2);  // the old root and the merged-away page
    expect_clean();
}

TEST_F(BtreeShape, DeletingAnInnerEntryTakesItsPredecessor) {
    for (int i = 1; i <= 63; ++i) add(i * 1000);
    add(70000);
    add(31500);  // left: 32, so no underflow follows
    ASSERT_EQ(item_key(page(kd().root), 0), key(32000));
    // 31500, the highest key below 32000, moves up from the left leaf, which keeps 31 items.
    del(32000);
    EXPECT_EQ(item_key(page(kd().root), 0), key(31500));
    int32_t r = 0;
    // The old key must be gone, and the one that moved up must still be found in its new place.
    EXPECT_EQ(isam_find_key(f, 1, &r, key(32000).c_str()), ISAM_KEY_NOT_FOUND);
    EXPECT_EQ(isam_find_key(f, 1, &r, key(31500).c_str()), 0);
    expect_clean();
}

TEST_F(BtreeShape, DeletingTheLastEntryReleasesTheRoot) {
    add(5);
    // Copied before the delete, because kd().root is then set to 0.
    const int32_t root = kd().root;
    ASSERT_NE(root, 0);
    del(5);
    EXPECT_EQ(kd().root, 0);
    EXPECT_EQ(kd().free_head, root);
    EXPECT_EQ(kd().free_count, 1);
    EXPECT_EQ(isam_used_keys(f, 1), 0);
    int32_t r = 0;
    char buf[9] = {};
    EXPECT_EQ(isam_next_key(f, 1, &r, buf), ISAM_AT_LAST);
    add(7);  // the freed page is used again
    EXPECT_EQ(kd().root, root);
    EXPECT_EQ(kd().free_count, 0);
    expect_clean();
}

}  // namespace
