// run_files.cpp - the host layer: the working files of this run (see host.h).
//
// A working file keeps its DOS name ("C:\FILES.DAT") for the program and its
// messages, but the name stands for a file in a directory made for this run
// alone in the root of its drive: a new directory (mkdtemp: never one that
// exists, never through a link), readable by the owner only, hidden (its name
// begins with '.'). Another run of the program, a file of the user's of that
// name, or a link planted at that name are never reached through it. The
// files and the directory go at the end of the program, and on a signal.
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
};
std::vector<RunFile> files;

// For the end by a signal: the host paths written once, before they are armed.
char file_paths[MAX_RUN_FILES][PATH_BYTES];
volatile sig_atomic_t files_armed = 0;
char dir_paths[26][PATH_BYTES];
volatile sig_atomic_t dir_armed[26];
std::string dirs[26];  // the run's directory on each drive ("" = none yet)

// The copy of a file of an image made for another program (host_program_file):
// one at a time, removed when that program is done, at the end and on a signal.
char copy_path[PATH_BYTES];
volatile sig_atomic_t copy_armed = 0;
int copy_drive = 0;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void remove_at_exit() {
    run_files_remove();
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
    for (int i = 0; i < files_armed && i < MAX_RUN_FILES; ++i) unlink(file_paths[i]);
    for (int d = 0; d < 26; ++d)
        if (dir_armed[d]) {
            dir_armed[d] = 0;
            rmdir(dir_paths[d]);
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
        const int of = f.dos_upper.size() > 1 ? f.dos_upper[0] - 'A' + 1 : 0;
        if (drive == 0 || of == drive)
            unlink(f.host.c_str());
        else
            kept.push_back(f);
    }
    files = kept;
    for (size_t i = 0; i < files.size(); ++i)
        std::memcpy(file_paths[i], files[i].host.c_str(), files[i].host.size() + 1);
    files_armed = static_cast<sig_atomic_t>(files.size());
    for (int d = 1; d <= 26; ++d) {
        if (drive != 0 && d != drive) continue;
        if (dir_armed[d - 1]) {
            dir_armed[d - 1] = 0;
            rmdir(dir_paths[d - 1]);
        }
        dirs[d - 1].clear();
    }
}

namespace {

// The run's own directory on drive `drive` (1 = A), made on first use: 0
// with *out set, or a DOS code.
int run_dir(int drive, std::string** out) {
    std::string& dir = dirs[drive - 1];
    if (dir.empty()) {
        std::string tmpl = g.drives[drive - 1].root + "/.bmc-run-" + std::to_string(getpid()) + "-XXXXXX";
        if (tmpl.size() >= PATH_BYTES) return DOS_PATH_NOT_FOUND;
        if (!mkdtemp(tmpl.data())) return host_dos_error(errno);  // made 0700, never an existing one
        dir = tmpl;
        std::memcpy(dir_paths[drive - 1], dir.c_str(), dir.size() + 1);
        dir_armed[drive - 1] = 1;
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
    files.push_back({upper(hp.dos), host});
    const int i = files_armed;
    std::memcpy(file_paths[i], host.c_str(), host.size() + 1);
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
