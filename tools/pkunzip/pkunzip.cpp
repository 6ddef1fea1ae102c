// pkunzip: the archive extractor the copy dialog runs to list and unpack ZIP
// archives.
//
//   pkunzip -v ARCHIVE   verbose listing of the archive's files on stdout
//   pkunzip -d ARCHIVE   extract into the current directory, re-creating the
//                        archive's directories
//
// Listing layout (0-based columns): a separator line with "----" in columns
// 62-65 stands before and after the table; each file line holds a flag in
// column 59 ('V' = volume label, restorable to a floppy disk only, else a
// blank) and the file name from column 62 to the end of the line, with '\'
// between directories.  Directory entries are not listed.
//
// Extraction never writes outside the current directory: absolute names,
// names with a drive, and names with a ".." component are refused before
// anything is written; existing files are never overwritten, and symbolic
// links already in the tree are not followed. Names are DOS names: a name
// with a control character (as stored: a byte below 20h or 7Fh), with a
// character DOS does not allow in a name (" * + , : ; < = > ? [ ] |) or
// naming a DOS device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CLOCK$, with
// any extension) is refused, and so is an archive holding one directory
// spelled in two ways (Docs and DOCS are one name on DOS); an entry that
// meets an existing file or directory spelled otherwise meets that one.  An archive whose entries
// would land on one another (the same name twice, case aside, or a file that
// another entry needs as a directory) is refused before anything is written.
// A link stored in an archive is written as a plain file holding its target.
// A file that fails while it is written (disk full, damaged data) is removed
// again, so that no incomplete file is left looking like a good one.
//
// On failure the last output line begins with "PKUNZIP: ".  Exit codes:
//   0 success, 1 usage, 2 archive cannot be opened or read,
//   3 an entry name is refused, 4 a file to extract exists already,
//   5 a file or directory cannot be written (disk full, permissions), or
//     the output itself could not be written whole,
//   6 an entry's data is damaged (CRC or decompression error).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "pkunzip.h"

namespace {

constexpr int EXIT_OK = PKUNZIP_OK;
constexpr int EXIT_ARCHIVE = PKUNZIP_ARCHIVE;
constexpr int EXIT_BAD_NAME = PKUNZIP_BAD_NAME;
constexpr int EXIT_EXISTS = PKUNZIP_EXISTS;
constexpr int EXIT_WRITE = PKUNZIP_WRITE;
constexpr int EXIT_DAMAGED = PKUNZIP_DAMAGED;

constexpr zip_uint32_t DOS_ATTR_VOLUME = 0x08;
constexpr zip_uint32_t DOS_ATTR_DIRECTORY = 0x10;

// Writes the failure line; control characters of names in it become '?' so
// that it stays one line, the last of the output.
int fail(int code, const std::string& message) {
    std::string line = message;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    std::printf("PKUNZIP: %s\n", line.c_str());
    std::fflush(stdout);
    return code;
}

// The archive as messages name it: its file name alone, so that the line
// stays short enough for a one-line box (the directory is the caller's).
std::string str(const char* path) {
    std::string s = path;
    size_t cut = s.find_last_of('/');
    return cut == std::string::npos || cut + 1 == s.size() ? s : s.substr(cut + 1);
}

struct Entry {
    zip_uint64_t index;
    std::string name;  // '/' separated, as text (CP437 names read as UTF-8)
    std::string raw;   // the bytes stored
    bool directory;
    bool volume;
    zip_stat_t st;
};

bool is_volume_label(zip_t* za, zip_uint64_t i) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(za, i, 0, &opsys, &attr) != 0) return false;
    return opsys == ZIP_OPSYS_DOS && (attr & DOS_ATTR_VOLUME) != 0 &&
           (attr & DOS_ATTR_DIRECTORY) == 0;
}

// Splits a stored name into components; false when the name could reach
// outside the current directory (absolute, drive, "..", empty component in
// the middle) or holds control characters.
bool split_safe(const std::string& name, std::vector<std::string>& parts) {
    parts.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::string cur;
    for (size_t i = 0; i <= name.size(); ++i) {
        char c = i < name.size() ? name[i] : '/';
        if (c == '/' || c == '\\') {
            if (cur.empty()) {
                if (i == name.size()) break;  // the trailing '/' of a directory
                return false;
            }
            if (cur == "..") return false;
            if (cur != ".") parts.push_back(cur);
            cur.clear();
        } else {
            if (static_cast<unsigned char>(c) < 0x20 || c == ':') return false;
            cur += c;
        }
    }
    return !parts.empty();
}

// A control character among the bytes stored: the text form shows such a
// byte of a CP437 name as a picture (01h as a face), which no DOS name held.
bool has_control(const std::string& raw) {
    return std::any_of(raw.begin(), raw.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// A name DOS does not allow for a file or directory: one of its forbidden
// characters, or a device's name (with or without an extension).
bool dos_refuses(const std::string& part) {
    if (part.find_first_of("\"*+,:;<=>?[]|") != std::string::npos) return true;
    std::string base = part.substr(0, part.find('.'));
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* d : devices)
        if (base == d) return true;
    return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

std::string dos_name(const std::string& name) {
    std::string s = name;
    if (!s.empty() && s.back() == '/') s.pop_back();
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

bool open_archive(const char* path, zip_t*& za, std::vector<Entry>& entries, int& code) {
    // Opened without waiting (a named pipe would wait for ever for a
    // writer) and taken only when it is a plain file.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        code = fail(EXIT_ARCHIVE, "cannot open archive " + str(path) + ": " + std::strerror(errno));
        return false;
    }
    struct stat sb {};
    if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        close(fd);
        code = fail(EXIT_ARCHIVE, "cannot open archive " + str(path) + ": not a file");
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int err = 0;
    za = zip_fdopen(fd, 0, &err);  // owns fd from here on, when it succeeds
    if (za == nullptr) {
        close(fd);
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        code =
            fail(EXIT_ARCHIVE, "cannot open archive " + str(path) + ": " + zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return false;
    }
    zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        Entry e{};
        e.index = static_cast<zip_uint64_t>(i);
        if (zip_stat_index(za, e.index, 0, &e.st) != 0 || (e.st.valid & ZIP_STAT_NAME) == 0) {
            code = fail(EXIT_ARCHIVE, "cannot read the directory of " + str(path));
            zip_discard(za);
            return false;
        }
        e.name = e.st.name;
        const char* raw = zip_get_name(za, e.index, ZIP_FL_ENC_RAW);
        e.raw = raw ? raw : e.name;
        e.directory = !e.name.empty() && e.name.back() == '/';
        e.volume = !e.directory && is_volume_label(za, e.index);
        entries.push_back(e);
    }
    return true;
}

const char* method_name(zip_uint16_t m) {
    switch (m) {
        case ZIP_CM_STORE:
            return "Stored";
        case ZIP_CM_DEFLATE:
            return "Deflated";
        case ZIP_CM_DEFLATE64:
            return "Deflat64";
        case ZIP_CM_BZIP2:
            return "BZip2";
        case ZIP_CM_LZMA:
            return "LZMA";
        case ZIP_CM_XZ:
            return "XZ";
        default:
            return "Unknown";
    }
}

// Places `text` into line[col, col + width), right-aligned unless `right` is
// false; text longer than the field is cut so that no column ever moves.
void put(std::string& line, size_t col, size_t width, const std::string& text, bool right = true) {
    std::string t = text.substr(0, width);
    size_t at = right ? col + width - t.size() : col;
    line.replace(at, t.size(), t);
}

// A size in 8 columns: bytes, or kilobytes with a 'K' when too wide.
std::string number(unsigned long long v) {
    std::string s = std::to_string(v);
    if (s.size() > 8) s = std::to_string(v / 1024) + "K";
    if (s.size() > 8) s = std::to_string(v / (1024ull * 1024)) + "M";
    return s;
}

int ratio(unsigned long long size, unsigned long long comp) {
    if (size == 0 || comp >= size) return 0;
    return static_cast<int>(100 - (comp * 100) / size);
}

// The column header and the separator line, built on the same columns as
// the file lines; the separator has "----" in columns 62-65.
std::string table_line(const char* const cells[9]) {
    static const size_t col[9] = {0, 10, 19, 28, 35, 44, 50, 59, 62};
    static const size_t width[9] = {8, 8, 8, 5, 8, 5, 8, 1, 4};
    std::string line(66, ' ');
    for (int i = 0; i < 9; ++i)
        put(line, col[i], width[i], cells[i], i != 1 && i != 4 && i != 5 && i != 8);
    return line;
}

int list_archive(const char* path) {
    zip_t* za = nullptr;
    std::vector<Entry> entries;
    int code = EXIT_OK;
    if (!open_archive(path, za, entries, code)) return code;
    for (const Entry& e : entries) {
        // A name starting with "----" would read back as a separator line,
        // one with a line end or another control character as two lines.
        const bool control = has_control(e.raw);
        if (!e.directory && (control || dos_name(e.name).rfind("----", 0) == 0)) {
            zip_discard(za);
            return fail(EXIT_BAD_NAME, "entry name " + e.name + " cannot be listed");
        }
    }
    static const char* const head[9] = {"Length", "Method", "Size", "Ratio", "Date",
                                        "Time",   "CRC-32", "F",    "Name"};
    static const char* const dash[9] = {"------", "--------", "------", "-----", "--------",
                                        "-----",  "--------", "-",      "----"};
    const std::string rule = table_line(dash);
    std::printf("Archive: %s\n\n%s\n%s\n", path, table_line(head).c_str(), rule.c_str());
    unsigned long long total = 0, total_comp = 0;
    int files = 0;
    for (const Entry& e : entries) {
        if (e.directory) continue;
        unsigned long long size = e.st.size, comp = e.st.comp_size;
        char date[16] = "00-00-00", tim[16] = "00:00";
        if (e.st.valid & ZIP_STAT_MTIME) {
            struct tm tmv {};
            time_t t = e.st.mtime;
            if (localtime_r(&t, &tmv) != nullptr) {
                std::snprintf(date, sizeof date, "%02u-%02u-%02u", (tmv.tm_mon + 1) % 100u,
                              tmv.tm_mday % 100u, (tmv.tm_year % 100u + 100u) % 100u);
                std::snprintf(tim, sizeof tim, "%02u:%02u", tmv.tm_hour % 100u, tmv.tm_min % 100u);
            }
        }
        // Fixed columns, whatever the values: the flag stands in column 59
        // and the name begins in column 62.
        std::string line(62, ' ');
        put(line, 0, 8, number(size));
        put(line, 10, 8, method_name(e.st.comp_method), false);
        put(line, 19, 8, number(comp));
        put(line, 28, 5, std::to_string(ratio(size, comp)) + "%");
        put(line, 35, 8, date);
        put(line, 44, 5, tim);
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08lx", static_cast<unsigned long>(e.st.crc));
        put(line, 50, 8, crc);
        line[59] = e.volume ? 'V' : ' ';
        std::printf("%s%s\n", line.c_str(), dos_name(e.name).c_str());
        total += size;
        total_comp += comp;
        ++files;
    }
    std::string line(62, ' ');
    put(line, 0, 8, number(total));
    put(line, 19, 8, number(total_comp));
    put(line, 28, 5, std::to_string(ratio(total, total_comp)) + "%");
    std::printf("%s\n%s%d file%s\n", rule.c_str(), line.c_str(), files, files == 1 ? "" : "s");
    zip_discard(za);
    return EXIT_OK;
}

// Two spellings of one DOS name: letters compared without regard to case.
bool same_dos_name(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// The entry of directory `dirfd` that is DOS name `name`: its spelling on
// the disk (the exact one first), or "" when there is none.
std::string on_disk(int dirfd, const std::string& name) {
    struct stat sb {};
    if (fstatat(dirfd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0) return name;
    const int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) close(fd);
        return "";
    }
    std::string found;
    while (struct dirent* e = readdir(d))
        if (same_dos_name(e->d_name, name) && (found.empty() || e->d_name < found)) found = e->d_name;
    closedir(d);
    return found;
}

// Opens (creating when missing) directory `name` below `dirfd` without
// following symbolic links; one there spelled otherwise is that directory.
// -1 on failure with errno set.
int enter_dir(int dirfd, const std::string& name) {
    std::string there = on_disk(dirfd, name);
    if (there.empty()) {
        if (mkdirat(dirfd, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
        there = name;
    }
    return openat(dirfd, there.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Walks to the directory holding the last component, creating directories;
// returns its descriptor (the caller closes it) or -1.
int walk_parents(const std::vector<std::string>& parts, size_t upto, std::string& failed) {
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t k = 0; fd >= 0 && k < upto; ++k) {
        int next = enter_dir(fd, parts[k]);
        int saved = errno;
        close(fd);
        errno = saved;
        fd = next;
        if (fd < 0) failed = parts[k];
    }
    return fd;
}

// The path below the current directory that the first `upto` components
// meet on the disk (existing entries as spelled there): false when one of
// them is not there.
bool path_on_disk(const std::vector<std::string>& parts, size_t upto, std::string* path) {
    path->clear();
    for (size_t k = 0; k < upto; ++k) {
        const int fd = open(path->empty() ? "." : path->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        const std::string there = on_disk(fd, parts[k]);
        close(fd);
        if (there.empty()) return false;
        *path += (path->empty() ? "" : "/") + there;
    }
    return true;
}

bool exists_below(const std::vector<std::string>& parts) {
    std::string path;
    if (!path_on_disk(parts, parts.size(), &path)) return false;
    struct stat sb {};
    return fstatat(AT_FDCWD, path.c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(sb.st_mode);
}

int extract_entry(zip_t* za, const Entry& e, const std::vector<std::string>& parts) {
    std::string failed;
    int dir = walk_parents(parts, parts.size() - 1, failed);
    if (dir < 0) {
        return fail(EXIT_WRITE, "cannot create directory " + failed + ": " + std::strerror(errno));
    }
    const char* leaf = parts.back().c_str();
    // one there spelled otherwise is this file on DOS: never a second one
    const std::string there = on_disk(dir, parts.back());
    int out = !there.empty() ? (errno = EEXIST, -1)
                             : openat(dir, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    int open_err = errno;
    std::string shown = dos_name(e.name);
    if (out < 0) {
        close(dir);
        if (open_err == EEXIST)
            return fail(EXIT_EXISTS, "file " + shown + " exists, not overwritten");
        return fail(EXIT_WRITE, "cannot create " + shown + ": " + std::strerror(open_err));
    }
    std::printf("  Unpacking: %s\n", shown.c_str());
    int code = EXIT_OK;
    std::string why;
    zip_file_t* zf = zip_fopen_index(za, e.index, 0);
    if (zf == nullptr) {
        code = EXIT_DAMAGED;
        why = "cannot read " + shown + ": " + zip_strerror(za);
    }
    std::vector<char> buf(65536);
    while (code == EXIT_OK) {
        zip_int64_t got = zip_fread(zf, buf.data(), buf.size());
        if (got < 0) {
            code = EXIT_DAMAGED;
            why = shown + " is damaged: " + zip_error_strerror(zip_file_get_error(zf));
            break;
        }
        if (got == 0) break;
        const char* p = buf.data();
        zip_int64_t left = got;
        while (left > 0) {
            ssize_t w = write(out, p, static_cast<size_t>(left));
            if (w <= 0) {
                code = EXIT_WRITE;
                why =
                    "error writing " + shown + ": " + (w < 0 ? std::strerror(errno) : "disk full");
                break;
            }
            p += w;
            left -= w;
        }
    }
    if (zf != nullptr) zip_fclose(zf);
    if (close(out) != 0 && code == EXIT_OK) {
        code = EXIT_WRITE;
        why = "error writing " + shown + ": " + std::strerror(errno);
    }
    if (code != EXIT_OK) {
        // A partly written file would look like a good one: it goes (it is
        // our own, created above).
        if (unlinkat(dir, leaf, 0) == 0)
            why += ", not extracted";
        else
            why += ", left incomplete";
    }
    close(dir);
    return code == EXIT_OK ? code : fail(code, why);
}

// Folds a stored name's components to one key per DOS file name (case does
// not tell two DOS names apart).
std::string fold_key(const std::vector<std::string>& parts, size_t upto) {
    std::string key;
    for (size_t k = 0; k < upto; ++k) {
        if (k) key += '/';
        for (char c : parts[k])
            key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

// True when a directory the entry needs already exists as something else
// than a directory (a file, or a link, which is never followed).
bool parent_blocked(const std::vector<std::string>& parts, std::string& blocked) {
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        std::string path;
        if (!path_on_disk(parts, k + 1, &path)) return false;
        struct stat sb {};
        if (fstatat(AT_FDCWD, path.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (!S_ISDIR(sb.st_mode)) {
            blocked = path;
            return true;
        }
    }
    return false;
}

// Every entry's name and target checked before the first byte is written:
// a name outside the current directory or one DOS refuses, a file that
// exists, a parent that is no directory. EXIT_OK, or the failure told.
int check_targets(const std::vector<Entry>& entries, std::vector<std::vector<std::string>>& split) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!split_safe(entries[i].name, split[i]))
            return fail(EXIT_BAD_NAME,
                        "refusing entry " + entries[i].name + " outside the current directory");
        if (!entries[i].volume && (has_control(entries[i].raw) ||
                                   std::any_of(split[i].begin(), split[i].end(), dos_refuses)))
            return fail(EXIT_BAD_NAME, "refusing entry " + dos_name(entries[i].name) +
                                           ": not a name DOS allows");
        if (!entries[i].directory && !entries[i].volume && exists_below(split[i]))
            return fail(EXIT_EXISTS,
                        "file " + dos_name(entries[i].name) + " exists, not overwritten");
        std::string blocked;
        if (!entries[i].volume && parent_blocked(split[i], blocked))
            return fail(EXIT_EXISTS, dos_name(blocked) + " exists and is no directory");
    }
    return EXIT_OK;
}

// Entries that would land on one another: the same file twice, two
// spellings of one directory, or a file that another entry needs as a
// directory. EXIT_OK, or the failure told.
int check_collisions(const std::vector<Entry>& entries,
                     const std::vector<std::vector<std::string>>& split) {
    std::map<std::string, bool> files;
    std::map<std::string, std::string> dirs;  // key -> its spelling in the archive
    auto spelled = [](const std::vector<std::string>& parts, size_t upto) {
        std::string s;
        for (size_t k = 0; k < upto; ++k) s += (k ? "\\" : "") + parts[k];
        return s;
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].volume) continue;
        const std::vector<std::string>& parts = split[i];
        const size_t dir_parts = entries[i].directory ? parts.size() : parts.size() - 1;
        for (size_t k = 1; k <= dir_parts; ++k) {
            const auto [at, added] = dirs.emplace(fold_key(parts, k), spelled(parts, k));
            if (!added && at->second != spelled(parts, k))
                return fail(EXIT_BAD_NAME, "the archive holds " + at->second + " and " +
                                               spelled(parts, k) + ", one name on DOS");
        }
        if (entries[i].directory) continue;
        if (!files.emplace(fold_key(parts, parts.size()), true).second)
            return fail(EXIT_BAD_NAME, "the archive holds " + dos_name(entries[i].name) + " twice");
    }
    for (const auto& [key, unused] : files) {
        (void)unused;
        if (dirs.count(key) != 0) {
            std::string shown = key;
            for (char& c : shown)
                if (c == '/') c = '\\';
            return fail(EXIT_BAD_NAME,
                        "the archive holds " + shown + " both as a file and as a directory");
        }
    }
    return EXIT_OK;
}

int extract_archive(const char* path) {
    zip_t* za = nullptr;
    std::vector<Entry> entries;
    int code = EXIT_OK;
    if (!open_archive(path, za, entries, code)) return code;
    std::vector<std::vector<std::string>> split(entries.size());
    code = check_targets(entries, split);
    if (code == EXIT_OK) code = check_collisions(entries, split);
    if (code != EXIT_OK) {
        zip_discard(za);
        return code;
    }
    std::printf("Archive: %s\n", path);
    for (size_t i = 0; i < entries.size() && code == EXIT_OK; ++i) {
        const Entry& e = entries[i];
        if (e.volume) {
            std::printf("  Volume label %s not restored (floppy disks only)\n",
                        dos_name(e.name).c_str());
        } else if (e.directory) {
            std::string failed;
            int fd = walk_parents(split[i], split[i].size(), failed);
            if (fd < 0)
                code = fail(EXIT_WRITE,
                            "cannot create directory " + failed + ": " + std::strerror(errno));
            else
                close(fd);
        } else {
            code = extract_entry(za, e, split[i]);
        }
    }
    zip_discard(za);
    return code;
}

}  // namespace

int pkunzip_fail(int code, const std::string& message) {
    return fail(code, message);
}

int pkunzip_list(const char* archive) {
    return list_archive(archive);
}

int pkunzip_extract(const char* archive) {
    return extract_archive(archive);
}
