// The common screen helpers and the memory arena, through the headless kit.
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/kit.h"
#include "kit/kit_headless.h"
#include "screen/state.h"

namespace {

class ScreenTest : public ::testing::Test {
  protected:
    ScreenState screen;
    void SetUp() override {
        kit_headless_select();
        ASSERT_EQ(kit_init(), KIT_OK);
        far_set_budget(400 * 1024);
        screen.settings.text_mode = 1;
        screen.bottom_row = 24;
        screen.settings.mouse_status = -1;
        screen.background_window = 0;
        ASSERT_EQ(kit_open_window(1, 1, 80, 25, 0, 0x4E, nullptr, &screen.background_window), KIT_OK);
        kit_fill_area(screen.background_window, 0, 0, 79, 23, 0xB1, 0x01);
        free_at_start = far_free_bytes();
    }
    uint32_t free_at_start = 0;
};

TEST_F(ScreenTest, ArenaChargesAndGivesBackAndRefusesBeyondTheBudget) {
    EXPECT_EQ(far_free_bytes(), 400u * 1024u);
    void* a = far_alloc(36864);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(far_free_bytes(), 400u * 1024u - 36864u);
    EXPECT_EQ(far_alloc(400 * 1024), nullptr);  // more than is left
    far_free(a);
    far_free(a);        // a second free of the same block changes nothing
    far_free(nullptr);  // ignored
    EXPECT_EQ(far_free_bytes(), 400u * 1024u);
    far_set_budget(100);
    EXPECT_EQ(far_alloc(101), nullptr);
    void* b = far_alloc(100);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(far_free_bytes(), 0u);
    far_free(b);
}

TEST_F(ScreenTest, MemoryGaugeShowsFreeKilobytesAndMovesWithAllocations) {
    memory_gauge(screen);
    EXPECT_EQ(kit_headless_row(24).substr(73, 6), "(400k)");
    EXPECT_EQ(kit_headless_attr(73, 24), 0x17);
    void* p = far_alloc(58072);
    memory_gauge(screen);
    EXPECT_EQ(kit_headless_row(24).substr(73, 6), "(343k)");  // 351,528 bytes free
    far_free(p);
}

TEST_F(ScreenTest, SavedWindowOf58072BytesOpensAndClosingRestoresAndFrees) {
    ASSERT_EQ(saved_window_size(11, 5, 70, 20), 58072);
    ASSERT_EQ(saved_window_size(1, 1, 80, 25), 117936);
    std::string before = kit_headless_dump_attrs();
    int h = 0;
    open_saved_window(screen, 11, 5, 70, 20, 2 | 0x10, 0x17, " Copy Selected Files ", &h);
    ASSERT_GE(h, 1);
    EXPECT_EQ(far_free_bytes(), free_at_start - 58072);
    EXPECT_NE(kit_headless_row(4).find("Copy Selected Files"), std::string::npos);
    close_saved_window(h);
    EXPECT_EQ(far_free_bytes(), free_at_start);
    EXPECT_EQ(kit_headless_dump_attrs(), before);
    close_saved_window(h);  // again: frees nothing twice, restores nothing
    EXPECT_EQ(far_free_bytes(), free_at_start);
    EXPECT_EQ(kit_headless_dump_attrs(), before);
}

TEST_F(ScreenTest, SavedWindowWithoutMemorySaysSoAndLeavesAnInvalidHandle) {
    far_set_budget(400 * 1024 - free_at_start + 58071);  // one byte short
    kit_headless_push_key('k');
    kit_headless_push_text("ahead");
    int h = 9;
    open_saved_window(screen, 11, 5, 70, 20, 2, 0x17, "x", &h);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(kit_headless_row(0).substr(0, 13), "Out of memory");
    EXPECT_EQ(kit_headless_pending(), 0);  // the key and the keys typed ahead are gone
    close_saved_window(h);                 // harmless
    EXPECT_EQ(kit_print_at(h, 0, 0, 0, "x"), KIT_ERR_HANDLE);
}

TEST_F(ScreenTest, SavedWindowLargerThan64000BytesEndsTheProgramWith99) {
    EXPECT_EXIT(
        {
            // show what the user saw on the way out
            std::atexit([] { std::fputs(kit_headless_dump().c_str(), stderr); });
            kit_headless_push_key(KEY_ENTER);
            int h = 0;
            open_saved_window(screen, 1, 1, 80, 25, 2, 0x17, nullptr, &h);
        },
        ::testing::ExitedWithCode(EXIT_SAVE_TOO_BIG), "Wopen save too big \\(117936\\)");
}

TEST_F(ScreenTest, MessageBoxShowsTheTextAndUsesItsBufferOnlyWhileOpen) {
    std::string text(40, 'm');
    kit_headless_push_key(KEY_ENTER);
    std::string before = kit_headless_dump_attrs();
    message_box(text.c_str());
    EXPECT_EQ(kit_headless_dump_attrs(), before);
    EXPECT_EQ(far_free_bytes(), free_at_start);
    // 41 columns inside the frame, the text centred in it
    std::string seen;
    for (int r = 0; r < 25; ++r) {
        std::string row = kit_headless_seen_row(r);
        if (row.find(text) != std::string::npos) seen = row;
    }
    EXPECT_NE(seen.find("║" + text + " ║"), std::string::npos) << kit_headless_seen_dump();
}

TEST_F(ScreenTest, MessageBoxWithoutMemoryWritesToStandardOutput) {
    far_set_budget(400 * 1024 - free_at_start + 43 * 392 - 1);  // 16,855 bytes left
    testing::internal::CaptureStdout();
    message_box(std::string(40, 'q').c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(40, 'q') + "\n");
    far_set_budget(400 * 1024 - free_at_start + 43 * 392);  // exactly enough
    kit_headless_push_key(KEY_ENTER);
    testing::internal::CaptureStdout();
    message_box(std::string(40, 'q').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(kit_headless_pending(), 0);  // the box took the key
}

TEST_F(ScreenTest, MouseButtonWait) {
    screen.settings.mouse_status = 0;  // no mouse driver: 0 at once, whatever is held
    kit_headless_push_mouse_down(KIT_MOUSE_LEFT, 1, 1);
    EXPECT_EQ(mouse_button_wait(screen), 0);
    EXPECT_EQ(kit_headless_pending(), 1);
    kit_headless_clear_queue();

    screen.settings.mouse_status = -1;
    EXPECT_EQ(mouse_button_wait(screen), 0);  // nothing down
    // a left click whose press a screen loop has read; a key after it
    kit_headless_push_click(1, 1);
    kit_headless_push_key('z');
    EXPECT_EQ(kit_poll_key(), 0);
    EXPECT_EQ(mouse_button_wait(screen), KIT_MOUSE_LEFT);
    EXPECT_EQ(kit_poll_key(), 'z');
    // both held when the wait begins: 3, which the menus do not take as leave
    kit_headless_push_mouse_down(KIT_MOUSE_LEFT, 1, 1);
    kit_headless_push_mouse_down(KIT_MOUSE_RIGHT, 1, 1);
    kit_headless_push_mouse_up(KIT_MOUSE_LEFT, 1, 1);
    kit_headless_push_mouse_up(KIT_MOUSE_RIGHT, 1, 1);
    EXPECT_EQ(kit_poll_key(), 0);
    EXPECT_EQ(mouse_button_wait(screen), 3);
    EXPECT_EQ(kit_headless_pending(), 0);
    // a right click read by a screen loop
    kit_headless_push_click(3, 3, KIT_MOUSE_RIGHT);
    EXPECT_EQ(kit_poll_key(), 0);
    EXPECT_EQ(mouse_button_wait(screen), KIT_MOUSE_RIGHT);
    // a click nobody has read yet belongs to the next screen: not waited for
    kit_headless_push_click(3, 3);
    EXPECT_EQ(mouse_button_wait(screen), 0);
    EXPECT_EQ(kit_headless_pending(), 2);
}

TEST_F(ScreenTest, TwoClicksInARowReachTwoScreens) {
    // Two one-button screens clicked one after the other, each followed by
    // the button wait every screen does: the second click is not eaten by
    // the first screen's wait.
    screen.settings.mouse_status = -1;
    for (int i = 0; i < 2; ++i) kit_headless_push_click(10, 5);
    int presses = 0;
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(kit_begin_form(screen.background_window, 1, 1), KIT_OK);
        ASSERT_EQ(kit_add_hot_area(1, 8, 5, 6, 1), KIT_OK);
        int field = 0, activated = 0, key = 0;
        ASSERT_EQ(kit_run_form(&field, &activated, &key), KIT_OK);
        if (kit_is_click(key)) ++presses;
        EXPECT_EQ(mouse_button_wait(screen), KIT_MOUSE_LEFT) << pass;
        kit_end_form();
    }
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(kit_headless_pending(), 0);
}

TEST_F(ScreenTest, ScrollBarRowsAndGlyphs) {
    int thumb = -1, len = -1;
    draw_scroll_bar(screen.background_window, 80, 2, 20, 0x06, &thumb, &len);
    EXPECT_EQ(thumb, 0);
    EXPECT_EQ(len, 15);
    // column 80 of the window means interior column 79
    EXPECT_EQ(kit_headless_char(79, 2), 0x18);
    EXPECT_EQ(kit_headless_attr(79, 2), 0x60);  // inverse
    EXPECT_EQ(kit_headless_char(79, 3), 0xB2);
    EXPECT_EQ(kit_headless_attr(79, 3), 0x06);
    for (int r = 4; r <= 17; ++r) EXPECT_EQ(kit_headless_char(79, r), 0xB0) << r;
    EXPECT_EQ(kit_headless_char(79, 18), 0x19);
    EXPECT_EQ(kit_headless_attr(79, 18), 0x60);
    EXPECT_EQ(kit_headless_char(79, 19), 0xB1);  // untouched below
}

TEST_F(ScreenTest, FormattedPrintsAreCutAtTheirBuffer) {
    int log = 0;
    ASSERT_EQ(kit_open_window(1, 1, 80, 25, 0, 0x47, nullptr, &log), KIT_OK);
    std::string longer(300, 'L');
    ASSERT_EQ(kit_window_printf(log, "%s!", longer.c_str()), KIT_OK);
    // 239 characters: row 0 full (80), row 1 full, row 2 holds 79
    EXPECT_EQ(kit_headless_row(2).substr(0, 80), std::string(79, 'L') + " ");
    EXPECT_EQ(kit_headless_row(3).substr(0, 1), " ");
    ASSERT_EQ(kit_window_printf_at(log, 36, 10, 0x117, "%5d", 42), KIT_OK);
    EXPECT_EQ(kit_headless_row(10).substr(36, 5), "   42");
    EXPECT_EQ(kit_headless_attr(38, 10), 0x17);  // the attribute's low byte
    EXPECT_EQ(kit_window_printf_at(0, 0, 0, 7, "x"), KIT_ERR_HANDLE);
}

TEST_F(ScreenTest, FlushKeysWaitsForOneKeyAndDropsTheTypedAhead) {
    kit_headless_push_text("abc");
    flush_keys();
    EXPECT_EQ(kit_headless_pending(), 0);
    kit_headless_push_key('n');
    EXPECT_EQ(kit_poll_key(), 'n');
}

}  // namespace
