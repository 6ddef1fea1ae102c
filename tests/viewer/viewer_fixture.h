// A temporary disc directory as drive D (the current drive) and a temporary
// drive C, with the headless kit started and the title screen's background
// window open, as the viewer expects to find them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "disc_drives.h"
#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "screen/screen.h"
#include "screen/state.h"
#include "test_files.h"

class ViewerScreen : public DiscDrivesTest {
  protected:
    void SetUp() override {
        DiscDrivesTest::SetUp();
        screen.settings.mouse_status = kit_reset_mouse();
        screen.settings.text_mode = 1;
        screen.bottom_row = 24;
        screen.menu_row = 8;
        screen.background_window = 0;
        kit_open_window(1, 1, 80, 25, KIT_FRAME_NONE, 0x4E, nullptr, &screen.background_window);
    }

    void TearDown() override {
        kit_restore_video(3);
        DiscDrivesTest::TearDown();
    }

    // Writes a file on the disc (path relative to the disc's root, '/' as separator).
    void write_disc_file(const std::string& rel, const std::string& bytes) {
        spit(disc / rel, bytes);
    }

    // "Line 1\r\n" ... "Line n\r\n".
    static std::string numbered_lines(int n) {
        std::string s;
        for (int i = 1; i <= n; ++i) s += "Line " + std::to_string(i) + "\r\n";
        return s;
    }

    // Text of screen row `row` (0-based) from column `col`, `len` characters.
    static std::string screen_text(int row, int col, int len) {
        std::string s;
        for (int c = col; c < col + len; ++c) s += static_cast<char>(kit_headless_char(c, row));
        return s;
    }
};
