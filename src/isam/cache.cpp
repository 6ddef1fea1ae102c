// The page cache: one pool of page buffers for every open ISAM file, kept in a circular
// doubly linked ring. head is the least recently used buffer, head->next the most recently
// used; going forward from head->next visits buffers from more to less recently used.
//
// A buffer holds its page exactly as stored (internal.h, Page): a page is read into its
// buffer and written from it, with no copy or conversion; a failed write-back leaves the
// buffer dirty with its page intact.
#include <new>
#include <type_traits>

#include "isam/internal.h"

namespace {

// A buffer's header and its image are one allocation, the header just before the image: a
// lookup that reads the header brings the start of the page into the processor's cache too.
struct BufferBlock {
    PageBuffer header;  // first: the block's address is the header's
    Page page;
};
static_assert(std::is_standard_layout_v<BufferBlock>);

// The pool is g_engine.pool (internal.h, PagePool). Its lookup table spares a walk of the ring
// to find a cached page; its dirty list lets a flush visit the dirty buffers only.

// Journal marks: a buffer is marked while its journal_mark equals its owner's epoch; clearing
// a file's marks moves its epoch on (0 is never an epoch, so a zero mark is no mark).

void set_dirty(PageBuffer* b) {
    if (b->dirty) return;
    b->dirty = true;
    b->dirty_prev = nullptr;
    b->dirty_next = g_engine.pool.dirty;
    if (g_engine.pool.dirty) g_engine.pool.dirty->dirty_prev = b;
    g_engine.pool.dirty = b;
}

void clear_dirty(PageBuffer* b) {
    if (!b->dirty) return;
    b->dirty = false;
    if (b->dirty_prev)
        b->dirty_prev->dirty_next = b->dirty_next;
    else
        g_engine.pool.dirty = b->dirty_next;
    if (b->dirty_next) b->dirty_next->dirty_prev = b->dirty_prev;
    b->dirty_next = b->dirty_prev = nullptr;
}

size_t bucket_of(const IsamFile* f, int key, int32_t page_no) {
    uint64_t h = reinterpret_cast<uintptr_t>(f) >> 4;
    h = h * 0x9E3779B97F4A7C15ull ^ uint64_t(uint32_t(page_no)) * 0xC2B2AE3D27D4EB4Full ^
        uint64_t(key) * 0x165667B19E3779F9ull;
    return size_t(h ^ (h >> 29)) & g_engine.pool.bucket_mask;
}

// Gives a buffer its page (owner, key, page number), or none (owner nullptr).
void set_identity(PageBuffer* b, IsamFile* owner, int key, int32_t page_no) {
    if (b->owner) {
        PageBuffer** p = &g_engine.pool.buckets[bucket_of(b->owner, b->key, b->page_no)];
        while (*p && *p != b) p = &(*p)->hash_next;
        if (*p) *p = b->hash_next;
        b->hash_next = nullptr;
    }
    b->owner = owner;
    if (!owner) return;
    b->key = uint16_t(key);
    b->page_no = page_no;
    PageBuffer** head = &g_engine.pool.buckets[bucket_of(owner, key, page_no)];
    b->hash_next = *head;
    *head = b;
}

PageBuffer* lookup(const IsamFile* f, int key, int32_t page_no) {
    for (PageBuffer* b = g_engine.pool.buckets[bucket_of(f, key, page_no)]; b; b = b->hash_next)
        if (b->owner == f && b->page_no == page_no && b->key == key) return b;
    return nullptr;
}

void link_before_head(PageBuffer* b) {
    if (!g_engine.pool.head) {
        b->next = b->prev = b;
        g_engine.pool.head = b;
        return;
    }
    b->next = g_engine.pool.head;
    b->prev = g_engine.pool.head->prev;
    g_engine.pool.head->prev->next = b;
    g_engine.pool.head->prev = b;
}

// The buffer to give a page that is not cached: the least recently used one that is not
// pinned, its page written back first when dirty; it then has no page. nullptr on failure.
PageBuffer* reusable_buffer() {
    PageBuffer* b = g_engine.pool.head;
    for (int i = 0; b->pins != 0; b = b->prev)
        if (++i == g_engine.pool.count) {
            IsamStatus = ISAM_NO_BUFFERS;
            return nullptr;
        }
    if (b->owner && b->dirty && !page_write(b->image)) return nullptr;
    set_identity(b, nullptr, 0, 0);
    clear_dirty(b);
    b->journal_mark = 0;
    return b;
}

// A page number that cannot be in the key's region.
bool page_in_range(const IsamFile* f, int key, int32_t page_no) {
    return key >= 1 && key <= f->key_count && page_no >= 1 && page_no <= f->keys[key].slots_used;
}

}  // namespace

int page_buffer_count() {
    return g_engine.pool.count;
}
PageBuffer* page_pool_head() {
    return g_engine.pool.head;
}

bool page_set_buffer_count(uint16_t request, int* before, int* added) {
    int previous = g_engine.pool.count;
    page_free_buffers();
    int want = (request & BUFFER_REQUEST_MINIMUM) ? MIN_BUFFERS : request;
    int got = 0;
    while (got < want) {
        auto* block = new (std::nothrow) BufferBlock{};
        if (!block) break;
        PageBuffer* b = &block->header;
        b->image = &block->page;
        b->image->buffer = b;
        link_before_head(b);
        ++got;
    }
    g_engine.pool.count = got;
    size_t buckets = 16;
    while (buckets < size_t(2 * got)) buckets *= 2;
    g_engine.pool.buckets = new (std::nothrow) PageBuffer*[buckets]();
    g_engine.pool.bucket_mask = buckets - 1;
    if (before) *before = previous;
    if (added) *added = got;
    if (g_engine.pool.count < MIN_BUFFERS || !g_engine.pool.buckets) {
        page_free_buffers();
        if (added) *added = 0;
        IsamStatus = ISAM_NO_BUFFERS;
        return false;
    }
    return true;
}

void page_free_buffers() {
    PageBuffer* b = g_engine.pool.head;
    for (int i = 0; i < g_engine.pool.count && b; ++i) {
        PageBuffer* next = b->next;
        delete reinterpret_cast<BufferBlock*>(b);
        b = next;
    }
    g_engine.pool.head = nullptr;
    g_engine.pool.count = 0;
    g_engine.pool.dirty = nullptr;
    delete[] g_engine.pool.buckets;
    g_engine.pool.buckets = nullptr;
    g_engine.pool.bucket_mask = 0;
}

void page_touch(PageBuffer* b) {
    PagePool& pool = g_engine.pool;
    PageBuffer* const head = pool.head;
    if (b == head->next) return;
    if (b == head) {
        pool.head = head->prev;  // the old head becomes head->next, the most recently used
        return;
    }
    b->prev->next = b->next;
    b->next->prev = b->prev;
    b->next = head->next;
    b->prev = head;
    head->next->prev = b;
    head->next = b;
}

// A buffer that lost its page becomes the least recently used one, the next to be reused:
// what a regroup does for every free buffer, here for one and without a walk.
static void make_next_to_reuse(PageBuffer* b) {
    if (b == g_engine.pool.head) return;
    page_touch(b);           // b is now head->next
    g_engine.pool.head = b;  // and the old head the least recent but one
}

void page_regroup() {
    PageBuffer* b = g_engine.pool.head;
    for (int i = 0; i < g_engine.pool.count; ++i) {
        PageBuffer* prev = b->prev;
        if (b->owner) page_touch(b);
        b = prev;
    }
}

void page_set_journal_mark(PageBuffer* b) {
    if (b->owner->journal_epoch == 0) b->owner->journal_epoch = 1;
    b->journal_mark = b->owner->journal_epoch;
}

bool page_journal_marked(const PageBuffer* b) {
    return b->owner && b->journal_mark != 0 && b->journal_mark == b->owner->journal_epoch;
}

void page_clear_journal_marks(IsamFile* f) {
    if (++f->journal_epoch == 0) {  // wrapped: old marks could match again
        PageBuffer* b = g_engine.pool.head;
        for (int i = 0; i < g_engine.pool.count; ++i, b = b->next)
            if (b->owner == f) b->journal_mark = 0;
        f->journal_epoch = 1;
    }
}

void page_mark_dirty(Page* image) {
    set_dirty(image->buffer);
}

void page_pin(Page* image) {
    ++image->buffer->pins;
}

void page_unpin(Page* image) {
    --image->buffer->pins;
}

namespace {

// Rule J2 (journal.cpp): no journaled page reaches the index file before its journal is
// committed; the commit clears every mark.
bool commit_journal_for(PageBuffer* b) {
    IsamFile* f = b->owner;
    if (f->journal && page_journal_marked(b) && (!f->multi || g_engine.network_mode == 0)) {
        if (!journal_commit(f)) return false;
        page_clear_journal_marks(f);
    }
    return true;
}

}  // namespace

bool page_write(Page* image) {
    PageBuffer* b = image->buffer;
    IsamFile* f = b->owner;
    if (!commit_journal_for(b)) return false;
    const uint32_t length =
        uint32_t(PAGE_HEAD_SIZE) + uint32_t(page_count(image)) * uint32_t(image->item_size);
    // The page's slot is in the file already (a new row is written when its page is taken):
    // the write goes in place, through the file's map where it has one.
    if (!io_write_in_place(&f->index, slot_offset(f, b->key, b->page_no), length, image->bytes))
        return false;  // still dirty, intact
    clear_dirty(b);
    return true;
}

Page* page_get(IsamFile* f, int32_t page_no, int key) {
    if (!g_engine.pool.head) {
        IsamStatus = ISAM_NO_BUFFERS;
        return nullptr;
    }
    if (!page_in_range(f, key, page_no)) {
        IsamStatus = ISAM_PAGE_DAMAGED;
        return nullptr;
    }
    PageBuffer* b = lookup(f, key, page_no);
    if (b) {
        page_touch(b);
        return b->image;
    }
    b = reusable_buffer();
    if (!b) return nullptr;
    // Read straight into the buffer; one that failed the read or the check stays without owner.
    const KeyDescriptor& d = f->keys[key];
    if (!io_read_at(&f->index, slot_offset(f, key, page_no), uint32_t(d.slot_size),
                    b->image->bytes))
        return nullptr;
    if (!page_stored_form_valid(b->image->bytes, d.key_length)) return nullptr;
    b->image->item_size = item_size_for(d.key_length);
    set_identity(b, f, key, page_no);
    page_touch(b);
    return b->image;
}

Page* page_new(IsamFile* f, int key, int32_t* page_no) {
    if (!g_engine.pool.head) {
        IsamStatus = ISAM_NO_BUFFERS;
        return nullptr;
    }
    PageBuffer* b = reusable_buffer();
    if (!b) return nullptr;
    b->image->item_size = item_size_for(f->keys[key].key_length);
    // A second page taken from the free chain in one operation needs its own chain link
    // journaled: the header record of the operation restores only one.
    const bool header_journaled = f->journal && journal_header_journaled(f, key);
    uint8_t pre[HEADER_IMAGE_SIZE];
    if (header_journaled) header_image(f, key, pre);
    int32_t n = 0;
    if (!dat_alloc_slot(f, key, &n)) return nullptr;
    const bool reused = f->keys[key].last_slot_reused;
    // A page freed earlier in the same unit has its before-image journaled already: giving it
    // its chain link back would spoil that image when the journal is replayed.
    if (reused && header_journaled && !journal_in_unit(f, key, n) &&
        !journal_write_reuse(f, key, pre, f->keys[key].free_head))
        return nullptr;
    if (f->journal && !journal_note_new_page(f, key, n)) return nullptr;
    set_identity(b, f, key, n);
    // A reused page holds a chain link until it is written: like a journaled page, it may
    // reach the index file only after the journal that gives the link back was committed.
    if (reused && f->journal)
        page_set_journal_mark(b);
    else
        b->journal_mark = 0;
    page_touch(b);
    *page_no = n;
    return b->image;
}

bool page_release(Page* image) {
    PageBuffer* b = image->buffer;
    IsamFile* f = b->owner;
    // The chain link is written into the page's slot at once: its before-image must be in the
    // committed journal first, as for any write of a journaled page (rule J2; rule B8).
    if (!commit_journal_for(b)) return false;
    if (!dat_free_slot(f, b->key, b->page_no)) return false;
    set_identity(b, nullptr, 0, 0);
    clear_dirty(b);
    b->journal_mark = 0;
    make_next_to_reuse(b);
    return true;
}

bool page_flush_file(IsamFile* f, bool detach) {
    if (!detach) {
        // Only the dirty buffers need a visit. A write takes its buffer off the list, so the
        // next one is remembered first.
        for (PageBuffer* b = g_engine.pool.dirty; b;) {
            PageBuffer* next = b->dirty_next;
            if (b->owner == f && !page_write(b->image)) return false;
            b = next;
        }
        return true;
    }
    PageBuffer* b = g_engine.pool.head;
    for (int i = 0; i < g_engine.pool.count; ++i) {
        PageBuffer* prev = b->prev;
        if (b->owner == f) {
            if (b->dirty && !page_write(b->image)) return false;
            if (detach) set_identity(b, nullptr, 0, 0);
        }
        b = prev;
    }
    if (detach) page_regroup();
    return true;
}

void page_drop_file(IsamFile* f) {
    PageBuffer* b = g_engine.pool.head;
    for (int i = 0; i < g_engine.pool.count; ++i, b = b->next) {
        if (b->owner == f) {
            set_identity(b, nullptr, 0, 0);
            clear_dirty(b);
            b->journal_mark = 0;
        }
    }
}

void page_drop_key(IsamFile* f, int key) {
    PageBuffer* b = g_engine.pool.head;
    for (int i = 0; i < g_engine.pool.count; ++i, b = b->next) {
        if (b->owner == f && b->key == key) {
            set_identity(b, nullptr, 0, 0);
            clear_dirty(b);
            b->journal_mark = 0;
        }
    }
}
