// A test's Wildcat installation: made by the mkwildcat tool (MKWILDCAT), its
// ALLFILES pair read as bytes and checked by isamtool (ISAMTOOL). For the
// tests of the install through the library, the wcinstall tool and bmc in a
// terminal alike; the target defines MKWILDCAT and ISAMTOOL as the tools'
// paths.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_command.h"
#include "test_files.h"

// "mkwildcat OPTIONS DIR LOCATION": an installation in the host directory
// `dir` whose files name it `location` (its DOS path, e.g. "C:\WC").
[[nodiscard]] inline ::testing::AssertionResult make_wildcat(const std::filesystem::path& dir,
                                                             const std::string& location,
                                                             const std::string& options = "") {
    const std::string cmd =
        std::string(MKWILDCAT) + " " + options + " '" + dir.string() + "' '" + location + "'";
    std::string out;
    if (run_command(cmd, &out) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << cmd << "\n" << out;
}

// The ALLFILES pair of an installation directory, without its extension.
inline std::filesystem::path allfiles_base(const std::filesystem::path& install_dir) {
    return install_dir / "DATA" / "ALLFILES";
}

// The pair's bytes: the data file, "|", the index.
inline std::string allfiles_bytes(const std::filesystem::path& base) {
    return slurp(base.string() + ".DAT") + "|" + slurp(base.string() + ".IX");
}

// "isamtool check": success when it finds the pair sound. *out, when given,
// has what it said; a failure says it too.
[[nodiscard]] inline ::testing::AssertionResult isamtool_check(const std::filesystem::path& base,
                                                               std::string* out = nullptr) {
    std::string said;
    const int rc = run_command(std::string(ISAMTOOL) + " check '" + base.string() + "'", &said);
    if (out) *out = said;
    if (rc == 0) return ::testing::AssertionSuccess() << said;
    return ::testing::AssertionFailure()
           << "isamtool check " << base.string() << " exited " << rc << ":\n"
           << said;
}
