// api.h - the bracket of the engine's interface calls (the isam_*.cpp sources): the entry
// check, the operation, the exit check; and the quiet form of an inquiry.
//
// Every isam_* function of isam.h runs as api_call (an operation: returns the status) or
// api_value (an inquiry: returns its value, the status left in IsamStatus) over the ApiCall
// it states: what the entry check must refuse (API_* flags), the file (API_ENGINE when the
// call concerns none) and the key number.
#pragma once

#include <cstdint>

#include "isam/coord.h"
#include "isam/internal.h"

constexpr unsigned API_EXCLUSIVE = 0x100;  // needs the exclusive lock of a multi-user file
constexpr unsigned API_AUTO_LOCK = 0x200;  // automatic shared refresh for the call
constexpr unsigned API_KEY = 0x400;        // key number must be valid
constexpr unsigned API_WRITE = 0x800;      // the operation writes

// The engine-wide value in place of a file: the call concerns no file.
inline IsamFile* const API_ENGINE = reinterpret_cast<IsamFile*>(~uintptr_t(0));

// The public form of IsamStatus: the core's transient "not found" is 10200.
inline uint16_t api_status() {
    return IsamStatus < 0 ? ISAM_KEY_NOT_FOUND : uint16_t(IsamStatus);
}

// The entry check: clears the status; refuses a call while the engine is stopped, a pointer
// that is not an open file, a change of a read-only file, a change of a multi-user file
// without its exclusive state and a key number outside 1..K; brings a multi-user file up to
// date under the station's slot lock for the calls that ask for it (API_AUTO_LOCK).
inline bool api_enter(unsigned flags, IsamFile* f, int key) {
    isam_clear_status();
    if (!g_engine.started) {
        IsamStatus = ISAM_NOT_STARTED;
        return false;
    }
    if (f == nullptr) {
        IsamStatus = ISAM_BAD_HANDLE;
        return false;
    }
    if (f == API_ENGINE) return true;
    // A stale or foreign pointer is looked up before anything is read through it.
    if (!file_is_open(f) || f->valid_mark != ISAM_VALID_MARK) {
        IsamStatus = ISAM_BAD_HANDLE;
        return false;
    }
    if ((flags & API_WRITE) && f->read_only) {
        IsamStatus = ISAM_READ_ONLY;
        return false;
    }
    if ((flags & API_EXCLUSIVE) && f->multi != nullptr && !f->multi->exclusive) {
        IsamStatus = ISAM_NEEDS_WRITE_LOCK;
        return false;
    }
    if ((flags & API_KEY) && (key < 1 || key > f->key_count)) {
        IsamStatus = ISAM_BAD_KEY_NUMBER;
        return false;
    }
    if (f->multi != nullptr) {
        MultiUserState* m = f->multi;
        m->refreshed = false;
        if ((flags & API_AUTO_LOCK) && !m->exclusive && !m->shared && !m->no_coordination) {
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
inline void api_leave(IsamFile* f) {
    if (!g_engine.started || IsamStatus == ISAM_BAD_HANDLE) return;
    if (f == API_ENGINE || f == nullptr || !file_is_open(f)) return;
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

// What the entry check is asked for: the call's flags, its file (API_ENGINE: none) and its key
// number (with API_KEY).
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
    return api_status();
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

// The quiet twin of an inquiry: the status triple saved, the plain form called, and the saved
// triple restored when the plain form left IsamStatus at 0.
template <typename T, typename F>
T api_quiet(F plain) {
    IsamStatusSave saved;
    isam_save_status(&saved);
    T result = plain();
    if (IsamStatus == ISAM_OK) isam_restore_status(saved);
    return result;
}
