// The catalogue's working copy, record reads and the category list.
#include <cstring>

#include "catalog/catalog.h"
#include "catalog/catalog_ui.h"
#include "dos/copy_file.h"
#include "host/host.h"
#include "screen/screen.h"

namespace {

HostFile cat_file;  // the working copy; not open = HOST_NOT_OPEN

// The working copy's registration for removal when a signal ends the
// program (host_remove_on_signal), made before the copy is begun; -1 when
// there is none.
int copy_removal = -1;

// Registers the copy about to be made at `path` for removal on a signal.
void arm_signal_cleanup(const char* path) {
    host_remove_on_signal_cancel(copy_removal);
    copy_removal = host_remove_on_signal(path);
}

// The working copy (if any) is no longer this run's to remove on a signal.
void disarm_signal_cleanup() {
    host_remove_on_signal_cancel(copy_removal);
    copy_removal = -1;
}

void blank_record() {
    std::memset(&cat_record, ' ', sizeof cat_record);
}

}  // namespace

bool cat_catalog_is_open() {
    return host_file_is_open(cat_file);
}

int cat_open_catalog() {
    if (host_file_is_open(cat_file)) return 0;
    const char* path = cat_copy_path();

    cat_show_copying(path);
    arm_signal_cleanup(path);  // a copy cut short by a signal goes too
    const int r = copy_file("install\\files.dat", path, &screen_copy_reporter);
    if (r != 0) {
        disarm_signal_cleanup();  // what is there now (if anything) is not known to be ours
        cat_message("Error %d copying install\\files.dat to %s\n", r, path);
        return r;
    }

    const int e = host_file_open(path, HOST_READ, false, &cat_file);
    if (e != 0) {
        cat_message("Error %d opening %s\n", e, path);
        cat_file = HostFile{};
        return e;
    }

    unsigned char bytes[CATALOG_HEADER_SIZE] = {};
    size_t got = 0;
    if (host_file_read_at(cat_file, 0, bytes, sizeof bytes, &got) != 0) got = 0;
    const int h = cat_parse_header(bytes, got, &cat_header);
    if (h != 0) {
        cat_message("Error %d reading header for %s\n", h, path);
        host_file_close(&cat_file);
        cat_file = HostFile{};
        return h;
    }
    return 0;
}

void cat_close_catalog() {
    if (!host_file_is_open(cat_file)) return;
    disarm_signal_cleanup();
    host_file_close(&cat_file);
    host_file_delete(cat_copy_path());  // result ignored: the program is ending
}

int cat_read_entry(int n) {
    if (!host_file_is_open(cat_file) || n < 1 || n > cat_header.count) {
        blank_record();
        return -1;
    }
    const uint64_t offset =
        static_cast<uint64_t>(n - 1) * cat_header.stride + cat_header.first_offset;
    size_t got = 0;
    const int e = host_file_read_at(cat_file, offset, &cat_record, sizeof cat_record, &got);
    if (e != 0 || got != sizeof cat_record) {
        blank_record();
        return -1;
    }
    return 0;
}

int cat_load_categories() {
    if (cat_categories[0] != nullptr) return 0;
    int dos_error = DOS_ACCESS_DENIED;
    HostStream* s = cat_is_device("install\\dir.dat")
                        ? nullptr
                        : host_stream_open("install\\dir.dat", "rt", &dos_error);
    if (s == nullptr) {
        cat_message("Error %d opening install\\dir.dat\n", dos_error);
        return 1;
    }
    // Two blanks (mark and separator), then up to 125 characters of the line.
    // The line is read byte by byte up to its line end, so that a NUL byte in
    // it ends only the kept text (as the display string would) and never
    // makes the rest of the line, or the next line, look like another one.
    char buf[2 + CAT_DIR_LINE_MAX + 1];
    buf[0] = buf[1] = ' ';
    cat_category_count = 0;
    int result = 0;
    while (cat_category_count < MAX_CATEGORIES) {
        int c = host_stream_getc(s);
        if (c == -1) break;
        int len = 2;
        bool ended = false;  // a NUL ended the kept text
        for (; c != -1 && c != '\n'; c = host_stream_getc(s)) {
            if (c == 0) ended = true;
            if (!ended && len < 2 + CAT_DIR_LINE_MAX) buf[len++] = static_cast<char>(c);
        }
        // The line end is not kept; a last line without one loses a final
        // control character instead, as the line end would have been dropped.
        if (c != '\n' && len > 2 && static_cast<unsigned char>(buf[len - 1]) < 0x20) --len;
        if (len > CATEGORY_TEXT_SIZE + 2) len = CATEGORY_TEXT_SIZE + 2;

        auto* e = static_cast<CategoryEntry*>(far_alloc(sizeof(CategoryEntry)));
        if (e == nullptr) {
            cat_message("Out of memory");
            result = 1;
            break;
        }
        std::memset(e, ' ', sizeof *e);
        e->terminator = '\0';
        e->area = -1;
        std::memcpy(e, buf, static_cast<size_t>(len));
        cat_categories[cat_category_count++] = e;
    }
    host_stream_close(s);
    return result;
}
