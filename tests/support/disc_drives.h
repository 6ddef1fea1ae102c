// The world a screen test runs in: a temporary disc as drive D (the current
// drive, with its install directory), a temporary drive C, verify off, the
// memory arena at its default budget, the headless kit started, and a screen
// state of the test's own for the screens it runs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "dos/far_heap.h"
#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "screen/state.h"
#include "temp_dir.h"

class DiscDrivesTest : public ::testing::Test {
  protected:
    TempDir root_dir{"bmc_disc"};
    const std::filesystem::path root = root_dir.path();
    const std::filesystem::path disc = root / "disc";
    const std::filesystem::path cdrive = root / "c";
    ScreenState screen;

    void SetUp() override {
        std::filesystem::create_directories(disc / "install");
        std::filesystem::create_directories(cdrive);
        host_init();
        host_set_drive('D', disc.c_str());
        host_set_drive('C', cdrive.c_str());
        host_set_current_drive(4);
        host_set_verify(false);
        far_set_budget(FAR_DEFAULT_BUDGET_KB * 1024);
        kit_headless_select();
        ASSERT_EQ(kit_init(), KIT_OK);
    }

    void TearDown() override {
        host_fault_clear();
        kit_headless_clear_queue();
    }
};
