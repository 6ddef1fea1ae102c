// The engine's interface: every operation runs inside the interface bracket
// (api_call, api_value: the entry check api_enter, then the operation, then
// the exit check api_leave), and leaves its outcome in IsamStatus.
//
// Files opened multi-user take part in the station coordination
// (coord.cpp): the entry check brings such a file up to date under
// the station's own slot lock for the calls that need it, and the lock
// operations below are its states and record locks.
#include "isam/isam.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "isam/btree.h"
#include "isam/internal.h"
#include "isam/coord.h"

namespace {

constexpr unsigned F_EXCLUSIVE = 0x100;  // needs the exclusive lock of a multi-user file
constexpr unsigned F_AUTO_LOCK = 0x200;  // automatic shared refresh for the call
constexpr unsigned F_KEY = 0x400;        // key number must be valid
constexpr unsigned F_WRITE = 0x800;      // the operation writes

// The engine-wide value in place of a file: the call concerns no file.
IsamFile* const ENGINE = reinterpret_cast<IsamFile*>(~uintptr_t(0));

uint16_t status() {
    return IsamStatus < 0 ? ISAM_KEY_NOT_FOUND : uint16_t(IsamStatus);
}

// --- multi-user files: station coordination and record locks (coord.cpp) --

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

// --- entry and exit checks --------------------------------------------------

// The entry check: clears the status; refuses a call while the engine is stopped, a pointer
// that is not an open file, a change of a read-only file, a change of a multi-user file
// without its exclusive state and a key number outside 1..K; brings a multi-user file up to
// date under the station's slot lock for the calls that ask for it (F_AUTO_LOCK).
bool api_enter(unsigned flags, IsamFile* f, int key) {
    isam_clear_status();
    if (!g_engine.started) {
        IsamStatus = ISAM_NOT_STARTED;
        return false;
    }
    if (f == nullptr) {
        IsamStatus = ISAM_BAD_HANDLE;
        return false;
    }
    if (f == ENGINE) return true;
    // A stale or foreign pointer is looked up before anything is read through it.
    if (!file_is_open(f) || f->valid_mark != ISAM_VALID_MARK) {
        IsamStatus = ISAM_BAD_HANDLE;
        return false;
    }
    if ((flags & F_WRITE) && f->read_only) {
        IsamStatus = ISAM_READ_ONLY;
        return false;
    }
    if ((flags & F_EXCLUSIVE) && f->multi != nullptr && !f->multi->exclusive) {
        IsamStatus = ISAM_NEEDS_WRITE_LOCK;
        return false;
    }
    if ((flags & F_KEY) && (key < 1 || key > f->key_count)) {
        IsamStatus = ISAM_BAD_KEY_NUMBER;
        return false;
    }
    if (f->multi != nullptr) {
        MultiUserState* m = f->multi;
        m->refreshed = false;
        if ((flags & F_AUTO_LOCK) && !m->exclusive && !m->shared && !m->no_coordination) {
            if (!stations_refresh(f, false)) {
                if (IsamStatus == ISAM_DOS_FAILURE) IsamStatus = ISAM_AUTO_LOCK_REFUSED;
                return false;
            }
            m->refreshed = true;
        }
    }
    return true;
}

// The exit check: the DOS failure of a read-only or multi-user file is reported as the shared
// one, and the slot lock the entry check took is given back.
void api_leave(IsamFile* f) {
    if (!g_engine.started || IsamStatus == ISAM_BAD_HANDLE) return;
    if (f == ENGINE || f == nullptr || !file_is_open(f)) return;
    if (IsamStatus == ISAM_DOS_FAILURE && f->read_only) IsamStatus = ISAM_SHARED_DOS_FAILURE;
    if (f->multi != nullptr) {
        if (IsamStatus == ISAM_DOS_FAILURE) IsamStatus = ISAM_SHARED_DOS_FAILURE;
        if (f->multi->refreshed) {
            if (!stations_unlock_own_slot(f))
                IsamStatus = ISAM_REGION_UNLOCK_FAILED;
            else
                f->multi->refreshed = false;
        }
    }
}

// What the entry check is asked for: the call's flags, its file (ENGINE: none) and its key
// number (with F_KEY).
struct ApiCall {
    unsigned flags;
    IsamFile* file;
    int key = 0;
};

// One interface call: the entry check, body when it passed, then the exit check whatever
// happened. Returns the public form of the status the call leaves.
template <typename Body>
uint16_t api_call(const ApiCall& call, Body&& body) {
    if (api_enter(call.flags, call.file, call.key)) body();
    api_leave(call.file);
    return status();
}

// An inquiry: body's value when the entry check passed, else refused; the status as the call
// left it.
template <typename T, typename Body>
T api_value(const ApiCall& call, T refused, Body&& body) {
    T value = refused;
    if (api_enter(call.flags, call.file, call.key)) value = body();
    api_leave(call.file);
    return value;
}

// The ending of a changing operation: a journalling file is reset after
// success (or after "nothing to change") and rolled back after a failure; a
// file without journal keeps its update mark through close after a failure.
void end_change(IsamFile* f, bool ok, int16_t rollback_code) {
    const bool nothing = !ok && IsamStatus == ISAM_SEARCH_MISS;
    if (journal_in_batch(f)) {
        // The batch is one unit: it is committed when it ends, or rolled back whole.
        if (!ok && !nothing) journal_fail_batch(f);
    } else if (f->journal) {
        if (ok) {
            // Rolled back instead when the journal cannot be cut.
            journal_finish(f, true, rollback_code);
        } else if (nothing) {
            IsamStatusSave saved;
            isam_save_status(&saved);
            IsamStatus = ISAM_OK;
            if (journal_reset(f)) isam_restore_status(saved);
        } else if (journal_recover(f)) {
            IsamStatus = rollback_code;
        }
        page_clear_journal_marks(f);
    } else if (!ok && !nothing) {
        f->keep_update_mark = true;
    }
}

void to_counted(const IsamFile* f, int key, const void* bytes, uint8_t counted[32]) {
    ix_bytes_to_key(f->keys[key].key_length, bytes, counted);
}

// The engine's process-exit hook (std::atexit).
void exit_hook() {
    engine_exit_handler();
}

template <typename T, typename F>
T quiet(F plain) {
    IsamStatusSave saved;
    isam_save_status(&saved);
    T result = plain();
    if (IsamStatus == ISAM_OK) isam_restore_status(saved);
    return result;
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
        const IsamStatusSave keep = {IsamStatus, DosFailCode, DosFailCall};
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
        return status();
    }
    if (!mu_before_close_all() || !file_close_all()) return status();
    g_engine.started = false;
    page_free_buffers();
    if (!g_net.stop()) IsamStatus = ISAM_NET_STOP_FAILED;
    return status();
}

int isam_probe() {
    api_call({0, ENGINE}, [] {});
    return 0;
}
int isam_probe_quiet() {
    return quiet<int>([] { return isam_probe(); });
}

int isam_network_mode() {
    return api_value<int>({0, ENGINE}, 0, [&] { return g_engine.network_mode; });
}
int isam_network_mode_quiet() {
    return quiet<int>([] { return isam_network_mode(); });
}

// ---------------------------------------------------------------------------
// Files

uint16_t isam_make_file(const char* name, int32_t record_length, int key_count,
                        const IsamKeySpec* keys) {
    return api_call({0, ENGINE}, [&] {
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
    return api_call({0, ENGINE}, [&] {
        if (name == nullptr)
            IsamStatus = ISAM_DOS_PATH_NOT_FOUND;
        else
            file_delete(name);
    });
}

uint16_t isam_open_file(IsamFile** file, const char* name, IsamOpenOptions options) {
    return api_call({0, ENGINE}, [&] {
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
    return api_call({0, ENGINE}, [&] {
        if (file == nullptr || !file_is_open(*file))
            IsamStatus = ISAM_CLOSE_NOT_OPEN;
        else if (mu_before_close(*file))
            file_close(file);
    });
}

uint16_t isam_close_all() {
    return api_call({0, ENGINE}, [&] {
        if (mu_before_close_all()) file_close_all();
    });
}

uint16_t isam_flush(IsamFile* file) {
    return api_call({0, file}, [&] { file_flush(file); });
}

uint16_t isam_flush_all() {
    return api_call({0, ENGINE}, [&] { file_flush_all(); });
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
    return api_call({no_auto_lock ? 0 : F_AUTO_LOCK, file}, [&] {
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
    return api_call({F_WRITE | (caller_holds_lock ? 0 : F_EXCLUSIVE), file}, [&] {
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
    return api_call({F_WRITE | F_EXCLUSIVE, file}, [&] {
        int32_t n = 0;
        const bool ok = dat_add_record_entry(file, buffer, &n);
        if (record != nullptr) *record = ok ? n : 0;
        // A damaged chain is found before anything is written: the file stays as it was.
        if (!ok && !file->journal && IsamStatus != ISAM_FREE_CHAIN_DAMAGED)
            file->keep_update_mark = true;
    });
}

uint16_t isam_delete_record(IsamFile* file, int32_t record) {
    return api_call({F_WRITE | F_EXCLUSIVE, file}, [&] {
        const bool ok = dat_delete_record_entry(file, record);
        if (!ok && !file->journal && IsamStatus != ISAM_BAD_RECORD_NUMBER &&
            IsamStatus != ISAM_FREE_CHAIN_DAMAGED)
            file->keep_update_mark = true;
    });
}

int32_t isam_used_records(IsamFile* file) {
    return api_value<int32_t>({F_AUTO_LOCK, file}, 0, [&] {
        return int32_t(int64_t(file->keys[0].slots_used) - file->keys[0].free_count);
    });
}

int32_t isam_free_records(IsamFile* file) {
    return api_value<int32_t>({F_AUTO_LOCK, file}, 0, [&] { return file->keys[0].free_count; });
}

int32_t isam_file_length(IsamFile* file) {
    return api_value<int32_t>({F_AUTO_LOCK, file}, 0, [&] {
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
    return quiet<uint16_t>(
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
    return api_call({F_WRITE, file}, [&] {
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
    return api_call({F_WRITE, file}, [&] {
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
// Keys

uint16_t isam_add_key(IsamFile* file, int key_number, int32_t record, const void* key) {
    return api_call({F_WRITE | F_EXCLUSIVE | F_KEY, file, key_number}, [&] {
        const int L = file->keys[key_number].key_length;
        if (key == nullptr || std::memchr(key, 0, size_t(L) + 1) == nullptr) {
            IsamStatus = ISAM_KEY_TOO_LONG;
        } else {
            uint8_t counted[32];
            to_counted(file, key_number, key, counted);
            const bool ok = ix_add_key(file, key_number, record, counted);
            end_change(file, ok, ISAM_ADD_KEY_ROLLED_BACK);
            if (IsamStatus == ISAM_SEARCH_MISS) IsamStatus = ISAM_KEY_EXISTS;
        }
    });
}

uint16_t isam_delete_key(IsamFile* file, int key_number, int32_t record, const void* key) {
    return api_call({F_WRITE | F_EXCLUSIVE | F_KEY, file, key_number}, [&] {
        uint8_t counted[32];
        to_counted(file, key_number, key, counted);
        int32_t r = record;
        const bool ok = ix_delete_key(file, key_number, &r, counted);
        end_change(file, ok, ISAM_DELETE_KEY_ROLLED_BACK);
        if (IsamStatus == ISAM_SEARCH_MISS) IsamStatus = ISAM_ENTRY_NOT_FOUND;
    });
}

uint16_t isam_clear_index(IsamFile* file, int key_number) {
    return api_call({F_WRITE | F_EXCLUSIVE | F_KEY, file, key_number}, [&] {
        const bool ok = ix_clear_index(file, key_number);
        end_change(file, ok, ISAM_CLEAR_INDEX_ROLLED_BACK);
    });
}

uint16_t isam_find_key(IsamFile* file, int key_number, int32_t* record, const void* key) {
    if (record != nullptr) *record = 0;
    return api_call({F_AUTO_LOCK | F_KEY, file, key_number}, [&] {
        const KeyDescriptor& kd = file->keys[key_number];
        uint8_t counted[32];
        to_counted(file, key_number, key, counted);
        int32_t r = 0;
        bool ok = ix_find(file, key_number, &r, counted);
        if (!ok && IsamStatus == ISAM_SEARCH_MISS && kd.duplicates) {
            IsamStatus = ISAM_OK;
            uint8_t text[MAX_KEY_LENGTH + 1];
            ix_key_to_bytes(kd.key_length, counted, text);
            ok = ix_next_key(file, key_number, &r, text);
            // Exactly key-length bytes are compared: keys may hold zero bytes.
            if (ok && std::memcmp(text, counted + 1, kd.key_length) != 0) {
                ok = false;
                IsamStatus = ISAM_SEARCH_MISS;
            }
        }
        if (ok) {
            if (record != nullptr) *record = r;
        } else if (IsamStatus == ISAM_SEARCH_MISS ||
                   (IsamStatus >= ISAM_ABSENT_FIRST && IsamStatus <= ISAM_ABSENT_LAST)) {
            IsamStatus = ISAM_KEY_NOT_FOUND;
        }
    });
}

namespace {

// Stepping operations start from the first or last entry when the index has
// no position.
void step_start(IsamFile* f, int key) {
    if (f->keys[key].depth == NO_POSITION) ix_forget_position(f, key);
}

}  // namespace

uint16_t isam_next_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({F_AUTO_LOCK | F_KEY, file, key_number}, [&] {
        step_start(file, key_number);
        ix_next_key(file, key_number, record, static_cast<uint8_t*>(key_buffer));
    });
}

uint16_t isam_prev_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({F_AUTO_LOCK | F_KEY, file, key_number}, [&] {
        step_start(file, key_number);
        ix_prev_key(file, key_number, record, static_cast<uint8_t*>(key_buffer));
    });
}

uint16_t isam_clear_key(IsamFile* file, int key_number) {
    return api_call({F_AUTO_LOCK | F_KEY, file, key_number},
                    [&] { ix_forget_position(file, key_number); });
}

uint16_t isam_search_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({F_AUTO_LOCK | F_KEY, file, key_number}, [&] {
        ix_search_key(file, key_number, record, static_cast<uint8_t*>(key_buffer));
    });
}

uint16_t isam_find_key_dir(IsamFile* file, int key_number, int32_t* record, void* key_buffer,
                           int direction) {
    return api_call({F_AUTO_LOCK | F_KEY, file, key_number}, [&] {
        ix_find_key_dir(file, key_number, record, static_cast<uint8_t*>(key_buffer), direction);
        if (IsamStatus == ISAM_SEARCH_MISS) IsamStatus = ISAM_KEY_NOT_FOUND;
    });
}

uint16_t isam_find_key_or_prev(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({F_AUTO_LOCK | F_KEY, file, key_number}, [&] {
        uint8_t* text = static_cast<uint8_t*>(key_buffer);
        if (!ix_find_key_dir(file, key_number, record, text, 1) && IsamStatus == ISAM_AT_LAST) {
            IsamStatus = ISAM_OK;
            ix_forget_position(file, key_number);
            ix_prev_key(file, key_number, record, text);
        }
        if (IsamStatus == ISAM_SEARCH_MISS) IsamStatus = ISAM_KEY_NOT_FOUND;
    });
}

bool isam_key_exists(IsamFile* file, int key_number, int32_t record, const void* key) {
    return api_value<bool>({F_AUTO_LOCK | F_KEY, file, key_number}, false, [&] {
        uint8_t counted[32];
        to_counted(file, key_number, key, counted);
        int32_t ref = record;
        if (ix_find(file, key_number, &ref, counted)) return ref == record;
        if (IsamStatus == ISAM_SEARCH_MISS) IsamStatus = ISAM_OK;
        return false;
    });
}

uint16_t isam_next_distinct_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({F_AUTO_LOCK | F_KEY, file, key_number}, [&] {
        uint8_t* text = static_cast<uint8_t*>(key_buffer);
        const int L = file->keys[key_number].key_length;
        int n = 0;
        while (n < L && text[n] != 0) ++n;
        bool carry_out = false;
        if (n < L) {
            text[n] = 1;
        } else {
            int i = L - 1;
            for (; i >= 0; --i) {
                if (text[i] != 0xFF) {
                    ++text[i];
                    break;
                }
                text[i] = 1;  // wraps: becomes 01h and carries into the byte before
            }
            carry_out = i < 0;
        }
        if (carry_out) {
            ix_forget_position(file, key_number);
            IsamStatus = ISAM_NO_KEY_ABOVE;
        } else if (!ix_search_key(file, key_number, record, text) &&
                   IsamStatus == ISAM_NO_KEY_AT_OR_ABOVE) {
            IsamStatus = ISAM_NO_KEY_ABOVE;
        }
    });
}

uint16_t isam_search_key_prev(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({F_AUTO_LOCK | F_KEY, file, key_number}, [&] {
        uint8_t* text = static_cast<uint8_t*>(key_buffer);
        bool ok = ix_search_key(file, key_number, record, text);
        if (!ok && IsamStatus ==
                       ISAM_NO_KEY_AT_OR_ABOVE) {  // nothing at or above: the last entry is below
            IsamStatus = ISAM_OK;
            ok = true;
        }
        if (ok && !ix_prev_key(file, key_number, record, text) && IsamStatus == ISAM_AT_FIRST)
            IsamStatus = ISAM_NO_KEY_BELOW;
    });
}

int32_t isam_used_keys(IsamFile* file, int key_number) {
    return api_value<int32_t>({F_AUTO_LOCK | F_KEY, file, key_number}, 0,
                              [&] { return file->keys[key_number].entries; });
}

uint16_t isam_set_key_flag(IsamFile* file, int key_number, uint8_t on) {
    return api_call({F_KEY, file, key_number},
                    [&] { file->keys[key_number].resume_allowed = on != 0; });
}

uint8_t isam_get_key_flag(IsamFile* file, int key_number) {
    return api_value<uint8_t>({F_KEY, file, key_number}, 0, [&] {
        return uint8_t(file->keys[key_number].resume_allowed ? 1 : 0);
    });
}

uint16_t isam_key_position(IsamFile* file, int key_number, int32_t* position, int32_t range,
                           const void* key, int32_t record) {
    return api_call({F_AUTO_LOCK | F_KEY, file, key_number}, [&] {
        int32_t out = 0;
        if (ix_estimate_rank(file, key_number, &out, range, static_cast<const uint8_t*>(key),
                             record) &&
            position != nullptr)
            *position = out;
    });
}

uint16_t isam_key_at_fraction(IsamFile* file, int key_number, int32_t position, int32_t range,
                              void* key_buffer, int32_t* record) {
    return api_call({F_AUTO_LOCK | F_KEY, file, key_number}, [&] {
        ix_key_at_fraction(file, key_number, position, range, static_cast<uint8_t*>(key_buffer),
                           record);
    });
}

// ---------------------------------------------------------------------------
// Inquiries

int isam_key_count(IsamFile* file) {
    return api_value<int>({0, file}, 0, [&] { return file->key_count; });
}
int isam_key_count_quiet(IsamFile* file) {
    return quiet<int>([&] { return isam_key_count(file); });
}

int32_t isam_record_length(IsamFile* file) {
    return api_value<int32_t>({0, file}, 0, [&] { return file->keys[0].slot_size; });
}
int32_t isam_record_length_quiet(IsamFile* file) {
    return quiet<int32_t>([&] { return isam_record_length(file); });
}

int isam_key_length(IsamFile* file, int key_number) {
    return api_value<int>({F_KEY, file, key_number}, 0,
                          [&] { return file->keys[key_number].key_length; });
}
int isam_key_length_quiet(IsamFile* file, int key_number) {
    return quiet<int>([&] { return isam_key_length(file, key_number); });
}
bool isam_key_duplicates(IsamFile* file, int key_number) {
    return api_value<bool>({F_KEY, file, key_number}, false,
                           [&] { return file->keys[key_number].duplicates != 0; });
}
bool isam_key_duplicates_quiet(IsamFile* file, int key_number) {
    return quiet<bool>([&] { return isam_key_duplicates(file, key_number); });
}

namespace {
int64_t page_sum(const IsamFile* f) {
    int64_t s = 0;
    for (int k = 1; k <= f->key_count; ++k) s += f->keys[k].slot_size;
    return s;
}
}  // namespace

int32_t isam_index_pages(IsamFile* file) {
    return api_value<int32_t>({0, file}, 0, [&] { return int32_t(page_sum(file)); });
}
int32_t isam_index_pages_quiet(IsamFile* file) {
    return quiet<int32_t>([&] { return isam_index_pages(file); });
}

int32_t isam_records_fitting(IsamFile* file, int64_t bytes) {
    int32_t r = 0;
    api_call({0, file}, [&] {
        const int64_t s = page_sum(file), R = file->keys[0].slot_size;
        const int64_t num = bytes - 2 * s - R;
        const int64_t den = R + s / 31;
        if (num > 0 && den > 0) {
            const int64_t v = num / den;
            r = v > INT32_MAX ? INT32_MAX : int32_t(v);
        }
    });
    return r;
}
int32_t isam_records_fitting_quiet(IsamFile* file, int64_t bytes) {
    return quiet<int32_t>([&] { return isam_records_fitting(file, bytes); });
}

bool isam_is_open(const void* pointer) {
    return api_value<bool>({0, ENGINE}, false,
                           [&] { return pointer != nullptr && file_is_open(pointer); });
}
bool isam_is_open_quiet(const void* pointer) {
    return quiet<bool>([&] { return isam_is_open(pointer); });
}

bool isam_is_shared(IsamFile* file) {
    return api_value<bool>({0, file}, false, [&] { return file->multi != nullptr; });
}
bool isam_is_shared_quiet(IsamFile* file) {
    return quiet<bool>([&] { return isam_is_shared(file); });
}

bool isam_is_write_locked(IsamFile* file) {
    return api_value<bool>({0, file}, false,
                           [&] { return file->multi != nullptr && file->multi->exclusive; });
}
bool isam_is_write_locked_quiet(IsamFile* file) {
    return quiet<bool>([&] { return isam_is_write_locked(file); });
}

bool isam_is_read_locked(IsamFile* file) {
    return api_value<bool>({0, file}, false,
                           [&] { return file->multi != nullptr && file->multi->shared; });
}
bool isam_is_read_locked_quiet(IsamFile* file) {
    return quiet<bool>([&] { return isam_is_read_locked(file); });
}

namespace {
char* copy_name(const std::string& path, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return buffer;
    const size_t n = path.size() < size - 1 ? path.size() : size - 1;
    std::memcpy(buffer, path.data(), n);
    buffer[n] = 0;
    return buffer;
}
}  // namespace

char* isam_data_file_name(IsamFile* file, char* buffer, size_t size) {
    copy_name(std::string(), buffer, size);
    api_call({0, file}, [&] { copy_name(io_file_path(&file->data), buffer, size); });
    return buffer;
}
char* isam_data_file_name_quiet(IsamFile* file, char* buffer, size_t size) {
    return quiet<char*>([&] { return isam_data_file_name(file, buffer, size); });
}

char* isam_index_file_name(IsamFile* file, char* buffer, size_t size) {
    copy_name(std::string(), buffer, size);
    api_call({0, file}, [&] {
        if (file->key_count > 0) copy_name(io_file_path(&file->index), buffer, size);
    });
    return buffer;
}
char* isam_index_file_name_quiet(IsamFile* file, char* buffer, size_t size) {
    return quiet<char*>([&] { return isam_index_file_name(file, buffer, size); });
}

int isam_station_number(IsamFile* file) {
    return api_value<int>({0, file}, 0,
                          [&] { return file->multi != nullptr ? file->multi->station : 0; });
}

// ---------------------------------------------------------------------------
// Locks

uint16_t isam_write_lock(IsamFile* file) {
    return api_call({0, file}, [&] {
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
        if (file->multi != nullptr && !file->multi->no_coordination) stations_unlock(file);
    });
}

uint16_t isam_unlock_all() {
    return api_call({0, ENGINE}, [&] {
        int16_t last = 0;
        for (OpenNode* n = g_engine.open_list; n != nullptr; n = n->next) {
            IsamFile* f = n->file;
            if (f->multi == nullptr || f->multi->no_coordination) continue;
            IsamStatus = ISAM_OK;
            if (!stations_unlock(f)) last = IsamStatus;
        }
        IsamStatus = last;
    });
}

namespace {
uint16_t lock_all(bool exclusive) {
    return api_call({0, ENGINE}, [&] {
        for (OpenNode* n = g_engine.open_list; n != nullptr; n = n->next) {
            IsamFile* f = n->file;
            if (f->multi == nullptr || f->multi->no_coordination) continue;
            if (!(exclusive ? stations_exclusive_lock(f) : stations_shared_lock(f))) {
                IsamStatusSave failed;
                isam_save_status(&failed);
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
            if (dat_unlock_all_records(file) && !file->multi->no_coordination &&
                stations_unlock(file))
                file->multi->reload_all = true;
        }
    });
}

uint16_t isam_lock_record(IsamFile* file, int32_t record) {
    return api_call({0, file}, [&] {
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
        if (file->multi != nullptr) dat_unlock_all_records(file);
    });
}

bool isam_is_record_locked(IsamFile* file, int32_t record) {
    return api_value<bool>(
        {0, file}, false, [&] { return file->multi != nullptr && record_lock_find(file, record); });
}
bool isam_is_record_locked_quiet(IsamFile* file, int32_t record) {
    return quiet<bool>([&] { return isam_is_record_locked(file, record); });
}

bool isam_has_record_locks(IsamFile* file) {
    return api_value<bool>({0, file}, false,
                           [&] { return file->multi != nullptr && file->multi->locks.count > 0; });
}
bool isam_has_record_locks_quiet(IsamFile* file) {
    return quiet<bool>([&] { return isam_has_record_locks(file); });
}

bool isam_station_flag(IsamFile* file, int index_number) {
    return api_value<bool>({F_KEY, file, index_number}, false, [&] {
        const MultiUserState* m = file->multi;
        if (m == nullptr || m->no_coordination || m->exclusive || m->shared) return false;
        // This station's change bit map, read under its slot lock.
        uint16_t bits = 0;
        bool valid = false;
        if (!stations_lock_own_slot(file)) return false;
        const bool read = stations_read_own_slot(file, &bits, &valid, false);
        if (!stations_unlock_own_slot(file) && read) IsamStatus = ISAM_REGION_UNLOCK_FAILED;
        const uint16_t master = uint16_t(1u << (file->key_count + 1));
        return read && (!valid || ((bits & master) != 0 && (bits >> index_number & 1) != 0));
    });
}

bool isam_lock_region(uint64_t offset, uint32_t length, int dos_handle, uint32_t wait_ms,
                      uint32_t interval_ms) {
    return api_value<bool>({0, ENGINE}, false, [&] {
        return g_net.lock(offset, length, dos_handle, wait_ms, interval_ms);
    });
}

bool isam_unlock_region(uint64_t offset, uint32_t length, int dos_handle) {
    return api_value<bool>({0, ENGINE}, false,
                           [&] { return g_net.unlock(offset, length, dos_handle); });
}

// ---------------------------------------------------------------------------
// Settings

bool isam_set_share_retry(int retries, int delay) {
    // Host locks report a conflict at once; the engine does its own retrying,
    // so any setting is accepted.
    (void)retries;
    (void)delay;
    return api_value<bool>({0, ENGINE}, false, [&] { return true; });
}

uint16_t isam_set_mark_flush(bool on) {
    return api_call({0, ENGINE}, [&] { g_engine.commit_after_mark = on; });
}

uint16_t isam_set_flush_each(bool on) {
    return api_call({0, ENGINE}, [&] { g_engine.single_user = on; });
}

// ---------------------------------------------------------------------------
// Status classes

int isam_status_class() {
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
        case ISAM_SHARED_DOS_FAILURE:
        case ISAM_AUTO_LOCK_REFUSED:
            return ISAM_CLASS_CONFLICT;
        default:
            break;
    }
    if (s >= ISAM_ROLLED_BACK_FIRST && s <= ISAM_ROLLED_BACK_LAST) return ISAM_CLASS_ROLLED_BACK;
    return ISAM_CLASS_OTHER;
}
