// Making, deleting, opening, flushing and closing ISAM files; the open list; the update
// discipline (update-in-progress mark) and the commits of the three files.
#include <algorithm>
#include <new>

#include "isam/internal.h"
#include "isam/coord.h"

EngineState g_engine;

void engine_reset() {
    g_engine.network_mode = 0;
    g_net.station_count = 0;
    g_engine.single_user = true;
    g_engine.commit_after_mark = false;
    g_engine.resume_default = true;
    isam_clear_status();
}

bool file_commits_now(const IsamFile* f) {
    return !f->multi || g_engine.single_user;
}

bool file_is_open(const void* pointer) {
    if (!pointer) return false;
    for (OpenNode* n = g_engine.open_list; n; n = n->next)
        if (n->file == pointer) return true;
    return false;
}

namespace {

bool shared_form(const IsamFile* f) {
    return f->multi && g_engine.network_mode != 0;
}

void unlink_open(IsamFile* f) {
    for (OpenNode** p = &g_engine.open_list; *p; p = &(*p)->next) {
        if ((*p)->file == f) {
            OpenNode* dead = *p;
            *p = dead->next;
            delete dead;
            return;
        }
    }
}

// Closes a file and deletes it, ignoring what either reports.
void close_and_delete(FileRef* file) {
    IsamStatusSave saved;
    isam_save_status(&saved);
    if (file->handle >= 0) io_close(file);
    io_delete(file);
    isam_restore_status(saved);
}

void close_quietly(FileRef* file) {
    if (file->handle < 0) return;
    IsamStatusSave saved;
    isam_save_status(&saved);
    io_close(file);
    isam_restore_status(saved);
}

// An open without sharing in a network mode that meets stations sharing the file (deny
// none) gives them the file-lock wait (3,072 ms, tried every 64 ms) to close it before it is
// refused (10140); one that meets another exclusive open is refused at once.
bool open_waiting(FileRef* file, bool shared, bool read_only) {
    bool by_shared = false;
    if (io_open(file, shared, read_only, &by_shared)) return true;
    if (shared || read_only || g_engine.network_mode == 0) return false;
    const uint32_t wait = NET_LOCK_WAIT * NET_FILE_LOCK_FACTOR;
    for (uint32_t elapsed = NET_LOCK_INTERVAL; by_shared && elapsed < wait;
         elapsed += NET_LOCK_INTERVAL) {
        net_pause(NET_LOCK_INTERVAL);
        IsamStatus = 0;
        if (io_open(file, shared, read_only, &by_shared)) return true;
    }
    return false;
}

void init_descriptor(KeyDescriptor& d) {
    d = KeyDescriptor{};
    d.free_head = -1;
    d.depth = NO_POSITION;
    d.resume_allowed = g_engine.resume_default;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Make and delete

bool file_make(const std::string& base, int32_t record_length, uint16_t key_count,
               const uint8_t* key_spec) {
    int16_t status = ISAM_OK;
    if (record_length < MIN_RECORD_LENGTH) status = ISAM_RECORD_TOO_SHORT;
    if (key_count > MAX_KEYS) status = ISAM_TOO_MANY_KEYS;
    // A refused key definition is refused before any file of that name is touched.
    if (status == ISAM_OK)
        for (int i = 0; i < key_count; ++i)
            if (key_spec[2 * i] < 1 || key_spec[2 * i] > MAX_KEY_LENGTH)
                status = ISAM_BAD_KEY_DEFINITION;
    if (status) {
        IsamStatus = status;
        return false;
    }
    file_delete(base);
    IsamStatus = ISAM_OK;
    auto* f = new (std::nothrow) IsamFile{};
    if (!f) {
        IsamStatus = ISAM_NO_MEMORY_MAKE;
        return false;
    }
    std::string data_part, index_part;
    io_split_name(base, data_part, index_part);
    io_file_init(&f->data, io_make_name(data_part, "DAT"));
    io_file_init(&f->index, io_make_name(index_part, "IX"));
    f->key_count = uint8_t(key_count);

    int level = 1;
    auto unwind = [&](int16_t st) {
        if (level >= 3) close_and_delete(&f->index);
        if (level >= 2) close_and_delete(&f->data);
        delete f;
        IsamStatus = st;
        return st == 0;
    };
    if (!io_create(&f->data)) return unwind(IsamStatus);
    level = 2;
    KeyDescriptor& d0 = f->keys[0];
    init_descriptor(d0);
    d0.slot_size = record_length;
    d0.header_changed = true;
    if (!io_zero_fill_at(&f->data, 0, uint32_t(record_length)) || !header_write(f, 0, 0) ||
        !io_close(&f->data))
        return unwind(IsamStatus);
    if (key_count > 0) {
        if (!io_create(&f->index)) return unwind(IsamStatus);
        level = 3;
        f->row_size = 0;
        f->row_count = 0;
        for (int i = 1; i <= key_count; ++i) {
            KeyDescriptor& d = f->keys[i];
            init_descriptor(d);
            d.key_length = key_spec[2 * (i - 1)];
            d.slot_size = page_size_for(d.key_length);
            d.area_offset = f->row_size;
            f->row_size += d.slot_size;
            d.duplicates = key_spec[2 * (i - 1) + 1];
            d.header_changed = true;
        }
        if (!io_zero_fill_at(&f->index, 0, uint32_t(f->row_size)) ||
            !file_flush_pages_and_headers(f, false) || !io_close(&f->index))
            return unwind(IsamStatus);
    }
    level = 1;
    return unwind(0);
}

bool file_delete(const std::string& base) {
    std::string data_part, index_part;
    io_split_name(base, data_part, index_part);
    FileRef file;
    io_file_init(&file, io_make_name(index_part, "IX"));
    io_delete(&file);
    IsamStatus = ISAM_OK;
    io_file_init(&file, io_make_name(data_part, "DIA"));
    io_delete(&file);
    IsamStatus = ISAM_OK;
    io_file_init(&file, io_make_name(data_part, "DAT"));
    return io_delete(&file);
}

// ---------------------------------------------------------------------------------------------
// Open

namespace {

void file_release(IsamFile* f) {
    page_drop_file(f);
    if (f->key_count > 0 && f->index.handle >= 0) io_close(&f->index);
    if (f->data.handle >= 0) io_close(&f->data);
    unlink_open(f);
    f->valid_mark = 0;
    journal_free(f);
    delete f->multi;
    delete f;
}

bool file_open_pair(IsamFile** out, const std::string& data_part, const std::string& index_part,
                    bool shared, bool read_only) {
    auto* f = new (std::nothrow) IsamFile{};
    if (!f) {
        IsamStatus = ISAM_NO_MEMORY_OPEN;
        return false;
    }
    io_file_init(&f->data, io_make_name(data_part, "DAT"));
    io_file_init(&f->index, io_make_name(index_part, "IX"));
    io_file_init(&f->dia, "");
    int level = 1;
    auto unwind = [&](int16_t st) {
        if (level >= 4 && f->key_count > 0) close_quietly(&f->index);
        if (level >= 2) close_quietly(&f->data);
        delete f;
        IsamStatus = st;
        return false;
    };
    if (!open_waiting(&f->data, shared, read_only)) return unwind(IsamStatus);
    level = 2;
    uint8_t mark = 0;
    init_descriptor(f->keys[0]);
    if (!header_read(f, 0, &mark)) return unwind(IsamStatus);
    // A record length below the header's own size would let record 1 overwrite the header.
    if (f->keys[0].slot_size < MIN_RECORD_LENGTH) return unwind(ISAM_RECORD_TOO_SHORT);
    level = 3;
    if (f->key_count > 0 && !open_waiting(&f->index, shared, read_only)) {
        int16_t st = IsamStatus;
        if (st != ISAM_DOS_TOO_MANY_FILES && st != ISAM_DRIVE_NOT_READY) st = ISAM_OPEN_NOT_CLEAN;
        return unwind(st);
    }
    level = 4;
    f->row_size = 0;
    f->row_count = 0;
    f->keys[0].header_changed = false;
    f->keys[0].last_slot_reused = false;
    for (int i = 1; i <= f->key_count; ++i) {
        KeyDescriptor& d = f->keys[i];
        init_descriptor(d);
        d.area_offset = f->row_size;
        if (!header_read(f, i, nullptr)) return unwind(IsamStatus);
        int32_t p = d.slot_size;
        if (p < PAGE_HEAD_SIZE || (p - PAGE_HEAD_SIZE) % PAGE_ITEMS != 0)
            return unwind(ISAM_BAD_PAGE_SIZE);
        int32_t l = (p - PAGE_HEAD_SIZE) / PAGE_ITEMS - 9;
        if (l < 1 || l > MAX_KEY_LENGTH) return unwind(ISAM_BAD_KEY_LENGTH);
        d.key_length = uint8_t(l);
        f->row_size += p;
        f->row_count = std::max(f->row_count, d.slots_used);
    }
    // The headers against each other (their counts, chain heads and roots); against the
    // files' lengths once the DIA tells whether a journal will change them first (file_open).
    if (const int16_t st = header_check_fit(f, f->keys, UNKNOWN_LENGTH, UNKNOWN_LENGTH,
                                            FileFit::AT_LEAST, nullptr))
        return unwind(st);
    if (mark != 0) return unwind(ISAM_OPEN_NOT_CLEAN);
    f->updated = false;
    auto* node = new (std::nothrow) OpenNode{nullptr, f};
    if (!node) return unwind(ISAM_NO_MEMORY_OPEN);
    OpenNode** tail = &g_engine.open_list;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    *out = f;
    return true;
}

}  // namespace

bool file_open(IsamFile** out, const std::string& base, const IsamOpenOptions& options) {
    const bool no_coordination = options.no_coordination;
    const bool read_only = options.read_only || no_coordination;
    const bool journal = options.journal && !read_only;
    const bool multi_user = options.multi_user;
    const bool shared = g_engine.network_mode != 0 && multi_user;
    const bool lock_on_open = shared && !no_coordination;
    const bool need_dia = multi_user ? !no_coordination : journal;
    const uint32_t file_wait = NET_LOCK_WAIT * NET_FILE_LOCK_FACTOR;

    std::string data_part, index_part;
    io_split_name(base, data_part, index_part);
    FileRef dia;
    io_file_init(&dia, io_make_name(data_part, "DIA"));
    bool existed = true;
    IsamFile* f = nullptr;
    int level = 0;
    auto fail = [&](int16_t st) {
        if (level >= 4 && f->multi) {
            if (f->multi->station != 0) {
                IsamStatusSave saved;
                isam_save_status(&saved);
                stations_release(&dia, f->multi->station);
                isam_restore_status(saved);
            }
            delete f->multi;
            f->multi = nullptr;
        }
        if (level >= 3) file_release(f);
        if (level >= 2 && lock_on_open) g_net.unlock(3, 1, dia.handle);
        if (level >= 1) {
            close_quietly(&dia);
            // A DIA this open made is taken away again, unless stations share it: another
            // station may have opened it since, and one that went on in a DIA deleted under
            // it would no longer be kept apart from those that make the next one.
            if (!existed && !shared) close_and_delete(&dia);
        }
        if (shared && st == ISAM_DOS_FAILURE) st = ISAM_OPEN_LOCKED;
        IsamStatus = st;
        return false;
    };

    if (!open_waiting(&dia, shared, read_only)) {
        if (IsamStatus != ISAM_DOS_FILE_NOT_FOUND) return fail(IsamStatus);
        IsamStatus = ISAM_OK;
        DosFailCode = 0;
        existed = false;
        if (need_dia) {
            if (read_only) return fail(ISAM_DIA_UNUSABLE);
            // Stations opening a new pair at once all find no DIA: one of them makes it, and
            // the others open the one it made (a create would cut what that station has
            // written to it by then).
            bool made_meanwhile = false;
            if (io_create_new(&dia, &made_meanwhile)) {
                uint8_t placeholder = 0;
                level = 1;
                if (!io_write_at(&dia, DIA_PLACEHOLDER, DIA_FIRST_RECORD, &placeholder) ||
                    !io_close(&dia) || !io_open(&dia, shared, read_only))
                    return fail(IsamStatus);
            } else {
                if (!made_meanwhile) return fail(IsamStatus);
                IsamStatus = ISAM_OK;
                DosFailCode = 0;
                existed = true;
                if (!open_waiting(&dia, shared, read_only)) return fail(IsamStatus);
            }
        }
    }
    level = 1;
    if (lock_on_open && !g_net.lock(DIA_AREA_SLOTS, 1, dia.handle, file_wait, NET_LOCK_INTERVAL))
        return fail(ISAM_OPEN_LOCKED);
    level = 2;
    if (!file_open_pair(&f, data_part, index_part, shared, read_only)) return fail(IsamStatus);
    level = 3;
    const uint16_t g = uint16_t((f->key_count + 1) / 8 + 1);
    const int32_t area = int32_t(g) * (g_net.station_count + 1) + DIA_AREA_SLOTS;
    DiaKind kind = need_dia ? DiaKind::EMPTY_JOURNAL : DiaKind::AREA;
    // A DIA that stations share is taken as this open finds it under the open lock, also one
    // it made: other stations may have used it before this open got the lock.
    if (existed || lock_on_open) {
        if (!journal_check_file(&dia, area, &kind)) return fail(IsamStatus);
        // A reader without coordination opens beside running stations: their area (or the
        // empty journal of one of them in its exclusive state) is theirs to look after; only
        // a journal that still needs replaying keeps it out.
        if (multi_user && no_coordination) {
            if (kind == DiaKind::PENDING_JOURNAL) return fail(ISAM_DIA_UNUSABLE);
            kind = DiaKind::AREA;
        } else if (read_only && ((need_dia && kind != DiaKind::AREA) ||
                                 (!need_dia && kind != DiaKind::EMPTY_JOURNAL))) {
            return fail(ISAM_DIA_UNUSABLE);  // rule J9: a read-only open cannot replay
        }
    }
    // Rules R2 and R5: a pair is taken only when its files hold what its headers count; a
    // pending journal is held to them by its replay (journal_recover), which checks the state it
    // would leave before it writes.
    if (kind != DiaKind::PENDING_JOURNAL &&
        !header_check_lengths(f,
                              multi_user && no_coordination ? FileFit::AT_LEAST : FileFit::EXACT))
        return fail(IsamStatus);
    f->dia = dia;
    f->read_only = read_only;
    f->journal = journal;
    f->multi = nullptr;
    if (multi_user) {
        f->multi = new (std::nothrow) MultiUserState{};
        if (!f->multi) return fail(ISAM_NO_MEMORY_SHARED);
        level = 4;
        f->multi->no_coordination = no_coordination;
        f->multi->area_size = area - DIA_AREA_SLOTS;
        f->multi->slot_size = g;
        f->multi->station = 0;  // station 0 without DOS sharing or without coordination
        if (lock_on_open && !stations_claim(&dia, &f->multi->station)) return fail(IsamStatus);
    }
    level = 4;
    if (kind != DiaKind::AREA) {
        const uint64_t slots_at = DIA_AREA_SLOTS + uint64_t(g);
        const uint32_t slots_len = uint32_t(g) * g_net.station_count;
        if (lock_on_open && !g_net.lock(slots_at, slots_len, dia.handle, 0, 0))
            return fail(ISAM_OPEN_LOCKED);
        // No other station is in a state now: a left journal or a broken area is repaired
        // here (the open check proves it, holding every other slot).
        if (f->multi && (existed || kind == DiaKind::PENDING_JOURNAL)) ++g_net.hooks.takeovers;
        auto release_slots = [&] {
            if (lock_on_open) g_net.unlock(slots_at, slots_len, dia.handle);
        };
        if (kind == DiaKind::PENDING_JOURNAL) {  // rule J9: replayed before any use
            if (!journal_recover(f)) {
                release_slots();
                return fail(IsamStatus);
            }
            kind = DiaKind::EMPTY_JOURNAL;
        }
        if (f->multi && kind == DiaKind::EMPTY_JOURNAL) {
            uint8_t done = 0;
            if (!stations_post_changes(f, DIA_ALL_CHANGED) ||
                (journal && g_engine.single_user && !io_commit(&f->dia, &done, shared))) {
                release_slots();
                return fail(IsamStatus);
            }
        }
        release_slots();
    }
    // Rule J9: a journal that starts with an area mark would hide every record appended after
    // it from a later recovery: a journalling single-user open starts from an empty journal.
    if (kind == DiaKind::AREA && journal && !multi_user && !journal_reset(f))
        return fail(IsamStatus);
    if (lock_on_open && !g_net.unlock(DIA_AREA_SLOTS, 1, dia.handle))
        return fail(ISAM_OPEN_UNLOCK_FAILED);
    if (!need_dia) {
        if (f->dia.handle >= 0) close_quietly(&f->dia);
        // A left-over journal or area is discarded once it has been dealt with.
        if (!read_only && existed) {
            IsamStatusSave saved;
            isam_save_status(&saved);
            io_delete(&f->dia);
            isam_restore_status(saved);
        }
    }
    f->valid_mark = ISAM_VALID_MARK;
    *out = f;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Close, flush, update discipline

bool file_flush_pages_and_headers(IsamFile* f, bool detach) {
    if (!page_flush_file(f, detach)) return false;
    for (int k = 1; k <= f->key_count; ++k) {
        KeyDescriptor& d = f->keys[k];
        if (!d.header_changed) continue;
        if (!header_write(f, k, 0)) return false;
        d.header_changed = false;
        d.changed_for_others = true;
    }
    return true;
}

bool file_close(IsamFile** ref) {
    IsamFile* f = ref ? *ref : nullptr;
    if (!file_is_open(f)) {
        IsamStatus = ISAM_CLOSE_NOT_OPEN;
        return false;
    }
    // A batch still open is ended first: its changes are committed (or, failing that, rolled
    // back, 10006), and the file is closed either way.
    int16_t batch_status = ISAM_OK;
    if (f->batch_depth > 0) {
        f->batch_depth = 1;
        if (!journal_end_batch(f)) batch_status = IsamStatus;
        IsamStatus = ISAM_OK;
    }
    // Record locks and the shared/exclusive states of a multi-user file belong to the station
    // coordination; in network mode 0 none is ever taken.
    if ((!f->multi || g_engine.network_mode == 0) && !f->journal && !f->read_only) {
        // Rule J6: pages and key headers first, committed, and only then the clean mark, so
        // that a crash in between never leaves a clean-marked file with half-written pages.
        if (f->key_count > 0 && !file_flush_pages_and_headers(f, true)) return false;
        if (f->updated && f->key_count > 0 && !ix_commit(f)) return false;
        if (!header_write(f, 0, f->keep_update_mark ? 1 : 0)) return false;
        if (f->updated && !dat_commit(f)) return false;
    }
    bool ok = true;
    bool close_dia;
    if (f->multi) {
        if (f->multi->station != 0) ok = stations_release(&f->dia, f->multi->station);
        close_dia = !f->multi->no_coordination;
        delete f->multi;
        f->multi = nullptr;
    } else {
        close_dia = f->journal;
    }
    if (close_dia && f->dia.handle >= 0) ok = io_close(&f->dia) && ok;
    const int16_t before_release = IsamStatus;
    file_release(f);
    *ref = nullptr;
    if (!ok || before_release != 0 || IsamStatus != ISAM_OK) {
        IsamStatus = ISAM_CLOSE_FAILED;
        return false;
    }
    if (batch_status != ISAM_OK) {
        IsamStatus = batch_status;
        return false;
    }
    return true;
}

bool file_close_all() {
    int16_t kept = 0;
    OpenNode* n = g_engine.open_list;
    while (n) {
        OpenNode* next = n->next;
        IsamFile* f = n->file;
        file_close(&f);
        if (kept == 0) kept = IsamStatus;
        IsamStatus = ISAM_OK;
        n = next;
    }
    IsamStatus = kept;
    return kept == 0;
}

bool file_flush(IsamFile* f) {
    if (!f->updated || f->journal || f->read_only) return true;
    if (f->multi && !f->multi->exclusive) return true;
    if (f->multi && g_engine.network_mode != 0) {
        // Published to the other stations, then committed.
        if (!stations_publish(f) || !dat_commit(f) || !journal_commit(f)) return false;
        if (f->key_count > 0 && !ix_commit(f)) return false;
        if (!f->keep_update_mark) f->updated = false;
        return true;
    }
    // Rule J6: index pages and headers reach the disk before the data header says "clean". A
    // multi-user file publishes the same way (in network mode 0 there is no other station to
    // tell) and commits its station area as well.
    if (!file_flush_pages_and_headers(f, false)) return false;
    if (f->key_count > 0 && !ix_commit(f)) return false;
    f->keys[0].header_changed = false;
    f->keys[0].changed_for_others = true;
    if (!header_write(f, 0, f->keep_update_mark ? 1 : 0) || !dat_commit(f)) return false;
    if (f->multi && f->dia.handle >= 0 && !journal_commit(f)) return false;
    if (f->keep_update_mark) return true;  // stays "updated": the mark is still set
    f->updated = false;
    return true;
}

bool file_flush_all() {
    for (OpenNode* n = g_engine.open_list; n; n = n->next)
        if (!file_flush(n->file)) return false;
    return true;
}

bool file_begin_update(IsamFile* f) {
    if (f->updated) return true;
    f->updated = true;
    if (!f->journal) {  // rule J6: the mark before the first change
        const uint8_t one = 1;
        if (!io_write_at(&f->data, DATA_HDR_UPDATE_MARK, 1, &one)) {
            f->updated = false;  // the mark is not on the file: the next change tries again
            return false;
        }
    }
    if (g_engine.commit_after_mark && file_commits_now(f) && !dat_commit(f)) return false;
    return true;
}

bool ix_commit(IsamFile* f) {
    uint8_t done = 0;
    return io_commit(&f->index, &done, shared_form(f));
}

bool journal_commit(IsamFile* f) {
    uint8_t done = 0;
    if (!io_commit(&f->dia, &done, shared_form(f))) return false;
    // Everything journaled is on the disk now: no page needs the commit any more.
    f->journal_unsynced = false;
    page_clear_journal_marks(f);
    return true;
}

void engine_exit_handler() {
    if (!g_engine.started) return;
    file_close_all();
    IsamStatus = ISAM_OK;
    io_unhook_critical();
}
