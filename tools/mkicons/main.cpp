// mkicons: builds the window kit's icon library from text pictures.
//
//   mkicons ART.txt OUT.QWL
//
// The format of both files is in mkicons.h and docs/formats.md.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "mkicons.h"

namespace {

const CliProgram program = {
    "mkicons",
    "usage: mkicons ART.txt OUT.QWL\n",
    "Builds the window's icon library from text pictures, one character a pixel\n"
    "(both formats are in the package's docs/formats.md).\n"
    "  --help  this help;  --version  the version\n"
    "Exit status: 0 written, 1 failed, 2 usage error.\n",
};

}  // namespace

int main(int argc, char** argv) {
    if (const int status = cli_standard_options(program, argc, argv); status >= 0) return status;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            return cli_usage_error(program, "unknown option %s", argv[i]);
    if (argc != 3) return cli_usage_error(program, "ART.txt and OUT.QWL are needed");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "mkicons: cannot open %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<IconPicture> icons;
    std::vector<uint8_t> library;
    std::string err = parse_icon_art(text.str(), &icons);
    if (err.empty()) err = icon_library(icons, &library);
    if (!err.empty()) {
        std::fprintf(stderr, "mkicons: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(library.data()),
                  static_cast<std::streamsize>(library.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "mkicons: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "mkicons: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
