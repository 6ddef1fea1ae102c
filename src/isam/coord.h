// coord.h - station coordination of ISAM files opened multi-user (coord.cpp): each station
// keeps its own page cache and header copies, and the station area of the DIA file keeps them
// consistent; station numbers and record locks. Over the network layer's region locks.
//
// Lock regions (byte offsets and lengths; g = slot size, N = station count, s = own station,
// R = record length). Other stations on the same files rely on these exact values:
//   DIA  3, 1                       open lock, during a shared open
//   DIA  3 + g, N * g               open check (slots 1..N), during an open that repairs
//   DIA  3 + s * g, g               own slot: the shared state, or one call's refresh
//   DIA  3, (N + 1) * g             file-wide update lock: the exclusive state
//   DIA  3, s * g and 3 + (s + 1) * g, (N - s) * g
//                                   the other slots, during a takeover
//   DIA  2^31 - 1 - s, 1            station number s, from open to close
//   DAT  n * R, 4                   record n (its first 4 bytes)
#pragma once

#include <cstdint>

#include "isam/internal.h"

// ---------------------------------------------------------------------------------------------
// Station coordination (all no-ops on files without multi-user state; states and refresh also
// on files opened with no-coordination)

// All bits of a change bit map (K + 2 bits fit in 16).
constexpr uint16_t DIA_ALL_CHANGED = 0xFFFF;
constexpr uint64_t DIA_STATION_BASE = 2147483647u;  // station number s locks byte 2^31 - 1 - s

uint64_t stations_slot_offset(const IsamFile* f, uint32_t station);
uint32_t stations_area_length(const IsamFile* f);  // (N + 1) * g

bool stations_shared_lock(IsamFile* f);     // 10340, 10332
bool stations_exclusive_lock(IsamFile* f);  // 10340, 10330
bool stations_unlock(IsamFile* f);          // 10340
// Takes in other stations' changes; exclusive: the file-wide lock is held. A refused own-slot
// lock leaves 10140.
bool stations_refresh(IsamFile* f, bool exclusive);
bool stations_publish(IsamFile* f);
bool stations_post_changes(IsamFile* f, uint16_t bits);
uint16_t stations_build_changes(IsamFile* f);
bool stations_apply_changes(IsamFile* f, uint16_t bits);
// Reads the area mark and the own slot (combined: with the header and slots 0..s in one read).
bool stations_read_own_slot(IsamFile* f, uint16_t* bits, bool* valid, bool combined);
bool stations_lock_own_slot(IsamFile* f);  // 10140 when refused
bool stations_unlock_own_slot(IsamFile* f);
bool stations_clear_own_slot(IsamFile* f);
bool stations_lock_file(IsamFile* f);
bool stations_unlock_file(IsamFile* f);
bool stations_lock_other_slots(IsamFile* f);
bool stations_unlock_other_slots(IsamFile* f);
bool stations_claim(FileRef* dia, uint16_t* station);   // 10306 when all are taken
bool stations_release(FileRef* dia, uint16_t station);  // 10341 when refused
void stations_clear_change_marks(IsamFile* f);

// Record locks and their list.
bool dat_lock_record(IsamFile* f, int32_t record);    // 10335, 10337
bool dat_unlock_record(IsamFile* f, int32_t record);  // 10345
bool dat_unlock_all_records(IsamFile* f);
bool record_lock_find(const IsamFile* f, int32_t record);
bool record_lock_add(IsamFile* f, int32_t record);  // 10337 when the list cannot grow
void record_lock_remove(IsamFile* f, int32_t record);
int record_lock_blocks(const IsamFile* f);  // blocks of the list (first block included)
