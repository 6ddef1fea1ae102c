// files.cpp - the host layer: raw files, unbuffered, with sharing and region locks (see host.h).
#include <fcntl.h>
#include <dirent.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/host_internal.h"

namespace host_detail {

// True for a symbolic link (whatever it points at, or nothing).
bool host_is_link(const std::string& host) {
    struct stat st;
    return lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// True for an entry that is neither a plain file nor a directory: a FIFO, a
// socket or a device (the system attribute). Opening one as a file could
// wait for ever for a partner, and it holds no file data.
bool host_is_special(const std::string& host) {
    struct stat st;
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
    auto refuse = [](int e, int code) {
        errno = e;
        return code;
    };
    const bool creating = (oflags & O_CREAT) != 0;
    // A file that is created or replaced is never reached through a link at
    // its name (the data would land wherever the link points): refused as a
    // read-only file is.
    if (creating && host_is_link(host)) return refuse(EACCES, DOS_ACCESS_DENIED);
    if (host_is_special(host)) return refuse(EACCES, DOS_ACCESS_DENIED);
    int fd = open(host.c_str(), oflags | O_CLOEXEC | O_NONBLOCK | (creating ? O_NOFOLLOW : 0), mode);
    if (fd < 0) {
        int e = errno;
        // one put there meanwhile
        if (creating && e == ELOOP) return refuse(EACCES, DOS_ACCESS_DENIED);
        if (host_is_special(host)) return refuse(EACCES, DOS_ACCESS_DENIED);  // one meanwhile
        return refuse(e, host_dos_error(e));
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return refuse(EACCES, DOS_ACCESS_DENIED);
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        int e = errno;
        close(fd);
        return refuse(e, host_dos_error(e));
    }
    *fd_out = fd;
    return DOS_OK;
}
int attr_of(const std::string& name, const struct stat& st) {
    int a = 0;
    if (S_ISDIR(st.st_mode)) {
        a |= DOS_ATTR_DIRECTORY;
    } else if (S_ISREG(st.st_mode)) {
        a |= DOS_ATTR_ARCHIVE;
    } else {
        a |= DOS_ATTR_SYSTEM;
    }
    if (!(st.st_mode & S_IWUSR)) a |= DOS_ATTR_READ_ONLY;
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

// The DOS read-only attribute: a plain file without write permission for its
// owner. It is honoured for every user (root included), as DOS did.
bool read_only(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

}  // namespace host_detail

using namespace host_detail;

namespace {

// The open raw files. A HostFile's handle is FIRST_HANDLE + its slot in this
// table, as DOS numbered its handles after the five standard devices; the
// slot holds the host descriptor, -1 when free. Callers see only handles.
constexpr int FIRST_HANDLE = 5;
std::vector<int> open_fds;

// A file of an image drive, open in the slot of the same number (its
// descriptor slot holds IMAGE_SLOT).
constexpr int IMAGE_SLOT = -2;
struct ImageFile {
    std::shared_ptr<Image> image;
    ImageEntry entry;
};
std::vector<ImageFile> image_files;

// A handle for the newly opened descriptor `fd` (the lowest free slot).
int handle_for(int fd) {
    size_t i = 0;
    while (i < open_fds.size() && open_fds[i] != -1) ++i;
    if (i == open_fds.size()) open_fds.push_back(fd);
    open_fds[i] = fd;
    return FIRST_HANDLE + static_cast<int>(i);
}

// Reads through a map (host.h, host_file_open_share): per slot of open_fds, the shared map
// of a deny-all open and the file's length as that open's own writes left it. Nothing else
// changes such a file while it is open, so a read within that length is a copy from the map,
// and so is a write in place (host_file_write_in_place) within it: the map is the file's own
// pages in the system's cache, as a write would leave them, and a commit writes them out. The map is made at the first read it can serve and grows (mremap) as the
// file does; it may reach past the end of the file, but no read goes beyond the length.
struct ReadMap {
    bool wanted = false;        // a deny-all open: reads may come from a map
    char* base = nullptr;       // the map, nullptr while none
    size_t length = 0;          // bytes mapped
    uint64_t size = 0;          // the file's length
};
std::vector<ReadMap> read_maps;

void drop_map(ReadMap& m) {
    if (m.base) munmap(m.base, m.length);
    m = ReadMap{};
}

// A copy from a map faults (SIGBUS) when the file was cut short behind the open's back, or
// when the disk fails to give a page: the fault is caught, and the read is made again with
// the system call, which reports what went wrong.
thread_local sigjmp_buf* t_copy_jump = nullptr;
struct sigaction g_old_bus;
bool g_bus_guard = false;

void on_bus(int, siginfo_t*, void*) {
    if (t_copy_jump) siglongjmp(*t_copy_jump, 1);
    // A fault of someone else's: the handler before this one (or the default action) takes
    // it when the faulting instruction runs again.
    sigaction(SIGBUS, &g_old_bus, nullptr);
    g_bus_guard = false;
}

bool bus_guard() {
    if (g_bus_guard) return true;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_bus;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;  // not blocked when the handler jumps out of it
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGBUS, &sa, &g_old_bus) != 0) return false;
    g_bus_guard = true;
    return true;
}

__attribute__((noinline)) void copy_bytes(void* to, const void* from, size_t n) {
    memcpy(to, from, n);
}

// Copies n bytes from the map; false when the copy faulted.
bool guarded_copy(void* to, const void* from, size_t n) {
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0) {
        t_copy_jump = nullptr;
        return false;
    }
    t_copy_jump = &jump;
    copy_bytes(to, from, n);
    t_copy_jump = nullptr;
    return true;
}

// The map of `m` made (or grown) to hold `end` bytes; false when the system refused, and the
// open reads with the system call from then on.
bool map_reaching(ReadMap& m, int fd, uint64_t end) {
    if (m.base && end <= m.length) return true;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t want = end * 2 > (uint64_t(1) << 20) ? end * 2 : (uint64_t(1) << 20);
    want = (want + page - 1) / page * page;
    void* p;
    if (m.base)
        p = mremap(m.base, m.length, static_cast<size_t>(want), MREMAP_MAYMOVE);
    else
        p = bus_guard() ? mmap(nullptr, static_cast<size_t>(want), PROT_READ | PROT_WRITE,
                               MAP_SHARED, fd, 0)
                        : MAP_FAILED;
    if (p == MAP_FAILED) {
        drop_map(m);
        return false;
    }
    m.base = static_cast<char*>(p);
    m.length = static_cast<size_t>(want);
    return true;
}

ReadMap* map_of(long slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= read_maps.size()) return nullptr;
    ReadMap& m = read_maps[static_cast<size_t>(slot)];
    return m.wanted ? &m : nullptr;
}

// The slot of handle `f`, or -1 when it names no open file.
long slot_of(HostFile f) {
    if (f.handle < FIRST_HANDLE) return -1;
    const size_t i = static_cast<size_t>(f.handle - FIRST_HANDLE);
    return i < open_fds.size() && open_fds[i] != -1 ? static_cast<long>(i) : -1;
}

// The host descriptor of handle `f`, or -1 when it names no open file (or a
// file of an image: IMAGE_SLOT).
int fd_of(HostFile f) {
    const long i = slot_of(f);
    return i < 0 ? -1 : open_fds[static_cast<size_t>(i)];
}

// The image file of handle `f`, or null.
const ImageFile* image_file_of(HostFile f) {
    const long i = slot_of(f);
    if (i < 0 || open_fds[static_cast<size_t>(i)] != IMAGE_SLOT) return nullptr;
    return &image_files[static_cast<size_t>(i)];
}

// Opens file `comps` of image drive `drive` for reading.
int open_image_file(int drive, const std::vector<std::string>& comps, HostFile* f) {
    ImageEntry e;
    int rc = image_entry_at(drive, comps, &e);
    if (rc) return rc;
    if (e.dir) return DOS_ACCESS_DENIED;
    const int handle = handle_for(IMAGE_SLOT);
    const size_t i = static_cast<size_t>(handle - FIRST_HANDLE);
    if (image_files.size() <= i) image_files.resize(i + 1);
    // the drive's image stays readable through this handle even when the
    // drive is mapped anew meanwhile
    Drive& d = g.drives[drive - 1];
    image_files[i] = ImageFile{d.image, e};
    f->handle = handle;
    return DOS_OK;
}

bool fd_valid(int fd, int* flags) {
    if (fd < 0) return false;
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) return false;
    if (flags) *flags = fl;
    return true;
}

int open_resolved(const char* dos_path, int oflags, int lock, HostFile* f, bool truncate) {
    f->handle = HOST_NOT_OPEN;
    int ferr;
    if (fault_fires(HOST_OP_OPEN, &ferr)) return host_dos_error(ferr ? ferr : EIO);
    HostPath hp;
    std::vector<std::string> comps;
    int rc = resolve(dos_path, &hp, &comps);
    if (rc) return rc;
    if (drive_image(hp.drive) && (oflags & O_ACCMODE) != O_RDONLY) return DOS_WRITE_PROTECTED;
    if (!(oflags & O_CREAT) && !hp.exists) return DOS_FILE_NOT_FOUND;
    if ((rc = check_new_name(hp)) != 0) return rc;
    if ((oflags & O_ACCMODE) != O_RDONLY && (rc = write_check(hp.drive)) != 0) return rc;
    if (drive_image(hp.drive)) return open_image_file(hp.drive, comps, f);
    if (hp.exists && host_is_dir(hp.host)) return DOS_ACCESS_DENIED;
    if (hp.exists && (oflags & O_ACCMODE) != O_RDONLY && read_only(hp.host))
        return DOS_ACCESS_DENIED;
    int fd;
    rc = open_plain_file(hp.host, oflags, 0666, &fd);
    if (rc) return rc;
    if (lock != 0 && flock(fd, lock | LOCK_NB) != 0) {
        int e = errno;
        // A file system without locks (ENOLCK, EOPNOTSUPP) opens without sharing rules.
        if (e != ENOLCK && e != EOPNOTSUPP && e != EINVAL) {
            close(fd);
            return e == EWOULDBLOCK ? DOS_SHARING_VIOLATION : host_dos_error(e);
        }
    }
    if (truncate && ftruncate(fd, 0) != 0) {
        int e = errno;
        close(fd);
        return host_dos_error(e);
    }
    f->handle = handle_for(fd);
    return DOS_OK;
}

}  // namespace

int host_file_create(const char* dos_path, HostFile* f) {
    return open_resolved(dos_path, O_RDWR | O_CREAT, LOCK_SH, f, true);
}

int host_file_create_new(const char* dos_path, HostFile* f) {
    f->handle = HOST_NOT_OPEN;
    int ferr;
    if (fault_fires(HOST_OP_OPEN, &ferr)) return host_dos_error(ferr ? ferr : EIO);
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    if (drive_image(hp.drive)) return DOS_WRITE_PROTECTED;
    if (hp.exists) return DOS_FILE_EXISTS;
    if ((rc = check_new_name(hp)) != 0) return rc;
    if ((rc = write_check(hp.drive)) != 0) return rc;
    // O_EXCL makes the name or fails, also when a link stands there (one
    // made since the look-up included): nothing is ever opened through it.
    const int fd = open(hp.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? DOS_FILE_EXISTS : host_dos_error(errno);
    if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        unlink(hp.host.c_str());
        return DOS_SHARING_VIOLATION;
    }
    f->handle = handle_for(fd);
    return DOS_OK;
}

namespace {

// Six letters and digits for a new name, from the system's random source
// (the clock and the process number when it has none).
std::string random_letters() {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static uint64_t stir = 0;
    uint64_t v = 0;
    if (getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v)) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        v = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(ts.tv_sec) << 30) ^
            (static_cast<uint64_t>(getpid()) << 48);
    }
    v ^= ++stir * 0x9E3779B97F4A7C15ull;
    std::string s;
    for (int i = 0; i < 6; ++i) {
        s += ALPHABET[v % 36];
        v /= 36;
    }
    return s;
}

}  // namespace

int host_file_create_unique(const char* dos_prefix, const char* extension, HostFile* f,
                            std::string* made) {
    f->handle = HOST_NOT_OPEN;
    int rc = DOS_FILE_EXISTS;
    for (int tries = 0; tries < 100 && rc == DOS_FILE_EXISTS; ++tries) {
        const std::string name = std::string(dos_prefix) + ".BMC" + std::to_string(getpid()) + "-" +
                                 random_letters() + "." + extension;
        rc = host_file_create_new(name.c_str(), f);
        if (rc == 0 && made) *made = name;
    }
    return rc;
}

namespace {

// The share-mode byte of an open (host_file_open_share): 0, or 32 with *by_shared telling
// whether only deny-none opens stand in the way.
int take_share_byte(int fd, bool deny_all, bool* by_shared) {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = deny_all ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(HOST_SHARE_BYTE);
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return DOS_OK;
        if (errno != EINTR) break;
    }
    const int e = errno;
    // A file system without locks opens without sharing rules, as host_file_open does.
    if (e == ENOLCK || e == EOPNOTSUPP || e == EINVAL) return DOS_OK;
    if (e != EAGAIN && e != EACCES) return host_dos_error(e);
    if (by_shared != nullptr) {
        struct flock q;
        memset(&q, 0, sizeof q);
        q.l_type = F_WRLCK;
        q.l_whence = SEEK_SET;
        q.l_start = static_cast<off_t>(HOST_SHARE_BYTE);
        q.l_len = 1;
        *by_shared = fcntl(fd, F_OFD_GETLK, &q) == 0 && q.l_type == F_RDLCK;
    }
    return DOS_SHARING_VIOLATION;
}

int access_flags(int access, int* fl) {
    switch (access) {
        case HOST_READ:
            *fl = O_RDONLY;
            return DOS_OK;
        case HOST_WRITE:
            *fl = O_WRONLY;
            return DOS_OK;
        case HOST_READ_WRITE:
            *fl = O_RDWR;
            return DOS_OK;
        default:
            return DOS_INVALID_ACCESS;
    }
}

}  // namespace

int host_file_open_share(const char* dos_path, int access, int share, HostFile* f,
                         bool* by_shared) {
    if (by_shared != nullptr) *by_shared = false;
    int fl = 0;
    if (access_flags(access, &fl) != DOS_OK ||
        (share != HOST_DENY_NONE && share != HOST_DENY_ALL) ||
        (share == HOST_DENY_ALL && access == HOST_READ)) {
        f->handle = HOST_NOT_OPEN;
        return DOS_INVALID_ACCESS;
    }
    // A deny-none open takes no whole-file lock: on NFS those are byte-range locks of the
    // whole file and would stand in the way of every other station's region lock.
    int rc = open_resolved(dos_path, fl, 0, f, false);
    if (rc) return rc;
    if (image_file_of(*f)) return DOS_OK;  // an image is read-only: nobody else writes it
    const int fd = fd_of(*f);
    rc = take_share_byte(fd, share == HOST_DENY_ALL, by_shared);
    if (rc == DOS_OK && share == HOST_DENY_ALL && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        if (e == EWOULDBLOCK) rc = DOS_SHARING_VIOLATION;  // another open of this layer
    }
    if (rc != DOS_OK) {
        host_file_close(f);
        return rc;
    }
    struct stat st;
    if (share == HOST_DENY_ALL && fstat(fd, &st) == 0) {
        const size_t slot = static_cast<size_t>(slot_of(*f));
        if (read_maps.size() <= slot) read_maps.resize(slot + 1);
        drop_map(read_maps[slot]);
        read_maps[slot].wanted = true;
        read_maps[slot].size = static_cast<uint64_t>(st.st_size);
    }
    return rc;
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
            f->handle = HOST_NOT_OPEN;
            return DOS_INVALID_ACCESS;
    }
    return open_resolved(dos_path, fl, exclusive ? LOCK_EX : LOCK_SH, f, false);
}

int host_file_close(HostFile* f) {
    int fl;
    const long slot = f ? slot_of(*f) : -1;
    const int fd = slot < 0 ? -1 : open_fds[static_cast<size_t>(slot)];
    if (fd == IMAGE_SLOT) {
        image_files[static_cast<size_t>(slot)] = ImageFile{};
        open_fds[static_cast<size_t>(slot)] = -1;
        while (!open_fds.empty() && open_fds.back() == -1) open_fds.pop_back();
        if (image_files.size() > open_fds.size()) image_files.resize(open_fds.size());
        f->handle = HOST_NOT_OPEN;
        int ferr = 0;
        return fault_fires(HOST_OP_CLOSE, &ferr) ? host_dos_error(ferr ? ferr : EIO) : DOS_OK;
    }
    if (!f || !fd_valid(fd, &fl)) {
        if (f) f->handle = HOST_NOT_OPEN;
        return DOS_INVALID_HANDLE;
    }
    int rc = DOS_OK;
    if (g.verify && (fl & O_ACCMODE) != O_RDONLY) {
        if (fsync(fd) != 0 && errno != EINVAL) rc = host_dos_error(errno);
    }
    if (close(fd) != 0 && rc == DOS_OK && errno != EINTR) rc = host_dos_error(errno);
    int ferr = 0;
    if (fault_fires(HOST_OP_CLOSE, &ferr) && rc == DOS_OK) rc = host_dos_error(ferr ? ferr : EIO);
    if (static_cast<size_t>(slot) < read_maps.size()) drop_map(read_maps[static_cast<size_t>(slot)]);
    open_fds[static_cast<size_t>(slot)] = -1;
    while (!open_fds.empty() && open_fds.back() == -1) open_fds.pop_back();
    if (read_maps.size() > open_fds.size()) read_maps.resize(open_fds.size());
    f->handle = HOST_NOT_OPEN;
    return rc;
}

int host_file_delete(const char* dos_path) {
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    if (!hp.exists) return DOS_FILE_NOT_FOUND;
    if ((rc = write_check(hp.drive)) != 0) return rc;
    struct stat st;
    if (lstat(hp.host.c_str(), &st) != 0) return host_dos_error(errno);
    if (S_ISDIR(st.st_mode)) return DOS_ACCESS_DENIED;
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) return DOS_ACCESS_DENIED;
    int ferr = 0;
    if (fault_fires(HOST_OP_DELETE, &ferr)) return host_dos_error(ferr ? ferr : EIO);
    if (unlink(hp.host.c_str()) != 0) return host_dos_error(errno);
    return DOS_OK;
}

// Transfers and commits cost one system call each: a handle of the table is an open
// descriptor (only host_file_close closes it), so nothing is asked of the descriptor first;
// a handle open for reading only is told by the write's own EBADF.
int host_file_read_at(HostFile f, uint64_t offset, void* buf, size_t n, size_t* got) {
    const long slot = slot_of(f);
    const int fd = slot < 0 ? -1 : open_fds[static_cast<size_t>(slot)];
    if (got) *got = 0;
    if (fd < 0 && fd != IMAGE_SLOT) return DOS_INVALID_HANDLE;
    int ferr;
    if (fault_fires(HOST_OP_READ, &ferr)) return host_dos_error(ferr ? ferr : EIO);
    if (fd == IMAGE_SLOT) {
        const ImageFile* im = image_file_of(f);
        size_t done = 0;
        const int rc = image_read(*im->image, im->entry, offset, buf, n, &done);
        if (got) *got = done;
        return rc;
    }
    if (ReadMap* m = map_of(slot); m && n > 0 && offset + n <= m->size && offset + n > offset) {
        if (map_reaching(*m, fd, offset + n)) {
            if (guarded_copy(buf, m->base + offset, n)) {
                if (got) *got = n;
                return DOS_OK;
            }
            drop_map(*m);  // from now on the system call, which tells what is wrong
        }
    }
    size_t done = 0;
    char* p = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            if (got) *got = done;
            return errno == EBADF ? DOS_ACCESS_DENIED : host_dos_error(errno);
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    if (got) *got = done;
    return DOS_OK;
}

namespace {

int write_at(HostFile f, uint64_t offset, const void* buf, size_t n, size_t* put, bool in_place) {
    const long slot = slot_of(f);
    const int fd = slot < 0 ? -1 : open_fds[static_cast<size_t>(slot)];
    if (put) *put = 0;
    if (fd == IMAGE_SLOT) return DOS_ACCESS_DENIED;  // opened for reading
    if (fd < 0) return DOS_INVALID_HANDLE;
    int ferr;
    size_t limit = n;
    bool fault = false;
    if (fault_fires(HOST_OP_WRITE, &ferr)) {
        fault = true;
        if (ferr == ENOSPC || ferr == EDQUOT || ferr == EFBIG)
            limit = 0;  // as a real full disk (or a file-size limit): nothing written
        else if (ferr != 0)
            return host_dos_error(ferr);
        else
            limit = n / 2;  // a short write: the disk is full
    }
    ReadMap* m = map_of(slot);
    if (in_place && !fault && m && n > 0 && offset + n <= m->size && offset + n > offset &&
        map_reaching(*m, fd, offset + n)) {
        if (guarded_copy(m->base + offset, buf, n)) {
            if (put) *put = n;
            return DOS_OK;
        }
        drop_map(*m);  // the system call below tells what is wrong
        m = nullptr;
    }
    if (n == 0) {
        // The length first: no read through the map may reach past the new end.
        if (m && offset < m->size) m->size = offset;
        if (ftruncate(fd, static_cast<off_t>(offset)) != 0) {
            const int e = errno;
            if (m) drop_map(*m);  // the length is unknown now
            return e == EBADF || e == EINVAL ? DOS_ACCESS_DENIED : host_dos_error(e);
        }
        return DOS_OK;
    }
    size_t done = 0;
    const char* p = static_cast<const char*>(buf);
    auto grown = [&] {
        if (m && offset + done > m->size) m->size = offset + done;
    };
    while (done < limit) {
        ssize_t r = pwrite(fd, p + done, limit - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            // A full disk, or the file-size limit (SIGXFSZ ignored, host_keep_file_size_errors):
            // a short write.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
            grown();
            if (put) *put = done;
            return errno == EBADF ? DOS_ACCESS_DENIED : host_dos_error(errno);
        }
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    grown();
    if (put) *put = done;
    return DOS_OK;
}

}  // namespace

int host_file_write_at(HostFile f, uint64_t offset, const void* buf, size_t n, size_t* put) {
    return write_at(f, offset, buf, n, put, false);
}

int host_file_write_in_place(HostFile f, uint64_t offset, const void* buf, size_t n, size_t* put) {
    return write_at(f, offset, buf, n, put, true);
}

int host_file_size(HostFile f, uint64_t* size) {
    const int fd = fd_of(f);
    if (const ImageFile* im = fd == IMAGE_SLOT ? image_file_of(f) : nullptr) {
        if (size) *size = im->entry.size;
        return DOS_OK;
    }
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return DOS_INVALID_HANDLE;
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return DOS_OK;
}

int host_file_commit(HostFile f) {
    const int fd = fd_of(f);
    if (fd < 0 && fd != IMAGE_SLOT) return DOS_INVALID_HANDLE;
    int ferr;
    if (fault_fires(HOST_OP_COMMIT, &ferr)) return host_dos_error(ferr ? ferr : EIO);
    if (fd == IMAGE_SLOT) return DOS_OK;  // nothing written
    if (fdatasync(fd) != 0 && errno != EINVAL) return host_dos_error(errno);
    return DOS_OK;
}

int host_file_commit_pair(HostFile a, HostFile b, int* rc_b) {
    *rc_b = -1;
    const int fa = fd_of(a), fb = fd_of(b);
    if (fa < 0 || fb < 0 || fa == fb) {  // not two open files: one after the other
        const int ra = host_file_commit(a);
        if (ra == DOS_OK) *rc_b = host_file_commit(b);
        return ra;
    }
    // The faults of two commits in turn, as two calls would meet them.
    int ferr;
    if (fault_fires(HOST_OP_COMMIT, &ferr)) return host_dos_error(ferr ? ferr : EIO);
    const bool b_fails = fault_fires(HOST_OP_COMMIT, &ferr);
    auto sync = [](int fd) {
        return fdatasync(fd) != 0 && errno != EINVAL ? host_dos_error(errno) : DOS_OK;
    };
    if (b_fails) {
        *rc_b = host_dos_error(ferr ? ferr : EIO);
        return sync(fa);
    }
    int rb = DOS_OK;
    std::thread other;
    try {
        other = std::thread([&rb, fb, &sync] { rb = sync(fb); });
    } catch (...) {  // no thread to be had: one after the other
        const int ra = sync(fa);
        *rc_b = sync(fb);
        return ra;
    }
    const int ra = sync(fa);
    other.join();
    *rc_b = rb;
    return ra;
}

static int lock_op(HostFile f, short type, uint64_t offset, uint64_t length, bool wait) {
    const int fd = fd_of(f);
    if (fd == IMAGE_SLOT) return DOS_OK;  // nobody writes an image: every lock is granted
    if (!fd_valid(fd, nullptr)) return DOS_INVALID_HANDLE;
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return DOS_OK;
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

int host_save_host_file(const char* host_path, const void* data, size_t n) {
    if (!host_path || !*host_path) return DOS_PATH_NOT_FOUND;
    const std::string path = host_path;
    const size_t slash = path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string part = path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
    const int fd = mkostemp(part.data(), O_CLOEXEC);
    if (fd < 0) return host_dos_error(errno);
    const char* p = static_cast<const char*>(data);
    size_t left = n;
    int e = 0;
    while (left > 0 && e == 0) {
        const ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) e = w < 0 ? errno : ENOSPC;
        else p += w, left -= static_cast<size_t>(w);
    }
    if (close(fd) != 0 && e == 0) e = errno;
    if (e == 0 && rename(part.c_str(), host_path) != 0) e = errno;
    if (e != 0) {
        unlink(part.c_str());
        return host_dos_error(e);
    }
    return DOS_OK;
}

namespace {

// The process number in a name host_file_create_unique made
// (".BMC<pid>-<six letters or digits>.<extension>"), or 0 for any other name.
long unique_name_owner(const std::string& name) {
    if (name.rfind(".BMC", 0) != 0) return 0;
    size_t i = 4;
    long pid = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 100000000) pid = pid * 10 + (name[i++] - '0');
    if (pid <= 0 || i + 8 > name.size() || name[i] != '-' || name[i + 7] != '.') return 0;
    for (size_t k = i + 1; k < i + 7; ++k)
        if (!((name[k] >= 'A' && name[k] <= 'Z') || (name[k] >= '0' && name[k] <= '9'))) return 0;
    return pid;
}

}  // namespace

int host_remove_stale_unique(const char* dos_dir, std::vector<std::string>* removed) {
    HostPath hp;
    int rc = host_resolve(dos_dir, &hp);
    if (rc) return rc;
    if (!hp.exists || !host_is_dir(hp.host)) return DOS_PATH_NOT_FOUND;
    if ((rc = write_check(hp.drive)) != 0) return rc;
    DIR* d = opendir(hp.host.c_str());
    if (d == nullptr) return host_dos_error(errno);
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
    std::string prefix = dos_dir;
    if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') prefix += '\\';
    for (const std::string& n : names) {
        const long pid = unique_name_owner(n);
        if (pid == 0 || pid == static_cast<long>(getpid())) continue;
        // A process that still runs (or that is not ours to ask about) keeps its file.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string host = hp.host + "/" + n;
        struct stat st;
        if (lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
        if (unlink(host.c_str()) == 0 && removed) removed->push_back(prefix + n);
    }
    return DOS_OK;
}
