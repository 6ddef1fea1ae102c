// A disc the build masters (target `disc`, the sample disc, or
// `synthetic_disc`, which the tests that read it depend on): the tests that
// run on one fail, never skip, when it is not there, so that a test that
// would pass for the wrong reason (bmc refusing a missing disc) cannot, and a
// build that did not make it shows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

inline ::testing::AssertionResult sample_disc_built(const std::filesystem::path& dir) {
    if (std::filesystem::is_regular_file(dir / "install" / "files.dat"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no sample disc in " << dir << ": build it first (ninja disc)";
}
