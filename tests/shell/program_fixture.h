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

#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "screen/globals.h"
#include "screen/screen.h"
#include "shell/program.h"
#include "viewer/viewer.h"

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("bmc_program_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        disc_ = root_ / "disc";
        std::filesystem::create_directories(disc_ / "install");
        std::filesystem::create_directories(root_ / "c");
        // A catalogue header of no records: count 0, version 4, stride word 96,
        // records from offset 13.
        write(disc_ / "install" / "files.dat", std::string("\0\0      \x04\x60\0\x0D\0", 13));
        write(disc_ / "install" / "INSTALL.DOC",
              "How to use this program\r\n\r\nChoose an item of the main menu.\r\n");
        host_init();
        host_set_drive('D', disc_.c_str());
        host_set_drive('C', (root_ / "c").c_str());
        host_set_current_drive(4);
        host_set_verify(false);
        far_set_budget(400 * 1024);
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
        std::filesystem::remove_all(root_);
    }

    // The program-wide state as a new run finds it.
    static void reset_program_state() {
        settings = ProgramSettings{};
        screen_bottom_row = 24;
        menu_row = 8;
        shadow_bit = 0x10;
        background_window = 0;
        title_window = 0;
        intro_shown = 0;
        reopen_information = 0;
        information_choice = 1;
    }

    static void write(const std::filesystem::path& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary);
        out << bytes;
    }

    // Runs bmc_main with the arguments after argv[0].
    static int run(const std::vector<std::string>& args) {
        std::vector<std::string> store{"bmc"};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : store) argv.push_back(s.data());
        argv.push_back(nullptr);
        return bmc_main(static_cast<int>(store.size()), argv.data());
    }

    std::filesystem::path root_;
    std::filesystem::path disc_;
};
