// wildcat.h - the Wildcat! side of the BBS install, without screens: the
// file record and its eleven keys, the keyword extraction with its noise
// list, and the readers of the installation's own files (FILEAREA.DAT,
// MAKEWILD.DAT, BADKEYS.LST).
//
// Everything here is plain data and free functions; nothing draws, nothing
// throws.  Files are read through the host layer (DOS paths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog.h"

// ---------------------------------------------------------------------------
// Counted strings, numbers, packed key text
// ---------------------------------------------------------------------------

// The 64 characters of packed key text; a character's code is its position.
// Blank through 'Z' (codes 0..58), then { | } ~ _ (59..63).
extern const char KEY_ALPHABET[65];

// Packs the first n characters of text (n <= 129) into 6-bit codes, four
// codes to three bytes: upper case first, anything outside KEY_ALPHABET
// counts as a blank (code 0).  Writes and returns (3n + 3) / 4 bytes.
int key_pack_text(const char* text, int n, uint8_t* out);

// The date picture the day numbers are computed with: month, day, two-digit
// year (no century letter: the century is 19).
extern const char DATE_PICTURE[];

// Day number of `date` = month * 10000 + day * 100 + year (two digits,
// 19xx): days since 1 January 1900 (day 0).  -1 for a negative number or
// a date that does not exist.
int32_t date_to_days(int32_t date);

// value = value * 10 + (c - '0') for each of the n characters, unchecked
// (a blank adds -16).
int digits_to_int(const char* text, int n);

void put_be16(uint8_t* buffer, uint16_t value);  // high byte first
void put_be32(uint8_t* buffer, uint32_t value);  // most significant first

// Length byte and characters of `text`, at most capacity - 1 of them.
void cstr_to_counted(uint8_t* dest, int capacity, const char* text);
// The first `width` characters of a blank-padded field (at most
// capacity - 1), without trailing blanks, as a counted string.
void field_to_counted(uint8_t* dest, int capacity, const char* field, int width);

// ---------------------------------------------------------------------------
// Noise list and keywords
// ---------------------------------------------------------------------------

inline constexpr int WC_KEYWORDS = 6;
inline constexpr int WC_KEYWORD_SLOT = 11;  // length byte + 10 characters
inline constexpr int WC_KEYWORD_MAX = 10;
inline constexpr int WC_DESCRIPTION_WIDTH = 60;
inline constexpr int BADKEYS_LINE_MAX = 127;
inline constexpr char BADKEYS_FILE[] = "BADKEYS.LST";

// Words that never become keywords: entries of a length byte and that many
// upper-case characters, ended by a zero length byte (always present).  An
// entry ending in '*' matches every word that begins with what stands
// before the '*'.
struct NoiseList {
    bool loaded = false;        // taken for this run (built-in or the file's)
    bool from_file = false;     // BADKEYS.LST replaced the built-in words
    std::vector<uint8_t> data;  // entries, then a zero byte
};

// The built-in list: IS THIS FOR AND TO AT OR AN.
NoiseList noise_list_builtin();

// Builds a list from the text of a BADKEYS.LST (already read in text mode:
// lines end in '\n'): one word or prefix a line, upper-cased, trailing line
// end and control bytes dropped, empty lines skipped; a line over 127
// characters keeps its first 127 (the rest never becomes an entry).  An
// empty text gives an empty list (no word is noise).
NoiseList noise_list_from_text(const std::string& text);

// When `list` is not loaded yet: BADKEYS.LST in `location` (DOS path of the
// Wildcat! installation, without a trailing back-slash) when it can be
// read, else the built-in list.  A loaded list is kept as it is.
void noise_list_load(NoiseList* list, const char* location);

// True when `word` (n upper-case characters) is noise.
bool noise_list_match(const NoiseList& list, const char* word, int n);

// Fills the 66-byte `output` with up to six keywords of the 60-character
// `description`: words of 2 characters or more, upper-cased, cut to 10, not
// noise; delimiters are blank . ? , and every byte of 80h and above.  With
// `with_length` each slot is a counted string, else the characters start
// at the slot without a length byte.  Loads the noise list from `location`
// on first use (noise_list_load).
void extract_keywords(const char* description, uint8_t* output, bool with_length,
                      NoiseList* noise, const char* location);

// ---------------------------------------------------------------------------
// The file record and its keys
// ---------------------------------------------------------------------------

inline constexpr int WC_RECORD_SIZE = 297;
inline constexpr int WC_KEY_COUNT = 6;  // indexes of ALLFILES.IX
inline constexpr int WC_KEY_SLOTS = 11;
inline constexpr int WC_KEY_BUFFER = 20;  // longest key + its zero byte

// Key lengths of indexes 1..6 and whether each holds duplicates.
extern const uint8_t WC_KEY_LENGTHS[WC_KEY_COUNT];
extern const uint8_t WC_KEY_DUPLICATES[WC_KEY_COUNT];

// Offsets in the record.
inline constexpr int WC_OFF_SIZE = 4;
inline constexpr int WC_OFF_NAME = 8;        // counted, 13 bytes
inline constexpr int WC_OFF_DATE = 36;       // day number, 16 bits
inline constexpr int WC_OFF_KEY3_TAIL = 38;  // 32 bits, zero
inline constexpr int WC_OFF_ORIGIN = 48;     // counted, 26 bytes: "ORV-3"
inline constexpr int WC_OFF_DESCRIPTION = 74;  // counted, 61 bytes
inline constexpr int WC_OFF_FLAGS = 137;
inline constexpr int WC_OFF_AREA = 143;
inline constexpr int WC_OFF_KEYWORDS = 145;  // six 11-byte slots
inline constexpr int WC_OFF_CD_PATH = 211;   // counted, 67 bytes
inline constexpr int WC_OFF_CONST1 = 291;
inline constexpr int WC_OFF_CONST2 = 292;
inline constexpr uint16_t WC_FLAG_ON_CD = 0x20;
inline constexpr char WC_ORIGIN[] = "ORV-3";

// One record of ALLFILES.DAT as the install writes it.  Numbers are
// little-endian; counted strings are followed by zero bytes.
struct WcFileRecord {
    uint8_t bytes[WC_RECORD_SIZE];
};

uint16_t wc_get16(const WcFileRecord& r, int offset);
uint32_t wc_get32(const WcFileRecord& r, int offset);

// Builds the record of catalogue entry `e` registered in file area
// `area_number` (target index + 1).  `cd_directory` is the file's
// directory on the CD-ROM when the file stays there (empty-file mode),
// else nullptr.  Keywords through extract_keywords.
void wc_fill_record(WcFileRecord* r, const CatalogEntry& e, int area_number,
                    const char* cd_directory, NoiseList* noise, const char* location);

// Key `slot` (1..11) of the record into buffer (WC_KEY_BUFFER bytes): the
// key's bytes and a zero byte.  Returns its length, 0 for an empty keyword
// slot or a slot outside 1..11 (buffer then holds a zero byte).
int wc_build_key(const WcFileRecord& r, int slot, uint8_t* buffer);

// The index a key slot goes into: min(slot, 6).
inline int wc_key_index(int slot) {
    return slot < WC_KEY_COUNT ? slot : WC_KEY_COUNT;
}

// Key 1 of a catalogue name field (12 blank-padded characters): 9 bytes
// and a zero byte.
void wc_name_key(const char* name_field, uint8_t* buffer);

// ---------------------------------------------------------------------------
// The installation's files
// ---------------------------------------------------------------------------

inline constexpr int MAX_AREA_TARGETS = 500;
inline constexpr int FILEAREA_RECORD_SIZE = 303;
inline constexpr int FILEAREA_NAME_MAX = 30;
inline constexpr int FILEAREA_DIR_MAX = 67;
inline constexpr int MAKEWILD_READ_SIZE = 256;
inline constexpr int MAKEWILD_DATA_OFFSET = 95;
inline constexpr int WC_DATA_DIR_MAX = 79;
inline constexpr int WC_LOCATION_WIDTH = 30;
inline constexpr int TARGET_DISPLAY_SIZE = 54;

// One directory of a Wildcat! file area: the pick list's line (blanks, the
// path or its last 20 characters, a blank, the area's name; 53 characters
// and a zero) and the whole path (a prefix file names are appended to).
struct FileAreaTarget {
    char display[TARGET_DISPLAY_SIZE];
    std::string path;
};

// Copies a counted string into a zero-terminated one of at most size - 1
// characters.
void pstr_to_cstr(char* dest, int size, const uint8_t* source);

// The targets of FILEAREA.DAT's records (303 bytes each; a last part of
// fewer bytes is ignored), appended to *targets until it holds 500: the
// directories of every record with a name, in order, up to the first empty
// one (of length 0, or beginning with a zero byte).  Each path ends in a
// back-slash (one is added where the record has none).
void wc_parse_file_areas(const uint8_t* data, size_t len, std::vector<FileAreaTarget>* targets);

// The location as typed (30 characters, blank-padded), trimmed in place:
// trailing blanks dropped and a trailing back-slash after a directory name
// ("C:\WC\" -> "C:\WC", "C:\" stays).  Returns the length; the caller puts a
// blank back at that position when the buffer is to be edited again.
int wc_trim_location(char* location);

// A Wildcat! installation as read from its location.
struct WildcatInstall {
    std::string location;  // as trimmed, without a trailing back-slash
    std::string data_dir;  // from MAKEWILD.DAT, with its closing back-slash: the prefix of ALLFILES.*
    std::vector<FileAreaTarget> targets;
};

// Reads FILEAREA.DAT and MAKEWILD.DAT of the trimmed `location` into *out.
// Returns 0, or non-zero with *message set to the line the location prompt
// shows: "Error: %s does not exist!    " (2), "Drive:Path does not exist!
// " (3), "Error %d acessing %s     " (any other error; 13 for a
// MAKEWILD.DAT too short for its data directory or with an empty one), or,
// for a data directory holding blanks, a line saying so.
int wc_read_install(const char* location, WildcatInstall* out, std::string* message);

// ---------------------------------------------------------------------------
// Names from the catalogue
// ---------------------------------------------------------------------------

// True when `name` (zero-terminated, trailing blanks already dropped) can be
// used as one plain name inside a directory: 1..max bytes, none below 20h,
// no \ / : * ?, and not "." or "..".
bool wc_plain_name(const char* name, int max);
