// mkdisc.h - masters a disc: builds install\files.dat, install\files.k1 to
// install\files.k5 and install\dir.dat from a tree of category directories,
// checks a built disc, and generates a large synthetic disc for tests and
// benchmarks.
//
//   mkdisc [--categories FILE] [--image FILE.iso] DISC
//   mkdisc --check DISC          (DISC a folder or an image file)
//   mkdisc --synthetic DISC [--files N] [--category-count M] [--seed S]
//
// Input: a categories file (one line per category: a code of at most 8
// characters, blanks, a description; blank lines and lines beginning with ';'
// or '#' are skipped; default DISC/categories.txt) and, in each category's
// directory DISC/CODE, the files and a FILES.BBS list: "NAME.EXT  description"
// a line, optionally "NAME.EXT  SIZE  MM-DD-YY  description" or
// "NAME.EXT  MM-DD-YY  description"; a line beginning with a blank or '|'
// continues the description above it, one beginning with ';' is a comment.
//
// Exit codes: 0 done (warnings may have been printed), 1 refused or problems
// found (nothing written), 2 usage.
//
// The three operations below are the tool's library (the command line in
// main.cpp and the robustness tests call them). Not thread-safe: messages and
// the error count are program-wide.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// mkdisc_set_output: where summaries and --check problems (`out`, default
// stdout) and errors and warnings (`err`, default stderr) are written;
// nullptr restores the default.
void mkdisc_set_output(FILE* out, FILE* err);

// mkdisc_build: builds DISC's catalogue from its category directories.
// `categories_file` "" means DISC/categories.txt. Returns 0 (built, warnings
// may have been printed) or 1 (refused: nothing written, an earlier
// catalogue stays as it was).
int mkdisc_build(const std::string& disc, const std::string& categories_file);

// mkdisc_build_image: builds DISC's catalogue as mkdisc_build does and writes
// the disc with it into the ISO 9660 image `image` (with Rock Ridge and Joliet
// names; see iso_image.h) instead of into DISC, which is left as it is.
// Returns 0, or 1 (refused, or the image could not be written: nothing is
// put at `image`, an earlier image stays as it was).
int mkdisc_build_image(const std::string& disc, const std::string& categories_file, const std::string& image);

// mkdisc_check: reads DISC's catalogue back and reports every problem.
// DISC is a folder or an image file of a disc (ISO 9660, a raw image or its
// cue sheet), read through the host layer as the program reads its disc
// (it maps drive D to DISC): a folder and an image of it give the same
// report. What the image reader refuses or leaves out of an image (a damaged
// or cut image, an entry past its end) is a problem too, one line each,
// beginning with the image file's name. Returns 0 (no problems) or 1. Any
// bytes in the disc's files are accepted.
int mkdisc_check(const std::string& disc);

// mkdisc_synthetic: writes the deterministic large disc (files and
// categories as given) and builds its catalogue. Returns 0, 1 or 2 (bad
// counts).
int mkdisc_synthetic(const std::string& disc, int files, int categories, uint64_t seed);
