// isamtool - make, inspect, check and change ISAM file pairs from the shell.
//
//   isamtool make  BASE RECLEN L1:D1,L2:D2,...   new file pair (key length, duplicates 0/1)
//   isamtool info  BASE                          headers of the data and index file
//   isamtool check [--keyed N] BASE              every invariant; exit 1 on a violation
//                                                (--keyed N: every live record named by index N)
//   isamtool repair BASE                         clears the not-closed mark of a pair that checks
//                                                clean otherwise
//   isamtool dump  BASE                          live records and every index's entries
//   isamtool add   BASE RECORD [N=KEY ...]       add a record and its keys; prints its number
//   isamtool find  BASE N KEY                    look KEY up in index N; prints the record
//   isamtool del   BASE RECNO                    delete a record and every key naming it
//   isamtool stations BASE                       station slots taken and locked (multi-user)
//
// --network 1|2 before the command makes isamtool one station among others on the pair
// (network mode 1 or 2): it opens the pair multi-user, changes it under the exclusive state and
// reads it under the shared state, so that it can work while the board's nodes run.
//
// BASE is the name without extension (NAME gives NAME.DAT and NAME.IX; a DOS
// path with a drive letter goes through the drive table).  RECORD and KEY are
// text in which \xNN stands for any byte and \\ for a back-slash; a shorter
// record or key is padded with zero bytes.
//
// Exit codes: 0 success, 1 check found problems or the operation failed,
// 2 usage error.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "host/host.h"
#include "isam/check.h"
#include "isam/isam.h"
#include "isam/stations.h"

namespace {

const CliProgram program = {
    "isamtool",
    "usage: isamtool [--network 1|2] make  BASE RECLEN L1:D1,L2:D2,...\n"
    "       isamtool [--network 1|2] info  BASE\n"
    "       isamtool [--network 1|2] check [--keyed N] BASE\n"
    "       isamtool repair BASE\n"
    "       isamtool [--network 1|2] dump  BASE\n"
    "       isamtool [--network 1|2] add   BASE RECORD [N=KEY ...]\n"
    "       isamtool [--network 1|2] find  BASE N KEY\n"
    "       isamtool [--network 1|2] del   BASE RECNO\n"
    "       isamtool [--network 1|2] stations BASE\n",
    "Makes, inspects, checks and changes ISAM file pairs (BASE.DAT and BASE.IX).\n"
    "  make      a new, empty pair: records of RECLEN bytes, one index per L:D\n"
    "            (key length L, D = 1 when duplicate keys are allowed)\n"
    "  info      the headers of the data and index file\n"
    "  check     every invariant of the pair; exit 1 on a violation (--keyed N: and\n"
    "            every live record named by index N; a journal waiting in BASE.DIA\n"
    "            is checked too)\n"
    "  repair    clears the not-closed mark of a pair changed without journal and\n"
    "            never closed, when all else checks clean\n"
    "  dump      the live records and every index's entries\n"
    "  add       a record and its keys (N=KEY for index N); prints its number\n"
    "  find      looks KEY up in index N; prints the record\n"
    "  del       deletes record RECNO and every key naming it\n"
    "  stations  the station slots taken and locked (network modes)\n"
    "  --network 1|2  work as one station among others, in that network mode\n"
    "  --help     this help;  --version  the version\n"
    "RECORD and KEY are text: \\xNN for any byte, \\\\ for a back-slash. BASE may be\n"
    "a DOS path with a drive letter (drives as BMC_DRIVES maps them).\n"
    "Exit status: 0 success, 1 check found problems or the operation failed,\n"
    "2 usage error.\n",
};

int usage() {
    return cli_usage_error(program, nullptr);
}

bool parse_int(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || *end != 0 || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Text with \xNN and \\ escapes into bytes.
bool unescape(const char* s, std::string* out) {
    out->clear();
    for (size_t i = 0; s[i] != 0; ++i) {
        if (s[i] != '\\') {
            *out += s[i];
            continue;
        }
        if (s[i + 1] == '\\') {
            *out += '\\';
            ++i;
        } else if (s[i + 1] == 'x' && std::isxdigit(uint8_t(s[i + 2])) &&
                   std::isxdigit(uint8_t(s[i + 3]))) {
            *out += char(std::strtol(std::string(s + i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

std::string escape(const uint8_t* p, size_t n) {
    while (n > 0 && p[n - 1] == 0) --n;  // trailing zero padding
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c == '\\') {
            s += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            s += char(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            s += b;
        }
    }
    return s;
}

// A name without a drive letter that is not a host path lies on the current drive D, the
// disc, which is read-only.
bool on_the_disc(const char* base) {
    return base[0] != '/' && !(base[0] != 0 && base[1] == ':');
}

// The cause a status names, in words for the message (" (...)"), or "".
const char* reason(int16_t status, const char* base) {
    const char* why = "";
    switch (status) {
        case ISAM_OPEN_NOT_CLEAN:
            why =
                " (changed without journal and never closed: isamtool check tells what is wrong, "
                "isamtool repair clears the mark when nothing else is)";
            break;
        case ISAM_DOS_FAILURE:
            why = " (in use by another program)";
            break;
        case ISAM_DOS_ACCESS_DENIED:
            why = on_the_disc(base)
                      ? " (access denied, DOS error 5: a name without a drive lies on drive D, the "
                        "disc, which is read-only; give a full path, or a drive BMC_DRIVES maps "
                        "writable)"
                      : " (access denied, DOS error 5: this user may not write the file or its "
                        "folder, or the drive is read-only)";
            break;
        case ISAM_SHORT_WRITE:
            why = " (the disk is full, or the file reached this process's size limit)";
            break;
        case ISAM_JOURNAL_INVALID:
            why =
                " (the journal in its DIA file can never be replayed; nothing was changed: "
                "isamtool check names why)";
            break;
        case ISAM_NET_START_FAILED:
            why = " (no file locks here: the network mode cannot start)";
            break;
        case ISAM_NO_STATION:
            why = " (every station number is taken)";
            break;
        case ISAM_WRITE_LOCK_REFUSED:
        case ISAM_REFRESH_CONFLICT:
        case ISAM_OPEN_LOCKED:
        case ISAM_AUTO_LOCK_REFUSED:
            why = " (another station holds the file; isamtool stations tells which)";
            break;
        case ISAM_DIA_UNUSABLE:
            // What the DIA holds decides what is to be done.
            switch (isam_dia_state(base)) {
                case IsamDiaState::station_area:
                    why =
                        " (its DIA file is a station area: stations share the pair, or did; read "
                        "it as one of them with --network 2; isamtool stations tells which are "
                        "open)";
                    break;
                case IsamDiaState::bad_journal:
                    why =
                        " (its DIA file holds a journal that can never be replayed: isamtool "
                        "check names why)";
                    break;
                default:
                    why =
                        " (a journal of an interrupted change waits in its DIA file; the next "
                        "open for writing, such as add or del, replays it)";
                    break;
            }
            break;
        case ISAM_FILE_DAMAGED:
            why = " (the pair is damaged; nothing was changed)";
            break;
        case ISAM_KEY_EXISTS:
            why = " (already present)";
            break;
        default:
            break;
    }
    return why;
}

int fail(const char* what, const char* base) {
    const int16_t status = IsamStatus;
    std::fprintf(stderr, "isamtool: %s %s: status %d%s\n", what, base, int(status),
                 reason(status, base));
    if (status == ISAM_FILE_DAMAGED || status == ISAM_HEADER_TOO_MANY_KEYS ||
        status == ISAM_RECORD_TOO_SHORT || status == ISAM_BAD_PAGE_SIZE ||
        status == ISAM_BAD_KEY_LENGTH) {
        // What is broken, as the check names it.
        IsamCheckReport r;
        if (!isam_check_files(base, &r, 1) && !r.problems.empty())
            std::fprintf(stderr, "isamtool: %s: %s (isamtool check %s tells all)\n", base,
                         r.problems[0].c_str(), base);
    }
    return 1;
}

// fail() for an operation on the open pair: the pair is closed first (its status kept), so
// that the check fail() may run on a damaged one can open it.
int fail_closing(IsamFile** f, const char* what, const char* base) {
    IsamStatusSave keep;
    isam_save_status(&keep);
    isam_close_file(f);
    isam_restore_status(keep);
    return fail(what, base);
}

// The network mode of --network: 0 = the pair is opened exclusively (or read-only).
int g_mode = 0;

struct Engine {
    bool ok;
    Engine() { ok = isam_init(g_mode, 64) != 0; }
    ~Engine() {
        if (ok) isam_exit();
    }
};

// Opens the pair: in a network mode as a station (multi-user) that holds the exclusive state
// (writing) or the shared state (reading) until the pair is closed, else as before.
uint16_t open_pair(IsamFile** f, const char* base, bool read_only) {
    if (g_mode == 0) return isam_open_file(f, base, {.read_only = read_only});
    if (isam_open_file(f, base, {.multi_user = true}) != 0) return IsamStatus;
    if ((read_only ? isam_read_lock(*f) : isam_write_lock(*f)) != 0) {
        IsamStatusSave keep;
        isam_save_status(&keep);
        isam_close_file(f);
        isam_restore_status(keep);
    }
    return IsamStatus;
}

int cmd_make(const char* base, const char* reclen, const char* keys) {
    long r = 0;
    if (!parse_int(reclen, 0, 0x7FFFFFFF, &r)) return usage();
    std::vector<IsamKeySpec> spec;
    std::string list = keys;
    size_t pos = 0;
    while (!list.empty() && pos <= list.size()) {
        const size_t comma = list.find(',', pos);
        const std::string item =
            list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        long len = 0, dup = 0;
        const size_t colon = item.find(':');
        if (colon == std::string::npos || !parse_int(item.substr(0, colon).c_str(), 0, 255, &len) ||
            !parse_int(item.substr(colon + 1).c_str(), 0, 1, &dup))
            return usage();
        spec.push_back({uint8_t(len), uint8_t(dup)});
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    Engine e;
    if (!e.ok) return fail("cannot start the engine for", base);
    if (isam_make_file(base, int32_t(r), int(spec.size()), spec.data()) != 0)
        return fail("cannot make", base);
    std::printf("%s: made, record length %ld, %zu keys\n", base, r, spec.size());
    return 0;
}

int cmd_info(const char* base) {
    IsamHeaders h;
    std::string error;
    Engine e;
    if (!e.ok) return fail("cannot start the engine for", base);
    IsamFile* f = nullptr;
    if (g_mode != 0 && open_pair(&f, base, true) != 0) return fail("cannot open", base);
    const bool read = isam_read_headers(base, &h, &error);
    if (f != nullptr) isam_close_file(&f);
    if (!read) {
        std::fprintf(stderr, "isamtool: %s\n", error.c_str());
        return 1;
    }
    std::printf("data file      %s (%llu bytes)\n", h.data_path.c_str(),
                (unsigned long long)h.data_size);
    std::printf("record length  %d\n", h.record_length);
    std::printf("slots in use   %d\n", h.slots_used);
    std::printf("free records   %d (chain head %d)\n", h.free_count, h.free_head);
    std::printf("live records   %lld\n", (long long)h.slots_used - h.free_count);
    std::printf("keys           %d\n", h.key_count);
    std::printf("update mark    %d%s\n", h.update_mark,
                h.update_mark ? " (changed and not closed)" : "");
    if (h.key_count > 0) {
        std::printf("index file     %s (%llu bytes, rows of %d bytes)\n", h.index_path.c_str(),
                    (unsigned long long)h.index_size, h.row_size);
        std::printf("key  length  dup  page size  offset  entries  pages  free  root\n");
        for (size_t k = 0; k < h.keys.size(); ++k) {
            const IsamKeyHeader& kh = h.keys[k];
            std::printf("%3zu  %6d  %3d  %9d  %6d  %7d  %5d  %4d  %4d\n", k + 1, kh.key_length,
                        kh.duplicates, kh.page_size, kh.area_offset, kh.entries, kh.pages_used,
                        kh.free_count, kh.root);
        }
    }
    return 0;
}

int cmd_check(const char* base, int keyed) {
    IsamCheckReport r;
    // As a station: checked under the shared state, so that no station changes it meanwhile.
    Engine e;
    if (!e.ok) return fail("cannot start the engine for", base);
    IsamFile* f = nullptr;
    if (g_mode != 0 && open_pair(&f, base, true) != 0) return fail("cannot open", base);
    isam_check_files(base, &r, 50, keyed);
    if (f != nullptr) isam_close_file(&f);
    for (const std::string& n : r.notes) std::printf("%s: note: %s\n", base, n.c_str());
    if (!r.ok()) {
        for (const std::string& p : r.problems) std::printf("%s: %s\n", base, p.c_str());
        if (r.problems_total > r.problems.size())
            std::printf("%s: ... and %zu more\n", base, r.problems_total - r.problems.size());
        std::printf("%s: %zu problem%s found\n", base, r.problems_total,
                    r.problems_total == 1 ? "" : "s");
        return 1;
    }
    std::printf("%s: OK, %d live records", base, r.live_records);
    for (size_t k = 0; k < r.depth.size(); ++k)
        std::printf("; key %zu: %d levels, %d pages", k + 1, r.depth[k], r.pages_reached[k]);
    std::printf("\n");
    return 0;
}

int cmd_repair(const char* base) {
    IsamCheckReport r;
    std::string what;
    const bool ok = isam_repair_files(base, &r, &what);
    for (const std::string& n : r.notes) std::printf("%s: note: %s\n", base, n.c_str());
    if (ok) {
        std::printf("%s: %s\n", base, what.c_str());
        return 0;
    }
    if (!what.empty()) std::fprintf(stderr, "isamtool: %s: %s\n", base, what.c_str());
    for (const std::string& p : r.problems) std::printf("%s: %s\n", base, p.c_str());
    if (r.problems_total > r.problems.size())
        std::printf("%s: ... and %zu more\n", base, r.problems_total - r.problems.size());
    if (r.problems_total > 0)
        std::printf("%s: %zu problem%s found: the mark stays, nothing was changed\n", base,
                    r.problems_total, r.problems_total == 1 ? "" : "s");
    return 1;
}

// Record numbers on the free chain (bounded by the free count) among slots 1..used.
std::vector<bool> free_slots(IsamFile* f, int32_t used) {
    std::vector<bool> is_free(size_t(used) + 1, false);
    int32_t n = isam_free_records(f);
    int32_t cur = n > 0 ? isam_first_free_record(f) : -1;
    while (n-- > 0 && cur >= 1 && cur <= used && !is_free[size_t(cur)]) {
        is_free[size_t(cur)] = true;
        uint8_t head[4];
        if (isam_get_record_head(f, cur, head) != 0) break;
        cur = int32_t(uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                      uint32_t(head[3]) << 24);
    }
    return is_free;
}

int cmd_dump(const char* base) {
    Engine e;
    if (!e.ok) return fail("cannot start the engine for", base);
    IsamFile* f = nullptr;
    // The open holds the headers to the files: the slots it counts are in the data file.
    if (open_pair(&f, base, true) != 0) return fail("cannot open", base);
    const int32_t R = isam_record_length(f);
    bool failed = false;
    const std::vector<bool> is_free = free_slots(f, isam_file_length(f) - 1);
    std::vector<uint8_t> rec(static_cast<size_t>(R));
    for (int32_t n = 1; n < int32_t(is_free.size()); ++n) {
        if (is_free[size_t(n)]) continue;
        if (isam_get_record(f, n, rec.data(), true) != 0)
            return fail_closing(&f, "cannot read a record of", base);
        std::printf("record %d: %s\n", n, escape(rec.data(), rec.size()).c_str());
    }
    for (int k = 1; k <= isam_key_count(f); ++k) {
        uint8_t key[32] = {};
        int32_t r = 0;
        isam_clear_key(f, k);
        while (isam_next_key(f, k, &r, key) == 0)
            std::printf("key %d: %s -> record %d\n", k, escape(key, 31).c_str(), r);
        if (IsamStatus != ISAM_AT_LAST) {
            fail("cannot step through an index of", base);
            failed = true;
        }
    }
    isam_close_file(&f);
    return failed ? 1 : 0;
}

// Key lengths of the indexes of the open pair.
std::vector<int> key_lengths(IsamFile* f) {
    std::vector<int> lengths;
    for (int k = 1; k <= isam_key_count(f); ++k) lengths.push_back(isam_key_length(f, k));
    return lengths;
}

// KEY text into an L + 1 byte buffer, zero padded.
bool key_bytes(const char* text, int L, std::vector<uint8_t>* out) {
    std::string s;
    if (!unescape(text, &s) || s.size() > size_t(L)) {
        std::fprintf(stderr, "isamtool: key \"%s\" is not a text of at most %d bytes\n", text, L);
        return false;
    }
    out->assign(size_t(L) + 1, 0);
    std::memcpy(out->data(), s.data(), s.size());
    return true;
}

int cmd_add(const char* base, const char* record, char** keys, int nkeys) {
    std::string rec_text;
    if (!unescape(record, &rec_text)) return usage();
    Engine e;
    if (!e.ok) return fail("cannot start the engine for", base);
    IsamFile* f = nullptr;
    // Opened first: the keys are read against the indexes of a pair the open took.
    if (open_pair(&f, base, false) != 0) return fail("cannot open", base);
    const std::vector<int> lengths = key_lengths(f);
    std::vector<std::pair<int, std::vector<uint8_t>>> parsed;
    for (int i = 0; i < nkeys; ++i) {
        const char* eq = std::strchr(keys[i], '=');
        long k = 0;
        std::vector<uint8_t> b;
        if (eq == nullptr || !parse_int(std::string(keys[i], size_t(eq - keys[i])).c_str(), 1,
                                        long(lengths.size()), &k)) {
            std::fprintf(stderr, "isamtool: \"%s\" is not N=KEY with N in 1..%zu\n", keys[i],
                         lengths.size());
            isam_close_file(&f);
            return 2;
        }
        if (!key_bytes(eq + 1, lengths[size_t(k - 1)], &b)) {
            isam_close_file(&f);
            return 2;
        }
        parsed.push_back({int(k), b});
    }
    const int32_t R = isam_record_length(f);
    if (rec_text.size() > size_t(R)) {
        std::fprintf(stderr, "isamtool: the record is %zu bytes, the file's records %d\n",
                     rec_text.size(), R);
        isam_close_file(&f);
        return 2;
    }
    std::vector<uint8_t> rec(static_cast<size_t>(R), 0);
    std::memcpy(rec.data(), rec_text.data(), rec_text.size());
    int32_t n = 0;
    if (isam_add_record(f, &n, rec.data()) != 0) {
        return fail_closing(&f, "cannot add a record to", base);
    }
    for (size_t i = 0; i < parsed.size(); ++i) {
        if (isam_add_key(f, parsed[i].first, n, parsed[i].second.data()) == 0) continue;
        const int16_t failed = IsamStatus;
        // Take back what was added.
        for (size_t j = 0; j < i; ++j)
            isam_delete_key(f, parsed[j].first, n, parsed[j].second.data());
        isam_delete_record(f, n);
        isam_close_file(&f);
        std::fprintf(stderr, "isamtool: cannot add key %d of the record to %s: status %d%s\n",
                     parsed[i].first, base, int(failed), reason(failed, base));
        return 1;
    }
    if (isam_close_file(&f) != 0) return fail("cannot close", base);
    std::printf("record %d\n", n);
    return 0;
}

int cmd_find(const char* base, const char* index, const char* text) {
    Engine e;
    if (!e.ok) return fail("cannot start the engine for", base);
    IsamFile* f = nullptr;
    if (open_pair(&f, base, true) != 0) return fail("cannot open", base);
    const std::vector<int> lengths = key_lengths(f);
    long k = 0;
    std::vector<uint8_t> key;
    if (!parse_int(index, 1, long(lengths.size()), &k)) {
        isam_close_file(&f);
        return usage();
    }
    if (!key_bytes(text, lengths[size_t(k - 1)], &key)) {
        isam_close_file(&f);
        return 2;
    }
    // The record length is one the open held to the data file's length.
    const int32_t R = isam_record_length(f);
    std::vector<uint8_t> rec(static_cast<size_t>(R));
    int32_t n = 0;
    int found = 0;
    if (isam_find_key(f, int(k), &n, key.data()) == 0) {
        // Every entry of the key (more than one with duplicates).
        std::vector<uint8_t> step = key;
        do {
            if (std::memcmp(step.data(), key.data(), key.size()) != 0) break;
            if (isam_get_record(f, n, rec.data(), true) != 0) break;
            std::printf("record %d: %s\n", n, escape(rec.data(), rec.size()).c_str());
            ++found;
        } while (isam_next_key(f, int(k), &n, step.data()) == 0);
    }
    isam_close_file(&f);
    if (found == 0) {
        std::fprintf(stderr, "isamtool: \"%s\" is not in index %ld of %s\n", text, k, base);
        return 1;
    }
    return 0;
}

int cmd_del(const char* base, const char* recno) {
    long n = 0;
    if (!parse_int(recno, 1, 0x7FFFFFFF, &n)) return usage();
    Engine e;
    if (!e.ok) return fail("cannot start the engine for", base);
    IsamFile* f = nullptr;
    if (open_pair(&f, base, false) != 0) return fail("cannot open", base);
    const std::vector<bool> is_free = free_slots(f, isam_file_length(f) - 1);
    if (n >= long(is_free.size()) || is_free[size_t(n)]) {
        isam_close_file(&f);
        std::fprintf(stderr, "isamtool: %s has no record %ld\n", base, n);
        return 1;
    }
    int deleted = 0;
    for (int k = 1; k <= isam_key_count(f); ++k) {
        std::vector<std::vector<uint8_t>> mine;
        uint8_t key[32] = {};
        int32_t r = 0;
        isam_clear_key(f, k);
        while (isam_next_key(f, k, &r, key) == 0) {
            if (r == n) mine.emplace_back(key, key + sizeof key);
        }
        for (const auto& m : mine) {
            if (isam_delete_key(f, k, int32_t(n), m.data()) != 0) {
                return fail_closing(&f, "cannot delete a key of", base);
            }
            ++deleted;
        }
    }
    if (isam_delete_record(f, int32_t(n)) != 0) {
        return fail_closing(&f, "cannot delete the record of", base);
    }
    if (isam_close_file(&f) != 0) return fail("cannot close", base);
    std::printf("deleted record %ld and %d key%s\n", n, deleted, deleted == 1 ? "" : "s");
    return 0;
}

int cmd_stations(const char* base) {
    IsamStationsReport r;
    std::string error;
    if (!isam_read_stations(base, &r, &error)) {
        std::fprintf(stderr, "isamtool: %s\n", error.c_str());
        return 1;
    }
    if (r.area_valid)
        std::printf("%s: station area of %d stations, %d byte%s per slot\n", r.dia_path.c_str(),
                    r.stations, r.slot_size, r.slot_size == 1 ? "" : "s");
    else
        std::printf("%s: no station area (%llu bytes: a journal, or a station stopped in the "
                    "middle of a change; the next station to look repairs it)\n",
                    r.dia_path.c_str(), (unsigned long long)r.dia_size);
    if (r.exclusive)
        std::printf("exclusive state: held by a station (the whole area is locked)\n");
    else if (r.open_locked)
        std::printf("a station is opening the pair (the open lock is held)\n");
    int taken = 0, locked = 0;
    std::printf("station  number  slot     changes not taken in\n");
    for (const IsamStationSlot& s : r.slots) {
        if (!s.taken && !s.locked) continue;
        taken += s.taken;
        locked += s.locked;
        char bits[8] = "-";
        if (r.area_valid) std::snprintf(bits, sizeof bits, "%0*X", r.slot_size * 2, s.changes);
        std::printf("%7d  %-6s  %-7s  %s\n", s.station, s.taken ? "taken" : "free",
                    s.locked ? "locked" : "-", bits);
    }
    std::printf("%d station%s open, %d slot%s locked%s\n", taken, taken == 1 ? "" : "s", locked,
                locked == 1 ? "" : "s", r.exclusive ? ", exclusive state held" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    host_keep_file_size_errors();  // a file-size limit is a full disk, not the end of the run
    // --help and --version count as the first argument only: a record or a key
    // may be any text.
    if (const int status = cli_standard_options(program, argc < 2 ? argc : 2, argv); status >= 0)
        return status;
    if (argc >= 2 && argv[1][0] == '-' && std::strcmp(argv[1], "--network") != 0)
        return cli_usage_error(program, "unknown option %s", argv[1]);
    if (argc >= 3 && std::strcmp(argv[1], "--network") == 0) {
        long mode = 0;
        if (!parse_int(argv[2], 1, 2, &mode)) return usage();
        g_mode = int(mode);
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) return usage();
    const std::string cmd = argv[1];
    const char* base = argv[2];
    if (cmd == "stations" && argc == 3) return cmd_stations(base);
    if (cmd == "make" && argc == 5) return cmd_make(base, argv[3], argv[4]);
    if (cmd == "info" && argc == 3) return cmd_info(base);
    if (cmd == "check" && argc == 3) return cmd_check(base, 0);
    if (cmd == "check" && argc == 5 && std::strcmp(argv[2], "--keyed") == 0) {
        long keyed = 0;
        if (!parse_int(argv[3], 1, 10, &keyed)) return usage();
        return cmd_check(argv[4], int(keyed));
    }
    if (cmd == "repair" && argc == 3 && g_mode == 0) return cmd_repair(base);
    if (cmd == "dump" && argc == 3) return cmd_dump(base);
    if (cmd == "add" && argc >= 4) return cmd_add(base, argv[3], argv + 4, argc - 4);
    if (cmd == "find" && argc == 5) return cmd_find(base, argv[3], argv[4]);
    if (cmd == "del" && argc == 4) return cmd_del(base, argv[3]);
    return usage();
}
