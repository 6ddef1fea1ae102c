// Keywords of a file description and the noise list they are checked with.
#include <cstring>
#include <string>

#include "host/host.h"
#include "bbsinstall/wildcat.h"

// Turns a description into a table of upper-case keywords, leaving out the words of a noise list.
// Control enters through extract_keywords, which has noise_list_load fill the caller's NoiseList
// once and then asks noise_list_match about the words it cuts out. The list, whether built in or
// read from text, is one run of bytes: a count before each word and a zero count at the end, so IS
// is stored as 2, I, S.
static constexpr size_t BADKEYS_READ_MAX = 1 << 20;

NoiseList noise_list_builtin() {
    static const char* const words[] = {"IS", "THIS", "FOR", "AND", "TO", "AT", "OR", "AN"};
    NoiseList list;
    list.loaded = true;
    for (const char* w : words) {
        const size_t n = std::strlen(w);
        list.data.push_back(static_cast<uint8_t>(n));
        list.data.insert(list.data.end(), w, w + n);
    }
    list.data.push_back(0);
    return list;
}

static char upcase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

NoiseList noise_list_from_text(const std::string& text) {
    NoiseList list;
    list.loaded = true;
    list.from_file = true;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        size_t n = end - at;
        // The count goes into a single byte, so a long line is cut here and its rest is dropped.
        if (n > static_cast<size_t>(BADKEYS_LINE_MAX)) n = BADKEYS_LINE_MAX;
        // The line end (CR LF, a lone CR) and any control byte at the end.
        while (n > 0 && static_cast<unsigned char>(text[at + n - 1]) < 0x20) n--;
        // An empty line is left out, because its zero count would end the list early for
        // noise_list_match.
        if (n > 0) {
            list.data.push_back(static_cast<uint8_t>(n));
            for (size_t i = 0; i < n; i++) list.data.push_back(static_cast<uint8_t>(upcase(text[at + i])));
        }
        at = next;
    }
    list.data.push_back(0);
    return list;
}

void noise_list_load(NoiseList* list, const char* location) {
    // Later calls return here, so location matters only until the list has been loaded once.
    if (list->loaded) return;
    const std::string path = std::string(location) + "\\" + BADKEYS_FILE;
    HostStream* s = host_stream_open(path.c_str(), "rt", nullptr);
    if (s == nullptr) {
        *list = noise_list_builtin();
        return;
    }
    std::string text;
    char buf[4096];
    size_t got;
    // A noise list is a few words; a file of megabytes is not read beyond
    // its first megabyte.
    while (text.size() < BADKEYS_READ_MAX && (got = host_stream_read(buf, sizeof buf, s)) > 0)
        text.append(buf, got);
    const bool failed = host_stream_error(s);
    host_stream_close(s);
    *list = failed ? noise_list_builtin() : noise_list_from_text(text);
}

bool noise_list_match(const NoiseList& list, const char* word, int n) {
    size_t at = 0;
    while (at < list.data.size() && list.data[at] != 0) {
        const int len = list.data[at];
        if (at + 1 + static_cast<size_t>(len) > list.data.size()) break;
        const char* entry = reinterpret_cast<const char*>(list.data.data() + at + 1);
        if (len == n && std::memcmp(entry, word, static_cast<size_t>(n)) == 0) return true;
        // A * at the end makes the entry a prefix: WIN* takes both WIN and WINDOWS. The count is
        // at least 1 here, since a zero ends the loop, so entry[len - 1] stays inside the entry.
        if (entry[len - 1] == '*' && len - 1 <= n &&
            std::memcmp(entry, word, static_cast<size_t>(len - 1)) == 0)
            return true;
        at += 1 + static_cast<size_t>(len);
    }
    return false;
}

static bool delimiter(unsigned char c) {
    return c == ' ' || c == '.' || c == '?' || c == ',' || c >= 0x80;
}

// The description is read by its width, not up to a zero byte. With the built-in list "A GAME FOR
// DOS" gives GAME and DOS: A is too short, FOR is noise, and neither uses up a slot.
void extract_keywords(const char* description, uint8_t* output, bool with_length,
                      NoiseList* noise, const char* location) {
    std::memset(output, 0, WC_KEYWORDS * WC_KEYWORD_SLOT);
    noise_list_load(noise, location);
    const auto* d = reinterpret_cast<const unsigned char*>(description);
    int i = 0, found = 0;
    while (i < WC_DESCRIPTION_WIDTH && delimiter(d[i])) i++;
    while (i < WC_DESCRIPTION_WIDTH && found < WC_KEYWORDS) {
        char word[WC_KEYWORD_MAX];
        int n = 0;
        while (i < WC_DESCRIPTION_WIDTH && n < WC_KEYWORD_MAX && !delimiter(d[i]))
            word[n++] = upcase(static_cast<char>(d[i++]));
        if (n >= 2 && !noise_list_match(*noise, word, n)) {
            uint8_t* slot = output + WC_KEYWORD_SLOT * found;
            if (with_length) *slot++ = static_cast<uint8_t>(n);
            std::memcpy(slot, word, static_cast<size_t>(n));
            found++;
        }
        while (i < WC_DESCRIPTION_WIDTH && !delimiter(d[i])) i++;  // the rest of a long word
        while (i < WC_DESCRIPTION_WIDTH && delimiter(d[i])) i++;
    }
}
