// paths.cpp - the host layer: the drive table, current drives and directories,
// DOS paths resolved on the host (see host.h).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "host/host_internal.h"

namespace {

// Keeps the drive table in g and turns DOS paths into host paths. host_init fills the table from
// the working directory and the environment; the other public calls reach it through ensure_init.
// resolve does the main work: it picks the drive, has check_root test its root, then walks the
// path one component at a time, through match_component for a host directory or image_dir and
// image_find for an image. Drive numbers run from 1 for A to 26 for Z, while g.drives is indexed
// from 0, hence the many drive - 1.
std::string strip_slashes(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// Prefixes the working directory to a relative name: "games/" in /home/u becomes "/home/u/games".
// When getcwd fails the name stays relative, which host_absolute_path allows for.
std::string absolute_host_dir(const char* dir) {
    std::string s = dir;
    if (s.empty() || s[0] != '/') {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) s = std::string(buf) + "/" + s;
    }
    return strip_slashes(s);
}

// Creates each prefix in turn: "/a/b" makes "/a", then "/a/b"; the empty prefix before the leading
// slash is skipped. EEXIST is accepted even if the thing there is a file, so check_root still
// tests the result with stat.
int mkdir_p(const std::string& path) {
    std::string cur;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        cur = path.substr(0, j);
        if (!cur.empty() && mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        i = j + 1;
    }
    return 0;
}

int drive_index(char letter) {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

bool ieq(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// A name as DOS compared it: a trailing '.' is an empty extension, so "FOO."
// and "FOO" name the same file (names of dots only stay as they are).
std::string dos_form(const std::string& n) {
    if (n.size() > 1 && n.back() == '.' && n.find_first_not_of('.') != std::string::npos)
        return n.substr(0, n.size() - 1);
    return n;
}

// Looks `name` up in host directory `dir` without regard to case (and to a
// trailing '.', as DOS and the wildcard rules do). Returns 0
// with *found set to the spelling on the host (the exact spelling wins, else
// the first in name order), ENOENT when there is none, or another errno.
__attribute__((noinline)) int match_component(const std::string& dir, const std::string& name,
                                              std::string* found) {
    std::string p = dir + "/" + name;
    struct stat st;
    // lstat does not follow the link, so a dangling symbolic link still counts as a match.
    if (lstat(p.c_str(), &st) == 0) {
        *found = name;
        return 0;
    }
    if (errno != ENOENT) return errno;
    bool listed = false;
    if (const std::vector<std::string>* hits = host_detail::dir_listing_lookup(dir, name, &listed)) {
        *found = hits->front();
        return 0;
    }
    if (listed) return ENOENT;
    DIR* dp = opendir(dir.c_str());
    if (!dp) return errno;
    std::vector<std::string> hits;
    while (struct dirent* e = readdir(dp)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (ieq(dos_form(n), dos_form(name))) hits.push_back(n);
    }
    closedir(dp);
    if (hits.empty()) return ENOENT;
    // readdir gives no fixed order; sorting makes the choice between, say, "Foo" and "foo"
    // repeatable: "Foo" wins, since capitals sort first.
    std::sort(hits.begin(), hits.end());
    *found = hits[0];
    return 0;
}

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

bool has_wild(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

std::string join_dos(int drive, const std::vector<std::string>& comps) {
    std::string s;
    s += static_cast<char>('A' + drive - 1);
    s += ":\\";
    for (size_t i = 0; i < comps.size(); ++i) {
        if (i) s += "\\";
        s += comps[i];
    }
    return s;
}

}  // namespace

namespace host_detail {

HostState g;

void ensure_init() {
    if (!g.inited) host_init();
}

namespace {

// An image drive: the image opened (again when the file changed since), or
// the code of the last failed attempt while the file stays as it was.
int check_image(Drive& d, const struct stat& st) {
    // Set before the open is tried, so a drive whose image cannot be opened still counts as an
    // image drive, and write_check refuses writes to it.
    d.image_drive = true;
    if (d.image && image_current(*d.image, st)) return DOS_OK;
    d.image.reset();
    const struct stat& f = d.image_failed;
    // Same device, inode, size and modification time as at the last failure: the stored code is
    // returned without another open. A change in one of them leads to a new attempt.
    if (d.image_error && f.st_dev == st.st_dev && f.st_ino == st.st_ino && f.st_size == st.st_size &&
        f.st_mtim.tv_sec == st.st_mtim.tv_sec && f.st_mtim.tv_nsec == st.st_mtim.tv_nsec)
        return d.image_error;
    std::string problem;
    d.image_error = image_open(d.root, st, &d.image, &problem);
    d.image_problem = problem;
    d.image_failed = st;
    if (d.image_error) d.image.reset();
    return d.image_error;
}

}  // namespace

// The DOS code of a drive whose root cannot be used.
int check_root(Drive& d) {
    if (!d.mapped) return DOS_INVALID_DRIVE;
    if (d.create_on_use) mkdir_p(d.root);
    struct stat st;
    if (stat(d.root.c_str(), &st) != 0) {
        d.image.reset();
        return DOS_DRIVE_NOT_READY;
    }
    if (S_ISREG(st.st_mode)) return check_image(d, st);
    d.image_drive = false;
    d.image.reset();
    if (!S_ISDIR(st.st_mode)) return DOS_DRIVE_NOT_READY;
    // Finding names needs read permission for opendir and search permission for lstat, so a
    // directory lacking one of them is reported as not ready.
    if (access(d.root.c_str(), R_OK | X_OK) != 0) return DOS_DRIVE_NOT_READY;
    return DOS_OK;
}

std::string join_host(const Drive& d, const std::vector<std::string>& comps) {
    std::string s = d.root;
    for (const auto& c : comps) {
        if (s != "/") s += "/";
        s += c;
    }
    return s;
}

// Resolves a DOS path into drive and host components. When `last_may_miss`
// is false, every component must exist. Wildcards are refused in directory
// components only.
int resolve(const char* dos_path, HostPath* out, std::vector<std::string>* comps_out) {
    ensure_init();
    std::string p = dos_path ? dos_path : "";
    if (p.empty()) return DOS_PATH_NOT_FOUND;
    int drive;
    size_t pos = 0;
    if (p.size() >= 2 && p[1] == ':') {
        int idx = drive_index(p[0]);
        if (idx < 0) return DOS_INVALID_DRIVE;
        drive = idx + 1;
        pos = 2;
    } else {
        drive = g.current;
    }
    Drive& d = g.drives[drive - 1];
    int rc = check_root(d);
    if (rc) return rc;
    // comps holds host spellings from the drive root down. On C with cwd {games}, "..\FOO.TXT"
    // starts at {games}, drops to {} and, if the disk has foo.txt, ends as {foo.txt} with out->dos
    // "C:\foo.txt".
    std::vector<std::string> comps;
    if (pos < p.size() && is_sep(p[pos])) {
        ++pos;
    } else {
        // A letter without a backslash, as in "D:FOO", starts from that drive's own cwd, not from
        // its root.
        comps = d.cwd;
    }
    // split the rest
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = pos; i < p.size(); ++i) {
        if (is_sep(p[i])) {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += p[i];
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    // Stays true when there are no parts to look up, even if the directory in cwd has since been
    // removed; host_change_dir tests the directory itself.
    bool exists = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        if (part == ".") continue;
        if (part == "..") {
            if (comps.empty()) return DOS_PATH_NOT_FOUND;
            comps.pop_back();
            continue;
        }
        // A pattern in the last part is let through; when no name is spelt that way it comes back
        // as the final component with exists false.
        if (!last && has_wild(part)) return DOS_PATH_NOT_FOUND;
        if (d.image) {
            const ImageDir* listing = nullptr;
            int e = image_dir(*d.image, comps, &listing);
            if (e) return e;
            const ImageEntry* hit = image_find(*listing, part);
            if (hit == nullptr) {
                if (!last) return DOS_PATH_NOT_FOUND;
                exists = false;
                comps.push_back(part);
                continue;
            }
            comps.push_back(hit->name);
            if (!last && !hit->dir) return DOS_PATH_NOT_FOUND;
            continue;
        }
        std::string dir = join_host(d, comps);
        std::string found;
        int e = match_component(dir, part, &found);
        if (e == ENOENT) {
            if (!last) return DOS_PATH_NOT_FOUND;
            exists = false;
            // A missing last component is not an error: it keeps the caller's spelling, and
            // out->exists tells that nothing is there yet.
            comps.push_back(part);
            continue;
        }
        if (e != 0) {
            int code = host_dos_error(e);
            // A failed lookup inside a directory is a path error to the caller; other codes, such
            // as not ready, pass unchanged.
            if (code == DOS_FILE_NOT_FOUND || code == DOS_ACCESS_DENIED) code = DOS_PATH_NOT_FOUND;
            return code;
        }
        comps.push_back(found);
        if (!last) {
            struct stat st;
            std::string h = join_host(d, comps);
            if (stat(h.c_str(), &st) != 0) {
                int code = host_dos_error(errno);
                return code == DOS_DRIVE_NOT_READY ? code : DOS_PATH_NOT_FOUND;
            }
            if (!S_ISDIR(st.st_mode)) return DOS_PATH_NOT_FOUND;
        }
    }
    if (out) {
        out->drive = drive;
        out->dos = join_dos(drive, comps);
        out->host = d.image ? std::string() : join_host(d, comps);  // an image has no host path
        out->exists = exists;
        std::string run_host;
        // This comes last because the lookup needs the finished DOS name; its host path and
        // existence replace those found by the walk, on an image drive too.
        if (run_file_host(out->dos, &run_host)) {  // a working file of this run
            struct stat st;
            out->host = run_host;
            out->exists = lstat(run_host.c_str(), &st) == 0;
        }
    }
    if (comps_out) *comps_out = comps;
    return DOS_OK;
}

// Reads image_drive as the last check_root left it, so a caller needs a check or a resolve on that
// drive first. Numbers outside 1 to 26 pass as writable.
int write_check(int drive) {
    if (drive < 1 || drive > 26) return DOS_OK;
    const Drive& d = g.drives[drive - 1];
    return d.read_only || d.image_drive ? DOS_WRITE_PROTECTED : DOS_OK;
}

Image* drive_image(int drive) {
    if (drive < 1 || drive > 26) return nullptr;
    return g.drives[drive - 1].image.get();
}

// Finds the entry by listing its parent directory. The root has no parent and so no entry of its
// own; it gets a blank one marked as a directory. A missing parent is reported as a missing file.
int image_entry_at(int drive, const std::vector<std::string>& comps, ImageEntry* out) {
    Image* im = drive_image(drive);
    if (im == nullptr) return DOS_FILE_NOT_FOUND;
    if (comps.empty()) {
        *out = ImageEntry{};
        out->dir = true;
        return DOS_OK;
    }
    const ImageDir* listing = nullptr;
    const std::vector<std::string> parent(comps.begin(), comps.end() - 1);
    int rc = image_dir(*im, parent, &listing);
    if (rc) return rc == DOS_PATH_NOT_FOUND ? DOS_FILE_NOT_FOUND : rc;
    const ImageEntry* e = image_find(*listing, comps.back());
    if (e == nullptr) return DOS_FILE_NOT_FOUND;
    *out = *e;
    // out is filled even when refused is not 0, so a caller must look at the code before using the
    // entry.
    return e->refused;
}

bool host_is_dir(const std::string& host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace host_detail

using namespace host_detail;

// Rebuilds the state: drive D is the working directory, C a directory under the user's data
// directory, then BMC_DRIVES overrides single drives. verify is carried over; the current
// directories are lost.
void host_init() {
    run_files_forget(0);
    HostState fresh;
    fresh.inited = true;
    fresh.verify = g.verify;
    g = fresh;
    char buf[4096];
    Drive& d = g.drives[3];
    // Without a working directory (it was removed) there is no disc.
    d.mapped = getcwd(buf, sizeof buf) != nullptr;
    if (d.mapped) d.root = strip_slashes(buf);
    g.start_dir = d.mapped ? d.root : std::string("/");
    d.read_only = true;  // the disc is a CD-ROM
    Drive& c = g.drives[2];
    c.mapped = true;
    c.create_on_use = true;
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') {
        c.root = std::string(xdg) + "/bmc/C";
    } else {
        const char* home = getenv("HOME");
        c.root = std::string(home && *home ? home : "/tmp") + "/.local/share/bmc/C";
    }
    c.root = strip_slashes(c.root);
    if (const char* spec = getenv("BMC_DRIVES")) {
        std::string s = spec;
        size_t i = 0;
        // i passes s.size() after the last item, which ends the loop. With "C=/data;E=/cd:ro" the
        // items are "C=/data" and "E=/cd:ro": C becomes /data, writable, and E becomes /cd,
        // read-only.
        while (i <= s.size()) {
            size_t j = s.find(';', i);
            if (j == std::string::npos) j = s.size();
            std::string item = s.substr(i, j - i);
            i = j + 1;
            if (item.size() < 2 || item[1] != '=') continue;
            int idx = drive_index(item[0]);
            if (idx < 0) continue;
            Drive& m = g.drives[idx];
            // The earlier mapping goes first, so "D=" with no directory leaves D unmapped.
            m = Drive{};
            std::string dir = item.substr(2);
            // ":ro" maps a drive read-only, ":rw" writable; without either,
            // drive D (the disc) is read-only and the others are writable
            bool ro = idx == 3, rw = false;
            if (dir.size() >= 3 && (dir.compare(dir.size() - 3, 3, ":ro") == 0 ||
                                    dir.compare(dir.size() - 3, 3, ":rw") == 0)) {
                rw = dir[dir.size() - 1] == 'w';
                ro = !rw;
                dir.resize(dir.size() - 3);
            }
            if (dir.empty()) continue;
            m.mapped = true;
            m.root = absolute_host_dir(dir.c_str());
            m.read_only = ro;
            // Remembered apart from read_only, so that host_set_read_only can leave an explicit
            // ":rw" in force.
            m.writable_on_purpose = rw;
        }
    }
    if (const char* n = getenv("BMC_DISKETTES")) {
        int v = atoi(n);
        // At most 4, since host_equipment_word keeps the count less one in two bits.
        g.diskettes = v < 0 ? 0 : (v > 4 ? 4 : v);
    }
    g.current = g.drives[3].mapped ? 4 : 3;
}

int host_set_drive(char letter, const char* host_dir) {
    ensure_init();
    int idx = drive_index(letter);
    if (idx < 0) return DOS_INVALID_DRIVE;
    run_files_forget(idx + 1);
    Drive& d = g.drives[idx];
    // Clears the old cwd, image and flags along with the root, so nothing of the former directory
    // carries over; an empty host_dir leaves the drive unmapped.
    d = Drive{};
    if (host_dir && *host_dir) {
        d.mapped = true;
        d.root = absolute_host_dir(host_dir);
    }
    return DOS_OK;
}

int host_set_read_only(char letter, bool read_only) {
    ensure_init();
    int idx = drive_index(letter);
    if (idx < 0) return DOS_INVALID_DRIVE;
    Drive& d = g.drives[idx];
    if (read_only && d.writable_on_purpose) return DOS_OK;
    d.read_only = read_only;
    return DOS_OK;
}

bool host_drive_read_only(int drive) {
    ensure_init();
    if (drive == 0) drive = g.current;
    if (drive >= 1 && drive <= 26) check_root(g.drives[drive - 1]);  // an image drive tells itself
    return write_check(drive) != DOS_OK;
}

bool host_drive_is_image(int drive) {
    ensure_init();
    if (drive == 0) drive = g.current;
    if (drive < 1 || drive > 26) return false;
    check_root(g.drives[drive - 1]);
    return g.drives[drive - 1].image_drive;
}

std::vector<std::string> host_drive_problems(int drive) {
    ensure_init();
    if (drive == 0) drive = g.current;
    if (drive < 1 || drive > 26) return {};
    Drive& d = g.drives[drive - 1];
    check_root(d);
    if (!d.image_drive) return {};
    if (!d.image) return {d.root + ": " + (d.image_problem.empty() ? "cannot be read" : d.image_problem)};
    std::vector<std::string> out;
    for (const std::string& p : image_problems(*d.image)) out.push_back(d.root + ": " + p);
    return out;
}

// The pointer belongs to the drive table and holds only until the drive's root changes, as through
// host_set_drive or host_init. Here 0 does not mean the current drive.
const char* host_drive_root(int drive) {
    ensure_init();
    if (drive < 1 || drive > 26 || !g.drives[drive - 1].mapped) return nullptr;
    return g.drives[drive - 1].root.c_str();
}

int host_drive_check(int drive) {
    ensure_init();
    if (drive == 0) drive = g.current;
    if (drive < 1 || drive > 26) return DOS_INVALID_DRIVE;
    return check_root(g.drives[drive - 1]);
}

int host_current_drive() {
    ensure_init();
    return g.current;
}

int host_set_current_drive(int drive) {
    ensure_init();
    if (drive < 1 || drive > 26 || !g.drives[drive - 1].mapped) return DOS_INVALID_DRIVE;
    g.current = drive;
    return DOS_OK;
}

// Gives the components without drive letter or leading backslash, so the root gives an empty
// string.
int host_get_current_dir(int drive, std::string* out) {
    ensure_init();
    if (drive == 0) drive = g.current;
    if (drive < 1 || drive > 26 || !g.drives[drive - 1].mapped) return DOS_INVALID_DRIVE;
    std::string s;
    for (const auto& c : g.drives[drive - 1].cwd) {
        if (!s.empty()) s += "\\";
        s += c;
    }
    if (out) *out = s;
    return DOS_OK;
}

int host_change_dir(const char* dos_path) {
    HostPath hp;
    std::vector<std::string> comps;
    int rc = resolve(dos_path, &hp, &comps);
    if (rc) return rc;
    if (!hp.exists) return DOS_PATH_NOT_FOUND;
    if (drive_image(hp.drive)) {
        ImageEntry e;
        if (image_entry_at(hp.drive, comps, &e) != 0 || !e.dir) return DOS_PATH_NOT_FOUND;
    } else if (!host_is_dir(hp.host)) {
        return DOS_PATH_NOT_FOUND;
    }
    // Only that drive's directory changes, not g.current. Storing comps keeps the host's spelling,
    // which later relative paths start from.
    g.drives[hp.drive - 1].cwd = comps;
    return DOS_OK;
}

int host_resolve(const char* dos_path, HostPath* out) {
    return resolve(dos_path, out, nullptr);
}

int host_absolute_path(const char* dos_path, std::string* out) {
    HostPath hp;
    int rc = host_resolve(dos_path, &hp);
    if (rc) return rc;
    if (drive_image(hp.drive)) return DOS_ACCESS_DENIED;  // inside an image: no host path
    std::string s = hp.host;
    // A drive root stays relative when getcwd failed while it was being set; the working directory
    // is tried again here.
    if (s.empty() || s[0] != '/') {
        char buf[4096];
        if (!getcwd(buf, sizeof buf)) return host_dos_error(errno);
        s = std::string(buf) + (std::strcmp(buf, "/") == 0 ? "" : "/") + s;
    }
    if (out) *out = s;
    return DOS_OK;
}
