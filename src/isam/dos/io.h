// io.h - the engine's DOS layer (src/isam/dos): its files through the host layer, the clock,
// the critical-error stand-in, names, and the status triple it defines.
//
// The lowest layer of the engine: it includes the status table and nothing of the engine
// above it. The core (internal.h) and the network layer build on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "isam/status.h"

// Status globals: IsamStatus, DosFailCode, DosFailCall and the status helpers are declared in
// isam/status.h and defined by this layer. The critical-error stand-in flag:

extern uint8_t DriveNotReady;  // set when a file call met EIO and its kin (drive not ready)

// A failed change is about to be rolled back: the triple as it stands becomes the rollback's
// cause (isam_rollback_cause), unless the call has kept one already.
void io_keep_rollback_cause();

// One file of the engine. handle is -1 while closed. path is kept whole (no 66-byte limit);
// it is the name as the caller gave it, with the extension applied: a DOS path (drive letter,
// back-slashes, case-insensitive match) or a plain host path.
struct FileRef {
    int32_t handle = -1;
    std::string path;
    uint64_t position = 0;  // current position for io_seek/io_read/io_write_exact
    bool shared = false;    // opened with sharing (deny none)
};

// DOS call codes recorded in DosFailCall (AX of the call the operation stands for).
constexpr uint16_t DOS_CALL_CREATE = 0x3C00;
constexpr uint16_t DOS_CALL_OPEN = 0x3D00;
constexpr uint16_t DOS_CALL_CLOSE = 0x3E00;
constexpr uint16_t DOS_CALL_READ = 0x3F00;
constexpr uint16_t DOS_CALL_WRITE = 0x4000;
constexpr uint16_t DOS_CALL_DELETE = 0x4100;
constexpr uint16_t DOS_CALL_SEEK = 0x4200;
constexpr uint16_t DOS_CALL_SIZE = 0x4202;
constexpr uint16_t DOS_CALL_COMMIT = 0x6800;
constexpr uint16_t DOS_CALL_LOCK = 0x5C00;
constexpr uint16_t DOS_CALL_UNLOCK = 0x5C01;

constexpr uint32_t IO_PIECE = 65520;      // largest piece of one transfer
// Piece of a zero fill: as large as any transfer, so that a new index row (at most ten pages
// of 2,424 bytes) is one write.
constexpr uint32_t IO_ZERO_PIECE = IO_PIECE;

void io_file_init(FileRef* file, const std::string& path);
const std::string& io_file_path(const FileRef* file);
bool io_create(FileRef* file);  // creates or truncates; opened read/write
// Creates the file only where none stands yet (opened read/write); false with *exists set when
// one was there, or made by another program meanwhile (nothing of it is touched).
bool io_create_new(FileRef* file, bool* exists);
// Opens the file. Not shared and not read-only: the open is exclusive (a lock held by the open
// file description), so that a second open of the same file by any program, or a second open
// in this one, fails with 10140 as DOS sharing made it fail. The lock lives until close.
// by_shared (may be nullptr): set when an open without sharing was refused only because other
// opens share the file (deny none), clear when one of them holds it exclusively.
bool io_open(FileRef* file, bool shared, bool read_only, bool* by_shared = nullptr);
bool io_close(FileRef* file);
bool io_delete(FileRef* file);  // by path; refused (10140) while any open holds the file
bool io_seek(FileRef* file, uint64_t offset);
bool io_file_size(FileRef* file, uint64_t* size);
bool io_read(FileRef* file, void* buffer, uint32_t count, uint32_t* got);  // at position
bool io_read_exact(FileRef* file, void* buffer, uint32_t count);           // short read: 10070
// Writes at the position; a count of 0 cuts the file at the position (the journal reset
// relies on this). Short write, ENOSPC, EDQUOT: 10075.
bool io_write_exact(FileRef* file, const void* buffer, uint32_t count);
bool io_read_at(FileRef* file, uint64_t offset, uint32_t length, void* buffer);
bool io_write_at(FileRef* file, uint64_t offset, uint32_t length, const void* buffer);
// io_write_at for bytes the file holds already (at most IO_PIECE): on a file opened without
// sharing they are copied into the file's map, no system call (host_file_write_in_place).
bool io_write_in_place(FileRef* file, uint64_t offset, uint32_t length, const void* buffer);
bool io_zero_fill_at(FileRef* file, uint64_t offset, uint32_t length);
// Forces the file's data to the disk (fdatasync). done := 1 when it was flushed. A file
// opened shared whose commit is impossible gives 10150.
bool io_commit(FileRef* file, uint8_t* done, bool shared);
// io_commit of a and then b, made at once (host_file_commit_pair): both on the disk when it
// returns true; on false the status is the first failure's (b not committed when a failed).
bool io_commit_pair(FileRef* a, FileRef* b, bool shared);

// Clock: milliseconds since local midnight; io_time_reached with the midnight rule.
int32_t io_time_ms();
bool io_time_reached(int32_t now, int32_t start, int32_t deadline);
void io_delay(uint32_t ms);
// Region locks of an open file, by its handle (the network layer's lock calls): the host's
// open-file-description locks, never waiting. exclusive false takes a shared (read) lock.
// Returns the DOS code: 0 locked (or unlocked), 33 held by another open, 6 not an open
// handle, another code when the file system takes no locks. Nothing is recorded.
int io_lock_region(int32_t handle, uint64_t offset, uint64_t length, bool exclusive);
int io_unlock_region(int32_t handle, uint64_t offset, uint64_t length);  // sleeps (no busy wait); capped at 3,600,000 ms
// Critical-error stand-in: consumes the flag after a file call; true when it was set
// (IsamStatus is then 10110).
bool io_critical_check();
void io_hook_critical();    // nothing to install on Linux; kept for the start sequence
void io_unhook_critical();  // likewise

// Names.
void io_strip_blanks(std::string& text);
void io_split_name(const std::string& spec, std::string& first, std::string& second);
bool io_has_extension(const std::string& path, size_t* dot);
std::string io_make_name(const std::string& base, const char* extension);
int io_memcmp(const void* a, const void* b, size_t count);  // unsigned bytes, 0 when equal

// Fault injection for tests goes through the host layer's seam (host_fault_fail,
// host_fault_hook): every io_* transfer is one host operation per piece, a commit is one
// HOST_OP_COMMIT.
