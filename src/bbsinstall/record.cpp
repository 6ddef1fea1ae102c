// The Wildcat! file record, its keys, packed key text and day numbers.
#include <cstring>

#include "bbsinstall/wildcat.h"

// Builds the fixed-size file record from a catalogue entry and derives the index keys from a
// finished record. wc_fill_record clears the record and writes counted strings and low-byte-first
// numbers into it; wc_build_key reads those fields back and makes keys whose bytes sort like the
// text or number, with text packed to six bits a character. The two must agree on offsets and
// padding. wc_name_key packs a catalogue name directly and has to arrive at the same bytes as slot
// 1.
const char KEY_ALPHABET[65] =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ{|}~_";
static_assert(sizeof(KEY_ALPHABET) == 65);

const char DATE_PICTURE[] = "M/D/Y";

// The lengths follow from wc_build_key: 12 name characters pack into 9 bytes, the area in front
// makes 11, a single byte in front makes 10, and 25 origin characters take 19.
const uint8_t WC_KEY_LENGTHS[WC_KEY_COUNT] = {9, 11, 8, 10, 19, 8};
const uint8_t WC_KEY_DUPLICATES[WC_KEY_COUNT] = {0, 0, 1, 0, 1, 1};

static uint8_t key_code(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c >= 0x20 && c <= 0x5A) return static_cast<uint8_t>(c - 0x20);
    switch (c) {
        case '{': return 59;
        case '|': return 60;
        case '}': return 61;
        case '~': return 62;
        case '_': return 63;
        // Anything else, such as [ or a control byte, shares code 0 with the blank, so texts that
        // differ only there pack alike.
        default: return 0;
    }
}

int key_pack_text(const char* text, int n, uint8_t* out) {
    if (n < 0) n = 0;
    if (n > 129) n = 129;
    // The zeros past n complete the last group of four, which the loop below reads even when n is
    // not a multiple of 4.
    uint8_t codes[132] = {};
    for (int i = 0; i < n; i++) codes[i] = key_code(static_cast<unsigned char>(text[i]));
    // Four 6-bit codes fill three bytes, rounded up. AB has the codes 33 and 34 and gives 2 bytes,
    // 0x86 and 0x20.
    const int bytes = (3 * n + 3) / 4;
    for (int i = 0; i < bytes; i++) {
        const uint8_t* g = codes + (i / 3) * 4;
        switch (i % 3) {
            case 0: out[i] = static_cast<uint8_t>((g[0] << 2) | (g[1] >> 4)); break;
            case 1: out[i] = static_cast<uint8_t>(((g[1] & 0x0F) << 4) | (g[2] >> 2)); break;
            default: out[i] = static_cast<uint8_t>(((g[2] & 3) << 6) | g[3]); break;
        }
    }
    return bytes;
}

int digits_to_int(const char* text, int n) {
    int v = 0;
    for (int i = 0; i < n; i++) v = v * 10 + (static_cast<unsigned char>(text[i]) - '0');
    return v;
}

static bool letter(char c) {
    return c == 'M' || c == 'D' || c == 'Y' || c == 'C';
}

// Takes the number as MMDDYY and counts days with 1 January 1900 as day 0; -1 means a refused
// date. 123195 splits from the right into 95, 31 and 12: 335 + 31 + 95 * 365 + 94 / 4 = 35064,
// less 1 because 1995 is no leap year, less 1 at the return, gives 35062.
int32_t date_to_days(int32_t date) {
    if (date < 0) return -1;
    int month = 0, day = 0, year = 0, century = -1;
    int32_t number = date;
    for (int i = static_cast<int>(std::strlen(DATE_PICTURE)) - 1; i >= 0; i--) {
        const char c = DATE_PICTURE[i];
        if (!letter(c)) continue;
        const int part = number % 100;
        number /= 100;
        if (c == 'M') month = part;
        else if (c == 'D') day = part;
        else if (c == 'Y') year = part;
        else century = part;
    }
    if (century < 0) century = 19;
    if (century < 19 || century > 23) return -1;
    if (month < 1 || month > 12 || year > 99 || day == 0) return -1;
    static const int month_days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    static const int before[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    static const int32_t century_start[5] = {0, 36524, 73049, 109573, 146097};
    const bool century_leap = century % 4 == 0;
    const bool leap = year == 0 ? century_leap : year % 4 == 0;
    if (day > month_days[month - 1]) return -1;
    if (month == 2 && !leap && day > 28) return -1;
    int32_t days = century_start[century - 19] + before[month - 1] + day;
    if (year != 0) days += year * 365 + (year - 1) / 4 + (century_leap ? 1 : 0);
    if (month > 2 && !leap) days -= 1;
    return days - 1;
}

// High byte first, so that comparing keys byte by byte orders them by number; the record itself
// keeps the low byte first.
void put_be16(uint8_t* buffer, uint16_t value) {
    buffer[0] = static_cast<uint8_t>(value >> 8);
    buffer[1] = static_cast<uint8_t>(value);
}

void put_be32(uint8_t* buffer, uint32_t value) {
    buffer[0] = static_cast<uint8_t>(value >> 24);
    buffer[1] = static_cast<uint8_t>(value >> 16);
    buffer[2] = static_cast<uint8_t>(value >> 8);
    buffer[3] = static_cast<uint8_t>(value);
}

void cstr_to_counted(uint8_t* dest, int capacity, const char* text) {
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(capacity - 1)) n = static_cast<size_t>(capacity - 1);
    dest[0] = static_cast<uint8_t>(n);
    std::memcpy(dest + 1, text, n);
}

void field_to_counted(uint8_t* dest, int capacity, const char* field, int width) {
    int n = width < capacity - 1 ? width : capacity - 1;
    while (n > 0 && field[n - 1] == ' ') n--;
    dest[0] = static_cast<uint8_t>(n);
    std::memcpy(dest + 1, field, static_cast<size_t>(n));
}

uint16_t wc_get16(const WcFileRecord& r, int offset) {
    return static_cast<uint16_t>(r.bytes[offset] | (r.bytes[offset + 1] << 8));
}

uint32_t wc_get32(const WcFileRecord& r, int offset) {
    return static_cast<uint32_t>(r.bytes[offset]) | (static_cast<uint32_t>(r.bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(r.bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(r.bytes[offset + 3]) << 24);
}

static void put_le16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

static void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void wc_fill_record(WcFileRecord* r, const CatalogEntry& e, int area_number,
                    const char* cd_directory, NoiseList* noise, const char* location) {
    uint8_t* b = r->bytes;
    // The counted fields are written only as far as their text, so the zeros behind it come from
    // here. Keys packed over the full width read them as blanks.
    std::memset(b, 0, WC_RECORD_SIZE);
    field_to_counted(b + WC_OFF_NAME, 13, e.name, 12);
    const int month = digits_to_int(e.date + 0, 2);
    const int day = digits_to_int(e.date + 3, 2);
    const int year = digits_to_int(e.date + 6, 2);
    // In an all-blank date each blank counts as -16, which makes this number negative;
    // date_to_days then returns -1 and the field holds 0xFFFF.
    const int32_t date_number = month * 10000 + day * 100 + year;
    put_le16(b + WC_OFF_DATE, static_cast<uint16_t>(date_to_days(date_number)));
    cstr_to_counted(b + WC_OFF_ORIGIN, 26, WC_ORIGIN);
    field_to_counted(b + WC_OFF_DESCRIPTION, 61, e.description, WC_DESCRIPTION_WIDTH);
    put_le32(b + WC_OFF_SIZE, static_cast<uint32_t>(cat_parse_number(e.size, 8)));
    put_le16(b + WC_OFF_AREA, static_cast<uint16_t>(area_number));
    extract_keywords(e.description, b + WC_OFF_KEYWORDS, true, noise, location);
    if (cd_directory != nullptr) {
        cstr_to_counted(b + WC_OFF_CD_PATH, 67, cd_directory);
        put_le16(b + WC_OFF_FLAGS, WC_FLAG_ON_CD);
    }
    b[WC_OFF_CONST1] = 0x23;
    b[WC_OFF_CONST2] = 0x01;
}

// Returns the key's length, or 0 for an unused keyword slot, which callers pass over. A zero byte
// follows the key, so the buffer needs one byte more than the longest key.
int wc_build_key(const WcFileRecord& r, int slot, uint8_t* buffer) {
    const uint8_t* b = r.bytes;
    const char* text = reinterpret_cast<const char*>(b);
    int n = 0;
    switch (slot) {
        case 1: n = key_pack_text(text + WC_OFF_NAME + 1, 12, buffer); break;
        case 2:
            put_be16(buffer, wc_get16(r, WC_OFF_AREA));
            n = 2 + key_pack_text(text + WC_OFF_NAME + 1, 12, buffer + 2);
            break;
        case 3:
            put_be16(buffer, wc_get16(r, WC_OFF_AREA));
            put_be16(buffer + 2, wc_get16(r, WC_OFF_DATE));
            put_be32(buffer + 4, wc_get32(r, WC_OFF_KEY3_TAIL));
            n = 8;
            break;
        case 4:
            buffer[0] = '0';
            n = 1 + key_pack_text(text + WC_OFF_NAME + 1, 12, buffer + 1);
            break;
        case 5: n = key_pack_text(text + WC_OFF_ORIGIN + 1, 25, buffer); break;
        default:
            if (slot >= 6 && slot <= WC_KEY_SLOTS) {
                const int k = slot - 6;
                const int at = WC_OFF_KEYWORDS + WC_KEYWORD_SLOT * k;
                if (b[at] != 0) n = key_pack_text(text + at + 1, WC_KEYWORD_MAX, buffer);
            }
            break;
    }
    buffer[n] = 0;
    return n;
}

// Blanks at the end of the field and the zeros that replace them in the record both pack to code
// 0, so this key equals slot 1 of a record made from the same name.
void wc_name_key(const char* name_field, uint8_t* buffer) {
    buffer[key_pack_text(name_field, 12, buffer)] = 0;
}
