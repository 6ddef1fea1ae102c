// copy: the search-and-copy browser, the copy dialog (copying or unpacking the
// marked files to a destination path) and the file copy routine shared by the
// catalogue and the BBS install run.
//
// All file and process access goes through the host layer; all screen work
// goes through the window kit.  No function here throws.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// File copy with retry
// ---------------------------------------------------------------------------

// Size of the copy buffer; files are copied in blocks of at most this size,
// one read and one write per block.
constexpr int COPY_BUFFER_SIZE = 36864;

// Status codes of copy_file besides 0 (copied) and an error number.
constexpr int COPY_ERR_WRITE = 98;      // a write wrote fewer bytes than asked (disk full),
                                        // or closing the destination failed
constexpr int COPY_ERR_NO_BUFFER = 99;  // the copy buffer could not be allocated
constexpr int COPY_ERR_SAME_FILE = 96;  // source and destination are the same file

// Copies the file `source` byte for byte to `destination` (both complete DOS
// paths, e.g. "E:GAMES\CHESS.ZIP", "C:\GAMES\CHESS.ZIP").
// REQUIRES: the destination's directory exists (nothing is created here).
// Every failure is shown to the user by this routine in a message box:
//   - "Out of memory allocating copy buffer"                 -> 99
//   - "Error %d opening %s\n" (source)                       -> error number
//   - "Cannot copy %s onto itself" (same file)               -> 96, nothing truncated
//   - "Error %d opening %s\n" (destination) with RETRY / CANCEL, asked again
//     after each RETRY; after CANCEL once more with OK        -> error number
//   - "Error %d reading %s\n" (source)                       -> the error number; the
//     incomplete destination is deleted
//   - "Error %d writing to %s, DISK FULL!" (short write or failed close)
//                                                             -> 98
// After a write failure the partial destination stays on the disk and the
// message says so; the caller stops its loop on any non-zero result.
// Error numbers are the DOS codes of the host layer (2 file not found,
// 3 path not found, 5 access denied, 21 drive not ready ...).
// The destination bears the time it was written; date and attributes of the
// source are not carried over.
int copy_file(const char* source, const char* destination);

// ---------------------------------------------------------------------------
// Catalogue field helpers used by the copy dialog and the BBS install run
// ---------------------------------------------------------------------------

// Copies the first `width` bytes of the blank-padded `field` into `dest`
// without its trailing blanks and terminates it with a zero byte.
// REQUIRES: dest holds at least width + 1 bytes.  Returns dest.
char* cat_trim_field(char* dest, const char* field, int width);

// 1 when the CD-ROM driver may be unable to open `name` (a file-name field):
// allow_special_names is not set and the first character is none of
// 'A'-'Z', 'a'-'z', '0'-'9', '_'.  Else 0.
int cat_name_unsupported(const char* name);

// 1 when a trimmed category or file name from the catalogue could leave the
// disc directory or the destination when used in a path: it is empty, or
// holds '\', '/', ':' or "..".  Such entries are skipped with a message,
// never followed.  Else 0.
int cat_name_unsafe(const char* name);

// ---------------------------------------------------------------------------
// Browser and copy dialog
// ---------------------------------------------------------------------------

// Width of the copy-to path (blank-padded); the array holds a terminator too.
constexpr int COPY_PATH_WIDTH = 45;

// The copy-to path, kept for the whole run; blank-padded to 45 characters and
// zero-terminated.  Empty (first byte 0) until the copy dialog first opens,
// which sets it to "C:\" followed by blanks.
extern char copy_to_path[COPY_PATH_WIDTH + 1];

// The browser's mark table: one byte per entry of the result list (blank,
// 0xFB selected, '*' copied), valid
// while browse_results runs (nullptr otherwise).  Owned by the browser.
extern unsigned char* browse_mark_table;

// Shows the current result list, lets the user mark files with running totals
// and copy them (F10).  REQUIRES: an open catalogue and a result list built by
// the search options dialog.
// Returns 1 when the user asked for the options dialog again (F3, or an empty
// result list after the "No files found" box), 0 to leave for the main menu.
int browse_results();

// The copy dialog over the browser's marks: asks for the destination and the
// unzip choice, checks and completes the path (offering to create missing
// directories) and copies or unpacks every file marked 0xFB, marking each one
// done '*'.  `bytes` is 64 bits wide: up to 10,000 sizes of up to 99,999,999
// pass what 32 bits hold.  After a run (complete or stopped) `files` and `bytes` count the
// marks still set (0 after a complete run); after Cancel they are untouched.
// REQUIRES: browse_mark_table holds one byte per result.
void copy_marked_files(int16_t& files, int64_t& bytes);
