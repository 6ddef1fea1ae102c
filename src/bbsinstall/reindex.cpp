// Rebuilding ALLFILES' index from its records.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbsinstall/bbsinstall.h"
#include "host/host.h"
#include "isam/isam.h"

namespace {

// Rebuilds the database by copying its records into a new pair of files and making the keys
// afresh. read_old loads and checks the old data file in memory, build_new writes ALLNEW from it,
// verify_new reopens the result and compares it, and only then does wc_reindex swap the pairs by
// renaming. OldData is filled once and then only read; the key counts that build_new gathers,
// indexed from 1, are what verify_new expects to find. Record numbers stay the same throughout,
// since the free chain and the keys refer to them. Messages, including those that do not end the
// run, go through fail.
struct Reindex {
    const InstallReporter& rep;
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

void Reindex::fail(const char* format, ...) {
    if (rep.message == nullptr) return;
    char buf[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    rep.message(buf, rep.user);
}

int32_t get32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// A short read counts as a failure, so no caller goes on with a partly filled buffer.
bool read_at(HostFile f, uint64_t at, void* buf, size_t n) {
    size_t got = 0;
    return host_file_read_at(f, at, buf, n, &got) == 0 && got == n;
}

// The records of the old data file: bytes of every slot, and the free
// chain in its order (the most recently freed first).
struct OldData {
    int32_t slots = 0;
    std::vector<uint8_t> bytes;  // slot n at (n - 1) * 297
    std::vector<bool> is_free;
    std::vector<int32_t> chain;
    int32_t past_count = 0;  // records found past the header's count
};

bool read_old(Reindex& x, const std::string& path, OldData* d) {
    HostFile f;
    int rc = host_file_open(path.c_str(), HOST_READ, false, &f);
    if (rc != 0) {
        x.fail("Error %d opening %s\n", rc, path.c_str());
        return false;
    }
    uint8_t h[22];
    uint64_t size = 0;
    bool ok = read_at(f, 0, h, sizeof h) && host_file_size(f, &size) == 0;
    if (!ok) {
        x.fail("%s: the header cannot be read\n", path.c_str());
        host_file_close(&f);
        return false;
    }
    const int32_t head = get32(h), free_count = get32(h + 4);
    int32_t slots = get32(h + 8);
    const int32_t reclen = get32(h + 12), keys = get32(h + 16);
    if (reclen != WC_RECORD_SIZE || keys != WC_KEY_COUNT) {
        x.fail("%s holds records of %ld bytes with %ld indexes, not %d with %d\n", path.c_str(), long(reclen),
               long(keys), WC_RECORD_SIZE, WC_KEY_COUNT);
        host_file_close(&f);
        return false;
    }
    if (slots < 0 || uint64_t(slots + 1) * WC_RECORD_SIZE > size || free_count < 0 || free_count > slots) {
        x.fail("%s: its header counts %ld records, the file holds %llu\n", path.c_str(), long(slots),
               static_cast<unsigned long long>(size / WC_RECORD_SIZE > 0 ? size / WC_RECORD_SIZE - 1 : 0));
        host_file_close(&f);
        return false;
    }
    // A file left marked as changed and not closed (a run that was killed,
    // or a machine that stopped) has its header as of the last flush: the
    // records added since stand in whole slots past the count.  They are
    // taken too (trailing slots of zero bytes, never written, are not).
    int32_t past = 0;
    if (h[20] != 0) {
        // The header takes up the room of one slot, hence the - 1: with 100 records counted and
        // 30888 bytes, 104 whole slots of 297, past is 103 - 100 = 3.
        const uint64_t whole = size / WC_RECORD_SIZE;
        if (whole > uint64_t(slots) + 1 && whole - 1 <= uint64_t(INT32_MAX)) past = int32_t(whole - 1) - slots;
    }
    d->slots = slots + past;
    d->bytes.resize(size_t(d->slots) * WC_RECORD_SIZE);
    if (d->slots > 0 && !read_at(f, WC_RECORD_SIZE, d->bytes.data(), d->bytes.size())) {
        x.fail("%s: the records cannot be read\n", path.c_str());
        host_file_close(&f);
        return false;
    }
    host_file_close(&f);
    // Bounded by past, so a slot within the header's count is never dropped. The first slot from
    // the end that is not all zero stops the loop; zero slots before it stay, which keeps the
    // later record numbers right.
    while (past > 0) {
        const uint8_t* last = &d->bytes[size_t(d->slots - 1) * WC_RECORD_SIZE];
        bool zero = true;
        for (int i = 0; i < WC_RECORD_SIZE && zero; i++) zero = last[i] == 0;
        if (!zero) break;
        past--;
        d->slots--;
    }
    d->bytes.resize(size_t(d->slots) * WC_RECORD_SIZE);
    d->past_count = past;
    slots = d->slots;
    // One entry more than there are slots, so that it is indexed by record number, which starts at
    // 1.
    d->is_free.assign(size_t(slots) + 1, false);
    int32_t r = head;
    // Each free slot holds the number of the next in its first four bytes, and -1 ends the chain.
    // With head 7, a count of 2, 7 leading to 3 and 3 to -1, the chain becomes 7, 3. The number is
    // checked before it is used as an index, and a slot met twice means a loop.
    for (int32_t i = 0; i < free_count; i++) {
        if (r < 1 || r > slots || d->is_free[size_t(r)]) {
            x.fail("%s: the free record chain is damaged (slot %ld)\n", path.c_str(), long(r));
            return false;
        }
        d->is_free[size_t(r)] = true;
        d->chain.push_back(r);
        r = get32(&d->bytes[size_t(r - 1) * WC_RECORD_SIZE]);
    }
    if (r != -1) {
        x.fail("%s: the free record chain does not end after %ld slots\n", path.c_str(), long(free_count));
        return false;
    }
    return true;
}

// Writes the new pair: every slot added in order (so each keeps its
// number), the keys of the live ones, then the free slots deleted again in
// the old chain's order.  Returns the number of live records, -1 on failure.
long build_new(Reindex& x, const std::string& base, const OldData& d, int* duplicates, long* keys) {
    IsamKeySpec spec[WC_KEY_COUNT];
    for (int k = 0; k < WC_KEY_COUNT; k++) spec[k] = {WC_KEY_LENGTHS[k], WC_KEY_DUPLICATES[k]};
    if (isam_make_file(base.c_str(), WC_RECORD_SIZE, WC_KEY_COUNT, spec) != 0) {
        x.fail("Error %d making %s\n", IsamStatus, base.c_str());
        return -1;
    }
    IsamFile* f = nullptr;
    if (isam_open_file(&f, base.c_str()) != 0) {
        x.fail("Error %d opening %s\n", IsamStatus, base.c_str());
        return -1;
    }
    long live = 0;
    bool ok = true;
    for (int32_t n = 1; n <= d.slots && ok; n++) {
        WcFileRecord rec;
        std::memcpy(rec.bytes, &d.bytes[size_t(n - 1) * WC_RECORD_SIZE], WC_RECORD_SIZE);
        int32_t got = 0;
        if (isam_add_record(f, &got, rec.bytes) != 0 || got != n) {
            x.fail("Error %d adding record %ld to %s\n", IsamStatus, long(n), base.c_str());
            ok = false;
            break;
        }
        if (x.rep.progress) x.rep.progress(n, d.slots, x.rep.user);
        if (d.is_free[size_t(n)]) continue;
        live++;
        for (int j = 1; j <= WC_KEY_SLOTS; j++) {
            uint8_t key[WC_KEY_BUFFER];
            if (wc_build_key(rec, j, key) == 0) continue;
            if (isam_add_key(f, wc_key_index(j), n, key) == 0) {
                keys[wc_key_index(j)]++;
                continue;
            }
            if (IsamStatus == ISAM_KEY_EXISTS && j >= 6) continue;
            if (IsamStatus == ISAM_KEY_EXISTS) {
                // Two records of one name (or area and name): the first keeps the key.
                (*duplicates)++;
                x.fail("Record %ld: its key %d is taken by an earlier record\n", long(n), j);
                continue;
            }
            x.fail("Error %d adding key %d of record %ld to %s\n", IsamStatus, j, long(n), base.c_str());
            ok = false;
            break;
        }
    }
    for (size_t i = d.chain.size(); ok && i-- > 0;) {
        if (isam_delete_record(f, d.chain[i]) != 0) {
            x.fail("Error %d freeing record %ld of %s\n", IsamStatus, long(d.chain[i]), base.c_str());
            ok = false;
        }
    }
    if (isam_close_file(&f) != 0 && ok) {
        x.fail("Error %d closing %s\n", IsamStatus, base.c_str());
        ok = false;
    }
    return ok ? live : -1;
}

// Every live record found by its key 1 (or a record of the same name
// before it), and the counts as they should be.
bool verify_new(Reindex& x, const std::string& base, const OldData& d, long live, const long* keys) {
    IsamFile* f = nullptr;
    if (isam_open_file(&f, base.c_str(), {.read_only = true}) != 0) {
        x.fail("Error %d opening %s\n", IsamStatus, base.c_str());
        return false;
    }
    const long used = long(isam_used_records(f));
    bool ok = used == live;
    if (!ok) x.fail("%s holds %ld records, not %ld\n", base.c_str(), used, live);
    for (int k = 1; ok && k <= WC_KEY_COUNT; k++) {
        const long entries = long(isam_used_keys(f, k));
        if (entries != keys[k]) {
            x.fail("%s: index %d holds %ld keys, not %ld\n", base.c_str(), k, entries, keys[k]);
            ok = false;
        }
    }
    for (int32_t n = 1; ok && n <= d.slots; n++) {
        if (d.is_free[size_t(n)]) continue;
        WcFileRecord rec, found;
        std::memcpy(rec.bytes, &d.bytes[size_t(n - 1) * WC_RECORD_SIZE], WC_RECORD_SIZE);
        uint8_t key[WC_KEY_BUFFER], again[WC_KEY_BUFFER];
        wc_build_key(rec, 1, key);
        int32_t got = 0;
        if (isam_find_key(f, 1, &got, key) != 0 || isam_get_record(f, got, found.bytes, false) != 0) {
            x.fail("Record %ld is not found by its name in %s (%d)\n", long(n), base.c_str(), IsamStatus);
            ok = false;
            break;
        }
        wc_build_key(found, 1, again);
        if (std::memcmp(key, again, WC_KEY_LENGTHS[0]) != 0) {
            x.fail("Record %ld: key 1 leads to record %ld of another name\n", long(n), long(got));
            ok = false;
        }
    }
    isam_close_file(&f);
    return ok;
}

}  // namespace

// The pair's three files, by extension.
static const char* const EXTENSIONS[] = {"DAT", "IX", "DIA"};

static bool exists(const std::string& path) {
    HostStat st;
    return host_stat(path.c_str(), &st) == 0;
}

int wc_reindex(const std::string& data_dir, const InstallReporter& reporter, std::string* summary) {
    Reindex x{reporter};
    const std::string old_base = data_dir + "ALLFILES";
    const std::string new_base = data_dir + "ALLNEW";
    const std::string kept_base = data_dir + "ALLOLD";
    // A pair set aside by an earlier rebuild is the original as it was
    // found, often the only copy of what was damaged: never replaced.
    for (const char* e : EXTENSIONS) {
        const std::string kept = kept_base + "." + e;
        if (exists(kept)) {
            x.fail("%s is kept from an earlier rebuild: move %s.* away first; nothing was changed\n",
                   kept.c_str(), kept_base.c_str());
            return 1;
        }
    }
    OldData d;
    if (!read_old(x, old_base + ".DAT", &d)) return 1;
    if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0 && IsamStatus != ISAM_ALREADY_STARTED) {
        x.fail("Error %d starting the file engine\n", IsamStatus);
        return 1;
    }
    int duplicates = 0;
    long keys[WC_KEY_COUNT + 1] = {};
    const long live = build_new(x, new_base, d, &duplicates, keys);
    const bool good = live >= 0 && verify_new(x, new_base, d, live, keys);
    isam_exit();
    if (!good) {
        isam_init(0, ISAM_MIN_BUFFERS_REQUEST);
        isam_erase_files(new_base.c_str());
        isam_exit();
        return 1;
    }
    // The swap: the old pair (and a journal of it) aside as ALLOLD.*, the new
    // pair in; a failed step puts back what was moved.
    std::vector<std::pair<std::string, std::string>> moved;
    auto move = [&](const std::string& from, const std::string& to) {
        const int rc = host_rename(from.c_str(), to.c_str());
        if (rc != 0) {
            x.fail("Error %d renaming %s to %s\n", rc, from.c_str(), to.c_str());
            return false;
        }
        moved.emplace_back(from, to);
        return true;
    };
    bool ok = true;
    for (const char* e : EXTENSIONS) {
        const std::string from = old_base + "." + e;
        if (ok && exists(from)) ok = move(from, kept_base + "." + e);
    }
    if (ok) ok = move(new_base + ".DAT", old_base + ".DAT");
    if (ok) ok = move(new_base + ".IX", old_base + ".IX");
    if (!ok) {
        for (size_t i = moved.size(); i-- > 0;) host_rename(moved[i].second.c_str(), moved[i].first.c_str());
        return 1;
    }
    char buf[300];
    char past[80] = "";
    if (d.past_count > 0)
        std::snprintf(past, sizeof past, ", %ld of them past the count of a file left unclosed",
                      long(d.past_count));
    std::snprintf(buf, sizeof buf, "%s: index rebuilt from %ld records%s (%ld free slots)%s; the old pair is %s.*",
                  old_base.c_str(), live, past, long(d.chain.size()),
                  duplicates ? ", some keys were taken twice" : "", kept_base.c_str());
    *summary = buf;
    return 0;
}

