// mkicons.h - the window kit's icon library, built from text pictures.
//
// Source: "icon NAME WIDTH HEIGHT", HEIGHT lines of WIDTH pixel characters
// ("." colour 0, 0-9 A-F colours 0..15), "end"; "#" lines are comments.
// Library (docs/formats.md): "IL", two zero bytes, the icon count, then one
// record per icon: record length, two zero bytes, the name blank-padded to
// 16 bytes, width, height, the picture at 4 bits a pixel (left pixel in the
// high nibble), rows top to bottom, each row a whole number of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IconPicture {
    std::string name;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // colour 0..15, row-major
};

// Parses the text pictures. Returns "" or a message naming the line.
std::string parse_icon_art(const std::string& text, std::vector<IconPicture>* icons);

// The library file of these icons ("" or a message: names longer than 16
// characters, sizes out of 1..800 x 1..600, a record over 65,535 bytes).
std::string icon_library(const std::vector<IconPicture>& icons, std::vector<uint8_t>* out);

// Reads a library back into pictures ("" or a message).
std::string read_icon_library(const std::vector<uint8_t>& bytes, std::vector<IconPicture>* icons);

// The picture as a square desktop icon of size x size pixels (colour
// indices, row-major): the picture repeated across and down to a square of
// its longer side, as it tiles the title screen, then each pixel made a
// block of size / side pixels. "" or a message (size not a whole multiple
// of the side).
std::string icon_square(const IconPicture& icon, int size, std::vector<uint8_t>* pixels);
