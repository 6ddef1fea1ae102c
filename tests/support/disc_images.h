// Images of a disc folder for tests: an ISO 9660 image mastered from the
// folder (iso_image.h), and a raw image of 2,352-byte sectors made from an
// ISO image here, sector by sector, with the cue sheet that names it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "iso_image.h"
#include "test_files.h"

// The layouts of a raw sector: mode 1 (sync, header, 2,048 bytes of data,
// EDC, 8 zero bytes, ECC) or mode 2 form 1 (sync, header, 8 bytes of
// subheader, the data, EDC, ECC). The checksums are left zero: a reader
// takes the data as it stands.
enum class RawMode { MODE1 = 1, MODE2_FORM1 = 2 };

inline uint8_t to_bcd(unsigned v) {
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

// Writes the sectors of ISO image `iso` as raw sectors into `bin`.
inline void write_raw_image(const std::filesystem::path& iso, const std::filesystem::path& bin,
                            RawMode mode) {
    const std::string data = slurp(iso);
    std::ofstream out(bin, std::ios::binary);
    const size_t sectors = data.size() / 2048;
    for (size_t i = 0; i < sectors; ++i) {
        std::string s(2352, '\0');
        for (int k = 1; k <= 10; ++k) s[static_cast<size_t>(k)] = '\xFF';
        const unsigned lba = static_cast<unsigned>(i) + 150;  // the address counts the 2 s lead-in
        s[12] = static_cast<char>(to_bcd(lba / 4500));
        s[13] = static_cast<char>(to_bcd(lba / 75 % 60));
        s[14] = static_cast<char>(to_bcd(lba % 75));
        s[15] = static_cast<char>(mode == RawMode::MODE1 ? 1 : 2);
        const size_t at = mode == RawMode::MODE1 ? 16 : 24;
        s.replace(at, 2048, data, i * 2048, 2048);
        out.write(s.data(), static_cast<std::streamsize>(s.size()));
    }
}

// Writes a cue sheet naming raw image `bin_name` (beside the sheet) as one
// data track.
inline void write_cue(const std::filesystem::path& cue, const std::string& bin_name, RawMode mode) {
    spit(cue, "FILE \"" + bin_name + "\" BINARY\r\n  TRACK 01 " +
                  (mode == RawMode::MODE1 ? "MODE1/2352" : "MODE2/2352") +
                  "\r\n    INDEX 01 00:00:00\r\n");
}
