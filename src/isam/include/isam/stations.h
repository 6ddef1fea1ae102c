// stations.h - who is working on a multi-user file pair right now: the station area of its
// DIA file and the locks other stations hold on it, for isamtool stations.
//
// The report is taken from outside, by a program that is not a station: it reads the area
// and tries each lock region once with a read lock (which conflicts with every station's
// lock and is given back at once), so a station that asks for a region in that instant
// retries it as it retries any refused lock. The engine need not be started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IsamStationSlot {
    int station = 0;       // 0..N
    bool taken = false;    // its station number byte is locked (the station has the pair open)
    bool locked = false;   // its slot is locked (shared state, or one call's refresh)
    uint16_t changes = 0;  // the bit map of changes it has not taken in yet
};

struct IsamStationsReport {
    std::string dia_path;
    uint64_t dia_size = 0;
    int key_count = 0;
    int slot_size = 0;         // g
    int stations = 0;          // N, from the area's size
    bool area_valid = false;   // the area mark 2000 at offset 1 and a whole number of slots
    bool exclusive = false;    // the whole area is locked: a station holds the exclusive state
    bool open_locked = false;  // the open lock (offset 3, 1 byte) is held
    std::vector<IsamStationSlot> slots;  // 0..N (empty without a valid area)
};

// Reads the area and probes the locks of the pair named by base. False and a message in
// *error when the data file or the DIA file cannot be read.
bool isam_read_stations(const std::string& base, IsamStationsReport* out, std::string* error);
