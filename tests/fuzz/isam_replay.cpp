// isam_replay.cpp - robustness target for the open's header checks and the journal's replay,
// from valid pairs and journals: the engine itself makes a pair (and, when asked, catches it in
// the middle of a journalled batch, its journal waiting), then the input's mutations overwrite
// fields of the data header, of the index headers and of the journal's records, and the pair
// goes through the checker, a read-only open, an open that may replay the journal, a change
// and the checker again.
//
// Input: a 4-byte head, then mutations of 6 bytes each:
//   0     shape: bits 0-1 the pair (one key of 1 byte with duplicates; two keys of 2 and 3
//         bytes, duplicates on the first; no key; one key of 30 bytes with records of 300
//         bytes), bit 2 a
//         journal waiting (the pair caught at a write of a batch), bit 3 the open journals
//   1     records added before (0..255)
//   2     the write of the batch at which the pair is caught (1..)
//   3     deletes among the records added before (every n-th; 0 none)
//   then  per mutation: the place (0 the data header, 1 the index file's row 0, 2 the
//         journal after its placeholder byte, 3 the data file's slots, anything else the
//         index file's pages), an offset into it (taken modulo its length) and a 32-bit
//         little-endian value written there (the first byte only when the place is shorter)
//
// Invariants, for every input:
// - nothing crashes, nothing hangs, and no read asks for more than the files hold;
// - the checker and a read-only open never change a byte of any of the three files;
// - an open that is refused leaves the three files byte for byte as they were;
// - a pair an open took (replaying its journal) and that checks clean still checks clean
//   after a change and the close; it opens again.
//
// The seed corpus (corpus/isam_replay) holds valid pairs and journals and the damages of the
// engine's hostile-pair cases; with BMC_FUZZ_ISAM_SEEDS set to a directory this target writes
// it there and ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_isam.h"
#include "fuzz_support.h"
#include "host/host.h"
#include "isam/check.h"
#include "isam/isam.h"

namespace {

constexpr size_t HEAD = 4;
constexpr size_t MUTATION = 6;
constexpr size_t MAX_MUTATIONS = 16;
constexpr uint8_t WAITING = 4, JOURNAL = 8;

std::string g_base;
using fuzz::Files;

struct Shape {
    int32_t record_length;
    std::vector<IsamKeySpec> keys;
};

Shape shape_of(uint8_t bits) {
    switch (bits & 3) {
        case 0:
            return {22, {{1, 1}}};  // one byte: duplicates
        case 1:
            return {24, {{2, 1}, {3, 0}}};
        case 2:
            return {30, {}};
        default:
            return {300, {{30, 0}}};
    }
}

// Record n's key in index k: distinct texts in a scrambled order.
void key_text(const Shape& s, int n, size_t k, char text[ISAM_MAX_KEY_LENGTH + 2]) {
    std::memset(text, 0, ISAM_MAX_KEY_LENGTH + 2);
    unsigned v = unsigned(n * 7919 + int(k) * 31) % 39989u;  // a prime below 200^2
    for (int j = s.keys[k].length - 1; j >= 0; --j, v /= 200) text[j] = char(' ' + 1 + v % 200);
}

// Record n with one key per index; *recno its number.
bool add(IsamFile* f, const Shape& s, int n, int32_t* recno) {
    std::vector<char> rec(size_t(s.record_length), 0);
    std::snprintf(rec.data(), rec.size(), "record %d", n);
    if (isam_add_record(f, recno, rec.data()) != ISAM_OK) return false;
    for (size_t k = 0; k < s.keys.size(); ++k) {
        char text[ISAM_MAX_KEY_LENGTH + 2];
        key_text(s, n, k, text);
        if (isam_add_key(f, int(k + 1), *recno, text) != ISAM_OK) return false;
    }
    return true;
}

// Record n (number recno) and its keys deleted.
void remove(IsamFile* f, const Shape& s, int n, int32_t recno) {
    for (size_t k = 0; k < s.keys.size(); ++k) {
        char text[ISAM_MAX_KEY_LENGTH + 2];
        key_text(s, n, k, text);
        isam_delete_key(f, int(k + 1), recno, text);
    }
    isam_delete_record(f, recno);
}

using fuzz::Capture;

// The valid pair (and journal) the head asks for.
Files make_pair(const uint8_t head[HEAD]) {
    const Shape s = shape_of(head[0]);
    for (const char* e : fuzz::PAIR_EXT) std::remove((g_base + e).c_str());
    FUZZ_CHECK(
        isam_make_file(g_base.c_str(), s.record_length, int(s.keys.size()), s.keys.data()) == 0,
        "make: %d", int(IsamStatus));
    IsamFile* f = nullptr;
    FUZZ_CHECK(isam_open_file(&f, g_base.c_str(), {.journal = true}) == 0, "open: %d",
               int(IsamStatus));
    std::vector<int32_t> numbers(size_t(head[1]) + 1, 0);
    for (int n = 1; n <= head[1]; ++n)
        FUZZ_CHECK(add(f, s, n, &numbers[size_t(n)]), "add: %d", int(IsamStatus));
    if (head[3] > 0)
        for (int n = 1; n <= head[1]; n += head[3]) remove(f, s, n, numbers[size_t(n)]);
    Files files = fuzz::read_files(g_base);
    if (head[0] & WAITING) {
        // Caught inside a batch: the files as they stand at its head[2]-th write.
        Capture c{.base = g_base, .at = 1 + head[2] % 24};
        host_fault_hook(HOST_OP_WRITE, fuzz::capture_hook, &c);
        isam_begin_batch(f);
        int32_t recno = 0;
        for (int n = 1000; n < 1003; ++n) add(f, s, n, &recno);
        isam_end_batch(f);
        host_fault_clear();
        if (c.taken) files = c.files;
    }
    isam_close_file(&f);
    return files;
}

void mutate(Files& files, const uint8_t* m) {
    const uint8_t place = m[0];
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(m[2 + i]) << (8 * i);
    std::string* bytes = nullptr;
    size_t from = 0, length = 0;
    switch (place) {
        case 0:  // the data header
            bytes = &files.bytes[0];
            length = std::min<size_t>(22, bytes->size());
            break;
        case 1:  // the index headers (row 0)
            bytes = &files.bytes[1];
            length = std::min<size_t>(26 * 10, bytes->size());
            break;
        case 2:  // the journal's records
            bytes = &files.bytes[2];
            from = 1;
            length = bytes->size() > 1 ? bytes->size() - 1 : 0;
            break;
        case 3:  // the data file's slots
            bytes = &files.bytes[0];
            from = 22;
            length = bytes->size() > 22 ? bytes->size() - 22 : 0;
            break;
        default:  // the index file's pages
            bytes = &files.bytes[1];
            length = bytes->size();
            break;
    }
    if (length == 0) return;
    const size_t at = from + m[1] % length;
    for (size_t i = 0; i < 4 && at + i < from + length; ++i)
        (*bytes)[at + i] = char(value >> (8 * i));
}

bool checks_clean(IsamCheckReport* r) {
    return isam_check_files(g_base, r, 4);
}

void one_input(const uint8_t* data, size_t size) {
    uint8_t head[HEAD] = {};
    std::memcpy(head, data, std::min(size, HEAD));
    Files files = make_pair(head);
    for (size_t at = HEAD, n = 0; at + MUTATION <= size && n < MAX_MUTATIONS; at += MUTATION, ++n)
        mutate(files, data + at);
    fuzz::write_files(g_base, files);
    const Files before = fuzz::read_files(g_base);

    IsamCheckReport report;
    checks_clean(&report);
    FUZZ_CHECK(fuzz::read_files(g_base) == before, "the checker changed a file");

    IsamFile* f = nullptr;
    if (isam_open_file(&f, g_base.c_str(), {.read_only = true}) == ISAM_OK) isam_close_file(&f);
    FUZZ_CHECK(fuzz::read_files(g_base) == before, "a read-only open changed a file");

    const bool journal = (head[0] & JOURNAL) != 0;
    const uint16_t opened = isam_open_file(&f, g_base.c_str(), {.journal = journal});
    if (opened != ISAM_OK) {
        FUZZ_CHECK(f == nullptr, "a refused open handed out a file");
        FUZZ_CHECK(fuzz::read_files(g_base) == before, "a refused open (status %d) changed a file",
                   int(opened));
        return;
    }
    FUZZ_CHECK(isam_close_file(&f) == ISAM_OK, "closing an accepted pair failed: %d",
               int(IsamStatus));
    const bool clean = checks_clean(&report);
    if (isam_open_file(&f, g_base.c_str(), {.journal = journal}) != ISAM_OK) {
        FUZZ_CHECK(!clean, "a clean pair did not open again: %d", int(IsamStatus));
        return;
    }
    const Shape s = shape_of(head[0]);
    // The record length the open took (a mutated header may hold another one, which the open
    // held to the data file's length).
    const int32_t R = isam_record_length(f);
    if (R == s.record_length && int(s.keys.size()) == isam_key_count(f)) {
        bool same = true;
        for (int k = 1; k <= isam_key_count(f); ++k)
            same = same && isam_key_length(f, k) == s.keys[size_t(k - 1)].length;
        int32_t recno = 0;
        if (same) add(f, s, 2000, &recno);
    }
    const uint16_t closed = isam_close_file(&f);
    if (!clean) return;
    FUZZ_CHECK(closed == ISAM_OK, "closing after the change failed: %d", int(closed));
    FUZZ_CHECK(checks_clean(&report), "a clean pair no longer checks clean after a change: %s",
               report.problems.empty() ? "?" : report.problems[0].c_str());
    FUZZ_CHECK(isam_open_file(&f, g_base.c_str(), {.journal = journal}) == ISAM_OK,
               "a clean pair did not open after the change: %d", int(IsamStatus));
    isam_close_file(&f);
}

// ---------------------------------------------------------------------------------------------
// Seeds

std::string seed(uint8_t shape, uint8_t records, uint8_t write, uint8_t deletes,
                 std::initializer_list<std::vector<uint8_t>> mutations) {
    std::string s;
    s += char(shape);
    s += char(records);
    s += char(write);
    s += char(deletes);
    for (const auto& m : mutations) s.append(m.begin(), m.end());
    return s;
}

std::vector<uint8_t> put(uint8_t place, uint8_t offset, int32_t value) {
    const uint32_t v = uint32_t(value);
    return {place, offset, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

void make_seeds(const std::string& out) {
    std::filesystem::create_directories(out);
    auto save = [&](const char* name, const std::string& bytes) {
        fuzz::write_file(out + "/" + name, bytes);
    };
    save("clean_one_key", seed(0, 20, 0, 0, {}));
    save("clean_two_levels", seed(1 | JOURNAL, 80, 0, 7, {}));
    save("clean_no_key", seed(2, 9, 0, 3, {}));
    save("clean_long_records", seed(3 | JOURNAL, 12, 0, 0, {}));
    save("waiting_early", seed(1 | WAITING | JOURNAL, 30, 1, 0, {}));
    save("waiting_late", seed(1 | WAITING, 30, 9, 4, {}));
    save("waiting_long_records", seed(3 | WAITING | JOURNAL, 10, 5, 0, {}));
    // The hostile pairs: slots far beyond the file, a record length of 2^31 - 1, a chain head
    // with no free slot counted, a live record at the head of the chain, a key using pages the
    // index file does not hold.
    save("slots_beyond_the_file", seed(0, 20, 0, 0, {put(0, 8, 0x7FFFFFF0)}));
    save("huge_record_length", seed(1, 20, 0, 0, {put(0, 12, 0x7FFFFFFF)}));
    save("head_without_count", seed(0, 20, 0, 4, {put(0, 4, 0)}));
    save("live_head", seed(0, 20, 0, 4, {put(0, 0, 2), put(0, 4, 1), put(3, 22, -1)}));
    save("pages_beyond_the_file", seed(1, 40, 0, 0, {put(1, 8, 99)}));
    // The hostile journals: a header image claiming slots far beyond the file, a kind word no
    // record has, an image of another record length, a page record for a page past the rows.
    save("journal_slots_beyond", seed(1 | WAITING | JOURNAL, 30, 2, 0, {put(2, 12, 0x7FFFFFF0)}));
    save("journal_unknown_kind", seed(1 | WAITING | JOURNAL, 30, 3, 0, {put(2, 0, 0x9999)}));
    save("journal_other_record_length", seed(0 | WAITING, 20, 2, 0, {put(2, 16, 23)}));
    save("journal_page_past_the_rows", seed(1 | WAITING | JOURNAL, 70, 6, 0, {put(2, 40, 0x7FFF)}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_base = fuzz::temp_dir("isam_replay") + "/T";
    fuzz::start_isam(make_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    one_input(data, size);
    isam_close_all();
    return 0;
}
