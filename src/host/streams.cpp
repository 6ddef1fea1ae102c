// streams.cpp - the host layer: buffered streams in text or binary mode (see host.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/host_internal.h"

using namespace host_detail;

// Gives callers stdio streams on DOS files, with CR LF and the 1Ah end mark handled in text mode.
// The open functions turn a DOS path, an image entry or a host path into a FILE* wrapped in a
// HostStream. The reading and writing calls pass through stream_switch, so an update stream may
// change direction freely. End and error are kept as sticky flags in the stream; a seek clears the
// end, and the close turns a remaining write error into a DOS code and frees the stream.
struct HostStream {
    FILE* fp = nullptr;
    bool text = true;
    bool writable = false;
    bool eof = false;  // end of data seen (1Ah in text mode, or the file's end)
    bool error = false;
    // Data written, or the file emptied by the open: what the verify flag
    // makes the close sync (a file only made or opened has nothing to verify).
    bool changed = false;
    int last = 0;  // 'r' or 'w': the last transfer, for switching on update streams
};

namespace {

// An update stream ("r+", "w+", "a+") needs a flush or a seek between a
// write and a read; this makes the switch for the caller.
void stream_switch(HostStream* s, int to) {
    if (s->last && s->last != to) {
        // Written data has to be flushed before a read; after a read, a seek by 0 drops the
        // read-ahead, so that the next write lands where the reading stopped.
        if (s->last == 'w')
            fflush(s->fp);
        else
            fseeko(s->fp, 0, SEEK_CUR);
    }
    s->last = to;
}

// A stream over a file of image drive `drive`, for reading.
template <typename Fail>
HostStream* open_image_stream(int drive, const std::vector<std::string>& comps, bool text, Fail fail,
                              int* dos_error) {
    ImageEntry e;
    int rc = image_entry_at(drive, comps, &e);
    if (rc) return fail(rc);
    if (e.dir) return fail(DOS_ACCESS_DENIED);
    Drive& d = g.drives[drive - 1];
    // writable keeps its default of false, so host_stream_write refuses a stream made here.
    FILE* fp = image_stream(d.image, e);
    if (!fp) return fail(DOS_NOT_ENOUGH_MEMORY);
    auto* s = new HostStream;
    s->fp = fp;
    s->text = text;
    if (dos_error) *dos_error = DOS_OK;
    return s;
}

}  // namespace

HostStream* host_stream_open(const char* dos_path, const char* mode, int* dos_error) {
    // Reports a failure both ways, as a DOS code (when the caller asked for one) and as a matching
    // errno.
    auto fail = [&](int code) -> HostStream* {
        if (dos_error) *dos_error = code;
        errno = errno_for_dos(code);
        return nullptr;
    };
    if (!mode || !*mode) return fail(DOS_INVALID_ACCESS);
    char kind = mode[0];
    if (kind != 'r' && kind != 'w' && kind != 'a') return fail(DOS_INVALID_ACCESS);
    bool plus = false, text = true;
    // The letters may come in either order, so "rb+" and "r+b" are the same; of several 'b' and
    // 't' the last one counts.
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
    // An injected fault without an error number counts as EIO. errno gets the number itself here,
    // not one mapped back from the DOS code.
    if (fault_fires(HOST_OP_OPEN, &ferr)) {
        int code = host_dos_error(ferr ? ferr : EIO);
        if (dos_error) *dos_error = code;
        errno = ferr ? ferr : EIO;
        return nullptr;
    }
    HostPath hp;
    std::vector<std::string> comps;
    int rc = resolve(dos_path, &hp, &comps);
    if (rc) return fail(rc);
    if (kind == 'r' && !hp.exists) return fail(DOS_FILE_NOT_FOUND);
    // Anything but a plain "r" may write, so it is refused on an image; only reading opens get to
    // open_image_stream below.
    if ((kind != 'r' || plus) && drive_image(hp.drive)) return fail(DOS_WRITE_PROTECTED);
    if ((rc = check_new_name(hp)) != 0) return fail(rc);
    if ((kind != 'r' || plus) && (rc = write_check(hp.drive)) != 0) return fail(rc);
    if (drive_image(hp.drive)) return open_image_stream(hp.drive, comps, text, fail, dos_error);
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
    // Neither 'b' nor 't' is passed on, as the translation is done in this layer. fdopen with "w"
    // does not truncate: O_TRUNC has already emptied the file.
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
    s->changed = kind == 'w';
    if (dos_error) *dos_error = DOS_OK;
    return s;
}

int host_stream_getc(HostStream* s) {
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
            // The mark is put back, so the position stays on it: host_stream_tell gives its
            // offset, and a write that follows on an update stream replaces it.
            ungetc(c, s->fp);
            s->eof = true;
            return -1;
        }
        // CR LF is read as one '\n', and a CR before anything else is returned as it is. With a CR
        // as the last byte, the end just met is cleared, so the CR is delivered first and the next
        // call finds the end.
        if (c == '\r') {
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
    // One byte is kept for the final zero: with size 4, "ABCDE" gives "ABC" and the rest stays for
    // the next call. With size 1 nothing is read and the result is null.
    while (n < size - 1) {
        int c = host_stream_getc(s);
        if (c < 0) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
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
        // A fault with number 0 plays a full disk: of 10 bytes 5 are written, and the short count
        // sets the error flag below.
        limit = n / 2;
    }
    const char* p = static_cast<const char*>(buf);
    size_t taken = 0;
    stream_switch(s, 'w');
    s->changed = true;
    if (!s->text) {
        taken = fwrite(p, 1, limit, s->fp);
    } else {
        // Writes run by run up to each '\n', which goes out as CR LF but counts as one: "A\nB"
        // puts 4 bytes in the file and returns 3. This lets callers compare the result with the
        // length they passed.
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
    va_list ap2;
    // The first vsnprintf uses up ap, so a second pass for long text needs its own copy.
    va_copy(ap2, ap);
    int len = vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (len < 0) {
        va_end(ap2);
        return -1;
    }
    std::string big;
    const char* out = small;
    // A length of 512 is already too long for the buffer, since the final zero needs a place too.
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
    // A seek is itself a valid point to change direction, so the next transfer needs no switch.
    // Offsets count bytes of the file, with each CR included.
    s->last = 0;
    return 0;
}

int64_t host_stream_tell(HostStream* s) {
    if (!s) return -1;
    return static_cast<int64_t>(ftello(s->fp));
}

bool host_stream_eof(HostStream* s) {
    return !s || s->eof;
}
bool host_stream_error(HostStream* s) {
    return !s || s->error || ferror(s->fp);
}

int host_stream_close(HostStream* s) {
    if (!s) return DOS_INVALID_HANDLE;
    int rc = DOS_OK;
    if (s->writable) {
        // The flush comes first because fsync only covers what has left the stdio buffer. EINVAL
        // is let pass: the descriptor is of a kind that cannot be synced.
        if (fflush(s->fp) != 0) rc = host_dos_error(errno);
        if (rc == DOS_OK && g.verify && s->changed && fsync(fileno(s->fp)) != 0 && errno != EINVAL)
            rc = host_dos_error(errno);
    }
    if (fclose(s->fp) != 0 && rc == DOS_OK) rc = host_dos_error(errno);
    // A write that fell short earlier is reported here even when the flush and close succeed, so a
    // caller that checks only the close still learns of it.
    if (rc == DOS_OK && s->error && s->writable) rc = DOS_DISK_FULL;
    delete s;
    return rc;
}

int host_state_dir(std::string* out) {
    // A relative XDG_STATE_HOME is ignored and HOME is used; a relative or unset HOME gives an
    // error.
    const char* xdg = getenv("XDG_STATE_HOME");
    std::string dir;
    if (xdg != nullptr && *xdg == '/') {
        dir = std::string(xdg) + "/bmc";
    } else {
        const char* home = getenv("HOME");
        if (home == nullptr || *home != '/') return DOS_PATH_NOT_FOUND;
        dir = std::string(home) + "/.local/state/bmc";
    }
    // Each missing folder on the way is made for its owner only.
    for (size_t at = 1; at <= dir.size(); ++at) {
        // Stops at each '/' and at the end: "/a/b" makes "/a" and then "/a/b".
        if (at < dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return host_dos_error(errno);
    }
    struct stat st;
    // EEXIST above also covers a plain file of that name, so the type is checked at the end.
    if (stat(dir.c_str(), &st) != 0) return host_dos_error(errno);
    if (!S_ISDIR(st.st_mode)) return DOS_PATH_NOT_FOUND;
    *out = dir;
    return DOS_OK;
}

HostStream* host_log_create(const char* host_path, bool fresh, int* dos_error) {
    auto fail = [&](int code) -> HostStream* {
        if (dos_error) *dos_error = code;
        errno = errno_for_dos(code);
        return nullptr;
    };
    if (host_path == nullptr || *host_path == 0) return fail(DOS_PATH_NOT_FOUND);
    int ferr;
    if (fault_fires(HOST_OP_OPEN, &ferr)) return fail(host_dos_error(ferr ? ferr : EIO));
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no reader. O_TRUNC is left out, so
    // nothing is emptied before the file is known to be a regular one.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (fresh ? O_EXCL : 0);
    const int fd = open(host_path, flags, 0600);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST) return fail(DOS_FILE_EXISTS);
        if (e == ENOENT) return fail(DOS_PATH_NOT_FOUND);  // made when missing: the folder is
        return fail(e == ELOOP ? DOS_ACCESS_DENIED : host_dos_error(e));  // ELOOP: a link at the name
    }
    struct stat st;
    // The open descriptor is checked, not the name, which could stand for another file by now.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return fail(DOS_ACCESS_DENIED);
    }
    const int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 || (!fresh && ftruncate(fd, 0) != 0)) {
        const int e = errno;
        close(fd);
        return fail(host_dos_error(e));
    }
    FILE* fp = fdopen(fd, "w");
    if (!fp) {
        const int e = errno;
        close(fd);
        return fail(host_dos_error(e));
    }
    auto* s = new HostStream;
    s->fp = fp;
    // Binary: a '\n' goes into the log as a single byte.
    s->text = false;
    s->writable = true;
    s->changed = true;
    if (dos_error) *dos_error = DOS_OK;
    return s;
}
