// Station coordination: the station area of a multi-user file's DIA (a placeholder byte, the
// area mark, then one slot of change bits per station), over the network layer's locks.
#include <cstring>

#include "isam/internal.h"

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
