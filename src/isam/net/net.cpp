// The engine's network layer. Only mode 0 (no network) is built: every lock and unlock is
// granted at once and the station count is 0. The three slots stay, so that the locking modes
// can be added behind them without touching their callers.
#include <cstring>

#include "internal.h"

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

bool dia_post_all_changes(IsamFile* f) {
    MultiUserState* m = f->multi;
    const uint32_t g = m->slot_size;
    const uint32_t slots = uint32_t(g_station_count) + 1;
    uint8_t chunk[DIA_AREA_SLOTS - DIA_AREA_MARK + 512];
    put_word(chunk, AREA_MARK);
    uint64_t offset = DIA_AREA_MARK;
    uint32_t header = DIA_AREA_SLOTS - DIA_AREA_MARK;
    uint32_t s = 0;
    while (s < slots) {
        uint32_t n = 0;
        while (s + n < slots && header + (n + 1) * g <= sizeof chunk) ++n;
        for (uint32_t i = 0; i < n; ++i)
            std::memset(chunk + header + i * g, s + i == m->station ? 0x00 : 0xFF, g);
        if (!io_write_at(&f->dia, offset, header + n * g, chunk)) return false;
        offset += header + n * g;
        s += n;
        header = 0;
    }
    return true;
}
