// signals.cpp - the host layer: files removed when a signal ends the program
// (see host.h).
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/host.h"
#include "host/host_internal.h"

namespace {

// The registrations. A place's path is written only while it is not armed,
// so the signal path never reads one half written; it needs no allocation.
struct Removal {
    char path[4096];
    volatile sig_atomic_t armed;
};
Removal removals[HOST_SIGNAL_REMOVALS];

}  // namespace

int host_remove_on_signal(const char* dos_path) {
    std::string host;
    if (!dos_path || host_absolute_path(dos_path, &host) != 0) return -1;
    if (host.size() >= sizeof removals[0].path) return -1;
    for (int i = 0; i < HOST_SIGNAL_REMOVALS; ++i) {
        Removal& r = removals[i];
        if (r.armed) continue;
        std::memcpy(r.path, host.c_str(), host.size() + 1);
        r.armed = 1;
        return i;
    }
    return -1;
}

void host_remove_on_signal_cancel(int id) {
    if (id >= 0 && id < HOST_SIGNAL_REMOVALS) removals[id].armed = 0;
}

void host_signal_remove_files() {
    for (Removal& r : removals) {
        if (!r.armed) continue;
        r.armed = 0;
        unlink(r.path);
    }
    host_detail::run_files_remove();
}

void host_keep_file_size_errors() {
    // The process's file-size limit then fails a write with EFBIG, which this layer takes as a
    // full disk, instead of ending the program with no word said.
    signal(SIGXFSZ, SIG_IGN);
}
