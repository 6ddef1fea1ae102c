// run_command.h - runs a shell command line for a test and collects what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// Runs `cmd` through the shell with standard error joined to standard output;
// *out = everything it printed (bytes as they came, NULs included). Returns
// its exit status, or -1 when it could not be started or did not exit
// normally.
inline int run_command(const std::string& cmd, std::string* out) {
    out->clear();
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    while (const size_t n = std::fread(buf, 1, sizeof buf, p)) out->append(buf, n);
    const int st = pclose(p);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
