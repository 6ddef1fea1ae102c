// The install run's log file: every line of the action log and every
// message the run gave, then its counts, kept where the sysop can read them
// after the screen has gone (the user's state folder, never a folder of the
// board's).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "bbsinstall/bbsinstall.h"
#include "host/host.h"

namespace {

// One line of text (a leading "\n", trailing line ends and blanks dropped).
void write_line(InstallLog* log, const char* text) {
    if (log->file == nullptr) return;
    std::string s = text[0] == '\n' ? text + 1 : text;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    s += '\n';
    if (host_stream_write(s.data(), s.size(), log->file) != s.size()) log->failed = true;
}

void on_log(const char* text, void* user) {
    auto* log = static_cast<InstallLog*>(user);
    write_line(log, text);
    if (log->inner.log) log->inner.log(text, log->inner.user);
}

void on_message(const char* text, void* user) {
    auto* log = static_cast<InstallLog*>(user);
    write_line(log, text);
    if (log->inner.message) log->inner.message(text, log->inner.user);
}

bool on_stop(void* user) {
    auto* log = static_cast<InstallLog*>(user);
    return log->inner.stop != nullptr && log->inner.stop(log->inner.user);
}

void on_progress(int done, int total, void* user) {
    auto* log = static_cast<InstallLog*>(user);
    if (log->inner.progress) log->inner.progress(done, total, log->inner.user);
}

void on_hint(const char* text, void* user) {
    auto* log = static_cast<InstallLog*>(user);
    write_line(log, text[0] == ' ' ? text + 1 : text);
    if (log->inner.hint) log->inner.hint(text, log->inner.user);
}

// The copy's own messages reach the log too: the caller's copy is handed
// this reporter.
int on_copy(const char* source, const char* destination, const char* shown, const InstallReporter& rep) {
    auto* log = static_cast<InstallLog*>(rep.user);
    return log->inner.copy(source, destination, shown, rep);
}

}  // namespace

std::string install_counts_text(const InstallCounts& c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%d registered, %d updated, %d skipped, %d failed", c.registered, c.updated,
                  c.skipped, c.failed);
    return buf;
}

int install_log_open(InstallLog* log, const char* host_path, const std::string& heading) {
    int err = 0;
    if (host_path != nullptr) {
        log->file = host_log_create(host_path, false, &err);
        log->path = host_path;
    } else {
        std::string dir;
        if ((err = host_state_dir(&dir)) != 0) return err;
        char stamp[32];
        const time_t now = time(nullptr);
        struct tm tm_now;
        localtime_r(&now, &tm_now);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm_now);
        // A name no earlier run took.
        for (int n = 1; n < 100 && log->file == nullptr; n++) {
            log->path = dir + "/install-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".log";
            log->file = host_log_create(log->path.c_str(), true, &err);
            if (log->file == nullptr && err != DOS_FILE_EXISTS) break;
        }
    }
    if (log->file == nullptr) return err != 0 ? err : DOS_GENERAL_FAILURE;
    write_line(log, heading.c_str());
    return 0;
}

InstallReporter install_log_reporter(InstallLog* log) {
    InstallReporter r;
    r.log = on_log;
    r.message = on_message;
    r.stop = on_stop;
    r.progress = on_progress;
    r.hint = on_hint;
    r.copy = log->inner.copy != nullptr ? on_copy : nullptr;
    r.user = log;
    return r;
}

int install_log_close(InstallLog* log, const std::string& ending) {
    if (log->file == nullptr) return 0;
    write_line(log, ending.c_str());
    int rc = host_stream_close(log->file);
    log->file = nullptr;
    if (rc == 0 && log->failed) rc = DOS_DISK_FULL;
    return rc;
}
