// Reading a catalogue without a screen: open and header, records, the
// category list.  Nothing here shows anything; the working copy and its
// messages (catalog_files.cpp) are built on top.
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/catalog_ui.h"
#include "dos/far_heap.h"
#include "host/host.h"

bool cat_is_device(const char* path) {
    HostStat st;
    return host_stat(path, &st) == 0 && (st.attr & DOS_ATTR_SYSTEM) != 0;
}

bool cat_is_open(const CatalogSession& s) {
    return host_file_is_open(s.file);
}

int cat_open(CatalogSession& s, const char* path) {
    const int e =
        cat_is_device(path) ? DOS_ACCESS_DENIED : host_file_open(path, HOST_READ, false, &s.file);
    if (e != 0) {
        s.file = HostFile{};
        return e;
    }
    unsigned char bytes[CATALOG_HEADER_SIZE] = {};
    size_t got = 0;
    if (host_file_read_at(s.file, 0, bytes, sizeof bytes, &got) != 0) got = 0;
    const int h = cat_parse_header(bytes, got, &s.header);
    if (h != 0) {
        host_file_close(&s.file);
        s.file = HostFile{};
        return h;
    }
    uint64_t length = 0;
    if (host_file_size(s.file, &length) != 0) length = 0;
    s.readable = cat_readable_records(s.header, length);
    return 0;
}

int cat_readable_records(const CatalogHeader& h, uint64_t length) {
    // Record n occupies (n - 1) x stride + first offset and the 97 bytes
    // after it; the last one needs no padding to the stride after it.
    const uint64_t first_end = static_cast<uint64_t>(h.first_offset) + CATALOG_ENTRY_SIZE;
    if (h.count == 0 || length < first_end) return 0;
    const uint64_t fit = (length - first_end) / h.stride + 1;
    return fit < h.count ? static_cast<int>(fit) : h.count;
}

bool cat_damaged(const CatalogSession& s) {
    return cat_is_open(s) && s.readable < s.header.count;
}

void cat_close(CatalogSession& s) {
    if (!host_file_is_open(s.file)) return;
    host_file_close(&s.file);
    s.file = HostFile{};
    s.readable = 0;
}

int cat_read_entry(const CatalogSession& s, int n, CatalogEntry* out) {
    if (!host_file_is_open(s.file) || n < 1 || n > s.header.count || n > s.readable) {
        std::memset(out, ' ', sizeof *out);
        return -1;
    }
    const uint64_t offset = static_cast<uint64_t>(n - 1) * s.header.stride + s.header.first_offset;
    size_t got = 0;
    const int e = host_file_read_at(s.file, offset, out, sizeof *out, &got);
    if (e != 0 || got != sizeof *out) {
        std::memset(out, ' ', sizeof *out);
        return -1;
    }
    return 0;
}

int cat_read_categories(CatalogSession& s, const char* path) {
    if (s.categories[0] != nullptr) return 0;
    int dos_error = DOS_ACCESS_DENIED;
    HostStream* in = cat_is_device(path) ? nullptr : host_stream_open(path, "rt", &dos_error);
    if (in == nullptr) return dos_error;
    // Two blanks (mark and separator), then up to 125 characters of the line.
    // The line is read byte by byte up to its line end, so that a NUL byte in
    // it ends only the kept text (as the display string would) and never
    // makes the rest of the line, or the next line, look like another one.
    char buf[2 + CAT_DIR_LINE_MAX + 1];
    buf[0] = buf[1] = ' ';
    s.category_count = 0;
    int result = 0;
    while (s.category_count < MAX_CATEGORIES) {
        int c = host_stream_getc(in);
        if (c == -1) break;
        int len = 2;
        bool ended = false;  // a NUL ended the kept text
        for (; c != -1 && c != '\n'; c = host_stream_getc(in)) {
            if (c == 0) ended = true;
            if (!ended && len < 2 + CAT_DIR_LINE_MAX) buf[len++] = static_cast<char>(c);
        }
        // The line end is not kept; a last line without one loses a final
        // control character instead, as the line end would have been dropped.
        if (c != '\n' && len > 2 && static_cast<unsigned char>(buf[len - 1]) < 0x20) --len;
        if (len > CATEGORY_TEXT_SIZE + 2) len = CATEGORY_TEXT_SIZE + 2;

        auto* e = static_cast<CategoryEntry*>(far_alloc(sizeof(CategoryEntry)));
        if (e == nullptr) {
            result = DOS_NOT_ENOUGH_MEMORY;
            break;
        }
        std::memset(e, ' ', sizeof *e);
        e->terminator = '\0';
        e->area = -1;
        std::memcpy(e, buf, static_cast<size_t>(len));
        s.categories[s.category_count++] = e;
    }
    host_stream_close(in);
    return result;
}
