// Headers of the data and index files, key text conversion and the check of a stored page.
#include <cstring>

#include "isam/internal.h"

// Key 0 stands for the data file and any other k for an index key; the free-list and slot fields
// are common to both. The image is zeroed first, so bytes no field covers are stored as 0. The
// update mark comes out as 0 here, and blk_write_header puts the real one in afterwards.
void blk_header_image(const IsamFile* f, int k, uint8_t image[HEADER_IMAGE_SIZE]) {
    const KeyDescriptor& d = f->keys[k];
    std::memset(image, 0, HEADER_IMAGE_SIZE);
    put_long(image + HDR_FREE_HEAD, d.free_head);
    put_long(image + HDR_FREE_COUNT, d.free_count);
    put_long(image + HDR_SLOTS_USED, d.slots_used);
    put_long(image + HDR_SLOT_SIZE, d.slot_size);
    if (k == 0) {
        put_long(image + DATA_HDR_KEY_COUNT, f->key_count);
        image[DATA_HDR_UPDATE_MARK] = 0;
    } else {
        put_long(image + KEY_HDR_ROOT, d.root);
        image[KEY_HDR_DUPLICATES] = d.duplicates;
        put_long(image + KEY_HDR_ENTRIES, d.entries);
    }
}

// For k > 0 the descriptor's area_offset must already be set, as it locates the header.
// update_mark may be null and is filled only for k == 0. The descriptor changes only after the
// read has succeeded.
bool blk_read_header(IsamFile* f, int k, uint8_t* update_mark) {
    uint8_t image[HEADER_IMAGE_SIZE] = {};
    KeyDescriptor& d = f->keys[k];
    if (k == 0) {
        if (!io_read_at(&f->data, 0, DATA_HEADER_SIZE, image)) return false;
        int32_t keys = get_long(image + DATA_HDR_KEY_COUNT);
        // Checked before the count is narrowed to 8 bits: 257, for example, would otherwise be
        // stored as 1.
        if (keys < 0 || keys > MAX_KEYS) {
            IsamStatus = ISAM_HEADER_TOO_MANY_KEYS;
            return false;
        }
        f->key_count = uint8_t(keys);
        if (update_mark) *update_mark = image[DATA_HDR_UPDATE_MARK];
    } else {
        if (!io_read_at(&f->index, uint32_t(d.area_offset), KEY_HEADER_SIZE, image)) return false;
        d.root = get_long(image + KEY_HDR_ROOT);
        d.duplicates = image[KEY_HDR_DUPLICATES];
        d.entries = get_long(image + KEY_HDR_ENTRIES);
    }
    d.free_head = get_long(image + HDR_FREE_HEAD);
    d.free_count = get_long(image + HDR_FREE_COUNT);
    d.slots_used = get_long(image + HDR_SLOTS_USED);
    d.slot_size = get_long(image + HDR_SLOT_SIZE);
    return true;
}

bool blk_write_header(IsamFile* f, int k, uint8_t update_mark) {
    uint8_t image[HEADER_IMAGE_SIZE];
    blk_header_image(f, k, image);
    if (k == 0) {
        image[DATA_HDR_UPDATE_MARK] = update_mark;
        return io_write_at(&f->data, 0, DATA_HEADER_SIZE, image);
    }
    return io_write_at(&f->index, uint32_t(f->keys[k].area_offset), KEY_HEADER_SIZE, image);
}

// counted has room for the length byte and 31 key bytes, so key_length must not exceed 31.
void ix_bytes_to_key(int key_length, const void* bytes, uint8_t counted[32]) {
    counted[0] = uint8_t(key_length);
    std::memcpy(counted + 1, bytes, size_t(key_length));
}

// out must hold key_length + 1 bytes, as a zero always follows the key. With key_length 5 and a
// stored length of 3, 3 bytes are copied and 3 zeros follow; a stored length of 9 is cut to 5.
void ix_key_to_bytes(int key_length, const uint8_t counted[32], void* out) {
    auto* o = static_cast<uint8_t*>(out);
    int n = counted[0] < key_length ? counted[0] : key_length;
    std::memcpy(o, counted + 1, size_t(n));
    std::memset(o + n, 0, size_t(key_length - n + 1));
}

// Rule B3 (btree_change.cpp): a page whose count exceeds 62 or whose length byte is not L is
// damaged, and is never taken into the cache.
bool items_well_formed(const uint8_t* items, int count, int key_length) {
    const int size = item_size_for(key_length);
    for (int i = 0; i < count; ++i)
        if (items[i * size + ITEM_KEY_LENGTH] != key_length) {
            IsamStatus = ISAM_PAGE_DAMAGED;
            return false;
        }
    return true;
}

bool page_stored_form_valid(const uint8_t* stored, int key_length) {
    const int count = get_word(stored + PAGE_ITEM_COUNT);
    // The count is checked first because it bounds the walk over the items; an empty page passes.
    if (count > PAGE_ITEMS) {
        IsamStatus = ISAM_PAGE_DAMAGED;
        return false;
    }
    return items_well_formed(stored + PAGE_HEAD_SIZE, count, key_length);
}
