// The engine's interface: the multi-user states (exclusive, shared), the record locks and the
// region locks of files opened multi-user, each in the interface bracket (api.h). Files opened
// multi-user take part in the station coordination (coord.cpp): the entry check brings such a
// file up to date under the station's own slot lock for the calls that need it.
#include "isam/api.h"
#include "isam/isam.h"

// ---------------------------------------------------------------------------
// Locks

uint16_t isam_write_lock(IsamFile* file) {
    return api_call({0, file}, [&] {
        // A single-user file, or one without coordination, takes no lock here and the body reports
        // no error. The result of the lock call is not tested because a failure reaches the caller
        // through IsamStatus.
        if (file->multi != nullptr && !file->multi->no_coordination) stations_exclusive_lock(file);
    });
}

uint16_t isam_read_lock(IsamFile* file) {
    return api_call({0, file}, [&] {
        if (file->multi != nullptr && !file->multi->no_coordination) stations_shared_lock(file);
    });
}

uint16_t isam_unlock(IsamFile* file) {
    return api_call({0, file}, [&] {
        // Gives up the station state only; isam_release_locks also drops the record locks.
        if (file->multi != nullptr && !file->multi->no_coordination) stations_unlock(file);
    });
}

// A failure does not stop the loop: every coordinated file gets its unlock, and the last failure
// is the one reported.
uint16_t isam_unlock_all() {
    return api_call({0, API_ENGINE}, [&] {
        int16_t last = 0;
        for (OpenNode* n = g_engine.open_list; n != nullptr; n = n->next) {
            IsamFile* f = n->file;
            if (f->multi == nullptr || f->multi->no_coordination) continue;
            // Cleared for each file, so that an earlier failure cannot be taken for this file's.
            IsamStatus = ISAM_OK;
            if (!stations_unlock(f)) last = IsamStatus;
        }
        IsamStatus = last;
    });
}

namespace {
// Takes the state on all coordinated files or on none. The first failure unlocks the whole list,
// so a file that already held a state before the call loses it too.
uint16_t lock_all(bool exclusive) {
    return api_call({0, API_ENGINE}, [&] {
        for (OpenNode* n = g_engine.open_list; n != nullptr; n = n->next) {
            IsamFile* f = n->file;
            if (f->multi == nullptr || f->multi->no_coordination) continue;
            if (!(exclusive ? stations_exclusive_lock(f) : stations_shared_lock(f))) {
                // The unlocks below may change the status; the caller must see why the lock
                // failed.
                IsamStatusSave failed;
                isam_save_status(&failed);
                // Starts again from the head and also passes the files that the outer loop had not
                // reached.
                for (OpenNode* m = g_engine.open_list; m != nullptr; m = m->next) {
                    if (m->file->multi != nullptr && !m->file->multi->no_coordination)
                        stations_unlock(m->file);
                }
                isam_restore_status(failed);
                break;
            }
        }
    });
}
}  // namespace

uint16_t isam_read_lock_all() {
    return lock_all(false);
}
uint16_t isam_write_lock_all() {
    return lock_all(true);
}

uint16_t isam_release_locks(IsamFile* file) {
    return api_call({0, file}, [&] {
        if (file->multi != nullptr) {
            // The order matters: record locks go first, the station state only if that worked, and
            // reload_all is set only after both. A file without coordination stops after its
            // record locks.
            if (dat_unlock_all_records(file) && !file->multi->no_coordination &&
                stations_unlock(file))
                file->multi->reload_all = true;
        }
    });
}

uint16_t isam_lock_record(IsamFile* file, int32_t record) {
    return api_call({0, file}, [&] {
        // Unlike the station locks, record locks do not depend on no_coordination; a multi-user
        // state is enough. For a single-user file the call does nothing.
        if (file->multi != nullptr) dat_lock_record(file, record);
    });
}

uint16_t isam_unlock_record(IsamFile* file, int32_t record) {
    return api_call({0, file}, [&] {
        if (file->multi != nullptr) dat_unlock_record(file, record);
    });
}

uint16_t isam_unlock_all_records(IsamFile* file) {
    return api_call({0, file}, [&] {
        // Leaves the exclusive or shared state as it is.
        if (file->multi != nullptr) dat_unlock_all_records(file);
    });
}

bool isam_is_record_locked(IsamFile* file, int32_t record) {
    return api_value<bool>(
        {0, file}, false, [&] { return file->multi != nullptr && record_lock_find(file, record); });
}
bool isam_is_record_locked_quiet(IsamFile* file, int32_t record) {
    return api_quiet<bool>([&] { return isam_is_record_locked(file, record); });
}

bool isam_has_record_locks(IsamFile* file) {
    // Answered from the count in the multi-user state, without a lock attempt.
    return api_value<bool>({0, file}, false,
                           [&] { return file->multi != nullptr && file->multi->locks.count > 0; });
}
bool isam_has_record_locks_quiet(IsamFile* file) {
    return api_quiet<bool>([&] { return isam_has_record_locks(file); });
}

// Tells whether this station's bit map marks an index as changed. The index's own bit counts only
// together with a master bit, which lies one above the highest key's.
bool isam_station_flag(IsamFile* file, int index_number) {
    return api_value<bool>({API_KEY, file, index_number}, false, [&] {
        const MultiUserState* m = file->multi;
        // A file that holds the exclusive or shared state answers false without a look at its
        // slot.
        if (m == nullptr || m->no_coordination || m->exclusive || m->shared) return false;
        // This station's change bit map, read under its slot lock.
        uint16_t bits = 0;
        bool valid = false;
        if (!stations_lock_own_slot(file)) return false;
        const bool read = stations_read_own_slot(file, &bits, &valid, false);
        // An unlock failure becomes the status only after a good read, so that it does not hide
        // the read's own error.
        if (!stations_unlock_own_slot(file) && read) IsamStatus = ISAM_REGION_UNLOCK_FAILED;
        // With 3 keys the master bit is bit 4 (10h). For index 2, a map of 14h answers true, but
        // 04h answers false because the master bit is missing.
        const uint16_t master = uint16_t(1u << (file->key_count + 1));
        // A map that is not valid counts as changed for every index.
        return read && (!valid || ((bits & master) != 0 && (bits >> index_number & 1) != 0));
    });
}

// Works on a file handle and not on an IsamFile, so the bracket is entered for the engine as a
// whole and no open file is needed.
bool isam_lock_region(uint64_t offset, uint32_t length, int dos_handle, uint32_t wait_ms,
                      uint32_t interval_ms) {
    return api_value<bool>({0, API_ENGINE}, false, [&] {
        return g_net.lock(offset, length, dos_handle, wait_ms, interval_ms);
    });
}

bool isam_unlock_region(uint64_t offset, uint32_t length, int dos_handle) {
    return api_value<bool>({0, API_ENGINE}, false,
                           [&] { return g_net.unlock(offset, length, dos_handle); });
}
