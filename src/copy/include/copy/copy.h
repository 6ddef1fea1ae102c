// copy: the search-and-copy browser and the copy dialog (copying or unpacking
// the marked files to a destination path with copy_file, dos/copy_file.h).
//
// All file and process access goes through the host layer; all screen work
// goes through the window kit.  No function here throws.
#pragma once

#include <cstdint>

#include "catalog/catalog.h"
#include "screen/state.h"

// ---------------------------------------------------------------------------
// Browser and copy dialog
// ---------------------------------------------------------------------------

// Width of the copy-to path (blank-padded); the array holds a terminator too.
constexpr int COPY_PATH_WIDTH = 45;

// The copy dialog: what it keeps for the whole run.  The program holds one
// (program_copy_dialog()) and passes it to the browser; tests make their own.
struct CopyDialog {
    // The copy-to path, blank-padded to 45 characters and zero-terminated.
    // Empty (first byte 0) until the dialog first opens, which sets it to
    // "C:\" followed by blanks.
    char path[COPY_PATH_WIDTH + 1] = "";
    // The dialog's window while it is open (its message line is row 2); 0
    // otherwise.
    int window = 0;
};

// Shows the session's result list, lets the user mark files (s.marks, held
// while it runs) with running totals and copy them (F10).  REQUIRES: an open
// catalogue and a result list built by the search options dialog.
// Returns 1 when the user asked for the options dialog again (F3, or an empty
// result list after the "No files found" box), 0 to leave for the main menu.
int browse_results(const ScreenState& screen, CatalogSession& s, CopyDialog& dialog);

// The copy dialog over the browser's marks: asks for the destination and the
// unzip choice, checks and completes the path (offering to create missing
// directories) and copies or unpacks every file marked MARK_SELECTED, marking
// each one MARK_DONE.  `bytes` is 64 bits wide: up to 10,000 sizes of up to
// 99,999,999 pass what 32 bits hold.  After a run (complete or stopped)
// `files` and `bytes` count the marks still set (0 after a complete run);
// after Cancel they are untouched.
// REQUIRES: s.marks holds one byte per result.
void copy_marked_files(const ScreenState& screen, CatalogSession& s, CopyDialog& dialog,
                       int16_t& files, int64_t& bytes);
