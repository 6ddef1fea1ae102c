// The copy dialog: destination path and unzip choice, the path check with
// the offer to create missing directories, and the copy run over the files
// marked in the browser (copy_file, or the extractor for ZIP archives).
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
#include "kit/kit.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "viewer/viewer.h"

char copy_to_path[COPY_PATH_WIDTH + 1] = "";

namespace {

constexpr int FORM_SAVE_SIZE = 10000;
constexpr int CREATE_PATH_SAVE_SIZE = 28224;

// The dialog window (its message line is row 2).
int dialog_window = 0;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char text[PRINTF_BUFFER_SIZE];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

// Prints on the dialog's message line after clearing it with 34 blanks.
// File names may hold '~', so the text is drawn as plain glyphs.
void message_line(const std::string& text) {
    kit_print_glyphs_at(dialog_window, 1, 2, 0x17, "                                  ");
    kit_print_glyphs_at(dialog_window, 1, 2, 0x17, text.c_str());
}

// " Create Path %s?" with YES / NO; true for YES.
bool ask_create(const std::string& rest) {
    std::string text = format(" Create Path %s?", rest.c_str());
    void* save = far_alloc(CREATE_PATH_SAVE_SIZE);
    if (save == nullptr) {
        message_box("Out of memory");
        return false;
    }
    int width = std::max(18, static_cast<int>(text.size()));
    int answer = kit_dialog2(" YES ", " NO ", 2, 0x17, text.c_str(), 1, width, 0x47, save);
    far_free(save);
    return answer == 1;
}

int drive_number(char letter) {
    return std::toupper(static_cast<unsigned char>(letter)) - 'A' + 1;
}

}  // namespace

// The path check: completes the copy-to path to a full work path ending in
// '\', creating missing directories after asking.  False sends the user back
// to the dialog (the reason is on the message line or in a box).
bool copy_check_path(bool unzip, std::string& work) {
    int n = COPY_PATH_WIDTH;
    while (n > 0 && (copy_to_path[n - 1] == ' ' || copy_to_path[n - 1] == '\0')) --n;
    if (n > 1 && copy_to_path[n - 1] == '\\' && copy_to_path[n - 2] != ':') --n;
    work.assign(copy_to_path, static_cast<size_t>(n));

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
            if (!ask_create(work.substr(static_cast<size_t>(m)))) return false;
            for (int k = m; k <= n; ++k) {
                if (k < n && work[static_cast<size_t>(k)] != '\\') continue;
                int rc = dos_make_directory(work.substr(0, static_cast<size_t>(k)).c_str());
                if (rc != 0) {
                    message_line(format("Error %d acessing above path!     ", rc));
                    return false;
                }
            }
        } else if (probe == 1) {
            message_line("Error: Path is an existing file!     ");
            return false;
        } else if (probe != 2) {
            message_line(format("Error %d acessing above path!     ", -probe));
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
        message_box("Must unzip to a directory, example: C:\\GAMES");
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
        message_box(format("Error %d opening %s", rc, u.listing.c_str()).c_str());
        return Step::SKIP;
    }
    host_file_close(&f);

    std::string cwd = u.work.size() > 3 ? u.work.substr(0, u.work.size() - 1) : u.work;
    const char* program = extractor_program();
    const char* argv[] = {program, option, u.archive.c_str(), nullptr};
    int status = 0;
    // The child draws nothing while it runs: what the run has printed so far
    // (" Unzipping %s") is shown now, not after it.
    kit_update_screen();
    rc = host_run_program(argv, u.listing.c_str(), cwd.c_str(), &status);
    if (rc != 0) {
        message_box(format("Error %d running %s", rc, program).c_str());
        return Step::STOP;
    }
    std::string last;
    rc = last_line(u.listing, &last);
    if (rc != 0) {
        message_box(format("Error %d opening %s", rc, u.listing.c_str()).c_str());
        return Step::SKIP;
    }
    if (last.rfind("PKUNZIP: ", 0) == 0) {
        message_box(last.c_str());
        return Step::STOP;
    }
    if (status != 0) {
        message_box(
            format("PKUNZIP failed with exit code %d on %s", status, source.c_str()).c_str());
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
        message_box(format("Error %d opening %s", err, u.listing.c_str()).c_str());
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
            message_box(
                format("Skipping %s, file %s exists!", source.c_str(), target.c_str()).c_str());
            exists = true;
        }
    }
    host_stream_close(s);
    if (exists) return Step::SKIP;
    if (floppy) {
        message_box(format("%s must be unzipped to a floppy.", source.c_str()).c_str());
        return Step::SKIP;
    }
    return Step::DONE;
}

Step unzip_one(const Unzip& u, const std::string& source) {
    const bool check = std::toupper(static_cast<unsigned char>(u.work[0])) >= 'C';
    if (check) message_line(format(" Unzipping %s        ", source.c_str()));
    // The extractor reads the archive itself: a file of the host, which an
    // archive inside a disc image has only as a copy made for the run (on the
    // drive of the extractor's listing), removed when the extractor is done.
    Unzip job = u;
    bool copied = false;
    const int drive = std::toupper(static_cast<unsigned char>(u.listing[0])) - 'A' + 1;
    int rc = host_program_file(source.c_str(), drive, &job.archive, &copied);
    if (rc != 0) {
        message_box(format("Error %d opening %s\n", rc, source.c_str()).c_str());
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

void copy_run(const ScreenState& screen, CatalogSession& s, const std::string& work, bool unzip,
              int16_t& files, int64_t& bytes) {
    Unzip u;
    u.work = work;
    u.listing = format("%c:\\unzip.tmp", screen.settings.catalog_copy_path[0]);
    char drive = screen.settings.cdrom_drive;
    if (drive == 0) drive = static_cast<char>('A' + dos_current_drive(nullptr) - 1);

    CatalogEntry record;
    for (int i = 0; i < s.results.count; ++i) {
        if (s.marks[i] != MARK_SELECTED) continue;
        if (cat_read_entry(s, s.results.items[i], &record) != 0) {
            message_box(
                format("Skipping record %d: it cannot be read", s.results.items[i]).c_str());
            continue;
        }
        char category[9], name[13];
        cat_trim_field(category, record.category, 8);
        cat_trim_field(name, record.name, 12);
        if (cat_name_unsafe(category) || cat_name_unsafe(name)) {
            message_box(format("Skipping %s\\%s: not a plain file name", category, name).c_str());
            continue;
        }
        std::string destination = work + name;
        std::string source = format("%c:%s\\%s", drive, category, name);
        if (!unzip && host_is_run_file(destination.c_str())) {
            // C:\FILES.DAT, C:\UNZIP.TMP: the run's own, never overwritten
            message_box(format("Skipping %s, %s is in use by this program!", source.c_str(),
                               destination.c_str())
                            .c_str());
            continue;
        }
        if (!unzip) {
            message_line(format(" Copying %s        ", source.c_str()));
            if (copy_file(source.c_str(), destination.c_str(), &screen_copy_reporter) != 0) break;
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

void copy_marked_files(const ScreenState& screen, CatalogSession& s, int16_t& files,
                       int64_t& bytes) {
    void* form_save = far_alloc(FORM_SAVE_SIZE);
    if (form_save == nullptr) {
        message_box("Out of memory saving dialog buffer");
        return;
    }
    kit_save_form(form_save);
    int window = 0;
    open_saved_window(screen, 9, 5, 71, 12, 0x32, 0x17, " Copy Selected Files ", &window);
    dialog_window = window;
    const int h = 7;

    if (copy_to_path[0] == '\0') {
        std::memset(copy_to_path, ' ', COPY_PATH_WIDTH);
        std::memcpy(copy_to_path, "C:\\", 3);
        copy_to_path[COPY_PATH_WIDTH] = '\0';
    }
    bool unzip = false;
    kit_set_window_attr(window, 7);
    kit_begin_form(window, 5, 1);
    kit_add_input_field(1, 15, 0, "", 7, 0, 0, 0, nullptr, copy_to_path, COPY_PATH_WIDTH);
    kit_add_check_box(2, 15, 1, "Unzip File", 7, 0x17, 0);
    kit_add_button(3, 2, h - 4, " [F1] Help ", 1, 7, 7);
    kit_add_button(4, 20, h - 4, "[F10] Start Copy", 1, 0x47, 7);
    kit_add_button(5, 43, h - 4, " [ESC] Cancel ", 1, 7, 7);
    kit_print_at(window, 1, 0, 0x17, "Copy to Path:");
    kit_print_at(window, 30, 1, 0x17, "(space bar select/F1 for info)");
    kit_goto_field(1);

    std::string work;
    bool start = false;
    for (;;) {
        int field = 1, activated = 0, key = 0;
        if (kit_run_form(&field, &activated, &key) != 0) break;
        if (!activated) {
            if (key == KEY_ESC)
                field = 5;
            else if (key == KEY_F1)
                field = 3;
            else if (key == KEY_F10)
                field = 4;
            else
                continue;
        }
        if (field == 2) {
            unzip = kit_field_command(2, KIT_CMD_GET_STATE, 0) == 1;
        } else if (field == 3) {
            view_text_file(screen, 9, 5, 71, 15, 2, 0x17, 1, "COPY FILES HELP", "install\\copyfile.doc");
        } else if (field == 5) {
            break;
        } else if (field == 4) {
            if (copy_check_path(unzip, work)) {
                start = true;
                break;
            }
            kit_goto_field(1);
        }
    }
    kit_end_form();
    if (start) copy_run(screen, s, work, unzip, files, bytes);

    close_saved_window(window);
    dialog_window = 0;
    kit_restore_form(form_save);
    far_free(form_save);
}
