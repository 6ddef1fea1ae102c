// Station coordination of ISAM files opened multi-user: each station keeps its own page cache
// and header copies, and the station area of the DIA file keeps them consistent.
//
// - Readers/writer states from region locks on the area: the shared state locks the station's
//   own slot, the exclusive state the whole area (which covers every slot), so the two states
//   exclude each other across stations and several stations can be shared at once.
// - Change notification: slot s holds the changes station s has not taken in yet (bit i =
//   header of region i, bit K + 1 = anything changed at all). A station leaving the exclusive
//   state ORs its changes into every other slot; a refresh re-reads the changed headers and
//   drops the changed keys' cached pages.
// - Takeover: an area without its mark (a journalling station stopped while exclusive: its
//   journal is still in the file) is repaired by the next station that refreshes, which rolls
//   the ISAM file back from the journal, reloads everything and rebuilds the area.
#include "isam/coord.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

namespace {

constexpr uint32_t FILE_WAIT = NET_LOCK_WAIT * NET_FILE_LOCK_FACTOR;  // 3,072 ms
constexpr uint32_t COMBINED_READ_LIMIT = 512;  // header and slots 0..s read at once up to this
constexpr uint32_t POST_CHUNK_BYTES = 513;     // slots per chunk of a post: 513 div g
constexpr uint32_t MARK_BYTES = DIA_AREA_SLOTS - DIA_AREA_MARK;  // the area mark, a word

bool coordinated(const IsamFile* f) {
    return f->multi != nullptr && !f->multi->no_coordination;
}

uint16_t key_bits_mask(const IsamFile* f) {
    // Bits 0..K: every region.
    return uint16_t((1u << (f->key_count + 1)) - 1);
}

uint16_t master_bit(const IsamFile* f) {
    return uint16_t(1u << (f->key_count + 1));
}

uint16_t slot_bits(const uint8_t* p, uint16_t g) {
    return g == 1 ? uint16_t(p[0]) : get_word(p);
}

void put_slot_bits(uint8_t* p, uint16_t g, uint16_t bits) {
    p[0] = uint8_t(bits);
    if (g > 1) p[1] = uint8_t(bits >> 8);
}

}  // namespace

uint64_t stations_slot_offset(const IsamFile* f, uint32_t station) {
    return DIA_AREA_SLOTS + uint64_t(station) * f->multi->slot_size;
}

uint32_t stations_area_length(const IsamFile* f) {
    return (uint32_t(g_net.station_count) + 1) * f->multi->slot_size;
}

// ---------------------------------------------------------------------------------------------
// Region locks of the area

bool stations_lock_own_slot(IsamFile* f) {
    MultiUserState* m = f->multi;
    if (g_net.lock(stations_slot_offset(f, m->station), m->slot_size, f->dia.handle, NET_LOCK_WAIT,
                   NET_LOCK_INTERVAL))
        return true;
    IsamStatus = ISAM_DOS_FAILURE;
    return false;
}

bool stations_unlock_own_slot(IsamFile* f) {
    MultiUserState* m = f->multi;
    if (g_net.unlock(stations_slot_offset(f, m->station), m->slot_size, f->dia.handle)) return true;
    IsamStatus = ISAM_DOS_FAILURE;
    return false;
}

bool stations_clear_own_slot(IsamFile* f) {
    MultiUserState* m = f->multi;
    return io_zero_fill_at(&f->dia, stations_slot_offset(f, m->station), m->slot_size);
}

bool stations_lock_file(IsamFile* f) {
    if (g_net.lock(DIA_AREA_SLOTS, stations_area_length(f), f->dia.handle, FILE_WAIT,
                   NET_LOCK_INTERVAL))
        return true;
    IsamStatus = ISAM_DOS_FAILURE;
    return false;
}

bool stations_unlock_file(IsamFile* f) {
    if (g_net.unlock(DIA_AREA_SLOTS, stations_area_length(f), f->dia.handle)) return true;
    IsamStatus = ISAM_DOS_FAILURE;
    return false;
}

namespace {

// The other stations' slots, in two runs: those before this station's slot
// and those after it (a run of length 0 is not there).
struct OtherSlots {
    uint64_t before_offset, after_offset;
    uint32_t before_length, after_length;
};

OtherSlots other_slots(const IsamFile* f) {
    const uint32_t s = f->multi->station;
    const uint32_t g = f->multi->slot_size;
    const uint32_t n = g_net.station_count;
    OtherSlots o;
    o.before_offset = DIA_AREA_SLOTS;
    o.before_length = s * g;
    o.after_offset = stations_slot_offset(f, s + 1);
    o.after_length = s < n ? (n - s) * g : 0;
    return o;
}

}  // namespace

bool stations_lock_other_slots(IsamFile* f) {
    const OtherSlots o = other_slots(f);
    if (o.before_length > 0 && !g_net.lock(o.before_offset, o.before_length, f->dia.handle, 0, 0)) {
        IsamStatus = ISAM_DOS_FAILURE;
        return false;
    }
    if (o.after_length > 0 && !g_net.lock(o.after_offset, o.after_length, f->dia.handle, 0, 0)) {
        if (o.before_length > 0) g_net.unlock(o.before_offset, o.before_length, f->dia.handle);
        IsamStatus = ISAM_DOS_FAILURE;
        return false;
    }
    return true;
}

bool stations_unlock_other_slots(IsamFile* f) {
    const OtherSlots o = other_slots(f);
    bool ok = true;
    if (o.before_length > 0)
        ok = g_net.unlock(o.before_offset, o.before_length, f->dia.handle) && ok;
    if (o.after_length > 0) ok = g_net.unlock(o.after_offset, o.after_length, f->dia.handle) && ok;
    if (!ok) IsamStatus = ISAM_DOS_FAILURE;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Station numbers

bool stations_claim(FileRef* dia, uint16_t* station) {
    const uint32_t n = g_net.station_count;
    *station = 0;
    if (n == 0) {
        IsamStatus = ISAM_NO_STATION;
        return false;
    }
    std::random_device rd;
    std::minstd_rand gen(rd());
    const uint32_t start = uint32_t(gen() % n) + 1;
    // start, start - 1, ..., 1, N, N - 1, ..., start + 1: one attempt each.
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t s = (start + n - 1 - i) % n + 1;
        if (g_net.lock(DIA_STATION_BASE - s, 1, dia->handle, 0, 0)) {
            *station = uint16_t(s);
            return true;
        }
    }
    IsamStatus = ISAM_NO_STATION;
    return false;
}

bool stations_release(FileRef* dia, uint16_t station) {
    if (g_net.unlock(DIA_STATION_BASE - station, 1, dia->handle)) return true;
    IsamStatus = ISAM_REGION_UNLOCK_FAILED;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Change bit maps

void stations_clear_change_marks(IsamFile* f) {
    for (int i = 0; i <= f->key_count; ++i) f->keys[i].changed_for_others = false;
}

uint16_t stations_build_changes(IsamFile* f) {
    MultiUserState* m = f->multi;
    if (m->post_pending) {
        m->post_pending = false;
        return DIA_ALL_CHANGED;
    }
    uint16_t bits = 0;
    if (!f->updated) return bits;
    bits |= master_bit(f);
    for (int i = 0; i <= f->key_count; ++i)
        if (f->keys[i].header_changed || f->keys[i].changed_for_others) bits |= uint16_t(1u << i);
    return bits;
}

bool stations_post_changes(IsamFile* f, uint16_t bits) {
    MultiUserState* m = f->multi;
    const uint16_t g = m->slot_size;
    const uint32_t per_chunk = POST_CHUNK_BYTES / g;
    uint32_t remaining = uint32_t(g_net.station_count) + 1;
    uint64_t offset = DIA_AREA_SLOTS;
    const uint16_t regions = key_bits_mask(f);
    const bool all = (bits & regions) == regions;
    uint8_t chunk[MARK_BYTES + POST_CHUNK_BYTES + 2];
    uint32_t slot = 0;
    bool first = true;
    while (remaining > 0) {
        const uint32_t n = std::min(per_chunk, remaining);
        uint8_t* slots = chunk + MARK_BYTES;
        if (!all && !io_read_at(&f->dia, offset, n * g, slots)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* p = slots + i * g;
            if (slot + i == m->station)
                put_slot_bits(p, g, 0);
            else
                put_slot_bits(p, g, all ? bits : uint16_t(slot_bits(p, g) | bits));
        }
        bool ok;
        if (first) {
            put_word(chunk, AREA_MARK);
            ok = io_write_at(&f->dia, DIA_AREA_MARK, MARK_BYTES + n * g, chunk);
        } else {
            ok = io_write_at(&f->dia, offset, n * g, slots);
        }
        if (!ok) return false;
        first = false;
        offset += uint64_t(n) * g;
        slot += n;
        remaining -= n;
    }
    return true;
}

bool stations_read_own_slot(IsamFile* f, uint16_t* bits, bool* valid, bool combined) {
    MultiUserState* m = f->multi;
    const uint16_t g = m->slot_size;
    *bits = 0;
    *valid = false;
    uint8_t buffer[COMBINED_READ_LIMIT];
    if (combined) {
        // Mark and slots 0..s in one read from offset 1.
        const uint32_t length = MARK_BYTES + (uint32_t(m->station) + 1) * g;
        if (!io_read_at(&f->dia, DIA_AREA_MARK, length, buffer)) return false;
        *valid = get_word(buffer) == AREA_MARK;
        *bits = slot_bits(buffer + MARK_BYTES + uint32_t(m->station) * g, g);
        return true;
    }
    if (!io_read_at(&f->dia, DIA_AREA_MARK, MARK_BYTES, buffer)) return false;
    *valid = get_word(buffer) == AREA_MARK;
    if (!io_read_at(&f->dia, stations_slot_offset(f, m->station), g, buffer + MARK_BYTES))
        return false;
    *bits = slot_bits(buffer + MARK_BYTES, g);
    return true;
}

bool stations_apply_changes(IsamFile* f, uint16_t bits) {
    MultiUserState* m = f->multi;
    if ((bits & master_bit(f)) == 0) return true;  // nothing changed
    if (!f->read_only && !stations_clear_own_slot(f)) {
        m->reload_all = true;
        return false;
    }
    for (int i = 0; i <= f->key_count; ++i) {
        if ((bits & (1u << i)) == 0) continue;
        if (!header_read(f, i, nullptr)) return false;
        if (i == 0) continue;
        KeyDescriptor& d = f->keys[i];
        d.position_valid = false;
        f->row_count = std::max(f->row_count, d.slots_used);
        page_drop_key(f, i);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Refresh, publish and the three states

namespace {

bool refresh_fail(IsamFile* f, bool exclusive) {
    if (!exclusive) {
        IsamStatusSave saved;
        isam_save_status(&saved);
        stations_unlock_own_slot(f);
        stations_unlock_other_slots(f);
        isam_restore_status(saved);
    }
    return false;
}

}  // namespace

bool stations_refresh(IsamFile* f, bool exclusive) {
    MultiUserState* m = f->multi;
    uint16_t bits = 0;
    bool valid = false;
    bool read_ok;
    if (exclusive) {
        const bool combined =
            DIA_AREA_SLOTS + (uint32_t(m->station) + 1) * m->slot_size <= COMBINED_READ_LIMIT;
        read_ok = stations_read_own_slot(f, &bits, &valid, combined);
    } else {
        if (!stations_lock_own_slot(f)) return refresh_fail(f, false);
        read_ok = stations_read_own_slot(f, &bits, &valid, false);
    }
    if (read_ok && valid) {
        if (m->reload_all) {
            bits = DIA_ALL_CHANGED;
            m->reload_all = false;
        }
        if (!stations_apply_changes(f, bits)) return refresh_fail(f, exclusive);
        return true;
    }
    // Takeover: the area is not valid (or cannot be read). The station that left it so is
    // gone, since its lock would have kept this one waiting; repair the ISAM file from the
    // journal it left and rebuild the area.
    isam_clear_status();
    if (!exclusive && !stations_lock_other_slots(f)) return refresh_fail(f, false);
    ++g_net.hooks.takeovers;
    if (!journal_recover(f)) return refresh_fail(f, exclusive);
    if (!stations_apply_changes(f, DIA_ALL_CHANGED)) return refresh_fail(f, exclusive);
    if (exclusive && f->journal) {
        m->post_pending = true;  // the area is rebuilt when the exclusive state ends
    } else if (!stations_post_changes(f, DIA_ALL_CHANGED)) {
        return refresh_fail(f, exclusive);
    }
    if (!exclusive && !stations_unlock_other_slots(f)) return refresh_fail(f, false);
    return true;
}

bool stations_publish(IsamFile* f) {
    if (f->journal) {
        f->keys[0].header_changed = false;
        f->multi->post_pending = false;
        return stations_post_changes(f, DIA_ALL_CHANGED);
    }
    if (!f->updated && !f->multi->post_pending) return true;
    const uint16_t bits = stations_build_changes(f);
    if (!file_flush_pages_and_headers(f, false)) return false;
    KeyDescriptor& d0 = f->keys[0];
    const uint8_t mark = f->keep_update_mark ? 1 : 0;
    if (d0.header_changed || d0.changed_for_others) {
        if (!header_write(f, 0, mark)) return false;
        d0.header_changed = false;
    } else if (!io_write_at(&f->data, DATA_HDR_UPDATE_MARK, 1, &mark)) {
        return false;
    }
    return stations_post_changes(f, bits);
}

namespace {

// Leaves the exclusive state: a batch held in it ended (committed, or rolled back whole:
// 10006, which stands once the state is left), the changes posted to the other stations,
// then the file lock given back.
bool leave_exclusive(IsamFile* f) {
    int16_t batch_status = ISAM_OK;
    if (f->batch_depth > 0) {
        f->batch_depth = 1;
        if (!journal_end_batch(f)) batch_status = IsamStatus;
        IsamStatus = ISAM_OK;
    }
    f->batch_took_exclusive = false;
    if (!f->read_only && !stations_publish(f)) return false;
    if (!stations_unlock_file(f)) {
        IsamStatus = ISAM_FILE_LOCK_FAILED;
        return false;
    }
    f->multi->exclusive = false;
    if (!g_engine.single_user) f->updated = false;
    if (batch_status != ISAM_OK) {
        IsamStatus = batch_status;
        return false;
    }
    return true;
}

// Leaves the shared state: the station's own slot unlocked.
bool leave_shared(IsamFile* f) {
    if (!stations_unlock_own_slot(f)) {
        IsamStatus = ISAM_FILE_LOCK_FAILED;
        return false;
    }
    f->multi->shared = false;
    return true;
}

}  // namespace

bool stations_shared_lock(IsamFile* f) {
    if (!coordinated(f)) return true;
    MultiUserState* m = f->multi;
    if (m->shared) return true;
    if (m->exclusive && !leave_exclusive(f)) return false;
    if (!stations_refresh(f, false)) {
        if (IsamStatus == ISAM_DOS_FAILURE) IsamStatus = ISAM_REFRESH_CONFLICT;
        return false;
    }
    m->shared = true;
    return true;
}

bool stations_exclusive_lock(IsamFile* f) {
    if (!coordinated(f)) return true;
    MultiUserState* m = f->multi;
    if (m->exclusive) return true;
    if (m->shared && !leave_shared(f)) return false;
    if (!stations_lock_file(f)) {
        IsamStatus = ISAM_WRITE_LOCK_REFUSED;
        return false;
    }
    auto give_back = [&] {
        IsamStatusSave saved;
        isam_save_status(&saved);
        stations_unlock_file(f);
        isam_restore_status(saved);
        return false;
    };
    if (!stations_refresh(f, true)) return give_back();
    if (f->journal && !journal_reset(f)) return give_back();
    m->exclusive = true;
    stations_clear_change_marks(f);
    return true;
}

bool stations_unlock(IsamFile* f) {
    if (!coordinated(f)) return true;
    const MultiUserState* m = f->multi;
    if (m->exclusive) return leave_exclusive(f);
    if (m->shared) return leave_shared(f);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Record locks: blocks of 4 record numbers, the first block part of the multi-user state.

bool record_lock_find(const IsamFile* f, int32_t record) {
    for (const RecordLockBlock* b = &f->multi->locks; b != nullptr; b = b->next)
        for (int i = 0; i < b->count; ++i)
            if (b->records[i] == record) return true;
    return false;
}

bool record_lock_add(IsamFile* f, int32_t record) {
    RecordLockBlock* b = &f->multi->locks;
    while (b->next != nullptr) b = b->next;
    if (b->count == 4) {
        auto* n = new (std::nothrow) RecordLockBlock{};
        if (n == nullptr) {
            IsamStatus = ISAM_NO_MEMORY_RECORD_LOCKS;
            return false;
        }
        b->next = n;
        b = n;
    }
    b->records[b->count++] = record;
    return true;
}

void record_lock_remove(IsamFile* f, int32_t record) {
    RecordLockBlock* last = &f->multi->locks;
    RecordLockBlock* before_last = nullptr;
    while (last->next != nullptr) {
        before_last = last;
        last = last->next;
    }
    for (RecordLockBlock* b = &f->multi->locks; b != nullptr; b = b->next) {
        for (int i = 0; i < b->count; ++i) {
            if (b->records[i] != record) continue;
            // The last entry of the last block takes the freed place.
            b->records[i] = last->records[last->count - 1];
            --last->count;
            if (last->count == 0 && before_last != nullptr) {
                before_last->next = nullptr;
                delete last;
            }
            return;
        }
    }
}

int record_lock_blocks(const IsamFile* f) {
    int n = 0;
    for (const RecordLockBlock* b = &f->multi->locks; b != nullptr; b = b->next) ++n;
    return n;
}

bool dat_lock_record(IsamFile* f, int32_t record) {
    if (f->multi == nullptr) return true;
    if (record_lock_find(f, record)) return true;
    if (!record_lock_add(f, record)) return false;
    if (!g_net.lock(slot_offset(f, 0, record), 4, f->data.handle, NET_LOCK_WAIT,
                    NET_LOCK_INTERVAL)) {
        record_lock_remove(f, record);
        IsamStatus = ISAM_RECORD_LOCK_REFUSED;
        return false;
    }
    return true;
}

bool dat_unlock_record(IsamFile* f, int32_t record) {
    if (f->multi == nullptr) return true;
    if (!record_lock_find(f, record)) return true;
    record_lock_remove(f, record);
    if (!g_net.unlock(slot_offset(f, 0, record), 4, f->data.handle)) {
        IsamStatus = ISAM_RECORD_UNLOCK_FAILED;
        return false;
    }
    return true;
}

bool dat_unlock_all_records(IsamFile* f) {
    if (f->multi == nullptr) return true;
    while (f->multi->locks.count > 0)
        if (!dat_unlock_record(f, f->multi->locks.records[0])) return false;
    return true;
}
