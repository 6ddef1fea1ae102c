// host.cpp - the host layer on Linux (see host.h).
#include "host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

// Gives the program a DOS view of a Linux machine: drives, files, streams, searches, child
// processes and a printer. Calls that take a DOS path go through resolve, which combines the drive
// table, the drive's current directory and a lookup without regard to case into a HostPath; the
// caller then applies DOS refusals before touching the host entry. Failures come back as DOS
// codes, mostly by way of host_dos_error. The drive table and settings live in g, which
// ensure_init fills on first use, the fault injection in f_state, and the open printer in prn,
// which stays open between writes until it is closed or the program exits.
extern char** environ;

// Folds many errno values into few DOS codes, so the way back through errno_for_dos is not exact.
// Callers that know more correct the answer themselves: ENOENT becomes "file not found" here, but
// host_make_dir turns that into "path not found".
int host_dos_error(int err_no) {
    switch (err_no) {
        case 0:
            return DOS_OK;
        case ENOENT:
            return DOS_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return DOS_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return DOS_TOO_MANY_OPEN_FILES;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EEXIST:
        case ENOTEMPTY:
        case EBUSY:
        case ETXTBSY:
            return DOS_ACCESS_DENIED;
        case EBADF:
            return DOS_INVALID_HANDLE;
        case ENOMEM:
            return DOS_NOT_ENOUGH_MEMORY;
        case EINVAL:
            return DOS_INVALID_ACCESS;
        case EXDEV:
            return DOS_NOT_SAME_DEVICE;
        case EROFS:
            return DOS_WRITE_PROTECTED;
        case EIO:
        case ENOMEDIUM:
        case ENXIO:
        case ENODEV:
            return DOS_DRIVE_NOT_READY;
        // On Linux this is the same value as EAGAIN. open_resolved tests for it before coming
        // here, because a refused whole-file lock is a sharing violation and not a lock violation.
        case EWOULDBLOCK:
            return DOS_LOCK_VIOLATION;
        case ENOSPC:
        case EDQUOT:
            return DOS_DISK_FULL;
        default:
            return DOS_GENERAL_FAILURE;
    }
}

// An errno value standing for a DOS code, for callers that show the
// runtime's error number.
static int errno_for_dos(int code) {
    // Meant for failures only: DOS_OK has no case of its own and would come out as EIO, like the
    // other codes not listed.
    switch (code) {
        case DOS_FILE_NOT_FOUND:
        case DOS_PATH_NOT_FOUND:
        case DOS_INVALID_DRIVE:
            return ENOENT;
        case DOS_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case DOS_ACCESS_DENIED:
        case DOS_SHARING_VIOLATION:
        case DOS_LOCK_VIOLATION:
            return EACCES;
        case DOS_INVALID_HANDLE:
            return EBADF;
        case DOS_NOT_ENOUGH_MEMORY:
            return ENOMEM;
        case DOS_INVALID_ACCESS:
            return EINVAL;
        case DOS_WRITE_PROTECTED:
            return EROFS;
        case DOS_DRIVE_NOT_READY:
            return EIO;
        case DOS_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

// ---------------------------------------------------------------------------
// Drive table
// ---------------------------------------------------------------------------
namespace {

// One drive letter. A default-constructed Drive is unmapped, and assigning Drive{} is how a letter
// is reset together with its current directory.
struct Drive {
    bool mapped = false;
    // Makes check_root create the root directory when the drive is used, so a first run needs no
    // setup.
    bool create_on_use = false;    // the default drive C
    std::string root;              // host directory, no trailing '/'
    // Empty means the root of the drive. join_host puts these behind root to get the host path, so
    // they must keep the host's spelling and hold no "." or "..".
    std::vector<std::string> cwd;  // current directory components, as spelled on the host
};

struct HostState {
    bool inited = false;
    Drive drives[26];
    // Drive numbers count from 1 (A = 1), while drives[] counts from 0; hence the drive - 1 at
    // each access.
    int current = 4;  // D
    bool verify = false;
    // Kept within 0..4 by host_init, because host_equipment_word has two bits for it.
    int diskettes = 0;
};

HostState g;

void ensure_init() {
    if (!g.inited) host_init();
}

// A lone "/" is left alone, since an empty root would no longer name a directory.
std::string strip_slashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// A relative directory is fixed against the working directory at the time of the call, so a later
// change of that directory does not move the drive. If getcwd fails, the text stays relative as
// given.
std::string absolute_host_dir(const char* dir) {
    std::string s = dir;
    if (s.empty() || s[0] != '/') {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) s = std::string(buf) + "/" + s;
    }
    return strip_slashes(s);
}

// Creates each prefix in turn. For "/a/b" the first prefix is empty and skipped, then "/a" and
// "/a/b" are made. Returns 0 or the errno of the first failure.
int mkdir_p(const std::string& path) {
    std::string cur;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        cur = path.substr(0, j);
        // EEXIST is the normal case for the upper levels. It also covers a plain file of that
        // name, which the stat in check_root then reports.
        if (!cur.empty() && mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        i = j + 1;
    }
    return 0;
}

// Gives a table index from 0, or -1 for anything but an ASCII letter; callers add 1 to get a drive
// number.
int drive_index(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

// The DOS code of a drive whose root cannot be used.
int check_root(Drive& d) {
    if (!d.mapped) return DOS_INVALID_DRIVE;
    // The result is not needed: if the directory could not be made, the stat below fails and the
    // drive is reported as not ready.
    if (d.create_on_use) mkdir_p(d.root);
    struct stat st;
    if (stat(d.root.c_str(), &st) != 0) return DOS_DRIVE_NOT_READY;
    if (!S_ISDIR(st.st_mode)) return DOS_DRIVE_NOT_READY;
    // Reading and searching are both required, because match_component lists directories as well
    // as looking names up.
    if (access(d.root.c_str(), R_OK | X_OK) != 0) return DOS_DRIVE_NOT_READY;
    return DOS_OK;
}

// Folds ASCII letters only. Bytes from 80h up must be equal, so accented letters in UTF-8 names
// match only in the same case.
bool ieq(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// A name as DOS compared it: a trailing '.' is an empty extension, so "FOO."
// and "FOO" name the same file (names of dots only stay as they are).
std::string dos_form(const std::string& n) {
    // Takes off one dot at most: "FOO." becomes "FOO", but "FOO.." becomes "FOO.".
    if (n.size() > 1 && n.back() == '.' && n.find_first_not_of('.') != std::string::npos)
        return n.substr(0, n.size() - 1);
    return n;
}

// Looks `name` up in host directory `dir` without regard to case (and to a
// trailing '.', as DOS and the wildcard rules do). Returns 0
// with *found set to the spelling on the host (the exact spelling wins, else
// the first in name order), ENOENT when there is none, or another errno.
__attribute__((noinline)) int match_component(const std::string& dir, const std::string& name,
                                              std::string* found) {
    std::string p = dir + "/" + name;
    struct stat st;
    // The exact spelling is tried first, which gives it precedence and saves reading the
    // directory. lstat is used so that a link whose target is missing still counts as an existing
    // name.
    if (lstat(p.c_str(), &st) == 0) {
        *found = name;
        return 0;
    }
    // Only a plain "not there" justifies the slower search; other errors, such as a missing
    // permission, go to the caller.
    if (errno != ENOENT) return errno;
    DIR* dp = opendir(dir.c_str());
    if (!dp) return errno;
    std::vector<std::string> hits;
    while (struct dirent* e = readdir(dp)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (ieq(dos_form(n), dos_form(name))) hits.push_back(n);
    }
    closedir(dp);
    if (hits.empty()) return ENOENT;
    // readdir order is arbitrary, so sorting makes the choice repeatable. With "README" and
    // "Readme" on the host, "readme" finds "README", because capitals sort first.
    std::sort(hits.begin(), hits.end());
    *found = hits[0];
    return 0;
}

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

bool has_wild(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// The test for "/" matters for a drive mapped to the host root: it gives "/a" and not "//a".
// Without components the result is the root itself.
std::string join_host(const Drive& d, const std::vector<std::string>& comps) {
    std::string s = d.root;
    for (const auto& c : comps) {
        if (s != "/") s += "/";
        s += c;
    }
    return s;
}

// Drive 3 with components A and B gives "C:\A\B"; without components it gives "C:\", so the root
// keeps its backslash.
std::string join_dos(int drive, const std::vector<std::string>& comps) {
    std::string s;
    s += static_cast<char>('A' + drive - 1);
    s += ":\\";
    for (size_t i = 0; i < comps.size(); ++i) {
        if (i) s += "\\";
        s += comps[i];
    }
    return s;
}

// Resolves a DOS path into drive and host components. When `last_may_miss`
// is false, every component must exist. Wildcards are refused in directory
// components only.
int resolve(const char* dos_path, HostPath* out, std::vector<std::string>* comps_out) {
    ensure_init();
    std::string p = dos_path ? dos_path : "";
    if (p.empty()) return DOS_PATH_NOT_FOUND;
    int drive;
    size_t pos = 0;
    // A second character ':' always marks a drive, so a host name such as "a:b" cannot be reached
    // by that spelling.
    if (p.size() >= 2 && p[1] == ':') {
        int idx = drive_index(p[0]);
        if (idx < 0) return DOS_INVALID_DRIVE;
        drive = idx + 1;
        pos = 2;
    } else {
        drive = g.current;
    }
    Drive& d = g.drives[drive - 1];
    // The root is checked before the walk, so a drive that is unmapped or not ready is reported as
    // such and not as a missing path.
    int rc = check_root(d);
    if (rc) return rc;
    std::vector<std::string> comps;
    // A leading separator starts from the root, anything else from this drive's own current
    // directory. "C:FOO" therefore depends on C's directory even while D is current.
    if (pos < p.size() && is_sep(p[pos])) {
        ++pos;
    } else {
        comps = d.cwd;
    }
    // split the rest
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = pos; i < p.size(); ++i) {
        if (is_sep(p[i])) {
            // Empty parts are dropped, so doubled and trailing separators have no effect.
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += p[i];
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    bool exists = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        if (part == ".") continue;
        // Works on the component list and not on the host, so ".." after a symbolic link leads
        // back to the directory that holds the link. Going above the drive's root is an error,
        // which keeps ".." from leaving the mapped tree.
        if (part == "..") {
            if (comps.empty()) return DOS_PATH_NOT_FOUND;
            comps.pop_back();
            continue;
        }
        if (!last && has_wild(part)) return DOS_PATH_NOT_FOUND;
        std::string dir = join_host(d, comps);
        std::string found;
        int e = match_component(dir, part, &found);
        if (e == ENOENT) {
            // Only the last part may be missing, for callers that create it. "NEW\FILE" fails when
            // NEW does not exist, while "FILE" alone succeeds with exists set to false.
            if (!last) return DOS_PATH_NOT_FOUND;
            exists = false;
            comps.push_back(part);
            continue;
        }
        if (e != 0) {
            int code = host_dos_error(e);
            // A failed lookup inside the walk is a fault of the path, whatever the host said.
            // Other codes, such as "not ready", pass through.
            if (code == DOS_FILE_NOT_FOUND || code == DOS_ACCESS_DENIED) code = DOS_PATH_NOT_FOUND;
            return code;
        }
        // The spelling found on the host is kept, not the caller's, so the joined path works on a
        // file system that tells cases apart.
        comps.push_back(found);
        if (!last) {
            struct stat st;
            std::string h = join_host(d, comps);
            // stat follows links, so a link to a directory may stand in the middle of a path. One
            // that leads to a plain file is refused below.
            if (stat(h.c_str(), &st) != 0) {
                int code = host_dos_error(errno);
                return code == DOS_DRIVE_NOT_READY ? code : DOS_PATH_NOT_FOUND;
            }
            if (!S_ISDIR(st.st_mode)) return DOS_PATH_NOT_FOUND;
        }
    }
    // The outputs are written only on success; after an error the caller's structures hold what
    // they held before.
    if (out) {
        out->drive = drive;
        out->dos = join_dos(drive, comps);
        out->host = join_host(d, comps);
        out->exists = exists;
    }
    if (comps_out) *comps_out = comps;
    return DOS_OK;
}

// Follows links, and answers false when the entry cannot be examined.
bool host_is_dir(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for an entry that is neither a plain file nor a directory: a FIFO, a
// socket or a device (the system attribute). Opening one as a file could
// wait for ever for a partner, and it holds no file data.
bool host_is_special(const std::string& host) {
    struct stat st;
    // False also when stat fails, so a missing file goes on to the open, which may create it or
    // report the real error.
    return stat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Opens `host` where a plain file is expected, without ever waiting: the
// open itself is non-blocking (a FIFO without a partner or a device cannot
// hold it up), anything but a plain file is refused with 5 (access denied),
// and the descriptor is put back into blocking mode for the data. Returns
// 0 with *fd set, or a DOS code with errno set to the host error (EACCES
// for a refused entry).
int open_plain_file(const std::string& host, int oflags, mode_t mode, int* fd_out) {
    *fd_out = -1;
    // Sets errno last, after any close(), because the cleanup could overwrite the value the caller
    // is to see.
    auto refuse = [](int e, int code) {
        errno = e;
        return code;
    };
    if (host_is_special(host)) return refuse(EACCES, DOS_ACCESS_DENIED);
    // O_CLOEXEC keeps the descriptor out of the programs started by spawn.
    int fd = open(host.c_str(), oflags | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) {
        int e = errno;
        if (host_is_special(host)) return refuse(EACCES, DOS_ACCESS_DENIED);  // one meanwhile
        return refuse(e, host_dos_error(e));
    }
    struct stat st;
    // Asks the descriptor and not the name: the entry may have been replaced between the first
    // check and the open.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return refuse(EACCES, DOS_ACCESS_DENIED);
    }
    // F_SETFL replaces the whole set of status flags, so the current ones are read first;
    // otherwise O_APPEND of an append stream would be lost.
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        int e = errno;
        close(fd);
        return refuse(e, host_dos_error(e));
    }
    *fd_out = fd;
    return DOS_OK;
}

}  // namespace

// Rebuilds the drive table from the environment and drops earlier mappings, current directories
// and the current drive. Drive D is the working directory and C a data directory under the user's
// home; BMC_DRIVES is read after both and can replace either.
void host_init() {
    HostState fresh;
    fresh.inited = true;
    // The verify switch survives, since it may have been set before the first call that triggers
    // the initialization.
    fresh.verify = g.verify;
    g = fresh;
    char buf[4096];
    Drive& d = g.drives[3];
    // Without a working directory (it was removed) there is no disc.
    d.mapped = getcwd(buf, sizeof buf) != nullptr;
    if (d.mapped) d.root = strip_slashes(buf);
    Drive& c = g.drives[2];
    c.mapped = true;
    c.create_on_use = true;
    const char* xdg = getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG convention asks, and the home directory is
    // used instead.
    if (xdg && *xdg == '/') {
        c.root = std::string(xdg) + "/bmc/C";
    } else {
        const char* home = getenv("HOME");
        c.root = std::string(home && *home ? home : "/tmp") + "/.local/share/bmc/C";
    }
    c.root = strip_slashes(c.root);
    // A list of LETTER=directory items separated by ';'. "E=/srv;F=" maps E to /srv and leaves F
    // unmapped; items without a letter and '=' are skipped.
    if (const char* spec = getenv("BMC_DRIVES")) {
        std::string s = spec;
        size_t i = 0;
        while (i <= s.size()) {
            size_t j = s.find(';', i);
            if (j == std::string::npos) j = s.size();
            std::string item = s.substr(i, j - i);
            i = j + 1;
            if (item.size() < 2 || item[1] != '=') continue;
            int idx = drive_index(item[0]);
            if (idx < 0) continue;
            Drive& m = g.drives[idx];
            // Resetting the entry also clears create_on_use, so a C given here is not created when
            // missing.
            m = Drive{};
            std::string dir = item.substr(2);
            if (dir.empty()) continue;
            m.mapped = true;
            m.root = absolute_host_dir(dir.c_str());
        }
    }
    if (const char* n = getenv("BMC_DISKETTES")) {
        int v = atoi(n);
        // More than four would overflow the two-bit count in the equipment word; text that is no
        // number counts as 0.
        g.diskettes = v < 0 ? 0 : (v > 4 ? 4 : v);
    }
    // D is the starting drive when it is mapped, else C.
    g.current = g.drives[3].mapped ? 4 : 3;
}

// Maps a letter, or unmaps it when host_dir is null or empty. The drive's current directory goes
// back to the root. The directory itself is not examined here; check_root does that at each use.
int host_set_drive(char letter, const char* host_dir) {
    ensure_init();
    int idx = drive_index(letter);
    if (idx < 0) return DOS_INVALID_DRIVE;
    Drive& d = g.drives[idx];
    d = Drive{};
    if (host_dir && *host_dir) {
        d.mapped = true;
        d.root = absolute_host_dir(host_dir);
    }
    return DOS_OK;
}

// The pointer refers to the string inside the drive table, so it holds only until that drive is
// set again or host_init runs. Copy it to keep it.
const char* host_drive_root(int drive) {
    ensure_init();
    if (drive < 1 || drive > 26 || !g.drives[drive - 1].mapped) return nullptr;
    return g.drives[drive - 1].root.c_str();
}

// Drive 0 means the current drive. For a drive with create_on_use this call can create the
// directory.
int host_drive_check(int drive) {
    ensure_init();
    if (drive == 0) drive = g.current;
    if (drive < 1 || drive > 26) return DOS_INVALID_DRIVE;
    return check_root(g.drives[drive - 1]);
}

int host_current_drive() {
    ensure_init();
    return g.current;
}

// Asks only whether the letter is mapped. A root that has become unreadable shows up at the next
// path that is resolved.
int host_set_current_drive(int drive) {
    ensure_init();
    if (drive < 1 || drive > 26 || !g.drives[drive - 1].mapped) return DOS_INVALID_DRIVE;
    g.current = drive;
    return DOS_OK;
}

// The text has neither drive nor leading backslash: "SUB\DIR", or an empty string in the root.
int host_get_current_dir(int drive, std::string* out) {
    ensure_init();
    if (drive == 0) drive = g.current;
    if (drive < 1 || drive > 26 || !g.drives[drive - 1].mapped) return DOS_INVALID_DRIVE;
    std::string s;
    for (const auto& c : g.drives[drive - 1].cwd) {
        if (!s.empty()) s += "\\";
        s += c;
    }
    if (out) *out = s;
    return DOS_OK;
}

int host_change_dir(const char* dos_path) {
    HostPath hp;
    std::vector<std::string> comps;
    int rc = resolve(dos_path, &hp, &comps);
    if (rc) return rc;
    if (!hp.exists || !host_is_dir(hp.host)) return DOS_PATH_NOT_FOUND;
    // Changes the directory of the drive named in the path and leaves the current drive as it is:
    // "E:\WORK" given on D sets E's directory only.
    g.drives[hp.drive - 1].cwd = comps;
    return DOS_OK;
}

int host_resolve(const char* dos_path, HostPath* out) {
    return resolve(dos_path, out, nullptr);
}

// ---------------------------------------------------------------------------
// Fault injection
// ---------------------------------------------------------------------------
namespace {

// Holds two independent things: one pending failure (ops, countdown, err_no) and one observer
// (hook and its fields). The two masks are sets of HOST_OP_ bits.
struct Faults {
    unsigned ops = 0;
    // Matching operations left until the failure; the one that brings it to 0 fails.
    long countdown = 0;
    int err_no = 0;
    unsigned hook_ops = 0;
    // Number of the hook call, from 1, counted over all operations in hook_ops together.
    long hook_seq = 0;
    void (*hook)(unsigned, long, void*) = nullptr;
    void* ctx = nullptr;
};
Faults f_state;

// Runs the hook and the pending fault for one operation. Returns true when
// the operation is to fail; *err_no is the errno to fail with (0 = short
// write).
bool fault_fires(unsigned op, int* err_no) {
    // The hook runs before the pending fault is examined, so a hook that calls host_fault_fail can
    // make this very operation fail.
    if (f_state.hook && (f_state.hook_ops & op)) f_state.hook(op, ++f_state.hook_seq, f_state.ctx);
    if (f_state.ops & op) {
        // With nth = 3 the first two matching operations pass and the third fails. Clearing ops
        // makes it a single failure; later operations run normally until a new one is set.
        if (--f_state.countdown <= 0) {
            f_state.ops = 0;
            *err_no = f_state.err_no;
            return true;
        }
    }
    return false;
}

}  // namespace

void host_fault_fail(unsigned ops, long nth, int err_no) {
    f_state.ops = ops;
    // Values below 1 mean the next matching operation.
    f_state.countdown = nth < 1 ? 1 : nth;
    f_state.err_no = err_no;
}

void host_fault_hook(unsigned ops, void (*hook)(unsigned, long, void*), void* ctx) {
    // Without a hook the mask is cleared too, and a new hook starts its numbering afresh.
    f_state.hook_ops = hook ? ops : 0;
    f_state.hook = hook;
    f_state.ctx = ctx;
    f_state.hook_seq = 0;
}

void host_fault_clear() {
    f_state = Faults{};
}

// ---------------------------------------------------------------------------
// Raw files
// ---------------------------------------------------------------------------
namespace {

int attr_of(const std::string& name, const struct stat& st) {
    int a = 0;
    if (S_ISDIR(st.st_mode)) {
        a |= DOS_ATTR_DIRECTORY;
    } else if (S_ISREG(st.st_mode)) {
        a |= DOS_ATTR_ARCHIVE;
    } else {
        a |= DOS_ATTR_SYSTEM;
    }
    // Taken from the owner's write bit whoever runs the program, and for directories as well as
    // files.
    if (!(st.st_mode & S_IWUSR)) a |= DOS_ATTR_READ_ONLY;
    // The host's dot names appear as hidden; "." and ".." are left out so that searches can still
    // list them as ordinary directories.
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= DOS_ATTR_HIDDEN;
    return a;
}

std::string last_name(const std::string& host) {
    size_t s = host.rfind('/');
    return s == std::string::npos ? host : host.substr(s + 1);
}

// True when a name to be created holds a character DOS refused in a file or
// directory name: a control character (below 20h), a wildcard (? *) or one
// of " + , : ; < = > [ ] |. The separators never reach a component.
bool bad_new_name(const std::string& name) {
    // The unsigned type matters: with a signed char, bytes from 80h up would be negative and fall
    // under the control character test.
    for (unsigned char c : name)
        if (c < 0x20 || std::strchr("?*\"+,:;<=>[]|", c)) return true;
    return false;
}

// The DOS answer for creating the entry `hp` names: 3 (path not found) when
// it is new and its name is one DOS refused, else 0. An existing entry is
// used as it is spelled, whatever it holds.
int check_new_name(const HostPath& hp) {
    return !hp.exists && bad_new_name(last_name(hp.host)) ? DOS_PATH_NOT_FOUND : DOS_OK;
}

// Asks the kernel whether the descriptor is open. The flags it returns also carry the access mode,
// which the close and write calls use.
bool fd_valid(int fd, int* flags) {
    if (fd < 0) return false;
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) return false;
    if (flags) *flags = fl;
    return true;
}

// The DOS read-only attribute: a plain file without write permission for its
// owner. It is honoured for every user (root included), as DOS did.
bool read_only(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// The common path of open and create. The DOS checks come first, then the open, then the sharing
// lock, and the truncation last; each failure after the open closes the descriptor again.
int open_resolved(const char* dos_path, int oflags, int lock, HostFile* f, bool truncate) {
    // Set before anything can fail, so that after an error the handle is marked as not open.
    f->fd = HOST_NOT_OPEN;
    int ferr;
    if (fault_fires(HOST_OP_OPEN, &ferr)) return host_dos_error(ferr ? ferr : EIO);
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    if (!(oflags & O_CREAT) && !hp.exists) return DOS_FILE_NOT_FOUND;
    if ((rc = check_new_name(hp)) != 0) return rc;
    if (hp.exists && host_is_dir(hp.host)) return DOS_ACCESS_DENIED;
    if (hp.exists && (oflags & O_ACCMODE) != O_RDONLY && read_only(hp.host))
        return DOS_ACCESS_DENIED;
    int fd;
    rc = open_plain_file(hp.host, oflags, 0666, &fd);
    if (rc) return rc;
    // The lock belongs to this open and not to the process, so two opens of one file inside the
    // program also meet here. Shared locks go together; an exclusive one is refused beside any
    // other. LOCK_NB reports the conflict instead of waiting.
    if (flock(fd, lock | LOCK_NB) != 0) {
        int e = errno;
        // A file system without locks (ENOLCK, EOPNOTSUPP) opens without sharing rules.
        if (e != ENOLCK && e != EOPNOTSUPP && e != EINVAL) {
            close(fd);
            return e == EWOULDBLOCK ? DOS_SHARING_VIOLATION : host_dos_error(e);
        }
    }
    // Truncates only once the lock is held. With O_TRUNC in the open, a create that is then
    // refused would already have emptied a file somebody else has open.
    if (truncate && ftruncate(fd, 0) != 0) {
        int e = errno;
        close(fd);
        return host_dos_error(e);
    }
    f->fd = fd;
    return DOS_OK;
}

}  // namespace

int host_file_create(const char* dos_path, HostFile* f) {
    return open_resolved(dos_path, O_RDWR | O_CREAT, LOCK_SH, f, true);
}

int host_file_open(const char* dos_path, int access, bool exclusive, HostFile* f) {
    int fl;
    switch (access) {
        case HOST_READ:
            fl = O_RDONLY;
            break;
        case HOST_WRITE:
            fl = O_WRONLY;
            break;
        case HOST_READ_WRITE:
            fl = O_RDWR;
            break;
        default:
            f->fd = HOST_NOT_OPEN;
            return DOS_INVALID_ACCESS;
    }
    // An exclusive open needs the file to itself, so it also fails while another handle holds the
    // shared lock of an ordinary open.
    return open_resolved(dos_path, fl, exclusive ? LOCK_EX : LOCK_SH, f, false);
}

int host_file_close(HostFile* f) {
    int fl;
    if (!f || !fd_valid(f->fd, &fl)) {
        if (f) f->fd = HOST_NOT_OPEN;
        return DOS_INVALID_HANDLE;
    }
    int rc = DOS_OK;
    // With verify on, data written through the handle is forced to the disk before the close
    // reports success. EINVAL means the file cannot be synchronized and is not treated as an
    // error.
    if (g.verify && (fl & O_ACCMODE) != O_RDONLY) {
        if (fsync(f->fd) != 0 && errno != EINVAL) rc = host_dos_error(errno);
    }
    // An error from fsync is kept in preference to one from close. After EINTR Linux has already
    // released the descriptor, so the close is not repeated: the number could belong to another
    // file by then.
    if (close(f->fd) != 0 && rc == DOS_OK && errno != EINTR) rc = host_dos_error(errno);
    f->fd = HOST_NOT_OPEN;
    return rc;
}

int host_file_delete(const char* dos_path) {
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    if (!hp.exists) return DOS_FILE_NOT_FOUND;
    struct stat st;
    // lstat looks at the entry itself, because unlink removes a link and not its target. A link to
    // a directory can thus be deleted like a file.
    if (lstat(hp.host.c_str(), &st) != 0) return host_dos_error(errno);
    if (S_ISDIR(st.st_mode)) return DOS_ACCESS_DENIED;
    // Has to be tested by hand: unlink needs write permission on the directory only and would
    // remove a read-only file.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return DOS_ACCESS_DENIED;
    if (unlink(hp.host.c_str()) != 0) return host_dos_error(errno);
    return DOS_OK;
}

int host_file_read_at(HostFile f, uint64_t offset, void* buf, size_t n, size_t* got) {
    if (got) *got = 0;
    if (!fd_valid(f.fd, nullptr)) return DOS_INVALID_HANDLE;
    int ferr;
    if (fault_fires(HOST_OP_READ, &ferr)) return host_dos_error(ferr ? ferr : EIO);
    size_t done = 0;
    char* p = static_cast<char*>(buf);
    // pread may return less than asked, so the loop goes on until n bytes or the end of the file.
    // Reaching the end is no error: the call returns DOS_OK with *got below n.
    while (done < n) {
        ssize_t r = pread(f.fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            if (got) *got = done;
            // The descriptor was found open above, so EBADF here means that the handle is open for
            // writing only.
            return errno == EBADF ? DOS_ACCESS_DENIED : host_dos_error(errno);
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    if (got) *got = done;
    return DOS_OK;
}

int host_file_write_at(HostFile f, uint64_t offset, const void* buf, size_t n, size_t* put) {
    if (put) *put = 0;
    int fl;
    if (!fd_valid(f.fd, &fl)) return DOS_INVALID_HANDLE;
    if ((fl & O_ACCMODE) == O_RDONLY) return DOS_ACCESS_DENIED;
    int ferr;
    size_t limit = n;
    if (fault_fires(HOST_OP_WRITE, &ferr)) {
        if (ferr == ENOSPC || ferr == EDQUOT)
            limit = 0;  // as a real full disk: nothing written
        else if (ferr != 0)
            return host_dos_error(ferr);
        else
            limit = n / 2;  // a short write: the disk is full
    }
    // A write of no bytes sets the file's size to offset, as in DOS: it cuts a longer file and
    // extends a shorter one.
    if (n == 0) {
        if (ftruncate(f.fd, static_cast<off_t>(offset)) != 0) return host_dos_error(errno);
        return DOS_OK;
    }
    size_t done = 0;
    const char* p = static_cast<const char*>(buf);
    while (done < limit) {
        ssize_t r = pwrite(f.fd, p + done, limit - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            // A full disk is reported as DOS did: DOS_OK with *put below n. Callers must compare
            // the count and not rely on the return value alone.
            if (errno == ENOSPC || errno == EDQUOT) break;  // short write
            if (put) *put = done;
            return host_dos_error(errno);
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    if (put) *put = done;
    return DOS_OK;
}

int host_file_size(HostFile f, uint64_t* size) {
    struct stat st;
    if (f.fd < 0 || fstat(f.fd, &st) != 0) return DOS_INVALID_HANDLE;
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return DOS_OK;
}

int host_file_commit(HostFile f) {
    if (!fd_valid(f.fd, nullptr)) return DOS_INVALID_HANDLE;
    int ferr;
    if (fault_fires(HOST_OP_COMMIT, &ferr)) return host_dos_error(ferr ? ferr : EIO);
    // fdatasync writes the data and what is needed to read it back, such as a new size, but may
    // leave out the time stamps.
    if (fdatasync(f.fd) != 0 && errno != EINVAL) return host_dos_error(errno);
    return DOS_OK;
}

static int lock_op(HostFile f, short type, uint64_t offset, uint64_t length, bool wait) {
    if (!fd_valid(f.fd, nullptr)) return DOS_INVALID_HANDLE;
    struct flock fl;
    // These lock commands require l_pid to be 0, so the structure must be cleared.
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    // A length of 0 means up to the end of the file, however far it grows, by the rule of fcntl.
    fl.l_len = static_cast<off_t>(length);
    for (;;) {
        // Locks of this kind belong to the open file and not to the process. Two handles of one
        // program therefore exclude each other, and closing one does not drop the locks of the
        // other, as ordinary fcntl locks would.
        if (fcntl(f.fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return DOS_OK;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EACCES) return DOS_LOCK_VIOLATION;
        return host_dos_error(errno);
    }
}

int host_file_lock(HostFile f, uint64_t offset, uint64_t length, bool exclusive, bool wait) {
    return lock_op(f, exclusive ? F_WRLCK : F_RDLCK, offset, length, wait);
}

int host_file_unlock(HostFile f, uint64_t offset, uint64_t length) {
    return lock_op(f, F_UNLCK, offset, length, false);
}

// ---------------------------------------------------------------------------
// Buffered streams
// ---------------------------------------------------------------------------
struct HostStream {
    FILE* fp = nullptr;
    bool text = true;
    bool writable = false;
    bool eof = false;  // end of data seen (1Ah in text mode, or the file's end)
    // Stays set once a transfer has failed; a seek does not clear it, and host_stream_close
    // reports it for a writable stream.
    bool error = false;
    int last = 0;  // 'r' or 'w': the last transfer, for switching on update streams
};

namespace {

// An update stream ("r+", "w+", "a+") needs a flush or a seek between a
// write and a read; this makes the switch for the caller.
void stream_switch(HostStream* s, int to) {
    // Nothing is needed for the first transfer or after a host_stream_seek, both of which leave
    // last at 0.
    if (s->last && s->last != to) {
        if (s->last == 'w')
            fflush(s->fp);
        else
            fseeko(s->fp, 0, SEEK_CUR);
    }
    s->last = to;
}

}  // namespace

// Checks the mode, resolves the path, applies the same refusals as the raw open and then wraps the
// descriptor in a stdio stream. On failure it returns null, with the DOS code in *dos_error and an
// errno for callers that show one.
HostStream* host_stream_open(const char* dos_path, const char* mode, int* dos_error) {
    auto fail = [&](int code) -> HostStream* {
        if (dos_error) *dos_error = code;
        errno = errno_for_dos(code);
        return nullptr;
    };
    if (!mode || !*mode) return fail(DOS_INVALID_ACCESS);
    char kind = mode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a') return fail(DOS_INVALID_ACCESS);
    bool plus = false, text = true;
    // Text is the default. If both 'b' and 't' are given, the later one wins; other characters are
    // refused.
    for (const char* m = mode + 1; *m; ++m) {
        if (*m == '+')
            plus = true;
        else if (*m == 'b')
            text = false;
        else if (*m == 't')
            text = true;
        else
            return fail(DOS_INVALID_ACCESS);
    }
    int ferr;
    if (fault_fires(HOST_OP_OPEN, &ferr)) {
        int code = host_dos_error(ferr ? ferr : EIO);
        if (dos_error) *dos_error = code;
        errno = ferr ? ferr : EIO;
        return nullptr;
    }
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return fail(rc);
    if (kind == 'r' && !hp.exists) return fail(DOS_FILE_NOT_FOUND);
    if ((rc = check_new_name(hp)) != 0) return fail(rc);
    if (hp.exists && host_is_dir(hp.host)) return fail(DOS_ACCESS_DENIED);
    if (hp.exists && (kind != 'r' || plus) && read_only(hp.host)) return fail(DOS_ACCESS_DENIED);
    int oflags = plus ? O_RDWR : (kind == 'r' ? O_RDONLY : O_WRONLY);
    if (kind == 'w') oflags |= O_CREAT | O_TRUNC;
    if (kind == 'a') oflags |= O_CREAT | O_APPEND;
    int fd;
    rc = open_plain_file(hp.host, oflags, 0666, &fd);
    if (rc) {
        if (dos_error) *dos_error = rc;  // errno is the host error
        return nullptr;
    }
    // Neither 'b' nor 't' is passed on, since line ends and 1Ah are handled in this layer. fdopen
    // does not truncate; the O_TRUNC above has done that.
    std::string m(1, kind);
    if (plus) m += '+';
    FILE* fp = fdopen(fd, m.c_str());
    if (!fp) {
        int e = errno;
        close(fd);
        if (dos_error) *dos_error = host_dos_error(e);
        errno = e;
        return nullptr;
    }
    auto* s = new HostStream;
    s->fp = fp;
    s->text = text;
    s->writable = kind != 'r' || plus;
    if (dos_error) *dos_error = DOS_OK;
    return s;
}

int host_stream_getc(HostStream* s) {
    // The end is sticky: once it has been seen, reads return -1 until a seek clears it, even if
    // the file has grown.
    if (!s || s->eof) return -1;
    stream_switch(s, 'r');
    int c = getc(s->fp);
    if (c == EOF) {
        if (ferror(s->fp)) s->error = true;
        s->eof = true;
        return -1;
    }
    if (s->text) {
        if (c == 0x1A) {
            // Put back so that the stream's position stays before the marker, for a tell or a
            // write that follows.
            ungetc(c, s->fp);
            s->eof = true;
            return -1;
        }
        if (c == '\r') {
            // CR LF is delivered as a single '\n'; a CR before anything else is delivered as it
            // is. At the file's end the stdio flags are cleared, the CR is returned, and the next
            // call meets the end itself.
            int d = getc(s->fp);
            if (d == '\n') return '\n';
            if (d != EOF)
                ungetc(d, s->fp);
            else
                clearerr(s->fp);
        }
    }
    return c;
}

char* host_stream_gets(char* buf, int size, HostStream* s) {
    if (!buf || size < 1 || !s) return nullptr;
    int n = 0;
    // One place is kept for the terminator: with size 5, "ABCDEF" gives "ABCD" and the rest stays
    // for the next call. A newline ends the line and is kept in the buffer.
    while (n < size - 1) {
        int c = host_stream_getc(s);
        if (c < 0) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    // Null tells the end, but a size of 1 also gives null, with an empty string in buf.
    return n == 0 ? nullptr : buf;
}

size_t host_stream_read(void* buf, size_t n, HostStream* s) {
    if (!s || !buf) return 0;
    char* p = static_cast<char*>(buf);
    if (!s->text) {
        if (s->eof) return 0;
        stream_switch(s, 'r');
        size_t got = fread(p, 1, n, s->fp);
        if (got < n) {
            if (ferror(s->fp)) s->error = true;
            s->eof = true;
        }
        return got;
    }
    // Text goes character by character through host_stream_getc, so the count is that of the
    // translated characters and can be lower than the number of bytes used from the file.
    size_t got = 0;
    while (got < n) {
        int c = host_stream_getc(s);
        if (c < 0) break;
        p[got++] = static_cast<char>(c);
    }
    return got;
}

size_t host_stream_write(const void* buf, size_t n, HostStream* s) {
    if (!s || !buf || !s->writable) {
        if (s) s->error = true;
        return 0;
    }
    if (n == 0) return 0;
    int ferr;
    size_t limit = n;
    if (fault_fires(HOST_OP_WRITE, &ferr)) {
        if (ferr != 0) {
            s->error = true;
            errno = ferr;
            return 0;
        }
        // A fault without an errno writes half of the data for real; the check at the end then
        // marks the stream as failed.
        limit = n / 2;
    }
    const char* p = static_cast<const char*>(buf);
    size_t taken = 0;
    stream_switch(s, 'w');
    if (!s->text) {
        taken = fwrite(p, 1, limit, s->fp);
    } else {
        // Writes the run up to each newline and then CR LF in its place. "A\nB" puts four bytes
        // into the file but returns 3, because taken counts the caller's bytes and stays
        // comparable with n.
        while (taken < limit) {
            const char* nl = static_cast<const char*>(memchr(p + taken, '\n', limit - taken));
            size_t run = nl ? static_cast<size_t>(nl - (p + taken)) : limit - taken;
            size_t w = fwrite(p + taken, 1, run, s->fp);
            taken += w;
            if (w < run) break;
            if (!nl) break;
            if (fwrite("\r\n", 1, 2, s->fp) != 2) break;
            ++taken;
        }
    }
    if (taken < n) s->error = true;
    return taken;
}

int host_stream_puts(const char* text, HostStream* s) {
    if (!text) return -1;
    size_t n = strlen(text);
    return host_stream_write(text, n, s) == n ? 0 : -1;
}

int host_stream_printf(HostStream* s, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    char small[512];
    // vsnprintf uses up its argument list, so the second pass for long output needs a copy made
    // beforehand.
    va_list ap2;
    va_copy(ap2, ap);
    int len = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (len < 0) {
        va_end(ap2);
        return -1;
    }
    std::string big;
    const char* out = small;
    // The returned length leaves out the terminator: 511 characters still fit into small, 512 need
    // the larger buffer.
    if (static_cast<size_t>(len) >= sizeof small) {
        big.resize(static_cast<size_t>(len) + 1);
        vsnprintf(big.data(), big.size(), format, ap2);
        out = big.c_str();
    }
    va_end(ap2);
    size_t w = host_stream_write(out, static_cast<size_t>(len), s);
    return w == static_cast<size_t>(len) ? len : -1;
}

int host_stream_seek(HostStream* s, int64_t offset, int whence) {
    if (!s) return -1;
    if (fseeko(s->fp, static_cast<off_t>(offset), whence) != 0) return -1;
    s->eof = false;
    // The seek itself satisfies the stdio rule between reading and writing, so the next transfer
    // needs no switch. Offsets count bytes in the file, with CR and LF as two.
    s->last = 0;
    return 0;
}

int64_t host_stream_tell(HostStream* s) {
    if (!s) return -1;
    return static_cast<int64_t>(ftello(s->fp));
}

// True only after a read has run into the end, not as soon as the last character has been
// delivered.
bool host_stream_eof(HostStream* s) {
    return !s || s->eof;
}
bool host_stream_error(HostStream* s) {
    return !s || s->error || ferror(s->fp);
}

int host_stream_flush(HostStream* s) {
    if (!s) return DOS_INVALID_HANDLE;
    if (fflush(s->fp) != 0) {
        s->error = true;
        return host_dos_error(errno);
    }
    return DOS_OK;
}

// Ends the stream whatever happens: s is deleted on the error paths too and must not be used
// again.
int host_stream_close(HostStream* s) {
    if (!s) return DOS_INVALID_HANDLE;
    int rc = DOS_OK;
    if (s->writable) {
        // The flush has to precede fsync, which knows nothing of data still in the stdio buffer.
        if (fflush(s->fp) != 0) rc = host_dos_error(errno);
        if (rc == DOS_OK && g.verify && fsync(fileno(s->fp)) != 0 && errno != EINVAL)
            rc = host_dos_error(errno);
    }
    if (fclose(s->fp) != 0 && rc == DOS_OK) rc = host_dos_error(errno);
    // A write that failed earlier can leave nothing for the flush to report, so it is reported
    // here as a full disk.
    if (rc == DOS_OK && s->error && s->writable) rc = DOS_DISK_FULL;
    delete s;
    return rc;
}

// ---------------------------------------------------------------------------
// Directory services
// ---------------------------------------------------------------------------
namespace {

char up(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Splits a name into base and extension at its last '.'; "." and ".." have
// no extension.
void split_name(const std::string& n, std::string* base, std::string* ext) {
    size_t dot = n.rfind('.');
    if (n == "." || n == ".." || dot == std::string::npos) {
        *base = n;
        ext->clear();
        return;
    }
    *base = n.substr(0, dot);
    *ext = n.substr(dot + 1);
}

bool field_match(const std::string& p, const std::string& n) {
    size_t i = 0;
    for (; i < p.size(); ++i) {
        // Once '*' is met the rest of the name no longer matters: "AB*" and "AB*X" accept the same
        // names.
        if (p[i] == '*') return true;
        if (p[i] == '?') continue;  // one character, or the end of the field
        if (i >= n.size() || up(p[i]) != up(n[i])) return false;
    }
    if (n.size() > p.size()) return false;
    return true;
}

void fill_find(HostFind* f, const std::string& name, const struct stat& st) {
    f->name = name;
    f->attr = static_cast<uint8_t>(attr_of(name, st));
    f->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    f->mtime = st.st_mtime;
    struct tm tm;
    localtime_r(&st.st_mtime, &tm);
    // tm_year counts from 1900 and the DOS date from 1980, so 2024 becomes 44. The time is local,
    // as DOS kept it.
    int year = tm.tm_year + 1900 - 1980;
    if (year < 0) year = 0;
    if (year > 127) year = 127;
    f->dos_date = static_cast<uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    f->dos_time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// Advances the search to the next pending entry that passes the attribute
// rules. Returns 0 or 18.
int find_advance(HostFind* f) {
    while (f->next < f->pending.size()) {
        const std::string& n = f->pending[f->next++];
        std::string p = f->dir_host;
        if (p != "/") p += "/";
        p += n;
        struct stat st;
        // stat follows links, so a link to a directory is listed as a directory with the facts of
        // its target.
        if (stat(p.c_str(), &st) != 0) {
            if (lstat(p.c_str(), &st) != 0) continue;
            st.st_mode = (st.st_mode & ~S_IFMT) | S_IFSOCK;  // a dangling link counts as system
        }
        int a = attr_of(n, st);
        // Archive and read-only are left out of the mask, so those two do not hide an entry.
        int special = a & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
        if ((special & ~f->want) != 0) continue;
        fill_find(f, n, st);
        return DOS_OK;
    }
    return DOS_NO_MORE_FILES;
}

}  // namespace

bool host_wildcard_match(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    std::string pb, pe, nb, ne;
    // A pattern without a dot has an empty extension field: "*" matches "README" but not
    // "README.TXT", for which "*.*" is needed.
    split_name(pattern, &pb, &pe);
    std::string p = pattern;
    if (p == "*.*") return true;
    split_name(name, &nb, &ne);
    return field_match(pb, nb) && field_match(pe, ne);
}

int host_find_first(const char* dos_pattern, uint8_t attrs, HostFind* f) {
    if (!f) return DOS_INVALID_HANDLE;
    *f = HostFind{};
    std::string p = dos_pattern ? dos_pattern : "";
    if (p.empty()) return DOS_PATH_NOT_FOUND;
    size_t cut = p.find_last_of("\\/");
    std::string dir, pat;
    if (cut != std::string::npos) {
        dir = p.substr(0, cut + 1);
        pat = p.substr(cut + 1);
    } else if (p.size() >= 2 && p[1] == ':') {
        dir = p.substr(0, 2);
        pat = p.substr(2);
    } else {
        pat = p;
    }
    bool root_dir = false;
    std::string dir_host;
    {
        HostPath hp;
        std::vector<std::string> comps;
        std::string d = dir.empty() ? std::string(".") : dir;
        if (d.size() == 2 && d[1] == ':') d += ".";
        int rc = resolve(d.c_str(), &hp, &comps);
        if (rc) return rc;
        // The search directory must exist; resolve alone would accept a missing last component.
        if (!hp.exists || !host_is_dir(hp.host)) return DOS_PATH_NOT_FOUND;
        dir_host = hp.host;
        // No components means the drive's root, where DOS had no "." and ".." entries. Decided
        // from the DOS path, since the host directory does have them.
        root_dir = comps.empty();
    }
    if (pat.empty()) return DOS_NO_MORE_FILES;
    DIR* dp = opendir(dir_host.c_str());
    if (!dp) {
        int code = host_dos_error(errno);
        return code == DOS_DRIVE_NOT_READY ? code : DOS_PATH_NOT_FOUND;
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dp)) {
        std::string n = e->d_name;
        if ((n == "." || n == "..") && (root_dir || !(attrs & DOS_ATTR_DIRECTORY))) continue;
        if (host_wildcard_match(pat.c_str(), n.c_str())) names.push_back(n);
    }
    closedir(dp);
    std::sort(names.begin(), names.end());
    // The list is a snapshot of names. The facts are fetched when an entry is handed out, so files
    // created later do not appear.
    f->pending = std::move(names);
    f->dir_host = dir_host;
    f->want = attrs;
    f->next = 0;
    return find_advance(f);
}

int host_find_next(HostFind* f) {
    if (!f) return DOS_NO_MORE_FILES;
    return find_advance(f);
}

int host_make_dir(const char* dos_path) {
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    if (hp.exists) return DOS_ACCESS_DENIED;
    if ((rc = check_new_name(hp)) != 0) return rc;
    if (mkdir(hp.host.c_str(), 0777) != 0) {
        int code = host_dos_error(errno);
        return code == DOS_FILE_NOT_FOUND ? DOS_PATH_NOT_FOUND : code;
    }
    return DOS_OK;
}

int host_remove_dir(const char* dos_path) {
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    if (!hp.exists || !host_is_dir(hp.host)) return DOS_PATH_NOT_FOUND;
    // Never remove a directory that is some drive's current directory or root.
    for (int i = 0; i < 26; ++i) {
        const Drive& d = g.drives[i];
        // Catches this only by comparing host paths as text. Without it the rmdir of an empty
        // directory could succeed and leave a drive with nowhere to stand.
        if (d.mapped && (join_host(d, d.cwd) == hp.host || d.root == hp.host))
            return DOS_ACCESS_DENIED;
    }
    if (rmdir(hp.host.c_str()) != 0) return host_dos_error(errno);
    return DOS_OK;
}

int host_rename(const char* from_dos_path, const char* to_dos_path) {
    HostPath a, b;
    int rc = host_resolve(from_dos_path, &a);
    if (rc) return rc;
    if (!a.exists) return DOS_FILE_NOT_FOUND;
    rc = host_resolve(to_dos_path, &b);
    if (rc) return rc;
    // Compares drive numbers, so a rename between two letters is refused even if both lie on one
    // host file system.
    if (a.drive != b.drive) return DOS_NOT_SAME_DEVICE;
    // The target lookup ignores case, so a rename that changes only the case, "foo" to "FOO",
    // finds the old entry and is refused.
    if (b.exists) return DOS_ACCESS_DENIED;
    if ((rc = check_new_name(b)) != 0) return rc;
    if (rename(a.host.c_str(), b.host.c_str()) != 0) return host_dos_error(errno);
    return DOS_OK;
}

int host_stat(const char* dos_path, HostStat* st) {
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    if (!hp.exists) return DOS_FILE_NOT_FOUND;
    struct stat s;
    if (stat(hp.host.c_str(), &s) != 0) return host_dos_error(errno);
    if (st) {
        st->attr = static_cast<uint8_t>(attr_of(last_name(hp.host), s));
        st->size = S_ISREG(s.st_mode) ? static_cast<uint64_t>(s.st_size) : 0;
        st->mtime = s.st_mtime;
    }
    return DOS_OK;
}

bool host_same_file(const char* dos_path_a, const char* dos_path_b) {
    HostPath a, b;
    if (host_resolve(dos_path_a, &a) != 0 || host_resolve(dos_path_b, &b) != 0) return false;
    if (!a.exists || !b.exists) return false;
    struct stat sa, sb;
    if (stat(a.host.c_str(), &sa) == 0 && stat(b.host.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // An entry that cannot be followed (a dangling link) is only itself.
    return std::filesystem::path(a.host).lexically_normal() ==
           std::filesystem::path(b.host).lexically_normal();
}

int host_free_space(int drive, uint64_t* bytes) {
    int rc = host_drive_check(drive);
    if (rc) return rc;
    if (drive == 0) drive = g.current;
    struct statvfs v;
    if (statvfs(g.drives[drive - 1].root.c_str(), &v) != 0) return DOS_DRIVE_NOT_READY;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The product is made
    // in 64 bits.
    if (bytes) *bytes = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
    return DOS_OK;
}

// ---------------------------------------------------------------------------
// Machine stand-ins
// ---------------------------------------------------------------------------
bool host_get_verify() {
    return g.verify;
}
void host_set_verify(bool on) {
    g.verify = on;
}

uint16_t host_equipment_word() {
    ensure_init();
    uint16_t w = 0x20;  // initial video mode: 80x25 colour
    // Bit 0 tells that there are diskette drives, and bits 6-7 hold their number less one: two
    // drives give 20h | 01h | 40h = 61h.
    if (g.diskettes > 0) w = static_cast<uint16_t>(w | 0x01 | ((g.diskettes - 1) << 6));
    return w;
}

// Milliseconds since local midnight, 0 to 86399999: 01:02:03.004 gives 3723004. It starts again at
// 0 each day and follows changes of the system clock, so a difference of two readings must allow
// for both.
uint32_t host_time_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    uint32_t ms =
        static_cast<uint32_t>(tm.tm_hour) * 3600000u + static_cast<uint32_t>(tm.tm_min) * 60000u +
        static_cast<uint32_t>(tm.tm_sec % 60) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
    return ms % 86400000u;
}

void host_sleep_ms(uint32_t ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // When a signal interrupts it, nanosleep leaves the remaining time in ts, so the loop sleeps
    // only for the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---------------------------------------------------------------------------
// Child processes
// ---------------------------------------------------------------------------
namespace {

// Splits a command at blanks (no shell quoting).
std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> w;
    std::string cur;
    // Runs of blanks count as one, and quotes are ordinary characters: a word cannot contain a
    // blank.
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty()) w.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

int wait_child(pid_t pid, int* exit_status) {
    int st = 0;
    for (;;) {
        if (waitpid(pid, &st, 0) >= 0) break;
        if (errno != EINTR) return host_dos_error(errno);
    }
    // A normal exit gives the program's own status, and death by a signal gives 128 plus its
    // number, as shells do: SIGTERM (15) gives 143.
    int code = WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 255);
    if (exit_status) *exit_status = code;
    return DOS_OK;
}

// Spawns argv with fds in_fd/out_fd (-1 = inherit) in cwd (empty = inherit).
int spawn(const std::vector<std::string>& args, int in_fd, int out_fd, bool err_too,
          const std::string& cwd, pid_t* pid) {
    if (args.empty()) return DOS_FILE_NOT_FOUND;
    std::vector<char*> av;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn is
    // done.
    for (const auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copies made by dup2 stay open in the new program, while the originals, opened with
    // O_CLOEXEC, close by themselves.
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
        if (err_too) posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
    }
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawnattr_t at;
    posix_spawnattr_init(&at);
    sigset_t def;
    sigemptyset(&def);
    // Ignored signals stay ignored across an exec, and host_run_shell ignores SIGINT and SIGQUIT
    // while it spawns. Without the reset the child could not be interrupted from the keyboard.
    sigaddset(&def, SIGINT);
    sigaddset(&def, SIGQUIT);
    sigaddset(&def, SIGPIPE);
    posix_spawnattr_setsigdefault(&at, &def);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&at, &none);
    posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Looks the program up in PATH. The error is the return value and not errno, which is why e is
    // mapped.
    int e = posix_spawnp(pid, av[0], &fa, &at, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&at);
    if (e != 0) return host_dos_error(e);
    return DOS_OK;
}

int resolve_dir(const char* dos_path, std::string* host) {
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    if (!hp.exists || !host_is_dir(hp.host)) return DOS_PATH_NOT_FOUND;
    *host = hp.host;
    return DOS_OK;
}

// Gives the host path of the DOS current directory. Children start there, because host_change_dir
// moves only the drive table and not the process itself.
int current_dir_host(std::string* host) {
    ensure_init();
    int rc = check_root(g.drives[g.current - 1]);
    if (rc) return rc;
    const Drive& d = g.drives[g.current - 1];
    *host = join_host(d, d.cwd);
    return DOS_OK;
}

}  // namespace

// Runs a program and waits for its end. The return value tells whether it could be started and
// waited for; its own result goes to *exit_status. With an output file, both standard output and
// error go there.
int host_run_program(const char* const* argv, const char* stdout_dos_path, const char* cwd_dos_path,
                     int* exit_status) {
    if (!argv || !argv[0]) return DOS_FILE_NOT_FOUND;
    std::vector<std::string> args;
    for (const char* const* a = argv; *a; ++a) args.emplace_back(*a);
    std::string cwd;
    // The directory is settled before the output file is opened, so a bad one does not cost the
    // old contents of that file.
    int rc = cwd_dos_path ? resolve_dir(cwd_dos_path, &cwd) : current_dir_host(&cwd);
    if (rc) return rc;
    int in_fd = -1, out_fd = -1;
    if (stdout_dos_path) {
        HostPath hp;
        rc = host_resolve(stdout_dos_path, &hp);
        if (rc) return rc;
        if (hp.exists && (host_is_dir(hp.host) || read_only(hp.host))) return DOS_ACCESS_DENIED;
        if ((rc = check_new_name(hp)) != 0) return rc;
        rc = open_plain_file(hp.host, O_WRONLY | O_CREAT | O_TRUNC, 0666, &out_fd);
        if (rc) return rc;
        // A program whose output goes to a file gets an empty input, so it does not take keys from
        // the terminal.
        in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    pid_t pid;
    rc = spawn(args, in_fd, out_fd, true, cwd, &pid);
    if (in_fd >= 0) close(in_fd);
    if (out_fd >= 0) close(out_fd);
    if (rc) return rc;
    return wait_child(pid, exit_status);
}

int host_run_shell(int* exit_status) {
    std::string cwd;
    int rc = current_dir_host(&cwd);
    if (rc) return rc;
    const char* sh = getenv("SHELL");
    std::vector<std::string> args{sh && *sh ? sh : "/bin/sh"};
    struct sigaction ign, old_int, old_quit;
    memset(&ign, 0, sizeof ign);
    // A Ctrl-C at the terminal reaches every process in the foreground group. This program ignores
    // it while the shell runs, and restores its own handling after the wait, also when the spawn
    // failed.
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &old_int);
    sigaction(SIGQUIT, &ign, &old_quit);
    pid_t pid;
    rc = spawn(args, -1, -1, false, cwd, &pid);
    if (rc == DOS_OK) rc = wait_child(pid, exit_status);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return rc;
}

// ---------------------------------------------------------------------------
// The printer device
// ---------------------------------------------------------------------------
namespace {

// The printer as opened by the first write. fd is -1 while it is closed; pid is above 0 only while
// a spooling command has to be waited for.
struct Printer {
    int fd = -1;
    pid_t pid = -1;  // the spooling command, when piping
    bool registered = false;
};
Printer prn;

void printer_at_exit() {
    host_printer_close();
}

// Opens the printer on demand and does nothing when it is already open. BMC_PRINTER starting with
// '|' names a command to pipe into, other text a host path; without it the output goes to
// PRINTER.PRN on drive C.
int printer_open() {
    if (prn.fd >= 0) return DOS_OK;
    // Registered once, however often the printer is opened, so that a spooling command still gets
    // its end of input at exit.
    if (!prn.registered) {
        atexit(printer_at_exit);
        prn.registered = true;
    }
    const char* spec = getenv("BMC_PRINTER");
    if (spec && spec[0] == '|') {
        std::vector<std::string> words = split_words(spec + 1);
        if (words.empty()) return DOS_FILE_NOT_FOUND;
        int p[2];
        // O_CLOEXEC is essential for the writing end: if the spooler inherited it, it would hold
        // its own input open and never see the end.
        if (pipe2(p, O_CLOEXEC) != 0) return host_dos_error(errno);
        int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_t pid;
        std::string cwd;
        int rc = spawn(words, p[0], null_fd, true, cwd, &pid);
        // Only the child may keep the reading end; otherwise a write after the spooler's death
        // would find a reader and fill the pipe instead of failing.
        close(p[0]);
        if (null_fd >= 0) close(null_fd);
        if (rc) {
            close(p[1]);
            return rc;
        }
        prn.fd = p[1];
        prn.pid = pid;
        return DOS_OK;
    }
    std::string path;
    if (spec && *spec) {
        path = spec;
    } else {
        HostPath hp;
        int rc = host_resolve("C:\\PRINTER.PRN", &hp);
        if (rc) return rc;
        path = hp.host;
    }
    // A named FIFO or a device (/dev/lp0, /dev/null) is a fair printer, but
    // the open never waits for it: a FIFO without a reader is refused at
    // once (ENXIO: not ready) and reported to the caller. The writes block
    // as they would on a printer.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return host_dos_error(errno);
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        int e = errno;
        close(fd);
        return host_dos_error(e);
    }
    prn.fd = fd;
    prn.pid = -1;
    return DOS_OK;
}

}  // namespace

int host_printer_write(const void* buf, size_t n) {
    int rc = printer_open();
    if (rc) return rc;
    int ferr;
    if (fault_fires(HOST_OP_WRITE, &ferr)) return host_dos_error(ferr ? ferr : ENOSPC);
    // A spooler that has gone away must not end the program.
    struct sigaction ign, old;
    memset(&ign, 0, sizeof ign);
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    // With SIGPIPE ignored, a write to a finished spooler fails with EPIPE, which comes out as a
    // general failure. The former handling is put back before returning.
    sigaction(SIGPIPE, &ign, &old);
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    rc = DOS_OK;
    while (done < n) {
        ssize_t w = write(prn.fd, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            rc = host_dos_error(errno);
            break;
        }
        done += static_cast<size_t>(w);
    }
    sigaction(SIGPIPE, &old, nullptr);
    return rc;
}

int host_printer_close() {
    if (prn.fd < 0) return DOS_OK;
    int rc = DOS_OK;
    // The pipe must be closed before the wait below: the spooler reads until the end of its input,
    // and the wait would otherwise not return.
    if (close(prn.fd) != 0 && errno != EINTR) rc = host_dos_error(errno);
    prn.fd = -1;
    if (prn.pid > 0) {
        int status = 0;
        int w = wait_child(prn.pid, &status);
        prn.pid = -1;
        if (rc == DOS_OK) rc = w;
        // The spooler's failure becomes the result of the close, unless an earlier error is
        // already there. Status 127 is the usual sign that a command could not be found.
        if (rc == DOS_OK && status != 0)
            rc = status == 127 ? DOS_FILE_NOT_FOUND : DOS_GENERAL_FAILURE;
    }
    return rc;
}
