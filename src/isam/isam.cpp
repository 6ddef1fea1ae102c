// The engine's interface: every operation runs inside the interface bracket
// (api.h: the entry check api_enter, then the operation, then the exit check
// api_leave), and leaves its outcome in IsamStatus. Here: start and stop,
// files, records, batches, settings and the status classes; the key
// operations are in isam_keys.cpp, the inquiries in isam_inquiries.cpp, the
// multi-user states and locks in isam_locks.cpp.
#include "isam/isam.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "isam/api.h"

namespace {

// Before a multi-user file is closed: its record locks are released (10323)
// and the shared or exclusive state is left (10322).
bool mu_before_close(IsamFile* f) {
    if (f->multi == nullptr) return true;
    if (!dat_unlock_all_records(f)) {
        IsamStatus = ISAM_CLOSE_RECORD_UNLOCK_FAILED;
        return false;
    }
    if ((f->multi->exclusive || f->multi->shared) && !stations_unlock(f)) {
        IsamStatus = ISAM_CLOSE_FILE_UNLOCK_FAILED;
        return false;
    }
    return true;
}

bool mu_before_close_all() {
    int16_t first = 0;
    for (OpenNode* n = g_engine.open_list; n != nullptr; n = n->next) {
        IsamStatus = ISAM_OK;
        if (!mu_before_close(n->file) && first == 0) first = IsamStatus;
    }
    IsamStatus = first;
    return first == 0;
}

// The engine's process-exit hook (std::atexit).
void exit_hook() {
    engine_exit_handler();
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and stop

uint32_t isam_init(int network_mode, uint16_t page_request) {
    if (g_engine.started) {
        isam_clear_status();
        IsamStatus = ISAM_ALREADY_STARTED;
        return 0;
    }
    engine_reset();
    isam_clear_status();
    io_delay(0);
    io_hook_critical();
    if (!g_engine.exit_handler_offered) {
        g_engine.exit_handler_offered = true;
        g_engine.exit_handler_registered = std::atexit(exit_hook) == 0;
    }
    if (!net_select(network_mode)) {
        if (IsamStatus == ISAM_OK) IsamStatus = ISAM_NET_START_FAILED;
        return 0;
    }
    g_engine.network_mode = uint8_t(network_mode);
    g_engine.single_user = network_mode == 0;
    int before = 0, added = 0;
    if (!page_set_buffer_count(page_request, &before, &added)) {
        IsamStatusSave keep;
        isam_save_status(&keep);
        g_net.stop();
        if (!g_engine.exit_handler_registered) io_unhook_critical();
        isam_restore_status(keep);
        return 0;
    }
    g_engine.started = true;
    return (uint32_t(before) << 16) | uint32_t(added);
}

uint16_t isam_exit() {
    isam_clear_status();
    if (!g_engine.started) {
        IsamStatus = ISAM_NOT_STARTED;
        return api_status();
    }
    if (!mu_before_close_all() || !file_close_all()) return api_status();
    g_engine.started = false;
    page_free_buffers();
    if (!g_net.stop()) IsamStatus = ISAM_NET_STOP_FAILED;
    return api_status();
}

int isam_probe() {
    api_call({0, API_ENGINE}, [] {});
    return 0;
}
int isam_probe_quiet() {
    return api_quiet<int>([] { return isam_probe(); });
}

int isam_network_mode() {
    return api_value<int>({0, API_ENGINE}, 0, [&] { return g_engine.network_mode; });
}
int isam_network_mode_quiet() {
    return api_quiet<int>([] { return isam_network_mode(); });
}

// ---------------------------------------------------------------------------
// Files

uint16_t isam_make_file(const char* name, int32_t record_length, int key_count,
                        const IsamKeySpec* keys) {
    return api_call({0, API_ENGINE}, [&] {
        if (name == nullptr) {
            IsamStatus = ISAM_DOS_PATH_NOT_FOUND;
        } else if (key_count > 0 && keys == nullptr && record_length >= MIN_RECORD_LENGTH &&
                   key_count <= MAX_KEYS) {
            IsamStatus = ISAM_BAD_KEY_DEFINITION;
        } else {
            const uint16_t k = key_count < 0 ? uint16_t(0xFFFF) : uint16_t(key_count);
            file_make(name, record_length, k, reinterpret_cast<const uint8_t*>(keys));
        }
    });
}

uint16_t isam_erase_files(const char* name) {
    return api_call({0, API_ENGINE}, [&] {
        if (name == nullptr)
            IsamStatus = ISAM_DOS_PATH_NOT_FOUND;
        else
            file_delete(name);
    });
}

uint16_t isam_open_file(IsamFile** file, const char* name, IsamOpenOptions options) {
    return api_call({0, API_ENGINE}, [&] {
        if (file == nullptr) {
            IsamStatus = ISAM_BAD_HANDLE;
        } else if (name == nullptr) {
            IsamStatus = ISAM_DOS_PATH_NOT_FOUND;
        } else {
            *file = nullptr;
            file_open(file, name, options);
        }
    });
}

uint16_t isam_close_file(IsamFile** file) {
    return api_call({0, API_ENGINE}, [&] {
        if (file == nullptr || !file_is_open(*file))
            IsamStatus = ISAM_CLOSE_NOT_OPEN;
        else if (mu_before_close(*file))
            file_close(file);
    });
}

uint16_t isam_close_all() {
    return api_call({0, API_ENGINE}, [&] {
        if (mu_before_close_all()) file_close_all();
    });
}

uint16_t isam_flush(IsamFile* file) {
    return api_call({0, file}, [&] { file_flush(file); });
}

uint16_t isam_flush_all() {
    return api_call({0, API_ENGINE}, [&] { file_flush_all(); });
}

// ---------------------------------------------------------------------------
// Records

namespace {

// Reads length bytes at skip of the record, with the short lock of its first
// 4 bytes in a multi-user file (unless a record lock is held).  unlocked:
// refused lock reads all but the first 4 bytes and reports 10205.
void read_record(IsamFile* f, int32_t record, void* buffer, uint32_t length, bool unlocked) {
    bool temp = false;
    uint32_t skip = 0;
    if (f->multi != nullptr && !record_lock_find(f, record)) {
        if (g_net.lock(slot_offset(f, 0, record), 4, f->data.handle, 0, 0)) {
            temp = true;
        } else if (unlocked && length > 4) {
            skip = 4;
        } else {
            IsamStatus = ISAM_DOS_FAILURE;
            return;
        }
    }
    const bool ok = io_read_at(&f->data, slot_offset(f, 0, record) + skip, length - skip,
                               static_cast<uint8_t*>(buffer) + skip);
    if (temp && !g_net.unlock(slot_offset(f, 0, record), 4, f->data.handle)) {
        if (ok) IsamStatus = ISAM_REGION_UNLOCK_FAILED;
        return;
    }
    if (ok && skip != 0) IsamStatus = ISAM_RECORD_HEAD_LOCKED;
}

}  // namespace

uint16_t isam_get_record(IsamFile* file, int32_t record, void* buffer, bool no_auto_lock) {
    return api_call({no_auto_lock ? 0 : API_AUTO_LOCK, file}, [&] {
        read_record(file, record, buffer, uint32_t(file->keys[0].slot_size), false);
    });
}

uint16_t isam_get_record_unlocked(IsamFile* file, int32_t record, void* buffer) {
    return api_call({0, file}, [&] {
        read_record(file, record, buffer, uint32_t(file->keys[0].slot_size), true);
    });
}

uint16_t isam_get_record_head(IsamFile* file, int32_t record, void* buffer) {
    return api_call({0, file}, [&] { read_record(file, record, buffer, 4, false); });
}

uint16_t isam_put_record(IsamFile* file, int32_t record, const void* buffer,
                         bool caller_holds_lock) {
    return api_call({API_WRITE | (caller_holds_lock ? 0 : API_EXCLUSIVE), file}, [&] {
        if (record == 0) {
            IsamStatus = ISAM_RECORD_ZERO;
        } else if (record < 0 || record > file->keys[0].slots_used) {
            IsamStatus = ISAM_BAD_RECORD_NUMBER;
        } else if (!file->journal && !file_begin_update(file)) {
            // The in-update mark could not be set: the record is not written.
        } else if (!journal_record(file, record)) {
            // In a batch: its image could not be journaled; the batch is rolled back.
            journal_fail_batch(file);
        } else if (io_write_at(&file->data, slot_offset(file, 0, record),
                               uint32_t(file->keys[0].slot_size), buffer)) {
            // In a batch the data file is committed at the batch's end (rule J12).
            if (file->journal && !journal_in_batch(file) && file_commits_now(file))
                dat_commit(file);
        } else if (!file->journal) {
            // A record written part-way: the file stays marked through close.
            file->keep_update_mark = true;
        } else if (journal_in_batch(file)) {
            journal_fail_batch(file);  // the record's image gives it back with the batch
        }
    });
}

uint16_t isam_add_record(IsamFile* file, int32_t* record, const void* buffer) {
    return api_call({API_WRITE | API_EXCLUSIVE, file}, [&] {
        int32_t n = 0;
        const bool ok = dat_add_record_entry(file, buffer, &n);
        if (record != nullptr) *record = ok ? n : 0;
        // A damaged chain is found before anything is written: the file stays as it was.
        if (!ok && !file->journal && IsamStatus != ISAM_FREE_CHAIN_DAMAGED)
            file->keep_update_mark = true;
    });
}

uint16_t isam_delete_record(IsamFile* file, int32_t record) {
    return api_call({API_WRITE | API_EXCLUSIVE, file}, [&] {
        const bool ok = dat_delete_record_entry(file, record);
        if (!ok && !file->journal && IsamStatus != ISAM_BAD_RECORD_NUMBER &&
            IsamStatus != ISAM_FREE_CHAIN_DAMAGED)
            file->keep_update_mark = true;
    });
}

int32_t isam_used_records(IsamFile* file) {
    return api_value<int32_t>({API_AUTO_LOCK, file}, 0, [&] {
        return int32_t(int64_t(file->keys[0].slots_used) - file->keys[0].free_count);
    });
}

int32_t isam_free_records(IsamFile* file) {
    return api_value<int32_t>({API_AUTO_LOCK, file}, 0, [&] { return file->keys[0].free_count; });
}

int32_t isam_file_length(IsamFile* file) {
    return api_value<int32_t>({API_AUTO_LOCK, file}, 0, [&] {
        return int32_t(std::min<int64_t>(int64_t(file->keys[0].slots_used) + 1, INT32_MAX));
    });
}

int32_t isam_first_free_record(IsamFile* file) {
    return api_value<int32_t>({0, file}, 0, [&] { return dat_next_record_number(file); });
}

int32_t isam_next_free_record(IsamFile* file) {
    return api_value<int32_t>({0, file}, 0, [&] { return dat_second_record_number(file); });
}

uint16_t isam_record_position(IsamFile* file, int32_t record, uint64_t* offset, int32_t* length,
                              int* dos_handle) {
    return api_call({0, file}, [&] {
        if (offset != nullptr) *offset = slot_offset(file, 0, record);
        if (length != nullptr) *length = file->keys[0].slot_size;
        if (dos_handle != nullptr) *dos_handle = file->data.handle;
    });
}
uint16_t isam_record_position_quiet(IsamFile* file, int32_t record, uint64_t* offset,
                                    int32_t* length, int* dos_handle) {
    return api_quiet<uint16_t>(
        [&] { return isam_record_position(file, record, offset, length, dos_handle); });
}

uint16_t isam_file_handles(IsamFile* file, int* data_handle, int* index_handle) {
    return api_call({0, file}, [&] {
        if (data_handle != nullptr) *data_handle = file->data.handle;
        if (index_handle != nullptr) *index_handle = file->key_count > 0 ? file->index.handle : -1;
    });
}

// ---------------------------------------------------------------------------
// Batches

uint16_t isam_begin_batch(IsamFile* file) {
    return api_call({API_WRITE, file}, [&] {
        // A shared pair's batch holds the exclusive state to its end (rule J11): taken here
        // when the station does not hold it yet (10330 when refused: no batch is begun).
        MultiUserState* m = file->multi;
        const bool take = file->batch_depth == 0 && file->journal && m != nullptr &&
                          !m->no_coordination && !m->exclusive;
        if (!take || stations_exclusive_lock(file)) {
            if (take) file->batch_took_exclusive = true;
            journal_begin_batch(file);
        }
    });
}

uint16_t isam_end_batch(IsamFile* file) {
    return api_call({API_WRITE, file}, [&] {
        journal_end_batch(file);
        // The exclusive state the batch took is left with it (also after the batch was
        // rolled back, whose 10006 then stands).
        if (file->batch_depth == 0 && file->batch_took_exclusive) {
            file->batch_took_exclusive = false;
            IsamStatusSave batch;
            isam_save_status(&batch);
            IsamStatus = ISAM_OK;
            if (stations_unlock(file) && batch.status != ISAM_OK) isam_restore_status(batch);
        }
    });
}

// ---------------------------------------------------------------------------
// Settings

bool isam_set_share_retry(int retries, int delay) {
    // Host locks report a conflict at once; the engine does its own retrying,
    // so any setting is accepted.
    (void)retries;
    (void)delay;
    return api_value<bool>({0, API_ENGINE}, false, [&] { return true; });
}

uint16_t isam_set_mark_flush(bool on) {
    return api_call({0, API_ENGINE}, [&] { g_engine.commit_after_mark = on; });
}

uint16_t isam_set_flush_each(bool on) {
    return api_call({0, API_ENGINE}, [&] { g_engine.single_user = on; });
}

// ---------------------------------------------------------------------------
// Status classes

int isam_status_class() {
    // Reads the status without going through blk_enter, which would clear the very code that is to
    // be classified.
    const int s = IsamStatus;
    if (s == ISAM_OK) return ISAM_CLASS_OK;
    if (s == ISAM_DOS_FILE_NOT_FOUND || (s >= ISAM_ABSENT_FIRST && s <= ISAM_ABSENT_LAST))
        return ISAM_CLASS_ABSENT;
    switch (s) {
        case ISAM_DOS_PATH_NOT_FOUND:
        case ISAM_READ_ONLY:
        case ISAM_DRIVE_NOT_READY:
        case ISAM_NO_STATION:
        case ISAM_WRITE_LOCK_REFUSED:
        case ISAM_REFRESH_CONFLICT:
        case ISAM_RECORD_LOCK_REFUSED:
        case ISAM_OPEN_LOCKED:
        // This code and the next are produced by the exit and entry checks out of a general DOS
        // failure, which on its own would fall into ISAM_CLASS_OTHER.
        case ISAM_SHARED_DOS_FAILURE:
        case ISAM_AUTO_LOCK_REFUSED:
            return ISAM_CLASS_CONFLICT;
        default:
            break;
    }
    if (s >= ISAM_ROLLED_BACK_FIRST && s <= ISAM_ROLLED_BACK_LAST) return ISAM_CLASS_ROLLED_BACK;
    return ISAM_CLASS_OTHER;
}
