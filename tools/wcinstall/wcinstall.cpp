// wcinstall - the BBS install without screens, for sysops who script their
// boards.  The same install run as the program's Wildcat Install screen.
//
//   wcinstall --disc DIR --wildcat DOSPATH --assign CODE=N[,CODE=N...]
//             [--cd-drive X] [--empty-files] [--overwrite] [--backup] [--dry-run]
//             [--shared] [--log FILE]
//   wcinstall --reindex DOSPATH
//   wcinstall --check DOSPATH [--shared]
//
// --shared runs beside a running board: the engine in network mode 2 and
// ALLFILES opened for several stations.
//
// DIR is the disc (its root holds install\files.dat); it is the CD-ROM
// drive, D unless --cd-drive names another letter.  DOSPATH is the Wildcat!
// location as the screen asks for it (other drives as BMC_DRIVES maps them).
// N is the area number written into the records: the directory's place in
// the screen's pick list, counted from 1.  The action log goes to standard
// output, failures and a progress line for long runs to standard error, and
// a summary closes the output.
//
// --reindex rebuilds ALLFILES.IX from ALLFILES.DAT; DOSPATH is the Wildcat!
// location (its MAKEWILD.DAT names the data directory) or the data directory
// itself.
//
// --check holds ALLFILES (DOSPATH as for --reindex) to every rule of the
// engine's files and has key 1 name every record; it changes nothing, but
// for a journal of an interrupted change waiting in ALLFILES.DIA, which it
// replays first through the install's own open (allfiles_check.h).
//
// Exit codes: 0 nothing failed, 1 something failed (or the run was ended by a
// signal), 2 usage.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "allfiles_check.h"
#include "bbsinstall/bbsinstall.h"
#include "catalog/catalog.h"
#include "cli/cli.h"
#include "host/host.h"

namespace {

const CliProgram program = {
    "wcinstall",
    "usage: wcinstall --disc DIR --wildcat DOSPATH --assign CODE=N[,CODE=N...]\n"
    "                 [--cd-drive X] [--empty-files] [--overwrite] [--backup] [--dry-run]\n"
    "                 [--shared] [--log FILE]\n"
    "       wcinstall --reindex DOSPATH\n"
    "       wcinstall --check DOSPATH [--shared]\n",
    "Registers the disc's files of the categories assigned in the Wildcat! file\n"
    "database ALLFILES, as the program's Wildcat Install does.\n"
    "  --disc DIR       the disc (its root holds install\\files.dat): the CD-ROM drive;\n"
    "                   a folder, or an image file of the disc (.iso, .bin, .cue)\n"
    "  --wildcat DOSPATH  the Wildcat! location (drives as BMC_DRIVES maps them)\n"
    "  --assign CODE=N  category CODE into area directory N (the pick list's, from 1)\n"
    "  --cd-drive X     the CD-ROM drive letter (default D)\n"
    "  --empty-files    0-byte files in the areas, the data stays on the CD-ROM\n"
    "  --overwrite      files registered already are copied and updated again\n"
    "  --backup         ALLFILES.DAT/.IX to ALLBACK.DAT/.IX first\n"
    "  --dry-run        change nothing; say what would happen\n"
    "  --shared         the board is running: share ALLFILES with its nodes (the\n"
    "                   engine's network mode 2; each file's changes under the file\n"
    "                   lock, the nodes see them at their next call)\n"
    "  --log FILE       also write the action log, every message and the summary\n"
    "                   to FILE (created or emptied; a link there is refused)\n"
    "  --reindex DOSPATH  rebuild ALLFILES.IX from ALLFILES.DAT\n"
    "  --check DOSPATH  check ALLFILES: the engine's rules, and every record named by\n"
    "                   key 1; changes nothing but for replaying a journal of an\n"
    "                   interrupted change that waits in ALLFILES.DIA (with --shared:\n"
    "                   beside the running board, as one of its stations)\n"
    "  -h, --help       this help;  --version  the version\n"
    "Exit status: 0 nothing failed, 1 something failed or a signal stopped the run,\n"
    "2 usage error.\n",
};

int usage(const char* why = nullptr) {
    return why != nullptr ? cli_usage_error(program, "%s", why) : cli_usage_error(program, nullptr);
}

int help() {
    return cli_help(program);
}

// Progress on standard error: at most once a second, from the second
// second of a run on.
struct Progress {
    time_t start = time(nullptr);
    time_t last = 0;
    bool shown = false;
    bool tty = isatty(2) != 0;
    // A write to standard output failed (its reader went away: wcinstall |
    // head): the run stops between files, as ESC stops the screen's.
    bool output_lost = false;
};

void to_stdout(const char* text, void* user) {
    auto* p = static_cast<Progress*>(user);
    // Log texts begin with "\n": one line each on standard output.
    const char* t = text[0] == '\n' ? text + 1 : text;
    if ((std::printf("%s\n", t) < 0 || std::fflush(stdout) != 0) && p != nullptr) p->output_lost = true;
}

void to_stderr(const char* text, void* user) {
    auto* p = static_cast<Progress*>(user);
    if (p && p->shown && p->tty) std::fputc('\n', stderr);
    if (p) p->shown = false;
    std::string s = text;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    std::fprintf(stderr, "wcinstall: %s\n", s.c_str());
}

void progress(int done, int total, void* user) {
    auto* p = static_cast<Progress*>(user);
    const time_t now = time(nullptr);
    if (done != total && (now - p->start < 1 || now == p->last)) return;
    if (done == total && !p->shown) return;
    p->last = now;
    std::fprintf(stderr, p->tty ? "\r%d of %d catalogue records" : "%d of %d catalogue records\n", done, total);
    if (done == total && p->tty) std::fputc('\n', stderr);
    p->shown = done != total;
    std::fflush(stderr);
}

bool parse_assign(const std::string& list, CatalogSession& disc, int targets, std::string* why) {
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(at, end - at);
        at = end + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos || eq == 0 || eq > 8) {
            *why = "--assign wants CODE=N, not \"" + item + "\"";
            return false;
        }
        char code[8];
        std::memset(code, ' ', 8);
        for (size_t i = 0; i < eq; i++) {
            char c = item[i];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            code[i] = c;
        }
        char* tail = nullptr;
        const long n = std::strtol(item.c_str() + eq + 1, &tail, 10);
        if (tail == item.c_str() + eq + 1 || *tail != 0 || n < 1 || n > targets) {
            char buf[120];
            std::snprintf(buf, sizeof buf, "%s: the area number must be 1 to %d (the pick list's)",
                          item.c_str(), targets);
            *why = buf;
            return false;
        }
        CategoryEntry* e = nullptr;
        for (int c = 0; c < disc.category_count && e == nullptr; c++)
            if (std::memcmp(disc.categories[c]->text, code, 8) == 0) e = disc.categories[c];
        if (e == nullptr) {
            *why = "no category " + item.substr(0, eq) + " on the disc";
            return false;
        }
        if (e->mark == MARK_SELECTED) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "--assign %s: category %s is assigned to area %d already",
                          item.c_str(), item.substr(0, eq).c_str(), e->area + 1);
            *why = buf;
            return false;
        }
        e->mark = MARK_SELECTED;
        e->area = static_cast<int16_t>(n - 1);
    }
    return true;
}

// The data directory of DOSPATH: the Wildcat! location's (its MAKEWILD.DAT names it), or
// DOSPATH itself. False (told) when MAKEWILD.DAT cannot be read.
bool data_directory(const std::string& path, std::string* data) {
    *data = path;
    WildcatInstall wc;
    std::string msg;
    std::string location = path;
    while (location.size() > 3 && location.back() == '\\') location.pop_back();
    HostStat st;
    if (host_stat((location + "\\MAKEWILD.DAT").c_str(), &st) == 0) {
        if (wc_read_install(location.c_str(), &wc, &msg) != 0) {
            to_stderr(msg.c_str(), nullptr);
            return false;
        }
        *data = wc.data_dir;
    } else if (!data->empty() && data->back() != '\\') {
        *data += "\\";
    }
    return true;
}

int reindex(const std::string& path) {
    std::string data;
    if (!data_directory(path, &data)) return 1;
    Progress p;
    InstallReporter rep;
    rep.message = to_stderr;
    rep.progress = progress;
    rep.user = &p;
    std::string summary;
    install_signals_begin();
    const int rc = wc_reindex(data, rep, &summary);
    install_signals_end();
    if (rc == 0) std::printf("%s\n", summary.c_str());
    return rc;
}

// What the command line asks for.
struct Args {
    std::string disc, wildcat, assign, reindex_path, check_path, log_path;
    InstallOptions o;
};

// Reads the command line into *a; -1 when it is good, else the exit status
// (the help, or a usage error told).
int parse_args(int argc, char** argv, Args* a) {
    if (const int status = cli_standard_options(program, argc, argv); status >= 0) return status;
    InstallOptions& o = a->o;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        if (arg == "--disc") {
            if (!value(&a->disc)) return usage("--disc wants a directory");
        } else if (arg == "--wildcat") {
            if (!value(&a->wildcat)) return usage("--wildcat wants a DOS path");
        } else if (arg == "--assign") {
            std::string more;
            if (!value(&more)) return usage("--assign wants CODE=N");
            a->assign += (a->assign.empty() ? "" : ",") + more;
        } else if (arg == "--reindex") {
            if (!value(&a->reindex_path)) return usage("--reindex wants a DOS path");
        } else if (arg == "--check") {
            if (!value(&a->check_path)) return usage("--check wants a DOS path");
        } else if (arg == "--cd-drive") {
            std::string d;
            if (!value(&d) || d.empty() || d.size() > 2 || (d.size() == 2 && d[1] != ':'))
                return usage("--cd-drive wants a drive letter");
            char c = d[0];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (c < 'A' || c > 'Z') return usage("--cd-drive wants a drive letter");
            o.cd_drive = c;
        } else if (arg == "--empty-files") {
            o.empty_files = true;
        } else if (arg == "--overwrite") {
            o.overwrite = true;
        } else if (arg == "--backup") {
            o.backup = true;
        } else if (arg == "--dry-run") {
            o.dry_run = true;
        } else if (arg == "--log") {
            if (!value(&a->log_path) || a->log_path.empty()) return usage("--log wants a file");
        } else if (arg == "--shared") {
            o.shared = true;
        } else if (arg == "--help" || arg == "-h") {
            return help();
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    return -1;
}

// The disc as the CD-ROM drive and the current drive, as when the program
// starts in the disc's root, read-only as a CD-ROM is (nothing of the run
// writes there); the Wildcat! location read into *wc. -1 when both are
// good, else the exit status (the reason told).
int open_disc_and_location(const Args& a, WildcatInstall* wc) {
    const char cd = a.o.cd_drive;
    if (host_set_drive(cd, a.disc.c_str()) != 0 || host_set_read_only(cd, true) != 0 ||
        host_set_current_drive(cd - 'A' + 1) != 0) {
        std::fprintf(stderr, "wcinstall: cannot use %s as drive %c\n", a.disc.c_str(), cd);
        return 1;
    }
    char location[WC_LOCATION_WIDTH + 1];
    if (a.wildcat.size() > size_t(WC_LOCATION_WIDTH)) {
        std::fprintf(stderr, "wcinstall: the location %s is longer than %d characters\n",
                     a.wildcat.c_str(), WC_LOCATION_WIDTH);
        return 2;
    }
    std::memset(location, ' ', WC_LOCATION_WIDTH);
    location[WC_LOCATION_WIDTH] = 0;
    std::memcpy(location, a.wildcat.data(), a.wildcat.size());
    wc_trim_location(location);
    std::string msg;
    const int read = wc_read_install(location, wc, &msg);
    if (read != 0) {
        while (!msg.empty() && msg.back() == ' ') msg.pop_back();
        // The prompt's line names no path for a missing directory: the
        // location typed stands above it there, not here.
        if (read == DOS_PATH_NOT_FOUND) msg += std::string(" (") + location + ")";
        to_stderr(msg.c_str(), nullptr);
        return 1;
    }
    if (wc->targets.empty()) {
        std::fprintf(stderr,
                     "wcinstall: %s\\FILEAREA.DAT names no file area directory: nothing to "
                     "install into\n",
                     location);
        return 1;
    }
    return -1;
}

// The disc's catalogue and category list, read where they are, with the
// assignments of --assign marked. -1 when they are good, else the exit
// status (the reason told).
int read_catalogue(const Args& a, const WildcatInstall& wc, CatalogSession& cat) {
    int rc = cat_open(cat, "install\\files.dat");
    if (rc != 0) {
        std::fprintf(stderr, "wcinstall: error %d opening install\\files.dat on %s\n", rc,
                     a.disc.c_str());
        for (const std::string& p : host_drive_problems(a.o.cd_drive - 'A' + 1))
            std::fprintf(stderr, "wcinstall: %s\n", p.c_str());
        return 1;
    }
    if ((rc = cat_read_categories(cat, "install\\dir.dat")) != 0) {
        std::fprintf(stderr, "wcinstall: error %d reading install\\dir.dat on %s\n", rc,
                     a.disc.c_str());
        return 1;
    }
    std::string why;
    if (!parse_assign(a.assign, cat, int(wc.targets.size()), &why)) {
        std::fprintf(stderr, "wcinstall: %s\n", why.c_str());
        return 2;
    }
    return -1;
}

// The install run: the action log to standard output, the same log the
// screen keeps where --log says, the summary at the end. The exit status.
int run(const Args& a, const WildcatInstall& wc, CatalogSession& cat) {
    const InstallOptions& o = a.o;
    Progress p;
    InstallReporter rep;
    rep.log = to_stdout;
    rep.message = to_stderr;
    rep.progress = progress;
    rep.copy = install_copy_plain;
    rep.hint = [](const char* text, void* user) { to_stdout(text + (text[0] == ' '), user); };
    rep.stop = [](void* user) { return static_cast<Progress*>(user)->output_lost; };
    rep.user = &p;
    const InstallCatalog source = bbs_install_catalog(cat);
    InstallLog log;
    log.inner = rep;
    int rc = 0;
    if (!a.log_path.empty()) {
        if ((rc = install_log_open(&log, a.log_path.c_str(), "wcinstall into " + wc.location)) !=
            0) {
            std::fprintf(stderr, "wcinstall: error %d writing %s\n", rc, a.log_path.c_str());
            return 1;
        }
        rep = install_log_reporter(&log);
    }
    InstallCounts c;
    rc = bbs_install_run(source, wc, o, rep, &c);
    const bool by_signal = c.stopped && install_signal_number() != 0;
    const char* stop_why = !c.stopped      ? ""
                           : by_signal     ? ", stopped by a signal"
                           : p.output_lost ? ", stopped: standard output is closed"
                                           : ", stopped";
    // Once standard output is gone, the summary goes where it can be read.
    FILE* out = p.output_lost ? stderr : stdout;
    const std::string summary =
        (o.dry_run ? "Dry run: " : "") + install_counts_text(c) + stop_why;
    std::fprintf(out, "%s\n", summary.c_str());
    if (o.dry_run) std::fprintf(out, "Nothing was changed.\n");
    if (install_log_close(&log, summary) != 0) {
        std::fprintf(stderr, "wcinstall: %s is incomplete: a write to it failed\n",
                     a.log_path.c_str());
        rc = 1;
    }
    // what the image reader found wrong in an image disc (entries left out or refused)
    for (const std::string& problem : host_drive_problems(o.cd_drive - 'A' + 1))
        std::fprintf(stderr, "wcinstall: %s\n", problem.c_str());
    return rc != 0 || by_signal || p.output_lost ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away is a failed write, which ends the run between
    // files (see to_stdout), not the program in the middle of a unit.
    std::signal(SIGPIPE, SIG_IGN);
    host_keep_file_size_errors();  // a file-size limit is a full disk, not the end of the run
    Args a;
    if (const int status = parse_args(argc, argv, &a); status >= 0) return status;
    host_init();
    if (!a.check_path.empty()) {
        if (!a.disc.empty() || !a.wildcat.empty() || !a.assign.empty() || !a.reindex_path.empty())
            return usage("--check takes only --shared");
        std::string data;
        return data_directory(a.check_path, &data) ? check_allfiles(data, a.o.shared) : 1;
    }
    if (!a.reindex_path.empty()) {
        if (!a.disc.empty() || !a.wildcat.empty() || !a.assign.empty())
            return usage("--reindex stands alone");
        return reindex(a.reindex_path);
    }
    if (a.disc.empty() || a.wildcat.empty() || a.assign.empty())
        return usage("--disc, --wildcat and --assign are needed");
    WildcatInstall wc;
    if (const int status = open_disc_and_location(a, &wc); status >= 0) return status;
    static CatalogSession cat;
    if (const int status = read_catalogue(a, wc, cat); status >= 0) return status;
    return run(a, wc, cat);
}
