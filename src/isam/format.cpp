// Headers of the data and index files, key text conversion and the check of a stored page.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "isam/internal.h"

// Converts the descriptors in IsamFile to and from their stored header bytes, and judges whether
// those headers, the file lengths and stored pages can be relied on. Descriptor 0 is the data
// file's header, and descriptors 1 to key_count are index headers at each key's area_offset.
// header_read takes values as they stand, so the range tests come later, in header_check_region.
// header_check_fit runs that for each header before comparing lengths, and header_check_lengths
// feeds it the open files' sizes. The remaining functions convert key text and test a page before
// its items are used.
void header_image(const IsamFile* f, int k, uint8_t image[HEADER_IMAGE_SIZE]) {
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

// Header 0 has to be read first, since it sets the key_count that bounds the others. For an index
// header, area_offset must already be set. update_mark may be null, and is left untouched when k
// is above 0.
bool header_read(IsamFile* f, int k, uint8_t* update_mark) {
    uint8_t image[HEADER_IMAGE_SIZE] = {};
    KeyDescriptor& d = f->keys[k];
    if (k == 0) {
        if (!io_read_at(&f->data, 0, DATA_HEADER_SIZE, image)) return false;
        int32_t keys = get_long(image + DATA_HDR_KEY_COUNT);
        // Refused before anything is stored, so key_count and the descriptor keep their former
        // values. The range also makes the narrowing to uint8_t lossless.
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

// update_mark counts only for the data header; for an index header it is ignored.
bool header_write(IsamFile* f, int k, uint8_t update_mark) {
    uint8_t image[HEADER_IMAGE_SIZE];
    header_image(f, k, image);
    if (k == 0) {
        // header_image leaves the mark at 0, so the caller's value has to go in after it.
        image[DATA_HDR_UPDATE_MARK] = update_mark;
        return io_write_at(&f->data, 0, DATA_HEADER_SIZE, image);
    }
    return io_write_at(&f->index, uint32_t(f->keys[k].area_offset), KEY_HEADER_SIZE, image);
}

namespace {

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against fmt.
int16_t problem(HeaderProblem* why, int16_t status, const char* rule, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

int16_t problem(HeaderProblem* why, int16_t status, const char* rule, const char* fmt, ...) {
    // With a null why no text is built. The rule pointer is kept, not copied, so it must outlive
    // why; string literals do. IsamStatus is not set here.
    if (why != nullptr) {
        why->rule = rule;
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(why->text, sizeof why->text, fmt, ap);
        va_end(ap);
    }
    return status;
}

// The rows beyond row 0 that the index file holds whole (-1: not even row 0).
int64_t rows_in(const IsamFile* f, uint64_t index_length) {
    if (f->row_size <= 0) return -1;
    // Division drops a partial last row: with rows of 1000 bytes, 2500 bytes give 2 - 1 = 1, and
    // 999 bytes give -1.
    return int64_t(index_length / uint32_t(f->row_size)) - 1;
}

}  // namespace

// Rules R1..R3 and R5 (record.cpp) for one header: what the open requires of a pair before it
// writes anything, and the replay of every image before it writes one.
int16_t header_check_region(const IsamFile* f, int k, const KeyDescriptor& d, uint64_t data_length,
                            uint64_t index_length, bool chain_consistent, HeaderProblem* why) {
    const char* what = k == 0 ? "record" : "page";
    char region[24];
    if (k == 0)
        std::snprintf(region, sizeof region, "data header");
    else
        std::snprintf(region, sizeof region, "key %d", k);
    // Tested first because the slot size is a factor in the length computed below; past this point
    // it is positive.
    if (k == 0 && d.slot_size < MIN_RECORD_LENGTH)
        return problem(why, ISAM_RECORD_TOO_SHORT, "R1",
                       "data header: record length %d is below 22", d.slot_size);
    // Has an effect only when d is a descriptor other than f->keys[k], such as one taken from a
    // separate image.
    if (k > 0 && d.slot_size != f->keys[k].slot_size)
        return problem(why, ISAM_FILE_DAMAGED, "R1", "%s: page size %d, the key's pages are %d",
                       region, d.slot_size, f->keys[k].slot_size);
    if (d.slots_used < 0)
        return problem(why, ISAM_FILE_DAMAGED, "R1", "%s: %d %s slots in use", region, d.slots_used,
                       what);
    if (d.free_count < 0 || d.free_count > d.slots_used)
        return problem(why, ISAM_FILE_DAMAGED, "R3", "%s: free count %d outside 0..%d", region,
                       d.free_count, d.slots_used);
    // -1 marks an empty chain. With no slots in use, no other head passes. Slot 0 is the header
    // and can't be free.
    if (d.free_head != -1 && (d.free_head < 1 || d.free_head > d.slots_used))
        return problem(why, ISAM_FILE_DAMAGED, "R3", "%s: free chain head %d outside 1..%d", region,
                       d.free_head, d.slots_used);
    // Head and count must agree on emptiness: a head of -1 with a count of 3 is refused, as is a
    // head of 5 with a count of 0. Passing chain_consistent as false skips only this test.
    if (chain_consistent && (d.free_head == -1) != (d.free_count == 0))
        return problem(why, ISAM_FILE_DAMAGED, "R3",
                       "%s: free chain head %d with a free count of %d", region, d.free_head,
                       d.free_count);
    if (k == 0) {
        // The extra slot is the header: 9 slots in use at 100 bytes need 1000 bytes. The 64-bit
        // product can't overflow, as both factors are non-negative 32-bit values.
        const uint64_t need = (uint64_t(d.slots_used) + 1) * uint64_t(d.slot_size);
        if (need > data_length)
            return problem(why, ISAM_FILE_DAMAGED, "R2",
                           "data file: %llu bytes, but %d record slots of %d bytes need %llu",
                           (unsigned long long)data_length, d.slots_used, d.slot_size,
                           (unsigned long long)need);
        return ISAM_OK;
    }
    // Root 0 is accepted and means that the index has no root page.
    if (d.root < 0 || d.root > d.slots_used)
        return problem(why, ISAM_FILE_DAMAGED, "B3", "%s: root page %d outside 0..%d", region,
                       d.root, d.slots_used);
    if (d.entries < 0)
        return problem(why, ISAM_FILE_DAMAGED, "B9", "%s: %d entries", region, d.entries);
    const int64_t rows = rows_in(f, index_length);
    // When not even row 0 is whole, rows is -1, so a key using no pages is refused too. The
    // message shows 0 in that case.
    if (d.slots_used > rows)
        return problem(why, ISAM_FILE_DAMAGED, "R5",
                       "index file: %lld rows beyond the header row, but key %d uses %d pages",
                       (long long)std::max<int64_t>(rows, 0), k, d.slots_used);
    return ISAM_OK;
}

int16_t header_check_fit(const IsamFile* f, const KeyDescriptor* keys, uint64_t data_length,
                         uint64_t index_length, FileFit fit, HeaderProblem* why) {
    // keys needs key_count + 1 descriptors, entry 0 being the data header. The first failure ends
    // the check.
    for (int k = 0; k <= f->key_count; ++k) {
        const int16_t st = header_check_region(f, k, keys[k], data_length, index_length, true, why);
        if (st != ISAM_OK) return st;
    }
    if (f->key_count > 0 && rows_in(f, index_length) < 0)
        return problem(why, ISAM_FILE_DAMAGED, "R5",
                       "index file: %llu bytes, shorter than its header row of %d",
                       (unsigned long long)index_length, f->row_size);
    // AT_LEAST accepts files longer than their headers require; the tests below demand an exact
    // fit.
    if (fit == FileFit::AT_LEAST) return ISAM_OK;
    const KeyDescriptor& d0 = keys[0];
    const uint64_t want = (uint64_t(d0.slots_used) + 1) * uint64_t(d0.slot_size);
    if (data_length != want)
        return problem(why, ISAM_FILE_DAMAGED, "R2",
                       "data file: %llu bytes, but %d record slots of %d bytes need %llu",
                       (unsigned long long)data_length, d0.slots_used, d0.slot_size,
                       (unsigned long long)want);
    // Only a partial row is refused; whole rows beyond those in use pass. row_size is known to be
    // positive here, so the remainder is defined.
    if (f->key_count > 0 && index_length % uint32_t(f->row_size) != 0)
        return problem(why, ISAM_FILE_DAMAGED, "R5",
                       "index file: %llu bytes is not a whole number of %d-byte rows",
                       (unsigned long long)index_length, f->row_size);
    return ISAM_OK;
}

bool header_check_lengths(IsamFile* f, FileFit fit) {
    uint64_t data_length = 0, index_length = 0;
    if (!io_file_size(&f->data, &data_length)) return false;
    // A file without keys has no index to measure; index_length stays 0 and is not examined.
    if (f->key_count > 0 && !io_file_size(&f->index, &index_length)) return false;
    const int16_t st = header_check_fit(f, f->keys, data_length, index_length, fit, nullptr);
    if (st == ISAM_OK) return true;
    IsamStatus = st;
    return false;
}

// Copies exactly key_length bytes, zero bytes included, so bytes must supply that many. The length
// byte and key must fit the 32 bytes of counted.
void ix_bytes_to_key(int key_length, const void* bytes, uint8_t counted[32]) {
    counted[0] = uint8_t(key_length);
    std::memcpy(counted + 1, bytes, size_t(key_length));
}

// out needs key_length + 1 bytes, because the byte after the key is zeroed as well.
void ix_key_to_bytes(int key_length, const uint8_t counted[32], void* out) {
    auto* o = static_cast<uint8_t*>(out);
    // A length byte above key_length is cut, which keeps the copy inside out.
    int n = counted[0] < key_length ? counted[0] : key_length;
    std::memcpy(o, counted + 1, size_t(n));
    // With key_length 10 and a counted length of 4, this clears 7 bytes, offsets 4 to 10.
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
    // The count must be bounded before the items are walked, or a damaged one would lead the loop
    // past the page.
    if (count > PAGE_ITEMS) {
        IsamStatus = ISAM_PAGE_DAMAGED;
        return false;
    }
    return items_well_formed(stored + PAGE_HEAD_SIZE, count, key_length);
}
