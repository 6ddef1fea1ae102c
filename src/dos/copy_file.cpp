// Copying one file through a large buffer, asking whether to retry when the
// destination cannot be opened.  Every failure is reported here; the callers
// only stop or go on.
#include "dos/copy_file.h"

#include <cstdio>
#include <memory>
#include <string>

#include "dos/far_heap.h"
#include "host/host.h"

namespace {

void report(const CopyReporter* r, const std::string& text) {
    if (r != nullptr && r->message != nullptr) r->message(text.c_str(), r->user);
}

std::string format_path_error(const char* fmt, int code, const char* path) {
    char text[300];
    std::snprintf(text, sizeof text, fmt, code, path);
    return text;
}

// True for a device, pipe or socket (the system attribute on this host):
// opening one could wait for ever for a partner and it holds no file data.
bool is_device(const char* path) {
    HostStat st;
    return host_stat(path, &st) == 0 && (st.attr & DOS_ATTR_SYSTEM) != 0;
}

}  // namespace

int copy_file(const char* source, const char* destination, const CopyReporter* reporter) {
    std::unique_ptr<unsigned char, void (*)(void*)> buffer(
        static_cast<unsigned char*>(far_alloc(COPY_BUFFER_SIZE)), far_free);
    if (!buffer) {
        report(reporter, "Out of memory allocating copy buffer");
        return COPY_ERR_NO_BUFFER;
    }

    HostFile in;
    int rc = is_device(source) ? DOS_ACCESS_DENIED : host_file_open(source, HOST_READ, false, &in);
    if (rc != 0) {
        buffer.reset();
        report(reporter, format_path_error("Error %d opening %s\n", rc, source));
        return rc;
    }

    // Opening the destination truncates it: a copy onto itself would lose
    // the file, so it is refused first.
    // Both names may reach one file in different ways (a drive mapped through
    // a link to another's directory, a second link to the file).
    if (host_same_file(source, destination)) {
        host_file_close(&in);
        std::string text = std::string("Cannot copy ") + source + " onto itself";
        report(reporter, text);
        return COPY_ERR_SAME_FILE;
    }

    // The destination as the messages name it.
    const char* shown =
        reporter != nullptr && reporter->destination_name != nullptr ? reporter->destination_name : destination;
    HostFile out;
    for (;;) {
        rc = is_device(destination) ? DOS_ACCESS_DENIED : host_file_create(destination, &out);
        if (rc == 0) break;
        std::string text = format_path_error("Error %d opening %s\n", rc, shown);
        if (reporter != nullptr && reporter->retry != nullptr &&
            reporter->retry(text.c_str(), buffer.get(), COPY_BUFFER_SIZE, reporter->user))
            continue;
        report(reporter, text);
        host_file_close(&in);
        return rc;
    }

    uint64_t total = 0;
    if (host_file_size(in, &total) != 0) total = 0;
    int result = 0;
    uint64_t offset = 0;
    for (;;) {
        size_t got = 0;
        rc = host_file_read_at(in, offset, buffer.get(), COPY_BUFFER_SIZE, &got);
        if (rc != 0) {
            // The destination would look complete while it is not: it goes.
            host_file_close(&out);
            host_file_close(&in);
            host_file_delete(destination);
            report(reporter, format_path_error("Error %d reading %s\n", rc, source));
            return rc;
        }
        if (got == 0) break;
        size_t put = 0;
        rc = host_file_write_at(out, offset, buffer.get(), got, &put);
        if (rc != 0 || put != got) {
            result = COPY_ERR_WRITE;
            break;
        }
        offset += got;
        if (reporter != nullptr && reporter->progress != nullptr)
            reporter->progress(offset, total, reporter->user);
    }

    // With verify on, the data is forced to the disk before the close so that
    // a failed write-back counts as a failed write.
    if (result == 0 && host_get_verify() && (rc = host_file_commit(out)) != 0)
        result = COPY_ERR_WRITE;
    // A close that fails is a write that failed: the data did not all reach
    // the disk. Its own error number is what is shown.
    const int closed = host_file_close(&out);
    if (closed != 0 && result == 0) {
        rc = closed;
        result = COPY_ERR_WRITE;
    }
    host_file_close(&in);

    // Every write that did not put all its bytes on the disk (short, failed,
    // or failed when forced to the disk or at the close) has the one message,
    // with the error number; a short write counts as a full disk.
    if (result == COPY_ERR_WRITE)
        report(reporter, format_path_error("Error %d writing to %s, DISK FULL!",
                                           rc == 0 ? DOS_DISK_FULL : rc, shown));
    return result;
}
