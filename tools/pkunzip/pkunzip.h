// pkunzip.h - the extractor's work, for its command line and its fuzz
// target: list or extract one archive, as pkunzip.cpp describes. Each call
// writes its output (and, on failure, its "PKUNZIP: " line) to standard
// output and returns the exit code.
#pragma once

#include <string>

enum PkunzipExit : int {
    PKUNZIP_OK = 0,
    PKUNZIP_USAGE = 1,
    PKUNZIP_ARCHIVE = 2,   // the archive cannot be opened or read
    PKUNZIP_BAD_NAME = 3,  // an entry's name is refused
    PKUNZIP_EXISTS = 4,    // a file to extract exists already
    PKUNZIP_WRITE = 5,     // a file or directory cannot be written, or the output
    PKUNZIP_DAMAGED = 6,   // an entry's data is damaged
};

// The verbose listing (-v) of `archive`.
int pkunzip_list(const char* archive);
// Extraction (-d) of `archive` into the current directory.
int pkunzip_extract(const char* archive);
// Writes the failure line "PKUNZIP: message" and returns `code`.
int pkunzip_fail(int code, const std::string& message);
