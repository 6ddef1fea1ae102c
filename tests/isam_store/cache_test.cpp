// The page cache: pool size, least-recently-used reuse with write-back, failed reads and
// write-backs, released pages, several files.
#include <cerrno>
#include <vector>

#include "host/host.h"
#include "isam/isam.h"
#include "support.h"

namespace {

TEST(PagePool, RequestSizes) {
    int before = -1, added = -1;
    EXPECT_TRUE(page_set_buffer_count(0x8000, &before, &added));
    EXPECT_EQ(added, 8);
    EXPECT_EQ(page_buffer_count(), 8);
    EXPECT_TRUE(page_set_buffer_count(0x8000 | 500, &before, &added));
    EXPECT_EQ(before, 8);
    EXPECT_EQ(page_buffer_count(), 8);  // the low bits are ignored
    EXPECT_TRUE(page_set_buffer_count(20, &before, &added));
    EXPECT_EQ(page_buffer_count(), 20);
    // The ring holds every buffer once in each direction.
    PageBuffer* b = page_pool_head();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(b->next->prev, b);
        b = b->next;
    }
    EXPECT_EQ(b, page_pool_head());
    EXPECT_FALSE(page_set_buffer_count(5, &before, &added));
    EXPECT_EQ(IsamStatus, ISAM_NO_BUFFERS);
    EXPECT_EQ(page_buffer_count(), 0);
    EXPECT_EQ(page_pool_head(), nullptr);
    isam_clear_status();
    page_free_buffers();
}

class CacheTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        make("C", 22, {{2, 0}});
        f_ = open("C");
        ASSERT_NE(f_, nullptr);
    }
    void TearDown() override {
        // The pages made here form no tree; drop them so that close writes none of them.
        if (f_) page_drop_file(f_);
        StoreTest::TearDown();
    }
    // A new page of key 1 holding one item whose reference is ref.
    int32_t new_page(int32_t ref) {
        int32_t n = 0;
        Page* p = page_new(f_, 1, &n);
        EXPECT_NE(p, nullptr);
        if (!p) return 0;
        const uint8_t key[] = {2, 'k', uint8_t(ref)};
        page_set_count(p, 1);
        page_set_leftmost(p, 0);
        item_make(page_item(p, 0), ref, 0, key);
        page_mark_dirty(p);
        return n;
    }
    int32_t stored_ref(int32_t page) {
        Bytes ix = read_host_file(host("C.IX"));
        return long_at(ix, size_t(slot_offset(f_, 1, page)) + 6);
    }
    IsamFile* f_ = nullptr;
};

TEST_F(CacheTest, LeastRecentlyUsedPageIsWrittenBackBeforeReuse) {
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(new_page(100 + i), i);
    EXPECT_EQ(stored_ref(1), 0);  // still only in its buffer
    EXPECT_EQ(new_page(109), 9);  // the ninth page evicts page 1
    EXPECT_EQ(stored_ref(1), 101);
    long reads = 0;
    host_fault_hook(
        HOST_OP_READ, [](unsigned, long, void* c) { ++*static_cast<long*>(c); }, &reads);
    Page* p = page_get(f_, 1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(item_ref(page_item(p, 0)), 101);
    p = page_get(f_, 9, 1);  // still cached
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(item_ref(page_item(p, 0)), 109);
}

TEST_F(CacheTest, APinnedPageKeepsItsBufferWhileOthersComeAndGo) {
    for (int i = 1; i <= 8; ++i) new_page(100 + i);
    Page* one = page_get(f_, 1, 1);
    ASSERT_NE(one, nullptr);
    page_pin(one);
    page_pin(one);  // counted: two pins need two unpins
    for (int i = 9; i <= 30; ++i) EXPECT_EQ(new_page(100 + i), i);
    page_unpin(one);
    for (int i = 31; i <= 40; ++i) new_page(100 + i);
    // Still page 1's buffer, with its image, though 32 pages went through the 8 buffers.
    EXPECT_EQ(one->buffer->owner, f_);
    EXPECT_EQ(one->buffer->page_no, 1);
    EXPECT_EQ(item_ref(page_item(one, 0)), 101);
    page_unpin(one);
    for (int i = 41; i <= 48; ++i) new_page(100 + i);  // now it is reused like any other
    EXPECT_NE(one->buffer->page_no, 1);
}

TEST_F(CacheTest, WhenEveryBufferIsPinnedNoPageCanBeLoaded) {
    std::vector<Page*> pinned;
    for (int i = 1; i <= 8; ++i) {
        new_page(100 + i);
        pinned.push_back(page_get(f_, i, 1));
        page_pin(pinned.back());
    }
    int32_t n = 0;
    EXPECT_EQ(page_new(f_, 1, &n), nullptr);
    EXPECT_EQ(IsamStatus, ISAM_NO_BUFFERS);
    isam_clear_status();
    EXPECT_NE(page_get(f_, 8, 1), nullptr);  // a cached page is still served
    page_unpin(pinned[3]);
    EXPECT_NE(page_new(f_, 1, &n), nullptr);  // page 4's buffer, written back first
    EXPECT_EQ(stored_ref(4), 104);
    for (Page* p : pinned)
        if (p != pinned[3]) page_unpin(p);
}

TEST_F(CacheTest, FailedWriteBackKeepsThePageDirtyAndIntact) {
    for (int i = 1; i <= 8; ++i) new_page(100 + i);
    host_fault_fail(HOST_OP_WRITE, 1, ENOSPC);
    int32_t n = 0;
    EXPECT_EQ(page_new(f_, 1, &n), nullptr);  // needs the buffer of dirty page 1
    EXPECT_EQ(IsamStatus, ISAM_SHORT_WRITE);
    isam_clear_status();
    Page* p = page_get(f_, 1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->buffer->dirty);
    EXPECT_EQ(item_ref(page_item(p, 0)), 101);
    EXPECT_EQ(page_item(p, 0)[ITEM_KEY_LENGTH], 2);  // intact: the length byte is L
    ASSERT_TRUE(page_flush_file(f_, false));
    EXPECT_EQ(stored_ref(1), 101);
}

TEST_F(CacheTest, FailedReadLeavesTheBufferWithoutOwner) {
    for (int i = 1; i <= 8; ++i) new_page(100 + i);
    ASSERT_TRUE(page_flush_file(f_, false));
    int32_t n = 0;
    ASSERT_NE(page_new(f_, 1, &n), nullptr);  // page 9 evicts page 1
    host_fault_fail(HOST_OP_READ, 1, EIO);
    EXPECT_EQ(page_get(f_, 1, 1), nullptr);
    EXPECT_EQ(IsamStatus, ISAM_DRIVE_NOT_READY);
    isam_clear_status();
    // The buffer taken for the failed read (page 2's, the least recently used) now belongs to
    // no page: page 2 is read again and never served from a buffer that held something else.
    int owned_by_2 = 0;
    PageBuffer* b = page_pool_head();
    for (int i = 0; i < page_buffer_count(); ++i, b = b->next)
        if (b->owner == f_ && (b->page_no == 1 || b->page_no == 2)) ++owned_by_2;
    EXPECT_EQ(owned_by_2, 0);
    Page* p = page_get(f_, 1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(item_ref(page_item(p, 0)), 101);
}

TEST_F(CacheTest, PagesOutsideTheKeyAreRefused) {
    new_page(1);
    EXPECT_EQ(page_get(f_, 2, 1), nullptr);
    EXPECT_EQ(IsamStatus, ISAM_PAGE_DAMAGED);
    isam_clear_status();
    EXPECT_EQ(page_get(f_, 0, 1), nullptr);
    EXPECT_EQ(page_get(f_, -3, 1), nullptr);
    EXPECT_EQ(page_get(f_, 1, 2), nullptr);
    isam_clear_status();
}

TEST_F(CacheTest, ReleasedPageGoesOnTheChainAndIsReadAgain) {
    new_page(101);
    int32_t two = new_page(102);
    ASSERT_TRUE(page_flush_file(f_, false));
    Page* p = page_get(f_, two, 1);
    ASSERT_TRUE(page_release(p));
    EXPECT_EQ(f_->keys[1].free_head, two);
    EXPECT_EQ(f_->keys[1].free_count, 1);
    Bytes ix = read_host_file(host("C.IX"));
    EXPECT_EQ(long_at(ix, size_t(slot_offset(f_, 1, two))), -1);  // the chain link
    long reads = 0;
    host_fault_hook(
        HOST_OP_READ, [](unsigned, long, void* c) { ++*static_cast<long*>(c); }, &reads);
    EXPECT_EQ(page_get(f_, two, 1), nullptr);  // read from the file: a link is no page
    EXPECT_EQ(reads, 1);
    isam_clear_status();
    int32_t n = 0;
    ASSERT_NE(page_new(f_, 1, &n), nullptr);
    EXPECT_EQ(n, two);  // freed pages are reused first
}

TEST_F(CacheTest, TwoFilesKeepTheirOwnPages) {
    make("D", 22, {{2, 0}});
    IsamFile* g = open("D");
    ASSERT_NE(g, nullptr);
    new_page(101);
    int32_t n = 0;
    Page* q = page_new(g, 1, &n);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(n, 1);
    const uint8_t key[] = {2, 'q', 'q'};
    page_set_count(q, 1);
    item_make(page_item(q, 0), 201, 0, key);
    Page* p = page_get(f_, 1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, q);
    EXPECT_EQ(item_ref(page_item(p, 0)), 101);
    page_drop_file(g);
    EXPECT_EQ(isam_close_file(&g), 0);
}

}  // namespace
