// allfiles_check.cpp - wcinstall --check (see allfiles_check.h).
#include "allfiles_check.h"

#include <cstdio>

#include "bbsinstall/bbsinstall.h"
#include "isam/check.h"
#include "isam/isam.h"

namespace {

constexpr int FILE_NAME_KEY = 1;  // ALLFILES' key 1, the file name: it names every record

// The engine started as the install starts it; false (told) when it cannot be.
bool start(bool shared, const std::string& base) {
    if (isam_init(shared ? 2 : 0, ISAM_MIN_BUFFERS_REQUEST) != 0) return true;
    std::fprintf(stderr, "wcinstall: Error %d opening %s\n", int(IsamStatus), base.c_str());
    return false;
}

}  // namespace

int check_allfiles(const std::string& data_dir, bool shared) {
    const std::string base = data_dir + "ALLFILES";
    int rc = 0;
    IsamFile* f = nullptr;
    // A journal waits: the install's own open replays it (and a refused one is told).
    if (isam_dia_state(base) == IsamDiaState::pending_journal) {
        if (!start(shared, base)) return 1;
        if (isam_open_file(&f, base.c_str(), {.journal = true, .multi_user = shared}) == 0) {
            std::printf(
                "%s.DIA: the journal of an interrupted change was replayed: ALLFILES "
                "stands as it did before that change\n",
                base.c_str());
            isam_close_file(&f);
        } else {
            std::fprintf(stderr, "wcinstall: Error %d opening %s\n", int(IsamStatus), base.c_str());
            rc = 1;
        }
        isam_exit();
    }
    // Beside running nodes: checked as a station in the shared state.
    bool engine = false;
    if (shared) {
        if (!start(true, base)) return 1;
        engine = true;
        if (isam_open_file(&f, base.c_str(), {.multi_user = true}) != 0 || isam_read_lock(f) != 0) {
            const int status = IsamStatus;
            std::fprintf(stderr, "wcinstall: Error %d opening %s\n", status, base.c_str());
            const std::string cause = wc_open_cause(status, base);
            if (!cause.empty()) std::fprintf(stderr, "wcinstall: %s\n", cause.c_str());
            if (f != nullptr) isam_close_file(&f);
            isam_exit();
            return 1;
        }
    }
    IsamCheckReport r;
    isam_check_files(base, &r, 50, FILE_NAME_KEY);
    if (f != nullptr) isam_close_file(&f);
    if (engine) isam_exit();
    for (const std::string& n : r.notes) std::printf("%s: note: %s\n", base.c_str(), n.c_str());
    if (!r.ok()) {
        for (const std::string& p : r.problems) std::printf("%s: %s\n", base.c_str(), p.c_str());
        if (r.problems_total > r.problems.size())
            std::printf("%s: ... and %zu more\n", base.c_str(),
                        r.problems_total - r.problems.size());
        std::printf("%s: %zu problem%s found\n", base.c_str(), r.problems_total,
                    r.problems_total == 1 ? "" : "s");
        return 1;
    }
    std::printf("%s: OK, %d live records, every one named by key %d\n", base.c_str(),
                r.live_records, FILE_NAME_KEY);
    return rc;
}
