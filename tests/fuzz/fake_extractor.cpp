// fake_extractor.cpp - stands in for the extractor in fuzz_unzip_listing: for "-v" or "-d"
// it writes the bytes of the file "v" or "d" in $BMC_FUZZ_EXTRACTOR_DIR to its standard output
// and ends with the exit status held in the first byte of "v.rc" or "d.rc" (0 when missing).
// It reads the archive named on its command line never and writes no other file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const char* dir = std::getenv("BMC_FUZZ_EXTRACTOR_DIR");
    if (argc != 3 || dir == nullptr || (std::strcmp(argv[1], "-v") && std::strcmp(argv[1], "-d")))
        return 99;
    const std::string base = std::string(dir) + "/" + (argv[1] + 1);
    if (FILE* f = std::fopen(base.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, n, stdout);
        std::fclose(f);
    }
    int status = 0;
    if (FILE* f = std::fopen((base + ".rc").c_str(), "rb")) {
        const int c = std::fgetc(f);
        status = c == EOF ? 0 : c;
        std::fclose(f);
    }
    return status;
}
