// pkunzip's command line (see pkunzip.cpp for what it does).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "pkunzip.h"

namespace {

// Its exit codes were fixed before the package's conventions: a usage
// error is 1 here (2 is an unreadable archive), and its failure line still
// ends standard output, where the copy dialog reads it.
const CliProgram program = {
    "pkunzip",
    "usage: pkunzip -v ARCHIVE   (list)\n"
    "       pkunzip -d ARCHIVE   (extract)\n",
    "Lists (-v) a ZIP archive's files, or extracts them (-d) into the current\n"
    "directory with their directories. Nothing is written outside the current\n"
    "directory, and no file that exists is overwritten. On failure the last line\n"
    "of standard output begins with \"PKUNZIP: \".\n"
    "  -v ARCHIVE  the verbose listing\n"
    "  -d ARCHIVE  extract, re-creating the archive's directories\n"
    "  --help      this help;  --version  the version\n"
    "Exit status: 0 done, 1 usage error, 2 archive unreadable, 3 a name refused,\n"
    "4 a file exists, 5 write error, 6 damaged data.\n",
    PKUNZIP_USAGE,
};

}  // namespace

int main(int argc, char** argv) {
    if (const int status = cli_standard_options(program, argc, argv); status >= 0) return status;
    // Over a file-size limit a write fails with EFBIG and is reported like a
    // full disk, instead of the signal ending the extractor half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc != 3 || (std::strcmp(argv[1], "-v") != 0 && std::strcmp(argv[1], "-d") != 0)) {
        const bool known = argc >= 2 && (std::strcmp(argv[1], "-v") == 0 || std::strcmp(argv[1], "-d") == 0);
        if (argc >= 2 && argv[1][0] == '-' && !known)
            cli_usage_error(program, "unknown option %s", argv[1]);
        else
            cli_usage_error(program, "wants -v or -d and one ARCHIVE");
        return pkunzip_fail(PKUNZIP_USAGE, "bad command line");
    }
    int code = argv[1][1] == 'v' ? pkunzip_list(argv[2]) : pkunzip_extract(argv[2]);
    // Output that could not be written (the listing file's disk is full)
    // leaves a listing that is not the whole one: that is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "PKUNZIP: error writing the output: %s\n", std::strerror(errno));
        if (code == PKUNZIP_OK) code = PKUNZIP_WRITE;
    }
    return code;
}
