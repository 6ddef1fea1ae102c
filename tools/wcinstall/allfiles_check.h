// allfiles_check.h - wcinstall --check: the installation's ALLFILES held to the engine's rules.
#pragma once

#include <string>

// Checks data_dir's ALLFILES pair (data_dir ends in a back-slash): every rule of the engine's
// files, a journal waiting in ALLFILES.DIA, and every live record named by key 1 (the file
// name). Changes nothing, but for a journal of an interrupted change waiting in ALLFILES.DIA:
// that is replayed first, by the open the install itself makes (journalling; a station's open
// in network mode 2 when shared), which puts the pair back as it stood before the change, as
// the next install would. shared: the board is running; the check is made under the stations'
// shared state, so that no node changes the pair meanwhile. Prints the findings (standard
// output) and failures (standard error); returns 0 when the pair checks clean, else 1.
int check_allfiles(const std::string& data_dir, bool shared);
