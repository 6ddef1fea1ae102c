// dos.h - the DOS helper module: probe a path, the current drive, make a
// directory, delete files by name, pattern or directory, the drive check and
// the verify flag. Built on the host layer (host.h).
//
// Every result is a plain int. No function prints anything. None of them
// ever truncates or overruns a path: a path over the limit is refused.
//
// Critical errors. DOS reported a drive that was not ready through its
// critical-error trap; the module recorded 19 + the critical-error code and
// let the call fail. On Linux the host errors that stand for "drive not
// ready" are EIO, ENOMEDIUM, ENXIO and ENODEV, and a drive whose mapped
// directory is missing or unreadable (no disk in it): all of them give 21. A
// write to a read-only file system gives 19 (write-protected). The code is
// kept in `dos_critical_error` (0 = none), cleared by every drive check.
#pragma once

#include <cstdint>

// Path limits of the module.
inline constexpr int DOS_PROBE_PATH_MAX = 63;  // dos_probe_path
inline constexpr int DOS_PATH_MAX = 79;        // dos_make_directory, dos_delete_files

// The recorded critical error (19..31), or 0. Meaningful right after a drive
// check or a failed operation of this module.
extern int dos_critical_error;

// dos_probe_path: what `path` (a DOS path; no wildcards expected) names.
// Returns DOS_PROBE_FILE (1) = a plain file (read-only and archive files
// included), DOS_PROBE_DIRECTORY (2) = a directory, DOS_PROBE_NOTHING (0) =
// nothing there, or minus a DOS error code (-3 path not found, also for a
// path longer than 63 characters or a null path; -15 invalid drive; -21
// drive not ready). Hidden and system entries are not seen.
enum DosProbe : int {
    DOS_PROBE_NOTHING = 0,
    DOS_PROBE_FILE = 1,
    DOS_PROBE_DIRECTORY = 2,
};
int dos_probe_path(const char* path);

// dos_current_drive: the current drive, 1 = A; also stored in *drive when
// drive is non-null. Runs the drive check on it (its result is not used).
int dos_current_drive(int* drive);

// dos_make_directory: creates directory `path`. Returns 0 = created; else
// the drive check's code (15, 19..31), 3 = path not found (missing parent,
// empty path, longer than 79 characters), 5 = access denied (it exists
// already, or no permission), 19 = write-protected.
int dos_make_directory(const char* path);

// dos_delete_files: deletes every plain file matching `path`: one file, a
// pattern with "*" or "?", or a directory (then every plain file in it:
// subdirectories, hidden and system files stay). A path without a drive
// means the current drive, a relative one its current directory. Returns 0
// when every match was deleted; else the drive check's code, 2 / 3 / 18 when
// nothing matched (3 also for an empty path or one whose full form exceeds
// 79 characters), or the code of the first deletion that failed (5 for a
// read-only file) - the matches after it remain.
int dos_delete_files(const char* path);

// dos_drive_check: whether the drive of `path` can be used: the drive letter
// before a ':' in the second character, else the current drive. Returns 0 =
// usable; 15 = invalid drive (not mapped, or drive B on a machine with one
// diskette drive); 19..31 = the recorded critical error (drive not ready).
// REQUIRES: path non-null.
int dos_drive_check(const char* path);

// dos_drive_check_number: the same for drive number `drive` (1 = A,
// 0 = current).
int dos_drive_check_number(int drive);

// The DOS verify flag (host stand-in: every file the program writes is
// flushed to the disk before it is closed while it is on).
int dos_get_verify();         // 0 or 1
void dos_set_verify(int on);  // on != 0 turns it on
