// printer.cpp - the host layer: the printer device, DOS handle 4 (see host.h).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <chrono>
#include <ctime>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/host_internal.h"

using namespace host_detail;

namespace {

struct Printer {
    int fd = -1;
    pid_t pid = -1;  // the spooling command, when piping
    bool ended = false;  // the command has ended (status below)
    int status = 0;
    bool registered = false;
    int stall_ms = HOST_PRINTER_STALL_MS;
    // Commands whose job has ended but which were still at work when it
    // did: left to finish, reaped when they have (host_printer_busy,
    // host_printer_finish).
    std::vector<pid_t> lingering;
};
Printer prn;

// The exit code of a child's wait status (128 + signal when killed).
int exit_code(int st) {
    return WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? 128 + WTERMSIG(st) : 255);
}

// Waits up to `ms` for child `pid` to end: true with *status set when it
// has (and is reaped), false when it still runs.
bool wait_child_for(pid_t pid, int ms, int* status) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (pidfd >= 0) close(pidfd);
            *status = r == pid ? exit_code(st) : 255;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) break;
        if (pidfd >= 0) {
            struct pollfd p = {pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));  // readable once the child has ended
        } else {
            struct timespec ts = {0, 10 * 1000 * 1000};  // a system without process descriptors
            nanosleep(&ts, nullptr);
        }
    }
    if (pidfd >= 0) close(pidfd);
    return false;
}

// The descriptor's writes return at once when the printer takes nothing
// (the wait for room is host_printer_write's, bounded).
int no_blocking(int fd) {
    const int fl = fcntl(fd, F_GETFL);
    return fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0 ? host_dos_error(errno) : DOS_OK;
}

void printer_at_exit() {
    host_printer_finish();
}

int printer_open() {
    if (prn.fd >= 0) return DOS_OK;
    if (!prn.registered) {
        atexit(printer_at_exit);
        prn.registered = true;
    }
    const char* spec = getenv("BMC_PRINTER");
    if (spec && spec[0] == '|') {
        std::vector<std::string> words = split_words(spec + 1);
        if (words.empty()) return DOS_FILE_NOT_FOUND;
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) return host_dos_error(errno);
        int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_t pid;
        std::string cwd;
        int rc = spawn(words, p[0], null_fd, true, cwd, &pid, SIGKILL);
        close(p[0]);
        if (null_fd >= 0) close(null_fd);
        if (rc) {
            close(p[1]);
            return rc;
        }
        if ((rc = no_blocking(p[1])) != 0) {
            close(p[1]);
            return rc;
        }
        prn.fd = p[1];
        prn.pid = pid;
        prn.ended = false;
        return DOS_OK;
    }
    std::string path;
    int follow = 0;
    if (spec && *spec) {
        path = spec;
    } else {
        HostPath hp;
        int rc = host_resolve("C:\\PRINTER.PRN", &hp);
        if (rc) return rc;
        path = hp.host;
        follow = O_NOFOLLOW;  // the program's own name on the drive
        if (hp.exists && host_is_link(path)) return DOS_ACCESS_DENIED;
    }
    // A named FIFO or a device (/dev/lp0, /dev/null) is a fair printer, but
    // the open never waits for it: a FIFO without a reader is refused at
    // once (ENXIO: not ready) and reported to the caller. The descriptor
    // stays non-blocking: a write waits for room only as long as
    // host_printer_write allows.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | follow, 0600);
    if (fd < 0) return errno == ELOOP && follow ? DOS_ACCESS_DENIED : host_dos_error(errno);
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
    sigaction(SIGPIPE, &ign, &old);
    const char* p = static_cast<const char*>(buf);
    size_t done = 0;
    rc = DOS_OK;
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_taken = Clock::now();
    while (done < n) {
        ssize_t w = write(prn.fd, p + done, n - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            last_taken = Clock::now();
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) {
            rc = host_dos_error(errno);
            break;
        }
        // No room: wait for the printer to take bytes, but not for ever.
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_taken).count();
        if (waited >= prn.stall_ms) {
            rc = DOS_DRIVE_NOT_READY;
            break;
        }
        struct pollfd pfd = {prn.fd, POLLOUT, 0};
        if (poll(&pfd, 1, static_cast<int>(prn.stall_ms - waited)) < 0 && errno != EINTR) {
            rc = host_dos_error(errno);
            break;
        }
    }
    sigaction(SIGPIPE, &old, nullptr);
    return rc;
}

void host_printer_set_stall_limit(int ms) {
    prn.stall_ms = ms > 0 ? ms : HOST_PRINTER_STALL_MS;
}

bool host_printer_busy() {
    std::erase_if(prn.lingering, [](pid_t pid) {
        int st = 0;
        return waitpid(pid, &st, WNOHANG) != 0;  // ended (or not ours any more)
    });
    if (!prn.lingering.empty()) return true;
    if (prn.pid <= 0 || prn.ended) return false;
    int st = 0;
    const pid_t r = waitpid(prn.pid, &st, WNOHANG);
    if (r == prn.pid) {
        prn.ended = true;
        prn.status = exit_code(st);
        return false;
    }
    return r == 0;
}

void host_printer_finish() {
    host_printer_close();
    for (pid_t pid : prn.lingering) {
        int status = 0;
        wait_child(pid, &status);
    }
    prn.lingering.clear();
}

int host_printer_close() {
    if (prn.fd < 0) return DOS_OK;
    int rc = DOS_OK;
    if (close(prn.fd) != 0 && errno != EINTR) rc = host_dos_error(errno);
    prn.fd = -1;
    if (prn.pid > 0) {
        // Its input has ended: a command that then ends soon tells how the
        // job went; one still at work is left to finish on its own.
        int status = prn.status;
        const bool ended = prn.ended || wait_child_for(prn.pid, HOST_PRINTER_END_WAIT_MS, &status);
        if (!ended) prn.lingering.push_back(prn.pid);
        prn.pid = -1;
        prn.ended = false;
        if (ended && rc == DOS_OK && status != 0)
            rc = status == 127 ? DOS_FILE_NOT_FOUND : DOS_GENERAL_FAILURE;
    }
    return rc;
}
