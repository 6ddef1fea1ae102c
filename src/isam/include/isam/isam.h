// isam.h - the keyed-file (ISAM) engine's interface.
//
// Callers include this header only (it brings status.h, the status codes);
// isamtool and the tests also include check.h, the checker. Everything else
// of the engine is internal to it.
//
// An ISAM file is a data file NAME.DAT of fixed-length records in numbered
// slots (record n at byte n * record length; slot 0 is the header), an index
// file NAME.IX holding up to ten B-tree indexes, and NAME.DIA, the undo
// journal of a journalling file.  Record numbers start at 1.
//
// Conventions
// - Every operation leaves its outcome in the global status word IsamStatus
//   (0 = success, else one of the codes below).  Operations that have no value
//   to report return IsamStatus as well, for convenience; inquiries return
//   their value and leave the status in IsamStatus.
// - No exception escapes the engine.  Nothing allocates after isam_init
//   except isam_open_file / isam_make_file (the file state) and
//   isam_lock_record (the record-lock list).
// - A key is passed as a buffer of which the engine takes exactly the index's
//   key length L in bytes; zero bytes inside are ordinary key bytes.  Key
//   buffers that RECEIVE a key must have room for L + 1 bytes (the key bytes,
//   then zero bytes up to and including byte L).
// - Inquiries marked "(quiet twin)" also exist as NAME_quiet: it saves the
//   status triple, calls the plain form and, when that left IsamStatus at 0,
//   restores the saved triple, so an inquiry made while handling an error
//   does not erase it.
// - One thread.  The engine must not be called re-entrantly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "isam/status.h"  // the status triple and every status code

// Limits of the file formats.
inline constexpr int ISAM_MAX_KEYS = 10;
inline constexpr int ISAM_MAX_KEY_LENGTH = 30;
inline constexpr int32_t ISAM_MIN_RECORD_LENGTH = 22;
inline constexpr uint16_t ISAM_MIN_BUFFERS_REQUEST = 0x8000;  // page request for exactly 8 buffers

// ---------------------------------------------------------------------------
// Types.

// An open ISAM file.  Opaque to callers; owned by the engine from
// isam_open_file to isam_close_file.
struct IsamFile;

// One key definition for isam_make_file, stored as 2 bytes per key.
struct IsamKeySpec {
    uint8_t length;      // 1..30
    uint8_t duplicates;  // 0 = unique keys, anything else = duplicates allowed
};

// ---------------------------------------------------------------------------
// Engine start and stop.

// Starts the engine.  network_mode: 0 none (the only mode built), 1 and 2
// are the multi-user modes.  page_request: number of page buffers; a value
// with the top bit set (0x8000) asks for exactly the minimum of 8.
// Result: (buffers before << 16) | buffers added, 0 on failure.
// Fails with 10450 when already started, 10000 when fewer than 8 buffers
// could be had, 10310 when the network mode cannot be started.
// Registers (once per process, with std::atexit) an exit handler that closes
// every open file when the process ends with the engine started.
uint32_t isam_init(int network_mode, uint16_t page_request);

// Stops the engine: closes every open file (the first failure stands and the
// engine stays started), frees the page buffers.  10455 when not started.
uint16_t isam_exit();

// Class 0..4 of the current IsamStatus (constants above).  Status unchanged;
// callable while the engine is stopped.
int isam_status_class();

// Only the entry bracket: the status tells whether the engine can be called.
int isam_probe();
int isam_probe_quiet();
int isam_network_mode();  // (quiet twin)
int isam_network_mode_quiet();

// ---------------------------------------------------------------------------
// Making, opening and closing files.

// Creates a new file pair NAME.DAT / NAME.IX (no .IX when key_count is 0),
// deleting any files of that name first.  Nothing stays open.
// 10020 record length below 22; 10050 more than 10 keys; 10055 a key length
// outside 1..30 (no files remain).
uint16_t isam_make_file(const char* name, int32_t record_length, int key_count,
                        const IsamKeySpec* keys);

// Deletes NAME.IX, NAME.DIA and NAME.DAT; reports the .DAT deletion's status.
uint16_t isam_erase_files(const char* name);

// How isam_open_file opens a file; all off (the default) is a single-user
// writer without journal.  Written with designated initializers:
// isam_open_file(&f, name, {.journal = true}).
struct IsamOpenOptions {
    bool read_only = false;        // nothing is changed through this open; no journal
    bool no_coordination = false;  // a multi-user reader taking no station part; read-only
    bool journal = false;          // changes go through the undo journal NAME.DIA
    bool multi_user = false;       // takes part in the station coordination
};

// Opens an ISAM file.  name is a path without extension (DOS path through
// the host layer, or a plain host path); "DATA;INDEX" puts the index file
// elsewhere.  On success *file designates the open file.
// no_coordination implies read_only; read_only implies no journal.
// 10010 the file was changed and not closed (or its index cannot be opened).
uint16_t isam_open_file(IsamFile** file, const char* name, IsamOpenOptions options = {});

// Writes pending pages and headers, closes all three files, sets *file to
// null.  10080 when *file is not open; 10160 when the close failed.
uint16_t isam_close_file(IsamFile** file);
uint16_t isam_close_all();

// Write pending pages and headers and commit.
uint16_t isam_flush(IsamFile* file);
uint16_t isam_flush_all();

// ---------------------------------------------------------------------------
// Records.

// Reads record `record` (record length bytes) into buffer.  A number past
// the end gives 10070.  no_auto_lock: take no automatic lock (multi-user).
uint16_t isam_get_record(IsamFile* file, int32_t record, void* buffer, bool no_auto_lock);
// Like isam_get_record without any automatic lock; multi-user only: when
// the record's 4-byte lock is refused, reads all but the first 4 bytes and
// reports 10205.
uint16_t isam_get_record_unlocked(IsamFile* file, int32_t record, void* buffer);
// Reads only the first 4 bytes of the record.
uint16_t isam_get_record_head(IsamFile* file, int32_t record, void* buffer);

// Rewrites record `record` in place.  10130 for record 0, 10135 above the
// slots in use (whether the slot is on the free chain is not checked).
// caller_holds_lock: multi-user callers holding a record lock need not hold
// the exclusive file lock.
uint16_t isam_put_record(IsamFile* file, int32_t record, const void* buffer,
                         bool caller_holds_lock);

// Adds a record into the first free slot or at the end; *record receives
// its number.  10001 when a journalled add failed and was rolled back.
uint16_t isam_add_record(IsamFile* file, int32_t* record, const void* buffer);

// Frees record `record` (keys pointing to it are not touched).  10135 when
// the number lies outside 1..slots in use or the record is already free;
// 10002 when a journalled delete failed and was rolled back.
uint16_t isam_delete_record(IsamFile* file, int32_t record);

int32_t isam_used_records(IsamFile* file);  // slots in use minus free slots
int32_t isam_free_records(IsamFile* file);  // slots on the free chain
int32_t isam_file_length(IsamFile* file);   // slots in use + 1

// Record number the next add, and the add after it, will use.  10170 when
// the free chain is damaged.
int32_t isam_first_free_record(IsamFile* file);
int32_t isam_next_free_record(IsamFile* file);

// Byte offset (record * length), record length and data file handle.
uint16_t isam_record_position(IsamFile* file, int32_t record, uint64_t* offset, int32_t* length,
                              int* dos_handle);  // (quiet twin)
uint16_t isam_record_position_quiet(IsamFile* file, int32_t record, uint64_t* offset,
                                    int32_t* length, int* dos_handle);

// The host layer's handles of the open file's data and index files (-1 for
// the index of a file without keys), for reading the files as they stand on
// the disk while the engine holds them: a copy taken right after the open
// (which has put back a pending journal) and before any change is a
// consistent pair.  For reading only: a write through them bypasses the
// engine.
uint16_t isam_file_handles(IsamFile* file, int* data_handle, int* index_handle);

// Checks the pair NAME, which no one has open for writing, with the checker
// of isamtool check: every invariant of the stored formats, read from the
// files themselves.  True when the pair is sound; otherwise false, with the
// first problem found in `problem` (`size` bytes; may be nullptr).  The
// engine need not be started; IsamStatus is left alone.
bool isam_check_pair(const char* name, char* problem, size_t size);

// ---------------------------------------------------------------------------
// Batches.  Between isam_begin_batch and isam_end_batch the changing
// operations on a journalling file (add/delete record, add/delete key, clear
// index) form one unit of its journal: each page's and header's before-image
// is kept once for the batch, and isam_end_batch writes and commits it all at
// once (journal, index file, data file, then the journal cut). A failure
// inside the batch or at its end rolls the whole batch back: the file holds
// what it held before isam_begin_batch, the status is 10006 and the batch is
// over (a later isam_end_batch has nothing to end and gives 0); the failure
// that made it roll back (a full disk's 10075, ...) is isam_rollback_cause()
// until the next call, as it is for the rollbacks 10001..10005. A process
// that ends inside a batch leaves the journal, which the next open replays,
// back to the state before the batch. "Already present" (10230) and "no such
// entry" (10220) change nothing and leave the batch open. Batches nest (only
// the outermost end commits); closing the file ends an open batch. While a
// batch is open, record slots it freed are not reused by it (adds append).
// A record rewritten in a batch (isam_put_record) comes back with it too. On a
// pair shared between stations (opened multi-user) a journalling batch holds
// the exclusive state from its begin to its end: isam_begin_batch takes it
// when the station does not hold it (10330 when refused, and no batch is
// begun) and isam_end_batch leaves it again; leaving the exclusive state
// inside a batch (isam_unlock, isam_read_lock, isam_close_file) ends the
// batch first. A station killed inside a batch leaves it whole in the
// journal, and the next station's takeover undoes it. On a file without
// journal a batch changes nothing (each operation stands on its own).
uint16_t isam_begin_batch(IsamFile* file);
uint16_t isam_end_batch(IsamFile* file);

// ---------------------------------------------------------------------------
// Keys.  key_number is 1..key count (else 10164).

// Inserts (key, record).  REQUIRES: key points to at least L readable bytes
// (L + 1 when none of the first L is zero).  The first L bytes are the key,
// taken as they are, zero bytes included: a shorter text must be zero-padded
// to L bytes, or whatever follows its terminator is stored with it (the same
// holds for every operation below that takes a key).  10125 when the key
// text up to its first zero byte is longer than the key length; 10230 when already present (unique
// index: same key; duplicates: same key and record); 10003 rolled back.
uint16_t isam_add_key(IsamFile* file, int key_number, int32_t record, const void* key);

// Removes (key, record).  10220 no such entry; 10004 rolled back.
uint16_t isam_delete_key(IsamFile* file, int key_number, int32_t record, const void* key);

// Exact search over exactly key-length bytes; with duplicates the first
// matching entry.  *record := its record number (0 when not found, 10200).
// The index is positioned there.
uint16_t isam_find_key(IsamFile* file, int key_number, int32_t* record, const void* key);

// Exact search; if not exact: direction > 0 the next entry, < 0 the entry
// before, 0 gives 10270.  key_buffer (L + 1 bytes) receives the key found.
uint16_t isam_find_key_dir(IsamFile* file, int key_number, int32_t* record, void* key_buffer,
                           int direction);
// Like direction > 0, but past the last entry it returns the last entry.
uint16_t isam_find_key_or_prev(IsamFile* file, int key_number, int32_t* record, void* key_buffer);

// First entry whose key is equal to or above the given one (10210 none).
uint16_t isam_search_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer);
// First entry whose key is above the given one (10240 none).
uint16_t isam_next_distinct_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer);
// Last entry whose key is below the given one (10245 none).
uint16_t isam_search_key_prev(IsamFile* file, int key_number, int32_t* record, void* key_buffer);

// Stepping.  key_buffer (L + 1 bytes) holds the key last returned and
// receives the new one.  A position no longer current is first located again
// from key_buffer and *record (or 10255 / 10265 with the re-find switch off).
// Past the end: 10250 / 10260.
uint16_t isam_next_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer);
uint16_t isam_prev_key(IsamFile* file, int key_number, int32_t* record, void* key_buffer);
// Positions before the first entry: next gives the first, prev the last.
uint16_t isam_clear_key(IsamFile* file, int key_number);

// True when (key, record) is in the index.
bool isam_key_exists(IsamFile* file, int key_number, int32_t record, const void* key);

// Number of entries of the index.
int32_t isam_used_keys(IsamFile* file, int key_number);

// Removes every entry of the index (10005 rolled back).
uint16_t isam_clear_index(IsamFile* file, int key_number);

// Re-find switch per index (on after open).
uint16_t isam_set_key_flag(IsamFile* file, int key_number, uint8_t on);
uint8_t isam_get_key_flag(IsamFile* file, int key_number);

// Estimated position of (key, record) scaled to 0..range (10425 range 0,
// 10285 empty index).
uint16_t isam_key_position(IsamFile* file, int key_number, int32_t* position, int32_t range,
                           const void* key, int32_t record);
// The entry near position / range of the index (10420 range 0 or below
// position, 10280 empty index).  A range of 1 is taken as the same fraction
// over 2 (0/1 as 0/2, 1/1 as 2/2).  Position 0 of a small index may give an
// empty key text and record 0 (the place before the first entry).
uint16_t isam_key_at_fraction(IsamFile* file, int key_number, int32_t position, int32_t range,
                              void* key_buffer, int32_t* record);

// ---------------------------------------------------------------------------
// Inquiries about a file.
int isam_key_count(IsamFile* file);  // (quiet twin)
int isam_key_count_quiet(IsamFile* file);
int32_t isam_record_length(IsamFile* file);  // (quiet twin)
int32_t isam_record_length_quiet(IsamFile* file);
// Key length L of index key_number, and whether it holds duplicate keys
// (10164 for a key number outside 1..key count).  (quiet twins)
int isam_key_length(IsamFile* file, int key_number);
int isam_key_length_quiet(IsamFile* file, int key_number);
bool isam_key_duplicates(IsamFile* file, int key_number);
bool isam_key_duplicates_quiet(IsamFile* file, int key_number);
int32_t isam_index_pages(IsamFile* file);  // sum of the page sizes (quiet twin)
int32_t isam_index_pages_quiet(IsamFile* file);
// How many records `bytes` of disk hold (quiet twin).
int32_t isam_records_fitting(IsamFile* file, int64_t bytes);
int32_t isam_records_fitting_quiet(IsamFile* file, int64_t bytes);
bool isam_is_open(const void* pointer);  // in the open list (quiet twin)
bool isam_is_open_quiet(const void* pointer);
bool isam_is_shared(IsamFile* file);  // opened multi-user (quiet twin)
bool isam_is_shared_quiet(IsamFile* file);
bool isam_is_write_locked(IsamFile* file);  // (quiet twin)
bool isam_is_write_locked_quiet(IsamFile* file);
bool isam_is_read_locked(IsamFile* file);  // (quiet twin)
bool isam_is_read_locked_quiet(IsamFile* file);
// Path of the data / index file into buffer (size bytes, NUL-terminated,
// cut to fit); the index name is empty for a file without indexes.
// Returns buffer.  (quiet twins)
char* isam_data_file_name(IsamFile* file, char* buffer, size_t size);
char* isam_data_file_name_quiet(IsamFile* file, char* buffer, size_t size);
char* isam_index_file_name(IsamFile* file, char* buffer, size_t size);
char* isam_index_file_name_quiet(IsamFile* file, char* buffer, size_t size);
int isam_station_number(IsamFile* file);  // 0 unless multi-user

// ---------------------------------------------------------------------------
// Locks.  For files not opened multi-user these succeed and do nothing.
uint16_t isam_write_lock(IsamFile* file);
uint16_t isam_read_lock(IsamFile* file);
uint16_t isam_unlock(IsamFile* file);
uint16_t isam_unlock_all();
uint16_t isam_read_lock_all();
uint16_t isam_write_lock_all();
uint16_t isam_release_locks(IsamFile* file);
uint16_t isam_lock_record(IsamFile* file, int32_t record);
uint16_t isam_unlock_record(IsamFile* file, int32_t record);
uint16_t isam_unlock_all_records(IsamFile* file);
bool isam_is_record_locked(IsamFile* file, int32_t record);  // (quiet twin)
bool isam_is_record_locked_quiet(IsamFile* file, int32_t record);
bool isam_has_record_locks(IsamFile* file);  // (quiet twin)
bool isam_has_record_locks_quiet(IsamFile* file);
// Whether another station changed index `index_number` since this station's
// last refresh (multi-user files holding no lock).
bool isam_station_flag(IsamFile* file, int index_number);
// wait_ms: how long a refused lock is retried, every interval_ms.
bool isam_lock_region(uint64_t offset, uint32_t length, int dos_handle, uint32_t wait_ms,
                      uint32_t interval_ms);
bool isam_unlock_region(uint64_t offset, uint32_t length, int dos_handle);

// ---------------------------------------------------------------------------
// Engine settings.
bool isam_set_share_retry(int retries, int delay);
uint16_t isam_set_mark_flush(bool on);  // commit the data file when first marked changed
uint16_t isam_set_flush_each(bool on);  // single-user behaviour
