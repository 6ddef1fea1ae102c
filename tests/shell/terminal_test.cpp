// bmc in a real terminal (tmux): how it starts on a terminal it cannot use,
// and what it leaves behind when a signal or a vanished terminal ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "terminal_session.h"

namespace {

TEST(ProgramTerminal, ATerminalWithoutCursorAddressingIsRefusedWithExit99) {
    TerminalSession t;
    TerminalSession::Options options;
    options.cwd = BMC_DISC_DIR;
    options.env = {"TERM=dumb"};  // after the session's own TERM
    ASSERT_TRUE(t.start({BMC_PATH}, options)) << t.error();
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.error();
    EXPECT_EQ(status, 99);
    ASSERT_TRUE(t.wait_for_text("TERM must name")) << t.error();
    EXPECT_NE(t.screen().find("TERM=xterm-256color"), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("ORV"), std::string::npos) << t.screen();
}

}  // namespace
