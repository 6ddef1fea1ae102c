// The engine's interface: the key operations (add, delete, find, step, search), each in the
// interface bracket (api.h).
#include <cstring>

#include "isam/api.h"
#include "isam/btree.h"
#include "isam/isam.h"

namespace {

// The ending of a changing operation: a journalling file is reset after
// success (or after "nothing to change") and rolled back after a failure; a
// file without journal keeps its update mark through close after a failure.
void end_change(IsamFile* f, bool ok, int16_t rollback_code) {
    // A failure with ISAM_SEARCH_MISS means that nothing was changed. Callers must therefore run
    // end_change before they translate that status into their own, or a harmless miss would be
    // rolled back as a failure.
    const bool nothing = !ok && IsamStatus == ISAM_SEARCH_MISS;
    if (journal_in_batch(f)) {
        // The batch is one unit: it is committed when it ends, or rolled back whole.
        if (!ok && !nothing) journal_fail_batch(f);
    } else if (f->journal) {
        if (ok) {
            // Rolled back instead when the journal cannot be cut.
            journal_finish(f, true, rollback_code);
        } else if (nothing) {
            // The miss is set aside while the journal is reset and comes back only if the reset
            // succeeds. Otherwise the status of the failed reset stays, and the caller's test for
            // a miss no longer matches it.
            IsamStatusSave saved;
            isam_save_status(&saved);
            IsamStatus = ISAM_OK;
            if (journal_reset(f)) isam_restore_status(saved);
        } else {
            // Leaves rollback_code as the status when the replay worked, and the replay's own
            // failure when it did not.
            journal_roll_back(f, rollback_code);
        }
        // A rollback that stops before its journal reset has not cleared the marks; the other
        // paths have done so already.
        page_clear_journal_marks(f);
    } else if (!ok && !nothing) {
        // There are no before-images to undo the change from, so the mark stays and a later open
        // refuses the file (rule J6).
        f->keep_update_mark = true;
    }
}

// Turns the caller's key into the engine's form, in which the key bytes start at counted + 1.
void to_counted(const IsamFile* f, int key, const void* bytes, uint8_t counted[32]) {
    ix_bytes_to_key(f->keys[key].key_length, bytes, counted);
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys

uint16_t isam_add_key(IsamFile* file, int key_number, int32_t record, const void* key) {
    return api_call({API_WRITE | API_EXCLUSIVE | API_KEY, file, key_number}, [&] {
        const int L = file->keys[key_number].key_length;
        // The key must end with a zero within its first L + 1 bytes: for L = 5, five characters
        // and the zero pass, six characters do not. Nothing has been changed yet on this path, so
        // end_change is not needed.
        if (key == nullptr || std::memchr(key, 0, size_t(L) + 1) == nullptr) {
            IsamStatus = ISAM_KEY_TOO_LONG;
        } else {
            uint8_t counted[32];
            to_counted(file, key_number, key, counted);
            const bool ok = ix_add_key(file, key_number, record, counted);
            end_change(file, ok, ISAM_ADD_KEY_ROLLED_BACK);
            // For an add, the miss means that the entry is already there.
            if (IsamStatus == ISAM_SEARCH_MISS) IsamStatus = ISAM_KEY_EXISTS;
        }
    });
}

uint16_t isam_delete_key(IsamFile* file, int key_number, int32_t record, const void* key) {
    return api_call({API_WRITE | API_EXCLUSIVE | API_KEY, file, key_number}, [&] {
        uint8_t counted[32];
        to_counted(file, key_number, key, counted);
        int32_t r = record;
        const bool ok = ix_delete_key(file, key_number, &r, counted);
        end_change(file, ok, ISAM_DELETE_KEY_ROLLED_BACK);
        // The same status that means "exists" after an add means "no such entry" after a delete.
        if (IsamStatus == ISAM_SEARCH_MISS) IsamStatus = ISAM_ENTRY_NOT_FOUND;
    });
}

uint16_t isam_clear_index(IsamFile* file, int key_number) {
    return api_call({API_WRITE | API_EXCLUSIVE | API_KEY, file, key_number}, [&] {
        const bool ok = ix_clear_index(file, key_number);
        end_change(file, ok, ISAM_CLEAR_INDEX_ROLLED_BACK);
    });
}

// Looks for the key with record 0. In an index with duplicates a miss is not final: the search
// steps to the next entry and accepts it if its key bytes are equal. If that entry is "AB" with
// record 7, a search for "AB" returns 7; if it is "AC", the key is not found.
uint16_t isam_find_key(IsamFile* file, int key_number, int32_t* record, const void* key) {
    // Cleared before the bracket, so that a failed call leaves 0 and not an old record number.
    if (record != nullptr) *record = 0;
    return api_call({API_AUTO_LOCK | API_KEY, file, key_number}, [&] {
        const KeyDescriptor& kd = file->keys[key_number];
        uint8_t counted[32];
        to_counted(file, key_number, key, counted);
        int32_t r = 0;
        bool ok = ix_find(file, key_number, &r, counted);
        if (!ok && IsamStatus == ISAM_SEARCH_MISS && kd.duplicates) {
            // The miss is cleared so that the status judged below is that of the step.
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
            // A miss and the whole range of "absent" statuses become one answer; other failures,
            // such as a read error, reach the caller unchanged.
            IsamStatus = ISAM_KEY_NOT_FOUND;
        }
    });
}

namespace {

// Stepping operations start from the first or last entry when the index has
// no position.
void step_start(IsamFile* f, int key) {
    // A journal replay also leaves every index without a position (resync_and_trim), so a step
    // after a rollback begins again at an end of the index.
    if (f->keys[key].depth == NO_POSITION) ix_forget_position(f, key);
}

}  // namespace

uint16_t isam_next_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({API_AUTO_LOCK | API_KEY, file, key_number}, [&] {
        step_start(file, key_number);
        ix_next_key(file, key_number, record, static_cast<uint8_t*>(key_buffer));
    });
}

uint16_t isam_prev_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({API_AUTO_LOCK | API_KEY, file, key_number}, [&] {
        step_start(file, key_number);
        ix_prev_key(file, key_number, record, static_cast<uint8_t*>(key_buffer));
    });
}

// After this, isam_next_key starts at the first entry and isam_prev_key at the last.
uint16_t isam_clear_key(IsamFile* file, int key_number) {
    return api_call({API_AUTO_LOCK | API_KEY, file, key_number},
                    [&] { ix_forget_position(file, key_number); });
}

uint16_t isam_search_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({API_AUTO_LOCK | API_KEY, file, key_number}, [&] {
        // ISAM_NO_KEY_AT_OR_ABOVE reaches the caller as it is; isam_next_distinct_key and
        // isam_search_key_prev translate it.
        ix_search_key(file, key_number, record, static_cast<uint8_t*>(key_buffer));
    });
}

uint16_t isam_find_key_dir(IsamFile* file, int key_number, int32_t* record, void* key_buffer,
                           int direction) {
    return api_call({API_AUTO_LOCK | API_KEY, file, key_number}, [&] {
        ix_find_key_dir(file, key_number, record, static_cast<uint8_t*>(key_buffer), direction);
        if (IsamStatus == ISAM_SEARCH_MISS) IsamStatus = ISAM_KEY_NOT_FOUND;
    });
}

// Steps back only when the search runs off the end of the index: with the entries "A" and "C", a
// search for "D" returns "C".
uint16_t isam_find_key_or_prev(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({API_AUTO_LOCK | API_KEY, file, key_number}, [&] {
        uint8_t* text = static_cast<uint8_t*>(key_buffer);
        if (!ix_find_key_dir(file, key_number, record, text, 1) && IsamStatus == ISAM_AT_LAST) {
            IsamStatus = ISAM_OK;
            // Without a position the step back begins at the last entry, which is the one wanted
            // here.
            ix_forget_position(file, key_number);
            ix_prev_key(file, key_number, record, text);
        }
        if (IsamStatus == ISAM_SEARCH_MISS) IsamStatus = ISAM_KEY_NOT_FOUND;
    });
}

// Asks for the exact pair of key and record. A key that is present under another record answers
// false.
bool isam_key_exists(IsamFile* file, int key_number, int32_t record, const void* key) {
    return api_value<bool>({API_AUTO_LOCK | API_KEY, file, key_number}, false, [&] {
        uint8_t counted[32];
        to_counted(file, key_number, key, counted);
        int32_t ref = record;
        if (ix_find(file, key_number, &ref, counted)) return ref == record;
        // Absence is a valid answer here and not an error, so the status is cleared; other
        // failures keep theirs.
        if (IsamStatus == ISAM_SEARCH_MISS) IsamStatus = ISAM_OK;
        return false;
    });
}

// Raises the key in the caller's buffer to one that sorts above it, then searches at or above
// that, so that further entries with the old key are passed over. A full 4-byte key "ABCD" becomes
// "ABCE". The buffer is changed even when no entry is found.
uint16_t isam_next_distinct_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({API_AUTO_LOCK | API_KEY, file, key_number}, [&] {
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
            // The loop runs out only when all L bytes were FFh; no key sorts higher, so no search
            // is made.
            carry_out = i < 0;
        }
        if (carry_out) {
            ix_forget_position(file, key_number);
            IsamStatus = ISAM_NO_KEY_ABOVE;
        } else if (!ix_search_key(file, key_number, record, text) &&
                   IsamStatus == ISAM_NO_KEY_AT_OR_ABOVE) {
            // The search ran with the raised key, so its "at or above" is reported as "above" the
            // caller's key.
            IsamStatus = ISAM_NO_KEY_ABOVE;
        }
    });
}

// Positions on the first entry at or above the key and steps back once from there. With the
// entries "A", "C" and "E", a search for "C" returns "A", one for "D" returns "C" and one for "Z"
// returns "E".
uint16_t isam_search_key_prev(IsamFile* file, int key_number, int32_t* record, void* key_buffer) {
    return api_call({API_AUTO_LOCK | API_KEY, file, key_number}, [&] {
        uint8_t* text = static_cast<uint8_t*>(key_buffer);
        bool ok = ix_search_key(file, key_number, record, text);
        if (!ok && IsamStatus ==
                       ISAM_NO_KEY_AT_OR_ABOVE) {  // nothing at or above: the last entry is below
            IsamStatus = ISAM_OK;
            ok = true;
        }
        // A step that meets the start of the index means that no entry is lower than the key.
        // Other failures of the step keep their status.
        if (ok && !ix_prev_key(file, key_number, record, text) && IsamStatus == ISAM_AT_FIRST)
            IsamStatus = ISAM_NO_KEY_BELOW;
    });
}

int32_t isam_used_keys(IsamFile* file, int key_number) {
    // The count is kept in the descriptor, so the tree is not walked.
    return api_value<int32_t>({API_AUTO_LOCK | API_KEY, file, key_number}, 0,
                              [&] { return file->keys[key_number].entries; });
}

uint16_t isam_set_key_flag(IsamFile* file, int key_number, uint8_t on) {
    // Sets a field of the descriptor in memory and writes nothing to the file.
    return api_call({API_KEY, file, key_number},
                    [&] { file->keys[key_number].resume_allowed = on != 0; });
}

uint8_t isam_get_key_flag(IsamFile* file, int key_number) {
    return api_value<uint8_t>({API_KEY, file, key_number}, 0, [&] {
        return uint8_t(file->keys[key_number].resume_allowed ? 1 : 0);
    });
}

uint16_t isam_key_position(IsamFile* file, int key_number, int32_t* position, int32_t range,
                           const void* key, int32_t record) {
    return api_call({API_AUTO_LOCK | API_KEY, file, key_number}, [&] {
        int32_t out = 0;
        // The caller's position is written only when the estimate succeeds, and keeps its old
        // value otherwise. It may be null.
        if (ix_estimate_rank(file, key_number, &out, range, static_cast<const uint8_t*>(key),
                             record) &&
            position != nullptr)
            *position = out;
    });
}

uint16_t isam_key_at_fraction(IsamFile* file, int key_number, int32_t position, int32_t range,
                              void* key_buffer, int32_t* record) {
    return api_call({API_AUTO_LOCK | API_KEY, file, key_number}, [&] {
        ix_key_at_fraction(file, key_number, position, range, static_cast<uint8_t*>(key_buffer),
                           record);
    });
}
