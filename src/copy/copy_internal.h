// Steps of the copy dialog, internal to the copy library (and its tests).
#pragma once

#include <cstdint>
#include <string>

#include "catalog/catalog.h"

// Completes copy_to_path to a full work path ending in '\' (creating missing
// directories after the " Create Path %s?" question).  False sends the user
// back to the dialog; the reason has been shown.
bool copy_check_path(bool unzip, std::string& work);

// Copies or unpacks every file of s.results marked 0xFB into `work`, marking
// each one done '*'; stops at the first error that ends the run.
// Afterwards `files` and `bytes` count the marks still set.
// REQUIRES: s.marks holds one byte per result.
void copy_run(const ScreenState& screen, CatalogSession& s, const std::string& work, bool unzip,
              int16_t& files, int64_t& bytes);
