// cli/cli.h - the command-line conventions every program of the package
// keeps: --help and --version, and what a command line it cannot use shows.
//
//   static const CliProgram program = {
//       "isamtool",
//       "usage: isamtool make BASE RECLEN L1:D1,...\n"
//       "       isamtool check BASE\n",
//       "Options:\n  --network N  ...\n\nExit status: 0 ..., 1 ..., 2 usage.\n",
//   };
//   int main(int argc, char** argv) {
//       if (int status = cli_standard_options(program, argc, argv); status >= 0) return status;
//       ...
//       if (bad) return cli_usage_error(program, "unknown option %s", argv[i]);
//   }
//
// --help prints the synopsis, then the details, on standard output and exits
// 0; --version prints "NAME (bmc) VERSION"; a usage error prints "NAME: why",
// the synopsis and a pointer to --help on standard error and exits 2 (or the
// program's own usage status, where its exit codes were fixed before).
#pragma once

inline constexpr int CLI_USAGE_STATUS = 2;
inline constexpr int CLI_WRITE_ERROR_STATUS = 1;

struct CliProgram {
    const char* name;      // the name the program is installed under
    const char* synopsis;  // "usage: NAME ...\n" lines, each ending in '\n'
    const char* details;   // what --help shows after the synopsis, or nullptr
    int usage_status = CLI_USAGE_STATUS;  // the exit status of a usage error
};

// The package's version, as "1.05".
const char* cli_version();

// Looks through argv[1] .. argv[argc - 1], up to a "--", for "--help" or
// "--version" (the first one found wins). Returns -1 when neither is there;
// otherwise prints the help or the version line and returns the status to
// exit with (0, or CLI_WRITE_ERROR_STATUS when standard output failed).
int cli_standard_options(const CliProgram& program, int argc, const char* const* argv);

// The help (synopsis, a blank line, details) on standard output.
int cli_help(const CliProgram& program);

// "NAME (bmc) VERSION" on standard output.
int cli_version_line(const CliProgram& program);

// "NAME: WHY" (printf-style; nothing when why is nullptr), the synopsis and
// "Try 'NAME --help' for more information." on standard error. Returns
// program.usage_status.
[[gnu::format(printf, 2, 3)]] int cli_usage_error(const CliProgram& program, const char* why, ...);
