// The station report of isamtool stations: the area of a DIA file read from outside, and
// each lock region tried once with a read lock.
#include "isam/stations.h"

#include <cstdio>

#include "isam/coord.h"

namespace {

// True when another open holds a lock over any byte of the region.
bool held(FileRef* f, uint64_t offset, uint32_t length) {
    if (io_lock_region(f->handle, offset, length, false) != 0) return true;
    io_unlock_region(f->handle, offset, length);
    return false;
}

std::string path_of_dia(const std::string& base) {
    std::string data_part, index_part;
    io_split_name(base, data_part, index_part);
    return io_make_name(data_part, "DIA");
}

}  // namespace

bool isam_read_stations(const std::string& base, IsamStationsReport* out, std::string* error) {
    *out = IsamStationsReport{};
    IsamStatusSave saved;
    isam_save_status(&saved);
    auto give_up = [&](const std::string& why) {
        if (error != nullptr) *error = why;
        isam_restore_status(saved);
        return false;
    };
    std::string data_part, index_part;
    io_split_name(base, data_part, index_part);
    FileRef data;
    io_file_init(&data, io_make_name(data_part, "DAT"));
    uint8_t header[DATA_HEADER_SIZE];
    if (!io_open(&data, true, true)) return give_up("cannot open " + data.path);
    const bool read = io_read_at(&data, 0, DATA_HEADER_SIZE, header);
    io_close(&data);
    if (!read) return give_up("cannot read the data header of " + data.path);
    const int32_t keys = get_long(header + 16);
    if (keys < 0 || keys > MAX_KEYS)
        return give_up("the data header of " + data.path + " is damaged");
    out->key_count = keys;
    out->slot_size = (keys + 1) / 8 + 1;
    out->dia_path = path_of_dia(base);
    FileRef dia;
    io_file_init(&dia, out->dia_path);
    isam_clear_status();
    if (!io_open(&dia, true, true)) {
        const bool missing = IsamStatus == ISAM_DOS_FILE_NOT_FOUND;
        return give_up(missing ? out->dia_path + " does not exist: no station has the pair open"
                               : "cannot open " + out->dia_path);
    }
    const uint32_t g = uint32_t(out->slot_size);
    bool ok = io_file_size(&dia, &out->dia_size);
    uint8_t mark[2] = {};
    if (ok && out->dia_size >= 3 && (out->dia_size - 3) % g == 0 && io_read_at(&dia, 1, 2, mark))
        out->area_valid = get_word(mark) == AREA_MARK;
    // Without a valid area (a journalling station in its exclusive state cuts it back to a
    // journal) the station numbers are probed for the engine's usual station count.
    out->stations = out->area_valid ? int((out->dia_size - 3) / g) - 1 : int(NET_MAX_STATIONS);
    std::vector<uint8_t> area;
    if (out->area_valid) {
        area.resize(size_t(out->dia_size - 3));
        ok = io_read_at(&dia, 3, uint32_t(area.size()), area.data());
    }
    const uint32_t n = uint32_t(out->stations);
    out->exclusive = held(&dia, 3, (n + 1) * g);
    if (out->exclusive) {
        // Every slot is covered: tell the exclusive state from single slot locks.
        bool all = true;
        for (uint32_t s = 0; s <= n && all; ++s) all = held(&dia, 3 + s * g, g);
        out->exclusive = all;
    }
    out->open_locked = held(&dia, 3, 1);
    for (uint32_t s = 0; s <= n; ++s) {
        IsamStationSlot slot;
        slot.station = int(s);
        slot.taken = s > 0 && held(&dia, DIA_STATION_BASE - s, 1);
        slot.locked = !out->exclusive && held(&dia, 3 + uint64_t(s) * g, g);
        if (out->area_valid && ok) slot.changes = g == 1 ? area[s] : get_word(area.data() + s * g);
        out->slots.push_back(slot);
    }
    io_close(&dia);
    isam_restore_status(saved);
    if (!ok) {
        if (error != nullptr) *error = "cannot read the station area of " + out->dia_path;
        return false;
    }
    return true;
}
