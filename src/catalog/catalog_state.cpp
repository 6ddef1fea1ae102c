// The small pure helpers on catalogue fields and the category table.
#include <cstring>

#include "catalog/catalog.h"
#include "dos/far_heap.h"

int cat_parse_header(const unsigned char* bytes, size_t len, CatalogHeader* out) {
    if (bytes == nullptr || len < static_cast<size_t>(CATALOG_HEADER_SIZE))
        return CAT_ERR_SHORT_HEADER;
    if (bytes[8] != CATALOG_VERSION) return CAT_ERR_BAD_VERSION;
    // The stored word is the record length minus one; a record must hold the
    // 97 bytes that are read, so a word below 96 would let records overlap.
    const uint32_t word = static_cast<uint32_t>(bytes[9]) | (static_cast<uint32_t>(bytes[10]) << 8);
    if (word < CATALOG_ENTRY_SIZE - 1) return CAT_ERR_BAD_VERSION;
    CatalogHeader h{};
    h.count = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    std::memcpy(h.unused, bytes + 2, sizeof h.unused);
    h.version = bytes[8];
    h.stride = word + 1;
    h.first_offset = static_cast<uint16_t>(bytes[11] | (bytes[12] << 8));
    *out = h;
    return 0;
}

int32_t cat_parse_number(const char* field, int width) {
    uint32_t value = 0;  // unsigned: eight digits never overflow, and wider input wraps defined
    for (int i = 0; i < width; ++i) {
        const char c = field[i];
        if (c >= '0' && c <= '9') value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return static_cast<int32_t>(value);
}

void cat_upcase(char* buf, int len) {
    for (int i = 0; i < len; ++i)
        if (buf[i] >= 'a' && buf[i] <= 'z') buf[i] = static_cast<char>(buf[i] - 'a' + 'A');
}

int cat_find_category(const CatalogSession& s, const char* code) {
    for (int i = 0; i < s.category_count; ++i) {
        const CategoryEntry* e = s.categories[i];
        if (e != nullptr && e->text[0] == code[0] && std::memcmp(e->text, code, 8) == 0) return i;
    }
    return -1;
}

void cat_free_categories(CatalogSession& s) {
    for (int i = 0; i < MAX_CATEGORIES; ++i) {
        far_free(s.categories[i]);
        s.categories[i] = nullptr;
    }
    s.category_count = 0;
}
