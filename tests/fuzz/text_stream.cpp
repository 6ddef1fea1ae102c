// text_stream.cpp - robustness target for text-mode streams, through which
// the program reads the disc's documents and lists (host_stream_open,
// host_stream_getc/gets/read/write). The input is a file's bytes.
//
// Invariants: a text-mode read gives the bytes up to the first 1Ah with each
// CR LF pair as one '\n', whichever call reads them (getc, gets with any
// buffer size, read in any piece size); a binary read gives every byte; a
// text-mode write puts CR LF for each '\n' and every other byte as it is.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "host/host.h"

namespace {

std::string g_root;

void make_drive() {
    g_root = fuzz::temp_dir("text");
    host_init();
    host_set_drive('C', g_root.c_str());
}

std::string text_model(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '\x1a') break;
        if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
            out += '\n';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_drive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_root.empty()) make_drive();
    std::string in(reinterpret_cast<const char*>(data), size);
    fuzz::write_file(g_root + "/IN.TXT", in);
    std::string want = text_model(in);
    size_t piece = size ? 1 + data[0] % 37 : 1;

    // getc
    HostStream* s = host_stream_open("C:\\IN.TXT", "r", nullptr);
    FUZZ_CHECK(s != nullptr, "open");
    std::string got;
    for (int c; (c = host_stream_getc(s)) >= 0;) got += static_cast<char>(c);
    FUZZ_CHECK(got == want && host_stream_eof(s), "getc: %zu bytes, %zu expected", got.size(),
               want.size());
    host_stream_close(s);

    // read in pieces
    s = host_stream_open("C:\\in.txt", "rt", nullptr);
    got.clear();
    char buf[64];
    for (size_t n; (n = host_stream_read(buf, piece, s)) > 0;) got.append(buf, n);
    FUZZ_CHECK(got == want, "read(%zu): %zu bytes, %zu expected", piece, got.size(), want.size());
    host_stream_close(s);

    // gets (only where no NUL hides the length)
    if (want.find('\0') == std::string::npos) {
        s = host_stream_open("C:\\IN.TXT", "r", nullptr);
        got.clear();
        int bsize = static_cast<int>(piece) + 1;
        while (char* line = host_stream_gets(buf, bsize, s)) {
            size_t n = strlen(line);
            FUZZ_CHECK(n >= 1 && n <= static_cast<size_t>(bsize - 1), "gets gave %zu", n);
            FUZZ_CHECK(line[n - 1] == '\n' || n == static_cast<size_t>(bsize - 1) ||
                           got.size() + n == want.size(),
                       "gets stopped early");
            got += line;
        }
        FUZZ_CHECK(got == want, "gets(%d): %zu bytes, %zu expected", bsize, got.size(),
                   want.size());
        host_stream_close(s);
    }

    // binary read
    s = host_stream_open("C:\\IN.TXT", "rb", nullptr);
    got.clear();
    for (size_t n; (n = host_stream_read(buf, sizeof buf, s)) > 0;) got.append(buf, n);
    FUZZ_CHECK(got == in, "binary read: %zu bytes, %zu expected", got.size(), in.size());
    host_stream_close(s);

    // text write
    s = host_stream_open("C:\\OUT.TXT", "w", nullptr);
    FUZZ_CHECK(host_stream_write(in.data(), in.size(), s) == in.size(), "write");
    FUZZ_CHECK(host_stream_close(s) == 0, "close");
    std::string put;
    for (char c : in) put += c == '\n' ? std::string("\r\n") : std::string(1, c);
    s = host_stream_open("C:\\OUT.TXT", "rb", nullptr);
    got.clear();
    for (size_t n; (n = host_stream_read(buf, sizeof buf, s)) > 0;) got.append(buf, n);
    FUZZ_CHECK(got == put, "text write: %zu bytes, %zu expected", got.size(), put.size());
    host_stream_close(s);
    return 0;
}
