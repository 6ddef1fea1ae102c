// The copy run without screens: the copy-to path completed to a work path
// (missing directories created after asking), and the run over the marked
// files (copy_file, or the extractor for ZIP archives), telling and asking
// its user through a CopyRunReporter.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "copy/copy.h"
#include "copy/copy_internal.h"
#include "dos/dos.h"
#include "host/host.h"

namespace {

// A message holds at most 239 characters, as the screen's prints do.
constexpr int MESSAGE_SIZE = 240;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char text[MESSAGE_SIZE];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

int drive_number(char letter) {
    return std::toupper(static_cast<unsigned char>(letter)) - 'A' + 1;
}

void say(const CopyRunReporter& rep, const std::string& text) {
    rep.message(text, rep.user);
}

}  // namespace

bool copy_complete_path(const char* typed, bool unzip, std::string& work,
                        const CopyRunReporter& rep) {
    int n = COPY_PATH_WIDTH;
    while (n > 0 && (typed[n - 1] == ' ' || typed[n - 1] == '\0')) --n;
    if (n > 1 && typed[n - 1] == '\\' && typed[n - 2] != ':') --n;
    work.assign(typed, static_cast<size_t>(n));

    int s = 0;
    if (n >= 2 && work[1] == ':')
        s = (n >= 3 && work[2] == '\\') ? 3 : 2;
    else if (n >= 1 && work[0] == '\\')
        s = 1;  // from the current drive's root
    while (s < n) {
        int m = s;
        while (s < n && work[static_cast<size_t>(s)] != '\\') ++s;
        int probe = dos_probe_path(work.substr(0, static_cast<size_t>(s)).c_str());
        if (probe == 0) {
            if (!rep.create_path(work.substr(static_cast<size_t>(m)), rep.user)) return false;
            for (int k = m; k <= n; ++k) {
                if (k < n && work[static_cast<size_t>(k)] != '\\') continue;
                int rc = dos_make_directory(work.substr(0, static_cast<size_t>(k)).c_str());
                if (rc != 0) {
                    rep.line(format("Error %d acessing above path!     ", rc), rep.user);
                    return false;
                }
            }
        } else if (probe == 1) {
            rep.line("Error: Path is an existing file!     ", rep.user);
            return false;
        } else if (probe != 2) {
            rep.line(format("Error %d acessing above path!     ", -probe), rep.user);
            return false;
        }
        ++s;
    }

    if (work.size() < 2 || work[1] != ':') {
        int drive = dos_current_drive(nullptr);
        work.insert(0, std::string(1, static_cast<char>('A' + drive - 1)) + ":");
    }
    if (work.size() == 2 || work[2] != '\\') {
        std::string current;
        if (host_get_current_dir(drive_number(work[0]), &current) == 0) {
            std::string dir = std::string(1, work[0]) + ":\\" + current;
            if (dir.back() != '\\') dir += '\\';
            work = dir + work.substr(2);
        }
    }
    if (work.back() != '\\') work += '\\';

    if (unzip && work.size() == 3 && std::toupper(static_cast<unsigned char>(work[0])) >= 'C') {
        rep.message("Must unzip to a directory, example: C:\\GAMES", rep.user);
        return false;
    }
    return true;
}

namespace {

// Reads one whole line (without its line end) from a text stream.
bool read_line(HostStream* s, std::string& line) {
    line.clear();
    char buf[256];
    bool any = false;
    while (host_stream_gets(buf, sizeof buf, s) != nullptr) {
        any = true;
        line += buf;
        if (!line.empty() && line.back() == '\n') break;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return any;
}

// The extractor: BMC_PKUNZIP when set, else the package's own beside the
// program (libexec/bmc/pkunzip next to bin, or pkunzip in the program's own
// folder, as in its build tree), else "pkunzip" found on PATH.
const char* extractor_program() {
    const char* p = host_getenv("BMC_PKUNZIP");
    if (p != nullptr && p[0] != '\0') return p;
    static const std::string packaged =
        host_first_place(host_program_dir(), {BMC_FROM_BIN_LIBEXECDIR "/pkunzip", "pkunzip"}, "");
    return packaged.empty() ? "pkunzip" : packaged.c_str();
}

enum class Step { DONE, SKIP, STOP };

struct Unzip {
    const CopyRunReporter* rep;
    std::string listing;  // "%c:\unzip.tmp" on the temporary drive
    std::string work;     // destination, ending in '\'
    std::string archive;  // the archive as the extractor reads it (a host path)
};

// Reads the last line of the listing file into *last. Returns 0, or the
// error number of the open.
int last_line(const std::string& listing, std::string* last) {
    int err = DOS_ACCESS_DENIED;
    HostStream* s = host_stream_open(listing.c_str(), "rt", &err);
    if (s == nullptr) return err != 0 ? err : DOS_ACCESS_DENIED;
    std::string line;
    last->clear();
    while (read_line(s, line)) *last = line;
    host_stream_close(s);
    return 0;
}

// What an archive entry's destination holds, as the DOS probe tells it
// (DOS_PROBE_*, or minus an error). The probe takes paths of up to 63
// characters and calls a longer one "path not found", which is not "nothing
// there": a longer path is looked up in the host layer, which has no limit.
int probe_destination(const std::string& path) {
    if (path.size() <= static_cast<size_t>(DOS_PROBE_PATH_MAX)) return dos_probe_path(path.c_str());
    HostStat st;
    const int rc = host_stat(path.c_str(), &st);
    if (rc == DOS_FILE_NOT_FOUND || rc == DOS_PATH_NOT_FOUND) return DOS_PROBE_NOTHING;
    if (rc != 0) return -rc;
    return (st.attr & DOS_ATTR_DIRECTORY) != 0 ? DOS_PROBE_DIRECTORY : DOS_PROBE_FILE;
}

// Runs the extractor with `option` on the archive in the destination
// directory, its output going to the listing file (created or emptied here
// first, so that no earlier listing is ever read back).  SKIP when the
// listing file cannot be made or cannot be read after the run ("Error %d
// opening %s", the listing's name), STOP (message shown) when the extractor
// cannot be run or fails.
Step run_extractor(const Unzip& u, const char* option, const std::string& source) {
    HostFile f;
    int rc = host_file_create(u.listing.c_str(), &f);
    if (rc != 0) {
        say(*u.rep, format("Error %d opening %s", rc, u.listing.c_str()));
        return Step::SKIP;
    }
    host_file_close(&f);

    std::string cwd = u.work.size() > 3 ? u.work.substr(0, u.work.size() - 1) : u.work;
    const char* program = extractor_program();
    const char* argv[] = {program, option, u.archive.c_str(), nullptr};
    int status = 0;
    // The child draws nothing while it runs: what the run has printed so far
    // (" Unzipping %s") is shown now, not after it.
    u.rep->child_starts(u.rep->user);
    rc = host_run_program(argv, u.listing.c_str(), cwd.c_str(), &status);
    if (rc != 0) {
        say(*u.rep, format("Error %d running %s", rc, program));
        return Step::STOP;
    }
    std::string last;
    rc = last_line(u.listing, &last);
    if (rc != 0) {
        say(*u.rep, format("Error %d opening %s", rc, u.listing.c_str()));
        return Step::SKIP;
    }
    if (last.rfind("PKUNZIP: ", 0) == 0) {
        say(*u.rep, last);
        return Step::STOP;
    }
    if (status != 0) {
        say(*u.rep, format("PKUNZIP failed with exit code %d on %s", status, source.c_str()));
        return Step::STOP;
    }
    return Step::DONE;
}

// Lists the archive and refuses it when it would overwrite a file or holds
// an entry that only a floppy disk can take.
Step check_archive(const Unzip& u, const std::string& source) {
    Step st = run_extractor(u, "-v", source);
    if (st != Step::DONE) return st;
    int err = 0;
    HostStream* s = host_stream_open(u.listing.c_str(), "rt", &err);
    if (s == nullptr) {
        say(*u.rep, format("Error %d opening %s", err, u.listing.c_str()));
        return Step::SKIP;
    }
    bool inside = false, exists = false, floppy = false;
    std::string line;
    while (!exists && !floppy && read_line(s, line)) {
        if (line.size() >= 66 && line.compare(62, 4, "----") == 0) {
            inside = !inside;
            continue;
        }
        // An entry holds its flag in column 59 and at least one character
        // of its name from column 62; shorter lines are not entries.
        if (!inside || line.size() < 63) continue;
        if (line[59] == 'V') {
            floppy = true;
            break;
        }
        std::string target = u.work + line.substr(62);
        int probe = probe_destination(target);
        // -2 / -3: nothing there (a directory of the archive not made yet).
        if (probe != 0 && probe != -DOS_FILE_NOT_FOUND && probe != -DOS_PATH_NOT_FOUND) {
            say(*u.rep, format("Skipping %s, file %s exists!", source.c_str(), target.c_str()));
            exists = true;
        }
    }
    host_stream_close(s);
    if (exists) return Step::SKIP;
    if (floppy) {
        say(*u.rep, format("%s must be unzipped to a floppy.", source.c_str()));
        return Step::SKIP;
    }
    return Step::DONE;
}

Step unzip_one(const Unzip& u, const std::string& source) {
    const bool check = std::toupper(static_cast<unsigned char>(u.work[0])) >= 'C';
    if (check) u.rep->line(format(" Unzipping %s        ", source.c_str()), u.rep->user);
    // The extractor reads the archive itself: a file of the host, which an
    // archive inside a disc image has only as a copy made for the run (on the
    // drive of the extractor's listing), removed when the extractor is done.
    Unzip job = u;
    bool copied = false;
    const int drive = std::toupper(static_cast<unsigned char>(u.listing[0])) - 'A' + 1;
    int rc = host_program_file(source.c_str(), drive, &job.archive, &copied);
    if (rc != 0) {
        say(*u.rep, format("Error %d opening %s\n", rc, source.c_str()));
        return Step::STOP;
    }
    Step st = check ? check_archive(job, source) : Step::DONE;
    if (st == Step::DONE) st = run_extractor(job, "-d", source);
    if (copied) host_program_file_done(job.archive);
    return st;
}

// Counts the marks still set and their sizes.
void count_marks(const CatalogSession& s, int16_t& files, int64_t& bytes) {
    files = 0;
    bytes = 0;
    CatalogEntry record;
    for (int i = 0; i < s.results.count; ++i) {
        if (s.marks[i] != MARK_SELECTED) continue;
        ++files;
        if (cat_read_entry(s, s.results.items[i], &record) == 0)
            bytes += cat_parse_number(record.size, 8);
    }
}

}  // namespace

MarkChange copy_toggle_mark(CatalogSession& s, int i, const char* name, int32_t size,
                            bool special_names, int16_t& files, int64_t& bytes) {
    unsigned char& mark = s.marks[i];
    if (mark == MARK_DONE) return MarkChange::DONE;
    if (mark == MARK_SELECTED) {
        mark = MARK_NONE;
        files--;
        bytes -= size;
        return MarkChange::UNMARKED;
    }
    if (cat_name_unsupported(name, special_names)) return MarkChange::REFUSED;
    mark = MARK_SELECTED;
    files++;
    bytes += size;
    return MarkChange::MARKED;
}

void copy_files(CatalogSession& s, const CopyPlaces& places, const std::string& work, bool unzip,
                const CopyRunReporter& rep, int16_t& files, int64_t& bytes) {
    Unzip u;
    u.rep = &rep;
    u.work = work;
    u.listing = format("%c:\\unzip.tmp", places.temp_drive);
    char drive = places.cd_drive;
    if (drive == 0) drive = static_cast<char>('A' + dos_current_drive(nullptr) - 1);

    CatalogEntry record;
    for (int i = 0; i < s.results.count; ++i) {
        if (s.marks[i] != MARK_SELECTED) continue;
        if (cat_read_entry(s, s.results.items[i], &record) != 0) {
            say(rep, format("Skipping record %d: it cannot be read", s.results.items[i]));
            continue;
        }
        char category[9], name[13];
        cat_trim_field(category, record.category, 8);
        cat_trim_field(name, record.name, 12);
        if (cat_name_unsafe(category) || cat_name_unsafe(name)) {
            say(rep, format("Skipping %s\\%s: not a plain file name", category, name));
            continue;
        }
        std::string destination = work + name;
        std::string source = format("%c:%s\\%s", drive, category, name);
        if (!unzip && host_is_run_file(destination.c_str())) {
            // C:\FILES.DAT, C:\UNZIP.TMP: the run's own, never overwritten
            say(rep, format("Skipping %s, %s is in use by this program!", source.c_str(),
                            destination.c_str()));
            continue;
        }
        if (!unzip) {
            rep.line(format(" Copying %s        ", source.c_str()), rep.user);
            if (copy_file(source.c_str(), destination.c_str(), rep.copy) != 0) break;
            s.marks[i] = MARK_DONE;
            continue;
        }
        Step st = unzip_one(u, source);
        if (st == Step::STOP) break;
        if (st == Step::DONE) s.marks[i] = MARK_DONE;
    }
    if (unzip) dos_delete_files(u.listing.c_str());
    count_marks(s, files, bytes);
}
