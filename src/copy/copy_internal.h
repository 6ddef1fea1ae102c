// The copy run and its steps, internal to the copy library (and its tests):
// a core without screens, and the copy dialog's use of it.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/catalog.h"
#include "copy/copy.h"
#include "dos/copy_file.h"
#include "screen/state.h"

// ---------------------------------------------------------------------------
// The run without screens
// ---------------------------------------------------------------------------

// What a copy run tells its user and asks: the copy dialog's message line
// and boxes, or a test's own. Every pointer is set.
struct CopyRunReporter {
    // The run's one message line (" Copying %s", a path that cannot be used),
    // which each text replaces.
    void (*line)(const std::string& text, void* user) = nullptr;
    // A message the user acknowledges before the run goes on.
    void (*message)(const std::string& text, void* user) = nullptr;
    // Whether to create the missing part `rest` of the path: true for yes.
    bool (*create_path)(const std::string& rest, void* user) = nullptr;
    // A child program (the extractor) is about to run; it draws nothing.
    void (*child_starts)(void* user) = nullptr;
    // copy_file's failures, retry question and progress.
    const CopyReporter* copy = nullptr;
    void* user = nullptr;
};

// Where a run works: the drive for temporary files (the extractor's listing
// "%c:\unzip.tmp" goes there) and the CD-ROM drive (0: the current drive).
struct CopyPlaces {
    char temp_drive = 'C';
    char cd_drive = 0;
};

// What marking a file did (copy_toggle_mark).
enum class MarkChange {
    MARKED,    // MARK_NONE became MARK_SELECTED
    UNMARKED,  // MARK_SELECTED became MARK_NONE
    REFUSED,   // left unmarked: a name the CD-ROM driver may not open
    DONE,      // already copied (MARK_DONE): cannot be marked
};

// Marks result i of s (its file name field `name`, its size `size`) or
// unmarks it, and keeps the totals of the marked files.  A name the CD-ROM
// driver may not open is refused unless it takes special names
// (cat_name_unsupported).  REQUIRES: s.marks holds one byte per result.
MarkChange copy_toggle_mark(CatalogSession& s, int i, const char* name, int32_t size,
                            bool special_names, int16_t& files, int64_t& bytes);

// Completes `typed` (the copy-to path, blank-padded to COPY_PATH_WIDTH) to a
// full work path ending in '\', creating missing directories once
// create_path has said yes.  False sends the user back to the dialog; the
// reason has been told (on the line or in a message).
bool copy_complete_path(const char* typed, bool unzip, std::string& work,
                        const CopyRunReporter& rep);

// Copies or unpacks every file of s.results marked MARK_SELECTED into
// `work`, marking each one done (MARK_DONE); stops at the first error that
// ends the run.  Afterwards `files` and `bytes` count the marks still set.
// REQUIRES: s.marks holds one byte per result.
void copy_files(CatalogSession& s, const CopyPlaces& places, const std::string& work, bool unzip,
                const CopyRunReporter& rep, int16_t& files, int64_t& bytes);

// ---------------------------------------------------------------------------
// The dialog's use of it
// ---------------------------------------------------------------------------

// copy_complete_path on the dialog's path, telling on its message line and
// in message boxes, asking " Create Path %s?" with YES and NO.
bool copy_check_path(CopyDialog& dialog, bool unzip, std::string& work);

// copy_files from the settings' temporary and CD-ROM drives, telling on the
// dialog's message line and in boxes, copy_file answered by the screen.
void copy_run(const ScreenState& screen, CatalogSession& s, CopyDialog& dialog,
              const std::string& work, bool unzip, int16_t& files, int64_t& bytes);
