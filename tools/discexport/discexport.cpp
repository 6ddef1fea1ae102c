// discexport - the disc's catalogue for any board: one FILES.BBS list per
// category, optionally with the files copied or linked beside it.
//
//   discexport [--copy | --link] [--cd-drive X] DISC OUT
//
// DISC is the disc, a folder or an image file of it (its root holds
// install\files.dat), read through the program's own catalogue functions as
// the CD-ROM drive (D unless --cd-drive names another letter). OUT, made when
// it is missing, must be an empty directory; the export is written into it
// and nowhere else (every name made there is new, never reached through a
// link, and each category and file name is a plain DOS name first):
//   OUT/CATEGORIES.TXT  one line per category of install\dir.dat: the code,
//                       blanks, the description (as mkdisc reads a category list)
//   OUT/CODE/FILES.BBS  the category's files in catalogue order, one a line:
//                       the name padded to 12, the size right-aligned in 8,
//                       the date MM-DD-YY and the description, cut at words
//                       into lines of at most 79 characters, continued on lines
//                       of 31 blanks and "| " (as the importers of the common
//                       board packages read a long description); CR LF ends
//   OUT/CODE/NAME.EXT   with --copy the file itself; with --link a symbolic
//                       link to it (a folder disc only: a file inside an image
//                       has no place on the host to link to)
// Then a summary: each category's files, and the totals. mkdisc --categories
// OUT/CATEGORIES.TXT OUT masters an export with its files into the same
// catalogue again.
//
// Exit status: 0 done, 1 a file or a category skipped or failed (the rest is
// written), 2 usage, 3 the disc or OUT cannot be used (nothing written).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "cli/cli.h"
#include "host/host.h"

namespace {

const CliProgram program = {
    "discexport",
    "usage: discexport [--copy | --link] [--cd-drive X] DISC OUT\n",
    "Writes the disc's catalogue as one FILES.BBS list per category into OUT, for\n"
    "the file importer of any board, with a CATEGORIES.TXT beside them.\n"
    "  DISC           the disc: a folder, or an image file of it (.iso, .bin, .cue)\n"
    "  OUT            an empty or new directory; nothing is written elsewhere\n"
    "  --copy         copy each file beside its list\n"
    "  --link         a symbolic link to each file beside its list (a folder disc)\n"
    "  --cd-drive X   the CD-ROM drive letter (default D)\n"
    "  -h, --help     this help;  --version  the version\n"
    "Exit status: 0 done, 1 a file or category skipped or failed, 2 usage error,\n"
    "3 the disc or OUT cannot be used.\n",
};

constexpr int FIRST_LINE_TEXT = 79 - 33;  // the description's room on a file's line
constexpr int MORE_LINE_TEXT = 79 - 33;   // and on a continuation line
const char* const CONTINUATION = "                               | ";

enum class Files { NONE, COPY, LINK };

// A name DOS took: letters, digits and !#$%&'()-@^_`{}~ (and bytes from 80h).
bool dos_char(unsigned char c) {
    return c >= 0x80 || std::isalnum(c) || (c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}
bool dos_part(const std::string& s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (unsigned char c : s)
        if (!dos_char(c)) return false;
    return true;
}
bool dos_83(const std::string& n) {
    const size_t dot = n.find('.');
    if (dot == std::string::npos) return dos_part(n, 8);
    const std::string ext = n.substr(dot + 1);
    return dos_part(n.substr(0, dot), 8) && (ext.empty() || dos_part(ext, 3));
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string field(const char* f, int width) {
    std::string s(f, static_cast<size_t>(width));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

// A category of install\dir.dat: its code and description, as read whole.
struct Category {
    std::string code;
    std::string description;
    std::vector<CatalogEntry> files;
};

// Reads install\dir.dat line by line (the lines are kept whole, as the
// program's own table keeps only their first 50 characters).
int read_categories(std::vector<Category>* out) {
    int err = 0;
    HostStream* s = host_stream_open("install\\dir.dat", "rt", &err);
    if (s == nullptr) return err ? err : DOS_FILE_NOT_FOUND;
    std::string line;
    for (int c;;) {
        c = host_stream_getc(s);
        if (c >= 0 && c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        const size_t b = line.find_first_not_of(" \t");
        if (b != std::string::npos) {
            Category cat;
            const size_t e = line.find_first_of(" \t", b);
            cat.code = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
            // the file count, then the description
            size_t d = e == std::string::npos ? line.size() : line.find_first_not_of(" \t", e);
            if (d != std::string::npos && d < line.size() && std::isdigit(static_cast<unsigned char>(line[d]))) {
                while (d < line.size() && std::isdigit(static_cast<unsigned char>(line[d]))) ++d;
                d = line.find_first_not_of(" \t", d);
            }
            if (d != std::string::npos && d < line.size()) cat.description = line.substr(d);
            while (!cat.description.empty() && (cat.description.back() == ' ' || cat.description.back() == '\t'))
                cat.description.pop_back();
            out->push_back(cat);
        }
        line.clear();
        if (c < 0) break;
    }
    host_stream_close(s);
    return 0;
}

// The FILES.BBS lines of one file.
std::string list_lines(const std::string& name, const std::string& size, const std::string& date,
                       const std::string& description) {
    char head[64];
    std::snprintf(head, sizeof head, "%-12s %8s  %s  ", name.c_str(), size.c_str(), date.c_str());
    std::string out = head;
    // the description's words, cut into pieces that fit the lines
    std::vector<std::string> words;
    for (size_t i = 0; i < description.size();) {
        const size_t b = description.find_first_not_of(' ', i);
        if (b == std::string::npos) break;
        size_t e = description.find(' ', b);
        if (e == std::string::npos) e = description.size();
        words.push_back(description.substr(b, e - b));
        i = e;
    }
    std::string piece;
    int room = FIRST_LINE_TEXT;
    for (const std::string& w : words) {
        if (!piece.empty() && static_cast<int>(piece.size() + 1 + w.size()) > room) {
            out += piece + "\r\n" + CONTINUATION;
            piece.clear();
            room = MORE_LINE_TEXT;
        }
        piece += (piece.empty() ? "" : " ") + w;
    }
    out += piece;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\r\n";
}

bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// A new file `name` in directory `dir` (never one that exists, never through a link).
int new_file(int dir, const std::string& name) {
    return openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

// Copies disc file `source` into descriptor `fd`. Returns 0 or a DOS code.
int copy_into(const std::string& source, int fd, uint64_t* bytes) {
    HostFile f;
    int rc = host_file_open(source.c_str(), HOST_READ, false, &f);
    if (rc) return rc;
    std::vector<char> buf(1 << 20);
    for (uint64_t at = 0;;) {
        size_t got = 0;
        rc = host_file_read_at(f, at, buf.data(), buf.size(), &got);
        if (rc || got == 0) break;
        if (!write_all(fd, std::string(buf.data(), got))) {
            rc = errno == ENOSPC ? DOS_DISK_FULL : host_dos_error(errno);
            break;
        }
        at += got;
        *bytes += got;
    }
    host_file_close(&f);
    return rc;
}

struct Progress {
    time_t start = time(nullptr);
    time_t last = 0;
    bool shown = false;
    void show(int done, int total) {
        const time_t now = time(nullptr);
        if (now - start < 1 || now == last) return;
        last = now;
        shown = true;
        std::fprintf(stderr, isatty(2) ? "\r%d of %d files" : "%d of %d files\n", done, total);
        std::fflush(stderr);
    }
    void end() {
        if (shown && isatty(2)) std::fputc('\n', stderr);
    }
};

// What the command line asks for.
struct Options {
    Files files = Files::NONE;
    char cd = 'D';
    std::string disc, out;
};

// Reads the options into *o; -1 when they are good, else the exit status
// (the help, or a usage error told).
int parse_options(int argc, char** argv, Options* o) {
    if (const int status = cli_standard_options(program, argc, argv); status >= 0) return status;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--copy" || a == "--link") {
            const Files want = a == "--copy" ? Files::COPY : Files::LINK;
            if (o->files != Files::NONE && o->files != want)
                return cli_usage_error(program, "--copy or --link, not both");
            o->files = want;
        } else if (a == "--cd-drive") {
            if (i + 1 >= argc) return cli_usage_error(program, "--cd-drive needs a letter");
            const std::string v = argv[++i];
            if (v.size() != 1 || !std::isalpha(static_cast<unsigned char>(v[0])))
                return cli_usage_error(program, "--cd-drive wants one letter, not %s", v.c_str());
            o->cd = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
        } else if (a == "-h") {
            return cli_help(program);
        } else if (!a.empty() && a[0] == '-') {
            return cli_usage_error(program, "unknown option %s", a.c_str());
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2) return cli_usage_error(program, "DISC and OUT are needed");
    o->disc = args[0];
    o->out = args[1];
    return -1;
}

// The disc as the CD-ROM drive and the current drive, its catalogue open in
// `cat` and its categories read. False (the reason told) when it cannot be.
bool open_disc(const Options& o, CatalogSession& cat, std::vector<Category>* cats) {
    host_init();
    const int drive = o.cd - 'A' + 1;
    if (host_set_drive(o.cd, o.disc.c_str()) != 0 || host_set_current_drive(drive) != 0) {
        std::fprintf(stderr, "discexport: cannot use %s as drive %c\n", o.disc.c_str(), o.cd);
        return false;
    }
    int rc = cat_open(cat, "install\\files.dat");
    if (rc == 0) rc = read_categories(cats);
    if (rc != 0) {
        std::fprintf(stderr, "discexport: error %d reading the catalogue (install\\files.dat, install\\dir.dat) of %s\n",
                     rc, o.disc.c_str());
        for (const std::string& p : host_drive_problems(drive)) std::fprintf(stderr, "discexport: %s\n", p.c_str());
        return false;
    }
    if (o.files == Files::LINK && host_drive_is_image(drive)) {
        std::fprintf(stderr,
                     "discexport: %s is an image file: its files have no place to link to; use --copy\n",
                     o.disc.c_str());
        return false;
    }
    return true;
}

// OUT: a new or empty directory, reached without following a link. Its
// descriptor, or -1 (the reason told).
int open_out(const std::string& out) {
    struct stat st;
    if (lstat(out.c_str(), &st) != 0) {
        if (errno != ENOENT || mkdir(out.c_str(), 0777) != 0) {
            std::fprintf(stderr, "discexport: cannot make %s: %s\n", out.c_str(), std::strerror(errno));
            return -1;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "discexport: %s is not a directory\n", out.c_str());
        return -1;
    }
    const int outfd = open(out.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (outfd < 0) {
        std::fprintf(stderr, "discexport: cannot open %s: %s\n", out.c_str(), std::strerror(errno));
        return -1;
    }
    const int probe = dup(outfd);
    DIR* d = probe >= 0 ? fdopendir(probe) : nullptr;
    bool empty = d != nullptr;
    while (d != nullptr && empty)
        if (struct dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
        } else {
            break;
        }
    if (d != nullptr) closedir(d);
    if (!empty) {
        std::fprintf(stderr, "discexport: %s is not empty: the export goes into an empty directory\n",
                     out.c_str());
        close(outfd);
        return -1;
    }
    return outfd;
}

// What an export did, and how it ends.
struct Tally {
    int status = 0;  // 1 once something of the disc's own was skipped
    int total = 0, skipped = 0, exported = 0, failed = 0, done = 0;
    uint64_t bytes = 0;
};

// The categories by their code, upper-cased; a code that is no plain DOS
// name, or one listed twice, is skipped (told).
std::map<std::string, size_t> index_categories(const std::vector<Category>& cats, Tally& t) {
    std::map<std::string, size_t> by_code;
    for (size_t i = 0; i < cats.size(); ++i) {
        const std::string key = upper(cats[i].code);
        if (!dos_part(cats[i].code, 8) || by_code.count(key)) {
            std::fprintf(stderr, "discexport: category \"%s\" of install\\dir.dat skipped: %s\n", cats[i].code.c_str(),
                         by_code.count(key) ? "listed twice" : "not a plain DOS name");
            t.status = 1;
            continue;
        }
        by_code[key] = i;
    }
    return by_code;
}

// The catalogue's records, each with its category; one that cannot be read
// or names no category is skipped (told).
void gather_records(const CatalogSession& cat, std::vector<Category>& cats,
                    const std::map<std::string, size_t>& by_code, Tally& t) {
    for (int n = 1; n <= cat.header.count; ++n) {
        CatalogEntry e;
        if (cat_read_entry(cat, n, &e) != 0) {
            std::fprintf(stderr, "discexport: catalogue record %d cannot be read: skipped\n", n);
            ++t.skipped;
            continue;
        }
        const std::string code = field(e.category, 8);
        const auto it = by_code.find(upper(code));
        if (it == by_code.end()) {
            std::fprintf(stderr, "discexport: %s of record %d: no category \"%s\" in install\\dir.dat: skipped\n",
                         field(e.name, 12).c_str(), n, code.c_str());
            ++t.skipped;
            continue;
        }
        cats[it->second].files.push_back(e);
        ++t.total;
    }
}

// One file of a category copied or linked into `dir` (as o.files says);
// false when that failed (told).
bool export_file(const Options& o, int dir, const std::string& source, const std::string& name,
                 Tally& t) {
    if (o.files == Files::COPY) {
        const int fd = dir >= 0 ? new_file(dir, name) : -1;
        int err = fd < 0 ? host_dos_error(errno) : copy_into(source, fd, &t.bytes);
        if (fd >= 0 && close(fd) != 0 && err == 0) err = host_dos_error(errno);
        if (err) {
            std::fprintf(stderr, "discexport: error %d copying %s\n", err, source.c_str());
            if (fd >= 0) unlinkat(dir, name.c_str(), 0);
            return false;
        }
    } else if (o.files == Files::LINK) {
        std::string target;
        int err = host_absolute_path(source.c_str(), &target);
        HostStat facts;
        if (err == 0) err = host_stat(source.c_str(), &facts);
        if (err == 0 && symlinkat(target.c_str(), dir, name.c_str()) != 0) err = host_dos_error(errno);
        if (err) {
            std::fprintf(stderr, "discexport: error %d linking %s\n", err, source.c_str());
            return false;
        }
    }
    return true;
}

// One category: its directory under OUT, its files (as o.files says) and its
// FILES.BBS.
void export_category(const Options& o, int outfd, const Category& c, Progress& progress, Tally& t) {
    if (mkdirat(outfd, c.code.c_str(), 0777) != 0) {
        std::fprintf(stderr, "discexport: cannot make %s/%s: %s\n", o.out.c_str(), c.code.c_str(),
                     std::strerror(errno));
        t.failed += static_cast<int>(c.files.size());
        return;
    }
    const int dir = openat(outfd, c.code.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::string list;
    std::map<std::string, bool> names;
    int listed = 0;
    for (const CatalogEntry& e : c.files) {
        progress.show(++t.done, t.total);
        const std::string name = field(e.name, 12);
        if (!dos_83(name) || upper(name) == "FILES.BBS" || names.count(upper(name))) {
            std::fprintf(stderr, "discexport: %s\\%s skipped: %s\n", c.code.c_str(), name.c_str(),
                         names.count(upper(name)) ? "listed twice" : "not a plain 8.3 DOS file name");
            ++t.skipped;
            continue;
        }
        names[upper(name)] = true;
        std::string date = field(e.date, 8);
        if (date.size() == 8) date[2] = date[5] = '-';
        std::string size = field(e.size, 8);
        const std::string source = std::string(1, o.cd) + ":\\" + c.code + "\\" + name;
        if (!export_file(o, dir, source, name, t)) ++t.failed;
        list += list_lines(name, size, date, field(e.description, 60));
        ++listed;
    }
    const int fd = dir >= 0 ? new_file(dir, "FILES.BBS") : -1;
    if (fd < 0 || !write_all(fd, list) || close(fd) != 0) {
        std::fprintf(stderr, "discexport: cannot write %s/%s/FILES.BBS: %s\n", o.out.c_str(), c.code.c_str(),
                     std::strerror(errno));
        t.failed += listed;
    } else {
        t.exported += listed;
        std::printf("%-8s %5d files\n", c.code.c_str(), listed);
    }
    if (dir >= 0) close(dir);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = parse_options(argc, argv, &o); status >= 0) return status;
    static CatalogSession cat;
    std::vector<Category> cats;
    if (!open_disc(o, cat, &cats)) return 3;
    const int outfd = open_out(o.out);
    if (outfd < 0) return 3;

    Tally t;
    std::map<std::string, size_t> by_code = index_categories(cats, t);
    gather_records(cat, cats, by_code, t);

    // The lists, and the files beside them.
    std::string categories;
    Progress progress;
    for (Category& c : cats) {
        if (!by_code.count(upper(c.code)) || by_code[upper(c.code)] != static_cast<size_t>(&c - cats.data())) continue;
        char line[160];
        std::snprintf(line, sizeof line, "%-8s  %s\r\n", c.code.c_str(), c.description.c_str());
        categories += line;
        export_category(o, outfd, c, progress, t);
    }
    progress.end();
    const int fd = new_file(outfd, "CATEGORIES.TXT");
    if (fd < 0 || !write_all(fd, categories) || close(fd) != 0) {
        std::fprintf(stderr, "discexport: cannot write %s/CATEGORIES.TXT: %s\n", o.out.c_str(), std::strerror(errno));
        t.status = 1;
    }
    close(outfd);
    std::printf("%d files in %zu categories exported to %s", t.exported, by_code.size(), o.out.c_str());
    if (o.files == Files::COPY) std::printf(" (%llu bytes copied)", static_cast<unsigned long long>(t.bytes));
    if (o.files == Files::LINK) std::printf(" (linked)");
    std::printf("; %d skipped, %d failed\n", t.skipped, t.failed);
    for (const std::string& p : host_drive_problems(o.cd - 'A' + 1))
        std::fprintf(stderr, "discexport: %s\n", p.c_str());
    cat_close(cat);
    return t.skipped || t.failed ? 1 : t.status;
}
