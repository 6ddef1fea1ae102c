// check.h - the ISAM file checker, shared by isamtool and the tests.
//
// Reads a file pair directly (never through the page cache) and verifies
// every invariant of the formats: headers, data file length, free record
// chain, and per index: page sizes, the free page chain, key order under the
// compare rule, 31..62 items in non-root pages, all leaves at one depth, no
// page reached twice, entry counts, page accounting, references to live
// records, and the index file's rows.  Damaged files are reported, never
// crash the checker: every count and link read from a file is bounded before
// it is used.  The engine need not be started.
//
// Each problem message ends with the rule of the stored files it breaks, as
// " [rule B1]": R1..R6 (headers, slots, free chains, live references, rows,
// a keyed index), B1..B10 (the B-tree: fill, order, shape, page accounting,
// entry count), J6 (the update-in-progress mark) and J13 (a journal that can
// be replayed), listed with their reasons at the top of the engine's
// record.cpp, btree_change.cpp and journal.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IsamKeyHeader {
    int32_t free_head = -1;
    int32_t free_count = 0;
    int32_t pages_used = 0;
    int32_t page_size = 0;
    int32_t root = 0;
    uint8_t duplicates = 0;
    int32_t entries = 0;
    int key_length = 0;  // derived from the page size, 0 when it gives none
    int32_t area_offset = 0;
};

struct IsamHeaders {
    std::string data_path, index_path;
    uint64_t data_size = 0, index_size = 0;
    int32_t free_head = -1;
    int32_t free_count = 0;
    int32_t slots_used = 0;
    int32_t record_length = 0;
    int32_t key_count = 0;
    uint8_t update_mark = 0;
    int32_t row_size = 0;
    std::vector<IsamKeyHeader> keys;  // keys[0] = key 1
};

struct IsamCheckReport {
    std::vector<std::string> problems;  // invariant violations, in the order found
    std::vector<std::string> notes;     // harmless findings (e.g. unused rows at the end)
    size_t problems_total = 0;          // including those beyond the kept messages
    int32_t live_records = 0;
    std::vector<int> depth;              // per key: tree height (0 = empty)
    std::vector<int32_t> pages_reached;  // per key
    bool ok() const { return problems_total == 0; }
};

// Reads the headers of the pair named by base (as the engine names it: the
// extensions DAT and IX are applied, "DATA;INDEX" splits).  False and a
// message in *error when the files cannot be read or the headers are not
// usable at all.
bool isam_read_headers(const std::string& base, IsamHeaders* out, std::string* error);

// Checks the pair; keeps the first max_messages problem messages.  Returns
// report->ok().  A journal waiting in the DIA file is checked by the replay's
// own check: one that can never be replayed is a problem (rule J13), one that
// can is a note.  keyed = N (1..10) also holds the pair to rule R6: every live
// record is named by an entry of index N (the caller's rule: for ALLFILES,
// key 1, the file name); 0 leaves it out.
bool isam_check_files(const std::string& base, IsamCheckReport* report, size_t max_messages = 20,
                      int keyed = 0);

// What the DIA file beside a pair holds.
enum class IsamDiaState {
    absent,           // no DIA file
    empty_journal,    // the placeholder byte alone: nothing to replay
    station_area,     // the stations' coordination area (word 2000 at offset 1)
    pending_journal,  // the journal of an interrupted change, which can be replayed
    bad_journal,      // records that can never be replayed (isam_check_files names why)
};
// Reads the DIA of base (and, for a journal, the pair, to check the journal against it).
IsamDiaState isam_dia_state(const std::string& base);

// Repairs a pair left marked as changed and not closed (rule J6; every open
// refuses it with 10010): only when everything else checks clean does it
// clear the mark, after cutting a partial slot or row left past the counts by
// a write that could not finish (a full disk); whole records past the count
// are never cut (wcinstall --reindex takes them back for ALLFILES). The files
// are held exclusively throughout.  True when the pair is clean now (*what
// says what was done); false with the problems in *report, or *what naming
// why nothing could be done, and nothing written.
bool isam_repair_files(const std::string& base, IsamCheckReport* report, std::string* what);
