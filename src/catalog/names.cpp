// The catalogue's rules for the blank-padded name fields of its records.
#include <cstring>

#include "catalog/catalog.h"

char* cat_trim_field(char* dest, const char* field, int width) {
    int n = width;
    while (n > 0 && field[n - 1] == ' ') --n;
    std::memcpy(dest, field, static_cast<size_t>(n));
    dest[n] = '\0';
    return dest;
}

int cat_name_unsafe(const char* name) {
    if (name[0] == '\0') return 1;
    if (std::strpbrk(name, "\\/:*?") != nullptr) return 1;
    // A control byte is no part of a DOS name (and would reach the screen
    // and the host's file names as it stands).
    for (const char* p = name; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) < 0x20) return 1;
    if (std::strstr(name, "..") != nullptr) return 1;
    return 0;
}

int cat_name_unsupported(const char* name, bool special_names) {
    if (special_names) return 0;
    unsigned char c = static_cast<unsigned char>(name[0]);
    bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    return plain ? 0 : 1;
}
