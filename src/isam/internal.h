// Internal header of the ISAM engine: the in-memory state of an open ISAM file, the page
// image, the file header layouts, the engine constants and the functions of the storage half
// (DOS layer io_*, page cache page_*, record storage dat_*, files file_*, headers header_*,
// journal journal_*).
//
// Only the engine's own sources (and the engine's tests) include this file; other subsystems
// include "isam/isam.h". The core sits on the layers below it: the file layout (layout.h), the
// DOS layer (dos/io.h, files through the host layer) and the network layer (net/net.h, locks);
// none of those includes the core.
//
// Conventions
// - Every operation either succeeds or leaves a status code in IsamStatus (0 = success) and
//   never throws. Functions returning bool return true on success; on false IsamStatus holds
//   the reason. Operations never clear the status themselves (the interface's entry check
//   does, through isam_clear_status) except where noted.
// - Record numbers and page numbers are 32-bit, counted from 1; -1 ends chains; page 0 means
//   "no page". File positions are computed in 64 bits.
// - Inside the core, IsamStatus == -1 (ISAM_SEARCH_MISS) is the transient "not found" of a tree
//   search; the interface maps it to its public code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "isam/dos/io.h"
#include "isam/isam.h"
#include "isam/layout.h"
#include "isam/net/net.h"

// ---------------------------------------------------------------------------------------------
// Engine constants beyond the file layout (layout.h)

constexpr uint8_t NO_POSITION = 255;          // KeyDescriptor::depth when there is no position
constexpr int32_t JOURNAL_HEADER_ENTRY = -2;  // journal page list: stands for the key header
constexpr int MIN_BUFFERS = 8;                // least page buffers of the pool
constexpr uint16_t BUFFER_REQUEST_MINIMUM = 0x8000;  // request bit: exactly MIN_BUFFERS
constexpr uint32_t ISAM_VALID_MARK = 0x4D415349u;    // "ISAM" little-endian

// ---------------------------------------------------------------------------------------------
// Status codes: the one table is in isam.h (ISAM_*); core, DOS layer and interface all use its
// names. The core adds one value that no operation leaves behind:

// The transient "not found" / "already present" of a tree search, add or delete. The interface
// maps it to its public code (10200, 10220, 10230) before the operation returns.
constexpr int16_t ISAM_SEARCH_MISS = -1;

// ---------------------------------------------------------------------------------------------
// In-memory page image and the page cache

struct PageBuffer;

// A page in memory is its image exactly as stored (formats.md "NAME.IX", tables "Page" and
// "Item"; layout.h PAGE_* and ITEM_*): binary search and item moves work on the image itself,
// so a page is read into its buffer and written from it with no conversion. An item is
// item_size = L + 9 bytes: reference, child, then the counted key (length byte L, L key bytes),
// which is the form ix_compare takes. Bytes after the last item are not significant.
//
// Invariant of every image in the cache: count <= PAGE_ITEMS and every item's length byte is
// L (page_stored_form_valid is checked when a page is read, and the B-tree keeps it).
struct Page {
    alignas(8) uint8_t bytes[MAX_PAGE_SIZE + 8];
    int item_size;       // L + 9 of the page's key
    PageBuffer* buffer;  // back reference to the buffer header holding this image
};

// Largest stored item (L = 30).
constexpr int MAX_ITEM_SIZE = MAX_KEY_LENGTH + ITEM_HEAD_SIZE;

inline int page_count(const Page* p) {
    return get_word(p->bytes + PAGE_ITEM_COUNT);
}
inline void page_set_count(Page* p, int count) {
    put_word(p->bytes + PAGE_ITEM_COUNT, uint16_t(count));
}
inline int32_t page_leftmost(const Page* p) {
    return get_long(p->bytes + PAGE_LEFTMOST);
}
inline void page_set_leftmost(Page* p, int32_t child) {
    put_long(p->bytes + PAGE_LEFTMOST, child);
}
// Item i (0..PAGE_ITEMS; the one at count is the free place after the last).
inline uint8_t* page_item(Page* p, int i) {
    return p->bytes + PAGE_HEAD_SIZE + i * p->item_size;
}
inline const uint8_t* page_item(const Page* p, int i) {
    return p->bytes + PAGE_HEAD_SIZE + i * p->item_size;
}
inline int32_t item_ref(const uint8_t* item) {
    return get_long(item + ITEM_REF);
}
inline int32_t item_child(const uint8_t* item) {
    return get_long(item + ITEM_CHILD);
}
inline void item_set_child(uint8_t* item, int32_t child) {
    put_long(item + ITEM_CHILD, child);
}
// The item's counted key: length byte, then the key bytes.
inline const uint8_t* item_key(const uint8_t* item) {
    return item + ITEM_KEY_LENGTH;
}
// An item of L = counted[0] from its parts.
inline void item_make(uint8_t* item, int32_t ref, int32_t child, const uint8_t* counted) {
    put_long(item + ITEM_REF, ref);
    put_long(item + ITEM_CHILD, child);
    std::memcpy(item + ITEM_KEY_LENGTH, counted, size_t(counted[0]) + 1);
}

// Rule B3 (btree_change.cpp): count items of key length L starting at items, each with the
// length byte L. A page (count word at stored) is well formed when its count is at most 62 and
// its items are; else ISAM_PAGE_DAMAGED is left and false returned.
bool items_well_formed(const uint8_t* items, int count, int key_length);
bool page_stored_form_valid(const uint8_t* stored, int key_length);

// Buffer header of the pool's ring.
struct IsamFile;
struct PageBuffer {
    PageBuffer* next;
    PageBuffer* prev;
    IsamFile* owner;  // nullptr = free buffer
    int32_t page_no;
    Page* image;
    uint16_t key;
    bool dirty;             // set and cleared through the cache only (it keeps a dirty list)
    uint32_t journal_mark;  // the pool's mark epoch when journaled; marked while it matches
    uint16_t pins;          // page_pin count; a pinned buffer is never reused
    PageBuffer* hash_next;  // next buffer in the same bucket of the pool's lookup table
    PageBuffer* dirty_next;  // the pool's list of dirty buffers (doubly linked)
    PageBuffer* dirty_prev;
};


// Pool. request with the high bit set asks for exactly 8. Fewer than 8 obtained: all freed,
// status 10000, false. before/added receive the count before and the number added.
bool page_set_buffer_count(uint16_t request, int* before, int* added);
void page_free_buffers();
int page_buffer_count();
// The page's image, read from the index file when not cached. nullptr on failure (status set);
// a buffer whose read failed is left without owner. The page number must lie in
// 1..pages in use of the key, else ISAM_PAGE_DAMAGED.
Page* page_get(IsamFile* file, int32_t page_no, int key);
// A buffer for a newly allocated page of the key (content stale, caller fills it).
// page_get and page_new reuse the least recently used buffer that is not pinned;
// ISAM_NO_BUFFERS when every buffer is pinned.
Page* page_new(IsamFile* file, int key, int32_t* page_no);
void page_mark_dirty(Page* image);
// Pins: a pinned buffer is never reused for another page (eviction passes over it), so its
// image stays valid however many pages are loaded meanwhile. Counted; every pin is undone by
// one unpin. A page released while pinned loses its page at once; its buffer is reused only
// after the last unpin.
void page_pin(Page* image);
void page_unpin(Page* image);
constexpr int MAX_STEP_PINS = 16;  // pins one B-tree operation holds at most (btree_change.cpp)
bool page_release(Page* image);  // onto the key's free page chain, buffer freed
// Writes the page to the index file (journal committed first when the buffer carries the
// journal mark). A failed write leaves the buffer dirty, its image intact.
bool page_write(Page* image);
bool page_flush_file(IsamFile* file, bool detach);
void page_drop_file(IsamFile* file);
void page_drop_key(IsamFile* file, int key);
void page_touch(PageBuffer* buffer);
void page_regroup();
// Journal marks: the before-image of the buffer's page was journaled in the current unit and
// the journal has not been committed since. Clearing every mark costs nothing (an epoch).
void page_set_journal_mark(PageBuffer* buffer);
bool page_journal_marked(const PageBuffer* buffer);
void page_clear_journal_marks(IsamFile* file);  // the marks of the file's buffers
PageBuffer* page_pool_head();  // least recently used buffer (tests)

// ---------------------------------------------------------------------------------------------
// IsamFile and KeyDescriptor

struct PathLevel {
    int32_t page;
    int16_t index;  // -1 = left of item 0 (leftmost child)
};

// One per region: 0 = data file, 1..K = keys.
struct KeyDescriptor {
    int32_t entries;     // keys only
    int32_t free_head;   // -1 = empty chain
    int32_t free_count;  //
    int32_t slots_used;  // records: highest record number; keys: pages in use
    int32_t slot_size;   // R for region 0, P_k for keys
    int32_t root;        // keys only; 0 = empty index
    uint8_t duplicates;  // stored unchanged from the key specification
    bool header_changed;
    bool changed_for_others;
    bool last_slot_reused;
    bool resume_allowed;
    bool position_valid;
    uint8_t key_length;   // L
    int32_t area_offset;  // O_k within a row
    PathLevel path[MAX_PATH_DEPTH];
    uint8_t depth;  // deepest level in use, NO_POSITION = none
};

struct RecordLockBlock {
    RecordLockBlock* next;
    uint8_t count;
    int32_t records[4];
};

// Multi-user state (present only for files opened with the multi-user option).
struct MultiUserState {
    bool exclusive;
    bool shared;
    bool refreshed;
    bool no_coordination;
    bool reload_all;
    bool post_pending;
    int32_t area_size;   // station area beyond its 3 header bytes
    uint16_t slot_size;  // g
    uint16_t station;
    RecordLockBlock locks;
};

struct IsamFile {
    uint32_t valid_mark;  // ISAM_VALID_MARK while open
    FileRef data;
    FileRef index;
    FileRef dia;
    uint8_t key_count;                 // K
    int32_t row_size;                  // S
    int32_t row_count;                 // rows beyond row 0
    KeyDescriptor keys[MAX_KEYS + 1];  // 0 = data file
    bool updated;                      // updated-since-flush
    bool read_only;
    bool journal;
    MultiUserState* multi;
    // Set by the interface when a changing operation failed on a file without journal: flush
    // and close then leave the update-in-progress mark set, so the next open refuses (10010).
    bool keep_update_mark;
    // Journal bookkeeping of the unit in progress (one operation, or a batch of them): the
    // (key, page) pairs journaled or newly taken in it, in an open-addressed set; page
    // JOURNAL_HEADER_ENTRY stands for the region's header (region 0 = data file).
    uint64_t* journal_set;      // 0 = empty slot, else (key << 32 | page) + 1
    uint32_t journal_set_size;  // slots, a power of two (0 before the first use)
    uint32_t journal_count;     // pairs in the set
    // Per region: the header image journaled first.
    uint8_t journal_image[MAX_KEYS + 1][HEADER_IMAGE_SIZE];
    uint64_t journal_end;    // the journal's length when known (0 = ask the file)
    bool journal_unsynced;   // records appended since the journal was last committed
    uint32_t journal_epoch;  // journal marks of this file's buffers match it (page_journal_marked)
    // A batch (isam_begin_batch .. isam_end_batch): nesting depth; while it is open, record
    // slots freed in it are not taken again (their contents are not journaled), nor slots
    // after 8 taken from the chain (their numbers are kept for a delete in the same batch).
    int batch_depth;
    bool batch_took_exclusive;  // a shared pair's batch took the exclusive state: its end leaves it
    bool batch_no_reuse;
    int batch_reused_count;
    int32_t batch_reused[8];
    // A record image being journaled: JOURNAL_REC_HEAD_SIZE + R bytes.
    uint8_t* journal_record_image;
    bool batch_rewrote;         // the batch rewrote a record in place: its end commits the data file
    // The record free chain was held to the indexes (dat_check_record_chain) since the open or
    // the last replay.
    bool record_chain_checked;
};

// Byte offset of slot n of region k (64-bit).
// Tallies read from a file (free counts, entry counts) change as 32-bit arithmetic does,
// wrapping at the ends of the range: a damaged header never makes a change overflow.
inline int32_t wrap_add(int32_t a, int32_t b) {
    return int32_t(uint32_t(a) + uint32_t(b));
}

inline uint64_t slot_offset(const IsamFile* f, int region, int32_t n) {
    if (region == 0) return uint64_t(uint32_t(n)) * uint32_t(f->keys[0].slot_size);
    return uint64_t(uint32_t(n)) * uint32_t(f->row_size) + uint32_t(f->keys[region].area_offset);
}
// True when the ISAM file's commits go straight through (no multi-user state, or the engine
// runs with single-user behaviour).
bool file_commits_now(const IsamFile* f);

// ---------------------------------------------------------------------------------------------
// The engine's process-wide state: one object (lifecycle.cpp defines it), beside the network
// layer's own (g_net, net/net.h) and the public status triple (status.h).

struct OpenNode {
    OpenNode* next;
    IsamFile* file;
};

// The page pool (cache.cpp): a ring of buffers, head the least recently used; a lookup table
// over the owned buffers (buckets of singly linked buffers, a power of two, at least twice the
// number of buffers); the dirty buffers, a doubly linked list, newest first.
struct PagePool {
    PageBuffer* head = nullptr;
    int count = 0;
    PageBuffer** buckets = nullptr;
    size_t bucket_mask = 0;
    PageBuffer* dirty = nullptr;
};

struct EngineState {
    // What every start begins with (engine_reset), then as isam_init and the settings set it.
    bool started = false;
    uint8_t network_mode = 0;        // 0 none
    bool single_user = true;         // single-user behaviour (mode 0 at start)
    bool commit_after_mark = false;  // commit the data file when the mark is first set
    bool resume_default = true;      // resume-allowed of new descriptors (1)
    // The open files, in the order they were opened.
    OpenNode* open_list = nullptr;
    PagePool pool;
    // Once per process: the exit handler was offered to std::atexit, and taken.
    bool exit_handler_offered = false;
    bool exit_handler_registered = false;
    // One journal record being written or read (journal.cpp).
    uint8_t journal_buffer[MAX_PAGE_SIZE + 16];
};
extern EngineState g_engine;

// The state a start begins with: the per-start fields above, the network layer's station
// count and the status triple. The open list, the pool and the exit handler are left as they
// are (a stopped engine has no open file and no buffer).
void engine_reset();
bool file_is_open(const void* pointer);  // pointer is an IsamFile in the open list

// ---------------------------------------------------------------------------------------------
// Formats: headers and key text

// 26-byte image of descriptor k (k = 0: four longs, key count long, byte 0; key: four longs,
// root, duplicates, padding, entry count).
void header_image(const IsamFile* f, int k, uint8_t image[HEADER_IMAGE_SIZE]);
// Reads header k into descriptor k (k = 0: also the key count; *update_mark receives the
// update-in-progress byte, may be nullptr).
bool header_read(IsamFile* f, int k, uint8_t* update_mark);
bool header_write(IsamFile* f, int k, uint8_t update_mark);

// How the files' lengths must fit their headers (rules R2 and R5, record.cpp).
enum class FileFit : uint8_t {
    EXACT,     // a clean pair: the data file holds exactly the slots the header counts, the
               // index file whole rows, at least as many as the key using the most pages
    AT_LEAST,  // slots and rows beyond the counts are allowed (a pair marked changed and not
               // closed, one read beside a station changing it, or the state a replay ends
               // with before it cuts the files back)
};
// Why a header was found not to fit: the rule it breaks ("R2") and a line of text.
struct HeaderProblem {
    const char* rule = nullptr;
    char text[200] = {};
};
// Region k's descriptor d (of the pair f: record length, key count, row size and key lengths
// as opened) against itself and the files' lengths: counts not negative, the free count
// within the slots, the chain head -1 or a slot, a key's root 0 or one of its pages, every
// slot counted inside its file (the AT_LEAST rule; EXACT is the pair's, header_check_fit).
// chain_consistent: the head is -1 exactly when the count is 0 (a header as written; an
// intermediate image of the journal need not be). Returns ISAM_OK, or the status with *why.
int16_t header_check_region(const IsamFile* f, int k, const KeyDescriptor& d, uint64_t data_length,
                            uint64_t index_length, bool chain_consistent, HeaderProblem* why);
// Every region's descriptor keys[0..K] of f by header_check_region, then the pair's lengths by
// fit. ISAM_OK or the status (ISAM_FILE_DAMAGED, ISAM_RECORD_TOO_SHORT) with *why.
int16_t header_check_fit(const IsamFile* f, const KeyDescriptor* keys, uint64_t data_length,
                         uint64_t index_length, FileFit fit, HeaderProblem* why);
// A length not known yet: header_check_fit with it checks the headers against each other only.
constexpr uint64_t UNKNOWN_LENGTH = UINT64_MAX;
// header_check_fit against the open files' lengths as they are now; false with the status.
bool header_check_lengths(IsamFile* f, FileFit fit);
// Counted key from L bytes of the caller (key[0] = L).
void ix_bytes_to_key(int key_length, const void* bytes, uint8_t counted[32]);
// Counted key into L + 1 bytes: key bytes, then zeros up to and including byte L.
void ix_key_to_bytes(int key_length, const uint8_t counted[32], void* out);

// ---------------------------------------------------------------------------------------------
// Record storage (region 0) and the slot allocator (all regions)

bool dat_alloc_slot(IsamFile* f, int region, int32_t* slot);
bool dat_free_slot(IsamFile* f, int region, int32_t slot);
bool dat_add_record(IsamFile* f, const void* record, int32_t* recno);
bool dat_add_record_entry(IsamFile* f, const void* record, int32_t* recno);  // 10001
bool dat_delete_record(IsamFile* f, int32_t recno);
bool dat_delete_record_entry(IsamFile* f, int32_t recno);  // 10135, 10002
int32_t dat_next_record_number(IsamFile* f);
int32_t dat_second_record_number(IsamFile* f);
bool dat_commit(IsamFile* f);
bool dat_flush_header(IsamFile* f);
// dat_flush_header with the index file committed too, the two at once (io_commit_pair): the
// end of a unit that changed both.
bool dat_flush_header_and_index(IsamFile* f);
// Rules R3 and R4 before the first slot is taken from the record free chain: the whole chain
// walked (heads and links within the slots, exactly the free count, none twice) and no slot of
// it named by an index entry (every index's pages read, the cache written first). 10170 when
// the chain is damaged, nothing changed; sets record_chain_checked.
bool dat_check_record_chain(IsamFile* f);
// True when recno is on the free chain (walk bounded by the free count; 10170 on a damaged
// chain, then *is_free is unspecified and false is returned).
bool dat_is_free(IsamFile* f, int32_t recno, bool* is_free);
// Reads/writes record n in place (R bytes at n * R). No header or chain change.
bool rec_read(IsamFile* f, int32_t recno, void* buffer);
bool rec_write(IsamFile* f, int32_t recno, const void* buffer);

// ---------------------------------------------------------------------------------------------
// Lifecycle

// key_spec: 2 bytes per key: key length (1..30), duplicates flag (stored unchanged).
bool file_make(const std::string& base, int32_t record_length, uint16_t key_count,
               const uint8_t* key_spec);
bool file_delete(const std::string& base);
// The options as isam_open_file takes them (no_coordination implies read_only, read_only no
// journal).
bool file_open(IsamFile** out, const std::string& base, const IsamOpenOptions& options);
bool file_close(IsamFile** ref);
bool file_close_all();
bool file_flush(IsamFile* f);
bool file_flush_all();
bool file_begin_update(IsamFile* f);
bool ix_commit(IsamFile* f);
bool file_flush_pages_and_headers(IsamFile* f, bool detach);
void engine_exit_handler();

// ---------------------------------------------------------------------------------------------
// Journal (DIA file of a journalling ISAM file)

// Empties the list of pages journaled in the current operation.
void journal_begin_operation(IsamFile* f);
// Appends a header record for region k with the image taken before the change and the link
// to restore (JOURNAL_NO_LINK = none). For a key region, only the first call of an operation
// writes (the list holds JOURNAL_HEADER_ENTRY afterwards); journal_header_journaled tells.
bool journal_write_header(IsamFile* f, int region, const uint8_t image[HEADER_IMAGE_SIZE],
                          int32_t link);
bool journal_header_journaled(const IsamFile* f, int key);
// A page taken from the key's free chain after the key header was journaled in this
// operation: appends, in one write, a header record with the image before this take (pre)
// and the chain head after it (link), which gives the page its link back when replayed, and
// then the header image journaled first, which restores the header. page_new calls it.
bool journal_write_reuse(IsamFile* f, int key, const uint8_t pre[HEADER_IMAGE_SIZE], int32_t link);
// Appends, in one write, the two header records of a record delete: one that puts the
// record's own first 4 bytes (own) back into the record when replayed, then the true data
// header image. (A record whose first 4 bytes read as -2 cannot be expressed; only the header
// record is written then.)
bool journal_write_delete_headers(IsamFile* f, int32_t recno, int32_t own,
                                  const uint8_t image[HEADER_IMAGE_SIZE]);
// Appends the page's before-image once per operation and sets its buffer's journal mark.
// Call before the first change of the page in the operation. No-op unless journalling.
bool journal_page(IsamFile* f, Page* image);
// In a batch: appends the record's before-image once per batch and commits the journal, so
// that a rewrite in place may follow (rule J12). No-op outside a batch.
bool journal_record(IsamFile* f, int32_t recno);
// In a batch: notes a record slot the batch took (its contents need no image: the add's own
// records give the slot back).
bool journal_note_new_record(IsamFile* f, int32_t recno);
// True when (key, page) was journaled or newly taken in the current unit.
bool journal_in_unit(const IsamFile* f, int key, int32_t page);
// Notes a page taken in the current unit (a later change needs no before-image of it).
bool journal_note_new_page(IsamFile* f, int key, int32_t page);
// True while a batch is open on a journalling file (its operations form one unit).
bool journal_in_batch(const IsamFile* f);
// Commits the journal when records were appended since its last commit (and commits go
// straight through): what must precede any write that changes what a before-image describes.
bool journal_sync(IsamFile* f);
// Batches. begin: nesting counted. end: the outermost commits the unit (journal, pages and
// headers, data and index file, journal cut); a failure rolls the batch back (10006). fail:
// after a failed operation inside a batch: the whole batch is rolled back and ended.
bool journal_begin_batch(IsamFile* f);
bool journal_end_batch(IsamFile* f);
void journal_fail_batch(IsamFile* f);
// Frees the unit's bookkeeping (at release).
void journal_free(IsamFile* f);
// Commits the DIA (the file stays open) and clears the journal marks of the file's buffers.
bool journal_commit(IsamFile* f);
// Truncates the DIA to its 1 placeholder byte, commits (when file_commits_now) and clears all
// journal marks and the operation's list.
bool journal_reset(IsamFile* f);
// The journal ending of a changing operation. ok: the journal is reset; if it cannot be cut
// (it is then intact) the operation is rolled back instead. Not ok: the operation is rolled
// back. A rollback that succeeds leaves rollback_code (10001..10005) in IsamStatus; one that
// fails leaves its own status. Clears the journal marks. True when the operation stands:
// IsamStatus is then 0, or the status of a failed commit of the cut journal.
bool journal_finish(IsamFile* f, bool ok, int16_t rollback_code);
// Rolls a failed change back: the status triple of its failure is kept as the rollback's cause
// (isam_rollback_cause), the journal is replayed, and rollback_code is left in IsamStatus when
// that succeeded (true); a replay that fails leaves its own status (false).
bool journal_roll_back(IsamFile* f, int16_t rollback_code);
// Replays the journal (before-images) and resets it. 10430 read-only, 10180 unreadable: the
// whole journal is checked first (journal_verify) and nothing is written when it fails.
bool journal_recover(IsamFile* f);
// What the check of a journal found wrong: the rule it breaks, a line of text, and the
// journal offset of the record that breaks it.
struct JournalProblem {
    const char* rule = nullptr;
    char text[240] = {};
    uint64_t offset = 0;
};
// Reads and checks the whole journal of f (its DIA open, the pair's files open, f's row size,
// key lengths and area offsets set) without writing anything (rule J7): every record's kind,
// region, length and contents, every header image by the open's rules against the files it
// would be written to, and the state the replay would end with (rule J13). True when the
// journal can be replayed; *records (may be nullptr) is the number of records it holds.
// False with 10180 and *why when it never can; another status when a file cannot be read.
bool journal_verify(IsamFile* f, JournalProblem* why, uint32_t* records);
// What a DIA file holds (the values are those of the old 0/1/2 result).
enum class DiaKind : uint8_t {
    AREA = 0,             // a valid station area of area_size bytes
    EMPTY_JOURNAL = 1,    // the placeholder byte alone
    PENDING_JOURNAL = 2,  // anything else: a journal with records, to be replayed
};
// Classifies the DIA.
bool journal_check_file(FileRef* dia, int32_t area_size, DiaKind* kind);

// ---------------------------------------------------------------------------------------------
// Station coordination (coord.cpp): the station area of a multi-user file's DIA, over the
// network layer's locks

// The stations_* operations, station numbers and record locks (record_lock_*): isam/coord.h.
