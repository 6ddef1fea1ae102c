// printer.cpp - the host layer: the printer device, DOS handle 4 (see host.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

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
    bool registered = false;
};
Printer prn;

void printer_at_exit() {
    host_printer_close();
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
        int rc = spawn(words, p[0], null_fd, true, cwd, &pid);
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
    if (close(prn.fd) != 0 && errno != EINTR) rc = host_dos_error(errno);
    prn.fd = -1;
    if (prn.pid > 0) {
        int status = 0;
        int w = wait_child(prn.pid, &status);
        prn.pid = -1;
        if (rc == DOS_OK) rc = w;
        if (rc == DOS_OK && status != 0)
            rc = status == 127 ? DOS_FILE_NOT_FOUND : DOS_GENERAL_FAILURE;
    }
    return rc;
}
