// dos.cpp - the DOS helper module on the host layer (see dos.h).
#include "dos/dos.h"

#include <cstring>
#include <string>

#include "host/host.h"

int dos_critical_error = 0;

namespace {

bool is_critical(int code) {
    return code >= 19 && code <= 31;
}

// Records a critical code coming back from a host call, and passes it on.
int note(int code) {
    // Success or a code outside 19 to 31 leaves the recorded value as it was.
    if (is_critical(code)) dos_critical_error = code;
    return code;
}

// Gives 1 to 26 for a drive prefix, 0 when there is none, and -1 when the character before the
// colon names no drive.
int drive_of(const char* path) {
    if (path[0] && path[1] == ':') {
        unsigned char c = static_cast<unsigned char>(path[0]);
        if (c >= 'a' && c <= 'z') return c - 'a' + 1;
        if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
        // A raw byte from 1 to 26 before the colon is taken as the drive number itself.
        if (c >= 1 && c <= 26) return c;
        return -1;
    }
    return 0;
}

bool has_wild(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

}  // namespace

int dos_drive_check_number(int drive) {
    dos_critical_error = 0;
    if (drive == 0) drive = host_current_drive();
    if (drive < 1 || drive > 26) return DOS_INVALID_DRIVE;
    uint16_t equip = host_equipment_word();
    if (equip & 1) {
        // With one diskette drive there is no drive B.
        int diskettes = ((equip >> 6) & 3) + 1;
        // Bits 6 and 7 hold the diskette count less one: 0x01 gives 1 and refuses B, 0x41 gives 2.
        if (diskettes == 1 && drive == 2) return DOS_INVALID_DRIVE;
    }
    uint64_t bytes;
    int rc = host_free_space(drive, &bytes);
    if (rc == 0) return 0;
    if (rc == DOS_INVALID_DRIVE) return rc;
    // A mapped drive that cannot be read stands for a drive that is not ready.
    dos_critical_error = is_critical(rc) ? rc : DOS_DRIVE_NOT_READY;
    return dos_critical_error;
}

int dos_drive_check(const char* path) {
    int d = drive_of(path);
    if (d < 0) return DOS_INVALID_DRIVE;
    return dos_drive_check_number(d);
}

int dos_probe_path(const char* path) {
    if (!path || std::strlen(path) > static_cast<size_t>(DOS_PROBE_PATH_MAX))
        return -DOS_PATH_NOT_FOUND;
    HostFind f;
    int rc = host_find_first(path, 0, &f);
    if (rc == 0) return DOS_PROBE_FILE;
    // Only "no more files" lets the directory search run; any other code is recorded if critical
    // and returned negated.
    if (rc != DOS_NO_MORE_FILES) return -note(rc);
    rc = host_find_first(path, DOS_ATTR_DIRECTORY, &f);
    if (rc == 0) return DOS_PROBE_DIRECTORY;  // plain files were ruled out above: it is a directory
    if (rc == DOS_NO_MORE_FILES) return DOS_PROBE_NOTHING;
    return -note(rc);
}

int dos_current_drive(int* drive) {
    int d = host_current_drive();
    // The result is dropped, but the check still clears or sets dos_critical_error.
    dos_drive_check_number(d);
    if (drive) *drive = d;
    return d;
}

int dos_make_directory(const char* path) {
    if (!path || !*path || std::strlen(path) > static_cast<size_t>(DOS_PATH_MAX))
        return DOS_PATH_NOT_FOUND;
    int rc = dos_drive_check(path);
    if (rc) return rc;
    return note(host_make_dir(path));
}

int dos_delete_files(const char* path) {
    if (!path || !*path || std::strlen(path) > static_cast<size_t>(DOS_PATH_MAX))
        return DOS_PATH_NOT_FOUND;
    int rc = dos_drive_check(path);
    if (rc) return rc;

    // Normalise to an absolute pattern "D:\DIR\...\NAME".
    std::string p = path;
    int drive;
    if (p.size() >= 2 && p[1] == ':') {
        drive = drive_of(path);
        p = p.substr(2);
    } else {
        drive = host_current_drive();
    }
    if (drive == 0) drive = host_current_drive();
    std::string prefix = std::string(1, static_cast<char>('A' + drive - 1)) + ":";
    if (p.empty() || (p[0] != '\\' && p[0] != '/')) {
        std::string cur;
        rc = host_get_current_dir(drive, &cur);
        if (rc) return rc;
        std::string abs = "\\" + cur;
        if (!cur.empty() && !p.empty()) abs += "\\";
        p = abs + p;
    }
    p = prefix + p;
    // A working file of the run (C:\UNZIP.TMP) lives in the run's own
    // directory, where no search of the drive's directory finds it.
    if (!has_wild(p) && host_is_run_file(p.c_str())) return note(host_file_delete(p.c_str()));
    if (!has_wild(p)) {
        bool is_root = p.size() == 3;
        bool is_dir = false;
        if (!is_root) {
            HostFind f;
            if (host_find_first(p.c_str(), DOS_ATTR_DIRECTORY, &f) == 0 && !f.name.empty() &&
                f.name[0] != '.' && (f.attr & DOS_ATTR_DIRECTORY))
                is_dir = true;
        }
        if (is_root || is_dir) {
            if (p.back() == '\\' || p.back() == '/') p.pop_back();
            p += "\\*.*";
        }
    }
    if (p.size() > static_cast<size_t>(DOS_PATH_MAX)) return DOS_PATH_NOT_FOUND;
    size_t cut = p.find_last_of("\\/");
    std::string dir = p.substr(0, cut + 1);

    HostFind f;
    rc = host_find_first(p.c_str(), 0, &f);
    if (rc) return note(rc);
    // Every match is collected before the first deletion, so that deleting
    // never disturbs the search.
    std::vector<std::string> names;
    do {
        names.push_back(f.name);
    } while (host_find_next(&f) == 0);
    for (const auto& n : names) {
        std::string full = dir + n;
        if (full.size() > static_cast<size_t>(DOS_PATH_MAX)) return DOS_PATH_NOT_FOUND;
        rc = host_file_delete(full.c_str());
        if (rc) return note(rc);
    }
    return 0;
}

int dos_get_verify() {
    return host_get_verify() ? 1 : 0;
}

void dos_set_verify(int on) {
    host_set_verify(on != 0);
}
