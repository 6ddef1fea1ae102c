// The engine's DOS layer: positioned file transfers, commit, the status triple, the clock and
// the name helpers, all on top of the host layer.
//
// Every file service follows one protocol: the call code is recorded in DosFailCall while no
// failure is recorded, the host call is made, the critical-error stand-in is consumed (a
// drive that is not ready gives 10110), and a failure records the DOS code in DosFailCode
// (first failure only) and the mapped engine code in IsamStatus.
#include <cstring>
#include <string>

#include "host/host.h"
#include "isam/dos/io.h"

int16_t IsamStatus = ISAM_OK;
uint16_t DosFailCode = 0;
uint16_t DosFailCall = 0;
uint8_t DriveNotReady = 0;

namespace {

// The failure behind the rollback of the current call (isam_rollback_cause); status 0 while
// there is none.
IsamRollbackCause rollback_cause = {};

}  // namespace

void isam_clear_status() {
    IsamStatus = ISAM_OK;
    DosFailCode = 0;
    DosFailCall = 0;
    DriveNotReady = 0;
    rollback_cause = {};
}

void isam_save_status(IsamStatusSave* out) {
    out->status = IsamStatus;
    out->fail_code = DosFailCode;
    out->fail_call = DosFailCall;
    out->cause = rollback_cause;
}

void isam_restore_status(const IsamStatusSave& saved) {
    IsamStatus = saved.status;
    DosFailCode = saved.fail_code;
    DosFailCall = saved.fail_call;
    rollback_cause = saved.cause;
}

IsamRollbackCause isam_rollback_cause() {
    return rollback_cause;
}

void io_keep_rollback_cause() {
    if (rollback_cause.status != ISAM_OK || rollback_cause.fail_code != 0) return;
    // The core's transient "not found" is told as its public form.
    rollback_cause = {IsamStatus < 0 ? int16_t(ISAM_KEY_NOT_FOUND) : IsamStatus, DosFailCode,
                      DosFailCall};
}

namespace {

// Which table maps the DOS code of a failed call.
enum class Map { create, open, close, remove, transfer, write };

int16_t mapped_status(Map map, int dos) {
    // A bad drive in a path is what DOS reported as path not found.
    if (dos == DOS_INVALID_DRIVE) dos = DOS_PATH_NOT_FOUND;
    if (dos == DOS_DISK_FULL) return ISAM_SHORT_WRITE;
    // No permission, a read-only file, folder or drive: access denied, whatever the call. Only
    // a file held by another open (a sharing or lock violation) is "in use" (10140).
    if (dos == DOS_ACCESS_DENIED || dos == DOS_WRITE_PROTECTED) return ISAM_DOS_ACCESS_DENIED;
    switch (map) {
        case Map::create:
            if (dos == DOS_PATH_NOT_FOUND) return ISAM_DOS_PATH_NOT_FOUND;
            if (dos == DOS_TOO_MANY_OPEN_FILES) return ISAM_DOS_TOO_MANY_FILES;
            return ISAM_DOS_FAILURE;
        case Map::open:
            if (dos == DOS_FILE_NOT_FOUND) return ISAM_DOS_FILE_NOT_FOUND;
            if (dos == DOS_PATH_NOT_FOUND) return ISAM_DOS_PATH_NOT_FOUND;
            if (dos == DOS_TOO_MANY_OPEN_FILES) return ISAM_DOS_TOO_MANY_FILES;
            if (dos == DOS_INVALID_ACCESS) return ISAM_DOS_INVALID_ACCESS;
            return ISAM_DOS_FAILURE;
        case Map::remove:
            if (dos == DOS_FILE_NOT_FOUND) return ISAM_DOS_FILE_NOT_FOUND;
            if (dos == DOS_PATH_NOT_FOUND) return ISAM_DOS_PATH_NOT_FOUND;
            return ISAM_DOS_FAILURE;
        case Map::close:
        case Map::transfer:
        case Map::write:
            if (dos == DOS_INVALID_HANDLE) return ISAM_DOS_INVALID_HANDLE;
            return ISAM_DOS_FAILURE;
    }
    return ISAM_DOS_FAILURE;
}

void note_call(uint16_t call) {
    if (DosFailCode == 0) DosFailCall = call;
}

// After a host call: the critical-error stand-in, then the mapping. True when dos == 0.
bool finish_call(int dos, Map map) {
    if (dos == DOS_DRIVE_NOT_READY) DriveNotReady = 1;
    if (io_critical_check()) {
        if (DosFailCode == 0) DosFailCode = uint16_t(dos);
        return false;
    }
    if (dos == DOS_OK) return true;
    // A write-protected drive is an access DOS denies (error 5) to the engine's callers.
    if (DosFailCode == 0)
        DosFailCode = uint16_t(dos == DOS_WRITE_PROTECTED ? DOS_ACCESS_DENIED : dos);
    IsamStatus = mapped_status(map, dos);
    return false;
}

// An engine file name is a DOS path (drive letter, back-slashes, matched without regard to
// case). A name beginning with '/' is a plain host path: it is reached through a drive letter
// whose root is the host's root directory, which is mapped (the last unmapped letter) on
// first use when no drive has that root yet.
std::string dos_name(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    static char root_letter = 0;
    if (!root_letter || !host_drive_root(root_letter - 'A' + 1) ||
        std::strcmp(host_drive_root(root_letter - 'A' + 1), "/") != 0) {
        root_letter = 0;
        for (int d = 26; d >= 1 && !root_letter; --d) {
            const char* r = host_drive_root(d);
            if (r && std::strcmp(r, "/") == 0) root_letter = char('A' + d - 1);
        }
        for (int d = 26; d >= 3 && !root_letter; --d)
            if (!host_drive_root(d) && host_set_drive(char('A' + d - 1), "/") == 0)
                root_letter = char('A' + d - 1);
        if (!root_letter) return path;
    }
    std::string out;
    out += root_letter;
    out += ':';
    out += path;
    return out;
}

HostFile host_of(const FileRef* file) {
    HostFile h;
    h.handle = file->handle;
    return h;
}

}  // namespace

bool io_critical_check() {
    if (!DriveNotReady) return false;
    DriveNotReady = 0;
    IsamStatus = ISAM_DRIVE_NOT_READY;
    return true;
}

// Linux has no critical-error interrupt: a drive that is not ready comes back from the host
// layer as its DOS code, and finish_call raises the flag the handler raised. Nothing to hook.
void io_hook_critical() {}
void io_unhook_critical() {}

void io_file_init(FileRef* file, const std::string& path) {
    file->handle = -1;
    file->path = path;
    file->position = 0;
    file->shared = false;
}

const std::string& io_file_path(const FileRef* file) {
    return file->path;
}

bool io_create(FileRef* file) {
    note_call(DOS_CALL_CREATE);
    HostFile h;
    int dos = host_file_create(dos_name(file->path).c_str(), &h);
    if (!finish_call(dos, Map::create)) return false;
    file->handle = h.handle;
    file->position = 0;
    file->shared = false;
    return true;
}

bool io_create_new(FileRef* file, bool* exists) {
    note_call(DOS_CALL_CREATE);
    HostFile h;
    const int dos = host_file_create_new(dos_name(file->path).c_str(), &h);
    *exists = dos == DOS_FILE_EXISTS;
    if (!finish_call(dos, Map::create)) return false;
    file->handle = h.handle;
    file->position = 0;
    file->shared = false;
    return true;
}

bool io_open(FileRef* file, bool shared, bool read_only, bool* by_shared) {
    note_call(uint16_t(DOS_CALL_OPEN | (read_only ? 0x80 : 0x82) | (shared ? 0x40 : 0)));
    HostFile h;
    int access = read_only ? HOST_READ : HOST_READ_WRITE;
    // Shared (deny none) and read-only opens admit each other; an open for writing without
    // sharing admits no other (deny all).
    const int share = !shared && !read_only ? HOST_DENY_ALL : HOST_DENY_NONE;
    int dos = host_file_open_share(dos_name(file->path).c_str(), access, share, &h, by_shared);
    if (!finish_call(dos, Map::open)) return false;
    file->handle = h.handle;
    file->position = 0;
    file->shared = shared;
    return true;
}

bool io_close(FileRef* file) {
    note_call(DOS_CALL_CLOSE);
    HostFile h = host_of(file);
    int dos = host_file_close(&h);
    if (dos == DOS_OK || dos == DOS_INVALID_HANDLE) file->handle = -1;
    return finish_call(dos, Map::close);
}

bool io_delete(FileRef* file) {
    note_call(DOS_CALL_DELETE);
    // A file that another open holds (this program's or another's) is not deleted, as DOS
    // sharing refused it: the file is held exclusively while it is deleted.
    const std::string name = dos_name(file->path);
    HostFile h;
    int held = host_file_open_share(name.c_str(), HOST_READ_WRITE, HOST_DENY_ALL, &h, nullptr);
    if (held == DOS_SHARING_VIOLATION) return finish_call(held, Map::remove);
    int dos = host_file_delete(name.c_str());
    if (held == DOS_OK) host_file_close(&h);
    return finish_call(dos, Map::remove);
}

bool io_seek(FileRef* file, uint64_t offset) {
    note_call(DOS_CALL_SEEK);
    if (file->handle < 0) return finish_call(DOS_INVALID_HANDLE, Map::transfer);
    file->position = offset;
    return true;
}

bool io_file_size(FileRef* file, uint64_t* size) {
    note_call(DOS_CALL_SIZE);
    return finish_call(host_file_size(host_of(file), size), Map::transfer);
}

bool io_read(FileRef* file, void* buffer, uint32_t count, uint32_t* got) {
    note_call(DOS_CALL_READ);
    size_t n = 0;
    int dos = host_file_read_at(host_of(file), file->position, buffer, count, &n);
    if (!finish_call(dos, Map::transfer)) return false;
    file->position += n;
    *got = uint32_t(n);
    return true;
}

bool io_read_exact(FileRef* file, void* buffer, uint32_t count) {
    uint32_t got = 0;
    if (!io_read(file, buffer, count, &got)) return false;
    if (got < count) {
        IsamStatus = ISAM_SHORT_READ;
        return false;
    }
    return true;
}

namespace {

bool write_exact(FileRef* file, const void* buffer, uint32_t count, bool in_place) {
    note_call(DOS_CALL_WRITE);
    size_t put = 0;
    int dos = in_place ? host_file_write_in_place(host_of(file), file->position, buffer, count, &put)
                       : host_file_write_at(host_of(file), file->position, buffer, count, &put);
    if (!finish_call(dos, Map::write)) return false;
    file->position += put;
    if (put < count) {
        IsamStatus = ISAM_SHORT_WRITE;
        return false;
    }
    return true;
}

}  // namespace

bool io_write_exact(FileRef* file, const void* buffer, uint32_t count) {
    return write_exact(file, buffer, count, false);
}

bool io_write_in_place(FileRef* file, uint64_t offset, uint32_t length, const void* buffer) {
    if (length == 0 || length > IO_PIECE) return io_write_at(file, offset, length, buffer);
    if (!io_seek(file, offset)) return false;
    return write_exact(file, buffer, length, true);
}

bool io_read_at(FileRef* file, uint64_t offset, uint32_t length, void* buffer) {
    if (!io_seek(file, offset)) return false;
    auto* p = static_cast<uint8_t*>(buffer);
    while (length > IO_PIECE) {
        if (!io_read_exact(file, p, IO_PIECE)) return false;
        p += IO_PIECE;
        length -= IO_PIECE;
    }
    return io_read_exact(file, p, length);
}

bool io_write_at(FileRef* file, uint64_t offset, uint32_t length, const void* buffer) {
    if (!io_seek(file, offset)) return false;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (length > IO_PIECE) {
        if (!io_write_exact(file, p, IO_PIECE)) return false;
        p += IO_PIECE;
        length -= IO_PIECE;
    }
    // A remainder of 0 still makes the last call: a write of 0 bytes cuts the file here.
    return io_write_exact(file, p, length);
}

bool io_zero_fill_at(FileRef* file, uint64_t offset, uint32_t length) {
    static const uint8_t zeros[IO_ZERO_PIECE] = {};  // static storage: the layer allocates nothing
    if (!io_seek(file, offset)) return false;
    while (length > IO_ZERO_PIECE) {
        if (!io_write_exact(file, zeros, IO_ZERO_PIECE)) return false;
        length -= IO_ZERO_PIECE;
    }
    if (length == 0) return true;  // a zero fill never cuts the file
    return io_write_exact(file, zeros, length);
}

bool io_commit(FileRef* file, uint8_t* done, bool shared) {
    note_call(DOS_CALL_COMMIT);
    *done = 0;
    int dos = host_file_commit(host_of(file));
    if (dos == DOS_OK) {
        *done = 1;
        return true;
    }
    if (dos == DOS_DRIVE_NOT_READY) return finish_call(dos, Map::transfer);
    if (DosFailCode == 0) DosFailCode = uint16_t(dos);
    IsamStatus = shared ? ISAM_COMMIT_IMPOSSIBLE : mapped_status(Map::transfer, dos);
    return false;
}

namespace {

bool commit_failed(int dos, bool shared) {
    if (dos == DOS_DRIVE_NOT_READY) return finish_call(dos, Map::transfer);
    if (DosFailCode == 0) DosFailCode = uint16_t(dos);
    IsamStatus = shared ? ISAM_COMMIT_IMPOSSIBLE : mapped_status(Map::transfer, dos);
    return false;
}

}  // namespace

bool io_commit_pair(FileRef* a, FileRef* b, bool shared) {
    note_call(DOS_CALL_COMMIT);
    int dos_b = -1;
    const int dos_a = host_file_commit_pair(host_of(a), host_of(b), &dos_b);
    if (dos_a != DOS_OK) return commit_failed(dos_a, shared);
    note_call(DOS_CALL_COMMIT);
    if (dos_b != DOS_OK) return commit_failed(dos_b, shared);
    return true;
}

int io_lock_region(int32_t handle, uint64_t offset, uint64_t length, bool exclusive) {
    FileRef file;
    file.handle = handle;
    return host_file_lock(host_of(&file), offset, length, exclusive, false);
}

int io_unlock_region(int32_t handle, uint64_t offset, uint64_t length) {
    FileRef file;
    file.handle = handle;
    return host_file_unlock(host_of(&file), offset, length);
}

// ---------------------------------------------------------------------------------------------
// Clock

constexpr int32_t DAY_MS = 86400000;

int32_t io_time_ms() {
    return int32_t(host_time_ms());
}

bool io_time_reached(int32_t now, int32_t start, int32_t deadline) {
    if (deadline < DAY_MS) return now > deadline;
    if (now > start) return false;  // the clock has not wrapped at midnight yet
    return now > deadline - DAY_MS;
}

void io_delay(uint32_t ms) {
    if (ms > 3600000) ms = 3600000;
    if (ms == 0) return;
    host_sleep_ms(ms);
}

// ---------------------------------------------------------------------------------------------
// Names

void io_strip_blanks(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ') out.push_back(c);
    text.swap(out);
}

void io_split_name(const std::string& spec, std::string& first, std::string& second) {
    std::string work = spec;
    io_strip_blanks(work);
    size_t semi = work.find(';');
    if (semi == std::string::npos) {
        first = work;
        second = work;
        return;
    }
    first = work.substr(0, semi);
    size_t end = work.find(';', semi + 1);
    second = work.substr(semi + 1, end == std::string::npos ? std::string::npos : end - semi - 1);
}

bool io_has_extension(const std::string& path, size_t* dot) {
    size_t d = path.rfind('.');
    if (d == std::string::npos) return false;
    if (path.find_first_of("\\/", d) != std::string::npos) return false;
    if (dot) *dot = d;
    return true;
}

std::string io_make_name(const std::string& base, const char* extension) {
    std::string out = base;
    size_t dot = 0;
    if (io_has_extension(out, &dot))
        out.resize(dot + 1);
    else
        out.push_back('.');
    out += extension;
    return out;
}

int io_memcmp(const void* a, const void* b, size_t count) {
    auto* x = static_cast<const uint8_t*>(a);
    auto* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return int(x[i]) - int(y[i]);
    return 0;
}
