// image.cpp - the host layer: a drive mapped to an image file of a disc.
//
// A drive whose mapping names a plain file instead of a directory is an image
// drive: the ISO 9660 file system in the file is read in place, without
// mounting it and without privileges. Three kinds of file are taken, told
// apart by what they hold (the name's ending is only a hint):
//   - an image of 2,048-byte sectors (".iso");
//   - a raw image of 2,352-byte sectors (".bin"): each sector holds a sync
//     pattern, a header and 2,048 bytes of data (mode 1), or a header, a
//     subheader and 2,048 bytes (mode 2, form 1);
//   - a cue sheet (".cue") naming such a raw image, whose first track must
//     be a data track starting at the image's first byte.
// The directories are read with libiso9660 (Rock Ridge names where the image
// has them, else Joliet names, else ISO 9660 names shown without their ";1"
// version and without the dot of an empty extension); the data of a file is
// read here, straight from the image at the file's sectors.
//
// Nothing an image says is trusted before it has been checked against the
// image: a directory or a file whose sectors lie past the image's end, a
// directory larger than any disc directory, a directory that contains one of
// its own ancestors (a loop), a name that is empty, "." or "..", or holds a
// '/' or '\', and names that occur twice in a directory (as a file in
// several extents, 4 GB or more, appears) are never used: such an entry is
// left out of its directory's listing or gives a DOS error when used (27,
// sector not found), and the problem is kept to be shown.
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host_internal.h"

namespace host_detail {

namespace {

constexpr uint32_t BLOCK = 2048;            // bytes of data in a sector
constexpr uint32_t RAW_SECTOR = 2352;       // a raw sector
constexpr uint64_t MAX_DIR_BYTES = 16u << 20;  // larger than any disc directory
constexpr size_t MAX_PROBLEMS = 20;

}  // namespace

struct Image {
    std::string file;       // the image as mapped (.iso, .bin or .cue)
    std::string data_file;  // the file the sectors are read from
    int fd = -1;
    dev_t dev = 0;          // the mapped file as it was opened
    ino_t ino = 0;
    off_t bytes = 0;
    struct timespec mtime {};
    uint32_t frame = BLOCK;  // bytes from one sector to the next
    uint32_t skip = 0;       // bytes before the data in a sector
    uint64_t sectors = 0;    // whole sectors in the data file
    bool xa = false;         // the volume says its records carry XA attributes
    iso9660_t* iso = nullptr;
    std::map<std::string, ImageDir> dirs;  // by the components' names, joined with '\'
    std::vector<std::string> problems;

    ~Image() {
        if (iso) iso9660_close(iso);
        if (fd >= 0) close(fd);
    }
};

namespace {

// libcdio reports through a handler that, by default, writes to the terminal
// and ends the program on an error: here a report is kept as the problem of
// the image being read, and the reader's own result is what counts.
Image* reporting = nullptr;

void note(Image& im, const std::string& what) {
    if (im.problems.size() < MAX_PROBLEMS &&
        std::find(im.problems.begin(), im.problems.end(), what) == im.problems.end())
        im.problems.push_back(what);
}

void cdio_report(cdio_log_level_t level, const char* message) {
    if (level < CDIO_LOG_WARN || reporting == nullptr || message == nullptr) return;
    note(*reporting, message);
}

// Runs the library while its reports go to `im`.
struct Reporting {
    Image* before;
    explicit Reporting(Image* im) : before(reporting) {
        static const bool installed = (cdio_log_set_handler(cdio_report), true);
        (void)installed;
        reporting = im;
    }
    ~Reporting() { reporting = before; }
    Reporting(const Reporting&) = delete;
    Reporting& operator=(const Reporting&) = delete;
};

bool ends_with_ci(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

bool read_exact(int fd, uint64_t at, void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(at + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// The sector layout of the data file: true when sector 16 holds a volume
// descriptor ("\1CD001") at the place a layout puts it.
bool find_layout(Image& im) {
    static const unsigned char sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    unsigned char s[RAW_SECTOR];
    if (read_exact(im.fd, 16ull * BLOCK, s, 6) && std::memcmp(s + 1, "CD001", 5) == 0) {
        im.frame = BLOCK;
        im.skip = 0;
        return true;
    }
    if (!read_exact(im.fd, 16ull * RAW_SECTOR, s, RAW_SECTOR)) return false;
    if (std::memcmp(s, sync, sizeof sync) != 0) return false;
    const uint32_t skip = s[15] == 1 ? 16u : (s[15] == 2 ? 24u : 0u);
    if (skip == 0 || std::memcmp(s + skip + 1, "CD001", 5) != 0) return false;
    im.frame = RAW_SECTOR;
    im.skip = skip;
    return true;
}

// A cue sheet: the raw image its first FILE line names, beside the sheet,
// which must begin with the first track, a data track, at its first sector.
// (Read here: the cue reader of libcdio takes the image's name from the
// sheet's own name instead of from its FILE line.)
int read_cue(Image& im, std::string* problem) {
    auto refuse = [&](const std::string& why) {
        *problem = why;
        return DOS_UNKNOWN_MEDIA;
    };
    FILE* f = std::fopen(im.file.c_str(), "rbe");
    if (f == nullptr) return refuse(std::string("the cue sheet cannot be read: ") + std::strerror(errno));
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
    std::fclose(f);
    std::string file, mode, index;
    size_t at = 0;
    while (at < text.size() && (file.empty() || mode.empty() || index.empty())) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::vector<std::string> words;
        for (size_t w = 0; w < line.size();) {
            const size_t b2 = line.find_first_not_of(" \t", w);
            if (b2 == std::string::npos) break;
            const size_t e2 = line[b2] == '"' ? line.find('"', b2 + 1) : line.find_first_of(" \t", b2);
            if (e2 == std::string::npos) {
                words.push_back(line.substr(b2));
                break;
            }
            words.push_back(line.substr(b2, e2 - b2 + (line[b2] == '"')));
            w = e2 + 1;
        }
        if (words[0] == "FILE" && file.empty()) {
            if (words.size() < 2) return refuse("a FILE line of the cue sheet names no file");
            file = words[1];
            if (file[0] == '"') {
                if (file.size() < 2 || file.back() != '"')
                    return refuse("a FILE line of the cue sheet has no closing quote");
                file = file.substr(1, file.size() - 2);
            }
            if (file.empty()) return refuse("a FILE line of the cue sheet names no file");
        } else if (words[0] == "TRACK" && mode.empty()) {
            if (file.empty()) return refuse("the cue sheet has a TRACK before its FILE");
            mode = words.size() > 2 ? words[2] : "?";
        } else if (words[0] == "INDEX" && index.empty() && !mode.empty() && words.size() > 2 &&
                   words[1] == "01") {
            index = words[2];
        }
    }
    if (file.empty() || mode.empty()) return refuse("not a cue sheet that names an image file and its track");
    if (mode != "MODE1/2352" && mode != "MODE2/2352" && mode != "MODE1/2048")
        return refuse("the first track of the cue sheet is not a data track (" + mode + ")");
    if (index != "00:00:00") return refuse("the data track does not begin at the start of the image file");
    // the image beside the sheet, as the sheets of disc images name it
    if (file == "." || file == ".." || file.find_first_of("/\\") != std::string::npos)
        return refuse("the cue sheet names " + file + ", not a file beside it");
    const size_t slash = im.file.rfind('/');
    im.data_file = (slash == std::string::npos ? std::string() : im.file.substr(0, slash + 1)) + file;
    return DOS_OK;
}

// A name as it is shown: the ISO 9660 version (";1") and the dot of an
// empty extension dropped.
std::string shown_name(const char* lib_name) {
    std::string n = lib_name;
    const size_t semi = n.rfind(';');
    if (semi != std::string::npos && semi + 1 < n.size() &&
        n.find_first_not_of("0123456789", semi + 1) == std::string::npos)
        n.resize(semi);
    if (n.size() > 1 && n.back() == '.' && n.find_first_not_of('.') != std::string::npos)
        n.pop_back();
    return n;
}

// Whether a name can stand as a DOS path component.
bool usable_name(const std::string& n) {
    return !n.empty() && n != "." && n != ".." && n.find_first_of("/\\") == std::string::npos;
}

std::string dos_join(const std::vector<std::string>& comps, size_t count) {
    std::string s = "\\";
    for (size_t i = 0; i < count; ++i) {
        if (i) s += "\\";
        s += comps[i];
    }
    return s;
}

time_t entry_time(const iso9660_stat_t& st) {
    struct tm tm = st.tm;
    tm.tm_isdst = -1;
    const time_t t = mktime(&tm);
    return t == static_cast<time_t>(-1) ? 0 : t;
}

// Whether sectors [lsn, lsn + bytes) lie inside the image.
bool inside(const Image& im, uint64_t lsn, uint64_t bytes) {
    const uint64_t count = (bytes + BLOCK - 1) / BLOCK;
    return lsn <= im.sectors && count <= im.sectors - lsn;
}

// Reads `count` sectors from `lsn` on into `out` (their data only).
bool read_sectors(const Image& im, uint64_t lsn, uint64_t count, std::string* out) {
    out->assign(static_cast<size_t>(count * BLOCK), '\0');
    if (im.frame == BLOCK) return read_exact(im.fd, lsn * BLOCK, out->data(), out->size());
    for (uint64_t i = 0; i < count; ++i)
        if (!read_exact(im.fd, (lsn + i) * RAW_SECTOR + im.skip, out->data() + i * BLOCK, BLOCK)) return false;
    return true;
}

// Checks the records of a directory's sectors as the directory reader will
// walk them, before it does (it trusts the lengths a record gives): every
// record lies within its sector and holds its name, and every entry of its
// system use area (Rock Ridge) lies within the record. Returns "" or what is
// wrong.
std::string check_records(const Image& im, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const auto len = static_cast<unsigned char>(bytes[at]);
        if (len == 0) {  // the rest of a sector is empty
            ++at;
            continue;
        }
        const size_t sector_end = (at / BLOCK + 1) * BLOCK;
        if (len < 34 || at + len > sector_end) return "a record of " + std::to_string(len) + " bytes at byte " + std::to_string(at);
        const auto name_len = static_cast<unsigned char>(bytes[at + 32]);
        if (name_len == 0 || 33u + name_len > len)
            return "a name of " + std::to_string(name_len) + " bytes at byte " + std::to_string(at);
        size_t su = 33 + name_len + (name_len % 2 == 0 ? 1 : 0);
        if (im.xa && su + 14 > len) return "a record without its XA attributes at byte " + std::to_string(at);
        if (im.xa) su += 14;
        // The reader walks the entries while three bytes are left, stops at
        // one shorter than three bytes, and reads each kind's fields from it.
        while (su + 3 <= len) {
            const char* e = bytes.data() + at + su;
            const auto elen = static_cast<unsigned char>(e[2]);
            if (elen < 3) break;
            const std::string sig(e, 2);
            size_t least = 4;
            if (sig == "NM" || sig == "SL") least = 5;
            if (sig == "PX") least = 36;
            if (sig == "PN") least = 20;
            if (sig == "CL" || sig == "PL") least = 12;
            if (sig == "CE") least = 28;
            if (sig == "SP") least = 7;
            if (sig == "ER") least = 8;
            if (sig == "TF" && elen >= 5) {
                const auto flags = static_cast<unsigned char>(e[4]);
                int stamps = 0;
                for (int bit = 0; bit < 7; ++bit) stamps += (flags >> bit) & 1;
                least = 5 + static_cast<size_t>(stamps) * ((flags & 0x80) ? 17 : 7);
            } else if (sig == "TF") {
                least = 5;
            }
            if (su + elen > len || elen < least)
                return "a damaged Rock Ridge entry " + sig + " at byte " + std::to_string(at);
            if (sig == "SL") {  // its components lie within it
                size_t c = 5;
                while (c + 2 <= elen) c += 2 + static_cast<unsigned char>(e[c + 1]);
                if (c != elen) return "a damaged Rock Ridge link at byte " + std::to_string(at);
            }
            if (sig == "ER") {
                const size_t text = 8u + static_cast<unsigned char>(e[4]) + static_cast<unsigned char>(e[5]) +
                                    static_cast<unsigned char>(e[6]);
                if (text > elen) return "a damaged Rock Ridge entry ER at byte " + std::to_string(at);
            }
            if (sig == "CE") {
                const uint32_t block = static_cast<uint32_t>(static_cast<unsigned char>(e[4])) |
                                       static_cast<uint32_t>(static_cast<unsigned char>(e[5])) << 8 |
                                       static_cast<uint32_t>(static_cast<unsigned char>(e[6])) << 16 |
                                       static_cast<uint32_t>(static_cast<unsigned char>(e[7])) << 24;
                if (block >= im.sectors) return "a continuation area past the end of the image at byte " + std::to_string(at);
            }
            su += elen;
        }
        at += len;
    }
    return {};
}

// Reads the directory with library path `lib_path` into `out`: the usable
// entries in name order, the others left out or refused, with the problems
// noted. `where` is its DOS path for the messages.
int list_dir(Image& im, const std::string& lib_path, const std::string& where, uint32_t lsn, uint64_t size,
             ImageDir* out) {
    std::string bytes;
    if (!inside(im, lsn, size) || !read_sectors(im, lsn, (size + BLOCK - 1) / BLOCK, &bytes)) {
        note(im, where + ": the directory lies past the end of the image");
        return DOS_SECTOR_NOT_FOUND;
    }
    const std::string damage = check_records(im, bytes);
    if (!damage.empty()) {
        note(im, where + ": a damaged directory (" + damage + ")");
        return DOS_SECTOR_NOT_FOUND;
    }
    Reporting r(&im);
    CdioList_t* list = iso9660_ifs_readdir(im.iso, lib_path.c_str());
    if (list == nullptr) {
        note(im, where + ": the directory cannot be read");
        return DOS_SECTOR_NOT_FOUND;
    }
    std::map<std::string, int> seen;
    for (CdioListNode_t* n = _cdio_list_begin(list); n != nullptr; n = _cdio_list_node_next(n)) {
        const auto* st = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(n));
        if (st == nullptr) continue;
        const std::string lib = st->filename;
        if (lib == "." || lib == "..") continue;  // the directory's own two records
        ImageEntry e;
        e.lib_name = lib;
        e.name = shown_name(st->filename);
        e.dir = st->type == iso9660_stat_s::_STAT_DIR;
        e.lsn = static_cast<uint32_t>(st->lsn);
        e.size = st->size;
        e.mtime = entry_time(*st);
        const std::string at = where == "\\" ? "\\" + e.name : where + "\\" + e.name;
        if (!usable_name(e.name)) {
            note(im, where + ": an entry named \"" + e.name + "\" is not a usable name");
            continue;
        }
        if (!inside(im, e.lsn, e.size)) {
            note(im, at + " lies past the end of the image");
            e.refused = DOS_SECTOR_NOT_FOUND;
        } else if (e.dir && e.size > MAX_DIR_BYTES) {
            note(im, at + ": a directory of " + std::to_string(e.size) + " bytes");
            e.refused = DOS_SECTOR_NOT_FOUND;
        } else if (e.dir && std::find(out->chain.begin(), out->chain.end(), e.lsn) != out->chain.end()) {
            note(im, at + " is a directory loop (it leads back to a directory above it)");
            e.refused = DOS_SECTOR_NOT_FOUND;
        }
        ++seen[dir_name_key(e.name)];
        out->entries.push_back(e);
    }
    iso9660_filelist_free(list);
    for (ImageEntry& e : out->entries)
        if (seen[dir_name_key(e.name)] > 1 && e.refused == 0) {
            note(im, (where == "\\" ? "\\" : where + "\\") + e.name +
                         " occurs more than once (a file of 4 GB or more in several extents, or a damaged directory)");
            e.refused = DOS_SECTOR_NOT_FOUND;
        }
    std::stable_sort(out->entries.begin(), out->entries.end(),
                     [](const ImageEntry& a, const ImageEntry& b) { return a.name < b.name; });
    return DOS_OK;
}

// The root directory of `im`, when it lies inside the image and its records
// can be read.
bool root_usable(Image& im, uint32_t* lsn, uint64_t* size) {
    iso9660_stat_t* root = iso9660_ifs_stat(im.iso, "/");
    bool ok = root != nullptr && inside(im, static_cast<uint32_t>(root->lsn), root->size) && root->size <= MAX_DIR_BYTES;
    if (ok) {
        *lsn = static_cast<uint32_t>(root->lsn);
        *size = root->size;
        std::string bytes;
        ok = read_sectors(im, static_cast<uint32_t>(root->lsn), (root->size + BLOCK - 1) / BLOCK, &bytes) && check_records(im, bytes).empty();
    }
    if (root != nullptr) iso9660_stat_free(root);
    return ok;
}

// Whether the entries of the root directory carry Rock Ridge names.
bool root_has_rock_ridge(Image& im) {
    uint32_t lsn = 0;
    uint64_t size = 0;
    if (!root_usable(im, &lsn, &size)) return false;
    CdioList_t* list = iso9660_ifs_readdir(im.iso, "/");
    if (list == nullptr) return false;
    bool rr = false;
    for (CdioListNode_t* n = _cdio_list_begin(list); n != nullptr && !rr; n = _cdio_list_node_next(n)) {
        const auto* st = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(n));
        rr = st != nullptr && st->rr.b3_rock == yep;
    }
    iso9660_filelist_free(list);
    return rr;
}

}  // namespace

int image_open(const std::string& file, const struct stat& st, std::shared_ptr<Image>* out,
               std::string* problem) {
    auto im = std::make_shared<Image>();
    im->file = file;
    im->dev = st.st_dev;
    im->ino = st.st_ino;
    im->bytes = st.st_size;
    im->mtime = st.st_mtim;
    im->data_file = file;
    if (ends_with_ci(file, ".cue")) {
        const int rc = read_cue(*im, problem);
        if (rc) return rc;
    }
    im->fd = open(im->data_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (im->fd < 0) {
        *problem = im->data_file + ": " + std::strerror(errno);
        return DOS_DRIVE_NOT_READY;
    }
    struct stat ds;
    if (fstat(im->fd, &ds) != 0 || !S_ISREG(ds.st_mode)) {
        *problem = im->data_file + ": not a plain file";
        return DOS_DRIVE_NOT_READY;
    }
    if (!find_layout(*im)) {
        *problem = "not an ISO 9660 image (no volume descriptor at sector 16)";
        return DOS_UNKNOWN_MEDIA;
    }
    // a sector counts when its data is whole
    const uint64_t length = static_cast<uint64_t>(ds.st_size);
    im->sectors = length < im->skip + BLOCK ? 0 : (length - im->skip - BLOCK) / im->frame + 1;
    {
        // as the directory reader tells XA records: the mark in the primary volume descriptor
        std::string pvd;
        im->xa = read_sectors(*im, 16, 1, &pvd) && pvd.compare(1024, 8, "CD-XA001") == 0;
    }
    {
        Reporting r(im.get());
        // Rock Ridge names are read from the primary tree; without them the
        // Joliet tree is taken where there is one.
        auto open_with = [&](iso_extension_mask_t mask) {
            return im->frame == BLOCK ? iso9660_open_ext(im->data_file.c_str(), mask)
                                      : iso9660_open_fuzzy_ext(im->data_file.c_str(), mask, 32);
        };
        // (The library's own test for Rock Ridge walks every directory
        // unchecked: the root's entries are looked at instead, once the root
        // is known to lie inside the image.)
        im->iso = open_with(ISO_EXTENSION_ROCK_RIDGE);
        if (im->iso != nullptr && !root_has_rock_ridge(*im)) {
            iso9660_close(im->iso);
            im->iso = open_with(static_cast<iso_extension_mask_t>(ISO_EXTENSION_ALL & ~ISO_EXTENSION_ROCK_RIDGE));
        }
    }
    if (im->iso == nullptr) {
        *problem = "not an ISO 9660 image that can be read (damaged volume descriptor)";
        return DOS_UNKNOWN_MEDIA;
    }
    iso9660_pvd_t pvd;
    if (!iso9660_ifs_read_pvd(im->iso, &pvd)) {
        *problem = "the primary volume descriptor cannot be read";
        return DOS_UNKNOWN_MEDIA;
    }
    uint32_t root_lsn = 0;
    uint64_t root_size = 0;
    if (!root_usable(*im, &root_lsn, &root_size)) {
        *problem = "the root directory lies outside the image (a damaged or cut image)";
        return DOS_UNKNOWN_MEDIA;
    }
    ImageDir top;
    top.lib_path = "/";
    top.chain.push_back(root_lsn);
    const int rc = list_dir(*im, "/", "\\", root_lsn, root_size, &top);
    if (rc) {
        *problem = "the root directory cannot be read (a damaged or cut image)";
        return DOS_UNKNOWN_MEDIA;
    }
    im->dirs.emplace("", std::move(top));
    *out = std::move(im);
    return DOS_OK;
}

bool image_current(const Image& im, const struct stat& st) {
    return im.dev == st.st_dev && im.ino == st.st_ino && im.bytes == st.st_size &&
           im.mtime.tv_sec == st.st_mtim.tv_sec && im.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

bool image_same(const Image& a, const Image& b) {
    return a.dev == b.dev && a.ino == b.ino;
}

int image_dir(Image& im, const std::vector<std::string>& comps, const ImageDir** out) {
    std::string key;
    const ImageDir* dir = &im.dirs.at("");
    for (size_t i = 0; i < comps.size(); ++i) {
        if (i) key += "\\";
        key += comps[i];
        auto it = im.dirs.find(key);
        if (it == im.dirs.end()) {
            const ImageEntry* e = image_find(*dir, comps[i]);
            if (e == nullptr || !e->dir) return DOS_PATH_NOT_FOUND;
            if (e->refused) return e->refused;
            ImageDir next;
            next.lib_path = (dir->lib_path == "/" ? "/" : dir->lib_path + "/") + e->lib_name;
            next.chain = dir->chain;
            next.chain.push_back(e->lsn);
            const int rc = list_dir(im, next.lib_path, dos_join(comps, i + 1), e->lsn, e->size, &next);
            if (rc) return rc;
            it = im.dirs.emplace(key, std::move(next)).first;
        }
        dir = &it->second;
    }
    *out = dir;
    return DOS_OK;
}

const ImageEntry* image_find(const ImageDir& d, const std::string& name) {
    const ImageEntry* first = nullptr;
    const std::string key = dir_name_key(name);
    for (const ImageEntry& e : d.entries) {
        if (e.name == name) return &e;
        if (first == nullptr && dir_name_key(e.name) == key) first = &e;
    }
    return first;
}

int image_read(const Image& im, const ImageEntry& e, uint64_t offset, void* buf, size_t n,
               size_t* got) {
    *got = 0;
    if (e.refused) return e.refused;
    if (offset >= e.size || n == 0) return DOS_OK;
    if (n > e.size - offset) n = static_cast<size_t>(e.size - offset);
    char* p = static_cast<char*>(buf);
    const uint64_t start = static_cast<uint64_t>(e.lsn) * BLOCK + offset;  // in data bytes
    if (im.frame == BLOCK) {
        size_t done = 0;
        while (done < n) {
            ssize_t r = pread(im.fd, p + done, n - done, static_cast<off_t>(start + done));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return host_dos_error(errno);
            if (r == 0) break;
            done += static_cast<size_t>(r);
        }
        *got = done;
        return done == n ? DOS_OK : DOS_SECTOR_NOT_FOUND;
    }
    // Raw sectors: the data of up to 32 sectors at a time, read in one go.
    constexpr size_t RUN = 32;
    std::vector<unsigned char> raw(RUN * RAW_SECTOR);
    size_t done = 0;
    while (done < n) {
        const uint64_t at = start + done;
        const uint64_t sector = at / BLOCK;
        const size_t within = static_cast<size_t>(at % BLOCK);
        const size_t want_sectors = std::min<size_t>(RUN, (within + (n - done) + BLOCK - 1) / BLOCK);
        const size_t bytes = (want_sectors - 1) * RAW_SECTOR + im.skip + BLOCK;
        if (!read_exact(im.fd, sector * RAW_SECTOR, raw.data(), bytes)) {
            *got = done;
            return DOS_SECTOR_NOT_FOUND;
        }
        for (size_t s = 0; s < want_sectors && done < n; ++s) {
            const size_t from = s == 0 ? within : 0;
            const size_t take = std::min<size_t>(BLOCK - from, n - done);
            std::memcpy(p + done, raw.data() + s * RAW_SECTOR + im.skip + from, take);
            done += take;
        }
    }
    *got = done;
    return DOS_OK;
}

namespace {

// A stream's place in an image file.
struct ImageCookie {
    std::shared_ptr<Image> image;
    ImageEntry entry;
    uint64_t pos = 0;
};

ssize_t cookie_read(void* c, char* buf, size_t n) {
    auto* k = static_cast<ImageCookie*>(c);
    size_t got = 0;
    const int rc = image_read(*k->image, k->entry, k->pos, buf, n, &got);
    k->pos += got;
    if (rc != DOS_OK && got == 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(got);
}

int cookie_seek(void* c, off64_t* offset, int whence) {
    auto* k = static_cast<ImageCookie*>(c);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<int64_t>(k->pos);
    else if (whence == SEEK_END)
        base = static_cast<int64_t>(k->entry.size);
    else if (whence != SEEK_SET)
        return -1;
    const int64_t to = base + *offset;
    if (to < 0) {
        errno = EINVAL;
        return -1;
    }
    k->pos = static_cast<uint64_t>(to);
    *offset = to;
    return 0;
}

int cookie_close(void* c) {
    delete static_cast<ImageCookie*>(c);
    return 0;
}

}  // namespace

FILE* image_stream(const std::shared_ptr<Image>& im, const ImageEntry& e) {
    auto* k = new ImageCookie{im, e, 0};
    cookie_io_functions_t io{cookie_read, nullptr, cookie_seek, cookie_close};
    FILE* fp = fopencookie(k, "r", io);
    if (fp == nullptr) delete k;
    return fp;
}

const std::vector<std::string>& image_problems(const Image& im) {
    return im.problems;
}

const std::string& image_file(const Image& im) {
    return im.file;
}

}  // namespace host_detail
