// btree.h - B-tree search, stepping, insertion and deletion of one index of
// an open ISAM file (internal to the engine).
//
// Keys: a "counted" key is 32 bytes, key[0] = length L, key[1..L] the value.
// A key "text" buffer as callers see it is L + 1 bytes: the key bytes, then a
// zero byte (ix_key_to_bytes).
//
// Every function returns true on success; on false IsamStatus holds the
// reason.  ISAM_SEARCH_MISS (-1) is the transient "not found" / "already
// present" of find, add and delete; the interface maps it to a public code.
// A damaged page (item count above 62, a wrong key length byte, a page
// number outside the key's pages, a descent deeper than 8 levels or one that
// comes back to a page of its own path) gives ISAM_PAGE_DAMAGED and nothing is
// written by the operation that met it.
//
// REQUIRES for all: f is open, 1 <= key <= f->key_count.
#pragma once

#include <cstdint>

#include "isam/internal.h"

// Order of entries: unsigned bytes, then length, then (duplicates only) the
// record numbers as signed numbers.
int ix_compare(const uint8_t* a, int32_t ref_a, const uint8_t* b, int32_t ref_b, bool duplicates);

// Exact search for (key, *ref).  Found: *ref := the entry's reference,
// position at the entry.  Not found: ISAM_SEARCH_MISS, position at the greatest
// entry below (or no position).
bool ix_find(IsamFile* f, int key, int32_t* ref, const uint8_t* counted);
// First entry >= (text, 0).  text (L + 1 bytes) receives its key.  10210.
bool ix_search_key(IsamFile* f, int key, int32_t* ref, uint8_t* text);
// Exact match of (text, *ref); else direction > 0 next, < 0 the entry
// before (10260 none), 0 gives 10270.
bool ix_find_key_dir(IsamFile* f, int key, int32_t* ref, uint8_t* text, int direction);
// Stepping from the current position (re-found from text and *ref when it
// is no longer current).  10250 / 10260 at the ends, 10255 / 10265 when the
// position is lost and re-finding is off.
bool ix_next_key(IsamFile* f, int key, int32_t* ref, uint8_t* text);
bool ix_prev_key(IsamFile* f, int key, int32_t* ref, uint8_t* text);
// No position, valid: the next step gives the first (next) or last (prev).
void ix_forget_position(IsamFile* f, int key);
// Empties the index (header journaled when journalling).
bool ix_clear_index(IsamFile* f, int key);
// Approximate rank of (text, ref) scaled to 0..range (10425, 10285).
bool ix_estimate_rank(IsamFile* f, int key, int32_t* out, int32_t range, const uint8_t* text,
                      int32_t ref);
// An entry near numerator / denominator of the index (10420, 10280).  A
// denominator of 1 is taken as the same fraction over 2.
bool ix_key_at_fraction(IsamFile* f, int key, int32_t numerator, int32_t denominator, uint8_t* text,
                        int32_t* ref);

// Inserts (counted, ref); ISAM_SEARCH_MISS when already present.
bool ix_add_key(IsamFile* f, int key, int32_t ref, const uint8_t* counted);
// Deletes the entry equal to (counted, *ref); *ref := its reference;
// ISAM_SEARCH_MISS when absent.
bool ix_delete_key(IsamFile* f, int key, int32_t* ref, const uint8_t* counted);
