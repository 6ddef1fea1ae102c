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
// Beside ALLFILES: the old copies of the last unit, see commit_unit.
constexpr char OLD_COPIES_LIST[] = "BMCOLD.LST";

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
    // The installation's own files that exist, and who they are on the
    // host: never a destination.
    std::vector<std::string> own_files{};
    std::vector<HostStat> own_ids{};
    // Per target: whether it may take no file (wc_target_refusal), asked once.
    std::vector<bool> refused{};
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
        // The copy the file had in another area, deleted once the unit has
        // committed (a unit undone keeps it: its record points there again).
        int area = 0;      // the area it is registered in now
        int old_area = 0;  // 0 = none
        std::string name;
        std::string old_path;
        std::string dest;  // the new copy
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

// A full disk (the engine's short write) in words, after "the".
constexpr const char* DISK_FULL_WORDS = "disk is full, or a file reached this process's size limit";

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

// The installation's own file that the existing entry `st` is (also
// through a link or another name), or nullptr.
const std::string* own_file(const Run& r, const HostStat& st) {
    if (st.inode == 0) return nullptr;
    for (size_t i = 0; i < r.own_ids.size(); i++)
        if (r.own_ids[i].device == st.device && r.own_ids[i].inode == st.inode)
            return &r.own_files[i];
    return nullptr;
}

// Copies source to `to` (shown as `shown`); when `forced`, with the verify
// flag on, so that the copy is on the disk before the step that relies on it:
// the rename over the old copy, or the deletion of the old copy in another
// area once the unit has committed.  (The flag on, the copy fails when its
// data cannot be forced to the disk.)
int copy_to(Run& r, const std::string& source, const std::string& to, const std::string& shown, bool forced) {
    const bool set = forced && !host_get_verify();
    if (set) host_set_verify(true);
    const int rc = r.rep.copy(source.c_str(), to.c_str(), shown.c_str(), r.rep);
    if (set) host_set_verify(false);
    return rc;
}

// Copies source over an existing destination so that the name holds the old
// copy or the new one at every moment: into a working file of a name of its
// own beside it (never one that stood there), then one rename over the old
// copy.  Messages name the destination.
int replace_file(Run& r, const std::string& source, const std::string& dest, const std::string& dir) {
    HostFile f;
    std::string work;
    int rc = host_file_create_unique(dir.c_str(), "TMP", &f, &work);
    if (rc != 0) {
        MESSAGE(r, "Error %d creating %s\n", rc, dest.c_str());
        return rc;
    }
    host_file_close(&f);
    rc = copy_to(r, source, work, dest, true);
    if (rc == 0 && (rc = host_replace_file(work.c_str(), dest.c_str())) != 0)
        MESSAGE(r, "Error %d replacing %s\n", rc, dest.c_str());
    if (rc != 0) host_file_delete(work.c_str());
    return rc;
}

// Puts the file in place: an empty file (kept as it is when it exists) or a
// copy, forced to the disk when `old_copy_goes` (its old copy in another area
// is deleted once the unit commits).  Returns 0, or non-zero after a message.
int put_file(Run& r, const std::string& source, const std::string& dest, const std::string& dir,
             bool old_copy_goes) {
    HostStat st;
    const bool exists = host_stat(dest.c_str(), &st) == 0;
    if (exists) {
        if (const std::string* own = own_file(r, st)) {
            MESSAGE(r, "Not installed: %s is the installation's own %s\n", dest.c_str(), own->c_str());
            return DOS_ACCESS_DENIED;
        }
    }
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
    return copy_to(r, source, dest, dest, old_copy_goes);
}

// Deletes the old copy of a file being installed again: exactly that one
// plain file, and only when it is not the file just put in place.
void delete_old_copy(Run& r, const std::string& old_path, const std::string& dest) {
    if (host_same_file(old_path.c_str(), dest.c_str())) return;
    HostStat st;
    const int rc = host_stat(old_path.c_str(), &st);
    if (rc == DOS_FILE_NOT_FOUND) return;  // nothing left to delete
    // (Deleting a second name of one of them would leave it whole, but such
    // a name is no old copy either.)
    if (const std::string* own = rc == 0 ? own_file(r, st) : nullptr) {
        MESSAGE(r, "Not deleted: %s is the installation's own %s\n", old_path.c_str(), own->c_str());
        return;
    }
    int err = rc;
    if (err == 0 && (st.attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_SYSTEM)) != 0) err = DOS_ACCESS_DENIED;
    if (err == 0) err = host_file_delete(old_path.c_str());
    if (err != 0) MESSAGE(r, "Error %d deleting %s\n", err, old_path.c_str());
}

// Whether a status says that the engine undid the whole batch of the file.
bool rolled_back(int status) {
    return status >= ISAM_ROLLED_BACK_FIRST && status <= ISAM_ROLLED_BACK_LAST;
}

// What made the engine undo a change, in words for the line after the message that gave the
// rollback's status; "" when the engine kept no cause.
std::string rollback_cause_words(const IsamRollbackCause& cause) {
    if (cause.status == ISAM_OK && cause.fail_code == 0) return "";
    char numbers[48];
    if (cause.fail_code != 0)
        std::snprintf(numbers, sizeof numbers, "error %d, DOS error %u", cause.status,
                      unsigned(cause.fail_code));
    else
        std::snprintf(numbers, sizeof numbers, "error %d", cause.status);
    switch (cause.status) {
        case ISAM_SHORT_WRITE:
            return std::string("The change was undone because the ") + DISK_FULL_WORDS + " (" +
                   numbers + ")";
        case ISAM_DOS_ACCESS_DENIED:
            return std::string("The change was undone because access was denied (") + numbers + ")";
        case ISAM_DRIVE_NOT_READY:
            return std::string("The change was undone because the drive was not ready or "
                               "reported an error (") +
                   numbers + ")";
        default:
            return std::string("The change was undone after ") + numbers;
    }
}

// After the message of a failed change whose status says it was undone: its cause, in the
// log. Called before the next engine call, which clears the cause.
void tell_rollback_cause(Run& r, int status) {
    if (!rolled_back(status)) return;
    const std::string words = rollback_cause_words(isam_rollback_cause());
    if (!words.empty()) LOG(r, "\n %s", words.c_str());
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
        tell_rollback_cause(r, r.failure);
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
            tell_rollback_cause(r, s);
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
        tell_rollback_cause(r, r.failure);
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
                tell_rollback_cause(r, s);
                if (rolled_back(s)) return restore_record(r, number, old);
            }
        }
        if (nl != 0 && isam_add_key(r.db, index, number, nk) != 0 &&
            !(IsamStatus == ISAM_KEY_EXISTS && j >= 6)) {
            const int s = r.failure = IsamStatus;
            MESSAGE(r, "Error %d adding key %d to wildcat allfiles\n", s, j);
            tell_rollback_cause(r, s);
            if (rolled_back(s)) restore_record(r, number, old);
            return false;
        }
    }
    return true;
}

// The list of old copies to delete once their unit has committed, beside
// ALLFILES: one line per file, "new area<TAB>old area<TAB>name".
std::string old_copies_list(const Run& r) {
    return r.wc.data_dir + OLD_COPIES_LIST;
}

// Writes the list of the unit's old copies (as a new file, then put in
// place).  True when it was written; a unit without old copies needs none.
bool list_old_copies(Run& r) {
    std::string text;
    for (const Run::Done& d : r.unit_files)
        if (d.old_area != 0) {
            char line[64];
            std::snprintf(line, sizeof line, "%d\t%d\t", d.area, d.old_area);
            text += line + d.name + "\n";
        }
    if (text.empty()) return false;
    const std::string list = old_copies_list(r);
    HostFile f;
    std::string work;
    int rc = host_file_create_unique(r.wc.data_dir.c_str(), "TMP", &f, &work);
    if (rc == 0) {
        size_t put = 0;
        rc = host_file_write_at(f, 0, text.data(), text.size(), &put);
        if (rc == 0 && put != text.size()) rc = DOS_DISK_FULL;
        // On the disk before the unit commits: after a machine that stopped
        // between the commit and the deletions the list is there to finish.
        if (rc == 0) rc = host_file_commit(f);
        const int closed = host_file_close(&f);
        if (rc == 0) rc = closed;
        if (rc == 0) rc = host_replace_file(work.c_str(), list.c_str());
        if (rc != 0) host_file_delete(work.c_str());
    }
    if (rc != 0) {
        MESSAGE(r, "Error %d writing %s\n", rc, list.c_str());
        return false;
    }
    return true;
}

// The unit has committed: its files' old copies go, then their list.
void delete_old_copies(Run& r, bool listed) {
    for (const Run::Done& d : r.unit_files)
        if (d.old_area != 0) delete_old_copy(r, d.old_path, d.dest);
    if (listed) host_file_delete(old_copies_list(r).c_str());
}

// The list a run left when it ended between a unit's commit and the
// deletion of its old copies (killed, or the machine stopped): each old copy
// whose file is registered in its new area, with the new copy there, is
// deleted now; one whose record points at it again (its unit was undone) is
// the registered copy and stays.
void finish_left_over_list(Run& r) {
    const std::string list = old_copies_list(r);
    HostStat st;
    if (host_stat(list.c_str(), &st) != 0 || (st.attr & (DOS_ATTR_DIRECTORY | DOS_ATTR_SYSTEM)) != 0)
        return;
    int err = 0;
    HostStream* in = host_stream_open(list.c_str(), "rb", &err);
    if (in == nullptr) {
        MESSAGE(r, "Error %d opening %s\n", err, list.c_str());
        return;
    }
    const int targets = static_cast<int>(r.wc.targets.size());
    char line[256];
    while (host_stream_gets(line, sizeof line, in) != nullptr) {
        int area = 0, old_area = 0, used = 0;
        char name[64];
        if (std::sscanf(line, "%d\t%d\t%63[^\t\n]%n", &area, &old_area, name, &used) != 3) continue;
        if (area < 1 || area > targets || old_area < 1 || old_area > targets || area == old_area ||
            !wc_plain_name(name, 12))
            continue;
        char field[13];
        std::memset(field, ' ', 12);
        std::memcpy(field, name, std::strlen(name));
        field[12] = 0;
        uint8_t key1[WC_KEY_BUFFER];
        wc_name_key(field, key1);
        int32_t number = 0;
        WcFileRecord rec;
        if (isam_find_key(r.db, 1, &number, key1) != 0 || isam_get_record(r.db, number, rec.bytes, false) != 0 ||
            wc_get16(rec, WC_OFF_AREA) != area)
            continue;
        const std::string old_path = r.wc.targets[size_t(old_area - 1)].path + name;
        const std::string dest = r.wc.targets[size_t(area - 1)].path + name;
        HostStat os, ns;
        if (host_stat(dest.c_str(), &ns) != 0 || host_stat(old_path.c_str(), &os) != 0 ||
            host_same_file(old_path.c_str(), dest.c_str()))
            continue;
        LOG(r, "\n Deleting %s, replaced by %s in an earlier run", old_path.c_str(), dest.c_str());
        if (!r.opt.dry_run) delete_old_copy(r, old_path, dest);
    }
    host_stream_close(in);
    if (!r.opt.dry_run) host_file_delete(list.c_str());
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
    // The old copies the unit replaced are named in a list beside ALLFILES
    // before it commits: a run ended between the commit and their deletion
    // leaves them behind, and the next run finds them there.
    const bool listed = list_old_copies(r);
    if (isam_end_batch(r.db) == 0) {
        delete_old_copies(r, listed);
        r.unit_files.clear();
        return true;
    }
    const int s = IsamStatus;
    MESSAGE(r, "Error %d updating wildcat allfiles\n", s);
    tell_rollback_cause(r, s);
    r.counts->failed++;
    if (rolled_back(s)) {
        // Undone: the records point at the old copies again, which stay.
        take_back_unit(r);
        if (listed) host_file_delete(old_copies_list(r).c_str());
    } else {
        // Cut from the journal: the changes stand, only their commit failed.
        delete_old_copies(r, listed);
    }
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

// A file of an assigned category passed over: a name the CD-ROM driver
// cannot open (without special names), or no plain file name. Told and
// counted as skipped.
bool passed_over(Run& r, const CatalogEntry& e, const char* code, const char* name) {
    if (cat_name_unsupported(e.name, r.opt.special_names)) {
        LOG(r, "\n Skipping %s\\%s, the CD-ROM driver cannot open its name", shown(code).c_str(),
            shown(name).c_str());
        r.counts->skipped++;
        return true;
    }
    if (!wc_plain_name(code, 8) || !wc_plain_name(name, 12)) {
        LOG(r, "\n Skipping %s\\%s, not a plain file name", shown(code).c_str(), shown(name).c_str());
        r.counts->skipped++;
        return true;
    }
    return false;
}

// What ALLFILES holds of a file's name before the file is put in place.
struct Known {
    int32_t number = 0;  // its record (0 = a new name)
    WcFileRecord old;    // that record as it was
    int old_area = 0;    // the area of an old copy elsewhere, to delete (0 = none)
    std::string old_path;
};

// Looks the name up by key 1: a new name, or with --overwrite a known one
// (its record read), goes on (true). A known name without --overwrite is
// skipped, a failed read fails: false, with what the run does next in *next.
bool look_up(Run& r, const uint8_t* key1, const char* source, const char* name, Known* k,
             Next* next) {
    *next = Next::go_on;
    if (isam_find_key(r.db, 1, &k->number, key1) != 0) {
        if (IsamStatus != ISAM_KEY_NOT_FOUND) {
            MESSAGE(r, "Error %d reading Wildcat allfiles\n", IsamStatus);
            r.counts->failed++;
            return false;
        }
        k->number = 0;
        return true;
    }
    if (!r.opt.overwrite) {
        LOG(r, "\n Skipping %s, file exists!", source);
        r.counts->skipped++;
        return false;
    }
    if (isam_get_record(r.db, k->number, k->old.bytes, false) != 0) {
        MESSAGE(r, "Error %d reading wildcat allfiles\n", IsamStatus);
        r.counts->failed++;
        *next = Next::leave;
        return false;
    }
    const int area = wc_get16(k->old, WC_OFF_AREA);
    if (area >= 1 && area <= static_cast<int>(r.wc.targets.size()) && area != r.target + 1 &&
        !r.refused[size_t(area - 1)]) {
        k->old_area = area;
        k->old_path = r.wc.targets[static_cast<size_t>(area - 1)].path + name;
    }
    return true;
}

// The file put in place: its record added or rewritten, and its keys, under
// the write lock in the current unit. `cd_dir` is the record's path in
// empty-file mode.
Next register_file(Run& r, const CatalogEntry& e, const uint8_t* key1, const Known& k,
                   const char* source, const char* cd_dir, const char* name,
                   const std::string& dest) {
    if (isam_write_lock(r.db) != 0) {
        MESSAGE(r, "Error %d locking wildcat allfiles\n", IsamStatus);
        r.counts->failed++;
        return Next::leave;
    }
    // Shared: another station may have registered the name since the look
    // up; under the lock it is looked up again.
    if (r.opt.shared && k.number == 0) {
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
    const bool ok = k.number == 0 ? add_new(r, rec) : update_known(r, k.number, &rec, k.old);
    isam_end_batch(r.db);
    if (!ok) {
        // Undone by the engine: the whole unit with this file.
        if (rolled_back(r.failure)) take_back_unit(r);
        isam_unlock(r.db);
        r.counts->failed++;
        return Next::leave;
    }
    if (k.number == 0) r.counts->registered++;
    else r.counts->updated++;
    r.unit_files.push_back(
        Run::Done{source, k.number, k.old, r.target + 1, k.old_area, name, k.old_path, dest});
    bool unit_ok = true;
    // On a shared pair the unit is the file: its batch holds the exclusive state, which is
    // given back now (a failed commit is told here, not lost in the unlock).
    if (unit_full(r) || r.opt.shared) unit_ok = commit_unit(r);
    isam_unlock(r.db);
    return unit_ok ? Next::go_on : Next::leave;
}

Next install_one(Run& r, const CatalogEntry& e) {
    take_category(r, e);
    if (!r.assigned) return Next::go_on;

    char code[9], name[13];
    cat_trim_field(code, e.category, 8);
    cat_trim_field(name, e.name, 12);
    // A file of an assigned category passed over is a skipped file.
    if (passed_over(r, e, code, name)) return Next::go_on;
    const std::string& dir = r.wc.targets[static_cast<size_t>(r.target)].path;
    const std::string dest = dir + name;
    char source[40], cd_dir[16];
    std::snprintf(source, sizeof source, "%c:\\%s\\%s", r.opt.cd_drive, code, name);
    std::snprintf(cd_dir, sizeof cd_dir, "%c:\\%s", r.opt.cd_drive, code);

    uint8_t key1[WC_KEY_BUFFER];
    wc_name_key(e.name, key1);
    Known k;
    Next next = Next::go_on;
    if (!look_up(r, key1, source, name, &k, &next)) return next;

    LOG(r, "\n %s => %s", source, dest.c_str());
    if (r.opt.dry_run) {
        if (k.number == 0) r.counts->registered++;
        else r.counts->updated++;
        return Next::go_on;
    }
    if (put_file(r, source, dest, dir, k.old_area != 0) != 0) {
        r.counts->failed++;
        return Next::go_on;
    }
    return register_file(r, e, key1, k, source, cd_dir, name, dest);
}

// Copies the open file `from` (a handle of the engine's) into the new file
// `to` whole and forces it to the disk.  0, or the error (told).
int copy_handle(Run& r, int from, HostFile* to, const std::string& from_name, const std::string& to_name) {
    std::vector<uint8_t> buf(COPY_BUFFER_SIZE);
    uint64_t at = 0;
    for (;;) {
        size_t got = 0, put = 0;
        int rc = host_file_read_at(HostFile{from}, at, buf.data(), buf.size(), &got);
        if (rc != 0) {
            MESSAGE(r, "Error %d reading %s\n", rc, from_name.c_str());
            return rc;
        }
        if (got == 0) break;
        rc = host_file_write_at(*to, at, buf.data(), got, &put);
        if (rc != 0 || put != got) {
            MESSAGE(r, "Error %d writing to %s, DISK FULL!", rc != 0 ? rc : DOS_DISK_FULL, to_name.c_str());
            return rc != 0 ? rc : DOS_DISK_FULL;
        }
        at += got;
    }
    const int rc = host_file_commit(*to);
    if (rc != 0) MESSAGE(r, "Error %d writing to %s, DISK FULL!", rc, to_name.c_str());
    return rc;
}

// Two new files of one base in the data directory, for the backup pair:
// base.DAT and base.IX, neither of them a name that stood there.
int make_pair_files(const std::string& dir, HostFile* dat, HostFile* ix, std::string* base) {
    int rc = DOS_FILE_EXISTS;
    for (int tries = 0; tries < 20 && rc == DOS_FILE_EXISTS; tries++) {
        std::string made;
        if ((rc = host_file_create_unique(dir.c_str(), "DAT", dat, &made)) != 0) return rc;
        *base = made.substr(0, made.size() - 4);
        rc = host_file_create_new((*base + ".IX").c_str(), ix);
        if (rc != 0) {
            host_file_close(dat);
            host_file_delete(made.c_str());
        }
    }
    return rc;
}

// The backup: ALLFILES.DAT and .IX as they stand after the open, which has
// put back a journal an interrupted run left, and before this run changes
// anything (shared: under the file lock, so that no station changes them
// meanwhile), so the two are one consistent pair.  Written as new files
// under names of their own, forced to the disk and checked clean, and only
// then put in place of ALLBACK.DAT and .IX, each in one rename: never
// through a link or over anything but a plain file there.  False after a
// message when any step fails (the run stops; the old backup is then as it
// was, or, when only its .IX could be taken away, incomplete).
bool backup(Run& r) {
    const std::string from_dat = r.db_name + ".DAT", from_ix = r.db_name + ".IX";
    const std::string dat = r.wc.data_dir + "ALLBACK.DAT", ix = r.wc.data_dir + "ALLBACK.IX";
    LOG(r, "\n %s => %s", from_dat.c_str(), dat.c_str());
    LOG(r, "\n %s => %s", from_ix.c_str(), ix.c_str());
    if (r.opt.dry_run) return true;
    int data_handle = -1, index_handle = -1;
    if (isam_file_handles(r.db, &data_handle, &index_handle) != 0 || index_handle < 0) {
        MESSAGE(r, "Error %d reading wildcat allfiles\n", IsamStatus);
        return false;
    }
    if (r.opt.shared && isam_write_lock(r.db) != 0) {
        MESSAGE(r, "Error %d locking wildcat allfiles\n", IsamStatus);
        return false;
    }
    HostFile td, ti;
    std::string base;
    int rc = make_pair_files(r.wc.data_dir, &td, &ti, &base);
    if (rc != 0) {
        if (r.opt.shared) isam_unlock(r.db);
        MESSAGE(r, "Error %d creating %s\n", rc, dat.c_str());
        return false;
    }
    rc = copy_handle(r, data_handle, &td, from_dat, dat);
    if (rc == 0) rc = copy_handle(r, index_handle, &ti, from_ix, ix);
    if (r.opt.shared) isam_unlock(r.db);
    const int closed_dat = host_file_close(&td), closed_ix = host_file_close(&ti);
    if (rc == 0 && (closed_dat != 0 || closed_ix != 0)) {
        rc = closed_dat != 0 ? closed_dat : closed_ix;
        MESSAGE(r, "Error %d writing to %s, DISK FULL!", rc, (closed_dat != 0 ? dat : ix).c_str());
    }
    char problem[300] = "";
    if (rc == 0 && !isam_check_pair((base + ".DAT").c_str(), problem, sizeof problem)) {
        MESSAGE(r, "The backup of %s does not check clean: %s\n", r.db_name.c_str(), problem);
        rc = DOS_GENERAL_FAILURE;
    }
    // In place: the old index first out of the way, so that a run ended
    // between the two renames leaves no pair of two different times.
    if (rc == 0) {
        rc = host_file_delete(ix.c_str());
        if (rc == DOS_FILE_NOT_FOUND) rc = 0;
        if (rc == 0) rc = host_replace_file((base + ".DAT").c_str(), dat.c_str());
        if (rc == 0) rc = host_replace_file((base + ".IX").c_str(), ix.c_str());
        if (rc != 0) MESSAGE(r, "Error %d replacing %s\n", rc, dat.c_str());
    }
    if (rc != 0) {
        host_file_delete((base + ".DAT").c_str());
        host_file_delete((base + ".IX").c_str());
        return false;
    }
    return true;
}

// The End: the database flushed and closed, the engine stopped, both
// checked.
void end_run(Run& r) {
    isam_unlock(r.db);
    bool failed = isam_close_file(&r.db) != 0;
    int status = IsamStatus;
    // The close ended a batch still open: what undid it, before the engine's stop clears it.
    IsamRollbackCause cause = isam_rollback_cause();
    if (isam_exit() != 0 && !failed) {
        failed = true;
        status = IsamStatus;
        cause = isam_rollback_cause();
    }
    if (failed) {
        MESSAGE(r, "Error %d updating wildcat allfiles\n", status);
        const std::string words = rolled_back(status) ? rollback_cause_words(cause) : "";
        if (!words.empty()) LOG(r, "\n %s", words.c_str());
        r.counts->failed++;
    }
}

}  // namespace

int install_copy_plain(const char* source, const char* destination, const char* shown,
                       const InstallReporter& rep) {
    CopyReporter cr;
    cr.message = rep.message;
    cr.user = rep.user;
    cr.destination_name = shown;
    return copy_file(source, destination, &cr);
}

// Whether two directories (paths with their closing back-slash, or a
// location without it) are one: the same directory on the host, also
// through a link, or the same name where nothing is yet.
static bool same_directory(const std::string& a, const std::string& b) {
    if (host_same_file(a.c_str(), b.c_str())) return true;
    HostPath pa, pb;
    return host_resolve(a.c_str(), &pa) == 0 && host_resolve(b.c_str(), &pb) == 0 && !pa.exists &&
           !pb.exists && pa.host == pb.host;
}

std::string wc_target_refusal(const WildcatInstall& wc, int target) {
    if (target < 0 || target >= static_cast<int>(wc.targets.size())) return "";
    const std::string& dir = wc.targets[size_t(target)].path;
    char buf[300];
    if (same_directory(dir, wc.data_dir)) {
        std::snprintf(buf, sizeof buf, "The area directory %s is the data directory of ALLFILES", dir.c_str());
        return buf;
    }
    if (same_directory(dir, wc.location)) {
        std::snprintf(buf, sizeof buf, "The area directory %s is the Wildcat location", dir.c_str());
        return buf;
    }
    HostPath hp;
    if (host_resolve(dir.c_str(), &hp) == 0 && host_drive_read_only(hp.drive)) {
        std::snprintf(buf, sizeof buf, "The area directory %s is on a read-only drive", dir.c_str());
        return buf;
    }
    return "";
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

std::string wc_open_cause(int status, const std::string& name) {
    char problem[400] = "";
    switch (status) {
        case ISAM_DOS_ACCESS_DENIED:
            return "Access denied (DOS error 5): this user may not write " + name +
                   ".* or their directory, the drive is read-only, or one of those names is "
                   "not a plain file";
        case ISAM_SHORT_WRITE:
            return std::string("The ") + DISK_FULL_WORDS;
        case ISAM_FILE_DAMAGED:
        case ISAM_JOURNAL_INVALID:
        case ISAM_OPEN_NOT_CLEAN:
            // The checker's first problem is what the open refused.
            if (isam_check_pair(name.c_str(), problem, sizeof problem)) return "";
            return std::string("Nothing was changed: ") + problem;
        default:
            return "";
    }
}

// Reads `n` bytes at `at` of a file by name; false when it cannot.
bool read_head(const std::string& path, uint64_t at, uint8_t* buf, size_t n) {
    HostFile f;
    if (host_file_open(path.c_str(), HOST_READ, false, &f) != 0) return false;
    size_t got = 0;
    const bool ok = host_file_read_at(f, at, buf, n, &got) == 0 && got == n;
    host_file_close(&f);
    return ok;
}

int32_t le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The pair's layout as its headers give it, read before the engine opens
// it with the journal (which would make an ALLFILES.DIA beside a pair that
// is then refused): record length, number of indexes, each index's key
// length.  True when it is ALLFILES' or cannot be read here (the open then
// tells why); else false with *problem set, in the words of
// wc_check_allfiles.
bool layout_fits(const std::string& name, std::string* problem) {
    uint8_t h[22];
    if (!read_head(name + ".DAT", 0, h, sizeof h)) return true;
    char buf[200];
    if (le32(h + 12) != WC_RECORD_SIZE) {
        std::snprintf(buf, sizeof buf, "%s.DAT holds records of %ld bytes, not %d", name.c_str(),
                      long(le32(h + 12)), WC_RECORD_SIZE);
        *problem = buf;
        return false;
    }
    if (le32(h + 16) != WC_KEY_COUNT) {
        std::snprintf(buf, sizeof buf, "%s.IX has %ld indexes, not %d", name.c_str(), long(le32(h + 16)),
                      WC_KEY_COUNT);
        *problem = buf;
        return false;
    }
    uint64_t area = 0;  // where index k's header stands in row 0
    for (int k = 1; k <= WC_KEY_COUNT; k++) {
        uint8_t kh[16];
        if (!read_head(name + ".IX", area, kh, sizeof kh)) return true;
        const int32_t page = le32(kh + 12);
        if (page < 6 || (page - 6) % 62 != 0) return true;  // the open names the damage
        const int len = (page - 6) / 62 - 9;
        if (len != WC_KEY_LENGTHS[k - 1]) {
            std::snprintf(buf, sizeof buf, "%s.IX: index %d has keys of %d bytes, not %d", name.c_str(), k,
                          len, WC_KEY_LENGTHS[k - 1]);
            *problem = buf;
            return false;
        }
        area += uint64_t(page);
    }
    return true;
}

// The targets the catalogue's assigned categories use, in order.
std::vector<int> used_targets(const InstallCatalog& cat, const WildcatInstall& wc) {
    std::vector<bool> used(wc.targets.size(), false);
    for (int i = 0; i < cat.category_count; i++) {
        const CategoryEntry* c = cat.categories[i];
        if (c != nullptr && c->mark == MARK_SELECTED && c->area >= 0 && c->area < static_cast<int>(used.size()))
            used[size_t(c->area)] = true;
    }
    std::vector<int> out;
    for (size_t t = 0; t < used.size(); t++)
        if (used[t]) out.push_back(static_cast<int>(t));
    return out;
}

// Working files that an earlier run, killed in the middle of a replacement
// or a backup, left in the directories this run writes: removed, and told.
// Not when the pair is shared (a station elsewhere may be working).
void remove_left_over_work(Run& r) {
    if (r.opt.dry_run || r.opt.shared) return;
    std::vector<std::string> dirs = {r.wc.data_dir};
    for (int t : used_targets(r.cat, r.wc)) dirs.push_back(r.wc.targets[size_t(t)].path);
    for (size_t i = 0; i < dirs.size(); i++) {
        bool again = false;
        for (size_t k = 0; k < i; k++) again = again || host_same_file(dirs[k].c_str(), dirs[i].c_str());
        if (again) continue;
        std::vector<std::string> removed;
        host_remove_stale_unique(dirs[i].c_str(), &removed);
        for (const std::string& p : removed) LOG(r, "\n Removed %s, left by an interrupted run", p.c_str());
    }
}

// The installation's own files, where they exist, with who they are.
static std::vector<std::string> own_files_of(const WildcatInstall& wc, std::vector<HostStat>* ids) {
    std::string loc = wc.location;
    if (loc.empty() || loc.back() != '\\') loc += '\\';
    const std::string names[] = {
        wc.data_dir + "ALLFILES.DAT", wc.data_dir + "ALLFILES.IX",  wc.data_dir + "ALLFILES.DIA",
        wc.data_dir + "ALLBACK.DAT",  wc.data_dir + "ALLBACK.IX",   wc.data_dir + OLD_COPIES_LIST,
        loc + "FILEAREA.DAT",         loc + "MAKEWILD.DAT",         loc + BADKEYS_FILE,
    };
    std::vector<std::string> out;
    ids->clear();
    for (const std::string& n : names) {
        HostStat st;
        if (host_stat(n.c_str(), &st) == 0) {
            out.push_back(n);
            ids->push_back(st);
        }
    }
    return out;
}

// Refuses the run, before anything is written, when an area a category is
// assigned to may take no file, or ALLFILES lies on a read-only drive.
static bool targets_refused(Run& r) {
    for (int t : used_targets(r.cat, r.wc)) {
        const std::string why = wc_target_refusal(r.wc, t);
        if (!why.empty()) {
            MESSAGE(r, "%s: nothing was installed\n", why.c_str());
            return true;
        }
    }
    HostPath hp;
    if (!r.opt.dry_run && host_resolve(r.wc.data_dir.c_str(), &hp) == 0 && host_drive_read_only(hp.drive)) {
        MESSAGE(r, "The data directory %s is on a read-only drive: nothing was installed\n", r.wc.data_dir.c_str());
        return true;
    }
    return false;
}

int bbs_install_run(const InstallCatalog& catalog, const WildcatInstall& wc,
                    const InstallOptions& options, const InstallReporter& reporter,
                    InstallCounts* counts) {
    static NoiseList noise;  // loaded once per program run
    *counts = InstallCounts{};
    Run r{catalog, wc, options, reporter, counts, nullptr, &noise, wc.data_dir + "ALLFILES"};

    install_signals_begin();
    if (targets_refused(r)) {
        counts->failed++;
        install_signals_end();
        return 1;
    }
    for (int t = 0; t < static_cast<int>(wc.targets.size()); t++)
        r.refused.push_back(!wc_target_refusal(wc, t).empty());
    std::string problem;
    if (!layout_fits(r.db_name, &problem)) {
        MESSAGE(r, "%s\n", problem.c_str());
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
    if (isam_open_file(&r.db, r.db_name.c_str(),
                       {.read_only = options.dry_run,
                        .journal = !options.dry_run,
                        .multi_user = options.shared}) != 0) {
        const int status = IsamStatus;
        MESSAGE(r, "Error %d opening %s\n", status, r.db_name.c_str());
        const std::string cause = wc_open_cause(status, r.db_name);
        if (!cause.empty()) LOG(r, "\n %s", cause.c_str());
        isam_exit();
        counts->failed++;
        install_signals_end();
        return 1;
    }
    counts->opened = true;
    if (!wc_check_allfiles(r.db, r.db_name, &problem)) {
        MESSAGE(r, "%s\n", problem.c_str());
        counts->failed++;
        end_run(r);
        install_signals_end();
        return 1;
    }
    if (options.backup && !backup(r)) {
        counts->failed++;
        end_run(r);
        install_signals_end();
        return 1;
    }
    // Taken once the open (ALLFILES.DIA) and the backup have made theirs.
    r.own_files = own_files_of(wc, &r.own_ids);
    remove_left_over_work(r);
    finish_left_over_list(r);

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
