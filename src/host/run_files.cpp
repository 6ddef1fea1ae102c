// run_files.cpp - the host layer: the working files of this run (see host.h).
//
// A working file keeps its DOS name ("C:\FILES.DAT") for the program and its
// messages, but the name stands for a file in a directory made for this run
// alone in the root of its drive: a new directory (mkdtemp: never one that
// exists, never through a link), readable by the owner only, hidden (its name
// begins with '.'). Another run of the program, a file of the user's of that
// name, or a link planted at that name are never reached through it. The
// files and the directory go at the end of the program, and on a signal,
// through the directory's own descriptor: a link put in the directory's
// place meanwhile leads nowhere.
//
// A run ended by SIGKILL (or a power cut) removes nothing: its directory is
// left behind. The next run that makes its directory on that drive removes
// the directories of the user's runs that are over: a run holds a lock on a
// file in its directory (".lock") for as long as it lives, so a directory
// whose lock is free and whose process (by the number in its name) is gone
// belongs to no live run, on this machine or another sharing the drive.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_internal.h"

namespace host_detail {

namespace {

constexpr int MAX_RUN_FILES = 8;
constexpr size_t PATH_BYTES = 4096;

struct RunFile {
    std::string dos_upper;  // the DOS name as resolved, in capitals
    std::string host;       // its place in the run's directory
    int drive;              // 0-based
};
std::vector<RunFile> files;

// For the end by a signal: the names written once, before they are armed.
// A file is removed in its run directory (dir_fds), the directory in its
// drive's root.
char file_names[MAX_RUN_FILES][PATH_BYTES];
int file_drives[MAX_RUN_FILES];  // 0-based drive of each file
volatile sig_atomic_t files_armed = 0;
char dir_paths[26][PATH_BYTES];
volatile sig_atomic_t dir_armed[26];
int dir_fds[26] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                   -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int lock_fds[26] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
std::string dirs[26];  // the run's directory on each drive ("" = none yet)

// The copy of a file of an image made for another program (host_program_file):
// one at a time, removed when that program is done, at the end and on a signal.
char copy_path[PATH_BYTES];
volatile sig_atomic_t copy_armed = 0;
int copy_drive = 0;

constexpr const char* LOCK_NAME = ".lock";
constexpr const char* RUN_PREFIX = ".bmc-run-";

// Removes the entry `name` of directory `parent_fd` and, when it is a
// directory, everything in it, never following a link (a link is removed
// itself). Async-signal-safe apart from the directory listing.
void remove_tree_at(int parent_fd, const char* name, int depth) {
    struct stat st;
    if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        unlinkat(parent_fd, name, 0);
        return;
    }
    if (depth > 16) return;
    const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (DIR* d = fdopendir(fd)) {
        std::vector<std::string> names;
        while (struct dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        for (const std::string& n : names) remove_tree_at(dirfd(d), n.c_str(), depth + 1);
        closedir(d);  // closes fd
    } else {
        close(fd);
    }
    unlinkat(parent_fd, name, AT_REMOVEDIR);
}

// Takes the lock that tells other runs this directory is in use: a write
// lock on its ".lock" file, held by the open file (closed with it, and by
// the system when the process ends in any way). -1 when it cannot be taken.
int take_run_lock(int dir_fd, bool create) {
    const int fd = openat(dir_fd, LOCK_NAME,
                          O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (create ? O_CREAT | O_EXCL : 0),
                          0600);
    if (fd < 0) return -1;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The process number in a run directory's name ".bmc-run-PID-XXXXXX", or 0.
pid_t run_dir_pid(const char* name) {
    const size_t n = std::strlen(RUN_PREFIX);
    if (std::strncmp(name, RUN_PREFIX, n) != 0) return 0;
    long pid = 0;
    const char* p = name + n;
    for (; *p >= '0' && *p <= '9' && pid < 100000000; ++p) pid = pid * 10 + (*p - '0');
    if (p == name + n || *p != '-' || std::strlen(p + 1) != 6) return 0;
    return static_cast<pid_t>(pid);
}

// Removes from the drive root `root` the run directories that no live run
// owns: the user's own (by owner), whose process is gone and whose lock is
// free. Those of live runs, of other users, and everything else stay.
void remove_stale_run_dirs(const std::string& root) {
    const int root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return;
    std::vector<std::string> stale;
    if (DIR* d = fdopendir(dup(root_fd))) {
        while (struct dirent* e = readdir(d)) {
            const pid_t pid = run_dir_pid(e->d_name);
            if (pid <= 0 || pid == getpid()) continue;
            struct stat st;
            if (fstatat(root_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
                st.st_uid != geteuid())
                continue;
            if (kill(pid, 0) == 0 || errno != ESRCH) continue;  // that process lives
            const int fd = openat(root_fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            // A lock file that is there but locked: a live run (elsewhere).
            struct stat lk;
            const bool has_lock = fstatat(fd, LOCK_NAME, &lk, AT_SYMLINK_NOFOLLOW) == 0;
            const int lock = has_lock ? take_run_lock(fd, false) : -1;
            if (!has_lock || lock >= 0) stale.emplace_back(e->d_name);
            if (lock >= 0) close(lock);
            close(fd);
        }
        closedir(d);
    }
    for (const std::string& n : stale) remove_tree_at(root_fd, n.c_str(), 0);
    close(root_fd);
}


std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The run's directory on 0-based drive `d` and everything in it, gone.
void remove_run_dir(int d) {
    if (dir_armed[d]) {
        dir_armed[d] = 0;
        const std::string& path = dirs[d];
        const size_t slash = path.rfind('/');
        const std::string root = path.substr(0, slash == 0 ? 1 : slash);
        const int root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root_fd >= 0) {
            remove_tree_at(root_fd, path.c_str() + slash + 1, 0);
            close(root_fd);
        }
    }
    if (lock_fds[d] >= 0) close(lock_fds[d]);
    if (dir_fds[d] >= 0) close(dir_fds[d]);
    lock_fds[d] = dir_fds[d] = -1;
    dirs[d].clear();
}

void remove_at_exit() {
    if (copy_armed) {
        copy_armed = 0;
        unlink(copy_path);
    }
    files_armed = 0;
    files.clear();
    for (int d = 0; d < 26; ++d) remove_run_dir(d);
}


}  // namespace

bool run_file_host(const std::string& dos, std::string* host) {
    if (files.empty()) return false;
    const std::string u = upper(dos);
    for (const RunFile& f : files)
        if (f.dos_upper == u) {
            *host = f.host;
            return true;
        }
    return false;
}

void run_files_remove() {
    if (copy_armed) {
        copy_armed = 0;
        unlink(copy_path);
    }
    for (int i = 0; i < files_armed && i < MAX_RUN_FILES; ++i)
        if (dir_fds[file_drives[i]] >= 0) unlinkat(dir_fds[file_drives[i]], file_names[i], 0);
    for (int d = 0; d < 26; ++d)
        if (dir_armed[d]) {
            dir_armed[d] = 0;
            if (dir_fds[d] >= 0) unlinkat(dir_fds[d], LOCK_NAME, 0);
            rmdir(dir_paths[d]);  // only an empty directory, never through a link
        }
}

void run_files_forget(int drive) {
    if (copy_armed && (drive == 0 || drive == copy_drive)) {
        copy_armed = 0;
        unlink(copy_path);
    }
    // disarmed while the lists are rewritten
    const int armed = files_armed;
    files_armed = 0;
    std::vector<RunFile> kept;
    for (int i = 0; i < static_cast<int>(files.size()) && i < armed; ++i) {
        const RunFile& f = files[static_cast<size_t>(i)];
        if (drive != 0 && f.drive != drive - 1) kept.push_back(f);
    }
    files = kept;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string leaf = files[i].host.substr(files[i].host.rfind('/') + 1);
        std::memcpy(file_names[i], leaf.c_str(), leaf.size() + 1);
        file_drives[i] = files[i].drive;
    }
    for (int d = 1; d <= 26; ++d)
        if (drive == 0 || d == drive) remove_run_dir(d - 1);
    files_armed = static_cast<sig_atomic_t>(files.size());
}

namespace {

// The run's own directory on drive `drive` (1 = A), made on first use: 0
// with *out set, or a DOS code.
int run_dir(int drive, std::string** out) {
    const int di = drive - 1;
    std::string& dir = dirs[di];
    if (dir.empty()) {
        const std::string& root = g.drives[di].root;
        remove_stale_run_dirs(root);
        std::string tmpl = root + "/" + RUN_PREFIX + std::to_string(getpid()) + "-XXXXXX";
        if (tmpl.size() >= PATH_BYTES) return DOS_PATH_NOT_FOUND;
        if (!mkdtemp(tmpl.data())) return host_dos_error(errno);  // made 0700, never an existing one
        const int fd = open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int lock = fd >= 0 ? take_run_lock(fd, true) : -1;
        if (lock < 0) {
            const int e = errno;
            if (fd >= 0) close(fd);
            rmdir(tmpl.c_str());
            return host_dos_error(e);
        }
        dir = tmpl;
        dir_fds[di] = fd;
        lock_fds[di] = lock;
        std::memcpy(dir_paths[di], dir.c_str(), dir.size() + 1);
        dir_armed[di] = 1;
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit(remove_at_exit);
        }
    }
    *out = &dir;
    return DOS_OK;
}

// Copies the whole of open file `from` into descriptor `fd`: 0 or a DOS code.
int copy_into(HostFile from, int fd) {
    std::vector<char> buf(1 << 20);
    uint64_t at = 0;
    for (;;) {
        size_t got = 0;
        int rc = host_file_read_at(from, at, buf.data(), buf.size(), &got);
        if (rc) return rc;
        if (got == 0) return DOS_OK;
        size_t done = 0;
        while (done < got) {
            ssize_t w = write(fd, buf.data() + done, got - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w == 0 ? DOS_DISK_FULL : host_dos_error(errno);
            done += static_cast<size_t>(w);
        }
        at += got;
    }
}

}  // namespace

}  // namespace host_detail

using namespace host_detail;

int host_program_file(const char* dos_path, int work_drive, std::string* host_path, bool* copied) {
    ensure_init();
    *copied = false;
    HostPath hp;
    std::vector<std::string> comps;
    int rc = resolve(dos_path, &hp, &comps);
    if (rc) return rc;
    if (!hp.exists || comps.empty()) return DOS_FILE_NOT_FOUND;
    if (!drive_image(hp.drive)) return host_absolute_path(dos_path, host_path);
    if (copy_armed) return DOS_TOO_MANY_OPEN_FILES;
    if (work_drive == 0) work_drive = g.current;
    if (work_drive < 1 || work_drive > 26) return DOS_INVALID_DRIVE;
    if ((rc = check_root(g.drives[work_drive - 1])) != 0) return rc;
    if ((rc = write_check(work_drive)) != 0) return rc;
    HostFile from;
    if ((rc = host_file_open(dos_path, HOST_READ, false, &from)) != 0) return rc;
    std::string* dir = nullptr;
    if ((rc = run_dir(work_drive, &dir)) != 0) {
        host_file_close(&from);
        return rc;
    }
    const std::string host = *dir + "/" + comps.back();
    if (host.size() >= PATH_BYTES) {
        host_file_close(&from);
        return DOS_PATH_NOT_FOUND;
    }
    // armed before the file is made, so that one cut short by a signal goes too
    std::memcpy(copy_path, host.c_str(), host.size() + 1);
    copy_drive = work_drive;
    copy_armed = 1;
    unlink(host.c_str());  // a copy of this run's left by a program that kept it
    const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        rc = host_dos_error(errno);
        copy_armed = 0;
        host_file_close(&from);
        return rc;
    }
    rc = copy_into(from, fd);
    host_file_close(&from);
    if (close(fd) != 0 && rc == DOS_OK) rc = host_dos_error(errno);
    if (rc) {
        copy_armed = 0;
        unlink(host.c_str());
        return rc;
    }
    *host_path = host;
    *copied = true;
    return DOS_OK;
}

void host_program_file_done(const std::string& host_path) {
    if (copy_armed && host_path == copy_path) {
        copy_armed = 0;
        unlink(copy_path);
    }
}

int host_run_file(const char* dos_path) {
    ensure_init();
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    std::string already;
    if (run_file_host(hp.dos, &already)) return DOS_OK;
    if (files.size() >= static_cast<size_t>(MAX_RUN_FILES)) return DOS_TOO_MANY_OPEN_FILES;
    const size_t cut = hp.dos.rfind('\\');
    const std::string name = cut == std::string::npos ? hp.dos : hp.dos.substr(cut + 1);
    if (name.empty()) return DOS_PATH_NOT_FOUND;
    if ((rc = write_check(hp.drive)) != 0) return rc;
    std::string* dir = nullptr;
    if ((rc = run_dir(hp.drive, &dir)) != 0) return rc;
    const std::string host = *dir + "/" + name;
    if (host.size() >= PATH_BYTES) return DOS_PATH_NOT_FOUND;
    files.push_back({upper(hp.dos), host, hp.drive - 1});
    const int i = files_armed;
    std::memcpy(file_names[i], name.c_str(), name.size() + 1);
    file_drives[i] = hp.drive - 1;
    files_armed = i + 1;
    return DOS_OK;
}

bool host_is_run_file(const char* dos_path) {
    ensure_init();
    if (files.empty() || !dos_path) return false;
    HostPath hp;
    if (host_resolve(dos_path, &hp) != 0) return false;
    std::string host;
    return run_file_host(hp.dos, &host);
}
