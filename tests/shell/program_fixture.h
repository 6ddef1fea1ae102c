// A small disc in a temporary directory (drive D, the current drive) and a
// temporary drive C, for running the program through the headless kit.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc_drives.h"
#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "shell/program.h"
#include "test_files.h"
#include "viewer/viewer.h"

class ProgramTest : public DiscDrivesTest {
  protected:
    void SetUp() override {
        DiscDrivesTest::SetUp();
        // A catalogue header of no records: count 0, version 4, stride word 96,
        // records from offset 13.
        write(disc / "install" / "files.dat", std::string("\0\0      \x04\x60\0\x0D\0", 13));
        write(disc / "install" / "INSTALL.DOC",
              "How to use this program\r\n\r\nChoose an item of the main menu.\r\n");
        reset_program_state();
        kit_headless_select();
        kit_headless_set_colour(1);
        kit_headless_set_mouse(1);
        kit_init();
        kit_set_monochrome(0);               // a mapping switched on by an earlier run stays on
        setenv("BMC_VIDEO", "headless", 1);  // the kit restarted after the shell
    }

    void TearDown() override {
        kit_restore_video(3);
        DiscDrivesTest::TearDown();
    }

    // The program-wide state as a new run finds it.
    static void reset_program_state() {
        program_screen().settings = ProgramSettings{};
        program_screen().bottom_row = 24;
        program_screen().menu_row = 8;
        program_screen().shadow_bit = 0x10;
        program_screen().background_window = 0;
        program_screen().title_window = 0;
        program_screen().intro_shown = 0;
        program_screen().reopen_information = 0;
        program_screen().information_choice = 1;
    }

    static void write(const std::filesystem::path& p, const std::string& bytes) { spit(p, bytes); }

    // Runs bmc_main with the arguments after argv[0].
    static int run(const std::vector<std::string>& args) {
        std::vector<std::string> store{"bmc"};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : store) argv.push_back(s.data());
        argv.push_back(nullptr);
        return bmc_main(static_cast<int>(store.size()), argv.data());
    }
};
