// copy_file.h - copying one file byte for byte, telling what happens through
// a reporter, so that screens, the install run and batch tools share it.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the copy buffer (taken from the memory arena, far_heap.h); files
// are copied in blocks of at most this size, one read and one write per block.
constexpr int COPY_BUFFER_SIZE = 36864;

// Status codes of copy_file besides 0 (copied) and an error number.
constexpr int COPY_ERR_WRITE = 98;      // a write wrote fewer bytes than asked (disk full),
                                        // or closing the destination failed
constexpr int COPY_ERR_NO_BUFFER = 99;  // the copy buffer could not be allocated
constexpr int COPY_ERR_SAME_FILE = 96;  // source and destination are the same file

// What copy_file tells its caller while it works. Every member may be null:
// a null `message` shows nothing, a null `retry` never retries, a null
// `progress` reports no progress. `user` is handed to each call.
struct CopyReporter {
    // A failure, as one complete text (it may end in "\n").
    void (*message)(const char* text, void* user) = nullptr;
    // The destination cannot be opened: true to try again, false to give up
    // (the text is then shown once more through `message`). `save` and
    // `save_size` are the copy buffer, free for a dialog to save the screen in.
    bool (*retry)(const char* text, void* save, size_t save_size, void* user) = nullptr;
    // After each block written: bytes copied so far of `total` (the source's
    // size when it was opened).
    void (*progress)(uint64_t copied, uint64_t total, void* user) = nullptr;
    void* user = nullptr;
    // The name the messages give the destination; nullptr: the destination
    // itself. A copy into a working file that then replaces a file names
    // the file the user knows.
    const char* destination_name = nullptr;
};

// Copies the file `source` byte for byte to `destination` (both complete DOS
// paths, e.g. "E:GAMES\CHESS.ZIP", "C:\GAMES\CHESS.ZIP").
// REQUIRES: the destination's directory exists (nothing is created here).
// Every failure is reported through `reporter` (nullptr: reported nowhere):
//   - "Out of memory allocating copy buffer"                 -> 99
//   - "Error %d opening %s\n" (source)                       -> error number
//   - "Cannot copy %s onto itself" (same file)               -> 96, nothing truncated
//   - "Error %d opening %s\n" (destination, or the reporter's
//     destination_name when it has one: so every destination message) through `retry`, asked again
//     after each retry; when given up, once more as a message -> error number
//   - "Error %d reading %s\n" (source)                       -> the error number; the
//     incomplete destination is deleted
//   - "Error %d writing to %s, DISK FULL!" (a short write: 39; a failed
//     write, a failed commit with verify on, or a failed close: its own
//     error number)                                           -> 98
// After a write failure the partial destination stays on the disk; the
// caller stops its loop on any non-zero result.
// Error numbers are the DOS codes of the host layer (2 file not found,
// 3 path not found, 5 access denied, 21 drive not ready ...).
// The destination bears the time it was written; date and attributes of the
// source are not carried over.
int copy_file(const char* source, const char* destination, const CopyReporter* reporter);
