// Runs the isamtool built with the tests (ISAMTOOL) from a shell.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// Runs "isamtool ARGS" (ARGS already quoted for the shell); its standard output
// and error go to *out. Returns its exit code, or -1 when it did not exit.
inline int run_isamtool(const std::string& args, std::string* out) {
    const std::string cmd = std::string(ISAMTOOL) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    char buf[512];
    out->clear();
    while (std::fgets(buf, sizeof buf, p) != nullptr) *out += buf;
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
