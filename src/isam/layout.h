// layout.h - the engine's files byte by byte: limits, sizes and the named offset of every field
// of the data header, the index header, a stored page and its items, the journal's records and
// the station area, and the little-endian accessors that read and write them.
//
// Each group below names the table of docs/formats.md ("The ISAM engine's files") that it
// follows; the two are kept in step. No value here may change without a new file format.
//
// Internal to the engine (and to the tests that look at stored bytes).
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Limits

constexpr int PAGE_ITEMS = 62;         // items per index page
constexpr int MIN_PAGE_ITEMS = 31;     // least items of a page other than the root
constexpr int MAX_KEY_LENGTH = 30;     // key length L is 1..30
constexpr int MAX_KEYS = 10;           // indexes per ISAM file
constexpr int MIN_RECORD_LENGTH = 22;  // record length R >= 22 (slot 0 holds the data header)
constexpr int MAX_PATH_DEPTH = 8;      // levels of a B-tree path

// ---------------------------------------------------------------------------------------------
// Headers: formats.md "NAME.DAT - the data file" (data header, slot 0 of the data file) and
// "NAME.IX - the index file" (index header of key k, at O_k of row 0). Both start with the same
// four longs; header_image gives either as a 26-byte image (the data header's 4 bytes past
// its end are zero), the form the journal keeps.

constexpr int DATA_HEADER_SIZE = 22;
constexpr int KEY_HEADER_SIZE = 26;
constexpr int HEADER_IMAGE_SIZE = 26;

constexpr int HDR_FREE_HEAD = 0;   // long: free chain head, -1 when none
constexpr int HDR_FREE_COUNT = 4;  // long: slots on the free chain
constexpr int HDR_SLOTS_USED = 8;  // long: slots in use (records, or pages of the key)
constexpr int HDR_SLOT_SIZE = 12;  // long: record length R, or page size P_k

constexpr int DATA_HDR_KEY_COUNT = 16;    // long: number of indexes K (0..10)
constexpr int DATA_HDR_UPDATE_MARK = 20;  // byte: update in progress (1) or not (0)

constexpr int KEY_HDR_ROOT = 16;        // long: root page, 0 when the index is empty
constexpr int KEY_HDR_DUPLICATES = 20;  // byte: duplicates allowed, stored as given
constexpr int KEY_HDR_ENTRIES = 22;     // long: number of entries

// A freed slot (record or page) keeps its content but for its first 4 bytes: the long link to
// the slot freed before it, -1 at the end of the chain.
constexpr int SLOT_FREE_LINK = 0;
constexpr int SLOT_FREE_LINK_SIZE = 4;

// ---------------------------------------------------------------------------------------------
// Page and item: formats.md "NAME.IX", tables "Page" and "Item".

constexpr int PAGE_ITEM_COUNT = 0;  // word: item count 0..62
constexpr int PAGE_LEFTMOST = 2;    // long: child before item 0; 0 in a leaf
constexpr int PAGE_HEAD_SIZE = 6;   // items start here

constexpr int ITEM_REF = 0;         // long: data reference (record number)
constexpr int ITEM_CHILD = 4;       // long: child after this item; 0 in a leaf
constexpr int ITEM_KEY_LENGTH = 8;  // byte: L
constexpr int ITEM_KEY = 9;         // L key bytes
constexpr int ITEM_HEAD_SIZE = 9;   // an item is L + 9 bytes

constexpr int MAX_PAGE_SIZE = PAGE_ITEMS * (MAX_KEY_LENGTH + ITEM_HEAD_SIZE) + PAGE_HEAD_SIZE;

// Stored item size of key length L.
constexpr int item_size_for(int key_length) {
    return key_length + ITEM_HEAD_SIZE;
}
// Stored page size of key length L: 62 * (L + 9) + 6 (626 for L = 1, 2424 for L = 30).
constexpr int32_t page_size_for(int key_length) {
    return PAGE_ITEMS * item_size_for(key_length) + PAGE_HEAD_SIZE;
}
static_assert(page_size_for(1) == 626 && page_size_for(MAX_KEY_LENGTH) == 2424);
static_assert(MAX_PAGE_SIZE == 2424);

// ---------------------------------------------------------------------------------------------
// Journal: formats.md "NAME.DIA - the undo journal". Byte 0 is a placeholder; records follow,
// each starting with its kind word: JOURNAL_HEADER_MARK, an item count 1..62 (a page record)
// or AREA_MARK (a station area: nothing more to replay).

constexpr int DIA_PLACEHOLDER = 0;   // byte 0, value not significant
constexpr int DIA_FIRST_RECORD = 1;  // an empty journal is exactly this long
constexpr int JOURNAL_KIND = 0;      // word at the start of every record
constexpr int JOURNAL_KIND_SIZE = 2;
constexpr int JOURNAL_HEADER_MARK = 1000;

// Header record.
constexpr int JOURNAL_HDR_REGION = 2;  // word: 0 = data file, k = index k
constexpr int JOURNAL_HDR_IMAGE = 4;   // HEADER_IMAGE_SIZE bytes: the header before the change
constexpr int JOURNAL_HDR_LINK = 30;   // long: link to restore, JOURNAL_NO_LINK = none
constexpr int JOURNAL_HEADER_RECORD_SIZE = 34;
constexpr int32_t JOURNAL_NO_LINK = -2;
static_assert(JOURNAL_HDR_IMAGE + HEADER_IMAGE_SIZE == JOURNAL_HDR_LINK);
static_assert(JOURNAL_HDR_LINK + 4 == JOURNAL_HEADER_RECORD_SIZE);

// Record image (a batch rewrote the record in place): the kind word, the record number, then
// the record's R bytes as they stood before the batch.
constexpr int JOURNAL_RECORD_MARK = 3000;
constexpr int JOURNAL_REC_NUMBER = 2;  // long: record number 1..
constexpr int JOURNAL_REC_BYTES = 6;   // R bytes
constexpr int JOURNAL_REC_HEAD_SIZE = 6;

// Page record: the page as stored (count word, items), with the index number over the low half
// of the leftmost child, then a trailer of page number and leftmost child.
constexpr int JOURNAL_PAGE_KEY = 2;                 // word: index number k
constexpr int JOURNAL_PAGE_ITEMS = PAGE_HEAD_SIZE;  // count * (L + 9) bytes of items as stored
constexpr int JOURNAL_TRAILER_PAGE_NO = 0;          // long, after the items
constexpr int JOURNAL_TRAILER_LEFTMOST = 4;         // long, after the items
constexpr int JOURNAL_TRAILER_SIZE = 8;
// Size of a page record of count items of key length L: count * (L + 9) + 14.
constexpr uint32_t journal_page_record_size(uint32_t items_bytes) {
    return uint32_t(JOURNAL_PAGE_ITEMS) + items_bytes + uint32_t(JOURNAL_TRAILER_SIZE);
}

// ---------------------------------------------------------------------------------------------
// Station area: formats.md "NAME.DIA - the station area".

constexpr int AREA_MARK = 2000;
constexpr int DIA_AREA_MARK = 1;   // word: AREA_MARK
constexpr int DIA_AREA_SLOTS = 3;  // (N + 1) station slots of g bytes

// ---------------------------------------------------------------------------------------------
// Little-endian fields of the stored forms.

inline int32_t get_long(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
inline uint16_t get_word(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline void put_long(uint8_t* p, int32_t v) {
    uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}
inline void put_word(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
