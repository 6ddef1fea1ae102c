// Work in progress reaches the backend while it runs, a few frames a second,
// without a wait for input: the kit's clock is the test's.
#include <cstdio>

#include "kit_test_util.h"

namespace {

int64_t fake_now = 0;
int64_t fake_clock() {
    return fake_now;
}

class ProgressTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        fake_now = 100000;
        kit_headless_set_clock(fake_clock);
        kit_wait_key();  // a wait for input (the script is empty: Escape) presents
        base = kit_headless_presents();
    }
    long base = 0;
};

TEST_F(ProgressTest, APrintingLoopIsShownAFewFramesASecondWithoutAWaitForInput) {
    // A search counting 9,000 records, 1 ms a record: 9 seconds of work.
    int h = open(20, 10, 60, 12, 1, 0x17);
    for (int n = 1; n <= 9000; ++n) {
        char line[40];
        std::snprintf(line, sizeof line, "Scaning %d of %d", n, 9000);
        kit_print_at(h, 1, 0, 0, line);
        fake_now += 1;
    }
    const long frames = kit_headless_presents() - base;
    EXPECT_GE(frames, 9000 / KIT_PRESENT_INTERVAL_MS - 1);
    EXPECT_LE(frames, 9000 / KIT_PRESENT_INTERVAL_MS + 1);
    // what was shown last is the count of a moment ago
    const std::string shown = kit_headless_shown_row(10);
    int count = 0;
    ASSERT_EQ(std::sscanf(shown.substr(shown.find("Scaning")).c_str(), "Scaning %d of", &count), 1)
        << shown;
    EXPECT_GT(count, 9000 - KIT_PRESENT_INTERVAL_MS - 1);
}

TEST_F(ProgressTest, PrintsInQuickSuccessionAreOneFrameAndNothingUnchangedIsSent) {
    int h = open(1, 1, 80, 25);
    for (int i = 0; i < 100; ++i) kit_print_at(h, 0, 0, 0, i % 2 ? "odd " : "even");
    EXPECT_EQ(kit_headless_presents() - base, 1);  // the first print, then too soon
    // Opening, filling and closing windows wait for a print (or a wait).
    fake_now += KIT_PRESENT_INTERVAL_MS;
    int other = open(10, 10, 20, 12, 1, 0x70);
    kit_fill_area(other, 0, 0, 8, 0, 'x', 0);
    EXPECT_EQ(kit_headless_presents() - base, 1);
    EXPECT_EQ(kit_headless_shown_row(0).substr(0, 4), "even");
    // Unchanged drawing is no change: nothing to present however late.
    fake_now += 10 * KIT_PRESENT_INTERVAL_MS;
    kit_print_at(h, 0, 0, 0, "odd ");
    kit_update_screen();
    const long after = kit_headless_presents();
    kit_print_at(h, 0, 0, 0, "odd ");
    fake_now += 10 * KIT_PRESENT_INTERVAL_MS;
    kit_print_at(h, 0, 0, 0, "odd ");
    kit_show_progress();
    kit_update_screen();
    EXPECT_EQ(kit_headless_presents(), after);
}

TEST_F(ProgressTest, WorkThatDrawsNothingForLongShowsItsLastPrintWhenItAsks) {
    // A small file copied, then " Copying BIG.ZIP" printed 50 ms later (too
    // soon for a frame of its own), then a long copy that prints nothing.
    static char save[64];
    int h = 0;
    ASSERT_EQ(kit_open_window_saved(10, 10, 70, 12, 1, 0x17, nullptr, save, &h), KIT_OK);
    kit_print_at(h, 1, 0, 0, " Copying SMALL.ZIP");  // the first print after the key: at once
    EXPECT_NE(kit_headless_shown_row(10).find(" Copying SMALL.ZIP"), std::string::npos);
    fake_now += 50;
    kit_print_at(h, 1, 0, 0, " Copying BIG.ZIP  ");
    EXPECT_EQ(kit_headless_shown_row(10).find("BIG"), std::string::npos);
    kit_show_progress();  // still too soon
    EXPECT_EQ(kit_headless_shown_row(10).find("BIG"), std::string::npos);
    fake_now += KIT_PRESENT_INTERVAL_MS;
    kit_show_progress();  // a block later
    EXPECT_NE(kit_headless_shown_row(10).find(" Copying BIG.ZIP"), std::string::npos);
    // before a child program runs: at once
    kit_print_at(h, 1, 0, 0, " Unzipping BIG.ZIP");
    kit_update_screen();
    EXPECT_NE(kit_headless_shown_row(10).find(" Unzipping BIG.ZIP"), std::string::npos);
    // a saved window closed while work runs is gone from the screen shown
    kit_close_window(h);
    kit_update_screen();
    EXPECT_EQ(kit_headless_shown_row(10).find("Unzipping"), std::string::npos);
}

}  // namespace
