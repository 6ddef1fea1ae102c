// The ISAM file checker.  Every value read from the files is bounded before
// it is used as a count, an offset or an index.  Each problem names the rule
// of the stored files it breaks: R1..R5 (record.cpp), B1..B10
// (btree_change.cpp), J1..J10 (journal.cpp).
#include "isam/check.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "isam/internal.h"

namespace {

// Text beyond 511 characters is cut, since vsnprintf ends the buffer with a zero byte whatever the
// length. A long path in a message can lose its tail, but cannot overrun.
std::string format(const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    return buf;
}

// Quotes the key for a message. The quote, the backslash and bytes outside printable ASCII become
// \xNN, so a binary key cannot garble the line. A 30-byte key gives at most 4 * 30 + 2 = 122
// characters, so the two keys of a B2 message fit in the buffer of format().
std::string show_key(const uint8_t* key, int n) {
    std::string s = "\"";
    for (int i = 0; i < n; ++i) {
        const uint8_t c = key[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += char(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            s += b;
        }
    }
    return s + "\"";
}

// Collects the findings of one check into a report that the caller owns. One Checker is passed
// through the chain walks, the tree walks and the journal check, so they share one count and one
// limit.
struct Checker {
    IsamCheckReport* r;
    size_t max;
    // A problem, and the rule it breaks ("B1"), or nullptr for a file that
    // cannot be read at all.
    void problem(const char* rule, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
        // Counted before the limit is tested: with max 1 and three problems, one text is stored
        // and problems_total is 3.
        ++r->problems_total;
        if (r->problems.size() >= max) return;
        va_list ap;
        va_start(ap, fmt);
        std::string text = format(fmt, ap);
        va_end(ap);
        if (rule != nullptr) text += std::string(" [rule ") + rule + "]";
        r->problems.push_back(text);
    }
    // Notes bypass both max and problems_total, so a finding that must not fail the pair belongs
    // here and not in problem().
    void note(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        r->notes.push_back(format(fmt, ap));
        va_end(ap);
    }
};

// Reads for the checker without disturbing the caller's global status: it is saved, cleared for
// the read and put back. A failed read therefore shows in the return value alone, and the caller
// must word its own problem.
bool read_at(FileRef* f, uint64_t offset, uint32_t length, void* buffer) {
    IsamStatusSave saved;
    isam_save_status(&saved);
    IsamStatus = ISAM_OK;
    const bool ok = io_read_at(f, offset, length, buffer);
    isam_restore_status(saved);
    return ok;
}

// Owns the two open files of a pair and closes them on every way out of the function that declares
// it. The status is kept across the closes, so the cleanup does not replace the status that
// function leaves behind. A handle of -1 means there is nothing to close.
struct Files {
    FileRef data, index;
    ~Files() {
        IsamStatusSave saved;
        isam_save_status(&saved);
        if (data.handle != -1) io_close(&data);
        if (index.handle != -1) io_close(&index);
        isam_restore_status(saved);
    }
};

// The base is split twice: its first part gives the DAT path, and the first part of the remainder
// gives the IX path, so the two files of a pair can have different names.
void names(const std::string& base, std::string* data, std::string* index) {
    std::string first, rest, second, ignored;
    io_split_name(base, first, rest);
    io_split_name(rest, second, ignored);
    *data = io_make_name(first, "DAT");
    *index = io_make_name(second, "IX");
}

// Opens a file and takes its size. With a null error the failure is reported by the return value
// alone, which find_dia uses because a missing DIA is not an error.
bool open_file(FileRef* f, const std::string& path, uint64_t* size, std::string* error,
               const char* what, bool exclusive = false) {
    IsamStatusSave saved;
    isam_save_status(&saved);
    IsamStatus = ISAM_OK;
    io_file_init(f, path);
    // Shared and read-only for a check; held alone, for writing, for a repair.
    bool ok = io_open(f, !exclusive, !exclusive) && io_file_size(f, size);
    // The message has to be built before the status is restored below, because it quotes the
    // IsamStatus and DosFailCode left by the failed call.
    if (!ok && error != nullptr) {
        char b[64];
        std::snprintf(b, sizeof b, " (status %d, DOS error %u)", int(IsamStatus),
                      unsigned(DosFailCode));
        *error = std::string("cannot open the ") + what + " " + path + b;
    }
    isam_restore_status(saved);
    return ok;
}

// Opens the pair and decodes its headers, leaving both files open in *files. True means the
// headers were read, not that they make sense. With a key count out of range, keys is empty and
// the index is not opened. With a bad page size for key 2 of 3, keys has two entries and row_size
// stays 0. Callers must test for this before they use the values.
bool read_headers(const std::string& base, IsamHeaders* h, Files* files, std::string* error,
                  bool exclusive = false) {
    *h = IsamHeaders();
    names(base, &h->data_path, &h->index_path);
    if (!open_file(&files->data, h->data_path, &h->data_size, error, "data file", exclusive))
        return false;
    uint8_t d[DATA_HEADER_SIZE];
    if (h->data_size < DATA_HEADER_SIZE || !read_at(&files->data, 0, DATA_HEADER_SIZE, d)) {
        *error = "the data file " + h->data_path + " is shorter than its 22-byte header";
        return false;
    }
    h->free_head = get_long(d + HDR_FREE_HEAD);
    h->free_count = get_long(d + HDR_FREE_COUNT);
    h->slots_used = get_long(d + HDR_SLOTS_USED);
    h->record_length = get_long(d + HDR_SLOT_SIZE);
    h->key_count = get_long(d + DATA_HDR_KEY_COUNT);
    h->update_mark = d[DATA_HDR_UPDATE_MARK];
    // A pair without keys needs no index file, and a count out of range cannot drive the loop
    // below. Both return true here, and check_pair reports the bad count as R1.
    if (h->key_count < 1 || h->key_count > MAX_KEYS) return true;
    if (!open_file(&files->index, h->index_path, &h->index_size, error, "index file", exclusive))
        return false;
    int32_t offset = 0;
    // The key headers lie in row 0 of the index file, each at the start of its key's area. The
    // place of header k is thus the sum of the page sizes of the keys before it, and one bad size
    // hides all that follow.
    for (int k = 1; k <= h->key_count; ++k) {
        IsamKeyHeader kh;
        uint8_t b[KEY_HEADER_SIZE];
        if (uint64_t(offset) + KEY_HEADER_SIZE > h->index_size ||
            !read_at(&files->index, uint64_t(offset), KEY_HEADER_SIZE, b)) {
            char m[128];
            std::snprintf(m, sizeof m, "the index file is too short for the header of key %d", k);
            *error = m;
            return false;
        }
        kh.free_head = get_long(b + HDR_FREE_HEAD);
        kh.free_count = get_long(b + HDR_FREE_COUNT);
        kh.pages_used = get_long(b + HDR_SLOTS_USED);
        kh.page_size = get_long(b + HDR_SLOT_SIZE);
        kh.root = get_long(b + KEY_HDR_ROOT);
        kh.duplicates = b[KEY_HDR_DUPLICATES];
        kh.entries = get_long(b + KEY_HDR_ENTRIES);
        kh.area_offset = offset;
        // The key length is not read from the header but derived from the page size: page size =
        // PAGE_HEAD_SIZE + PAGE_ITEMS * (ITEM_HEAD_SIZE + key length). With 62 items, one more key
        // byte makes the page 62 bytes larger. A size that does not divide evenly, or gives a
        // length out of range, leaves key_length at 0 as the sign of a bad header.
        const int32_t p = kh.page_size;
        if (p > PAGE_HEAD_SIZE && (p - PAGE_HEAD_SIZE) % PAGE_ITEMS == 0) {
            const int l = (p - PAGE_HEAD_SIZE) / PAGE_ITEMS - ITEM_HEAD_SIZE;
            if (l >= 1 && l <= MAX_KEY_LENGTH) kh.key_length = l;
        }
        // Stored before the test below, so that after an early return keys.back() is the bad
        // header, which check_pair names in its message.
        h->keys.push_back(kh);
        if (kh.key_length == 0) return true;  // later areas cannot be located
        offset += p;
    }
    // Set only when every key has been located, so a row_size above 0 means that all area offsets
    // are known. One row holds one page of each key.
    h->row_size = offset;
    return true;
}

// One index's walk.
struct TreeWalk {
    // The pointers are borrowed and must be set, together with L, dup, avail and the maps, before
    // visit() is called. The members with initial values build up over the whole walk, so each key
    // needs a fresh TreeWalk.
    Checker* c;
    FileRef* index;
    const IsamHeaders* h;
    const IsamKeyHeader* kh;
    int key;
    int L;
    bool dup;
    // The maps free_pages and reached have avail + 1 elements, indexed directly by page number
    // with element 0 unused.
    int32_t avail;  // pages that exist in the file and in the header
    std::vector<uint8_t>* free_pages;
    const std::vector<uint8_t>* free_records;
    std::vector<uint8_t>* named = nullptr;  // records the entries name (the keyed index only)
    std::vector<uint8_t> reached;
    int32_t reached_count = 0;
    int32_t entries = 0;
    int leaf_depth = -1;
    bool have_prev = false;
    // Byte 0 holds the length and the key follows, so a 30-byte key uses 31 of the 32 bytes.
    uint8_t prev_key[32];
    int32_t prev_ref = 0;
    std::vector<uint8_t> page;

    // Walks the subtree in key order: the leftmost child first, then each item followed by its
    // child. Entries therefore arrive in ascending order across page borders, and comparing each
    // with the one before it tests the order of the whole tree. A page that cannot be used is
    // reported and its subtree skipped, while the rest of the walk goes on.
    void visit(int32_t page_no, int depth, bool is_root, int32_t from) {
        // The root has depth 0, so 8 levels are depths 0 to 7. This also bounds the recursion,
        // whatever the child links say.
        if (depth >= MAX_PATH_DEPTH) {
            c->problem("B3", "key %d: page %d (from page %d) lies deeper than 8 levels", key,
                       page_no, from);
            return;
        }
        if (page_no < 1 || page_no > kh->pages_used) {
            c->problem("B3", "key %d: page %d referenced from %s%d is outside 1..%d", key, page_no,
                       is_root ? "the header" : "page ", is_root ? 0 : from, kh->pages_used);
            return;
        }
        // The header may claim more pages than the file holds. This test must come before reached
        // and free_pages are indexed, since they are sized by avail and not by pages_used.
        if (page_no > avail) {
            c->problem("R5", "key %d: page %d lies beyond the end of the index file", key, page_no);
            return;
        }
        // Stops a cycle and a page shared by two parents alike, so that no page is counted or
        // compared twice.
        if (reached[page_no]) {
            c->problem("B3", "key %d: page %d is reached twice (again from page %d)", key, page_no,
                       from);
            return;
        }
        reached[page_no] = 1;
        ++reached_count;
        // The walk goes on into such a page, since its contents can still be checked. As it counts
        // both as reached and as free, the page total for the key can come out wrong as well.
        if ((*free_pages)[page_no])
            c->problem("B8", "key %d: page %d is in the tree and on the free page chain", key,
                       page_no);
        // Page n lies in row n, at the offset of its key's area. With rows of 3000 bytes and an
        // area offset of 1000, page 2 starts at 2 * 3000 + 1000 = 7000. The product is taken in 64
        // bits.
        const uint64_t off = uint64_t(page_no) * uint32_t(h->row_size) + uint32_t(kh->area_offset);
        // Each level needs a buffer of its own: the loop below goes on reading this page's items
        // after the recursion into a child has returned.
        std::vector<uint8_t> buf(size_t(kh->page_size));
        if (!read_at(index, off, uint32_t(kh->page_size), buf.data())) {
            c->problem("R5", "key %d: page %d cannot be read", key, page_no);
            return;
        }
        const int count = get_word(buf.data() + PAGE_ITEM_COUNT);
        const int32_t leftmost = get_long(buf.data() + PAGE_LEFTMOST);
        // This ends the visit because items past PAGE_ITEMS would be read beyond the buffer. Too
        // few items, tested next, are reported but do no harm to the walk.
        if (count > PAGE_ITEMS) {
            c->problem("B1", "key %d: page %d holds %d items (at most 62)", key, page_no, count);
            return;
        }
        if (is_root && count < 1)
            c->problem("B1", "key %d: the root page %d is empty", key, page_no);
        if (!is_root && count < MIN_PAGE_ITEMS)
            c->problem("B1", "key %d: page %d holds %d items (at least 31 outside the root)", key,
                       page_no, count);
        const bool leaf = leftmost == 0;
        // The first leaf met sets the depth that every later leaf must have. Depths count from 0
        // here, and the messages add 1.
        if (leaf) {
            if (leaf_depth < 0)
                leaf_depth = depth;
            else if (leaf_depth != depth)
                c->problem("B3", "key %d: leaf page %d lies at depth %d, other leaves at depth %d",
                           key, page_no, depth + 1, leaf_depth + 1);
        } else {
            visit(leftmost, depth + 1, false, page_no);
        }
        const int isz = item_size_for(L);
        for (int i = 0; i < count; ++i) {
            const uint8_t* it = buf.data() + PAGE_HEAD_SIZE + size_t(i) * size_t(isz);
            const int32_t ref = get_long(it + ITEM_REF);
            const int32_t child = get_long(it + ITEM_CHILD);
            // Built in the form of prev_key, with L as the length byte even where the stored one
            // is wrong. The wrong byte is reported by itself and does not upset the comparison,
            // which skips byte 0.
            uint8_t counted[32] = {};
            counted[0] = uint8_t(L);
            std::memcpy(counted + 1, it + ITEM_KEY, size_t(L));
            if (it[ITEM_KEY_LENGTH] != L)
                c->problem("B3", "key %d: page %d item %d has key length byte %d (key length %d)",
                           key, page_no, i, it[ITEM_KEY_LENGTH], L);
            if (have_prev) {
                const int cmp = ix_compare_bytes(prev_key, prev_ref, counted, ref);
                if (cmp >= 0)
                    c->problem("B2",
                               "key %d: page %d item %d (%s, record %d) does not sort after %s, "
                               "record %d",
                               key, page_no, i, show_key(counted + 1, L).c_str(), ref,
                               show_key(prev_key + 1, L).c_str(), prev_ref);
            }
            // Updated even after an entry out of order, so the next one is held to its real
            // neighbour. In 10, 50, 20, 30 only 20 is reported.
            std::memcpy(prev_key, counted, sizeof prev_key);
            prev_ref = ref;
            have_prev = true;
            // Items of inner pages count too: they are entries with a record of their own, not
            // just separators.
            ++entries;
            if (ref < 1 || ref > h->slots_used)
                c->problem("R4", "key %d: page %d item %d refers to record %d, outside 1..%d", key,
                           page_no, i, ref, h->slots_used);
            else if (size_t(ref) < free_records->size() && (*free_records)[size_t(ref)])
                c->problem("R4", "key %d: page %d item %d refers to record %d, which is deleted",
                           key, page_no, i, ref);
            // The size test is needed besides R4's: a record number can be within the header's
            // count yet beyond the slots that a short data file holds.
            if (named != nullptr && ref >= 1 && size_t(ref) < named->size())
                (*named)[size_t(ref)] = 1;
            if (leaf && child != 0)
                c->problem("B3", "key %d: leaf page %d item %d has child %d", key, page_no, i,
                           child);
            // The child of an item holds the keys that sort after it, so it must be visited after
            // the item has become prev_key.
            if (!leaf) {
                if (child == 0)
                    c->problem("B3", "key %d: inner page %d item %d has no child", key, page_no, i);
                else
                    visit(child, depth + 1, false, page_no);
            }
        }
    }

    // Orders entries by key bytes and, where duplicates are allowed, by record number. The same
    // key for records 5 and 9 gives -1 with duplicates, which is in order. Without them it gives
    // 0, which the caller reports as B2.
    int ix_compare_bytes(const uint8_t* a, int32_t ra, const uint8_t* b, int32_t rb) const {
        const int r = std::memcmp(a + 1, b + 1, size_t(L));
        if (r != 0) return r < 0 ? -1 : 1;
        if (dup && ra != rb) return ra < rb ? -1 : 1;
        return 0;
    }
};

// Walks a free chain of slots 1..limit (links read by `link`), bounded by
// count + 1 steps.  Marks the slots in `on_chain`.
template <typename Link>
void walk_chain(Checker& c, const char* what, int32_t head, int32_t count, int32_t used,
                int32_t limit, std::vector<uint8_t>& on_chain, Link link) {
    // A head of -1 is an empty chain, which agrees with a count of 0. Each early return below has
    // reported its problem and leaves marked the slots met so far.
    int32_t cur = head;
    int32_t steps = 0;
    int32_t prev = 0;
    while (cur != -1) {
        // The header's count is tested first and the file's limit next, so that the message tells
        // a wild link from a truncated file. Both must pass before on_chain, which ends at limit,
        // is indexed.
        if (cur < 1 || cur > used) {
            c.problem("R3", "%s: %s %d %s is outside 1..%d", what, steps == 0 ? "head" : "link",
                      cur, steps == 0 ? "" : ("(in slot " + std::to_string(prev) + ")").c_str(),
                      used);
            return;
        }
        if (cur > limit) {
            c.problem("R3", "%s: slot %d lies beyond the end of the file", what, cur);
            return;
        }
        if (on_chain[size_t(cur)]) {
            c.problem("R3", "%s: slot %d is reached twice (the chain has a cycle)", what, cur);
            return;
        }
        // Marked before the length test, so the slot that exceeds the count is still known as
        // free. With count 2 and the chain 3, 5, 7, slot 7 is marked and then the chain is
        // reported as too long.
        on_chain[size_t(cur)] = 1;
        if (++steps > count) {
            c.problem("R3", "%s: the chain is longer than its count %d", what, count);
            return;
        }
        int32_t next = 0;
        if (!link(cur, &next)) {
            c.problem("R3", "%s: slot %d cannot be read", what, cur);
            return;
        }
        prev = cur;
        cur = next;
    }
    // Reached only when the chain ended properly at -1. As longer chains returned above, a
    // difference here means a chain that is too short.
    if (steps != count)
        c.problem("R3", "%s: the chain holds %d slots, its count says %d", what, steps, count);
}

// The DIA beside a pair, and for a journal the replay's own check of it (journal_verify), which
// reads it whole and writes nothing. *why and *records tell about a journal.
struct DiaFinding {
    IsamDiaState state = IsamDiaState::absent;
    std::string path;
    uint64_t size = 0;
    uint32_t records = 0;
    bool headers_damaged = false;  // a journal beside headers it cannot be checked against
    JournalProblem why;
};

// Sorts the DIA into a state, from its size and mark first and from a full verification last. The
// state is set ahead of each test, so an early return carries the right one.
DiaFinding find_dia(const std::string& base, const IsamHeaders& h, Files& files) {
    DiaFinding out;
    std::string first, rest;
    io_split_name(base, first, rest);
    FileRef dia;
    if (!open_file(&dia, io_make_name(first, "DIA"), &out.size, nullptr, "journal")) return out;
    out.path = dia.path;
    struct Closer {
        FileRef* f;
        ~Closer() {
            IsamStatusSave saved;
            isam_save_status(&saved);
            io_close(f);
            isam_restore_status(saved);
        }
    } closer{&dia};
    uint8_t w[2] = {};
    out.state = IsamDiaState::empty_journal;
    if (out.size <= DIA_FIRST_RECORD) return out;
    // An area mark in a file large enough for it means a station area and not a journal. Whatever
    // else is longer than DIA_FIRST_RECORD is taken for a journal, and stays a bad one until
    // journal_verify accepts it.
    out.state = IsamDiaState::station_area;
    if (out.size >= DIA_AREA_SLOTS && read_at(&dia, DIA_AREA_MARK, 2, w) &&
        get_word(w) == AREA_MARK)
        return out;
    out.state = IsamDiaState::bad_journal;
    // The headers must be usable to check a journal against them.
    bool usable = h.record_length >= MIN_RECORD_LENGTH &&
                  uint64_t(h.record_length) <= h.data_size && h.key_count >= 0 &&
                  h.key_count <= MAX_KEYS && int(h.keys.size()) == h.key_count;
    // Needed besides the count of keys: when the last key is the one with a bad page size, keys is
    // complete but row_size was left at 0.
    for (const IsamKeyHeader& kh : h.keys) usable = usable && kh.key_length > 0;
    if (!usable) {
        out.headers_damaged = true;
        return out;
    }
    // Filled by hand from the headers instead of by an open, because an open for writing would
    // replay the journal that is only to be judged here.
    auto* f = new IsamFile{};
    f->data = files.data;
    f->index = files.index;
    f->dia = dia;
    f->read_only = true;
    f->journal = true;
    // The narrowing loses nothing: the count was held to MAX_KEYS above, and the key lengths were
    // bounded by read_headers.
    f->key_count = uint8_t(h.key_count);
    f->row_size = h.row_size;
    KeyDescriptor& d0 = f->keys[0];
    d0.free_head = h.free_head;
    d0.free_count = h.free_count;
    d0.slots_used = h.slots_used;
    d0.slot_size = h.record_length;
    // Descriptor 0 is the data file and descriptor k is key k, while h.keys counts from 0.
    for (int k = 1; k <= h.key_count; ++k) {
        const IsamKeyHeader& kh = h.keys[size_t(k - 1)];
        KeyDescriptor& d = f->keys[k];
        d.free_head = kh.free_head;
        d.free_count = kh.free_count;
        d.slots_used = kh.pages_used;
        d.slot_size = kh.page_size;
        d.root = kh.root;
        d.duplicates = kh.duplicates;
        d.entries = kh.entries;
        d.key_length = uint8_t(kh.key_length);
        d.area_offset = kh.area_offset;
        f->row_count = std::max(f->row_count, kh.pages_used);
    }
    IsamStatusSave saved;
    isam_save_status(&saved);
    if (journal_verify(f, &out.why, &out.records)) out.state = IsamDiaState::pending_journal;
    isam_restore_status(saved);
    journal_free(f);
    delete f;
    return out;
}

// A journal left in the DIA by an interrupted change. One that can never be replayed is a
// problem of the pair (every open for writing refuses it); one that can is a note, since the
// files may not hold together until the next open for writing has replayed it.
void check_journal(Checker& c, const std::string& base, const IsamHeaders& h, Files& files) {
    // The other states, which are an absent DIA, an empty journal and a station area, give no
    // message.
    const DiaFinding d = find_dia(base, h, files);
    if (d.state == IsamDiaState::pending_journal) {
        c.note(
            "%s holds the journal of an interrupted change (%u record%s, %llu bytes), which "
            "can be replayed: the next open for writing restores the state before that change",
            d.path.c_str(), unsigned(d.records), d.records == 1 ? "" : "s",
            (unsigned long long)d.size);
    } else if (d.state == IsamDiaState::bad_journal && d.headers_damaged) {
        // A note and not a problem, since nothing is known against the journal itself. The header
        // damage is left to the header tests in check_pair.
        c.note(
            "%s holds the journal of an interrupted change (%llu bytes); it is not checked, the "
            "pair's headers being damaged",
            d.path.c_str(), (unsigned long long)d.size);
    } else if (d.state == IsamDiaState::bad_journal) {
        c.problem(d.why.rule,
                  "%s holds a journal that can never be replayed (every open for writing refuses "
                  "the pair until it is set aside): at byte %llu of it, %s",
                  d.path.c_str(), (unsigned long long)d.why.offset, d.why.text);
    }
}

// How a pair is held to its rules.
struct CheckOptions {
    int keyed = 0;           // rule R6 for this index (0: none)
    bool marked_ok = false;  // a pair marked changed and not closed, checked for its repair
};

}  // namespace

// The files are closed again on return. On failure *out keeps what was read so far, and on success
// its values are still unchecked, as read_headers explains.
bool isam_read_headers(const std::string& base, IsamHeaders* out, std::string* error) {
    Files files;
    std::string e;
    const bool ok = read_headers(base, out, &files, &e);
    if (!ok && error != nullptr) *error = e;
    return ok;
}

namespace {

// The check of a pair whose files are open (files) and headers read (h).
bool check_pair(const std::string& base, const CheckOptions& o, const IsamHeaders& h, Files& files,
                IsamCheckReport* report, size_t max_messages) {
    Checker c{report, max_messages};
    const int32_t R = h.record_length;
    // Done before the header tests, whose early returns would otherwise hide a waiting journal
    // from a user with a damaged pair.
    check_journal(c, base, h, files);
    // The tests that return at once protect what follows: R is a divisor and slots_used sizes a
    // map. The others report and let the check go on.
    if (R < MIN_RECORD_LENGTH) {
        c.problem("R1", "data header: record length %d is below 22", R);
        return false;
    }
    if (h.key_count < 0 || h.key_count > MAX_KEYS) {
        c.problem("R1", "data header: %d keys (at most 10)", h.key_count);
        return false;
    }
    if (h.update_mark != 0 && o.marked_ok)
        c.note("data header: the update-in-progress mark is set (changed and not closed)");
    else if (h.update_mark != 0)
        c.problem("J6", "data header: the update-in-progress mark is set (changed and not closed)");
    if (h.slots_used < 0) {
        c.problem("R1", "data header: %d record slots in use", h.slots_used);
        return false;
    }
    // Slot 0 is the header, hence the + 1: 9 slots of 100 bytes need 1000 bytes.
    const uint64_t want = (uint64_t(h.slots_used) + 1) * uint64_t(R);
    // For a repair, a tail shorter than one record is excused. With 1000 bytes wanted, 1040 gives
    // a note, but 1100 is a whole slot that the header does not count, and that stays an R2
    // problem.
    if (o.marked_ok && h.data_size > want && h.data_size - want < uint64_t(R))
        c.note(
            "data file: %llu bytes past its last slot counted (a record whose write could not "
            "finish)",
            (unsigned long long)(h.data_size - want));
    else if (h.data_size != want)
        c.problem("R2", "data file: %llu bytes, but %d record slots of %d bytes need %llu",
                  (unsigned long long)h.data_size, h.slots_used, R, (unsigned long long)want);
    // The slots that can really be read: whole slots less the header slot, but no more than the
    // header claims. A file of 750 bytes with 100-byte slots holds 7 - 1 = 6. The maps are sized
    // by this, so a wild count in the header cannot cause a huge allocation.
    const uint64_t file_slots = h.data_size / uint64_t(R);
    const int32_t slots_in_file =
        file_slots == 0 ? 0 : int32_t(std::min<uint64_t>(uint64_t(h.slots_used), file_slots - 1));
    std::vector<uint8_t> free_records(size_t(slots_in_file) + 1, 0);
    walk_chain(c, "free record chain", h.free_head, h.free_count, h.slots_used, slots_in_file,
               free_records, [&](int32_t slot, int32_t* next) {
                   uint8_t b[SLOT_FREE_LINK_SIZE];
                   if (!read_at(&files.data, uint64_t(slot) * uint64_t(R) + SLOT_FREE_LINK,
                                SLOT_FREE_LINK_SIZE, b))
                       return false;
                   *next = get_long(b);
                   return true;
               });
    // Taken in 64 bits and clamped because both counts are unproven: 10 slots and a free count of
    // -2147483648 would overflow 32 bits.
    report->live_records =
        int32_t(std::clamp<int64_t>(int64_t(h.slots_used) - h.free_count, INT32_MIN, INT32_MAX));
    if (o.keyed > h.key_count) {
        c.problem("R6", "the pair has no key %d to name its records", o.keyed);
        return false;
    }
    if (h.key_count == 0) return report->ok();
    std::vector<uint8_t> named(o.keyed > 0 ? free_records.size() : 0, 0);

    // At least one key header is present here, as read_headers fails rather than return none for a
    // valid key count above 0. Past this test S is above 0 and can divide.
    if (int(h.keys.size()) < h.key_count || h.keys.back().key_length == 0) {
        const IsamKeyHeader& bad = h.keys.back();
        c.problem("R1", "key %zu: page size %d gives no key length in 1..30", h.keys.size(),
                  bad.page_size);
        return false;
    }
    const int32_t S = h.row_size;
    int32_t max_used = 0;
    for (const IsamKeyHeader& kh : h.keys) max_used = std::max(max_used, kh.pages_used);
    int64_t rows = 0;
    // The excused tail must lie beyond every page in use. With 3000-byte rows and 4 pages used,
    // the file must have 5 * 3000 = 15000 bytes, and one of 16000 gives a note of 1000 bytes.
    if (o.marked_ok && h.index_size % uint64_t(S) != 0 &&
        h.index_size >= (uint64_t(std::max(max_used, 0)) + 1) * uint64_t(S)) {
        c.note(
            "index file: %llu bytes past its last whole row (a row whose write could not "
            "finish)",
            (unsigned long long)(h.index_size % uint64_t(S)));
    } else if (h.index_size % uint64_t(S) != 0 || h.index_size < uint64_t(S)) {
        c.problem("R5", "index file: %llu bytes is not a whole number of %d-byte rows",
                  (unsigned long long)h.index_size, S);
    }
    // Row 0 holds the key headers, so it is not counted as a row of pages. An index shorter than
    // one row gives -1, which is raised to 0.
    rows = int64_t(h.index_size / uint64_t(S)) - 1;
    if (rows < 0) rows = 0;
    if (rows < max_used)
        c.problem("R5", "index file: %lld rows beyond the header row, but a key uses %d pages",
                  (long long)rows, max_used);
    else if (rows > max_used)
        c.note(
            "index file: %lld rows beyond the header row, the keys use %d (unused rows at the "
            "end, left by an undone update)",
            (long long)rows, max_used);

    for (int k = 1; k <= h.key_count; ++k) {
        const IsamKeyHeader& kh = h.keys[size_t(k - 1)];
        TreeWalk w;
        w.c = &c;
        w.index = &files.index;
        w.h = &h;
        w.kh = &kh;
        w.key = k;
        w.L = kh.key_length;
        w.dup = kh.duplicates != 0;
        // A negative count cannot size the maps. The zeros pushed keep the depth and pages_reached
        // lists in step with the key numbers.
        if (kh.pages_used < 0) {
            c.problem("R1", "key %d: %d pages in use", k, kh.pages_used);
            report->depth.push_back(0);
            report->pages_reached.push_back(0);
            continue;
        }
        w.avail = int32_t(std::min<int64_t>(kh.pages_used, rows));
        std::vector<uint8_t> free_pages(size_t(w.avail) + 1, 0);
        w.free_pages = &free_pages;
        w.free_records = &free_records;
        if (k == o.keyed) w.named = &named;
        w.reached.assign(size_t(w.avail) + 1, 0);
        char what[48];
        std::snprintf(what, sizeof what, "key %d free page chain", k);
        // The free chain must be walked before the tree, because visit() looks up each page in the
        // map filled here.
        walk_chain(c, what, kh.free_head, kh.free_count, kh.pages_used, w.avail, free_pages,
                   [&](int32_t slot, int32_t* next) {
                       uint8_t b[SLOT_FREE_LINK_SIZE];
                       const uint64_t off =
                           uint64_t(slot) * uint32_t(S) + uint32_t(kh.area_offset) + SLOT_FREE_LINK;
                       if (!read_at(&files.index, off, SLOT_FREE_LINK_SIZE, b)) return false;
                       *next = get_long(b);
                       return true;
                   });
        // A root of 0 is an empty tree. Nothing is visited, and the header must then count 0
        // entries.
        if (kh.root != 0) w.visit(kh.root, 0, true, 0);
        if (w.entries != kh.entries)
            c.problem("B9", "key %d: the tree holds %d entries, the header says %d", k, w.entries,
                      kh.entries);
        // Every page in use must be in the tree or free. With 10 in use, 7 reached and 2 free, one
        // is unaccounted for. The header's free count is used, its agreement with the chain having
        // been tested by walk_chain.
        const int64_t accounted = int64_t(w.reached_count) + kh.free_count;
        if (accounted != kh.pages_used)
            c.problem("B8",
                      "key %d: %d pages in use, %d in the tree and %d free (%lld unaccounted)", k,
                      kh.pages_used, w.reached_count, kh.free_count,
                      (long long)(kh.pages_used - accounted));
        // If no leaf was reached, leaf_depth is still -1 and the depth comes out as 0.
        report->depth.push_back(kh.root == 0 ? 0 : w.leaf_depth + 1);
        report->pages_reached.push_back(w.reached_count);
    }
    // Rule R6: every live record (in the file, off the chain) named by the keyed index.
    for (size_t n = 1; o.keyed > 0 && n < named.size(); ++n)
        if (!free_records[n] && !named[n])
            c.problem("R6", "record %zu is named by no entry of key %d", n, o.keyed);
    return report->ok();
}

}  // namespace

bool isam_check_files(const std::string& base, IsamCheckReport* report, size_t max_messages,
                      int keyed) {
    *report = IsamCheckReport();
    IsamHeaders h;
    Files files;
    std::string error;
    if (!read_headers(base, &h, &files, &error)) {
        // There is no rule to name when the headers could not be read, hence the nullptr.
        Checker{report, max_messages}.problem(nullptr, "%s", error.c_str());
        return false;
    }
    CheckOptions o;
    o.keyed = keyed;
    return check_pair(base, o, h, files, report, max_messages);
}

IsamDiaState isam_dia_state(const std::string& base) {
    IsamHeaders h;
    Files files;
    std::string error;
    // A record length of 0 fails the test of usable headers in find_dia. The size and the area
    // mark are still judged, but a journal then comes back as bad_journal without having been
    // verified.
    if (!read_headers(base, &h, &files, &error)) h.record_length = 0;  // the journal unchecked
    return find_dia(base, h, files).state;
}

// Clears the mark of a pair that was not closed and cuts unfinished writes off its files, but only
// if the rest of the pair passes the check. False means that the pair was refused or a write
// failed, and *what tells which.
bool isam_repair_files(const std::string& base, IsamCheckReport* report, std::string* what) {
    *report = IsamCheckReport();
    what->clear();
    IsamHeaders h;
    Files files;
    std::string error;
    // Held alone from the check to the last write: no program changes the pair meanwhile.
    if (!read_headers(base, &h, &files, &error, true)) {
        *what = error + " (held by another program, or not writable: nothing was changed)";
        return false;
    }
    // Must come before the check and the writes: a waiting journal means the files may be in the
    // middle of a change, and clearing the mark would pass that state off as finished.
    const DiaFinding dia = find_dia(base, h, files);
    if (dia.state == IsamDiaState::pending_journal || dia.state == IsamDiaState::bad_journal) {
        *what = dia.path +
                " holds a journal: an open for writing replays it, a repair never "
                "clears it (isamtool check tells whether it can be replayed); nothing was changed";
        return false;
    }
    CheckOptions o;
    o.marked_ok = true;
    if (!check_pair(base, o, h, files, report, 20)) return false;
    const uint64_t R = uint64_t(h.record_length);
    const uint64_t want = (uint64_t(h.slots_used) + 1) * R;
    const uint64_t S = uint64_t(h.row_size);
    // As the check has passed, any excess here is a tail of less than one record. The key count is
    // tested first in the next line because S is 0 for a pair without keys.
    const bool cut_data = h.data_size > want;
    const bool cut_index = h.key_count > 0 && h.index_size % S != 0;
    if (h.update_mark == 0 && !cut_data && !cut_index) {
        *what = "not marked as changed and checked clean: nothing to repair";
        return true;
    }
    IsamStatusSave saved;
    isam_save_status(&saved);
    IsamStatus = ISAM_OK;
    // The writes of length 0 cut the file at the given offset. The chain of && stops at the first
    // failure, so the mark stays set unless the cuts and both commits before it succeeded, and the
    // repair can be run again.
    const uint8_t clean = 0;
    uint8_t done = 0;
    // The files cut first and committed, the mark cleared last (rule J6).
    bool ok =
        (!cut_data || io_write_at(&files.data, want, 0, nullptr)) &&
        (!cut_index || io_write_at(&files.index, h.index_size - h.index_size % S, 0, nullptr)) &&
        (h.key_count == 0 || io_commit(&files.index, &done, false)) &&
        io_commit(&files.data, &done, false) &&
        io_write_at(&files.data, DATA_HDR_UPDATE_MARK, 1, &clean) &&
        io_commit(&files.data, &done, false);
    // Taken before the restore, which would overwrite the status of the failed write that the
    // message quotes.
    const int16_t status = IsamStatus;
    isam_restore_status(saved);
    if (!ok) {
        *what = "the repair could not write the pair (status " + std::to_string(status) + ")";
        return false;
    }
    *what = "cleared the not-closed mark";
    // The sizes in h are those read before the cut, so the differences still tell what was
    // removed.
    if (cut_data)
        *what += "; cut " + std::to_string(h.data_size - want) + " bytes past the last record";
    if (cut_index)
        *what += "; cut " + std::to_string(h.index_size % S) + " bytes past the last whole row";
    return true;
}

// One stored message is enough here, as only the first is handed on. It is cut to size with its
// ending zero, and the buffer is left untouched when the pair passes.
bool isam_check_pair(const char* name, char* problem, size_t size) {
    IsamCheckReport report;
    const bool ok = isam_check_files(name, &report, 1);
    if (!ok && problem != nullptr && size > 0)
        std::snprintf(problem, size, "%s",
                      report.problems.empty() ? "the pair cannot be read" : report.problems[0].c_str());
    return ok;
}
