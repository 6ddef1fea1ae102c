// The engine's lock modes, chosen once by isam_init:
//   0  no network: every lock and unlock is granted at once, the station count is 0;
//   1  NetWare-style: a first timed attempt (the wait in clock ticks, the network waiting
//      itself), then retries every interval without a wait of their own;
//   2  DOS file sharing: single attempts spaced by the interval until the wait is used up.
// Modes 1 and 2 lock with the host's open-file-description byte-range locks (exclusive, never
// blocking): two opens of one file conflict, in two programs as in one, as region locks of two
// DOS handles did. Any other mode fails the start.
#include "isam/net/net.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "host/host.h"  // DOS error codes
#include "isam/dos/io.h"

void net_pause(uint32_t ms) {
    if (g_net.hooks.delay != nullptr)
        g_net.hooks.delay(ms);
    else
        io_delay(ms);
}

namespace {

// One attempt at a region: the host's DOS code (0 granted, 33 held by another open).
int attempt_lock(uint64_t offset, uint32_t length, int32_t handle) {
    ++g_net.hooks.attempts;
    int dos = io_lock_region(handle, offset, length, true);
    // A file opened for reading only can hold a shared lock only; it still excludes every
    // writer's lock of the region (and a reading station writes nothing of its own).
    if (dos == DOS_INVALID_HANDLE) dos = io_lock_region(handle, offset, length, false);
    g_net.last_unsupported = dos != DOS_OK && dos != DOS_LOCK_VIOLATION;
    return dos;
}

int attempt_unlock(uint64_t offset, uint32_t length, int32_t handle) {
    return io_unlock_region(handle, offset, length);
}

void note(uint16_t call) {
    if (DosFailCode == 0) DosFailCall = call;
}
void failed(uint16_t code) {
    if (DosFailCode == 0) DosFailCode = code;
}

// Mode 0 ------------------------------------------------------------------------------------

bool net_none_lock(uint64_t, uint32_t, int32_t, uint32_t, uint32_t) {
    return true;
}
bool net_none_unlock(uint64_t, uint32_t, int32_t) {
    return true;
}
bool net_none_exit() {
    io_unhook_critical();
    return true;
}

// Mode 1 ------------------------------------------------------------------------------------

// The network's own timed attempt: tried once per clock tick for the given number of ticks.
// Result code as the network gave it: 0 locked, FFh refused (held), else the DOS code.
uint8_t nw_timed_attempt(uint64_t offset, uint32_t length, int32_t handle, uint32_t ticks) {
    note(NW_CALL_LOCK);
    for (;;) {
        const int dos = attempt_lock(offset, length, handle);
        if (dos == DOS_OK) return 0;
        if (dos != DOS_LOCK_VIOLATION) {
            failed(uint16_t(dos));
            return uint8_t(dos);
        }
        if (ticks == 0) {
            failed(NW_LOCK_TIMEOUT);
            return NW_LOCK_TIMEOUT;
        }
        --ticks;
        net_pause(NET_TICK_MS);
    }
}

bool net_nw_lock(uint64_t offset, uint32_t length, int32_t handle, uint32_t wait,
                 uint32_t interval) {
    if (length == 0) return true;
    uint8_t al = nw_timed_attempt(offset, length, handle, wait / NET_TICK_MS);
    if (al == NW_LOCK_TIMEOUT && wait != 0) {
        if (interval == 0) interval = wait;  // an interval of 0 comes only with a wait of 0
        uint32_t elapsed = interval;
        // The first retry follows the timed attempt without a delay.
        while (al == NW_LOCK_TIMEOUT && elapsed < wait) {
            al = nw_timed_attempt(offset, length, handle, 0);
            elapsed += interval;
            if (al != 0 && elapsed < wait) net_pause(interval);
        }
    }
    return al == 0;
}

bool net_nw_unlock(uint64_t offset, uint32_t length, int32_t handle) {
    if (length == 0) return true;
    note(NW_CALL_UNLOCK);
    const int dos = attempt_unlock(offset, length, handle);
    if (dos != DOS_OK) failed(uint16_t(dos));
    return dos == DOS_OK;
}

bool net_nw_exit() {
    io_unhook_critical();
    return true;
}

bool net_nw_present() {
    return net_locks_present();
}

// Mode 2 ------------------------------------------------------------------------------------

bool net_share_lock(uint64_t offset, uint32_t length, int32_t handle, uint32_t wait,
                    uint32_t interval) {
    if (length == 0) return true;
    if (interval == 0) interval = wait;  // an interval of 0 comes only with a wait of 0
    uint32_t elapsed = 0;
    for (;;) {
        elapsed += interval;
        note(DOS_CALL_LOCK);
        const int dos = attempt_lock(offset, length, handle);
        if (dos == DOS_OK) return true;
        failed(uint16_t(dos));
        if (elapsed >= wait) return false;
        net_pause(interval);
    }
}

bool net_share_unlock(uint64_t offset, uint32_t length, int32_t handle) {
    if (length == 0) return true;
    note(DOS_CALL_UNLOCK);
    const int dos = attempt_unlock(offset, length, handle);
    if (dos != DOS_OK) failed(uint16_t(dos));
    return dos == DOS_OK;
}

bool net_share_exit() {
    io_unhook_critical();
    return true;
}

bool net_share_present() {
    return net_locks_present();
}

}  // namespace

NetState g_net = {.lock = net_none_lock,
                  .unlock = net_none_unlock,
                  .stop = net_none_exit,
                  .station_count = 0,
                  .settings = {},
                  .hooks = {},
                  .last_unsupported = false};

bool net_lock_unsupported() {
    return g_net.last_unsupported;
}

bool net_locks_present() {
    // A name of its own per attempt, so that two programs starting at once each probe a file
    // of their own (and a shared one would prove locks all the same).
    std::random_device rd;
    char name[16];
    std::snprintf(name, sizeof name, "NET%05X.LCK", unsigned(rd()) & 0xFFFFFu);
    FileRef probe;
    io_file_init(&probe, name);
    IsamStatusSave saved;
    isam_save_status(&saved);
    bool present = true;
    if (io_create(&probe)) {
        const uint64_t far_byte = 2147483647u;  // where the station numbers are locked
        const int dos = io_lock_region(probe.handle, far_byte, 1, true);
        present = dos == DOS_OK || dos == DOS_LOCK_VIOLATION;
        if (dos == DOS_OK) io_unlock_region(probe.handle, far_byte, 1);
        io_close(&probe);
        io_delete(&probe);
    }
    isam_restore_status(saved);
    return present;
}

bool net_select(int mode) {
    switch (mode) {
        case 0:
            g_net.station_count = 0;
            io_hook_critical();
            g_net.lock = net_none_lock;
            g_net.unlock = net_none_unlock;
            g_net.stop = net_none_exit;
            return true;
        case 1:
            if (g_net.settings.check_presence && !net_nw_present()) return false;
            g_net.station_count = g_net.settings.max_stations;
            io_hook_critical();
            g_net.lock = net_nw_lock;
            g_net.unlock = net_nw_unlock;
            g_net.stop = net_nw_exit;
            return true;
        case 2:
            // The sharing retry count of 1 with delay 0: a refused host lock always comes
            // back at once, and this layer does its own waiting; nothing to set.
            if (g_net.settings.check_presence && !net_share_present()) return false;
            g_net.station_count = g_net.settings.max_stations;
            io_hook_critical();
            g_net.lock = net_share_lock;
            g_net.unlock = net_share_unlock;
            g_net.stop = net_share_exit;
            return true;
        default:
            return false;
    }
}
