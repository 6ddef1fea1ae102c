// bbsinstall.h - the BBS install: registers the disc's files in a Wildcat!
// file database (ALLFILES) through the ISAM engine, with or without screens.
//
// bbs_install_run is the one install run: the screen (bbs_install_screen,
// main menu entry 6) and the batch installer (tools/wcinstall) both call it
// and differ only in the reporter they hand it.  Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "bbsinstall/wildcat.h"

// What the run is asked to do.
struct InstallOptions {
    bool empty_files = false;  // 0-byte files in the areas, the data stays on the CD-ROM
    // ALLFILES.DAT / .IX to ALLBACK.DAT / .IX once the open has put back a
    // pending journal and before any change: a consistent pair, checked
    // clean before the run goes on.
    bool backup = false;
    bool overwrite = false;    // files already registered are copied and updated again
    bool dry_run = false;      // change nothing; say what would happen
    char cd_drive = 'D';       // the CD-ROM drive (upper case)
    // The CD-ROM driver opens names beginning with other characters than
    // A-Z, a-z, 0-9 and _ (bmc's /f); without it such files are passed over.
    bool special_names = false;
    // The journal commits the files' records and keys in units of at most
    // this many files (and at most a second's work): each file goes in
    // whole or not at all; a failure or a crash undoes at most one unit.
    int files_per_unit = 256;
    // Shared with a running board: the engine in network mode 2 and ALLFILES
    // opened for several stations (each file's changes under the file-wide
    // lock; units and batches then leave each change to stand on its own).
    bool shared = false;
};

// The disc catalogue as the run reads it: `count` records, numbered from 1,
// read with `read` (0 = read, anything else = the record is skipped), and
// the category table whose marks and area indexes say what is assigned
// (mark MARK_SELECTED and an area index 0 .. targets - 1).
struct InstallCatalog {
    int count = 0;
    int (*read)(int n, CatalogEntry* out, void* user) = nullptr;
    void* user = nullptr;
    const CategoryEntry* const* categories = nullptr;
    int category_count = 0;
};

// The open catalogue of `s` as the run reads it: its header's count of
// records, read with cat_read_entry, and its category table.  `s` must
// outlive the run.
InstallCatalog bbs_install_catalog(CatalogSession& s);

// What the run tells and asks its caller.  A null member does nothing (a
// null `stop` never stops).
struct InstallReporter {
    // Action log text, as the log window shows it: each line begins with
    // "\n".
    void (*log)(const char* text, void* user) = nullptr;
    // A failure the user must see (a message box on the screen), one
    // complete text; it may end in "\n".
    void (*message)(const char* text, void* user) = nullptr;
    // Asked before each catalogue record: true ends the run there (ESC).
    bool (*stop)(void* user) = nullptr;
    // After each catalogue record: records done of the catalogue's count.
    void (*progress)(int done, int total, void* user) = nullptr;
    // The backup hint at the end (a message box on the screen).
    void (*hint)(const char* text, void* user) = nullptr;
    // Copies one file into the area: 0, or non-zero after the failure has
    // been told (the screen's copy_file with its boxes, or a batch tool's
    // own), naming the destination `shown` (the file a working copy is
    // made to replace).  Required.
    int (*copy)(const char* source, const char* destination, const char* shown,
                const InstallReporter& rep) = nullptr;
    void* user = nullptr;
};

// What a run did.
struct InstallCounts {
    int registered = 0;  // new records added (or, dry run, that would be)
    int updated = 0;     // known files copied again and their records rewritten
    int skipped = 0;     // registered already (no overwrite), or a name that is not plain
    int failed = 0;      // files or steps that failed (a message was given)
    bool stopped = false;  // ended early by ESC or a signal
    bool opened = false;   // the database was opened (the End was run)
};

// Runs the install of every catalogue file whose category is assigned,
// into the areas of `wc` (its data directory holds ALLFILES).  A file
// replaced in an area is written under a working name and renamed over the
// old copy; an old copy in another area is deleted only once the unit that
// registered the new one has committed (a unit undone keeps it).  Returns 0
// when nothing failed, else 1.  Signals (SIGINT, SIGTERM, SIGHUP) that
// arrive during the run end it between files like ESC (a second one ends
// the program as it would have without the run); the database is then
// flushed, closed and the engine stopped as after the last file.
int bbs_install_run(const InstallCatalog& catalog, const WildcatInstall& wc,
                    const InstallOptions& options, const InstallReporter& reporter,
                    InstallCounts* counts);

// A copy for InstallReporter::copy without screens: copy_file (dos/
// copy_file.h) with its messages to reporter.message and no retry.  Returns
// 0 or copy_file's status.
int install_copy_plain(const char* source, const char* destination, const char* shown,
                       const InstallReporter& rep);

// Checks an open ALLFILES against the record and key table: record length
// 297, six indexes of key lengths 9, 11, 8, 10, 19, 8, a data file as long as
// its slot count says.  Returns true, or false with *problem set.
bool wc_check_allfiles(struct IsamFile* file, const std::string& name, std::string* problem);

// What a refused open of ALLFILES (`name`, without extension) comes from, in
// words for the line after "Error %d opening": access denied, a full disk,
// or the check's first problem of a damaged pair, a journal that can never
// be replayed or a pair left unclosed; "" when the status says all there is.
std::string wc_open_cause(int status, const std::string& name);

// Why area directory `target` (an index of wc.targets) may take no file, ""
// when it may: it is the data directory or the Wildcat! location itself (a
// disc file there could take the place of ALLFILES, FILEAREA.DAT and the
// rest), or it lies on a read-only drive (the disc).  Links the sysop made
// are followed: an area linked to another disk is that disk's directory.
std::string wc_target_refusal(const WildcatInstall& wc, int target);

// The text of the backup hint: the location's DATA directory, or the data
// directory actually used when that is another one.
std::string wc_backup_hint(const WildcatInstall& wc);

// Rebuilds the index of the database `data_dir`ALLFILES from the records
// in ALLFILES.DAT (read as stored, so also after a crash left the file
// marked as not closed) with the key rules of the install: a new pair
// ALLNEW.DAT / ALLNEW.IX is written beside the old one with the same record
// numbers and free slots, checked (every live record found by its key 1),
// and only then swapped in; the old pair is kept as ALLOLD.* (a pair kept
// there by an earlier rebuild is never replaced: the rebuild then refuses).  Messages go
// to `reporter.message`, progress to `reporter.progress`, a one-line summary
// to *summary.  Returns 0 when the index was rebuilt, else 1 (the old pair
// is left as it was).
int wc_reindex(const std::string& data_dir, const InstallReporter& reporter, std::string* summary);

// ---------------------------------------------------------------------------
// The run's log file
// ---------------------------------------------------------------------------

struct HostStream;

// The log of one run, kept where the sysop can read it after the screen has
// gone: every line of the action log and every message, then how the run
// ended.  `inner` is the reporter the caller would have used; the run is
// handed install_log_reporter instead, which writes and passes everything on.
struct InstallLog {
    InstallReporter inner;
    HostStream* file = nullptr;
    std::string path;     // the file's host path
    bool failed = false;  // a write failed: the file is incomplete
};

// Opens the log with the line `heading`: the host file `host_path`
// (wcinstall --log FILE; created or emptied, never through a link), or, for
// nullptr, a new file install-YYYYMMDD-HHMMSS.log (-2, -3 ... when the name
// is taken) in the user's state folder (host_state_dir).  0, or a DOS code.
int install_log_open(InstallLog* log, const char* host_path, const std::string& heading);
InstallReporter install_log_reporter(InstallLog* log);
// Writes the last line and closes the file: 0, or a DOS code (a write that
// failed on the way included).  Nothing for a log that is not open.
int install_log_close(InstallLog* log, const std::string& ending);

// The counts as the summaries give them: "3 registered, 0 updated,
// 1 skipped, 0 failed".
std::string install_counts_text(const InstallCounts& c);

// ---------------------------------------------------------------------------
// The screen (main menu entry 6)
// ---------------------------------------------------------------------------

// The Wildcat! location typed at the screen's prompt (blank-padded; empty
// until the first visit, when the prompt offers "C:\") and what was read
// from it. A new one is what a new run of the program finds.
struct InstallLocation {
    char location[WC_LOCATION_WIDTH + 1] = {};
    WildcatInstall install;
};

// Wildcat Install: asks for the Wildcat! location, lets the operator assign
// the disc's categories to file-area directories, asks the three questions
// (backup, empty files, overwrite) and runs the install with its action log.
// The location typed is offered again on the next visit; the assignments
// start afresh each visit.  A signal taken during the run ends the program
// once the run has ended.  `catalog` is the program's catalogue session:
// its categories carry the assignments, its working copy is read; `at` is
// the program's location, read and kept by the screen.
void bbs_install_screen(const ScreenState& screen, CatalogSession& catalog, InstallLocation& at);

// ---------------------------------------------------------------------------
// Signals during a run
// ---------------------------------------------------------------------------

// From begin to end, SIGINT, SIGTERM and SIGHUP set a flag instead of ending
// the program; a second one restores the handlers found at begin and is
// raised again.  end puts those handlers back.  Not nested.
void install_signals_begin();
void install_signals_end();
bool install_signal_pending();
// The number of the signal taken, 0 = none.
int install_signal_number();
