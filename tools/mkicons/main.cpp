// mkicons: builds the window kit's icon library from text pictures, or one
// picture as a desktop icon.
//
//   mkicons ART.txt OUT.QWL
//   mkicons --png NAME SIZE ART.txt OUT.png
//
// The format of both files is in mkicons.h and docs/formats.md.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/cli.h"
#include "kit/kit_headless.h"
#include "mkicons.h"

namespace {

const CliProgram program = {
    "mkicons",
    "usage: mkicons ART.txt OUT.QWL\n"
    "       mkicons --png NAME SIZE ART.txt OUT.png\n",
    "Builds the window's icon library from text pictures, one character a pixel\n"
    "(both formats are in the package's docs/formats.md), or, with --png, the\n"
    "picture NAME as a square PNG icon of SIZE x SIZE pixels (repeated to a square\n"
    "as it tiles the title screen, each pixel a block).\n"
    "  --png NAME SIZE  the desktop icon\n"
    "  --help  this help;  --version  the version\n"
    "Exit status: 0 written, 1 failed, 2 usage error.\n",
};

// Writes the bytes to a new file beside `path`, then puts it in place.
bool write_whole(const std::string& path, const void* data, size_t size) {
    // The temporary file sits in the same directory as the target, so the rename stays within one
    // file system and never has to copy.
    const std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream before the rename. A failed open or a short write
        // leaves the stream in a failed state, so the one test after flush() covers open, write
        // and flush.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "mkicons: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A negative status means no standard option was handled and the run goes on; anything else is
    // the exit code.
    if (const int status = cli_standard_options(program, argc, argv); status >= 0) return status;
    std::string png_name;
    int png_size = 0;
    int i = 1;
    // --png counts only as the first argument; further on, the option loop below refuses it.
    if (i < argc && std::strcmp(argv[i], "--png") == 0) {
        if (argc - i < 3) return cli_usage_error(program, "--png wants NAME and SIZE");
        png_name = argv[i + 1];
        char* end = nullptr;
        const long size = std::strtol(argv[i + 2], &end, 10);
        // Text without digits gives 0 and an overlong number is clamped to the largest long, so
        // the range test refuses both; *end catches trailing characters such as "64x".
        if (*end != '\0' || size < 1 || size > 1024)
            return cli_usage_error(program, "SIZE must be 1 to 1024 pixels, not %s", argv[i + 2]);
        png_size = static_cast<int>(size);
        i += 3;
    }
    // The loop starts after NAME and SIZE, so an icon name may begin with a dash. A lone "-"
    // passes as a file name.
    for (int j = i; j < argc; ++j)
        if (argv[j][0] == '-' && argv[j][1] != '\0')
            return cli_usage_error(program, "unknown option %s", argv[j]);
    if (argc - i != 2) return cli_usage_error(program, "ART.txt and the output file are needed");
    const char* art = argv[i];
    const std::string out = argv[i + 1];

    std::ifstream in(art, std::ios::binary);
    if (!in) return fail(std::string("cannot open ") + art);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<IconPicture> icons;
    std::string err = parse_icon_art(text.str(), &icons);
    if (!err.empty()) return fail(std::string(art) + ": " + err);

    if (!png_name.empty()) {
        const IconPicture* icon = nullptr;
        // The loop does not stop at a match, so with duplicate names the last picture is used.
        for (const IconPicture& p : icons)
            if (p.name == png_name) icon = &p;
        if (icon == nullptr) return fail(std::string(art) + " has no icon " + png_name);
        std::vector<uint8_t> pixels;
        err = icon_square(*icon, png_size, &pixels);
        if (!err.empty()) return fail(png_name + ": " + err);
        // kit_write_png takes a path and writes the file itself, so write_whole cannot serve here
        // and its temporary file and rename are repeated.
        const std::string tmp = out + ".tmp";
        if (kit_write_png(tmp.c_str(), png_size, png_size, pixels.data()) != 0 ||
            std::rename(tmp.c_str(), out.c_str()) != 0)
            return fail("cannot write " + out);
        return 0;
    }

    // The whole library is built in memory first, so a refused icon leaves an existing output file
    // as it was.
    std::vector<uint8_t> library;
    err = icon_library(icons, &library);
    if (!err.empty()) return fail(std::string(art) + ": " + err);
    if (!write_whole(out, library.data(), library.size())) return fail("cannot write " + out);
    return 0;
}
