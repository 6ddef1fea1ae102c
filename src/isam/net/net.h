// net.h - the engine's network layer (src/isam/net): the lock calls of the network mode in
// force, behind three slots, and the mode's station count. Modes: 0 none (every lock granted
// at once), 1 NetWare-style, 2 DOS file sharing; 1 and 2 lock with the host's
// open-file-description byte-range locks.
//
// Below the core: it knows regions of open files by DOS handle, never an IsamFile. Station
// coordination on an open file (the station area, stations_*) is the core's, over these locks.
#pragma once

#include <cstdint>

using NetLockFn = bool (*)(uint64_t offset, uint32_t length, int32_t handle, uint32_t wait_ms,
                           uint32_t interval_ms);
using NetUnlockFn = bool (*)(uint64_t offset, uint32_t length, int32_t handle);
using NetStopFn = bool (*)();
constexpr uint32_t NET_LOCK_WAIT = 768;
constexpr uint32_t NET_LOCK_INTERVAL = 64;
constexpr uint32_t NET_FILE_LOCK_FACTOR = 4;
constexpr uint16_t NET_MAX_STATIONS = 250;
bool net_select(int mode);

// Settings of the lock modes (initialised data; tests change them before isam_init).
struct NetSettings {
    uint16_t max_stations = NET_MAX_STATIONS;  // station count of modes 1 and 2
    bool check_presence = true;                // modes 1 and 2 refuse to start without locks
};

// What waits and what is tried, for tests: every pause of the lock modes goes through delay
// (default io_delay, a real sleep), and every single attempt at a region is counted.
struct NetHooks {
    void (*delay)(uint32_t ms) = nullptr;  // nullptr = io_delay
    long attempts = 0;                     // single lock attempts made (modes 1 and 2)
    long takeovers = 0;  // repairs of a station area left invalid (by a refresh, or at an open)
};

// The network layer's process-wide state, in one object: the lock calls of the mode in force
// and its station count N (0 in mode 0), both set by net_select; the settings and hooks tests
// change; why the last lock was refused.
struct NetState {
    NetLockFn lock;
    NetUnlockFn unlock;
    NetStopFn stop;
    uint16_t station_count = 0;
    NetSettings settings;
    NetHooks hooks;
    bool last_unsupported = false;  // net_lock_unsupported
};
extern NetState g_net;

// A pause of the lock modes (and of the waits built on them): g_net.hooks.delay or io_delay.
void net_pause(uint32_t ms);

// One clock tick of the NetWare-style timed attempt (its wait is given in ticks of 55 ms).
constexpr uint32_t NET_TICK_MS = 55;
// Call codes of mode 1 recorded in DosFailCall, and its result code of a refused lock.
constexpr uint16_t NW_CALL_LOCK = 0xBC01;
constexpr uint16_t NW_CALL_UNLOCK = 0xBE00;
constexpr uint8_t NW_LOCK_TIMEOUT = 0xFF;

// Presence test of modes 1 and 2: the platform can lock a file here. A probe file in the
// current directory of the current drive is created, one byte of it far beyond its end is
// locked and unlocked, and the file is deleted. A lock refused because another program holds
// the probe's byte proves locks as well. A directory where no probe file can be made (a
// read-only disc) proves nothing either way: the test passes, and a shared open on a file
// system without locks is refused at its open lock (10355).
bool net_locks_present();
// True when the last refused lock was refused because the file system takes no locks at all
// (rather than because another station holds the region).
bool net_lock_unsupported();
