// host_internal.h - what the rooms of the host layer share among themselves.
//
// Private to src/host: nothing outside the host layer includes this header.
// The layer is split into rooms, one file each:
//   errors.cpp     host errors as DOS error codes
//   paths.cpp      the drive table, current drives and directories, path resolution
//   faults.cpp     fault injection for tests
//   files.cpp      raw files: opens, positioned reads and writes, locks
//   streams.cpp    buffered streams in text or binary mode
//   find.cpp       directory services: find first/next, directories, renames, facts
//   machine.cpp    verify flag, equipment word, clock, the environment
//   processes.cpp  child processes and the command interpreter
//   printer.cpp    the printer device
//   signals.cpp    files removed when a signal ends the program
//   dir_listings.cpp  directory listings for lookups without regard to case
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "host/host.h"

namespace host_detail {

// --- dir_listings.cpp ------------------------------------------------------

// A name as DOS compares it: upper case, a trailing '.' dropped.
std::string dir_name_key(const std::string& name);

// The names of host directory `dir` that equal `name` as DOS compares
// names, in name order, from a listing kept up to date by change notices:
// *listed is true when the directory is listed (the result is then null
// when no name matches), false when it is not (the caller reads it).
const std::vector<std::string>* dir_listing_lookup(const std::string& dir, const std::string& name,
                                                   bool* listed);

// --- paths.cpp -------------------------------------------------------------

struct Drive {
    bool mapped = false;
    bool create_on_use = false;    // the default drive C
    bool read_only = false;        // the CD-ROM: writes, creates and deletes give 19
    bool writable_on_purpose = false;  // mapped with ":rw": never made read-only
    std::string root;              // host directory, no trailing '/'
    std::vector<std::string> cwd;  // current directory components, as spelled on the host
};

struct HostState {
    bool inited = false;
    Drive drives[26];
    int current = 4;  // D
    bool verify = false;
    int diskettes = 0;
};

// The layer's program-wide state: drive table, current drive, verify flag.
extern HostState g;

// Builds the drive table on first use.
void ensure_init();

// The DOS code of a drive whose root cannot be used (0 when it can); makes
// the root of a create-on-use drive first.
int check_root(Drive& d);

// The host path of `comps` below drive `d`'s root.
std::string join_host(const Drive& d, const std::vector<std::string>& comps);

// Resolves a DOS path into drive and host components (see host_resolve);
// *comps_out (may be null) receives the components below the drive's root.
int resolve(const char* dos_path, HostPath* out, std::vector<std::string>* comps_out);

// True when `host` is a directory (links followed).
bool host_is_dir(const std::string& host);

// 19 (write-protected) when drive `drive` (1 = A) is read-only, else 0: the
// check of every call that would write, create or delete on it.
int write_check(int drive);

// --- run_files.cpp ---------------------------------------------------------

// When the resolved DOS path `dos` is one of the run's working files: true,
// with *host its place in the run's own directory.
bool run_file_host(const std::string& dos, std::string* host);

// Removes the working files and the run's directories. Async-signal-safe.
void run_files_remove();

// Removes and forgets the working files of drive `drive` (0 = every drive):
// the drive is mapped afresh.
void run_files_forget(int drive);

// --- errors.cpp ------------------------------------------------------------

// An errno value standing for a DOS code, for callers that show the
// runtime's error number.
int errno_for_dos(int code);

// --- faults.cpp ------------------------------------------------------------

// Runs the hook and the pending fault for one operation. Returns true when
// the operation is to fail; *err_no is the errno to fail with (0 = short
// write).
bool fault_fires(unsigned op, int* err_no);

// --- files.cpp -------------------------------------------------------------

// True for an entry that is neither a plain file nor a directory.
bool host_is_special(const std::string& host);

// Opens `host` where a plain file is expected, never waiting; 0 with *fd_out
// set, or a DOS code with errno set to the host error.
int open_plain_file(const std::string& host, int oflags, mode_t mode, int* fd_out);

// The DOS attribute bits of an entry named `name` with facts `st`.
int attr_of(const std::string& name, const struct stat& st);

// The last component of a host path.
std::string last_name(const std::string& host);

// 3 (path not found) when the entry `hp` names is new and its name is one
// DOS refused, else 0.
int check_new_name(const HostPath& hp);

// The DOS read-only attribute of a plain file.
bool read_only(const std::string& host);

// --- processes.cpp ---------------------------------------------------------

// Splits a command at blanks (no shell quoting).
std::vector<std::string> split_words(const std::string& s);

// Waits for child `pid`; *exit_status = its exit code (128 + signal).
int wait_child(pid_t pid, int* exit_status);

// Spawns args with descriptors in_fd/out_fd (-1 = inherit) as standard
// input and output (and error, with err_too) in host directory cwd (empty =
// inherit).
int spawn(const std::vector<std::string>& args, int in_fd, int out_fd, bool err_too,
          const std::string& cwd, pid_t* pid);

}  // namespace host_detail
