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
//   image.cpp      drives mapped to an image file of a disc (ISO 9660, BIN/CUE)
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <ctime>
#include <memory>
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

// --- image.cpp -------------------------------------------------------------

// An entry of an image drive's directory.
struct ImageEntry {
    std::string name;      // as shown: Rock Ridge, Joliet, or ISO 9660 without ";1"
    std::string lib_name;  // as the directory reader reported it
    bool dir = false;
    uint32_t lsn = 0;      // the first sector
    uint64_t size = 0;     // bytes
    time_t mtime = 0;
    int refused = 0;       // 0, or the DOS code every use of the entry gives
};

// A directory of an image drive, as read once.
struct ImageDir {
    std::string lib_path;              // the reader's path of it
    std::vector<uint32_t> chain;       // its first sector and those of the directories above it
    std::vector<ImageEntry> entries;   // the usable names, in name order
};

// An open image file (image.cpp).
struct Image;

// Opens image file `file` (facts `st`): 0 with *out set, or a DOS code (21
// when it cannot be read, 26 when it holds no ISO 9660 file system that can
// be read) with *problem saying why.
int image_open(const std::string& file, const struct stat& st, std::shared_ptr<Image>* out,
               std::string* problem);

// Whether `im` still stands for the mapped file as it is now (`st`).
bool image_current(const Image& im, const struct stat& st);

// Whether both are images of one host file.
bool image_same(const Image& a, const Image& b);

// The directory `comps` names (spellings as matched; empty = the root): 0
// with *out set (valid while `im` lives), 3 when a component is missing or
// not a directory, or the DOS code of a directory that cannot be used.
int image_dir(Image& im, const std::vector<std::string>& comps, const ImageDir** out);

// The entry of `d` named `name` as DOS compares names (the exact spelling
// first), or null.
const ImageEntry* image_find(const ImageDir& d, const std::string& name);

// Reads up to `n` bytes of file `e` at `offset` (*got fewer only at the
// file's end). 0 or a DOS code.
int image_read(const Image& im, const ImageEntry& e, uint64_t offset, void* buf, size_t n,
               size_t* got);

// What the reader found wrong in the image so far (at most 20 problems).
const std::vector<std::string>& image_problems(const Image& im);

// The image file as mapped.
const std::string& image_file(const Image& im);

// A read-only stream over file `e` of `im` (for host_stream_open), or null.
FILE* image_stream(const std::shared_ptr<Image>& im, const ImageEntry& e);

// --- paths.cpp -------------------------------------------------------------

struct Drive {
    bool mapped = false;
    bool create_on_use = false;    // the default drive C
    bool read_only = false;        // the CD-ROM: writes, creates and deletes give 19
    bool writable_on_purpose = false;  // mapped with ":rw": never made read-only
    std::string root;              // host directory, no trailing '/'
    std::vector<std::string> cwd;  // current directory components, as spelled on the host
    // An image drive (root names a plain file): the image once opened, or
    // the code and problem of the last attempt for the file as it was.
    bool image_drive = false;
    std::shared_ptr<Image> image;
    int image_error = 0;
    std::string image_problem;
    struct stat image_failed {};
};

struct HostState {
    bool inited = false;
    Drive drives[26];
    int current = 4;  // D
    std::string start_dir;  // the host's working directory at host_init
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

// The image of drive `drive` (1 = A) when it is an image drive in use, else
// null (valid until the drive table changes).
Image* drive_image(int drive);

// The entry that `comps` (from resolve) names on image drive `drive`; the
// root is a directory entry. Returns 0, 2 when it does not exist, or the
// entry's refusal.
int image_entry_at(int drive, const std::vector<std::string>& comps, ImageEntry* out);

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
// True for a symbolic link at `host` (dangling or not).
bool host_is_link(const std::string& host);

// Opens `host` where a plain file is expected, never waiting; 0 with *fd_out
// set, or a DOS code with errno set to the host error. With O_CREAT a link
// at the name is refused (5), never followed.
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
// inherit). The child gets death_signal when the program ends, however it
// ends (kill -9 included), so that none outlives it.
int spawn(const std::vector<std::string>& args, int in_fd, int out_fd, bool err_too,
          const std::string& cwd, pid_t* pid, int death_signal);

}  // namespace host_detail
