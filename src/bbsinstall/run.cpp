// The install run: every catalogue file of an assigned category is put into
// its area directory and registered in ALLFILES with its record and keys.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbsinstall/bbsinstall.h"
#include "dos/copy_file.h"
#include "host/host.h"
#include "isam/isam.h"

namespace {

constexpr uint16_t INSTALL_PAGE_BUFFERS = 4096;

// The run's working state.
struct Run {
    const InstallCatalog& cat;
    const WildcatInstall& wc;
    const InstallOptions& opt;
    const InstallReporter& rep;
    InstallCounts* counts;
    IsamFile* db = nullptr;
    NoiseList* noise = nullptr;
    std::string db_name;
    // The category of the records just read.
    char code[8] = {};
    bool code_valid = false;
    bool assigned = false;
    int target = -1;
    // The journal unit open over the last files (see commit_unit): what
    // its files were, so that a unit undone whole can be told and their
    // rewritten records put back.
    struct Done {
        std::string source;
        int32_t number = 0;  // the record rewritten, 0 = a new one
        WcFileRecord old;
    };
    int failure = 0;  // the engine's status of the last failed change
    bool unit_open = false;
    std::chrono::steady_clock::time_point unit_start{};
    std::vector<Done> unit_files{};
};

void say(const InstallReporter& rep, void (*fn)(const char*, void*), const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void say(const InstallReporter& rep, void (*fn)(const char*, void*), const char* format, ...) {
    if (fn == nullptr) return;
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    fn(buf, rep.user);
}

#define LOG(r, ...) say((r).rep, (r).rep.log, __VA_ARGS__)
#define MESSAGE(r, ...) say((r).rep, (r).rep.message, __VA_ARGS__)

// A name from the catalogue as it may be shown: control bytes as '?'.
std::string shown(const char* name) {
    std::string s = name;
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return s;
}

bool stop_asked(Run& r) {
    if (install_signal_pending()) return true;
    return r.rep.stop != nullptr && r.rep.stop(r.rep.user);
}

// The category of entry e: looked up when the code changes.
void take_category(Run& r, const CatalogEntry& e) {
    if (r.code_valid && std::memcmp(r.code, e.category, 8) == 0) return;
    std::memcpy(r.code, e.category, 8);
    r.code_valid = true;
    r.assigned = false;
    r.target = -1;
    for (int i = 0; i < r.cat.category_count; i++) {
        const CategoryEntry* c = r.cat.categories[i];
        if (c == nullptr || std::memcmp(c->text, e.category, 8) != 0) continue;
        // An area index outside the targets read counts as not assigned.
        if (c->mark == MARK_SELECTED && c->area >= 0 &&
            c->area < static_cast<int>(r.wc.targets.size())) {
            r.assigned = true;
            r.target = c->area;
        }
        break;
    }
}

// Copies source over an existing destination so that a failed copy leaves
// the old file as it was: into a working name beside it, then the old file
// aside, the new one in, the old one deleted.
int replace_file(Run& r, const std::string& source, const std::string& dest, const std::string& dir) {
    const std::string work = dir + "BMCINST.$$$";
    const std::string aside = dir + "BMCINST.OLD";
    host_file_delete(work.c_str());
    host_file_delete(aside.c_str());
    int rc = r.rep.copy(source.c_str(), work.c_str(), r.rep);
    if (rc != 0) {
        host_file_delete(work.c_str());
        return rc;
    }
    if ((rc = host_rename(dest.c_str(), aside.c_str())) != 0) {
        MESSAGE(r, "Error %d replacing %s\n", rc, dest.c_str());
        host_file_delete(work.c_str());
        return rc;
    }
    if ((rc = host_rename(work.c_str(), dest.c_str())) != 0) {
        host_rename(aside.c_str(), dest.c_str());
        host_file_delete(work.c_str());
        MESSAGE(r, "Error %d replacing %s\n", rc, dest.c_str());
        return rc;
    }
    host_file_delete(aside.c_str());
    return 0;
}

// Puts the file in place: an empty file (kept as it is when it exists) or a
// copy.  Returns 0, or non-zero after a message.
int put_file(Run& r, const std::string& source, const std::string& dest, const std::string& dir) {
    HostStat st;
    const bool exists = host_stat(dest.c_str(), &st) == 0;
    if (exists && (st.attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_SYSTEM)) != 0) {
        MESSAGE(r, "Error %d creating %s\n", DOS_ACCESS_DENIED, dest.c_str());
        return DOS_ACCESS_DENIED;
    }
    if (r.opt.empty_files) {
        int err = 0;
        // Append mode: made when missing, never truncated.
        HostStream* s = host_stream_open(dest.c_str(), "ab", &err);
        if (s == nullptr) {
            MESSAGE(r, "Error %d creating %s\n", err, dest.c_str());
            return err ? err : DOS_GENERAL_FAILURE;
        }
        const int rc = host_stream_close(s);
        if (rc != 0) {
            MESSAGE(r, "Error %d creating %s\n", rc, dest.c_str());
            return rc;
        }
        return 0;
    }
    // A read-only copy is not replaced behind the sysop's back: copy_file
    // reports that it cannot be opened.
    if (exists && (st.attr & DOS_ATTR_READ_ONLY) == 0) return replace_file(r, source, dest, dir);
    return r.rep.copy(source.c_str(), dest.c_str(), r.rep);
}

// Deletes the old copy of a file being installed again: exactly that one
// plain file, and only when it is not the file just put in place.
void delete_old_copy(Run& r, const std::string& old_path, const std::string& dest) {
    if (host_same_file(old_path.c_str(), dest.c_str())) return;
    HostStat st;
    const int rc = host_stat(old_path.c_str(), &st);
    if (rc == DOS_FILE_NOT_FOUND) return;  // nothing left to delete
    int err = rc;
    if (err == 0 && (st.attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_SYSTEM)) != 0) err = DOS_ACCESS_DENIED;
    if (err == 0) err = host_file_delete(old_path.c_str());
    if (err != 0) MESSAGE(r, "Error %d deleting %s\n", err, old_path.c_str());
}

// Whether a status says that the engine undid the whole batch of the file.
bool rolled_back(int status) {
    return status >= ISAM_ROLLED_BACK_FIRST && status <= ISAM_ROLLED_BACK_LAST;
}

// The key changes of a known file were undone with its batch: the record
// rewritten before them is put back as it was, so that record and keys
// agree again.  Returns false (the run ends).
bool restore_record(Run& r, int32_t number, const WcFileRecord& old) {
    if (isam_put_record(r.db, number, old.bytes, false) != 0)
        MESSAGE(r, "Error %d updating wildcat allfiles\n", IsamStatus);
    return false;
}

// Adds the record and its keys; on a failure takes back exactly what was
// added (the file's batch undoes it all when the engine rolls it back).  Returns false when the run must end.
bool add_new(Run& r, const WcFileRecord& rec) {
    int32_t number = 0;
    if (isam_add_record(r.db, &number, rec.bytes) != 0) {
        r.failure = IsamStatus;
        MESSAGE(r, "Error %d adding to wildcat allfiles\n", r.failure);
        return false;
    }
    uint8_t keys[WC_KEY_SLOTS + 1][WC_KEY_BUFFER];
    bool added[WC_KEY_SLOTS + 1] = {};
    for (int j = 1; j <= WC_KEY_SLOTS; j++) {
        if (wc_build_key(rec, j, keys[j]) == 0) continue;
        if (isam_add_key(r.db, wc_key_index(j), number, keys[j]) == 0) {
            added[j] = true;
            continue;
        }
        const int s = r.failure = IsamStatus;
        if (s == ISAM_KEY_EXISTS && j >= 6) continue;  // a keyword twice: added nothing
        // Rolled back: the file's batch is undone whole, record and keys.
        if (rolled_back(s)) {
            MESSAGE(r, "Error %d adding to wildcat allfiles\n", s);
            return false;
        }
        for (int k = j - 1; k >= 1; k--) {
            if (!added[k]) continue;
            if (isam_delete_key(r.db, wc_key_index(k), number, keys[k]) != 0)
                MESSAGE(r, "Error %d deleting key %d from wildcat allfiles\n", IsamStatus, k);
        }
        if (isam_delete_record(r.db, number) != 0)
            MESSAGE(r, "Error %d deleting record %ld from wildcat allfiles\n", IsamStatus, long(number));
        MESSAGE(r, "Error %d adding to wildcat allfiles\n", s);
        return false;
    }
    return true;
}

// Rewrites a known file's record and replaces the keys that changed.
// Returns false when the run must end.
bool update_known(Run& r, int32_t number, WcFileRecord* rec, const WcFileRecord& old) {
    std::memcpy(rec->bytes, old.bytes, 4);  // the engine's head of the record
    if (isam_put_record(r.db, number, rec->bytes, false) != 0) {
        r.failure = IsamStatus;
        MESSAGE(r, "Error %d updating wildcat allfiles\n", r.failure);
        return false;
    }
    for (int j = 1; j <= WC_KEY_SLOTS; j++) {
        uint8_t nk[WC_KEY_BUFFER], ok[WC_KEY_BUFFER];
        const int nl = wc_build_key(*rec, j, nk);
        const int ol = wc_build_key(old, j, ok);
        if (nl == ol && std::memcmp(nk, ok, static_cast<size_t>(nl)) == 0) continue;
        const int index = wc_key_index(j);
        if (ol != 0 && isam_delete_key(r.db, index, number, ok) != 0) {
            if (j == 3 && IsamStatus == ISAM_ENTRY_NOT_FOUND) {
                ok[4] = 0x80;
                isam_delete_key(r.db, index, number, ok);
            }
            if (IsamStatus != 0) {
                const int s = r.failure = IsamStatus;
                MESSAGE(r, "Error %d deleting key %d from wildcat allfiles\n", s, j);
                if (rolled_back(s)) return restore_record(r, number, old);
            }
        }
        if (nl != 0 && isam_add_key(r.db, index, number, nk) != 0 &&
            !(IsamStatus == ISAM_KEY_EXISTS && j >= 6)) {
            const int s = r.failure = IsamStatus;
            MESSAGE(r, "Error %d adding key %d to wildcat allfiles\n", s, j);
            if (rolled_back(s)) restore_record(r, number, old);
            return false;
        }
    }
    return true;
}

enum class Next { go_on, leave };

// The files of the unit just undone by the engine: their rewritten records
// are put back as they were (their keys are back already), and each is told.
void take_back_unit(Run& r) {
    for (const Run::Done& d : r.unit_files) {
        if (d.number != 0) {
            restore_record(r, d.number, d.old);
            r.counts->updated--;
        } else {
            r.counts->registered--;
        }
        LOG(r, "\n Not registered after all: %s", d.source.c_str());
    }
    r.unit_files.clear();
    r.unit_open = false;
}

// The files' changes are committed to the journal in units of several
// files: each file's record and keys are one batch nested in the unit, so
// they go in together or not at all, and the unit's end commits them all at
// once (the commits, not the changes, are what costs: a few syncs of the
// disk per unit).  A unit ends after files_per_unit files, after a second,
// when the run stops, and before the database is closed.  Returns false
// when the unit failed (told; its files are taken back when it was undone).
bool commit_unit(Run& r) {
    if (!r.unit_open) return true;
    r.unit_open = false;
    if (isam_end_batch(r.db) == 0) {
        r.unit_files.clear();
        return true;
    }
    const int s = IsamStatus;
    MESSAGE(r, "Error %d updating wildcat allfiles\n", s);
    r.counts->failed++;
    // Cut from the journal: the changes stand, only their commit failed.
    if (rolled_back(s)) take_back_unit(r);
    r.unit_files.clear();
    return false;
}

void begin_unit(Run& r) {
    if (r.unit_open) return;
    isam_begin_batch(r.db);
    r.unit_open = true;
    r.unit_start = std::chrono::steady_clock::now();
}

bool unit_full(const Run& r) {
    const int limit = r.opt.files_per_unit > 0 ? r.opt.files_per_unit : 1;
    return static_cast<int>(r.unit_files.size()) >= limit ||
           std::chrono::steady_clock::now() - r.unit_start >= std::chrono::seconds(1);
}

Next install_one(Run& r, const CatalogEntry& e) {
    if (cat_name_unsupported(e.name, r.opt.special_names)) return Next::go_on;
    take_category(r, e);
    if (!r.assigned) return Next::go_on;

    char code[9], name[13];
    cat_trim_field(code, e.category, 8);
    cat_trim_field(name, e.name, 12);
    if (!wc_plain_name(code, 8) || !wc_plain_name(name, 12)) {
        LOG(r, "\n Skipping %s\\%s, not a plain file name", shown(code).c_str(), shown(name).c_str());
        r.counts->skipped++;
        return Next::go_on;
    }
    const std::string& dir = r.wc.targets[static_cast<size_t>(r.target)].path;
    const std::string dest = dir + name;
    char source[40], cd_dir[16];
    std::snprintf(source, sizeof source, "%c:\\%s\\%s", r.opt.cd_drive, code, name);
    std::snprintf(cd_dir, sizeof cd_dir, "%c:\\%s", r.opt.cd_drive, code);

    uint8_t key1[WC_KEY_BUFFER];
    wc_name_key(e.name, key1);
    int32_t number = 0;
    WcFileRecord old;
    std::string old_path;
    if (isam_find_key(r.db, 1, &number, key1) != 0) {
        if (IsamStatus != ISAM_KEY_NOT_FOUND) {
            MESSAGE(r, "Error %d reading Wildcat allfiles\n", IsamStatus);
            r.counts->failed++;
            return Next::go_on;
        }
        number = 0;
    } else if (!r.opt.overwrite) {
        LOG(r, "\n Skipping %s, file exists!", source);
        r.counts->skipped++;
        return Next::go_on;
    } else {
        if (isam_get_record(r.db, number, old.bytes, false) != 0) {
            MESSAGE(r, "Error %d reading wildcat allfiles\n", IsamStatus);
            r.counts->failed++;
            return Next::leave;
        }
        const int area = wc_get16(old, WC_OFF_AREA);
        if (area >= 1 && area <= static_cast<int>(r.wc.targets.size()))
            old_path = r.wc.targets[static_cast<size_t>(area - 1)].path + name;
    }

    LOG(r, "\n %s => %s", source, dest.c_str());
    if (r.opt.dry_run) {
        if (number == 0) r.counts->registered++;
        else r.counts->updated++;
        return Next::go_on;
    }
    if (put_file(r, source, dest, dir) != 0) {
        r.counts->failed++;
        return Next::go_on;
    }
    if (!old_path.empty()) delete_old_copy(r, old_path, dest);

    if (isam_write_lock(r.db) != 0) {
        MESSAGE(r, "Error %d locking wildcat allfiles\n", IsamStatus);
        r.counts->failed++;
        return Next::leave;
    }
    // Shared: another station may have registered the name since the look
    // up; under the lock it is looked up again.
    if (r.opt.shared && number == 0) {
        int32_t now = 0;
        if (isam_find_key(r.db, 1, &now, key1) == 0) {
            isam_unlock(r.db);
            LOG(r, "\n Skipping %s, file exists!", source);
            r.counts->skipped++;
            return Next::go_on;
        }
    }
    WcFileRecord rec;
    wc_fill_record(&rec, e, r.target + 1, r.opt.empty_files ? cd_dir : nullptr, r.noise,
                   r.wc.location.c_str());
    // One journal unit per file: its record and keys go in together or not
    // at all, also when the program ends in the middle (the next open puts
    // the journal back).  A record rewrite takes effect at once; its key
    // changes are the unit, and the old record is put back when they are
    // undone.
    begin_unit(r);
    isam_begin_batch(r.db);
    const bool ok = number == 0 ? add_new(r, rec) : update_known(r, number, &rec, old);
    isam_end_batch(r.db);
    if (!ok) {
        // Undone by the engine: the whole unit with this file.
        if (rolled_back(r.failure)) take_back_unit(r);
        isam_unlock(r.db);
        r.counts->failed++;
        return Next::leave;
    }
    if (number == 0) r.counts->registered++;
    else r.counts->updated++;
    r.unit_files.push_back(Run::Done{source, number, old});
    bool unit_ok = true;
    if (unit_full(r)) unit_ok = commit_unit(r);
    isam_unlock(r.db);
    return unit_ok ? Next::go_on : Next::leave;
}

bool backup(Run& r) {
    const char* const ext[] = {"DAT", "IX"};
    for (const char* x : ext) {
        const std::string from = r.wc.data_dir + "ALLFILES." + x;
        const std::string to = r.wc.data_dir + "ALLBACK." + x;
        LOG(r, "\n %s => %s", from.c_str(), to.c_str());
        if (r.opt.dry_run) continue;
        if (r.rep.copy(from.c_str(), to.c_str(), r.rep) != 0) return false;
    }
    return true;
}

// The End: the database flushed and closed, the engine stopped, both
// checked.
void end_run(Run& r) {
    isam_unlock(r.db);
    bool failed = isam_close_file(&r.db) != 0;
    int status = IsamStatus;
    if (isam_exit() != 0 && !failed) {
        failed = true;
        status = IsamStatus;
    }
    if (failed) {
        MESSAGE(r, "Error %d updating wildcat allfiles\n", status);
        r.counts->failed++;
    }
}

}  // namespace

int install_copy_plain(const char* source, const char* destination, const InstallReporter& rep) {
    CopyReporter cr;
    cr.message = rep.message;
    cr.user = rep.user;
    return copy_file(source, destination, &cr);
}

std::string wc_backup_hint(const WildcatInstall& wc) {
    std::string usual = wc.location;
    if (usual.empty() || usual.back() != '\\') usual += "\\";
    usual += "DATA\\";
    char buf[200];
    if (host_same_file(usual.c_str(), wc.data_dir.c_str()) || usual == wc.data_dir)
        std::snprintf(buf, sizeof buf, " After testing Wildcat, delete backups %s\\DATA\\ALLBACK.* ",
                      wc.location.c_str());
    else
        std::snprintf(buf, sizeof buf, " After testing Wildcat, delete backups %sALLBACK.* ",
                      wc.data_dir.c_str());
    return buf;
}

bool wc_check_allfiles(IsamFile* file, const std::string& name, std::string* problem) {
    char buf[200];
    if (isam_record_length(file) != WC_RECORD_SIZE) {
        std::snprintf(buf, sizeof buf, "%s.DAT holds records of %ld bytes, not %d", name.c_str(),
                      long(isam_record_length_quiet(file)), WC_RECORD_SIZE);
        *problem = buf;
        return false;
    }
    if (isam_key_count(file) != WC_KEY_COUNT) {
        std::snprintf(buf, sizeof buf, "%s.IX has %d indexes, not %d", name.c_str(),
                      isam_key_count_quiet(file), WC_KEY_COUNT);
        *problem = buf;
        return false;
    }
    for (int k = 1; k <= WC_KEY_COUNT; k++) {
        const int len = isam_key_length(file, k);
        if (len != WC_KEY_LENGTHS[k - 1]) {
            std::snprintf(buf, sizeof buf, "%s.IX: index %d has keys of %d bytes, not %d", name.c_str(), k,
                          len, WC_KEY_LENGTHS[k - 1]);
            *problem = buf;
            return false;
        }
    }
    char path[200];
    isam_data_file_name(file, path, sizeof path);
    HostStat st;
    const int32_t slots = isam_file_length(file) - 1;
    const uint64_t want = uint64_t(slots + 1) * WC_RECORD_SIZE;
    if (host_stat(path, &st) != 0 || st.size < want) {
        std::snprintf(buf, sizeof buf, "%s.DAT is shorter than its %ld records", name.c_str(),
                      long(slots));
        *problem = buf;
        return false;
    }
    return true;
}

int bbs_install_run(const InstallCatalog& catalog, const WildcatInstall& wc,
                    const InstallOptions& options, const InstallReporter& reporter,
                    InstallCounts* counts) {
    static NoiseList noise;  // loaded once per program run
    *counts = InstallCounts{};
    Run r{catalog, wc, options, reporter, counts, nullptr, &noise, wc.data_dir + "ALLFILES"};

    install_signals_begin();
    if (options.backup && !backup(r)) {
        counts->failed++;
        install_signals_end();
        return 1;
    }
    // Enough page buffers to hold the indexes of a large disc (a few MiB):
    // with the minimum of 8 nearly every key add reads and writes pages.
    if (isam_init(options.shared ? 2 : 0, INSTALL_PAGE_BUFFERS) == 0 && IsamStatus != ISAM_ALREADY_STARTED) {
        MESSAGE(r, "Error %d opening %s\n", IsamStatus, r.db_name.c_str());
        counts->failed++;
        install_signals_end();
        return 1;
    }
    // With the journal (but for a dry run, which only reads): each file's
    // batch is one unit of it.
    if (isam_open_file(&r.db, r.db_name.c_str(), options.dry_run, false, !options.dry_run,
                      options.shared) != 0) {
        MESSAGE(r, "Error %d opening %s\n", IsamStatus, r.db_name.c_str());
        isam_exit();
        counts->failed++;
        install_signals_end();
        return 1;
    }
    counts->opened = true;
    std::string problem;
    if (!wc_check_allfiles(r.db, r.db_name, &problem)) {
        MESSAGE(r, "%s\n", problem.c_str());
        counts->failed++;
        end_run(r);
        install_signals_end();
        return 1;
    }

    for (int i = 0; i < catalog.count; i++) {
        if (stop_asked(r)) {
            counts->stopped = true;
            break;
        }
        CatalogEntry e;
        if (catalog.read(i + 1, &e, catalog.user) == 0 && install_one(r, e) == Next::leave) break;
        if (reporter.progress) reporter.progress(i + 1, catalog.count, reporter.user);
    }
    commit_unit(r);
    end_run(r);
    if (options.backup && reporter.hint && !options.dry_run)
        reporter.hint(wc_backup_hint(wc).c_str(), reporter.user);
    install_signals_end();
    return counts->failed == 0 ? 0 : 1;
}
