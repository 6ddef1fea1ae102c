// main.cpp - the command line of mkdisc (see mkdisc.h for what it does).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mkdisc.h"

namespace {

void usage() {
    fprintf(stderr,
            "usage: mkdisc [--categories FILE] DISC\n"
            "       mkdisc --check DISC\n"
            "       mkdisc --synthetic DISC [--files N] [--category-count M] [--seed S]\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = "build", disc, cat_file;
    int files = 10000, ncats = 200;
    uint64_t seed = 1996;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the option and moves i past it, so that the loop does not read
        // it again as an option or as the disc. The text itself is not looked at: after "--files
        // --check" the value is "--check", atoi makes it 0, and mkdisc_synthetic refuses a count
        // of 0.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                fprintf(stderr, "mkdisc: %s needs a value\n", what);
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--check")
            mode = "check";
        else if (a == "--synthetic")
            mode = "synthetic";
        else if (a == "--categories")
            cat_file = value("--categories");
        else if (a == "--files")
            files = atoi(value("--files"));
        else if (a == "--category-count")
            ncats = atoi(value("--category-count"));
        else if (a == "--seed")
            seed = strtoull(value("--seed"), nullptr, 10);
        else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            fprintf(stderr, "mkdisc: unknown option %s\n", a.c_str());
            usage();
            return 2;
        } else if (disc.empty())
            disc = a;
        else {
            // A second plain argument ends the run, so just one disc is handled at a time.
            usage();
            return 2;
        }
    }
    if (disc.empty()) {
        usage();
        return 2;
    }
    // When both --check and --synthetic are given, the later one decides. Options that belong to
    // another mode are accepted and have no effect.
    if (mode == "check") return mkdisc_check(disc);
    if (mode == "synthetic") return mkdisc_synthetic(disc, files, ncats, seed);
    return mkdisc_build(disc, cat_file);
}
