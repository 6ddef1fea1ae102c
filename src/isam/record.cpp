// Record storage and the slot allocator. A region is the data file (0) or one key's pages
// (1..K); each keeps a last-in-first-out chain of freed slots whose link is the first 4 bytes
// of the slot.
//
// Rules of the stored files (beside the journal's J1..J10 in journal.cpp and the B-tree's
// B1..B10 in btree_change.cpp). Each is cited where the code keeps it; isamtool check names
// the rule that a file it finds broken breaks.
//
//  R1  Headers. The data header names 0..10 indexes and a record length of at least 22; each
//      index header's page size is 62 * (L + 9) + 6 with L in 1..30; no count is negative.
//  R2  Slots. Slot n of the data file (record n) lies at n * R; the file is exactly
//      (slots in use + 1) * R bytes. Only a pair marked changed and not closed (rule J6), or
//      one a station is changing while a reader without coordination opens it, may hold
//      whole or partial slots past the count; never fewer. Every open holds the headers to
//      the files before it writes anything (header_check_fit), and refuses a pair that breaks
//      R1, R2, R3's ranges or R5 with the damaged-file status (10170).
//  R3  Free chains. The freed slots of a region form one chain, last in first out, linked
//      through their first 4 bytes (SLOT_FREE_LINK) and ended by -1; it holds exactly the
//      header's free count, each slot within 1..slots in use and none twice. A head or link
//      outside that range is a damaged chain (10170) and nothing is taken from it; so is a
//      record chain with a slot that a key names (rule R4), found before the first record
//      slot is taken from it (dat_check_record_chain, chain.cpp).
//  R4  Live references. Every key entry refers to a live record: one within 1..slots in use
//      and not on the free chain.
//  R5  Rows. The index file holds whole rows of S = P_1 + ... + P_K bytes, row 0 holding the
//      index headers, and at least as many rows beyond it as the key using the most pages;
//      a new page past the rows present appends one zero row. Each key's root is 0 or one of
//      its pages.
//  R6  Keyed index (the caller's rule, not the format's). A caller that keeps one index
//      naming every record (ALLFILES: key 1, the file name) has every live record named by
//      an entry of it: a record without its keys is one a killed change left behind. The
//      engine cannot know it; isamtool check --keyed N and wcinstall --check hold a pair to
//      it.
#include "isam/internal.h"

namespace {

FileRef* region_file(IsamFile* f, int region) {
    return region == 0 ? &f->data : &f->index;
}

bool in_slots(const KeyDescriptor& d, int32_t n) {
    return n >= 1 && n <= d.slots_used;
}

bool read_link(IsamFile* f, int region, int32_t slot, int32_t* link) {
    uint8_t b[SLOT_FREE_LINK_SIZE];
    if (!io_read_at(region_file(f, region), slot_offset(f, region, slot) + SLOT_FREE_LINK,
                    SLOT_FREE_LINK_SIZE, b))
        return false;
    *link = get_long(b);
    return true;
}

}  // namespace

namespace {

// In a batch, record slots freed in it stay free to its end (their contents are not in the
// journal), and so do slots on the chain once 8 were taken in it.
bool batch_appends(const IsamFile* f, int region) {
    return region == 0 && journal_in_batch(f) && f->batch_no_reuse;
}

}  // namespace

bool dat_alloc_slot(IsamFile* f, int region, int32_t* slot) {
    KeyDescriptor& d = f->keys[region];
    d.header_changed = true;
    if (d.free_head == -1 || batch_appends(f, region)) {
        // No slot number left, or a count below 0: the header is damaged, and nothing may be
        // written at the position it would give (rule R2).
        if (d.slots_used < 0 || d.slots_used == INT32_MAX) {
            IsamStatus = ISAM_FREE_CHAIN_DAMAGED;
            return false;
        }
        d.last_slot_reused = false;
        d.slots_used += 1;
        if (region != 0 && d.slots_used > f->row_count) {  // rule R5: one zero row more
            uint64_t at = (uint64_t(uint32_t(f->row_count)) + 1) * uint32_t(f->row_size);
            if (!io_zero_fill_at(&f->index, at, uint32_t(f->row_size))) {
                d.slots_used -= 1;
                // Cut a partly written row off again (what this reports is of no interest).
                IsamStatusSave saved;
                isam_save_status(&saved);
                io_write_at(&f->index, at, 0, nullptr);
                isam_restore_status(saved);
                return false;
            }
            f->row_count += 1;
        }
        *slot = d.slots_used;
        return true;
    }
    if (!in_slots(d, d.free_head)) {  // rule R3
        IsamStatus = ISAM_FREE_CHAIN_DAMAGED;
        return false;
    }
    // Rules R3 and R4: a head that is not a free slot is never taken.
    if (region == 0 && !f->record_chain_checked && !dat_check_record_chain(f)) return false;
    int32_t link = 0;
    if (!read_link(f, region, d.free_head, &link)) return false;
    if (link != -1 && !in_slots(d, link)) {
        IsamStatus = ISAM_FREE_CHAIN_DAMAGED;
        return false;
    }
    *slot = d.free_head;
    d.free_head = link;
    d.last_slot_reused = true;
    d.free_count = wrap_add(d.free_count, -1);
    return true;
}

bool dat_free_slot(IsamFile* f, int region, int32_t slot) {
    KeyDescriptor& d = f->keys[region];
    d.header_changed = true;
    uint8_t b[SLOT_FREE_LINK_SIZE];
    put_long(b, d.free_head);
    if (!io_write_in_place(region_file(f, region), slot_offset(f, region, slot) + SLOT_FREE_LINK,
                           SLOT_FREE_LINK_SIZE, b))
        return false;
    d.free_head = slot;
    d.free_count = wrap_add(d.free_count, 1);
    return true;
}

bool dat_is_free(IsamFile* f, int32_t recno, bool* is_free) {
    const KeyDescriptor& d = f->keys[0];
    *is_free = false;
    if (d.free_head == -1) return true;
    if (d.free_head == recno) {
        *is_free = true;
        return true;
    }
    // A slot whose first 4 bytes cannot be a chain link is live; only a plausible link needs
    // the walk of the chain.
    int32_t own = 0;
    if (!read_link(f, 0, recno, &own)) return false;
    if (own != -1 && !in_slots(d, own)) return true;
    int32_t n = d.free_head;
    for (int32_t steps = 0; n != -1; ++steps) {
        if (!in_slots(d, n) || steps >= d.free_count) {
            IsamStatus = ISAM_FREE_CHAIN_DAMAGED;
            return false;
        }
        if (n == recno) {
            *is_free = true;
            return true;
        }
        if (!read_link(f, 0, n, &n)) return false;
    }
    return true;
}

bool dat_add_record(IsamFile* f, const void* record, int32_t* recno) {
    if (f->journal) journal_begin_operation(f);
    if (!file_begin_update(f)) return false;
    KeyDescriptor& d = f->keys[0];
    uint8_t image[HEADER_IMAGE_SIZE];
    if (f->journal) header_image(f, 0, image);
    const int32_t old_head = d.free_head;
    int32_t slot = 0;
    if (!dat_alloc_slot(f, 0, &slot)) return false;
    auto undo = [&] {
        if (d.last_slot_reused) {
            d.free_head = old_head;
            d.free_count = wrap_add(d.free_count, 1);
        } else {
            d.slots_used -= 1;
        }
    };
    if (f->journal) {
        int32_t link = d.last_slot_reused ? d.free_head : JOURNAL_NO_LINK;
        // Rules J3, J4: the header and a reused slot's link are journaled (and committed)
        // before the record is written.
        if (!journal_write_header(f, 0, image, link)) {
            undo();
            return false;
        }
        // The record goes into its slot once the journal can give the slot's link back. In
        // a batch a slot at the end needs no commit yet: nothing of the state before the
        // batch lies there, and the data header is written at the batch's end.
        const bool batch = journal_in_batch(f);
        if ((!batch || d.last_slot_reused) && !journal_sync(f)) {
            undo();
            return false;
        }
        if (batch && d.last_slot_reused) {
            f->batch_reused[f->batch_reused_count++] = slot;
            if (f->batch_reused_count == int(sizeof f->batch_reused / sizeof *f->batch_reused))
                f->batch_no_reuse = true;
        }
        if (!journal_note_new_record(f, slot)) {  // rule J12: a rewrite of it needs no image
            undo();
            return false;
        }
    }
    if (!rec_write(f, slot, record)) {
        undo();
        return false;
    }
    *recno = slot;
    if (f->journal) {
        if (journal_in_batch(f)) return true;  // header_changed is set: written at the end
        if (file_commits_now(f)) return dat_flush_header(f);
        return header_write(f, 0, 0);
    }
    return true;
}

bool dat_add_record_entry(IsamFile* f, const void* record, int32_t* recno) {
    IsamStatus = ISAM_OK;
    bool ok = dat_add_record(f, record, recno);
    if (!f->journal) return ok;
    if (journal_in_batch(f)) {
        if (!ok) journal_fail_batch(f);
        return ok;
    }
    return journal_finish(f, ok, ISAM_ADD_RECORD_ROLLED_BACK);
}

bool dat_delete_record(IsamFile* f, int32_t recno) {
    if (f->journal) journal_begin_operation(f);
    if (!file_begin_update(f)) return false;
    if (f->journal) {
        // Rule J4: the record's own first 4 bytes become the chain link; they are journaled
        // with the header so that a rollback gives them back.
        int32_t own = 0;
        if (!read_link(f, 0, recno, &own)) return false;
        uint8_t image[HEADER_IMAGE_SIZE];
        header_image(f, 0, image);
        if (!journal_write_delete_headers(f, recno, own, image)) return false;
        // The link goes over the record's own first 4 bytes: their image first.
        if (!journal_sync(f)) return false;
        if (journal_in_batch(f)) f->batch_no_reuse = true;
    }
    if (!dat_free_slot(f, 0, recno)) return false;
    if (f->journal) {
        if (journal_in_batch(f)) return true;
        if (file_commits_now(f)) return dat_flush_header(f);
        return header_write(f, 0, 0);
    }
    return true;
}

bool dat_delete_record_entry(IsamFile* f, int32_t recno) {
    IsamStatus = ISAM_OK;
    if (recno < 1 || recno > f->keys[0].slots_used) {
        IsamStatus = ISAM_BAD_RECORD_NUMBER;
        return false;
    }
    bool is_free = false;
    if (!dat_is_free(f, recno, &is_free)) return false;
    if (is_free) {
        IsamStatus = ISAM_BAD_RECORD_NUMBER;
        return false;
    }
    bool ok = dat_delete_record(f, recno);
    if (!f->journal) return ok;
    if (journal_in_batch(f)) {
        if (!ok) journal_fail_batch(f);
        return ok;
    }
    return journal_finish(f, ok, ISAM_DELETE_RECORD_ROLLED_BACK);
}

int32_t dat_next_record_number(IsamFile* f) {
    const KeyDescriptor& d = f->keys[0];
    if (d.free_head == -1 || batch_appends(f, 0)) return d.slots_used + 1;
    if (in_slots(d, d.free_head)) return d.free_head;
    IsamStatus = ISAM_FREE_CHAIN_DAMAGED;
    return 0;
}

int32_t dat_second_record_number(IsamFile* f) {
    const KeyDescriptor& d = f->keys[0];
    if (d.free_head == -1) return d.slots_used + 2;
    if (!in_slots(d, d.free_head)) {
        IsamStatus = ISAM_FREE_CHAIN_DAMAGED;
        return 0;
    }
    int32_t link = 0;
    if (!read_link(f, 0, d.free_head, &link)) return 0;
    if (link == -1) return d.slots_used + 1;
    if (in_slots(d, link)) return link;
    IsamStatus = ISAM_FREE_CHAIN_DAMAGED;
    return 0;
}

bool dat_commit(IsamFile* f) {
    uint8_t done = 0;
    return io_commit(&f->data, &done, f->multi && g_engine.network_mode != 0);
}

namespace {

bool write_header_if_changed(IsamFile* f) {
    KeyDescriptor& d = f->keys[0];
    if (d.header_changed || !f->journal) {
        d.header_changed = false;
        d.changed_for_others = true;
        if (!header_write(f, 0, 0)) return false;
    }
    return true;
}

}  // namespace

bool dat_flush_header(IsamFile* f) {
    return write_header_if_changed(f) && dat_commit(f);
}

bool dat_flush_header_and_index(IsamFile* f) {
    return write_header_if_changed(f) &&
           io_commit_pair(&f->index, &f->data, f->multi && g_engine.network_mode != 0);
}

bool rec_read(IsamFile* f, int32_t recno, void* buffer) {
    return io_read_at(&f->data, slot_offset(f, 0, recno), uint32_t(f->keys[0].slot_size), buffer);
}

bool rec_write(IsamFile* f, int32_t recno, const void* buffer) {
    return io_write_at(&f->data, slot_offset(f, 0, recno), uint32_t(f->keys[0].slot_size), buffer);
}
