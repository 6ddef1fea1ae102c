// Keyboard and mouse input, and what the headless script does when it runs dry.
#include "kit_test_util.h"

namespace {

using InputTest = KitTest;

TEST_F(InputTest, KeysComeInOrderAndPollingAnEmptyScriptSaysNoKeyThenEscape) {
    kit_headless_push_key(KEY_F10);
    kit_headless_push_text("a\r");
    EXPECT_EQ(kit_poll_key(), KEY_F10);
    EXPECT_EQ(kit_poll_key(), 'a');
    EXPECT_EQ(kit_poll_key(), KEY_ENTER);
    for (int i = 0; i < KIT_HEADLESS_IDLE_POLLS; ++i) ASSERT_EQ(kit_poll_key(), 0) << i;
    EXPECT_EQ(kit_poll_key(), KEY_ESC);
    EXPECT_EQ(kit_poll_key(), KEY_ESC);
    // a waiting read on an empty script gets Escape at once
    kit_headless_push_key('k');
    EXPECT_EQ(kit_wait_key(), 'k');
    EXPECT_EQ(kit_wait_key(), KEY_ESC);
}

TEST_F(InputTest, MousePositionIsInPixelsAndAQuickClickIsNeverLost) {
    EXPECT_EQ(kit_reset_mouse(), -1);
    kit_headless_push_mouse_move(79, 3);
    kit_headless_push_key('q');
    kit_headless_push_click(10, 4);  // pressed and released before anyone looks
    kit_headless_push_key('r');
    int b = -1, x = -1, y = -1;
    EXPECT_EQ(kit_poll_key(), 0);  // the move
    kit_get_mouse_state(&b, &x, &y);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(x, 632);  // column 79 in 8-pixel cells
    EXPECT_EQ(y, 24);
    EXPECT_EQ(kit_poll_key(), 'q');
    EXPECT_EQ(kit_poll_key(), 0);  // the press, read by the polling loop
    kit_get_mouse_state(&b, &x, &y);
    EXPECT_EQ(b, KIT_MOUSE_LEFT);
    EXPECT_EQ(x, 80);
    EXPECT_EQ(y, 32);
    kit_get_mouse_state(&b, &x, &y);
    EXPECT_EQ(b, 0);  // released
    EXPECT_EQ(kit_poll_key(), 'r');
    kit_set_mouse_pos(80, 40);
    kit_get_mouse_state(nullptr, &x, &y);
    EXPECT_EQ(y, 40);
}

TEST_F(InputTest, AMouseReadWithEveryButtonUpReadsNoInput) {
    // Neither a key typed ahead nor the next click is taken by a mouse read
    // when no button is down: they stay, in order, for the next reader.
    kit_headless_push_key('x');
    kit_headless_push_click(3, 3);
    int b = -1;
    for (int i = 0; i < 3; ++i) {
        kit_get_mouse_state(&b, nullptr, nullptr);
        EXPECT_EQ(b, 0);
    }
    EXPECT_EQ(kit_headless_pending(), 3);
    EXPECT_EQ(kit_poll_key(), 'x');
    EXPECT_EQ(kit_poll_key(), 0);  // the press
    kit_get_mouse_state(&b, nullptr, nullptr);
    EXPECT_EQ(b, KIT_MOUSE_LEFT);
}

TEST_F(InputTest, KeysReadWhileAButtonIsHeldAreKeptInOrderAlsoOverARestart) {
    kit_headless_push_mouse_down(KIT_MOUSE_LEFT, 5, 5);
    kit_headless_push_text("ab");
    kit_headless_push_mouse_up(KIT_MOUSE_LEFT, 5, 5);
    kit_headless_push_key('c');
    EXPECT_EQ(kit_poll_key(), 0);  // the press
    int b = -1;
    kit_get_mouse_state(&b, nullptr, nullptr);  // reads on past the keys to the release
    EXPECT_EQ(b, KIT_MOUSE_LEFT);
    kit_get_mouse_state(&b, nullptr, nullptr);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(kit_headless_pending(), 1);  // 'c' was not read
    // leaving full-screen mode and starting again (a DOS shell) keeps them
    EXPECT_EQ(kit_restore_video(3), KIT_OK);
    ASSERT_EQ(kit_init(), KIT_OK);
    EXPECT_EQ(kit_wait_key(), 'a');
    EXPECT_EQ(kit_wait_key(), 'b');
    EXPECT_EQ(kit_wait_key(), 'c');
}

TEST_F(InputTest, ButtonsLeftDownByTheScriptAreReleasedWhenItRunsDry) {
    kit_headless_push_mouse_down(KIT_MOUSE_LEFT, 5, 5);
    kit_headless_push_mouse_down(KIT_MOUSE_RIGHT, 5, 5);
    int b = 0;
    EXPECT_EQ(kit_poll_key(), 0);  // the left press
    kit_get_mouse_state(&b, nullptr, nullptr);
    EXPECT_EQ(b, 3);  // both held
    kit_get_mouse_state(&b, nullptr, nullptr);
    EXPECT_EQ(b, KIT_MOUSE_RIGHT);  // one change a read: the left one goes up first
    kit_get_mouse_state(&b, nullptr, nullptr);
    EXPECT_EQ(b, 0);
}

TEST_F(InputTest, NoMouseIsReported) {
    kit_headless_select();
    kit_headless_set_mouse(0);
    ASSERT_EQ(kit_init(), KIT_OK);
    EXPECT_EQ(kit_reset_mouse(), 0);
}

TEST(InputDeathTest, AScreenLoopThatIgnoresEscapeAbortsTheTestInsteadOfHanging) {
    EXPECT_DEATH(
        {
            kit_headless_select();
            kit_init();
            while (kit_wait_key() != 'x') {
            }
        },
        "input script ran dry");
}

}  // namespace
