// run_files.cpp - the host layer: the working files of this run (see host.h).
//
// A working file keeps its DOS name ("C:\FILES.DAT") for the program and its
// messages, but the name stands for a file in a directory made for this run
// alone in the root of its drive: a new directory (mkdtemp: never one that
// exists, never through a link), readable by the owner only, hidden (its name
// begins with '.'). Another run of the program, a file of the user's of that
// name, or a link planted at that name are never reached through it. The
// files and the directory go at the end of the program, and on a signal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
    for (int i = 0; i < files_armed && i < MAX_RUN_FILES; ++i) unlink(file_paths[i]);
    for (int d = 0; d < 26; ++d)
        if (dir_armed[d]) {
            dir_armed[d] = 0;
            rmdir(dir_paths[d]);
        }
}

void run_files_forget(int drive) {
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

}  // namespace host_detail

using namespace host_detail;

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
    Drive& d = g.drives[hp.drive - 1];
    if ((rc = write_check(hp.drive)) != 0) return rc;
    std::string& dir = dirs[hp.drive - 1];
    if (dir.empty()) {
        std::string tmpl = d.root + "/.bmc-run-" + std::to_string(getpid()) + "-XXXXXX";
        if (tmpl.size() >= PATH_BYTES) return DOS_PATH_NOT_FOUND;
        if (!mkdtemp(tmpl.data())) return host_dos_error(errno);  // made 0700, never an existing one
        dir = tmpl;
        std::memcpy(dir_paths[hp.drive - 1], dir.c_str(), dir.size() + 1);
        dir_armed[hp.drive - 1] = 1;
        static bool registered = false;
        if (!registered) {
            registered = true;
            std::atexit(remove_at_exit);
        }
    }
    const std::string host = dir + "/" + name;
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
