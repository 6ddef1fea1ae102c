// The printed file listing: pages of 60 lines with a three-line header,
// 82-byte file lines and, when sorted by category, category headings.
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "catalog/catalog_ui.h"
#include "host/host.h"

namespace {

constexpr int LINE_WIDTH = 82;     // 80 columns, CR LF
constexpr int HEADING_LIMIT = 55;  // no heading begun on line 55 or later
constexpr int PAGE_LIMIT = 60;     // a page holds at most 60 lines

struct Printer {
    void (*write)(const char* bytes, size_t n, void* user);
    void* user;
    void put(const char* bytes, size_t n) { write(bytes, n, user); }
    void put(const char* text) { put(text, std::strlen(text)); }
};

void print_page_header(Printer& p, int& page, int& lines) {
    p.put("                           ORV - The Lantern BBS (tm)\r\n");
    ++page;
    char line[96];
    const int n = std::snprintf(line, sizeof line,
                                "%s                                              Page%3d\r\n\n",
                                "CD-ROM Volume 4, Release 3B", page);
    p.put(line, static_cast<size_t>(n));
    lines = 3;
}

// Copies n bytes of catalogue text into the printed line. A control byte
// (a line end, a form feed, an escape) in a damaged record or category line
// would move the printer on its own and break the page layout: it prints as
// a blank. Valid catalogues hold none.
void copy_printable(char* dest, const char* src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(src[i]);
        dest[i] = c < 0x20 || c == 0x7F ? ' ' : src[i];
    }
}

void print_page_eject(Printer& p) {
    p.put("\f", 1);
}

void write_listing(const CatalogSession& s, Printer& p) {
    int page = 0;
    int lines = 0;
    print_page_header(p, page, lines);
    char previous[8] = {};
    char line[LINE_WIDTH];
    std::memset(line, ' ', 80);
    line[80] = '\r';
    line[81] = '\n';

    CatalogEntry r;
    for (int i = 0; i < s.results.count; ++i) {
        if (cat_read_entry(s, s.results.items[i], &r) != 0) continue;  // unreadable: skipped
        if (s.search.sort_key == SORT_CATEGORY && std::memcmp(r.category, previous, 8) != 0) {
            if (lines >= HEADING_LIMIT) {
                print_page_eject(p);
                print_page_header(p, page, lines);
            }
            const int c = cat_find_category(s, r.category);
            if (previous[0] != '\0') {
                p.put("\r\n", 2);
                ++lines;
            }
            std::memcpy(previous, r.category, 8);
            char heading[CATEGORY_TEXT_SIZE];
            if (c >= 0) {
                copy_printable(heading, s.categories[c]->text, CATEGORY_TEXT_SIZE);
                p.put(heading, CATEGORY_TEXT_SIZE);
            } else {
                copy_printable(heading, r.category, 8);
                p.put(heading, 8);
            }
            p.put("\r\n", 2);
            ++lines;
        }
        if (lines >= PAGE_LIMIT) {
            print_page_eject(p);
            print_page_header(p, page, lines);
        }
        copy_printable(line + 0, r.name, 12);
        copy_printable(line + 13, r.size, 8);
        copy_printable(line + 22, r.date, 8);
        copy_printable(line + 31, r.description, 49);
        p.put(line, LINE_WIDTH);
        ++lines;
    }
    print_page_eject(p);
}

void append_to_string(const char* bytes, size_t n, void* user) {
    static_cast<std::string*>(user)->append(bytes, n);
}

// Sends bytes to the printer device; after the first failure nothing more
// is sent and the failure is kept for one message.
struct DeviceSink {
    int error = 0;
    std::string pending;
};

void send_to_device(const char* bytes, size_t n, void* user) {
    auto* d = static_cast<DeviceSink*>(user);
    if (d->error != 0) return;
    d->pending.append(bytes, n);
    if (d->pending.size() >= 8192) {
        d->error = host_printer_write(d->pending.data(), d->pending.size());
        d->pending.clear();
    }
}

}  // namespace

std::string cat_listing_bytes(const CatalogSession& s) {
    std::string out;
    Printer p{append_to_string, &out};
    write_listing(s, p);
    return out;
}

void print_listing(const CatalogSession& s) {
    DeviceSink d;
    Printer p{send_to_device, &d};
    write_listing(s, p);
    if (d.error == 0 && !d.pending.empty())
        d.error = host_printer_write(d.pending.data(), d.pending.size());
    const int closed = host_printer_close();
    if (d.error == 0) d.error = closed;
    if (d.error != 0) cat_message("Error %d writing to printer", d.error);
}
