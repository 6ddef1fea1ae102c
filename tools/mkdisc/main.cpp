// main.cpp - the command line of mkdisc (see mkdisc.h for what it does).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/cli.h"
#include "mkdisc.h"

namespace {

const CliProgram program = {
    "mkdisc",
    "usage: mkdisc [--categories FILE] [--image FILE.iso] DISC\n"
    "       mkdisc --check DISC\n"
    "       mkdisc --synthetic DISC [--files N] [--category-count M] [--seed S]\n",
    "Masters a disc: builds install\\files.dat, its index files files.k1 to files.k5\n"
    "and install\\dir.dat in DISC from its category directories and their FILES.BBS\n"
    "lists. Nothing is written when a problem is found.\n"
    "  --categories FILE  the category list (default DISC/categories.txt)\n"
    "  --image FILE.iso   master the disc into an ISO 9660 image (with Joliet and\n"
    "                     Rock Ridge names) instead: DISC is left as it is\n"
    "  --check            read DISC back and report every problem; DISC may be a\n"
    "                     folder or an image file (.iso, .bin, .cue)\n"
    "  --synthetic        write a large deterministic disc (sparse files) into DISC\n"
    "  --files N          files of the synthetic disc (default 10000)\n"
    "  --category-count M categories of the synthetic disc (default 200)\n"
    "  --seed S           the synthetic disc's seed (default 1996)\n"
    "  -h, --help         this help;  --version  the version\n"
    "Exit status: 0 done (--check: no problems), 1 a problem, 2 usage error.\n",
};

}  // namespace

int main(int argc, char** argv) {
    std::string mode = "build", disc, cat_file, image;
    int files = 10000, ncats = 200;
    uint64_t seed = 1996;
    if (const int status = cli_standard_options(program, argc, argv); status >= 0) return status;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                exit(cli_usage_error(program, "%s needs a value", what));
            }
            return argv[++i];
        };
        if (a == "--check")
            mode = "check";
        else if (a == "--synthetic")
            mode = "synthetic";
        else if (a == "--image")
            image = value("--image");
        else if (a == "--categories")
            cat_file = value("--categories");
        else if (a == "--files")
            files = atoi(value("--files"));
        else if (a == "--category-count")
            ncats = atoi(value("--category-count"));
        else if (a == "--seed")
            seed = strtoull(value("--seed"), nullptr, 10);
        else if (a == "-h")
            return cli_help(program);
        else if (!a.empty() && a[0] == '-')
            return cli_usage_error(program, "unknown option %s", a.c_str());
        else if (disc.empty())
            disc = a;
        else
            return cli_usage_error(program, "one DISC only (%s and %s)", disc.c_str(), a.c_str());
    }
    if (disc.empty()) return cli_usage_error(program, "DISC is needed");
    if (!image.empty() && mode != "build") return cli_usage_error(program, "--image masters a disc only");
    if (mode == "check") return mkdisc_check(disc);
    if (mode == "synthetic") return mkdisc_synthetic(disc, files, ncats, seed);
    if (!image.empty()) return mkdisc_build_image(disc, cat_file, image);
    return mkdisc_build(disc, cat_file);
}
