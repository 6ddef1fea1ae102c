// host.h - the host layer: what DOS, the BIOS and the printer device gave the
// program, provided on Linux.
//
// Every access of the program and of the engine to the operating system goes
// through this header; the only other doors are the window kit's backends,
// which own the screen itself: the terminal (src/kit/kit_terminal.cpp) and
// the window (src/kit/kit_window_sdl.cpp). It is deliberately small and
// plain: free functions, plain structs, DOS error codes as ints (0 = success), no exceptions.
//
// Paths. Every function that takes a `dos_path` takes a DOS path: optional
// "X:" drive prefix, back-slashes (forward slashes are accepted as well, as
// DOS itself did), drive-relative forms ("D:GAMES\X" is relative to D's
// current directory, "\X" to the current drive's root), "." and "..". ".."
// never climbs above a drive's root: such a path is refused with 3. Existing
// components are matched without regard to case and to a trailing "." (an
// empty extension: "FOO." is FOO, as for the wildcard rules below); a name
// that does not exist yet is used as given. Drives are mapped to host directories by the drive
// table (see host_init).
//
// New names. A name that is to be created (a file by host_file_create,
// host_file_create_new or host_stream_open "w"/"a", the output file of
// host_run_program, a directory by host_make_dir, the new name of
// host_rename or host_replace_file) must be one DOS accepted:
// no control character (below 20h), no wildcard (? *) and none of
// " + , : ; < = > [ ] |. Such a name is refused with 3 (path not found), the
// code DOS gave for it, and nothing is created. Existing entries are looked
// up and used whatever their names hold.
//
// Threads: none. The layer keeps program-wide state (drive table, current
// drive and directories, verify flag, printer, fault injection) in plain
// globals; it is not thread-safe, as the program has one thread.
//
// Close-on-exec: every descriptor this layer opens is opened close-on-exec, so
// child processes (the extractor, the DOS shell) never inherit a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// DOS error codes (the values DOS gave; one table, used everywhere).
// ---------------------------------------------------------------------------
enum : int {
    DOS_OK = 0,
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_TOO_MANY_OPEN_FILES = 4,
    DOS_ACCESS_DENIED = 5,  // also: directory exists (mkdir), read-only file (delete)
    DOS_INVALID_HANDLE = 6,
    DOS_NOT_ENOUGH_MEMORY = 8,
    DOS_INVALID_ACCESS = 12,
    DOS_INVALID_DRIVE = 15,
    DOS_NOT_SAME_DEVICE = 17,
    DOS_NO_MORE_FILES = 18,
    // Critical errors (19 + the DOS critical-error code).
    DOS_WRITE_PROTECTED = 19,  // EROFS
    DOS_DRIVE_NOT_READY = 21,  // EIO, ENOMEDIUM, ENXIO, ENODEV
    DOS_UNKNOWN_MEDIA = 26,    // an image drive's file holds no file system that can be read
    DOS_SECTOR_NOT_FOUND = 27, // an entry of an image that lies outside it or cannot be read
    DOS_GENERAL_FAILURE = 31,  // any host error without a closer DOS code
    DOS_SHARING_VIOLATION = 32,
    DOS_LOCK_VIOLATION = 33,
    DOS_DISK_FULL = 39,
    DOS_FILE_EXISTS = 80,
};

// host_dos_error: the DOS error code standing for a host errno value.
// 0 -> 0. ENOENT -> 2, ENOTDIR/ENAMETOOLONG/ELOOP -> 3, EMFILE/ENFILE -> 4,
// EACCES/EPERM/EISDIR/EEXIST/ENOTEMPTY/EBUSY/ETXTBSY -> 5, EBADF -> 6,
// ENOMEM -> 8, EINVAL -> 12, EXDEV -> 17, EROFS -> 19,
// EIO/ENOMEDIUM/ENXIO/ENODEV -> 21, EWOULDBLOCK/EAGAIN -> 33, ENOSPC/EDQUOT
// -> 39 (EFBIG too: a file-size limit), anything else -> 31.
int host_dos_error(int err_no);

// ---------------------------------------------------------------------------
// Start-up and the drive table.
// ---------------------------------------------------------------------------

// host_init: builds the drive table. Called by the program at start; every
// other function calls it itself on first use, so calling it is optional.
// Calling it again rebuilds the table from scratch (tests use this).
//   - Drive D is the host's current working directory (the disc) and is the
//     current drive.
//   - Drive C is $XDG_DATA_HOME/bmc/C (~/.local/share/bmc/C when unset),
//     created on first use.
//   - Drive D is the disc, a CD-ROM: read-only (see host_set_read_only).
//   - BMC_DRIVES ("C=/home/me/dos;E=/media/cdrom") adds or replaces mappings;
//     a letter mapped to an empty value ("C=") is unmapped. Malformed entries
//     are ignored. A directory ending in ":ro" maps the drive read-only, one
//     ending in ":rw" writable ("D=/home/me/disc:rw" makes the disc writable
//     on purpose); without either D is read-only and the others writable.
//   - BMC_DISKETTES (0..4, default 0) sets the number of diskette drives in
//     the equipment word.
// Every drive's current directory is its root.
//
// Image drives. A drive mapped to a plain file instead of a directory
// ("D=/home/me/disc.iso", or host_set_drive with a file) reads the disc
// image in the file in place, without mounting it: an ISO 9660 image of
// 2,048-byte sectors, a raw image of 2,352-byte sectors (mode 1 or mode 2
// form 1), or a cue sheet naming one. Names are the Rock Ridge names where
// the image has them, else the Joliet names, else the ISO 9660 names without
// their version (";1"), matched without regard to case as on a folder drive.
// An image drive is read-only whatever its mapping says: every change gives
// 19. A file that is not an image that can be read makes the drive 26
// (unknown media; 21 when it cannot be read at all); an entry the image
// places outside itself, or that cannot be trusted (a directory loop, a name
// that occurs twice as a file in several extents of 4 GB or more does), gives
// 27 (sector not found) when used; entries whose names are empty, "." or
// "..", or hold a separator, are left out. host_drive_problems tells why.
// Every call below works on an image drive as on a folder drive, reading
// from the image; HostPath::host is empty there (nothing on the host stands
// for the entry), host_absolute_path gives 5, host_free_space 0 bytes, and a
// program run in one of its directories gives 19; the command interpreter
// (host_run_shell) starts in the host directory the program was started in.
void host_init();

// host_program_dir: the host directory that holds the running program's own
// file (links resolved), or "" when the system cannot say. The installed
// program finds the package's other files (the extractor, the sample disc)
// relative to it.
std::string host_program_dir();

// host_first_place: the first of `places` (host paths relative to host
// directory `base`, in order) under which `member` (a relative host path, or
// "" for the place itself) is a plain file: base + "/" + place, or "" when
// none is (or base is "").
std::string host_first_place(const std::string& base, const std::vector<std::string>& places,
                             const std::string& member);

// host_start_in: makes host directory `host_dir` the host's current working
// directory and rebuilds the drive table (host_init), as if the program had
// been started there: it becomes drive D, the disc. Returns 0 or a DOS code
// (the working directory is then unchanged).
int host_start_in(const char* host_dir);

// host_set_drive: maps drive `letter` (A-Z, either case) to host directory
// `host_dir` (absolute or relative to the host cwd; the directory need not
// exist yet - a missing one makes the drive "not ready"). nullptr or "" unmaps
// the drive. Resets that drive's current directory to its root.
// Returns 0, or 15 for a bad letter.
int host_set_drive(char letter, const char* host_dir);

// host_set_read_only: makes drive `letter` read-only (or writable again), as
// a CD-ROM drive is: every call that would write, create, delete or rename on
// it (host_file_create, host_file_create_new, host_file_open for writing,
// host_file_delete, host_stream_open "w"/"a"/"+", host_make_dir,
// host_remove_dir, host_rename, host_replace_file,
// the output file and the directory of host_run_program) gives 19
// (write-protected) and changes nothing. A drive mapped with ":rw" in
// BMC_DRIVES stays writable. host_set_drive maps a drive writable; host_init
// maps D read-only. Returns 0, or 15 for a bad letter.
int host_set_read_only(char letter, bool read_only);

// host_drive_read_only: whether drive `drive` (1 = A; 0 = current) is read-only.
bool host_drive_read_only(int drive);

// host_drive_root: the host directory of drive number `drive` (1 = A), or
// nullptr when the drive is not mapped. The pointer is valid until the table
// changes.
const char* host_drive_root(int drive);

// host_drive_is_image: whether drive `drive` (1 = A; 0 = current) is mapped
// to an image file (see "Image drives" at host_init).
bool host_drive_is_image(int drive);

// host_drive_problems: for an image drive (1 = A; 0 = current), why its image
// cannot be read, or what its reader found wrong so far (entries left out or
// refused), each line beginning with the image file's name; empty for a
// folder drive and for a sound image.
std::vector<std::string> host_drive_problems(int drive);

// host_drive_check: 0 when drive `drive` (1 = A; 0 = current) is mapped and
// its directory exists and can be read; 15 when it is not mapped (or out of
// range); 21 (drive not ready) when the mapped directory is missing or cannot
// be read (EIO, ENOMEDIUM, ENXIO, ENODEV) - the stand-in for "no disk".
int host_drive_check(int drive);

// Current drive: 1 = A. host_set_current_drive returns 0, or 15 when the drive
// is not mapped (the current drive is then unchanged).
int host_current_drive();
int host_set_current_drive(int drive);

// host_get_current_dir: the current directory of `drive` (0 = current) as DOS
// function 47h gave it: no drive, no leading or trailing back-slash, "" at the
// root, components as they are spelled on the host. Returns 0 or 15.
int host_get_current_dir(int drive, std::string* out);

// host_change_dir: sets the current directory of the path's drive (not the
// current drive) to `dos_path`, which must name an existing directory.
// Returns 0, 3 (path not found / not a directory), 15.
int host_change_dir(const char* dos_path);

// A DOS path taken apart and matched against the host.
struct HostPath {
    int drive = 0;        // 1 = A
    std::string dos;      // normalised absolute DOS path "X:\DIR\NAME" as spelled on the host
    std::string host;     // host path (drive root + matched components); "" on an image drive
    bool exists = false;  // the last component exists on the host
};

// host_resolve: resolves `dos_path` against the drive table. Every component
// but the last must exist as a directory (matched without regard to case);
// the last one is matched when it exists and used as given otherwise.
// REQUIRES: dos_path non-null. Wildcards are not interpreted here.
// Returns 0; 3 for an empty path, a missing or non-directory intermediate
// component, or ".." above the root; 15 for an unmapped drive or a bad
// drive letter; 21 when the drive's directory is missing.
int host_resolve(const char* dos_path, HostPath* out);

// host_absolute_path: the absolute host path (beginning with '/') of
// `dos_path`, resolved as host_resolve does, for handing to another program
// that runs in another directory. Returns 0 (path in *out), or the codes of
// host_resolve.
int host_absolute_path(const char* dos_path, std::string* out);

// ---------------------------------------------------------------------------
// Raw files (the engine's DOS layer, the copy routine). Unbuffered.
// ---------------------------------------------------------------------------

// An open raw file: a handle, as DOS numbered its open files (5 upwards),
// kept in this layer's own table. A handle is not a host descriptor and
// means nothing outside this layer; the engine may store it as a number and
// hand it back. "Not open" is handle == HOST_NOT_OPEN. A HostFile is a plain
// value; close it exactly once. A closed handle is refused with 6 until an
// open takes its number again.
inline constexpr int HOST_NOT_OPEN = -1;
struct HostFile {
    int handle = HOST_NOT_OPEN;
};
inline bool host_file_is_open(HostFile f) {
    return f.handle != HOST_NOT_OPEN;
}

enum HostAccess : int { HOST_READ = 0, HOST_WRITE = 1, HOST_READ_WRITE = 2 };

// host_file_create: creates `dos_path` (or truncates an existing file) and
// opens it read-write, shared. Mode 0666 before umask. A symbolic link at
// the name is never followed: it is refused with 5, as a read-only file is,
// and what it points at stays as it was (so for every file this layer
// creates or replaces: streams written, host_run_program's output file).
// Returns 0 (f->handle set) or a DOS code (3, 4, 5 - also for an existing
// read-only file or a link, 15, 19, 21 ...); on failure f->handle is HOST_NOT_OPEN.
//
// Opens never wait: every open of this layer where a plain file is expected
// (host_file_create, host_file_open, host_stream_open, the output file of
// host_run_program) is made without blocking, and an existing entry that is
// not a plain file - a FIFO, a socket, a device (the system attribute) - is
// refused with 5 (access denied) instead of waiting for a partner.
int host_file_create(const char* dos_path, HostFile* f);

// host_file_create_new: creates `dos_path` as a new file and opens it as
// host_file_create does, but only where no entry stands: a file, a directory
// or a link at the name (one that leads nowhere included, and one planted
// between the look-up and the open) is refused with 80 (file exists) and
// left as it is; nothing is ever opened through a link at the name.
// Returns 0 (f->handle set), 80, or the codes of host_file_create.
int host_file_create_new(const char* dos_path, HostFile* f);

// host_file_create_unique: a new file (host_file_create_new) of a name that
// nothing had: `dos_prefix` (a directory with its closing back-slash, so
// that names are appended to it) followed by ".BMC", the process number, a
// dash, six random letters or digits, a dot and `extension` (such as "TMP";
// the name is hidden on this host), tried until a name is free. *made (may
// be nullptr) receives the DOS path made. Returns 0, or the codes of
// host_file_create_new.
int host_file_create_unique(const char* dos_prefix, const char* extension, HostFile* f,
                            std::string* made);

// host_remove_stale_unique: removes from directory `dos_dir` the files that
// host_file_create_unique made for processes that no longer exist (a run
// killed before it could put its working file in place or remove it): only
// plain files of this user with such a name, never one of a process that
// still runs, never through a link. *removed (may be nullptr) receives the
// DOS paths removed. Returns 0, or a DOS code (3 when it is no directory,
// 15, 19, 21 ...).
int host_remove_stale_unique(const char* dos_dir, std::vector<std::string>* removed);

// host_file_open: opens an existing file with `access` (HostAccess).
// exclusive == true: no other open of the file (in this or another process)
// may exist and none is admitted while it stays open (the DOS deny-all
// mode); exclusive == false: a shared open, which any number of other shared
// opens (and host_file_create) may join, but no exclusive one. Streams
// (host_stream_open) take part in neither rule. On a file system without
// locks the rules are not enforced.
// Returns 0, 2 (missing), 3, 4, 5 (a directory, a FIFO, socket or device,
// no permission, or a read-only file opened for writing), 12 (bad access value), 15, 21, 32
// (sharing violation).
int host_file_open(const char* dos_path, int access, bool exclusive, HostFile* f);

// host_file_close: closes the file and sets f->handle to HOST_NOT_OPEN. When the
// verify flag is on and the file was opened for writing, its data is flushed
// to the disk first. Returns 0, or 6 when f is not open.
int host_file_close(HostFile* f);

// host_file_delete: deletes a file. Returns 0, 2, 3, 5 (a directory, or a
// read-only file: no owner write permission), 15, 19, 21.
int host_file_delete(const char* dos_path);

// host_file_read_at: reads up to `n` bytes at `offset`; *got = bytes read
// (fewer only at the end of the file). Returns 0 or a DOS code (6, 21 ...).
int host_file_read_at(HostFile f, uint64_t offset, void* buf, size_t n, size_t* got);

// host_file_write_at: writes `n` bytes at `offset`; *put = bytes written.
// A write of 0 bytes cuts the file to length `offset` (as DOS did for a
// zero-length write). A full disk is a short write: the result is 0 with
// *put < n (the caller tells "disk full" from the count).
// Returns 0 or a DOS code (5 when not opened for writing, 6, 19, 21 ...).
int host_file_write_at(HostFile f, uint64_t offset, const void* buf, size_t n, size_t* put);

// host_file_write_in_place: host_file_write_at for bytes that the file holds
// already (offset + n within its length). On a deny-all open that reads
// through a map (host_file_open_share) the bytes are copied into the map, the
// file's own pages in the system's cache, as the write would have left them:
// no system call; a commit writes them to the disk as it does a write's. A
// copy that faults is made again as a write, which reports what is wrong.
// Injected faults are those of a write.
int host_file_write_in_place(HostFile f, uint64_t offset, const void* buf, size_t n, size_t* put);

// host_file_size: *size = the current length. Returns 0 or 6.
int host_file_size(HostFile f, uint64_t* size);

// host_file_commit: forces the file's data and length to the disk
// (fdatasync). Returns 0 or a DOS code.
int host_file_commit(HostFile f);

// host_file_commit_pair: host_file_commit of a and then b, made at once: b's
// on a thread of its own while a's runs, so that the two waits for the disk
// overlap (a file system that commits its journal once for both makes them
// one). Returns a's code and sets *rc_b to b's (-1: b not committed, because
// a's failed first). Injected faults are those of two commits in turn.
int host_file_commit_pair(HostFile a, HostFile b, int* rc_b);

// Byte-range locks, held by this open file (an open-file-description lock:
// two opens of one file in one process exclude each other, a child does not
// inherit it). length 0 means "from offset to the end of the file, however
// far it grows". exclusive == false takes a shared (read) lock. wait == false
// returns 33 at once when another open holds a conflicting lock.
// Returns 0, 6, 33.
int host_file_lock(HostFile f, uint64_t offset, uint64_t length, bool exclusive, bool wait);
int host_file_unlock(HostFile f, uint64_t offset, uint64_t length);

// DOS sharing modes of the engine's opens (host_file_open_share). Linux has
// none; they are emulated with an open-file-description lock on one byte far
// beyond any data, HOST_SHARE_BYTE (2^40, above every 32-bit offset a DOS
// region lock can name): a deny-none open holds a read lock there, a deny-all
// open a write lock. So two deny-all opens of one file, or a deny-all open
// and a deny-none one, exclude each other in one program as in two, on every
// file system with POSIX locks (NFS included). A deny-all open also takes the
// whole-file lock of host_file_open (exclusive), so that this layer's other
// opens (host_file_open, streams' readers) are kept out as well; a deny-none
// open takes none (on NFS a whole-file lock is a byte-range lock of the whole
// file and would stand in the way of every region lock). A deny-all open
// needs write access (12 otherwise).
enum HostShare : int { HOST_DENY_NONE = 0, HOST_DENY_ALL = 1 };
inline constexpr uint64_t HOST_SHARE_BYTE = uint64_t(1) << 40;

// host_file_open_share: opens an existing file like host_file_open with a
// share mode. Returns 0, the codes of host_file_open, or 32 when refused; then
// *by_shared (may be nullptr) is set when only deny-none opens refused it (the
// file is shared by others), clear when a deny-all open holds it.
// A deny-all open is the file's only writer while it is open: its reads come
// from a map of the file where they can (a copy, no system call),
// within the length that the open's own writes left the file. A file cut
// short behind its back (by a program that ignores the locks) or a page the
// disk cannot give makes a copy fault; the fault is caught, and that read and
// every later one of the open go through the system call, which reports it.
int host_file_open_share(const char* dos_path, int access, int share, HostFile* f, bool* by_shared);

// host_save_host_file: writes `n` bytes as the whole of the file at the HOST
// path `host_path` (not a DOS path: for files a setting names outside the
// drives, such as screenshots). The bytes go to a new file beside it (made
// new, readable by its owner only, never through a link), which is renamed
// over the name when complete: a reader finds no file or the whole one, and
// a link at the name is replaced, never followed. Returns 0 or a DOS code (3
// when the directory is missing, 5, 19, 39 ...).
int host_save_host_file(const char* host_path, const void* data, size_t n);

// host_state_dir: the folder where the program keeps what a run leaves for
// the user to read later (the install's logs), never one of a drive:
// $XDG_STATE_HOME/bmc, or ~/.local/state/bmc when XDG_STATE_HOME is unset or
// not absolute; made, readable by its owner only, when missing. Returns 0
// with the host path in *out, or a DOS code.
int host_state_dir(std::string* out);


// ---------------------------------------------------------------------------
// Files removed when a signal ends the program.
// ---------------------------------------------------------------------------

// host_remove_on_signal: notes `dos_path` (resolved now, to an absolute host
// path) as a file that host_signal_remove_files removes. Register it before
// the file is made, so that one cut short by a signal goes too. Returns a
// registration number (>= 0), or -1 when the path does not resolve or every
// place is taken (HOST_SIGNAL_REMOVALS); nothing is removed for it then.
inline constexpr int HOST_SIGNAL_REMOVALS = 8;
int host_remove_on_signal(const char* dos_path);

// host_remove_on_signal_cancel: the file of registration `id` is no longer
// removed on a signal (the program removed it itself, or it is not known to
// be its own). -1 is allowed and does nothing.
void host_remove_on_signal_cancel(int id);

// host_run_file: makes `dos_path` (such as "C:\FILES.DAT") a working file
// of this run. The name goes on standing for it in every call and message,
// but the file lives in a directory made for this run alone in the root of
// the path's drive (a new hidden directory, readable by its owner only, made
// as mkdtemp does: never one that exists, never through a link), so that
// neither another run of the program, nor a file of the user's of that name,
// nor a link planted there is ever reached through the name. The files and
// the directory are removed at the end of the program and by
// host_signal_remove_files, never through a link. The run holds a lock in
// its directory while it lives; the first call for a drive first removes
// the directories there of the user's runs that are over (their process
// gone and their lock free: ended by SIGKILL or a power cut) and keeps every
// other. Returns 0, or a DOS code when the drive's root cannot take the
// directory (3, 5, 15, 19, 21 ...).
int host_run_file(const char* dos_path);

// host_program_file: a host path at which a program that host_run_program
// runs (the extractor) can read the file `dos_path`. A file of a folder drive
// is given as it is (its absolute host path; *copied false). A file inside an
// image has no host path: it is copied into this run's own directory (see
// host_run_file) on drive `work_drive` (1 = A; 0 = the current drive), under
// its own name, readable by its owner only, and *copied is set; the copy goes
// with host_program_file_done, at the end of the program or on a signal.
// One copy at a time (4 while one is held). Returns 0, or a DOS code of the
// look-up, the read or the copy (39 when the drive is full; 19 when the work
// drive is read-only).
int host_program_file(const char* dos_path, int work_drive, std::string* host_path, bool* copied);

// host_program_file_done: removes the copy host_program_file made at
// `host_path` (nothing for a path it gave as it is).
void host_program_file_done(const std::string& host_path);

// host_is_run_file: whether `dos_path` names one of the run's working files
// (a destination that would be one is refused by its callers).
bool host_is_run_file(const char* dos_path);

// host_keep_file_size_errors: a write past the process's file-size limit
// (ulimit -f) fails and is reported as a full disk (39; a short write of
// host_file_write_at) instead of ending the program with SIGXFSZ. Every
// program that writes files calls it first thing in main (the signal's
// disposition is the process's: the layer never changes it on its own).
void host_keep_file_size_errors();

// host_signal_remove_files: removes every file still registered and ends
// the registrations, and the run's working files and their directories. Async-signal-safe (no allocation, no lock, unlink
// only): made for a signal handler, such as kit_set_signal_cleanup's.
void host_signal_remove_files();

// ---------------------------------------------------------------------------
// Fault injection (tests only; off unless set).
// ---------------------------------------------------------------------------
enum HostOp : unsigned {
    HOST_OP_WRITE = 1u,   // host_file_write_at, host_stream_write/puts/printf, host_printer_write
    HOST_OP_COMMIT = 2u,  // host_file_commit
    HOST_OP_READ = 4u,    // host_file_read_at
    HOST_OP_OPEN = 8u,    // host_file_create, host_file_open, host_stream_open
    HOST_OP_CLOSE = 16u,  // host_file_close (the handle is closed all the same)
    HOST_OP_DELETE = 32u, // host_file_delete
    HOST_OP_RENAME = 64u, // host_replace_file
};

// host_fault_fail: the `nth` (1-based, counted from this call) operation of a
// kind in `ops` fails with errno `err_no` (mapped through host_dos_error like
// a real failure); with err_no == 0 a write becomes a short write of half the
// bytes, with ENOSPC or EDQUOT a raw write moves no bytes and reports success
// (a full disk, as host_file_write_at reports it). Only one pending fault at a
// time; it fires once.
void host_fault_fail(unsigned ops, long nth, int err_no);

// host_fault_hook: `hook` is called before every operation of a kind in
// `ops`, with the operation and a running sequence number (1-based, counted
// from this call). A test may end the process in it (_exit) to simulate a
// crash at that point. nullptr removes the hook.
void host_fault_hook(unsigned ops, void (*hook)(unsigned op, long seq, void* ctx), void* ctx);

// host_fault_clear: removes the pending fault and the hook.
void host_fault_clear();

// ---------------------------------------------------------------------------
// Buffered streams (the runtime's files): text or binary mode.
// ---------------------------------------------------------------------------

// Opaque; owned by the caller from host_stream_open to host_stream_close.
struct HostStream;

// host_stream_open: opens `dos_path` with an fopen-style `mode`: "r", "w",
// "a", optionally "+", and "b" for binary or "t" (default) for text.
// Text mode as DOS read it: a CR LF pair reads as a single '\n', a byte 1Ah
// ends the data; text-mode writes turn '\n' into CR LF. Binary mode leaves
// every byte alone. "w" creates or truncates (mode 0666 before umask). A
// read-only file (see DOS_ATTR_READ_ONLY) cannot be opened for writing (5),
// nor can a directory, FIFO, socket or device be opened at all (5).
// Returns the stream, or nullptr with *dos_error (may be nullptr) set to the
// DOS code and errno set to the host error (the "error number" the program
// shows).
HostStream* host_stream_open(const char* dos_path, const char* mode, int* dos_error);

// host_stream_gets: like fgets: reads at most size-1 bytes, stopping after a
// '\n' (kept), NUL-terminates. REQUIRES size >= 1. Returns buf, or nullptr at
// end of data or on an error with nothing read.
char* host_stream_gets(char* buf, int size, HostStream* s);

// host_stream_getc: the next byte (0..255), or -1 at end of data / error.
int host_stream_getc(HostStream* s);

// host_stream_read / host_stream_write: like fread/fwrite with bytes; return
// the count moved (after text-mode translation: bytes delivered to / taken
// from the caller).
size_t host_stream_read(void* buf, size_t n, HostStream* s);
size_t host_stream_write(const void* buf, size_t n, HostStream* s);
int host_stream_puts(const char* text, HostStream* s);  // 0 or -1
int host_stream_printf(HostStream* s, const char* format, ...)
    __attribute__((format(printf, 2, 3)));  // bytes taken, or -1

// host_stream_seek: whence as fseek (SEEK_SET, SEEK_CUR, SEEK_END); offsets
// are byte offsets in the file (no translation). Returns 0 or -1.
int host_stream_seek(HostStream* s, int64_t offset, int whence);
int64_t host_stream_tell(HostStream* s);  // -1 on error
bool host_stream_eof(HostStream* s);
bool host_stream_error(HostStream* s);

// host_stream_close: flushes (and, with the verify flag on, syncs to disk
// what the stream wrote or emptied; a stream that only made or opened a
// file has nothing to verify), closes and frees. nullptr is allowed and returns 6. Returns 0 or a DOS code
// (a failed final write is reported here).
int host_stream_close(HostStream* s);

// host_log_create: opens the file at the HOST path `host_path` (not a DOS
// path: a log outside the drives) for writing, in binary: with `fresh` only
// where no entry stands (80 otherwise), else created or emptied; never
// through a link at the name, never anything but a plain file (5); made
// readable and writable by its owner only. Returns the stream, or nullptr
// with *dos_error (may be nullptr) set.
HostStream* host_log_create(const char* host_path, bool fresh, int* dos_error);

// ---------------------------------------------------------------------------
// Directory services.
// ---------------------------------------------------------------------------

// DOS attribute bits. On Linux: READ_ONLY = no owner write permission;
// HIDDEN = the name begins with "." (but "." and ".." themselves are not
// hidden); SYSTEM = neither a regular file nor a directory (device, FIFO,
// socket); DIRECTORY; ARCHIVE = every regular file.
enum : uint8_t {
    DOS_ATTR_READ_ONLY = 0x01,
    DOS_ATTR_HIDDEN = 0x02,
    DOS_ATTR_SYSTEM = 0x04,
    DOS_ATTR_VOLUME = 0x08,
    DOS_ATTR_DIRECTORY = 0x10,
    DOS_ATTR_ARCHIVE = 0x20,
};

// One find-first/find-next search. Plain struct; the result fields describe
// the last entry found.
struct HostFind {
    // result of the last successful find
    std::string name;       // the entry's name as spelled on the host
    uint8_t attr = 0;       // DOS_ATTR_* bits
    uint64_t size = 0;      // bytes (0 for directories)
    time_t mtime = 0;       // modification time
    uint16_t dos_time = 0;  // hours<<11 | minutes<<5 | seconds/2 (local time)
    uint16_t dos_date = 0;  // (year-1980)<<9 | month<<5 | day
    // search state (private)
    std::vector<std::string> pending;
    std::string dir_host;
    size_t next = 0;
    uint8_t want = 0;
    struct Ready {  // an image drive's entries, looked up at the first find
        std::string name;
        uint8_t attr = 0;
        uint64_t size = 0;
        time_t mtime = 0;
    };
    std::vector<Ready> ready;
    bool from_image = false;
};

// host_find_first: starts a search for `dos_pattern` (a path whose last
// component may hold DOS wildcards) with the attribute rules of DOS: plain
// files (read-only and archive included) are always seen; directories only
// when `attrs` has DOS_ATTR_DIRECTORY; hidden and system entries only when
// `attrs` has those bits. Wildcards follow the 8.3 rules: a name is a base and
// an extension (split at its last '.'); "*" matches the rest of a field, "?"
// one character or the end of a field; "*.*" matches every name, a pattern
// without '.' matches names without extension. Letters match without regard
// to case. "." and ".." are reported for directory searches below the root.
// Entries come in name order.
// Returns 0 (first entry in *f), 18 (no match), 3 (directory missing), 15, 21.
int host_find_first(const char* dos_pattern, uint8_t attrs, HostFind* f);

// host_find_next: the next entry. Returns 0 or 18 (no more files).
int host_find_next(HostFind* f);

// host_wildcard_match: DOS wildcard match of `name` against `pattern`, as
// host_find_first uses it.
bool host_wildcard_match(const char* pattern, const char* name);

// host_make_dir: creates a directory (mode 0777 before umask). Returns 0,
// 3 (parent missing, or a name DOS refused - see "New names"), 5 (exists already, or no
// permission), 15, 19, 21.
int host_make_dir(const char* dos_path);

// host_remove_dir: removes an empty directory. Returns 0, 3, 5, 15, 19, 21.
int host_remove_dir(const char* dos_path);

// host_rename: renames a file within its drive. Returns 0, 2, 3, 5, 15, 17.
int host_rename(const char* from_dos_path, const char* to_dos_path);

// host_replace_file: renames the plain file `from_dos_path` to
// `to_dos_path` within its drive, over whatever file stands there: one step,
// so that the name holds the old file or the new one at every moment, never
// neither. A link at `to_dos_path` is replaced itself (what it leads to is
// not touched); a directory, a device, a read-only file or the same file
// there is refused with 5. With the verify flag on, the directory is forced
// to the disk after the rename. Returns 0, 2, 3, 5, 15, 17, 19, 21.
int host_replace_file(const char* from_dos_path, const char* to_dos_path);

// File facts without opening.
struct HostStat {
    uint8_t attr = 0;
    uint64_t size = 0;
    time_t mtime = 0;
    // The host file's identity, links followed (both 0 for an entry of a
    // disc image): two names with the same non-zero pair are one file, as
    // host_same_file says, at the cost of one look-up each.
    uint64_t device = 0, inode = 0;
};
// host_stat: returns 0 (facts in *st), 2 (missing), 3, 15, 21.
int host_stat(const char* dos_path, HostStat* st);

// host_same_file: true when both DOS paths name existing entries that are one
// and the same host file (same device and inode), also when they reach it
// through different names: a drive mapped through a link to another drive's
// directory, a second hard link, a symbolic link, another spelling of the
// name. False when either path does not resolve or names nothing yet.
// REQUIRES: both paths non-null.
bool host_same_file(const char* dos_path_a, const char* dos_path_b);

// host_free_space: free bytes for an unprivileged user on `drive` (0 =
// current). Returns 0, 15, 21.
int host_free_space(int drive, uint64_t* bytes);

// ---------------------------------------------------------------------------
// Machine stand-ins.
// ---------------------------------------------------------------------------

// The verify flag: when on, every file the program writes is flushed to the
// disk before it is closed. Off at start.
bool host_get_verify();
void host_set_verify(bool on);

// host_equipment_word: the BIOS equipment word. Bit 0 = diskette drives
// present, bits 6-7 = their count - 1 (BMC_DISKETTES, default none); bits 4-5
// = 10b (80x25 colour).
uint16_t host_equipment_word();

// host_time_ms: milliseconds since local midnight (0 .. 86,399,999).
uint32_t host_time_ms();

// host_sleep_ms: sleeps about `ms` milliseconds.
void host_sleep_ms(uint32_t ms);

// host_getenv: the program setting `name` from the environment (the DOS
// environment's stand-in), or nullptr when it is not set. The pointer is
// valid until the environment changes. Every setting the program reads
// (BMC_VIDEO, BMC_MEMORY_KB, BMC_PKUNZIP ...) comes through here.
const char* host_getenv(const char* name);

// ---------------------------------------------------------------------------
// The printer device (DOS handle 4).
// ---------------------------------------------------------------------------

// host_printer_write: sends `n` bytes exactly as given (binary). The device
// is opened on first use: BMC_PRINTER names a host file to append to, or,
// when it starts with '|', a command (words split at blanks, run without a
// shell, found on PATH) whose standard input receives the bytes; default:
// PRINTER.PRN in the root of drive C. A spool file is created readable and
// writable by its owner only; the default one is never written through a
// link at its name (refused with 5), while a name BMC_PRINTER gives is the
// user's choice and taken as it is. BMC_PRINTER may name a FIFO or a
// character device (/dev/lp0, /dev/null): the open never waits, and a FIFO
// that no program reads is refused at once with 21 (not ready) - the write
// is not retried until the next call. A write never blocks for good either:
// a printer (a FIFO, a device, a command) that takes no byte for
// HOST_PRINTER_STALL_MS fails the write with 21 (not ready). Returns 0 or a
// DOS code (the caller shows it).
inline constexpr int HOST_PRINTER_STALL_MS = 10000;
int host_printer_write(const void* buf, size_t n);

// For tests: the time a printer may take no byte before a write fails
// (HOST_PRINTER_STALL_MS; ms <= 0 sets it back).
void host_printer_set_stall_limit(int ms);

// host_printer_busy: whether a print command (BMC_PRINTER "|...") still
// runs: the one of the job open, with or without data still to take, or one
// whose job has ended but which is still at work. False for a file or device.
bool host_printer_busy();

// host_printer_close: ends the print job: closes the spool file, or closes
// the pipe and gives the command HOST_PRINTER_END_WAIT_MS to end. A command
// that ends in that time tells how the job went: returns 0 or a DOS code (31
// when the command failed, 2 when it could not be run); one still at work is
// left to finish on its own (host_printer_busy, host_printer_finish) and the
// job counts as done. The next write opens the device again.
inline constexpr int HOST_PRINTER_END_WAIT_MS = 2000;
int host_printer_close();

// host_printer_finish: ends the job (host_printer_close) and waits for every
// print command still at work to end: for the end of the program, which
// would end them (say so first: host_printer_busy).
void host_printer_finish();

// ---------------------------------------------------------------------------
// Child processes.
// ---------------------------------------------------------------------------

// host_run_program: runs argv[0] (found on PATH when it has no '/') with the
// argument vector `argv` (nullptr-terminated; no shell is involved), waits for
// it, and sets *exit_status to its exit code (128 + signal when killed).
// Every program this layer starts (this one, the print command, the shell)
// ends with the program: it is killed when the program ends in any way,
// kill -9 included (the shell is hung up instead).
// stdout_dos_path: when non-null, standard output and standard error go to
// this file (created or truncated); standard input is /dev/null. When null,
// the terminal is inherited. cwd_dos_path: when non-null, the child's current
// directory (an existing directory); else the current directory of the
// current drive. Returns 0 (the child ran), 2 (program not found), 3, 5 (the
// output file is a directory or read-only: it is left as it was), 15, or
// another DOS code.
int host_run_program(const char* const* argv, const char* stdout_dos_path, const char* cwd_dos_path,
                     int* exit_status);

// host_run_shell: runs an interactive command interpreter ($SHELL, else
// /bin/sh) with the terminal inherited, in the current directory of the
// current drive, and waits for it. Returns 0 or a DOS code.
int host_run_shell(int* exit_status);
