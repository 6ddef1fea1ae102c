// The record free chain held to the rest of the pair before a slot is taken from it (rules R3
// and R4, record.cpp). A chain head or link outside the slots, a chain longer or shorter than
// its count, and a slot on it that an index still names (a live record: every key entry names
// one) make the chain damaged (10170): nothing is taken from it, so no live record is ever
// overwritten by an add. Checked once per open (and again after a replay), at the first take.
#include <algorithm>
#include <memory>
#include <new>

#include "isam/internal.h"

namespace {

bool damaged() {
    IsamStatus = ISAM_FREE_CHAIN_DAMAGED;
    return false;
}

bool read_link(FileRef* file, uint64_t at, int32_t* link) {
    uint8_t b[SLOT_FREE_LINK_SIZE];
    if (!io_read_at(file, at + SLOT_FREE_LINK, SLOT_FREE_LINK_SIZE, b)) return false;
    *link = get_long(b);
    return true;
}

// The pages of key k on its free page chain, as a map of 1..pages in use (their stale items
// name nothing). A damaged page chain is damage too.
bool free_pages(IsamFile* f, int k, uint8_t* is_free) {
    const KeyDescriptor& d = f->keys[k];
    int32_t n = d.free_head;
    for (int32_t taken = 0; n != -1; ++taken) {
        if (n < 1 || n > d.slots_used || taken >= d.free_count || is_free[n]) return damaged();
        is_free[n] = 1;
        if (!read_link(&f->index, slot_offset(f, k, n), &n)) return false;
    }
    return true;
}

// Whether an entry of any index names one of the sorted slots: every page in use of every key
// is read from the index file, row by row, after the cache has written what it holds.
bool named_by_a_key(IsamFile* f, const int32_t* sorted, int32_t count, bool* named) {
    *named = false;
    if (!page_flush_file(f, false)) return false;
    int32_t rows = 0;
    // Each key's map of free pages; pages in use are no more than the rows the file holds
    // (the open saw to it), so no map is larger than the index file.
    std::unique_ptr<uint8_t[]> maps[MAX_KEYS + 1];
    for (int k = 1; k <= f->key_count; ++k) {
        const int32_t used = f->keys[k].slots_used;
        rows = std::max(rows, used);
        maps[k].reset(new (std::nothrow) uint8_t[size_t(used) + 1]());
        if (!maps[k]) {
            IsamStatus = ISAM_NO_MEMORY_OPEN;
            return false;
        }
        if (!free_pages(f, k, maps[k].get())) return false;
    }
    const uint32_t S = uint32_t(f->row_size);
    const int32_t per_read = std::max<int32_t>(1, int32_t(IO_PIECE / S));
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(per_read) * S]);
    if (!buffer) {
        IsamStatus = ISAM_NO_MEMORY_OPEN;
        return false;
    }
    for (int32_t first = 1; first <= rows; first += per_read) {
        const int32_t n = std::min(per_read, rows - first + 1);
        if (!io_read_at(&f->index, uint64_t(uint32_t(first)) * S, uint32_t(n) * S, buffer.get()))
            return false;
        for (int32_t r = 0; r < n; ++r) {
            const int32_t page = first + r;
            for (int k = 1; k <= f->key_count; ++k) {
                const KeyDescriptor& d = f->keys[k];
                if (page > d.slots_used || maps[k][page]) continue;
                const uint8_t* p = buffer.get() + size_t(r) * S + uint32_t(d.area_offset);
                const int items = std::min<int>(get_word(p + PAGE_ITEM_COUNT), PAGE_ITEMS);
                const int size = item_size_for(d.key_length);
                for (int i = 0; i < items; ++i) {
                    const int32_t ref = get_long(p + PAGE_HEAD_SIZE + i * size + ITEM_REF);
                    if (std::binary_search(sorted, sorted + count, ref)) {
                        *named = true;
                        return true;
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace

bool dat_check_record_chain(IsamFile* f) {
    const KeyDescriptor& d = f->keys[0];
    // The free count is within the slots and the slots within the data file (the open saw to
    // it): the list never takes more room than the file.
    const int32_t count = d.free_count;
    std::unique_ptr<int32_t[]> chain(new (std::nothrow) int32_t[size_t(count) + 1]);
    if (!chain) {
        IsamStatus = ISAM_NO_MEMORY_OPEN;
        return false;
    }
    int32_t taken = 0;
    for (int32_t n = d.free_head; n != -1;) {
        if (n < 1 || n > d.slots_used || taken >= count) return damaged();
        chain[size_t(taken++)] = n;
        if (!read_link(&f->data, slot_offset(f, 0, n), &n)) return false;
    }
    if (taken != count) return damaged();
    std::sort(chain.get(), chain.get() + taken);
    if (std::adjacent_find(chain.get(), chain.get() + taken) != chain.get() + taken)
        return damaged();
    bool named = false;
    if (f->key_count > 0 && taken > 0 && !named_by_a_key(f, chain.get(), taken, &named))
        return false;
    if (named) return damaged();
    f->record_chain_checked = true;
    return true;
}
