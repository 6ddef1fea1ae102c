// The viewer's line table: the whole document is read before it is shown.
#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "screen/screen.h"
#include "viewer/viewer.h"

void viewer_free_lines(ViewerLines* lines) {
    for (int i = 0; i < lines->count; ++i) {
        far_free(lines->line[i]);
        lines->line[i] = nullptr;
    }
    lines->count = 0;
}

namespace {

// Reads the next line of at most VIEWER_READ_SIZE - 1 characters into buf
// (NUL-terminated). A line ends at LF (CR LF has already become LF in text
// mode) or at a CR of its own, as in text files from systems that end their
// lines with CR alone; the line end is not stored. Returns the number of
// bytes taken including the line end (0 at the end of the data); *end is the
// line end ('\n' or '\r'), or 0 when the piece is full or the data ended.
int read_piece(HostStream* in, char* buf, int* end) {
    int n = 0;
    int taken = 0;
    *end = 0;
    while (n < VIEWER_READ_SIZE - 1) {
        const int c = host_stream_getc(in);
        if (c < 0) break;
        ++taken;
        if (c == '\n' || c == '\r') {
            *end = c;
            break;
        }
        buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    return taken;
}

}  // namespace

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
    // followed by its bare line end; that line end is not another line. Nor
    // is the LF after a CR line end (CR CR LF).
    int previous_end = '\n';  // 0 after a full piece
    while (lines->count < VIEWER_MAX_LINES) {
        int end = 0;
        const int taken = read_piece(in, buf, &end);
        if (taken == 0) break;
        const bool bare_line_end = end != 0 && taken == 1;
        const bool continues = previous_end == 0 || (previous_end == '\r' && end == '\n');
        previous_end = end;
        if (bare_line_end && continues) continue;
        std::size_t len = std::strlen(buf);  // a NUL byte ends the shown text
        if (end == 0 && len > 0 && static_cast<unsigned char>(buf[len - 1]) < 0x20)
            buf[--len] = '\0';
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
