// Wildcat Install driven in a real terminal (a TerminalSession), for the
// end-to-end tests that run it on the sample disc.
#pragma once

#include <gtest/gtest.h>

#include "terminal_session.h"

// From the mapping screen of the sample disc: the first category (UTIL) to
// the first area, the next one to the third directory of the pick list
// (GAMES), then F10 and the questions answered YES (backup), NO (0 byte
// files), YES (overwrite). Returns when the hint box after the run shows.
inline void install_two_categories(TerminalSession& t) {
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_row(2, "C:\\WC\\FILES\\UTIL\\")) << t.error();
    t.send_keys({"Tab"});
    t.send_keys({"Down", "Down", "Enter"});
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_row(3, "C:\\WC\\FILES\\GAMES\\")) << t.error();
    t.send_keys({"F10"});
    ASSERT_TRUE(t.wait_for_text("Backup Wildcat ALLFILES.* ?")) << t.error();
    t.send_keys({"Enter"});  // YES
    ASSERT_TRUE(t.wait_for_text("Create 0 byte files?")) << t.error();
    t.send_keys({"Right", "Enter"});  // NO
    ASSERT_TRUE(t.wait_for_text("Overwrite existing files?")) << t.error();
    t.send_keys({"Enter"});  // YES
    ASSERT_TRUE(t.wait_for_text("After testing Wildcat, delete backups C:\\WC\\DATA\\ALLBACK.*", 60000))
        << t.error();
}
