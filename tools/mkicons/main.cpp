// mkicons: builds the window kit's icon library from text pictures.
//
//   mkicons ART.txt OUT.QWL
//
// The format of both files is in mkicons.h and docs/formats.md.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "mkicons.h"

// Turns one text file of icon pictures into one icon library file. The text is read whole, parsed
// into pictures, then packed into bytes in memory, so a bad picture stops the run before anything
// is written. Exit code 2 means wrong usage, 1 any other failure.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: mkicons ART.txt OUT.QWL\n", stderr);
        return 2;
    }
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
        // The inner block ends the stream's life, closing the file before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(library.data()),
                  static_cast<std::streamsize>(library.size()));
        // A failed open or write leaves the stream in a failed state, so this one test covers
        // both.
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
