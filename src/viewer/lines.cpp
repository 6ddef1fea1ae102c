// The viewer's line table: the whole document is read before it is shown.
#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "shell/screen.h"
#include "viewer.h"

void viewer_free_lines(ViewerLines* lines) {
    for (int i = 0; i < lines->count; ++i) {
        far_free(lines->line[i]);
        lines->line[i] = nullptr;
    }
    lines->count = 0;
}

int viewer_load_lines(const char* file_name, ViewerLines* lines) {
    lines->count = 0;
    // A device, a FIFO or a socket in place of a document would block the
    // open or never end: it is refused as access denied, as a directory is.
    HostStat facts;
    if (host_stat(file_name, &facts) == 0 && (facts.attr & DOS_ATTR_SYSTEM) != 0) return EACCES;
    errno = 0;
    HostStream* in = host_stream_open(file_name, "rt", nullptr);
    if (in == nullptr) return errno != 0 ? errno : ENOENT;

    char buf[VIEWER_READ_SIZE];
    // A file line of exactly 127, 254, ... characters arrives as full pieces
    // followed by its bare line end; that line end is not another line.
    bool after_full_piece = false;
    while (lines->count < VIEWER_MAX_LINES &&
           host_stream_gets(buf, VIEWER_READ_SIZE, in) != nullptr) {
        std::size_t len = std::strlen(buf);
        const bool full_piece = len == VIEWER_READ_SIZE - 1 && buf[len - 1] != '\n';
        if (after_full_piece && len == 1 && buf[0] == '\n') {
            after_full_piece = false;
            continue;
        }
        after_full_piece = full_piece;
        if (len > 0 && static_cast<unsigned char>(buf[len - 1]) < 0x20) buf[--len] = '\0';
        if (len == 0) {
            buf[0] = ' ';
            buf[1] = '\0';
            len = 1;
        }
        char* copy = static_cast<char*>(far_alloc(len + 1));
        if (copy == nullptr) {
            viewer_free_lines(lines);
            host_stream_close(in);
            return VIEWER_OUT_OF_MEMORY;
        }
        std::memcpy(copy, buf, len + 1);
        lines->line[lines->count++] = copy;
    }
    host_stream_close(in);
    return 0;
}
