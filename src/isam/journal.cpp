// The undo journal in the DIA file of a journalling ISAM file: byte 0 is a placeholder, then
// before-images, each written before the engine changes what it describes: header records
// (word 1000) and page records (word = item count 1..62). Replaying them in order puts the
// ISAM file back into its state before the interrupted operation.
//
// Rules of the journal. Each is cited where the code keeps it ("rule J3"); isamtool check
// names the rule that a file it finds broken breaks. "Committed" means forced to the disk by
// io_commit, which happens at once whenever file_commits_now(f) (always in network mode 0).
//
//  J1  Before-image first. A page's image is appended to the journal before the operation
//      first changes that page, once per operation: the image kept is the page as it stood
//      before the operation (journal_page). An empty page (only the transient empty root) has no
//      image: a count of 0 could not be told from another record's kind word.
//  J2  A journaled page reaches the index file only after the journal holding its image is
//      committed. A buffer carrying the journal mark commits the journal before it is written
//      or released (page_write, page_release); a commit of the journal clears every mark.
//  J3  A header is written only after its image is journaled and the journal committed: the
//      data header's before the record is written or freed, a key header's when a page is
//      first taken from or given to its free chain, at the end of the operation at the latest.
//      The image is the header at the start of the operation, entry count included; one per
//      operation and key (journal_header_journaled), so a replay ends with the header as it stood.
//  J4  A slot's chain link is journaled before it is overwritten. A page taken from a free
//      chain gets its link written into its slot when it is written back: the header record
//      carries the link to restore (the second and later pages of one operation get a record
//      of their own, journal_write_reuse), and the reused page carries the journal mark (J2). A
//      deleted record's own first 4 bytes are journaled before the chain link replaces them
//      (journal_write_delete_headers).
//  J5  The journal is cut only after everything it protects is written and committed: the
//      operation's pages, its headers, the index and data files. A journal that cannot be cut
//      is intact, and the operation is rolled back from it instead (journal_finish): an operation
//      is never reported done while its journal could still undo it at the next open.
//  J6  The clean mark last. A file without journal carries the update-in-progress mark from
//      its first change after a flush (written before anything else changes,
//      file_begin_update); the mark is cleared only after pages and headers are written and
//      the index file committed (file_flush, file_close). A file found marked is refused
//      (10010).
//  J7  Check, then replay. The whole journal is read and checked before the first byte is
//      replayed (replay without apply, then with); a damaged journal changes nothing (10180).
//      A record cut short at the end of the file ends the journal: by J1 to J4 it describes a
//      change that was not yet made. An append that fails is cut off again (a full disk may
//      have written part of it), so that no record is replayed without the one written with it.
//  J8  A replay is durable before the journal goes. The replayed images are written, the
//      descriptors read back, files an undone append lengthened are cut, data and index files
//      committed, and only then is the journal cut (journal_recover).
//  J9  A journal waits for its replay. An open that finds a journal with records replays it
//      before the file is used; a read-only open, which cannot, refuses the file (10440). A
//      journalling single-user open that finds a station area starts from an empty journal,
//      since an area mark would end every later replay early.
//  J10 The pages and headers journaled (or newly taken) in a unit are kept in a set that grows
//      as needed (10100 when no memory is left for it).
//  J11 A batch (journal_begin_batch .. journal_end_batch) is one unit: every image is the one found
//      at the batch's start (J1, J3 per batch), a data header image journaled again after a
//      record slot's link (journal_write_header), nothing written before the journal's commit
//      needs it, and the commits of J5 come once, at the batch's end. Record slots freed in a
//      batch are not reused by it (their contents are not journaled); a page freed and taken
//      again keeps its first image, no link record spoils it (page_new). Any failure rolls
//      the whole batch back (10006).
//      On a pair shared between stations a batch holds the exclusive state from its begin to
//      its end (one the batch took itself is left at its end; leaving the state ends the
//      batch), so that a station killed inside it leaves the whole batch in the journal for
//      the next station's takeover to undo.
//  J12 A record rewritten in place by a batch (isam_put_record) has its image as it stood
//      before the batch journaled (a record image, once per record and batch) and committed
//      before the rewrite reaches the data file (journal_record), so that a replay gives the
//      record back together with the keys the batch changed. Outside a batch a rewrite is one
//      write, committed at once, and needs no image.
//  J13 A journal fits its pair, or it is never replayed. Its check (journal_verify, the first
//      pass of every replay and isamtool check's look at a waiting journal) reads it whole:
//      every record of a known kind, of a region the pair has, whole items of the region's key
//      length, pages and record slots inside the files, every header image by the open's
//      rules (R1..R3, R5; slots and rows counted inside the files as they are), and the state
//      the replay would leave (the last image of each region, the file's header for the
//      others) held to them all. A record torn at the end ends the journal (J7).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "isam/internal.h"

namespace {

// The journal's end is kept in memory while this program alone writes the file (no
// multi-user state); otherwise, and after a failed write, it is asked of the file.
bool append(IsamFile* f, const uint8_t* bytes, uint32_t length) {
    uint64_t end = f->multi ? 0 : f->journal_end;
    if (end == 0 && !io_file_size(&f->dia, &end)) return false;
    if (end < DIA_FIRST_RECORD) end = DIA_FIRST_RECORD;  // the placeholder byte is always there
    f->journal_unsynced = true;
    if (!io_write_at(&f->dia, end, length, bytes)) {
        // A write cut short (a full disk) may have put the first of two records that belong
        // together (journal_write_header, journal_write_reuse): replayed without the second,
        // it would leave a header the batch never had. The journal is cut back to the records
        // written whole; the write's failure stays the status.
        IsamStatusSave failed;
        isam_save_status(&failed);
        io_write_at(&f->dia, end, 0, nullptr);
        isam_restore_status(failed);
        f->journal_end = 0;
        return false;
    }
    f->journal_end = end + length;
    return true;
}

uint64_t entry_of(int key, int32_t page) {
    return (uint64_t(uint16_t(key)) << 32 | uint32_t(page)) + 1;
}

size_t slot_of(uint64_t e, uint32_t size) {
    uint64_t h = e * 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (h >> 31)) & (size - 1);
}

bool find_entry(const IsamFile* f, int key, int32_t page) {
    if (f->journal_count == 0) return false;
    const uint64_t e = entry_of(key, page);
    for (size_t i = slot_of(e, f->journal_set_size);; i = (i + 1) & (f->journal_set_size - 1)) {
        if (f->journal_set[i] == e) return true;
        if (f->journal_set[i] == 0) return false;
    }
}

void clear_entries(IsamFile* f) {
    // A set grown by a large batch is given back; an operation's fits in the first size.
    if (f->journal_set_size > 256) {
        delete[] f->journal_set;
        f->journal_set = nullptr;
        f->journal_set_size = 0;
    } else if (f->journal_count > 0) {
        std::memset(f->journal_set, 0, sizeof(uint64_t) * f->journal_set_size);
    }
    f->journal_count = 0;
}

// One header record at rec: kind, region, the image before the change, the link to restore.
void put_header_record(uint8_t* rec, int region, const uint8_t image[HEADER_IMAGE_SIZE],
                       int32_t link) {
    put_word(rec + JOURNAL_KIND, JOURNAL_HEADER_MARK);
    put_word(rec + JOURNAL_HDR_REGION, uint16_t(region));
    std::memcpy(rec + JOURNAL_HDR_IMAGE, image, HEADER_IMAGE_SIZE);
    put_long(rec + JOURNAL_HDR_LINK, link);
}

bool add_entry(IsamFile* f, int key, int32_t page) {
    if (2 * (f->journal_count + 1) > f->journal_set_size) {  // keep it at most half full
        const uint32_t size = f->journal_set_size ? 2 * f->journal_set_size : 128;
        auto* set = new (std::nothrow) uint64_t[size]();
        if (!set) {
            IsamStatus = ISAM_NO_MEMORY_OPEN;
            return false;
        }
        for (uint32_t i = 0; i < f->journal_set_size; ++i) {
            const uint64_t e = f->journal_set[i];
            if (e == 0) continue;
            size_t j = slot_of(e, size);
            while (set[j] != 0) j = (j + 1) & (size - 1);
            set[j] = e;
        }
        delete[] f->journal_set;
        f->journal_set = set;
        f->journal_set_size = size;
    }
    const uint64_t e = entry_of(key, page);
    size_t i = slot_of(e, f->journal_set_size);
    while (f->journal_set[i] != 0) {
        if (f->journal_set[i] == e) return true;
        i = (i + 1) & (f->journal_set_size - 1);
    }
    f->journal_set[i] = e;
    ++f->journal_count;
    return true;
}

// The unit is over: its list is emptied and the marks of its pages cleared.
void end_unit(IsamFile* f) {
    page_clear_journal_marks(f);
    clear_entries(f);
    f->batch_no_reuse = false;
    f->batch_reused_count = 0;
    f->batch_rewrote = false;
}

}  // namespace

void journal_free(IsamFile* f) {
    delete[] f->journal_record_image;
    f->journal_record_image = nullptr;
    delete[] f->journal_set;
    f->journal_set = nullptr;
    f->journal_set_size = 0;
    f->journal_count = 0;
}

bool journal_in_batch(const IsamFile* f) {
    // On a shared pair a batch is held in the exclusive state (isam_begin_batch takes it).
    return f->batch_depth > 0 && f->journal && (!f->multi || f->multi->exclusive);
}

void journal_begin_operation(IsamFile* f) {
    if (!journal_in_batch(f)) clear_entries(f);
}

bool journal_in_unit(const IsamFile* f, int key, int32_t page) {
    return find_entry(f, key, page);
}

bool journal_note_new_page(IsamFile* f, int key, int32_t page) {
    return add_entry(f, key, page);
}

bool journal_header_journaled(const IsamFile* f, int key) {
    return find_entry(f, key, JOURNAL_HEADER_ENTRY);
}

bool journal_note_new_record(IsamFile* f, int32_t recno) {
    return !journal_in_batch(f) || add_entry(f, 0, recno);
}

namespace {

// The file's buffer for one record image (JOURNAL_REC_HEAD_SIZE + R bytes), made at first use;
// nullptr (10100) when no memory is left for it.
uint8_t* record_image_buffer(IsamFile* f) {
    if (!f->journal_record_image) {
        f->journal_record_image =
            new (std::nothrow) uint8_t[JOURNAL_REC_HEAD_SIZE + uint32_t(f->keys[0].slot_size)];
        if (!f->journal_record_image) IsamStatus = ISAM_NO_MEMORY_OPEN;
    }
    return f->journal_record_image;
}

}  // namespace

bool journal_record(IsamFile* f, int32_t recno) {
    if (!journal_in_batch(f)) return true;
    // Region 0's entries of the unit's set are record numbers (its header is
    // JOURNAL_HEADER_ENTRY, never a record number).
    if (find_entry(f, 0, recno)) return true;
    const uint32_t size = uint32_t(f->keys[0].slot_size);
    uint8_t* rec = record_image_buffer(f);
    if (!rec) return false;
    put_word(rec + JOURNAL_KIND, JOURNAL_RECORD_MARK);
    put_long(rec + JOURNAL_REC_NUMBER, recno);
    if (!rec_read(f, recno, rec + JOURNAL_REC_BYTES)) return false;
    if (!append(f, rec, JOURNAL_REC_HEAD_SIZE + size)) return false;
    if (!add_entry(f, 0, recno)) return false;
    f->batch_rewrote = true;
    return journal_sync(f);
}

bool journal_sync(IsamFile* f) {
    if (!f->journal || !f->journal_unsynced || !file_commits_now(f)) return true;
    return journal_commit(f);
}

bool journal_write_header(IsamFile* f, int region, const uint8_t image[HEADER_IMAGE_SIZE],
                          int32_t link) {
    if (journal_header_journaled(f, region)) {
        if (region > 0 || link == JOURNAL_NO_LINK) return true;
        // The data header again in one batch, for a record slot taken from the chain: the
        // slot's link comes back with the image before this take, and the image of the
        // batch's start is journaled again after it.
        uint8_t rec[2 * JOURNAL_HEADER_RECORD_SIZE];
        put_header_record(rec, 0, image, link);
        put_header_record(rec + JOURNAL_HEADER_RECORD_SIZE, 0, f->journal_image[0],
                          JOURNAL_NO_LINK);
        return append(f, rec, sizeof rec);
    }
    uint8_t rec[JOURNAL_HEADER_RECORD_SIZE];
    put_header_record(rec, region, image, link);
    if (!append(f, rec, sizeof rec)) return false;
    std::memcpy(f->journal_image[region], image, HEADER_IMAGE_SIZE);
    return add_entry(f, region, JOURNAL_HEADER_ENTRY);
}

// Rule J4 for a second or later page taken in one operation; the first image comes last, so
// that the replay still ends with the header as it stood before the operation (rule J3).
bool journal_write_reuse(IsamFile* f, int key, const uint8_t pre[HEADER_IMAGE_SIZE], int32_t link) {
    uint8_t rec[2 * JOURNAL_HEADER_RECORD_SIZE];
    put_header_record(rec, key, pre, link);
    put_header_record(rec + JOURNAL_HEADER_RECORD_SIZE, key, f->journal_image[key],
                      JOURNAL_NO_LINK);
    return append(f, rec, sizeof rec);
}

bool journal_write_delete_headers(IsamFile* f, int32_t recno, int32_t own,
                                  const uint8_t image[HEADER_IMAGE_SIZE]) {
    const bool again = journal_header_journaled(f, 0);
    // A record taken from the chain in this batch gets its chain link back from the record
    // of that take; its own bytes now are not what the batch found.
    for (int i = 0; again && i < f->batch_reused_count; ++i)
        if (f->batch_reused[i] == recno) own = JOURNAL_NO_LINK;
    // A record the batch added, or rewrote after journaling its image (rule J12): the record
    // of the add, or the image, gives its bytes back; a later record of its own bytes now
    // would overwrite them.
    if (journal_in_batch(f) && find_entry(f, 0, recno)) own = JOURNAL_NO_LINK;
    uint8_t rec[2 * JOURNAL_HEADER_RECORD_SIZE];
    uint8_t* p = rec;
    if (own != JOURNAL_NO_LINK) {
        // Rule J4: replayed, this record sets the chain head to own and pushes the record,
        // which writes own into its first 4 bytes; the record after it restores the header.
        put_header_record(p, 0, image, own);
        put_long(p + JOURNAL_HDR_IMAGE + HDR_FREE_HEAD, recno);
        p += JOURNAL_HEADER_RECORD_SIZE;
    }
    if (!again) {
        put_header_record(p, 0, image, JOURNAL_NO_LINK);
    } else {
        if (p == rec) return true;
        put_header_record(p, 0, f->journal_image[0], JOURNAL_NO_LINK);
    }
    p += JOURNAL_HEADER_RECORD_SIZE;
    if (!append(f, rec, uint32_t(p - rec))) return false;
    if (again) return true;
    std::memcpy(f->journal_image[0], image, HEADER_IMAGE_SIZE);
    return add_entry(f, 0, JOURNAL_HEADER_ENTRY);
}

bool journal_page(IsamFile* f, Page* image) {
    if (!f->journal) return true;
    PageBuffer* b = image->buffer;
    if (find_entry(f, b->key, b->page_no)) return true;
    // An empty page has no before-image worth keeping (and cannot be told from a header
    // record by its count word); only the transient empty root is ever in that state.
    const int count = page_count(image);
    if (count == 0) return true;
    const uint32_t items = uint32_t(count) * uint32_t(image->item_size);
    std::memcpy(g_engine.journal_buffer, image->bytes, PAGE_HEAD_SIZE + items);
    // The count word stays; the index number goes over the low half of the leftmost child,
    // which the trailer keeps whole.
    put_word(g_engine.journal_buffer + JOURNAL_PAGE_KEY, b->key);
    uint8_t* trailer = g_engine.journal_buffer + JOURNAL_PAGE_ITEMS + items;
    put_long(trailer + JOURNAL_TRAILER_PAGE_NO, b->page_no);
    put_long(trailer + JOURNAL_TRAILER_LEFTMOST, page_leftmost(image));
    if (!append(f, g_engine.journal_buffer, journal_page_record_size(items))) return false;
    if (!add_entry(f, b->key, b->page_no)) return false;
    page_set_journal_mark(b);
    return true;
}

namespace {

// Cuts the journal back to its placeholder byte.
bool cut(IsamFile* f) {
    f->journal_end = 0;
    if (!io_write_at(&f->dia, DIA_FIRST_RECORD, 0, nullptr)) return false;
    f->journal_end = f->multi ? 0 : DIA_FIRST_RECORD;
    f->journal_unsynced = true;
    return true;
}

}  // namespace

bool journal_reset(IsamFile* f) {
    end_unit(f);
    // A journal known to be empty and committed so is left alone.
    if (!f->multi && f->journal_end == DIA_FIRST_RECORD && !f->journal_unsynced) return true;
    if (!cut(f)) return false;
    if (file_commits_now(f) && !journal_commit(f)) return false;
    return true;
}

bool journal_roll_back(IsamFile* f, int16_t rollback_code) {
    io_keep_rollback_cause();
    if (!journal_recover(f)) return false;
    IsamStatus = rollback_code;
    return true;
}

bool journal_finish(IsamFile* f, bool ok, int16_t rollback_code) {
    if (ok) {
        end_unit(f);
        if (cut(f)) {
            // Cut: the operation stands even if the commit of the cut fails (its status stays).
            if (file_commits_now(f)) journal_commit(f);
            return true;
        }
        // Rule J5: the journal could not be cut and is intact: undo the operation now rather
        // than leave it to be undone by the next open after it was reported.
    }
    journal_roll_back(f, rollback_code);
    end_unit(f);
    return false;
}

bool journal_begin_batch(IsamFile* f) {
    if (f->batch_depth++ > 0 || !journal_in_batch(f)) return true;
    end_unit(f);
    return true;
}

void journal_fail_batch(IsamFile* f) {
    f->batch_depth = 0;
    journal_roll_back(f, ISAM_BATCH_ROLLED_BACK);
    end_unit(f);
}

bool journal_end_batch(IsamFile* f) {
    if (f->batch_depth == 0) return true;
    const bool unit = journal_in_batch(f);
    if (--f->batch_depth > 0 || !unit) return true;
    // Nothing journaled: nothing changed.
    if (f->journal_count == 0) {
        end_unit(f);
        return true;
    }
    // The before-images first, then the changes, then the cut: the unit's commits, of the
    // files it changed only (every change of an index changes its header's entry count).
    bool ix_changed = false;
    for (int k = 1; k <= f->key_count; ++k) ix_changed = ix_changed || f->keys[k].header_changed;
    const bool dat_changed = f->keys[0].header_changed;
    // Both files changed (the batch added or deleted a record with its keys): they are
    // committed at once, their two waits for the disk overlapping.
    const bool dat_commits = dat_changed || f->batch_rewrote;
    bool ok = journal_sync(f) && file_flush_pages_and_headers(f, false);
    if (ok && ix_changed && dat_commits)
        ok = dat_changed ? dat_flush_header_and_index(f)
                         : io_commit_pair(&f->index, &f->data, false);
    else if (ok)
        ok = (!ix_changed || ix_commit(f)) && (!dat_changed || dat_flush_header(f)) &&
             (dat_changed || !f->batch_rewrote || dat_commit(f));
    return journal_finish(f, ok, ISAM_BATCH_ROLLED_BACK);
}

bool journal_check_file(FileRef* dia, int32_t area_size, DiaKind* kind) {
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

// One pass over the journal: the check (apply false), which reads every record and writes
// nothing, or the replay itself. The check keeps the header each region would be left with.
struct Pass {
    bool apply = false;
    uint64_t data_length = 0, index_length = 0;  // the files as they stand before the replay
    int32_t rows = 0;                            // whole rows beyond row 0 in the index file
    uint64_t at = DIA_FIRST_RECORD;              // journal offset of the record being read
    uint32_t records = 0;
    bool touched[MAX_KEYS + 1] = {};
    KeyDescriptor last[MAX_KEYS + 1] = {};  // each region's header as its last image leaves it
    JournalProblem* why = nullptr;
};

bool bad_journal(Pass& p, const char* rule, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Rule J13: what the check found; the journal is refused whole (10180).
bool bad_journal(Pass& p, const char* rule, const char* fmt, ...) {
    if (p.why != nullptr) {
        p.why->rule = rule;
        p.why->offset = p.at;
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(p.why->text, sizeof p.why->text, fmt, ap);
        va_end(ap);
    }
    IsamStatus = ISAM_JOURNAL_INVALID;
    return false;
}

// Reads exactly n bytes at the journal's position; a short read is the end of the journal
// (rule J7: a record torn by a crash while it was appended describes a change not yet made).
bool read_part(IsamFile* f, void* buffer, uint32_t n) {
    return io_read_exact(&f->dia, buffer, n);
}

const char* region_name(int region, char* buffer, size_t size) {
    if (region == 0)
        std::snprintf(buffer, size, "the data file");
    else
        std::snprintf(buffer, size, "key %d", region);
    return buffer;
}

// The fields of a 26-byte header image (as header_image makes it) in descriptor d.
void descriptor_from_image(int region, const uint8_t* image, KeyDescriptor* d) {
    d->free_head = get_long(image + HDR_FREE_HEAD);
    d->free_count = get_long(image + HDR_FREE_COUNT);
    d->slots_used = get_long(image + HDR_SLOTS_USED);
    d->slot_size = get_long(image + HDR_SLOT_SIZE);
    if (region > 0) {
        d->root = get_long(image + KEY_HDR_ROOT);
        d->duplicates = image[KEY_HDR_DUPLICATES];
        d->entries = get_long(image + KEY_HDR_ENTRIES);
    }
}

bool apply_header(IsamFile* f, Pass& p) {
    // The kind word is read already; the rest of the record lands at its own offsets.
    uint8_t rec[JOURNAL_HEADER_RECORD_SIZE];
    if (!read_part(f, rec + JOURNAL_KIND_SIZE, JOURNAL_HEADER_RECORD_SIZE - JOURNAL_KIND_SIZE))
        return false;
    const int region = get_word(rec + JOURNAL_HDR_REGION);
    const uint8_t* image = rec + JOURNAL_HDR_IMAGE;
    const int32_t link = get_long(rec + JOURNAL_HDR_LINK);
    if (region > f->key_count)
        return bad_journal(p, "J13", "a header record for key %d, but the pair has %d keys", region,
                           f->key_count);
    char name[16];
    region_name(region, name, sizeof name);
    // The image by the open's rules, against the files it would be written to as they are
    // (records and rows past its counts are cut by the replay's end).
    KeyDescriptor d = f->keys[region];
    descriptor_from_image(region, image, &d);
    if (region == 0 && d.slot_size != f->keys[0].slot_size)
        return bad_journal(p, "J13",
                           "a header record for the data file with a record length of %d, "
                           "the pair's is %d",
                           d.slot_size, f->keys[0].slot_size);
    if (region == 0 && get_long(image + DATA_HDR_KEY_COUNT) != f->key_count)
        return bad_journal(p, "J13",
                           "a header record for the data file naming %d keys, the pair has %d",
                           get_long(image + DATA_HDR_KEY_COUNT), f->key_count);
    HeaderProblem hp;
    if (header_check_region(f, region, d, p.data_length, p.index_length, false, &hp) != ISAM_OK)
        return bad_journal(p, hp.rule, "a header image of %s that does not fit the pair: %s", name,
                           hp.text);
    // The link is written back into the slot named by the image's chain head (a chain link,
    // or the first 4 bytes of a deleted record, which may hold any value).
    if (link != JOURNAL_NO_LINK && d.free_head == -1)
        return bad_journal(p, "J13", "a header record for %s gives a chain link back to no slot",
                           name);
    p.last[region] = d;
    p.touched[region] = true;
    if (!p.apply) return true;
    KeyDescriptor& live = f->keys[region];
    if (link != JOURNAL_NO_LINK) {
        live.free_head = link;
        if (!dat_free_slot(f, region, d.free_head)) return false;
    }
    live.free_head = d.free_head;
    live.free_count = d.free_count;
    live.slots_used = d.slots_used;
    if (region > 0) {
        live.root = d.root;
        live.duplicates = d.duplicates;
        // The image is the state before the operation, entry count included: an operation
        // interrupted after it wrote its header must not leave the new count behind.
        live.entries = d.entries;
        live.position_valid = false;
        live.depth = NO_POSITION;
    }
    if (!header_write(f, region, 0)) return false;
    live.header_changed = false;
    return true;
}

// A record image: the record's bytes written back into its slot. The slot must lie inside
// the data file (an append the batch made is cut by the replay's end).
bool apply_record(IsamFile* f, Pass& p) {
    uint8_t* rec = record_image_buffer(f);
    if (!rec) return false;
    if (!read_part(f, rec + JOURNAL_REC_NUMBER, JOURNAL_REC_BYTES - JOURNAL_REC_NUMBER))
        return false;
    const int32_t recno = get_long(rec + JOURNAL_REC_NUMBER);
    const uint32_t size = uint32_t(f->keys[0].slot_size);
    if (recno < 1 || slot_offset(f, 0, recno) + size > p.data_length)
        return bad_journal(p, "J13", "the image of record %d, outside the data file of %llu bytes",
                           recno, (unsigned long long)p.data_length);
    if (!read_part(f, rec + JOURNAL_REC_BYTES, size)) return false;
    if (!p.apply) return true;
    return io_write_at(&f->data, slot_offset(f, 0, recno), size, rec + JOURNAL_REC_BYTES);
}

bool apply_page(IsamFile* f, Pass& p, uint16_t count, uint64_t* size) {
    // The kind word (the count) is read already; the record is read in two parts, both to
    // their own offsets: index number (and the 2 bytes not interpreted), then items and
    // trailer. The page is then rebuilt in place as stored.
    uint8_t* stored = g_engine.journal_buffer;
    if (!read_part(f, stored + JOURNAL_PAGE_KEY, JOURNAL_PAGE_ITEMS - JOURNAL_PAGE_KEY))
        return false;
    const int key = get_word(stored + JOURNAL_PAGE_KEY);
    if (key < 1 || key > f->key_count)
        return bad_journal(p, "J13", "a page record for key %d, but the pair has %d keys", key,
                           f->key_count);
    const int length = f->keys[key].key_length;
    const uint32_t items = uint32_t(count) * uint32_t(item_size_for(length));
    if (!read_part(f, stored + JOURNAL_PAGE_ITEMS, items + JOURNAL_TRAILER_SIZE)) return false;
    *size = journal_page_record_size(items);
    const uint8_t* trailer = stored + JOURNAL_PAGE_ITEMS + items;
    const int32_t page_no = get_long(trailer + JOURNAL_TRAILER_PAGE_NO);
    const int32_t leftmost = get_long(trailer + JOURNAL_TRAILER_LEFTMOST);
    if (page_no < 1 || page_no > p.rows)
        return bad_journal(p, "J13",
                           "a page record for page %d of key %d, outside the %d rows of the "
                           "index file",
                           page_no, key, p.rows);
    if (!items_well_formed(stored + JOURNAL_PAGE_ITEMS, count, length))
        return bad_journal(p, "J13",
                           "a page record for page %d of key %d with an item whose key "
                           "length is not %d",
                           page_no, key, length);
    if (!p.apply) return true;
    put_word(stored + PAGE_ITEM_COUNT, count);
    put_long(stored + PAGE_LEFTMOST, leftmost);
    return io_write_at(&f->index, slot_offset(f, key, page_no), PAGE_HEAD_SIZE + items, stored);
}

// After a replay: every descriptor is read again from its header, which now holds the state
// before the interrupted operation (rule J3: a header is only ever written after its image
// was journaled), and files that a rolled-back append left longer than their headers say are
// cut (rule J8).
bool resync_and_trim(IsamFile* f) {
    f->record_chain_checked = false;  // the chain is the replayed one
    for (int k = 0; k <= f->key_count; ++k) {
        KeyDescriptor& d = f->keys[k];
        if (!header_read(f, k, nullptr)) return false;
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

// The files' lengths before the replay, and the whole rows the index file holds.
bool measure(IsamFile* f, Pass& p) {
    if (!io_file_size(&f->data, &p.data_length)) return false;
    if (f->key_count > 0) {
        if (!io_file_size(&f->index, &p.index_length)) return false;
        const uint64_t r = p.index_length / uint32_t(f->row_size);
        p.rows = r > 0 ? int32_t(std::min<uint64_t>(r - 1, INT32_MAX)) : 0;
    }
    return true;
}

// One pass over the journal: true when the area mark or the end of the file (or a torn last
// record) ended it; false otherwise on a failure. Without apply the records are only read and
// checked, so that a damaged journal changes nothing (rule J7).
bool replay(IsamFile* f, Pass& p) {
    IsamStatus = ISAM_OK;
    if (!io_seek(&f->dia, DIA_FIRST_RECORD))
        return bad_journal(p, "J13", "the journal cannot be read (status %d)", int(IsamStatus));
    p.at = DIA_FIRST_RECORD;
    p.records = 0;
    for (;;) {
        uint8_t w[JOURNAL_KIND_SIZE];
        bool ok;
        uint64_t size = 0;
        if (!read_part(f, w, JOURNAL_KIND_SIZE)) {
            ok = false;
        } else {
            const uint16_t word = get_word(w);
            if (word == AREA_MARK) return true;
            if (word == JOURNAL_HEADER_MARK) {
                ok = apply_header(f, p);
                size = JOURNAL_HEADER_RECORD_SIZE;
            } else if (word == JOURNAL_RECORD_MARK) {
                ok = apply_record(f, p);
                size = JOURNAL_REC_HEAD_SIZE + uint64_t(uint32_t(f->keys[0].slot_size));
            } else if (word >= 1 && word <= PAGE_ITEMS) {
                ok = apply_page(f, p, word, &size);
            } else {
                return bad_journal(p, "J13",
                                   "a record of kind %u, none of 1..62 (a page), 1000 (a "
                                   "header), 2000 (the area mark) or 3000 (a record image)",
                                   word);
            }
        }
        if (!ok) {
            if (IsamStatus == ISAM_SHORT_READ) {
                IsamStatus = ISAM_OK;
                return true;  // the end, or a record torn by the crash
            }
            if (IsamStatus != ISAM_JOURNAL_INVALID && !p.apply)
                return bad_journal(p, "J13", "the journal or its pair cannot be read (status %d)",
                                   int(IsamStatus));
            return false;
        }
        p.at += size;
        ++p.records;
    }
}

// Rule J13, the whole of it: the state the replay would leave holds by the open's rules
// (slots and rows past the counts are allowed: the replay cuts them). Regions no record names
// keep the header they have in their file now.
bool check_last_state(IsamFile* f, Pass& p) {
    KeyDescriptor keys[MAX_KEYS + 1];
    for (int k = 0; k <= f->key_count; ++k) {
        keys[k] = f->keys[k];
        if (p.touched[k]) {
            keys[k] = p.last[k];
            continue;
        }
        uint8_t image[HEADER_IMAGE_SIZE] = {};
        const bool read = k == 0 ? io_read_at(&f->data, 0, DATA_HEADER_SIZE, image)
                                 : io_read_at(&f->index, uint32_t(f->keys[k].area_offset),
                                              KEY_HEADER_SIZE, image);
        if (!read)
            return bad_journal(p, "J13", "the pair's headers cannot be read (status %d)",
                               int(IsamStatus));
        descriptor_from_image(k, image, &keys[k]);
    }
    HeaderProblem hp;
    if (header_check_fit(f, keys, p.data_length, p.index_length, FileFit::AT_LEAST, &hp) != ISAM_OK)
        return bad_journal(p, hp.rule, "the replay would leave %s", hp.text);
    return true;
}

}  // namespace

bool journal_verify(IsamFile* f, JournalProblem* why, uint32_t* records) {
    Pass p;
    p.why = why;
    if (!measure(f, p))
        return bad_journal(p, "J13", "the pair's files cannot be measured (status %d)",
                           int(IsamStatus));
    if (!replay(f, p) || !check_last_state(f, p)) return false;
    if (records != nullptr) *records = p.records;
    return true;
}

bool journal_recover(IsamFile* f) {
    if (f->read_only) {
        IsamStatus = ISAM_ROLLBACK_READ_ONLY;
        return false;
    }
    page_drop_file(f);
    // Rule J7: the whole journal is checked first; a journal that fails changes nothing.
    JournalProblem why;
    if (!journal_verify(f, &why, nullptr)) {
        IsamStatus = ISAM_JOURNAL_INVALID;
        return false;
    }
    // The journal can be written (the placeholder byte), or nothing is replayed.
    const uint8_t placeholder = 0;
    if (!io_write_at(&f->dia, DIA_PLACEHOLDER, DIA_FIRST_RECORD, &placeholder)) {
        IsamStatus = ISAM_JOURNAL_INVALID;
        return false;
    }
    Pass p;
    p.apply = true;
    if (!measure(f, p) || !replay(f, p)) {
        IsamStatus = ISAM_JOURNAL_INVALID;
        return false;
    }
    IsamStatus = ISAM_OK;
    // Rule J8: the replayed images reach the disk before the journal that holds them is cut.
    if (!resync_and_trim(f)) {
        IsamStatus = ISAM_JOURNAL_INVALID;
        return false;
    }
    if (file_commits_now(f)) {
        if (!dat_flush_header(f) || (f->key_count > 0 && !ix_commit(f))) {
            IsamStatus = ISAM_JOURNAL_INVALID;
            return false;
        }
    }
    if (!journal_reset(f)) {
        IsamStatus = ISAM_JOURNAL_INVALID;
        return false;
    }
    return true;
}
