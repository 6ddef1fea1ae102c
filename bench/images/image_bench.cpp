// image_bench - the disc read from an image file beside the same disc read
// from a folder, through the program's own calls.
//
//   image_bench make DIR             writes a bench disc's folder: 100
//                                    categories of 99 small files and one of
//                                    100 files of 7,700,000 bytes (770 MB), all
//                                    with their FILES.BBS (10,000 files); master
//                                    it with mkdisc DIR, and mkdisc --image
//   image_bench run FOLDER IMAGE [--rounds N] [--work DIR]
//
// Each round reads the folder disc and the image disc in turn (the order
// changes every round), each as drive D with drive C in the work directory,
// in four phases:
//   open       the drive's first use (a folder: its directory looked at; an
//              image: the file opened, its volume descriptors and root read)
//   catalogue  the program's opening of the catalogue: install\files.dat
//              copied to C (copy_file), opened and checked, dir.dat read, the
//              five index files read
//   search     a keyword search of every record, read from the disc itself
//              (cat_open on D, cat_build_results over files.k1)
//   copy       the 100 large files copied to C with copy_file (770 MB),
//              removed again after the round
// and prints, per phase, the median wall and processor time of each disc
// and the image's wall time as a ratio of the folder's.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "dos/copy_file.h"
#include "host/host.h"

namespace fs = std::filesystem;

namespace {

constexpr int SMALL_CATEGORIES = 100;
constexpr int SMALL_FILES = 99;
constexpr int LARGE_FILES = 100;
constexpr size_t LARGE_BYTES = 7700000;

int usage() {
    std::fprintf(stderr,
                 "usage: image_bench make DIR\n"
                 "       image_bench run FOLDER IMAGE [--rounds N] [--work DIR]\n");
    return 2;
}

int make(const fs::path& dir) {
    static const char* const WORDS[] = {"modem", "terminal", "archive", "door", "game", "utility", "text",
                                        "viewer", "editor", "sysop", "network", "mail", "offline", "reader"};
    fs::create_directories(dir);
    std::ofstream cats(dir / "categories.txt", std::ios::binary);
    uint64_t x = 1996;
    auto next = [&x] {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>(x >> 33);
    };
    for (int c = 1; c <= SMALL_CATEGORIES + 1; ++c) {
        const bool large = c > SMALL_CATEGORIES;
        char code[16];
        std::snprintf(code, sizeof code, large ? "LARGE" : "CAT%03d", c);
        cats << code << "  Category " << code << "\r\n";
        const fs::path cd = dir / code;
        fs::create_directories(cd);
        std::ofstream list(cd / "FILES.BBS", std::ios::binary);
        const int n = large ? LARGE_FILES : SMALL_FILES;
        for (int f = 1; f <= n; ++f) {
            char name[16];
            std::snprintf(name, sizeof name, large ? "BIG%03d.DAT" : "F%03d%03d.TXT", large ? f : c, f);
            const size_t size = large ? LARGE_BYTES : 200 + next() % 3000;
            std::string bytes(size, '\0');
            for (size_t i = 0; i < size; i += 8) {
                const uint64_t v = (static_cast<uint64_t>(next()) << 32) | next();
                std::memcpy(&bytes[i], &v, std::min<size_t>(8, size - i));
            }
            std::ofstream(cd / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
            list << name << "  A " << WORDS[next() % 14] << " and " << WORDS[next() % 14] << " file " << f << "\r\n";
        }
    }
    std::printf("image_bench: a bench disc in %s; now: mkdisc %s; mkdisc --image IMAGE %s\n", dir.c_str(),
                dir.c_str(), dir.c_str());
    return 0;
}

struct Times {
    double wall = 0, cpu = 0;
};

double cpu_now() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <typename F>
Times measure(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_now();
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_now() - c0};
}

[[noreturn]] void fail(const char* what, int rc) {
    std::fprintf(stderr, "image_bench: %s: error %d\n", what, rc);
    for (const std::string& p : host_drive_problems(4)) std::fprintf(stderr, "image_bench: %s\n", p.c_str());
    std::exit(1);
}

void read_stream(const char* path) {
    HostStream* s = host_stream_open(path, "rb", nullptr);
    if (s == nullptr) fail(path, 2);
    char buf[8192];
    while (host_stream_read(buf, sizeof buf, s) > 0) {
    }
    host_stream_close(s);
}

void phase_catalogue() {
    int rc = copy_file("D:\\install\\files.dat", "C:\\FILES.DAT", nullptr);
    if (rc) fail("copy of files.dat", rc);
    static CatalogSession s;
    s = CatalogSession{};
    if ((rc = cat_open(s, "C:\\FILES.DAT")) != 0) fail("C:\\FILES.DAT", rc);
    if ((rc = cat_read_categories(s, "D:\\install\\dir.dat")) != 0) fail("dir.dat", rc);
    for (const char* k : {"D:\\install\\files.k1", "D:\\install\\files.k2", "D:\\install\\files.k3",
                          "D:\\install\\files.k4", "D:\\install\\files.k5"})
        read_stream(k);
    cat_close(s);
    host_file_delete("C:\\FILES.DAT");
}

int phase_search() {
    static CatalogSession s;
    s = CatalogSession{};
    int rc = cat_open(s, "D:\\install\\files.dat");
    if (rc) fail("D:\\install\\files.dat", rc);
    std::vector<uint16_t> index(s.header.count);
    HostStream* k1 = host_stream_open("D:\\install\\files.k1", "rb", nullptr);
    if (k1 == nullptr) fail("files.k1", 2);
    host_stream_read(index.data(), index.size() * 2, k1);
    host_stream_close(k1);
    std::memset(s.search.keyword, ' ', CAT_KEYWORD_SIZE);
    std::memcpy(s.search.keyword, "MODEM", 5);
    cat_build_results(s, index.data(), static_cast<int>(index.size()), nullptr, nullptr);
    const int found = s.results.count;
    cat_close(s);
    return found;
}

void phase_copy() {
    for (int f = 1; f <= LARGE_FILES; ++f) {
        char from[32], to[32];
        std::snprintf(from, sizeof from, "D:\\LARGE\\BIG%03d.DAT", f);
        std::snprintf(to, sizeof to, "C:\\BIG%03d.DAT", f);
        const int rc = copy_file(from, to, nullptr);
        if (rc) fail(from, rc);
    }
}

void remove_copies() {
    for (int f = 1; f <= LARGE_FILES; ++f) {
        char to[32];
        std::snprintf(to, sizeof to, "C:\\BIG%03d.DAT", f);
        host_file_delete(to);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int run(const std::string& folder, const std::string& image, int rounds, const std::string& work) {
    const char* names[2] = {"folder", "image"};
    const std::string discs[2] = {folder, image};
    std::vector<double> wall[4][2], cpu[4][2];
    int found[2] = {-1, -1};
    fs::create_directories(work);
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 2; ++i) {
            const int d = (r + i) % 2;  // the order changes every round
            host_init();
            host_set_drive('C', work.c_str());
            if (host_set_drive('D', discs[d].c_str()) != 0 || host_set_current_drive(4) != 0) fail("drive D", 15);
            const Times t[4] = {measure([] { host_drive_check(4); }), measure(phase_catalogue),
                                measure([&] { found[d] = phase_search(); }), measure(phase_copy)};
            remove_copies();
            for (int p = 0; p < 4; ++p) {
                wall[p][d].push_back(t[p].wall);
                cpu[p][d].push_back(t[p].cpu);
            }
        }
    }
    if (found[0] != found[1]) {
        std::fprintf(stderr, "image_bench: the searches differ: %d and %d results\n", found[0], found[1]);
        return 1;
    }
    std::printf("%d rounds; the search found %d records\n", rounds, found[0]);
    std::printf("%-10s %-7s %10s %10s %8s\n", "phase", "disc", "wall s", "cpu s", "ratio");
    const char* phases[4] = {"open", "catalogue", "search", "copy"};
    for (int p = 0; p < 4; ++p)
        for (int d = 0; d < 2; ++d) {
            const double ratio = median(wall[p][1]) / median(wall[p][0]);
            std::printf("%-10s %-7s %10.4f %10.4f", phases[p], names[d], median(wall[p][d]), median(cpu[p][d]));
            if (d == 1)
                std::printf(" %8.3f\n", ratio);
            else
                std::printf("\n");
        }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "make") == 0) return make(argv[2]);
    if (argc < 4 || std::strcmp(argv[1], "run") != 0) return usage();
    int rounds = 5;
    std::string work = (fs::temp_directory_path() / ("image_bench_" + std::to_string(getpid()))).string();
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc)
            work = argv[++i];
        else
            return usage();
    }
    const int rc = run(argv[2], argv[3], rounds, work);
    std::error_code ec;
    fs::remove_all(work, ec);
    return rc;
}
