// The engine's network layer. Only mode 0 (no network) is built: every lock and unlock is
// granted at once and the station count is 0. The three slots stay, so that the locking modes
// can be added behind them without touching their callers.
#include "isam/net/net.h"

namespace {

bool net_none_lock(uint64_t, uint32_t, int32_t, uint32_t, uint32_t) {
    return true;
}
bool net_none_unlock(uint64_t, uint32_t, int32_t) {
    return true;
}
bool net_none_exit() {
    return true;
}

}  // namespace

uint16_t g_station_count = 0;
NetLockFn g_net_lock = net_none_lock;
NetUnlockFn g_net_unlock = net_none_unlock;
NetStopFn g_net_stop = net_none_exit;

bool net_select(int mode) {
    if (mode != 0) return false;  // the locking modes are not built; the slots stay as they are
    g_station_count = 0;
    g_net_lock = net_none_lock;
    g_net_unlock = net_none_unlock;
    g_net_stop = net_none_exit;
    return true;
}
