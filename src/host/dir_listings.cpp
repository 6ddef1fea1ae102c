// dir_listings.cpp - the host layer: listings of directories in which names
// were looked up without regard to case, kept up to date by the kernel's
// change notices (inotify).
//
// A DOS name that does not exist with the exact spelling asked for must be
// looked for among all the names of its directory; without a listing that is
// a read of the whole directory for every name that is new, which makes
// filling a directory of n files cost n * n / 2 entries read.  A listing is
// kept only for a directory on a local file system (where the notices report
// every change, also those of other programs), and only while a watch on it
// is in place: the notices queued before a listing is used are applied to it
// first, so it is never older than the directory.  A notice queue that
// overflowed, a directory removed, moved or replaced by another drops the
// listing, and the next lookup reads the directory again.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host_internal.h"

namespace host_detail {
namespace {

// Directories listed at once at most; beyond it every listing is dropped.
constexpr size_t MAX_LISTINGS = 16;

struct Listing {
    dev_t dev = 0;
    ino_t ino = 0;
    int wd = -1;
    // The names by their DOS form in upper case; each list in name order.
    std::unordered_map<std::string, std::vector<std::string>> names;
};

struct Listings {
    int fd = -1;
    pid_t owner = 0;  // a child made by fork makes its own
    std::map<std::string, Listing> by_dir;
    std::unordered_map<int, std::string> dir_of_watch;
};

Listings& state() {
    static Listings s;
    return s;
}

void add_name(Listing& l, const std::string& name) {
    std::vector<std::string>& v = l.names[dir_name_key(name)];
    const auto at = std::lower_bound(v.begin(), v.end(), name);
    if (at == v.end() || *at != name) v.insert(at, name);
}

void remove_name(Listing& l, const std::string& name) {
    const auto it = l.names.find(dir_name_key(name));
    if (it == l.names.end()) return;
    std::vector<std::string>& v = it->second;
    v.erase(std::remove(v.begin(), v.end(), name), v.end());
    if (v.empty()) l.names.erase(it);
}

void drop(Listings& s, const std::string& dir, bool remove_watch) {
    const auto it = s.by_dir.find(dir);
    if (it == s.by_dir.end()) return;
    if (remove_watch) inotify_rm_watch(s.fd, it->second.wd);
    s.dir_of_watch.erase(it->second.wd);
    s.by_dir.erase(it);
}

void drop_all(Listings& s) {
    for (auto& [dir, l] : s.by_dir) inotify_rm_watch(s.fd, l.wd);
    s.by_dir.clear();
    s.dir_of_watch.clear();
}

// Applies every notice queued so far.
void apply_notices(Listings& s) {
    alignas(struct inotify_event) char buf[16384];
    for (;;) {
        const ssize_t n = read(s.fd, buf, sizeof buf);
        if (n <= 0) return;  // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                drop_all(s);
                continue;
            }
            const auto w = s.dir_of_watch.find(e->wd);
            if (w == s.dir_of_watch.end()) continue;
            const std::string dir = w->second;
            Listing& l = s.by_dir[dir];
            if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                drop(s, dir, (e->mask & IN_IGNORED) == 0);
            } else if (e->len > 0 && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
                add_name(l, e->name);
            } else if (e->len > 0 && (e->mask & (IN_DELETE | IN_MOVED_FROM))) {
                remove_name(l, e->name);
            }
        }
    }
}

// File systems whose change notices report every change to a directory.
bool local_file_system(const std::string& dir) {
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // xfs
        case 0x9123683EUL:  // btrfs
        case 0x01021994UL:  // tmpfs
        case 0x794C7630UL:  // overlayfs
        case 0xF2F52010UL:  // f2fs
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string dir_name_key(const std::string& name) {
    std::string k = name;
    // As DOS compared names: a trailing '.' is an empty extension.
    if (k.size() > 1 && k.back() == '.' && k.find_first_not_of('.') != std::string::npos) k.pop_back();
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return k;
}

const std::vector<std::string>* dir_listing_lookup(const std::string& dir, const std::string& name,
                                                   bool* listed) {
    *listed = false;
    Listings& s = state();
    if (s.owner != getpid()) {
        if (s.fd >= 0) close(s.fd);  // the parent's: its notices are not ours to read
        s.by_dir.clear();
        s.dir_of_watch.clear();
        s.owner = getpid();
        s.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    if (s.fd < 0) return nullptr;
    apply_notices(s);

    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto it = s.by_dir.find(dir);
    if (it != s.by_dir.end() && (it->second.dev != st.st_dev || it->second.ino != st.st_ino)) {
        drop(s, dir, true);  // another directory there now
        it = s.by_dir.end();
    }
    if (it == s.by_dir.end()) {
        if (!local_file_system(dir)) return nullptr;
        if (s.by_dir.size() >= MAX_LISTINGS) drop_all(s);
        // The watch first, so that a change made while the directory is read
        // is applied afterwards.
        const int wd = inotify_add_watch(s.fd, dir.c_str(),
                                         IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                             IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (wd < 0) return nullptr;
        if (s.dir_of_watch.count(wd) != 0) return nullptr;  // the same directory by another path
        DIR* dp = opendir(dir.c_str());
        if (dp == nullptr) {
            inotify_rm_watch(s.fd, wd);
            return nullptr;
        }
        Listing l;
        l.dev = st.st_dev;
        l.ino = st.st_ino;
        l.wd = wd;
        while (struct dirent* e = readdir(dp)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") add_name(l, n);
        }
        closedir(dp);
        // The same inode under another name by now: not listed.
        struct stat again;
        if (stat(dir.c_str(), &again) != 0 || again.st_ino != st.st_ino || again.st_dev != st.st_dev) {
            inotify_rm_watch(s.fd, wd);
            return nullptr;
        }
        s.dir_of_watch[wd] = dir;
        it = s.by_dir.emplace(dir, std::move(l)).first;
        apply_notices(s);
        it = s.by_dir.find(dir);
        if (it == s.by_dir.end()) return nullptr;
    }
    *listed = true;
    const auto hit = it->second.names.find(dir_name_key(name));
    return hit == it->second.names.end() ? nullptr : &hit->second;
}

}  // namespace host_detail
