// machine.cpp - the host layer: stand-ins for the machine (verify flag,
// equipment word, clock, the environment; see host.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "host/host.h"
#include "host/host_internal.h"

using namespace host_detail;

// Gives the program its view of the machine: a verify flag, an equipment word, the time of day,
// sleeping, the environment and the places where its files may lie. The flag and the diskette
// count live in the shared state g. host_start_in changes the process directory before it calls
// host_init, because host_init reads that directory to map drive D.
bool host_get_verify() {
    return g.verify;
}
void host_set_verify(bool on) {
    g.verify = on;
}

uint16_t host_equipment_word() {
    ensure_init();
    uint16_t w = 0x20;  // initial video mode: 80x25 colour
    // Bit 0 says there are diskettes and bits 6-7 hold the count less one: two drives give 0x20 |
    // 0x01 | 0x40 = 0x61.
    if (g.diskettes > 0) w = static_cast<uint16_t>(w | 0x01 | ((g.diskettes - 1) << 6));
    return w;
}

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
    // A signal ends nanosleep early and leaves the remaining time in ts, so the loop sleeps only
    // the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

const char* host_getenv(const char* name) {
    return name ? std::getenv(name) : nullptr;
}

std::string host_program_dir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    // A completely filled buffer may hold a truncated path, so it counts as failure.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return "";
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.find_last_of('/');
    if (path[0] != '/' || slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string host_first_place(const std::string& base, const std::vector<std::string>& places,
                             const std::string& member) {
    if (base.empty()) return "";
    for (const std::string& place : places) {
        const std::string dir = base + "/" + place;
        const std::string file = member.empty() ? dir : dir + "/" + member;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return dir;
    }
    return "";
}

int host_start_in(const char* host_dir) {
    if (host_dir == nullptr || host_dir[0] == '\0') return 3;
    if (chdir(host_dir) != 0) return host_dos_error(errno);
    host_init();
    return 0;
}
