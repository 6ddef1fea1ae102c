// Runs the isamtool built with the tests (ISAMTOOL) from a shell.
#pragma once

#include <string>

#include "run_command.h"

// Runs "isamtool ARGS" (ARGS already quoted for the shell); its standard output
// and error go to *out. Returns its exit code, or -1 when it did not exit.
inline int run_isamtool(const std::string& args, std::string* out) {
    return run_command(std::string(ISAMTOOL) + " " + args, out);
}
