// mkfont: makes the window kit's screen fonts from Linux console fonts.
//
//   mkfont [--also OTHER.psf] CONSOLE.psf[.gz] OUT.F14       the kit's font file
//   mkfont [--also OTHER.psf] --source NAME CONSOLE.psf OUT.cpp   C++ source
//
// Glyphs are put in code page 437 order through the font's Unicode table
// (see map_to_cp437 for the codes the font lacks; --also names a font to
// fill them from); a code still without a glyph is named on standard error.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "cli/cli.h"
#include "mkfont.h"

namespace {

const CliProgram program = {
    "mkfont",
    "usage: mkfont [--also OTHER.psf[.gz]] CONSOLE.psf[.gz] OUT.F14\n"
    "       mkfont [--also OTHER.psf[.gz]] --source NAME CONSOLE.psf[.gz] OUT.cpp\n",
    "Makes the window's screen font file (8x14 glyphs in code page 437 order) from a\n"
    "Linux console font (PSF 1 or 2, as in /usr/share/consolefonts), or C++ source.\n"
    "A code still without a glyph is named on standard error.\n"
    "  --also OTHER   fill the glyphs the font lacks from this font\n"
    "  --source NAME  write C++ source defining the font NAME instead\n"
    "  --help         this help;  --version  the version\n"
    "Exit status: 0 written, 1 failed, 2 usage error.\n",
};

int usage(const char* why = nullptr) {
    return why != nullptr ? cli_usage_error(program, "%s", why) : cli_usage_error(program, nullptr);
}

bool write_file(const std::string& path, const void* data, size_t size) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out.flush()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name, in, out, also_path;
    if (const int status = cli_standard_options(program, argc, argv); status >= 0) return status;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i += 2) {
        std::string* value = nullptr;
        if (std::strcmp(argv[i], "--source") == 0)
            value = &name;
        else if (std::strcmp(argv[i], "--also") == 0)
            value = &also_path;
        else
            return cli_usage_error(program, "unknown option %s", argv[i]);
        if (i + 1 >= argc) return cli_usage_error(program, "%s needs a value", argv[i]);
        *value = argv[i + 1];
    }
    if (argc - i != 2) return usage("CONSOLE and OUT are needed");
    in = argv[i];
    out = argv[i + 1];
    ConsoleFont font, also;
    std::string err = read_console_font(in, &font);
    if (err.empty() && !also_path.empty()) err = read_console_font(also_path, &also);
    Cp437Font cp;
    if (err.empty()) err = map_to_cp437(font, &cp, also_path.empty() ? nullptr : &also);
    if (!err.empty()) {
        std::fprintf(stderr, "mkfont: %s\n", err.c_str());
        return 1;
    }
    for (int c : cp.missing)
        std::fprintf(stderr, "mkfont: %s has no glyph for code page 437 byte 0x%02X\n",
                     in.c_str(), c);
    bool ok = false;
    if (name.empty()) {
        const auto bytes = kit_font_file(cp);
        ok = write_file(out, bytes.data(), bytes.size());
    } else {
        const std::string base = in.substr(in.find_last_of('/') + 1);
        const std::string src = kit_font_source(cp, name, base);
        ok = write_file(out, src.data(), src.size());
    }
    if (!ok) {
        std::fprintf(stderr, "mkfont: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
