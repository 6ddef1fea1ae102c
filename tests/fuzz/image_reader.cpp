// image_reader.cpp - robustness target for image drives: the ISO 9660 reader
// of the host layer over a disc image damaged at will. The input changes an
// image mastered at start (a disc with directories, Rock Ridge and Joliet
// names and files of several sectors): its first byte chooses the layout (an
// ISO image, a raw image of 2,352-byte sectors in mode 1, or one in mode 2
// behind a cue sheet) and how much of the image is kept; every following
// three bytes set one byte of the volume descriptors, path tables and
// directories (a 16-bit place counted from sector 16, and the byte).
//
// Invariants: every call returns; a drive that cannot be used says why, in
// lines that begin with the image's name; a listing never shows a name with a
// separator, nor "." or ".." outside a directory's own two entries; the walk
// of the directories ends; a file that opens reads, raw and as a stream,
// never more bytes than its size, the same bytes both ways.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "disc_images.h"
#include "fuzz_support.h"
#include "test_files.h"
#include "host/host.h"
#include "iso_image.h"

namespace {

std::string g_root, g_base;

void make_base() {
    g_root = fuzz::temp_dir("image");
    const std::string folder = g_root + "/disc";
    std::filesystem::create_directories(folder + "/install");
    std::filesystem::create_directories(folder + "/GAMES/SUB/DEEPER");
    fuzz::write_file(folder + "/install/files.dat", std::string(5000, 'f'));
    fuzz::write_file(folder + "/GAMES/README.TXT", "hello\r\n");
    fuzz::write_file(folder + "/GAMES/!BANG.TXT", "bang");
    fuzz::write_file(folder + "/GAMES/SUB/DEEP.TXT", std::string(3000, 'd'));
    fuzz::write_file(folder + "/GAMES/SUB/DEEPER/LAST", "last");
    const std::string err = iso_write_image(folder, {}, g_root + "/base.iso", IsoOptions{});
    if (!err.empty()) {
        fprintf(stderr, "%s\n", err.c_str());
        abort();
    }
    g_base = slurp(g_root + "/base.iso");
}

// Reads all of a file through a handle and through a stream.
void read_file(const std::string& path) {
    HostStat st;
    const int src = host_stat(path.c_str(), &st);
    HostFile f;
    const int rc = host_file_open(path.c_str(), HOST_READ, false, &f);
    if (rc != 0) return;
    FUZZ_CHECK(src == 0, "%s opens but has no facts (%d)", path.c_str(), src);
    std::string raw;
    char buf[5000];
    for (uint64_t at = 0;;) {
        size_t got = 0;
        if (host_file_read_at(f, at, buf, sizeof buf, &got) != 0 || got == 0) break;
        FUZZ_CHECK(got <= sizeof buf, "a read of %zu bytes", got);
        raw.append(buf, got);
        at += got;
    }
    host_file_close(&f);
    FUZZ_CHECK(raw.size() <= st.size, "%s: %zu bytes read of %llu", path.c_str(), raw.size(),
               static_cast<unsigned long long>(st.size));
    HostStream* s = host_stream_open(path.c_str(), "rb", nullptr);
    FUZZ_CHECK(s != nullptr, "%s opens raw but not as a stream", path.c_str());
    std::string streamed;
    while (size_t n = host_stream_read(buf, sizeof buf, s)) streamed.append(buf, n);
    host_stream_close(s);
    FUZZ_CHECK(streamed == raw, "%s: %zu bytes as a stream, %zu raw", path.c_str(), streamed.size(), raw.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    make_base();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_base.empty()) make_base();
    std::string img = g_base;
    const unsigned flags = size ? data[0] : 0;
    for (size_t i = 1; i + 2 < size; i += 3) {
        const size_t at = 16 * 2048 + ((static_cast<size_t>(data[i]) << 8 | data[i + 1]) % (img.size() - 16 * 2048));
        img[at] = static_cast<char>(data[i + 2]);
    }
    if (flags & 0x0C) img.resize(img.size() * ((flags >> 2) & 3) / 4 + (flags >> 4) * 512);
    std::string mapped = g_root + "/in.iso";
    fuzz::write_file(mapped, img);
    if ((flags & 3) == 1 || (flags & 3) == 2) {
        const RawMode mode = (flags & 3) == 1 ? RawMode::MODE1 : RawMode::MODE2_FORM1;
        write_raw_image(mapped, g_root + "/in.bin", mode);
        if ((flags & 3) == 2) {
            write_cue(g_root + "/in.cue", "in.bin", mode);
            mapped = g_root + "/in.cue";
        } else {
            mapped = g_root + "/in.bin";
        }
    }
    host_init();
    host_set_drive('D', mapped.c_str());
    const int drive = host_drive_check(4);
    for (const std::string& p : host_drive_problems(4))
        FUZZ_CHECK(p.rfind(mapped + ": ", 0) == 0, "a problem without the image's name: %s", p.c_str());
    if (drive != 0) {
        FUZZ_CHECK(!host_drive_problems(4).empty(), "drive %d without a reason", drive);
        return 0;
    }
    int entries = 0;
    std::function<void(const std::string&, int)> walk = [&](const std::string& dir, int depth) {
        HostFind f;
        for (int rc = host_find_first((dir + "\\*.*").c_str(), DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN, &f);
             rc == 0 && entries < 500; rc = host_find_next(&f)) {
            ++entries;
            const bool dots = f.name == "." || f.name == "..";
            FUZZ_CHECK(f.name.find_first_of("/\\") == std::string::npos && !f.name.empty(), "name %s",
                       f.name.c_str());
            if (dots) {
                FUZZ_CHECK(f.attr & DOS_ATTR_DIRECTORY, "%s in %s is not a directory", f.name.c_str(), dir.c_str());
                continue;
            }
            const std::string path = dir + "\\" + f.name;
            if (f.attr & DOS_ATTR_DIRECTORY) {
                if (depth < 8) walk(path, depth + 1);
            } else {
                read_file(path);
            }
        }
    };
    walk("D:", 0);
    // names asked for that the image may hold in any case, or not at all
    read_file("D:\\INSTALL\\FILES.DAT");
    read_file("d:\\games\\sub\\deep.txt");
    host_init();
    return 0;
}
