// find.cpp - the host layer: directory services (find first/next with the 8.3
// wildcard rules, directories, renames, file facts, free space; see host.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "host/host.h"
#include "host/host_internal.h"

using namespace host_detail;

namespace {

// Folds only ASCII a to z, whatever the locale; bytes above 127 compare as they are.
char up(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Splits a name into base and extension at its last '.'; "." and ".." have
// no extension.
void split_name(const std::string& n, std::string* base, std::string* ext) {
    size_t dot = n.rfind('.');
    // Only the last dot separates: "A.B.C" gives "A.B" and "C", and ".profile" gives an empty base
    // and "profile". A name without a dot gets an empty extension, so "FOO" and "FOO." split
    // alike.
    if (n == "." || n == ".." || dot == std::string::npos) {
        *base = n;
        ext->clear();
        return;
    }
    *base = n.substr(0, dot);
    *ext = n.substr(dot + 1);
}

// Matches one field, base or extension, from the left. A '*' accepts the rest at once, so pattern
// characters after it are not looked at: "A*B" matches "AXYZ".
bool field_match(const std::string& p, const std::string& n) {
    size_t i = 0;
    for (; i < p.size(); ++i) {
        if (p[i] == '*') return true;
        if (p[i] == '?') continue;  // one character, or the end of the field
        if (i >= n.size() || up(p[i]) != up(n[i])) return false;
    }
    if (n.size() > p.size()) return false;
    return true;
}

void fill_time(HostFind* f, time_t mtime) {
    f->mtime = mtime;
    struct tm tm;
    localtime_r(&mtime, &tm);
    // The packed date has seven bits for the year, counted from 1980. Years outside 1980 to 2107
    // are clamped so they cannot spill out of the field; month and day stay as they were.
    int year = tm.tm_year + 1900 - 1980;
    if (year < 0) year = 0;
    if (year > 127) year = 127;
    // Local time 2024-03-15 13:45:30 packs to 44<<9 | 3<<5 | 15 = 0x586F for the date and 13<<11 |
    // 45<<5 | 15 = 0x6DAF for the time, whose seconds count in steps of two.
    f->dos_date = static_cast<uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    f->dos_time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

void fill_find(HostFind* f, const std::string& name, const struct stat& st) {
    f->name = name;
    f->attr = static_cast<uint8_t>(attr_of(name, st));
    f->size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    fill_time(f, st.st_mtime);
}

// The DOS attribute bits of an image entry: a directory, or a plain file
// (archive); hidden as on a folder drive.
uint8_t image_attr(const std::string& name, bool dir) {
    uint8_t a = dir ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= DOS_ATTR_HIDDEN;
    return a;
}

// Advances the search to the next pending entry that passes the attribute
// rules. Returns 0 or 18.
int find_advance(HostFind* f) {
    // Image entries were stored with their facts by host_find_first, so this branch needs no host
    // call. In both branches next moves on before the filter runs, so a skipped entry is not
    // looked at again.
    if (f->from_image) {
        while (f->next < f->ready.size()) {
            const HostFind::Ready& r = f->ready[f->next++];
            const int special = r.attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
            // An entry passes only if each of its hidden, system and directory bits was asked for:
            // a hidden directory needs both bits in want. Archive and read-only are not tested, so
            // plain files pass with want 0.
            if ((special & ~f->want) != 0) continue;
            f->name = r.name;
            f->attr = r.attr;
            f->size = r.size;
            fill_time(f, r.mtime);
            return DOS_OK;
        }
        return DOS_NO_MORE_FILES;
    }
    while (f->next < f->pending.size()) {
        const std::string& n = f->pending[f->next++];
        std::string p = f->dir_host;
        if (p != "/") p += "/";
        p += n;
        struct stat st;
        // Facts are read at the moment an entry is returned, not when the list was made. stat
        // follows a link to its target; if lstat fails too, the name has vanished since the
        // listing and is passed over.
        if (stat(p.c_str(), &st) != 0) {
            if (lstat(p.c_str(), &st) != 0) continue;
            st.st_mode = (st.st_mode & ~S_IFMT) | S_IFSOCK;  // a dangling link counts as system
        }
        int a = attr_of(n, st);
        int special = a & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
        if ((special & ~f->want) != 0) continue;
        fill_find(f, n, st);
        return DOS_OK;
    }
    return DOS_NO_MORE_FILES;
}

}  // namespace

bool host_wildcard_match(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    std::string pb, pe, nb, ne;
    // The two fields are matched apart, so "*" has an empty extension pattern and takes "README"
    // but not "README.TXT".
    split_name(pattern, &pb, &pe);
    std::string p = pattern;
    if (p == "*.*") return true;
    split_name(name, &nb, &ne);
    return field_match(pb, nb) && field_match(pe, ne);
}

// Gathers all matching names in one pass and returns the first that passes the attribute filter.
// The rest wait in f, which the caller hands to host_find_next for each further entry.
int host_find_first(const char* dos_pattern, uint8_t attrs, HostFind* f) {
    if (!f) return DOS_INVALID_HANDLE;
    *f = HostFind{};
    std::string p = dos_pattern ? dos_pattern : "";
    if (p.empty()) return DOS_PATH_NOT_FOUND;
    // The separator stays with the directory part: "\*.TXT" gives "\" and "*.TXT". Without it the
    // directory would be empty, which below means the current directory.
    size_t cut = p.find_last_of("\\/");
    std::string dir, pat;
    if (cut != std::string::npos) {
        dir = p.substr(0, cut + 1);
        pat = p.substr(cut + 1);
    } else if (p.size() >= 2 && p[1] == ':') {
        dir = p.substr(0, 2);
        pat = p.substr(2);
    } else {
        pat = p;
    }
    bool root_dir = false;
    std::string dir_host;
    {
        HostPath hp;
        std::vector<std::string> comps;
        std::string d = dir.empty() ? std::string(".") : dir;
        // A bare "C:" becomes "C:.", the current directory of that drive.
        if (d.size() == 2 && d[1] == ':') d += ".";
        int rc = resolve(d.c_str(), &hp, &comps);
        if (rc) return rc;
        if (!hp.exists) return DOS_PATH_NOT_FOUND;
        if (Image* im = drive_image(hp.drive)) {
            const ImageDir* listing = nullptr;
            rc = image_dir(*im, comps, &listing);
            if (rc) return rc;
            // Tested only after the directory was found, so a pattern ending in a separator gives
            // "no more files" for a real directory and an error for a missing one.
            if (pat.empty()) return DOS_NO_MORE_FILES;
            if (!comps.empty() && (attrs & DOS_ATTR_DIRECTORY)) {
                for (const char* dots : {".", ".."})
                    if (host_wildcard_match(pat.c_str(), dots))
                        f->ready.push_back({dots, DOS_ATTR_DIRECTORY, 0, 0});
            }
            // The listing is already in name order, so it needs no sort, unlike the host names
            // below.
            for (const ImageEntry& e : listing->entries)
                if (host_wildcard_match(pat.c_str(), e.name.c_str()))
                    f->ready.push_back({e.name, image_attr(e.name, e.dir), e.dir ? 0 : e.size, e.mtime});
            f->from_image = true;
            f->want = attrs;
            return find_advance(f);
        }
        if (!host_is_dir(hp.host)) return DOS_PATH_NOT_FOUND;
        dir_host = hp.host;
        root_dir = comps.empty();
    }
    if (pat.empty()) return DOS_NO_MORE_FILES;
    DIR* dp = opendir(dir_host.c_str());
    if (!dp) {
        int code = host_dos_error(errno);
        return code == DOS_DRIVE_NOT_READY ? code : DOS_PATH_NOT_FOUND;
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dp)) {
        std::string n = e->d_name;
        // readdir reports the dot entries in a root as well; they are dropped there, and wherever
        // directories were not asked for.
        if ((n == "." || n == "..") && (root_dir || !(attrs & DOS_ATTR_DIRECTORY))) continue;
        if (host_wildcard_match(pat.c_str(), n.c_str())) names.push_back(n);
    }
    // No directory handle stays open between calls, so a caller may abandon a search at any point.
    closedir(dp);
    // readdir promises no order. Sorting by byte value makes results repeatable, with upper case
    // ahead of lower case.
    std::sort(names.begin(), names.end());
    f->pending = std::move(names);
    f->dir_host = dir_host;
    f->want = attrs;
    f->next = 0;
    return find_advance(f);
}

int host_find_next(HostFind* f) {
    if (!f) return DOS_NO_MORE_FILES;
    return find_advance(f);
}

int host_make_dir(const char* dos_path) {
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    if ((rc = write_check(hp.drive)) != 0) return rc;
    // mkdir is refused for a name in use by a file as well as by a directory.
    if (hp.exists) return DOS_ACCESS_DENIED;
    if ((rc = check_new_name(hp)) != 0) return rc;
    if (mkdir(hp.host.c_str(), 0777) != 0) {
        int code = host_dos_error(errno);
        // For a new directory, "not found" can only concern the path leading to it, hence the path
        // code.
        return code == DOS_FILE_NOT_FOUND ? DOS_PATH_NOT_FOUND : code;
    }
    return DOS_OK;
}

int host_remove_dir(const char* dos_path) {
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    // Image drives are answered before any host call, because their directories do not exist on
    // the host.
    if (drive_image(hp.drive)) return hp.exists ? DOS_WRITE_PROTECTED : DOS_PATH_NOT_FOUND;
    if (!hp.exists || !host_is_dir(hp.host)) return DOS_PATH_NOT_FOUND;
    if ((rc = write_check(hp.drive)) != 0) return rc;
    // Never remove a directory that is some drive's current directory or root.
    for (int i = 0; i < 26; ++i) {
        const Drive& d = g.drives[i];
        if (d.mapped && (join_host(d, d.cwd) == hp.host || d.root == hp.host))
            return DOS_ACCESS_DENIED;
    }
    if (rmdir(hp.host.c_str()) != 0) return host_dos_error(errno);
    return DOS_OK;
}

int host_rename(const char* from_dos_path, const char* to_dos_path) {
    HostPath a, b;
    int rc = host_resolve(from_dos_path, &a);
    if (rc) return rc;
    if (!a.exists) return DOS_FILE_NOT_FOUND;
    rc = host_resolve(to_dos_path, &b);
    if (rc) return rc;
    if (a.drive != b.drive) return DOS_NOT_SAME_DEVICE;
    if ((rc = write_check(a.drive)) != 0) return rc;
    // rename would silently replace an existing file, so the target must be refused beforehand.
    // host_replace_file is the call that allows replacement.
    if (b.exists) return DOS_ACCESS_DENIED;
    if ((rc = check_new_name(b)) != 0) return rc;
    if (rename(a.host.c_str(), b.host.c_str()) != 0) return host_dos_error(errno);
    return DOS_OK;
}

int host_replace_file(const char* from_dos_path, const char* to_dos_path) {
    HostPath a, b;
    int rc = host_resolve(from_dos_path, &a);
    if (rc) return rc;
    if (!a.exists) return DOS_FILE_NOT_FOUND;
    rc = host_resolve(to_dos_path, &b);
    if (rc) return rc;
    if (a.drive != b.drive) return DOS_NOT_SAME_DEVICE;
    if ((rc = write_check(a.drive)) != 0) return rc;
    if ((rc = check_new_name(b)) != 0) return rc;
    struct stat sa, sb;
    // lstat looks at the entry itself, so a symbolic link as the source is refused by the next
    // test.
    if (lstat(a.host.c_str(), &sa) != 0) return host_dos_error(errno);
    if (!S_ISREG(sa.st_mode)) return DOS_ACCESS_DENIED;
    if (b.exists) {
        if (lstat(b.host.c_str(), &sb) != 0) return host_dos_error(errno);
        // A link is replaced itself (what it leads to is left alone); a
        // directory, a device and a read-only file are not replaced.
        if (S_ISDIR(sb.st_mode) || (!S_ISREG(sb.st_mode) && !S_ISLNK(sb.st_mode)))
            return DOS_ACCESS_DENIED;
        // rename needs write permission on the directory, not on the file, so it would replace a
        // read-only target without complaint.
        if (S_ISREG(sb.st_mode) && !(sb.st_mode & S_IWUSR)) return DOS_ACCESS_DENIED;
        // With two names for one inode, rename reports success and does nothing, leaving the
        // source name in place; this turns that case into an error.
        if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return DOS_ACCESS_DENIED;
    }
    int ferr = 0;
    // Fires before the rename, so an injected failure leaves both names untouched. An errno of 0,
    // meant for short writes, becomes EIO here.
    if (fault_fires(HOST_OP_RENAME, &ferr)) return host_dos_error(ferr ? ferr : EIO);
    if (rename(a.host.c_str(), b.host.c_str()) != 0) return host_dos_error(errno);
    // With the verify flag on, the new name is forced to the disk too.
    if (host_get_verify()) {
        const std::string dir = std::filesystem::path(b.host).parent_path().string();
        const int dfd = open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            const int synced = fsync(dfd);
            // Saved at once because close may overwrite errno. An error returned from here comes
            // after the rename has already taken place.
            const int e = errno;
            close(dfd);
            if (synced != 0) return host_dos_error(e);
        }
    }
    return DOS_OK;
}

// st may be null, which makes the call a plain existence check with the same return codes.
int host_stat(const char* dos_path, HostStat* st) {
    HostPath hp;
    std::vector<std::string> comps;
    int rc = resolve(dos_path, &hp, &comps);
    if (rc) return rc;
    if (!hp.exists) return DOS_FILE_NOT_FOUND;
    if (drive_image(hp.drive)) {
        ImageEntry e;
        if ((rc = image_entry_at(hp.drive, comps, &e)) != 0) return rc;
        if (st) {
            st->attr = image_attr(e.name, e.dir);
            st->size = e.dir ? 0 : e.size;
            st->mtime = e.mtime;
            // Image entries have no inode, so zeros here do not identify a file; host_same_file
            // compares sectors instead.
            st->device = st->inode = 0;
        }
        return DOS_OK;
    }
    struct stat s;
    if (stat(hp.host.c_str(), &s) != 0) return host_dos_error(errno);
    if (st) {
        st->attr = static_cast<uint8_t>(attr_of(last_name(hp.host), s));
        st->size = S_ISREG(s.st_mode) ? static_cast<uint64_t>(s.st_size) : 0;
        st->mtime = s.st_mtime;
        st->device = static_cast<uint64_t>(s.st_dev);
        st->inode = static_cast<uint64_t>(s.st_ino);
    }
    return DOS_OK;
}

bool host_same_file(const char* dos_path_a, const char* dos_path_b) {
    HostPath a, b;
    std::vector<std::string> ca, cb;
    if (resolve(dos_path_a, &a, &ca) != 0 || resolve(dos_path_b, &b, &cb) != 0) return false;
    if (!a.exists || !b.exists) return false;
    Image* ia = drive_image(a.drive);
    Image* ib = drive_image(b.drive);
    // An entry on an image is never the same file as one on a host directory, so both drives must
    // be image drives.
    if (ia || ib) {
        // Entries of images of one file, at the same sectors, are one file.
        if (!ia || !ib || !image_same(*ia, *ib)) return false;
        ImageEntry ea, eb;
        if (image_entry_at(a.drive, ca, &ea) != 0 || image_entry_at(b.drive, cb, &eb) != 0) return false;
        return ea.dir == eb.dir && ea.lsn == eb.lsn && ea.size == eb.size;
    }
    struct stat sa, sb;
    // stat follows links, so hard links and symbolic links to one file count as the same file.
    if (stat(a.host.c_str(), &sa) == 0 && stat(b.host.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // An entry that cannot be followed (a dangling link) is only itself.
    return std::filesystem::path(a.host).lexically_normal() ==
           std::filesystem::path(b.host).lexically_normal();
}

int host_free_space(int drive, uint64_t* bytes) {
    int rc = host_drive_check(drive);
    if (rc) return rc;
    // 0 stands for the current drive and 1 for A, hence the drive - 1 index into the table below.
    if (drive == 0) drive = g.current;
    if (drive_image(drive)) {  // a disc has no room left
        if (bytes) *bytes = 0;
        return DOS_OK;
    }
    struct statvfs v;
    if (statvfs(g.drives[drive - 1].root.c_str(), &v) != 0) return DOS_DRIVE_NOT_READY;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. It is widened
    // before multiplying so that large disks do not overflow.
    if (bytes) *bytes = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
    return DOS_OK;
}
