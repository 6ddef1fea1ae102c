// Helpers on the blank-padded name fields of catalogue records.
#include <cstring>

#include "copy/copy.h"

// `dest` needs width + 1 bytes, since a field without trailing blanks fills `width` before the
// terminator.
char* cat_trim_field(char* dest, const char* field, int width) {
    int n = width;
    while (n > 0 && field[n - 1] == ' ') --n;
    std::memcpy(dest, field, static_cast<size_t>(n));
    dest[n] = '\0';
    return dest;
}

int cat_name_unsafe(const char* name) {
    if (name[0] == '\0') return 1;
    if (std::strpbrk(name, "\\/:") != nullptr) return 1;
    // Matches anywhere in the name, so "A..B" is refused too.
    if (std::strstr(name, "..") != nullptr) return 1;
    return 0;
}
