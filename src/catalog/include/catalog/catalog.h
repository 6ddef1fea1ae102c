// The disc catalogue: catalogue, index and category files, the catalogue
// session, the rows of the category and result lists, the listing and search
// options dialog that builds result lists, the printed file listing and the
// catalogue's name rules.
//
// The catalogue, its categories, the search options, the result list and
// the marks live in a CatalogSession that the caller owns and passes.  The functions of "Reading
// a catalogue without a screen" show nothing; every other failure that a
// user must see is shown by the failing function itself with message_box;
// callers only stop or go on.  No function throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host.h"
#include "screen/list_view.h"
#include "screen/state.h"

// ---------------------------------------------------------------------------
// Catalogue files
// ---------------------------------------------------------------------------

inline constexpr int CATALOG_VERSION = 4;
inline constexpr int CATALOG_HEADER_SIZE = 13;
inline constexpr int CATALOG_ENTRY_SIZE = 97;
inline constexpr int CATEGORY_ENTRY_SIZE = 55;
inline constexpr int CATEGORY_TEXT_SIZE = 50;  // kept characters of a dir.dat line
inline constexpr int MAX_CATEGORIES = 250;
inline constexpr int MAX_RESULTS = 10000;
inline constexpr int CAT_KEYWORD_SIZE = 16;
inline constexpr int CAT_DIR_LINE_MAX = 125;  // longer dir.dat lines lose their rest

inline constexpr int CAT_ERR_SHORT_HEADER = 100;  // header shorter than 13 bytes
inline constexpr int CAT_ERR_BAD_VERSION = 101;   // version byte not 4, or stride word below 96

// Sort keys (index file "install\files.k1" + key) and orders.
inline constexpr int SORT_FILE_NAME = 0;
inline constexpr int SORT_DESCRIPTION = 1;
inline constexpr int SORT_FILE_SIZE = 2;
inline constexpr int SORT_FILE_DATE = 3;
inline constexpr int SORT_CATEGORY = 4;
inline constexpr int ORDER_ASCENDING = 0;
inline constexpr int ORDER_DESCENDING = 1;

// Marks: byte 0 of a list row, of a CategoryEntry, and of each byte of the
// browser's mark table.
inline constexpr unsigned char MARK_NONE = ' ';
inline constexpr unsigned char MARK_SELECTED = 0xFB;  // code page 437 check mark
inline constexpr unsigned char MARK_DONE = '*';       // cannot be selected

// One catalogue record as stored (97 bytes, fields blank-padded on the
// right, never zero-terminated).
struct CatalogEntry {
    char unused;           //  0: takes part only in the keyword scan
    char category[8];      //  1: category code = directory name on the disc
    char name[12];         //  9: DOS 8.3 file name, left-aligned
    char size[8];          // 21: decimal digits (cat_parse_number)
    char date[8];          // 29: MM?DD?YY
    char description[60];  // 37: free text
};
static_assert(sizeof(CatalogEntry) == CATALOG_ENTRY_SIZE);

// One category of install\dir.dat (55 bytes).  Bytes 0..51 form one
// zero-terminated 52-character display string: mark, blank, the kept 50
// characters of the line (code at offsets 2..9, file count at 12..15).
struct __attribute__((packed)) CategoryEntry {
    unsigned char mark;             //  0: MARK_NONE / MARK_SELECTED / MARK_DONE
    char blank;                     //  1
    char text[CATEGORY_TEXT_SIZE];  //  2: kept line text, blank-padded
    char terminator;                // 52: always 0
    int16_t area;                   // 53: BBS file-area target index, -1 = none
};
static_assert(sizeof(CategoryEntry) == CATEGORY_ENTRY_SIZE);

// The 13-byte header as interpreted.  `stride` already has the one added
// and is held in 32 bits (a stored word of 0xFFFF gives 65536).
struct CatalogHeader {
    uint16_t count;  // N: records in the catalogue and entries per index file
    uint8_t unused[6];
    uint8_t version;        // always CATALOG_VERSION once accepted
    uint32_t stride;        // distance from one record to the next, >= 97
    uint16_t first_offset;  // file offset of record 1
};

// Result list: record numbers (1-based) in display order.
// INVARIANT: 0 <= count <= MAX_RESULTS.
struct ResultList {
    uint16_t items[MAX_RESULTS];
    int count;
};

// The search options: set by the options dialog, read by the search.
struct CatalogSearch {
    char keyword[CAT_KEYWORD_SIZE + 1] = {};  // blank-padded, zero-terminated ("" = not set yet)
    int sort_key = SORT_FILE_NAME;            // SORT_*
    int sort_order = ORDER_ASCENDING;         // ORDER_*
    char selected_codes[MAX_CATEGORIES][10] = {};  // first 8 bytes: a category code
    int selected_count = 0;                        // 0 = no category filter
};

// A catalogue session: everything a run of the catalogue screens (options
// dialog, browser, copy run, listing, install) works on, passed to each of
// them.  The program holds one for the whole run; tests and batch tools
// make their own.  Plain value with static or automatic lifetime; not
// copied while a file is open.
struct CatalogSession {
    HostFile file;           // the open catalogue (in bmc: the working copy)
    CatalogHeader header{};  // valid while cat_is_open()
    // Records 1..readable lie wholly within the file (set by cat_open):
    // header.count, or fewer when the file was cut short. The records after
    // them cannot be read and are left out of every list alike.
    int readable = 0;
    CategoryEntry* categories[MAX_CATEGORIES] = {};  // far_alloc blocks; cat_free_categories
    int category_count = 0;
    CatalogSearch search;
    ResultList results{};
    // The marks of the result list, one byte per entry (MARK_NONE,
    // MARK_SELECTED, MARK_DONE), while the browser runs; nullptr otherwise.
    unsigned char* marks = nullptr;
    // The working copy cat_open_catalog made and opened (empty when the
    // catalogue was opened otherwise), deleted by cat_close_catalog.
    char copy_path[CATALOG_COPY_PATH_SIZE] = "";
};

// ---------------------------------------------------------------------------
// Reading a catalogue without a screen (the install run, batch tools)
// ---------------------------------------------------------------------------

// Opens the catalogue file `path` for reading and checks its header into
// s.header; s.readable counts the records whose 97 bytes lie within the
// file (cat_damaged tells a file cut short).  Returns 0, the DOS error
// code of the open (5 for a device, FIFO or socket, which is never opened),
// 100 or 101 (cat_parse_header); on failure nothing is open.  REQUIRES:
// nothing open in s.
int cat_open(CatalogSession& s, const char* path);

// True while s holds an open catalogue.
bool cat_is_open(const CatalogSession& s);

// True when the open catalogue of s is shorter than its header says: fewer
// than header.count records can be read.
bool cat_damaged(const CatalogSession& s);

// Closes the catalogue of s (nothing is deleted); harmless when none is open.
void cat_close(CatalogSession& s);

// Reads record n (1-based) of the open catalogue into *out with one seek
// and one read.  Returns 0 when all 97 bytes arrived.  Returns -1 when n is
// outside 1..s.readable, no catalogue is open, or the read came up short:
// *out is then all blanks and the caller skips the record.
int cat_read_entry(const CatalogSession& s, int n, CatalogEntry* out);

// Reads the category list `path` (install\dir.dat) into s's table once.
// Returns 0 when loaded (now or already; an empty file loads nothing and is
// read again next time), the DOS error code of the open (5 for a device), or
// DOS_NOT_ENOUGH_MEMORY (entries read so far stay).  At most 250 lines are
// used; a line keeps its first 50 characters; the rest of a line over 125
// characters is dropped, never read as another category.
int cat_read_categories(CatalogSession& s, const char* path);

// ---------------------------------------------------------------------------
// The program's working copy, with its messages
// ---------------------------------------------------------------------------

// Opens the catalogue for the screens: copies "install\files.dat" to the
// catalogue copy path of screen.settings with copy_file, opens the copy and checks
// its header.  Returns 0 when the catalogue is open (now or already), else
// the copy result, the open's DOS error code (the host layer's error
// number), 100 or 101; the message has been shown.  After a failure the
// next call copies again; a copy made but not opened is deleted at once.
// A catalogue cut short opens (its readable records are used) and is
// reported once: "install\files.dat is damaged: %d of %d records can be
// read".
int cat_open_catalog(const ScreenState& screen, CatalogSession& s);

// The program's normal end: if the working copy is open, closes it and
// deletes it (its result is ignored; a catalogue opened otherwise is only
// closed).  Safe to call when nothing is open.
// For the end by a signal, the copy is registered with host_remove_on_signal
// before it is begun, until it is closed here or found not to be this run's.
void cat_close_catalog(CatalogSession& s);

// How many records, from record 1 on, lie wholly within a catalogue file of
// `length` bytes with header h (at most h.count).
int cat_readable_records(const CatalogHeader& h, uint64_t length);

// Interprets a header read from a catalogue file: `len` is the number of
// bytes that arrived.  Returns 0 and fills *out, or 100 (len < 13) or 101
// (version byte not 4, or stride word below 96).
int cat_parse_header(const unsigned char* bytes, size_t len, CatalogHeader* out);

// cat_read_categories on install\dir.dat, with a message on failure ("Error
// %d opening install\dir.dat", "Out of memory").  Returns 0 when loaded, 1 on
// failure.
int cat_load_categories(CatalogSession& s);

// Value of the decimal digits among the first `width` bytes of `field`;
// every other byte is skipped.  REQUIRES field has `width` readable bytes.
int32_t cat_parse_number(const char* field, int width);

// Upper-cases 'a'..'z' among the first `len` bytes; other bytes unchanged.
void cat_upcase(char* buf, int len);

// Index of the category table entry whose code (text offsets 0..7) equals
// the 8-byte `code`, first match; -1 when none.
int cat_find_category(const CatalogSession& s, const char* code);

// Frees the category table (the end of a session, a reload after the disc
// changed).
void cat_free_categories(CatalogSession& s);

// ---------------------------------------------------------------------------
// Name rules for the fields of catalogue records (the copy dialog and the
// BBS install run)
// ---------------------------------------------------------------------------

// Copies the first `width` bytes of the blank-padded `field` into `dest`
// without its trailing blanks and terminates it with a zero byte.
// REQUIRES: dest holds at least width + 1 bytes.  Returns dest.
char* cat_trim_field(char* dest, const char* field, int width);

// 1 when the CD-ROM driver may be unable to open `name` (a file-name field):
// the driver takes no special names (`special_names` false: the /f switch
// not given) and the first character is none of 'A'-'Z', 'a'-'z', '0'-'9',
// '_'.  Else 0.
int cat_name_unsupported(const char* name, bool special_names);

// 1 when a trimmed category or file name from the catalogue could leave the
// disc directory or the destination when used in a path, or that is no DOS
// name at all: it is empty, or holds '\', '/', ':', "..", the wildcards '*'
// and '?', or a control byte (below 20h).  Such entries are skipped with a
// message, never followed.  Else 0.
int cat_name_unsafe(const char* name);

// ---------------------------------------------------------------------------
// Building the result list (the options dialog's work after F10)
// ---------------------------------------------------------------------------

// Progress hook of cat_build_results: called before the first record that
// must be read (k = -1, open the progress window), at every k that is a
// multiple of 100 among records read (k, n), and once at the end (k = -2,
// release it).  nullptr = no progress display.
using CatProgressFn = void (*)(int k, int n, void* user);

// Builds s.results from the n record numbers of an index file with the
// search options' filters: selected category codes (selected_count) and the
// keyword (upper-cased in place, trailing blanks ignored).
// Entries outside 1..s.readable and records that cannot be read are skipped,
// with or without a filter.  In
// descending order the list is the reverse of the index order.  At most
// MAX_RESULTS entries are kept, in display order (descending keeps the last
// matches of the index); returns 1 when more matched and were cut, else 0.
// Shows no message.  REQUIRES an open catalogue when a filter is set.
int cat_build_results(CatalogSession& s, const uint16_t* index, int n, CatProgressFn progress,
                      void* user);

// Reads the index file for the sort key and builds the result list with
// cat_build_results, showing the progress window and, once, the message
// that the list was cut at 10,000.  Returns 0 when the result list is
// ready, 1 when the index file could not be read (message shown).
int cat_search(CatalogSession& s);

// ---------------------------------------------------------------------------
// The rows of the catalogue's lists (screen/list_view.h)
// ---------------------------------------------------------------------------

// Writes category `item` of s's table into `row`: its first 52 bytes (mark,
// blank, the kept text); nothing for an item past the table.
void cat_fill_category_row(const CatalogSession& s, int item, char* row);

// The category list: the 52 bytes of each category, then a blank (53
// columns). No row is ever done.
ListSource cat_category_rows(const CatalogSession& s);

// The result list's layouts.
inline constexpr int RESULT_ALL_FIELDS = 0;  // category, name, size, date, description
inline constexpr int RESULT_FILE_DESC = 1;   // name and the whole description
// Where a result row holds the file name in each layout, and its size
// field (behind the row's terminator, for the totals).
inline constexpr int RESULT_ROW_NAME_ALL_FIELDS = 11;
inline constexpr int RESULT_ROW_NAME_FILE_DESC = 2;
inline constexpr int RESULT_ROW_SIZE = 77;

// What the result list shows: the session's results and marks, in a layout.
struct ResultRows {
    const CatalogSession* session = nullptr;
    int layout = RESULT_ALL_FIELDS;
};

// The result list: one record per row, its mark in column 0 (a row marked
// MARK_DONE is done), 76 columns (a record that cannot be read shows as
// blanks, a NUL byte of a damaged one as a blank), the size field kept at
// RESULT_ROW_SIZE. `rows` must outlive the list; a change of its layout
// shows at the next redraw.
ListSource cat_result_rows(const ResultRows& rows);

// ---------------------------------------------------------------------------
// Choosing categories (the options dialog's work, without a screen)
// ---------------------------------------------------------------------------

// How many categories are marked MARK_SELECTED, and the files they hold
// (the counts of their dir.dat lines).
struct CategoryTotals {
    int16_t count = 0;
    int32_t files = 0;
};

// The totals of the categories selected now.
CategoryTotals cat_selected_totals(const CatalogSession& s);

// Marks every category `mark` (MARK_SELECTED or MARK_NONE); t becomes the
// totals of what is selected then.
void cat_mark_all(CatalogSession& s, unsigned char mark, CategoryTotals& t);

// Selects category i (0-based), or unselects it when it is selected, and
// keeps t.  False, and nothing changed, for a category that cannot be
// selected.
bool cat_toggle_category(CatalogSession& s, int i, CategoryTotals& t);

// The search options' category filter from the marks: the codes of the
// selected categories in table order, or no filter (selected_count 0) when
// every category or none is selected.
void cat_filter_selected(CatalogSession& s);

// ---------------------------------------------------------------------------
// Options dialog, printed listing
// ---------------------------------------------------------------------------

// The listing and search options dialog over s's categories and search
// options.  print_mode 1: "Print File Listing Options"; 0: "Search & Copy
// Options".  Returns 0 when s.results is ready, 1 on ESC / " [ESC] Main
// Menu " or when an index file could not be read.  REQUIRES an open
// catalogue.
int options_dialog(const ScreenState& screen, CatalogSession& s, int print_mode);

// The printed listing of s.results as bytes (headers, 82-byte lines,
// category headings when sorted by category, form feeds).  Records that
// cannot be read are skipped.
std::string cat_listing_bytes(const CatalogSession& s);

// Sends cat_listing_bytes(s) to the printer device; a failure to open or to
// write it is shown once.
void print_listing(const CatalogSession& s);
