// The undo journal in the DIA file of a journalling ISAM file: byte 0 is a placeholder, then
// before-images, each written before the engine changes what it describes: header records
// (word 1000) and page records (word = item count 1..62). Replaying them in order puts the
// ISAM file back into its state before the interrupted operation.
//
// Rules of the journal. Each is cited where the code keeps it ("rule J3"); isamtool check
// names the rule that a file it finds broken breaks. "Committed" means forced to the disk by
// io_commit, which happens at once whenever blk_commits_now(f) (always in network mode 0).
//
//  J1  Before-image first. A page's image is appended to the journal before the operation
//      first changes that page, once per operation: the image kept is the page as it stood
//      before the operation (jrn_page). An empty page (only the transient empty root) has no
//      image: a count of 0 could not be told from another record's kind word.
//  J2  A journaled page reaches the index file only after the journal holding its image is
//      committed. A buffer carrying the journal mark commits the journal before it is written
//      or released (page_write, page_release); a commit of the journal clears every mark.
//  J3  A header is written only after its image is journaled and the journal committed: the
//      data header's before the record is written or freed, a key header's when a page is
//      first taken from or given to its free chain, at the end of the operation at the latest.
//      The image is the header at the start of the operation, entry count included; one per
//      operation and key (jrn_header_journaled), so a replay ends with the header as it stood.
//  J4  A slot's chain link is journaled before it is overwritten. A page taken from a free
//      chain gets its link written into its slot when it is written back: the header record
//      carries the link to restore (the second and later pages of one operation get a record
//      of their own, jrn_write_reuse), and the reused page carries the journal mark (J2). A
//      deleted record's own first 4 bytes are journaled before the chain link replaces them
//      (jrn_write_delete_headers).
//  J5  The journal is cut only after everything it protects is written and committed: the
//      operation's pages, its headers, the index and data files. A journal that cannot be cut
//      is intact, and the operation is rolled back from it instead (jrn_finish): an operation
//      is never reported done while its journal could still undo it at the next open.
//  J6  The clean mark last. A file without journal carries the update-in-progress mark from
//      its first change after a flush (written before anything else changes,
//      blk_begin_update); the mark is cleared only after pages and headers are written and
//      the index file committed (blk_flush_file, blk_close). A file found marked is refused
//      (10010).
//  J7  Check, then replay. The whole journal is read and checked before the first byte is
//      replayed (replay without apply, then with); a damaged journal changes nothing (10180).
//      A record cut short at the end of the file ends the journal: by J1 to J4 it describes a
//      change that was not yet made.
//  J8  A replay is durable before the journal goes. The replayed images are written, the
//      descriptors read back, files an undone append lengthened are cut, data and index files
//      committed, and only then is the journal cut (jrn_recover).
//  J9  A journal waits for its replay. An open that finds a journal with records replays it
//      before the file is used; a read-only open, which cannot, refuses the file (10440). A
//      journalling single-user open that finds a station area starts from an empty journal,
//      since an area mark would end every later replay early.
//  J10 An operation journals at most JOURNAL_LIST_SIZE (64) pages and headers (3 per level of
//      an 8-level path and the header fit with room to spare); more fails it with 10180.
#include <algorithm>
#include <cstring>

#include "isam/internal.h"

namespace {

uint8_t g_record[MAX_PAGE_SIZE + 16];  // one journal record being written or read

bool append(IsamFile* f, const uint8_t* bytes, uint32_t length) {
    uint64_t end = 0;
    if (!io_file_size(&f->dia, &end)) return false;
    if (end < DIA_FIRST_RECORD) end = DIA_FIRST_RECORD;  // the placeholder byte is always there
    return io_write_at(&f->dia, end, length, bytes);
}

int find_entry(const IsamFile* f, int key, int32_t page) {
    for (int i = 0; i < f->jrn_count; ++i)
        if (f->jrn_key[i] == key && f->jrn_page[i] == page) return i;
    return -1;
}

// One header record at rec: kind, region, the image before the change, the link to restore.
void put_header_record(uint8_t* rec, int region, const uint8_t image[HEADER_IMAGE_SIZE],
                       int32_t link) {
    put_word(rec + JRN_KIND, JOURNAL_HEADER_MARK);
    put_word(rec + JRN_HDR_REGION, uint16_t(region));
    std::memcpy(rec + JRN_HDR_IMAGE, image, HEADER_IMAGE_SIZE);
    put_long(rec + JRN_HDR_LINK, link);
}

bool add_entry(IsamFile* f, int key, int32_t page) {
    if (f->jrn_count >= JOURNAL_LIST_SIZE) {  // rule J10
        IsamStatus = ISAM_JOURNAL_INVALID;
        return false;
    }
    f->jrn_key[f->jrn_count] = uint16_t(key);
    f->jrn_page[f->jrn_count] = page;
    ++f->jrn_count;
    return true;
}

}  // namespace

void jrn_begin_operation(IsamFile* f) {
    f->jrn_count = 0;
}

bool jrn_header_journaled(const IsamFile* f, int key) {
    return find_entry(f, key, JOURNAL_HEADER_ENTRY) >= 0;
}

bool jrn_write_header(IsamFile* f, int region, const uint8_t image[HEADER_IMAGE_SIZE],
                      int32_t link) {
    if (region > 0 && jrn_header_journaled(f, region)) return true;  // rule J3: the first image
    uint8_t rec[JOURNAL_HEADER_RECORD_SIZE];
    put_header_record(rec, region, image, link);
    if (!append(f, rec, sizeof rec)) return false;
    if (region > 0) {
        std::memcpy(f->jrn_image, image, HEADER_IMAGE_SIZE);
        return add_entry(f, region, JOURNAL_HEADER_ENTRY);
    }
    return true;
}

// Rule J4 for a second or later page taken in one operation; the first image comes last, so
// that the replay still ends with the header as it stood before the operation (rule J3).
bool jrn_write_reuse(IsamFile* f, int key, const uint8_t pre[HEADER_IMAGE_SIZE], int32_t link) {
    uint8_t rec[2 * JOURNAL_HEADER_RECORD_SIZE];
    put_header_record(rec, key, pre, link);
    put_header_record(rec + JOURNAL_HEADER_RECORD_SIZE, key, f->jrn_image, JOURNAL_NO_LINK);
    return append(f, rec, sizeof rec);
}

bool jrn_write_delete_headers(IsamFile* f, int32_t recno, int32_t own,
                              const uint8_t image[HEADER_IMAGE_SIZE]) {
    uint8_t rec[2 * JOURNAL_HEADER_RECORD_SIZE];
    uint8_t* p = rec;
    if (own != JOURNAL_NO_LINK) {
        // Rule J4: replayed, this record sets the chain head to own and pushes the record,
        // which writes own into its first 4 bytes; the record after it restores the header.
        put_header_record(p, 0, image, own);
        put_long(p + JRN_HDR_IMAGE + HDR_FREE_HEAD, recno);
        p += JOURNAL_HEADER_RECORD_SIZE;
    }
    put_header_record(p, 0, image, JOURNAL_NO_LINK);
    p += JOURNAL_HEADER_RECORD_SIZE;
    return append(f, rec, uint32_t(p - rec));
}

bool jrn_page(IsamFile* f, Page* image) {
    if (!f->journal) return true;
    PageBuffer* b = image->buffer;
    if (find_entry(f, b->key, b->page_no) >= 0) return true;  // rule J1: once per operation
    // Rule J1: an empty page has no before-image worth keeping (and cannot be told from a
    // header record by its count word); only the transient empty root is ever in that state.
    if (image->count == 0) return true;
    const int length = f->keys[b->key].key_length;
    page_pack_items(*image, length, g_record);
    const uint32_t items = uint32_t(image->count) * uint32_t(item_size_for(length));
    // The count word stays; the index number goes over the low half of the leftmost child,
    // which the trailer keeps whole.
    put_word(g_record + JRN_PAGE_KEY, b->key);
    uint8_t* trailer = g_record + JRN_PAGE_ITEMS + items;
    put_long(trailer + JRN_TRAILER_PAGE_NO, b->page_no);
    put_long(trailer + JRN_TRAILER_LEFTMOST, image->leftmost);
    if (!append(f, g_record, journal_page_record_size(items))) return false;
    if (!add_entry(f, b->key, b->page_no)) return false;
    b->journal_mark = true;  // rule J2: not written before the journal is committed
    return true;
}

bool jrn_reset(IsamFile* f) {
    page_clear_journal_marks();
    f->jrn_count = 0;
    // Cut back to the placeholder.
    if (!io_write_at(&f->dia, DIA_FIRST_RECORD, 0, nullptr)) return false;
    if (blk_commits_now(f) && !jrn_commit(f, true)) return false;
    return true;
}

bool jrn_finish(IsamFile* f, bool ok, int16_t rollback_code) {
    if (ok) {
        page_clear_journal_marks();
        f->jrn_count = 0;
        // Rule J5: the caller wrote and committed what the journal protects.
        if (io_write_at(&f->dia, DIA_FIRST_RECORD, 0, nullptr)) {
            // Cut: the operation stands even if the commit of the cut fails (its status stays).
            if (blk_commits_now(f)) jrn_commit(f, true);
            return true;
        }
        // Rule J5: the journal could not be cut and is intact: undo the operation now rather
        // than leave it to be undone by the next open after it was reported.
    }
    if (jrn_recover(f)) IsamStatus = rollback_code;
    page_clear_journal_marks();
    return false;
}

bool jrn_check_file(IsamFile* /*f*/, FileRef* dia, int32_t area_size, DiaKind* kind) {
    uint64_t size = 0;
    if (!io_file_size(dia, &size)) return false;
    if (size == DIA_FIRST_RECORD) {
        *kind = DiaKind::EMPTY_JOURNAL;
        return true;
    }
    if (size == uint64_t(area_size)) {
        uint8_t w[2];
        if (!io_read_at(dia, DIA_AREA_MARK, 2, w)) return false;
        if (get_word(w) == AREA_MARK) {
            *kind = DiaKind::AREA;
            return true;
        }
    }
    *kind = DiaKind::PENDING_JOURNAL;
    return true;
}

namespace {

// Reads exactly n bytes at the journal's position; a short read is the end of the journal
// (rule J7: a record torn by a crash while it was appended describes a change not yet made).
bool read_part(IsamFile* f, void* buffer, uint32_t n) {
    return io_read_exact(&f->dia, buffer, n);
}

bool bad_journal() {
    IsamStatus = ISAM_JOURNAL_INVALID;
    return false;
}

bool apply_header(IsamFile* f, bool apply, bool* restored) {
    // The kind word is read already; the rest of the record lands at its own offsets.
    uint8_t rec[JOURNAL_HEADER_RECORD_SIZE];
    if (!read_part(f, rec + JRN_KIND_SIZE, JOURNAL_HEADER_RECORD_SIZE - JRN_KIND_SIZE))
        return false;
    const int region = get_word(rec + JRN_HDR_REGION);
    const uint8_t* image = rec + JRN_HDR_IMAGE;
    const int32_t link = get_long(rec + JRN_HDR_LINK);
    if (region > f->key_count) return bad_journal();
    KeyDescriptor& d = f->keys[region];
    const int32_t head = get_long(image + HDR_FREE_HEAD);
    const int32_t count = get_long(image + HDR_FREE_COUNT);
    const int32_t used = get_long(image + HDR_SLOTS_USED);
    if (get_long(image + HDR_SLOT_SIZE) != d.slot_size || used < 0 || count < 0 || count > used ||
        (head != -1 && (head < 1 || head > used)))
        return bad_journal();
    if (region == 0 && get_long(image + DATA_HDR_KEY_COUNT) != f->key_count) return bad_journal();
    if (region > 0 && (get_long(image + KEY_HDR_ROOT) < 0 || get_long(image + KEY_HDR_ROOT) > used))
        return bad_journal();
    // The link is written back into the slot named by the image's chain head (a chain link,
    // or the first 4 bytes of a deleted record, which may hold any value).
    if (link != JOURNAL_NO_LINK && head == -1) return bad_journal();
    if (!apply) return true;
    if (link != JOURNAL_NO_LINK) {
        d.free_head = link;
        if (!dat_free_slot(f, region, head)) return false;
    }
    d.free_head = head;
    d.free_count = count;
    d.slots_used = used;
    if (region > 0) {
        d.root = get_long(image + KEY_HDR_ROOT);
        d.duplicates = image[KEY_HDR_DUPLICATES];
        // The image is the state before the operation, entry count included: an operation
        // interrupted after it wrote its header must not leave the new count behind.
        d.entries = get_long(image + KEY_HDR_ENTRIES);
        d.position_valid = false;
        d.depth = NO_POSITION;
    }
    if (!blk_write_header(f, region, 0)) return false;
    d.header_changed = false;
    restored[region] = true;
    return true;
}

bool apply_page(IsamFile* f, bool apply, uint16_t count, int32_t rows) {
    // The kind word (the count) is read already; the record is read in two parts, both to
    // their own offsets: index number (and the 2 bytes not interpreted), then items and
    // trailer. The page is then rebuilt in place as stored.
    uint8_t* stored = g_record;
    if (!read_part(f, stored + JRN_PAGE_KEY, JRN_PAGE_ITEMS - JRN_PAGE_KEY)) return false;
    const int key = get_word(stored + JRN_PAGE_KEY);
    if (key < 1 || key > f->key_count) return bad_journal();
    const int length = f->keys[key].key_length;
    const uint32_t items = uint32_t(count) * uint32_t(item_size_for(length));
    if (!read_part(f, stored + JRN_PAGE_ITEMS, items + JRN_TRAILER_SIZE)) return false;
    const uint8_t* trailer = stored + JRN_PAGE_ITEMS + items;
    const int32_t page_no = get_long(trailer + JRN_TRAILER_PAGE_NO);
    const int32_t leftmost = get_long(trailer + JRN_TRAILER_LEFTMOST);
    if (page_no < 1 || page_no > rows) return bad_journal();
    for (uint32_t i = 0; i < count; ++i)
        if (stored[JRN_PAGE_ITEMS + i * uint32_t(item_size_for(length)) + ITEM_KEY_LENGTH] !=
            length)
            return bad_journal();
    if (!apply) return true;
    put_word(stored + PAGE_ITEM_COUNT, count);
    put_long(stored + PAGE_LEFTMOST, leftmost);
    return io_write_at(&f->index, slot_offset(f, key, page_no), PAGE_HEAD_SIZE + items, stored);
}

// After a replay: every descriptor is read again from its header, which now holds the state
// before the interrupted operation (rule J3: a header is only ever written after its image
// was journaled), and files that a rolled-back append left longer than their headers say are
// cut (rule J8).
bool resync_and_trim(IsamFile* f) {
    for (int k = 0; k <= f->key_count; ++k) {
        KeyDescriptor& d = f->keys[k];
        if (!blk_read_header(f, k, nullptr)) return false;
        d.header_changed = false;
        d.last_slot_reused = false;
        d.position_valid = false;
        d.depth = NO_POSITION;
    }
    uint64_t size = 0;
    const uint64_t want_dat =
        (uint64_t(uint32_t(f->keys[0].slots_used)) + 1) * uint32_t(f->keys[0].slot_size);
    if (!io_file_size(&f->data, &size)) return false;
    if (size > want_dat && !io_write_at(&f->data, want_dat, 0, nullptr)) return false;
    if (f->key_count > 0) {
        int32_t rows = 0;
        for (int k = 1; k <= f->key_count; ++k) rows = std::max(rows, f->keys[k].slots_used);
        const uint64_t want = (uint64_t(uint32_t(rows)) + 1) * uint32_t(f->row_size);
        if (!io_file_size(&f->index, &size)) return false;
        if (size > want && !io_write_at(&f->index, want, 0, nullptr)) return false;
        f->row_count = rows;
    }
    return true;
}

// One pass over the journal: true when the area mark ended it; false with *at_end when the
// end of the file (or a torn last record) ended it; false otherwise on a failure. Without
// apply the records are only read and checked, so that a damaged journal changes nothing
// (rule J7).
bool replay(IsamFile* f, bool apply, bool* at_end, bool* restored) {
    IsamStatus = ISAM_OK;
    if (!io_seek(&f->dia, DIA_FIRST_RECORD)) return bad_journal();
    int32_t rows = 0;
    if (f->key_count > 0) {
        uint64_t size = 0;
        if (!io_file_size(&f->index, &size)) return bad_journal();
        uint64_t r = size / uint32_t(f->row_size);
        rows = r > 0 ? int32_t(std::min<uint64_t>(r - 1, INT32_MAX)) : 0;
    }
    for (;;) {
        uint8_t w[JRN_KIND_SIZE];
        if (!read_part(f, w, JRN_KIND_SIZE)) {
            *at_end = IsamStatus == ISAM_SHORT_READ;
            return false;
        }
        const uint16_t word = get_word(w);
        bool ok;
        if (word == AREA_MARK) {
            *at_end = false;
            return true;
        } else if (word == JOURNAL_HEADER_MARK) {
            ok = apply_header(f, apply, restored);
        } else if (word >= 1 && word <= PAGE_ITEMS) {
            ok = apply_page(f, apply, word, rows);
        } else {
            return bad_journal();
        }
        if (!ok) {
            *at_end = IsamStatus == ISAM_SHORT_READ;
            return false;
        }
    }
}

}  // namespace

bool jrn_recover(IsamFile* f) {
    if (f->read_only) {
        IsamStatus = ISAM_ROLLBACK_READ_ONLY;
        return false;
    }
    page_drop_file(f);
    bool at_end = false;
    bool restored[MAX_KEYS + 1] = {};
    bool ok = replay(f, false, &at_end, restored);  // rule J7: check first
    if (ok || at_end) {
        // The journal can be written (the placeholder byte), or nothing is replayed.
        const uint8_t placeholder = 0;
        if (!io_write_at(&f->dia, DIA_PLACEHOLDER, DIA_FIRST_RECORD, &placeholder)) {
            IsamStatus = ISAM_JOURNAL_INVALID;
            return false;
        }
        ok = replay(f, true, &at_end, restored);
    }
    if (!ok && !at_end) {
        IsamStatus = ISAM_JOURNAL_INVALID;
        return false;
    }
    IsamStatus = ISAM_OK;
    // Rule J8: the replayed images reach the disk before the journal that holds them is cut.
    if (!resync_and_trim(f)) {
        IsamStatus = ISAM_JOURNAL_INVALID;
        return false;
    }
    if (blk_commits_now(f)) {
        if (!dat_flush_header(f) || (f->key_count > 0 && !ix_commit(f))) {
            IsamStatus = ISAM_JOURNAL_INVALID;
            return false;
        }
    }
    if (!jrn_reset(f)) {
        IsamStatus = ISAM_JOURNAL_INVALID;
        return false;
    }
    return true;
}
