// net.h - the engine's network layer (src/isam/net): the lock calls of the network mode in
// force, behind three slots, and the mode's station count. Only mode 0 (no network) is built.
//
// Below the core: it knows regions of open files by DOS handle, never an IsamFile. Station
// coordination on an open file (the station area, dia_*) is the core's, over these locks.
#pragma once

#include <cstdint>

using NetLockFn = bool (*)(uint64_t offset, uint32_t length, int32_t handle, uint32_t wait_ms,
                           uint32_t interval_ms);
using NetUnlockFn = bool (*)(uint64_t offset, uint32_t length, int32_t handle);
using NetStopFn = bool (*)();
extern NetLockFn g_net_lock;
extern NetUnlockFn g_net_unlock;
extern NetStopFn g_net_stop;
constexpr uint32_t NET_LOCK_WAIT = 768;
constexpr uint32_t NET_LOCK_INTERVAL = 64;
constexpr uint32_t NET_FILE_LOCK_FACTOR = 4;
constexpr uint16_t NET_MAX_STATIONS = 250;
bool net_select(int mode);

// Station count N of the mode in force (0 in mode 0); set by net_select.
extern uint16_t g_station_count;
