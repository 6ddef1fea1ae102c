// Shared fixture of the kit's headless tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kit/kit.h"
#include "kit/kit_headless.h"

class KitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit_headless_select();
        ASSERT_EQ(kit_init(), KIT_OK);
    }
    // Opens a window and fails the test when it does not open.
    int open(int x1, int y1, int x2, int y2, int frame = 0, int attr = 0x07,
             const char* title = nullptr) {
        int h = 0;
        EXPECT_EQ(kit_open_window(x1, y1, x2, y2, frame, attr, title, &h), KIT_OK);
        return h;
    }
    // The 0-based screen row as UTF-8 text, cut to [col, col + n).
    static std::string text(int col, int row, int n) {
        std::string out;
        for (int c = col; c < col + n; ++c)
            kit_append_utf8(
                out, kit_cp437_to_unicode(static_cast<unsigned char>(kit_headless_char(c, row))));
        return out;
    }
};
