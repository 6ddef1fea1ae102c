// The command-line conventions shared by the program and its tools.
#include "cli/cli.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#ifndef BMC_VERSION
#error "BMC_VERSION comes from the project's version (CMakeLists.txt)"
#endif

const char* cli_version() {
    return BMC_VERSION;
}

namespace {

// Standard output flushed; a failed write (a full disk, a closed pipe) is
// reported, so that "--help > file" never looks like success when it was not.
int finish_stdout(const CliProgram& program) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    const int err = errno;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program.name,
                 err != 0 ? std::strerror(err) : "write error");
    return CLI_WRITE_ERROR_STATUS;
}

}  // namespace

int cli_help(const CliProgram& program) {
    std::fputs(program.synopsis, stdout);
    if (program.details != nullptr && program.details[0] != '\0') {
        std::fputc('\n', stdout);
        std::fputs(program.details, stdout);
    }
    return finish_stdout(program);
}

int cli_version_line(const CliProgram& program) {
    if (std::strcmp(program.name, "bmc") == 0)
        std::printf("bmc %s\n", cli_version());
    else
        std::printf("%s (bmc) %s\n", program.name, cli_version());
    return finish_stdout(program);
}

int cli_standard_options(const CliProgram& program, int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--help") == 0) return cli_help(program);
        if (std::strcmp(argv[i], "--version") == 0) return cli_version_line(program);
    }
    return -1;
}

int cli_usage_error(const CliProgram& program, const char* why, ...) {
    std::fflush(stdout);  // what the program printed before stays ahead of the usage
    if (why != nullptr) {
        std::fprintf(stderr, "%s: ", program.name);
        va_list ap;
        va_start(ap, why);
        std::vfprintf(stderr, why, ap);
        va_end(ap);
        std::fputc('\n', stderr);
    }
    std::fputs(program.synopsis, stderr);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program.name);
    return program.usage_status;
}
