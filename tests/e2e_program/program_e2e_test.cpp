// bmc as a person uses it, in a real terminal: the title screen, the notice,
// the main menu, a document, and the way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_command.h"
#include "sample_disc.h"
#include "temp_dir.h"
#include "terminal_session.h"

namespace {

// The document's lines as the viewer shows them (line ends removed).
std::vector<std::string> document_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

// Starts bmc from the disc's root, with drive C in drive_c, through a shell
// script ($0 is bmc) that notes the terminal's modes and prints BEFORE, then
// starts the program when told to (so that the line before it is on the
// screen by then).
void start_noting_modes(TerminalSession& t, const std::string& script,
                        const std::filesystem::path& drive_c) {
    std::filesystem::create_directories(drive_c);
    TerminalSession::Options options;
    options.cwd = BMC_DISC_DIR;
    options.env = {"BMC_DRIVES=C=" + drive_c.string()};
    ASSERT_TRUE(t.start({"/bin/sh", "-c", script, BMC_PATH}, options)) << t.error();
    ASSERT_TRUE(t.wait_for_text("BEFORE")) << t.error();
    t.send_keys({"Enter"});
}

TEST(ProgramInATerminal, TitleNoticeMenuDocumentAndQuit) {
    ASSERT_TRUE(sample_disc_built(BMC_DISC_DIR));
    const TempDir drive("bmc_e2e_c");
    const std::filesystem::path drive_c = drive.path();

    // The shell notes the terminal's modes before and after the program.
    const std::string script =
        "before=$(stty -g); echo BEFORE; read go; \"$0\"; rc=$?; "
        "if [ \"$(stty -g)\" = \"$before\" ]; then t=same; else t=changed; fi; "
        "echo \"AFTER rc=$rc tty=$t\"; exit $rc";
    TerminalSession t;
    start_noting_modes(t, script, drive_c);
    if (::testing::Test::HasFatalFailure()) return;

    // Title screen and the notice box.
    ASSERT_TRUE(t.wait_for_text("The Lantern BBS (tm)")) << t.error();
    // The rest of a screen may still be on its way through the terminal.
    EXPECT_TRUE(t.wait_for_text("ORV")) << t.error();
    EXPECT_TRUE(t.wait_for_text("Tamarack Code Works")) << t.error();
    ASSERT_TRUE(t.wait_for_text("A substantial effort has been made")) << t.error();
    EXPECT_TRUE(t.wait_for_text("Ashgrove & Partners.")) << t.error();
    EXPECT_TRUE(t.wait_for_row(20, "OK")) << t.error();

    // The main menu.
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
    EXPECT_EQ(t.screen().find("A substantial effort"), std::string::npos);
    for (const char* item :
         {"Information", "File Listings", "Registration Form", "Search & Copy Files",
          "Wildcat Install", "Shell To Dos", "Quit To Dos"}) {
        EXPECT_TRUE(t.wait_for_text(item)) << t.error();
    }

    // "How to use this program" from the Information menu.
    t.send_keys({"I"});
    ASSERT_TRUE(t.wait_for_text("Information Menu")) << t.error();
    t.send_keys({"H"});
    ASSERT_TRUE(t.wait_for_text("INSTALLATION")) << t.error();
    const std::vector<std::string> doc =
        document_lines(std::string(BMC_DISC_DIR) + "/install/INSTALL.DOC");
    ASSERT_GT(doc.size(), 16u);
    EXPECT_TRUE(t.wait_for_row(7, trimmed(doc[0]))) << t.error();

    // One page down: 16 rows a page, never past the last full page.
    t.send_keys({"NPage"});
    const size_t top = std::min<size_t>(16, doc.size() - 16);
    EXPECT_TRUE(t.wait_for_row(7, trimmed(doc[top]))) << t.error();
    EXPECT_TRUE(t.wait_for_gone(trimmed(doc[0]))) << t.error();

    // Leave the document: the title screen again, and the next key in the
    // main menu brings the Information menu back.
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_gone("INSTALLATION")) << t.error();
    ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("Information Menu")) << t.error();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_gone("Information Menu")) << t.error();

    // Escape in the main menu quits at once.
    t.send_keys({"Escape"});
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.error();
    EXPECT_EQ(status, 0);
    // The terminal as it was: its modes, the program's screen gone and the
    // lines from before it back.
    ASSERT_TRUE(t.wait_for_text("AFTER rc=0 tty=same")) << t.error();
    const std::string screen = t.screen();
    EXPECT_EQ(screen.find("Main Menu"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("ORV"), std::string::npos) << screen;
    const std::string all = t.screen_and_history();
    EXPECT_LT(all.find("BEFORE"), all.find("AFTER rc=0")) << all;
}

// BMC_VIDEO names the display the program sees: "cga" a colour display,
// "mono" a monochrome one (the kit's monochrome mapping: greys only).
TEST(ProgramInATerminal, BmcVideoNamesAColourOrAMonochromeDisplay) {
    const TempDir drive("bmc_e2e_v");
    const std::filesystem::path drive_c = drive.path();
    std::filesystem::create_directories(drive_c);
    // SGR colour parameters other than black, white and the default
    auto colours = [](const std::string& s) {
        int n = 0;
        for (const char* code : {"[31m", "[32m", "[33m", "[34m", "[35m", "[36m", "[41m", "[42m",
                                 "[43m", "[44m", "[45m", "[46m", ";31m", ";34m", ";41m", ";44m",
                                 ";31;", ";34;", ";41;", ";44;", "[41;", "[44;", "[31;", "[34;"})
            for (size_t at = s.find(code); at != std::string::npos; at = s.find(code, at + 1)) ++n;
        return n;
    };
    for (const char* video : {"cga", "mono"}) {
        SCOPED_TRACE(video);
        TerminalSession t;
        TerminalSession::Options options;
        options.cwd = BMC_DISC_DIR;
        options.env = {"BMC_DRIVES=C=" + drive_c.string(), std::string("BMC_VIDEO=") + video};
        ASSERT_TRUE(t.start({BMC_PATH}, options)) << t.error();
        ASSERT_TRUE(t.wait_for_text("Ashgrove & Partners.")) << t.error();
        ASSERT_TRUE(t.wait_for_text("Tamarack Code Works")) << t.error();
        const std::string screen = t.screen_with_attributes();
        if (std::string(video) == "cga")
            EXPECT_GT(colours(screen), 0) << screen;
        else
            EXPECT_EQ(colours(screen), 0) << screen;
        t.send_keys({"Enter"});
        ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
        t.send_keys({"Escape"});
        int status = -1;
        ASSERT_TRUE(t.wait_exit(&status)) << t.error();
        EXPECT_EQ(status, 0);
    }
}

TEST(ProgramInATerminal, InterruptAndQuitRestoreTheTerminal) {
    // The terminal's signal keys end the program by their signal, with the
    // terminal as it was found (its modes, the normal screen, no mouse
    // reporting, the cursor shown) and the run's working directory on drive
    // C removed.
    ASSERT_TRUE(sample_disc_built(BMC_DISC_DIR));
    struct Case {
        const char* key;
        const char* after;
    };
    const Case cases[] = {{"C-c", "AFTER rc=130 tty=same"}, {"C-\\", "AFTER rc=131 tty=same"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const TempDir drive("bmc_e2e_c2");
        const std::filesystem::path drive_c = drive.path();
        // The shell only notes the signals (handlers, which the program does
        // not inherit) and carries on after the program has ended; no core
        // file is written into the disc.
        const std::string script =
            "trap 'echo INT' INT; trap 'echo QUIT' QUIT; ulimit -c 0; before=$(stty -g); "
            "echo BEFORE; read go; \"$0\"; rc=$?; "
            "if [ \"$(stty -g)\" = \"$before\" ]; then t=same; else t=changed; fi; "
            "echo \"AFTER rc=$rc tty=$t\"";
        TerminalSession t;
        start_noting_modes(t, script, drive_c);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(t.wait_for_text("The Lantern BBS (tm)")) << t.error();
        t.send_keys({c.key});
        ASSERT_TRUE(t.wait_for_text(c.after)) << t.error();
        EXPECT_EQ(t.screen().find("ORV"), std::string::npos) << t.screen();
        std::string flags;
        ASSERT_TRUE(t.tmux(
            {"display-message", "-p", "#{alternate_on} #{mouse_any_flag} #{cursor_flag}"}, &flags));
        EXPECT_EQ(flags.substr(0, 5), "0 0 1") << flags;
        for (const auto& e : std::filesystem::directory_iterator(drive_c))
            ADD_FAILURE() << "left on drive C: " << e.path();
    }
}

TEST(ProgramInATerminal, SuspendAndResumeDrawTheScreenAgain) {
    // Ctrl-Z stops the program and gives the shell the terminal as it was
    // found (its modes as before the program); fg brings the program back
    // with its whole screen at once (no key needed), and it goes on working.
    ASSERT_TRUE(sample_disc_built(BMC_DISC_DIR));
    const TempDir drive("bmc_e2e_c3");
    const std::filesystem::path drive_c = drive.path();
    std::filesystem::create_directories(drive_c);
    // A shell with job control, as at a prompt: the program runs as its own
    // job, Ctrl-Z stops it and fg continues it.
    const std::string script =
        "set -m; before=$(stty -g); \"$0\"; rc=$?; "
        "if [ \"$(stty -g)\" = \"$before\" ]; then t=same; else t=changed; fi; "
        "echo \"STOPPED rc=$rc tty=$t\"; read go; fg; echo \"AFTER rc=$?\"";
    TerminalSession::Options options;
    options.cwd = BMC_DISC_DIR;
    options.env = {"BMC_DRIVES=C=" + drive_c.string()};
    TerminalSession t;
    ASSERT_TRUE(t.start({"/bin/bash", "-c", script, BMC_PATH}, options)) << t.error();
    ASSERT_TRUE(t.wait_for_row(20, "OK")) << t.error();
    t.send_keys({"Enter"});
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    t.send_keys({"C-z"});
    ASSERT_TRUE(t.wait_for_text("STOPPED rc=148 tty=same")) << t.error();
    EXPECT_EQ(t.screen().find("Quit To Dos"), std::string::npos) << t.screen();
    t.send_keys({"Enter"});  // fg
    ASSERT_TRUE(t.wait_for_text("Quit To Dos")) << t.error();
    for (const char* text : {"The Lantern BBS (tm)", "Main Menu", "Registration Form",
                             "Copyright (c) 1995 Tamarack Code Works."})
        EXPECT_TRUE(t.wait_for_text(text)) << t.error();
    t.send_keys({"r"});  // the program goes on
    ASSERT_TRUE(t.wait_for_text("City,State Zip")) << t.error();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_gone("City,State Zip")) << t.error();
    t.send_keys({"Escape"});
    ASSERT_TRUE(t.wait_for_text("AFTER rc=0")) << t.error();
}

const char* const NO_TERMINAL_MESSAGE =
    "bmc needs a terminal: standard input and output must be one, and TERM must name\n"
    "a terminal type known here (for example TERM=xterm-256color).\n";

TEST(ProgramWithoutATerminal, SaysSoAndExits99) {
    ASSERT_TRUE(sample_disc_built(BMC_DISC_DIR));
    // Standard input and output are not a terminal: nothing to draw on.
    const std::string command =
        std::string("cd '") + BMC_DISC_DIR + "' && '" + BMC_PATH + "' </dev/null";
    std::string out;
    EXPECT_EQ(run_command(command, &out), 99);
    EXPECT_EQ(out, NO_TERMINAL_MESSAGE);
}

TEST(ProgramWithoutATerminal, UnknownTerminalTypeSaysSoAndExits99) {
    ASSERT_TRUE(sample_disc_built(BMC_DISC_DIR));
    // A terminal, but TERM names no type the terminal library knows: the
    // message must not leave the user looking at standard input and output.
    // The terminal library keeps the screen record of a failed start (a leak
    // the sanitizer build would report, changing the exit status): only that
    // one is suppressed.
    const TempDir dir("bmc_e2e_lsan");
    const std::filesystem::path suppressions = dir / "suppressions";
    std::ofstream(suppressions) << "leak:new_prescr\n";
    TerminalSession t;
    TerminalSession::Options options;
    options.cwd = BMC_DISC_DIR;
    options.env = {"TERM=no-such-terminal-type",  // after the session's own TERM
                   "LSAN_OPTIONS=suppressions=" + suppressions.string()};
    ASSERT_TRUE(t.start({BMC_PATH}, options)) << t.error();
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.error();
    EXPECT_EQ(status, 99);
    ASSERT_TRUE(t.wait_for_text("TERM must name")) << t.error();
    EXPECT_NE(t.screen().find("a terminal type known here"), std::string::npos) << t.screen();
}

}  // namespace
