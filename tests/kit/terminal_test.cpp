// The kit in a real terminal emulator: the demo program run under tmux, seen
// and driven as a person would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "terminal_session.h"

namespace {

// The terminal modes a full-screen program may change, as tmux reports
// them for the pane: all of them off again (the cursor visible) once the
// program has left the terminal as it found it.
std::string pane_modes(TerminalSession& t) {
    std::string out;
    t.tmux({"display-message", "-p", "-t", "t",
            "alternate=#{alternate_on} keypad=#{keypad_flag} cursor_keys=#{keypad_cursor_flag} "
            "cursor=#{cursor_flag} mouse=#{mouse_standard_flag}#{mouse_button_flag}"
            "#{mouse_any_flag}#{mouse_sgr_flag}"},
           &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}
const char* const RESTORED_MODES = "alternate=0 keypad=0 cursor_keys=0 cursor=1 mouse=0000";

class DemoInTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(t.start({KIT_DEMO_PATH})) << t.error();
        ASSERT_TRUE(t.wait_for_text("Demo Menu")) << t.error();
        ASSERT_TRUE(t.wait_for_text("Ready")) << t.error();
    }
    TerminalSession t;
};

TEST_F(DemoInTerminal, GlyphsFramesAndColoursAreDrawnAsCodePage437) {
    std::string row1 = t.row(1);
    // the face, the escape arrow, the check mark, the shades, a double frame
    EXPECT_NE(row1.find("☺ ← √ ░▒▓ ╔═╗"), std::string::npos) << row1;
    std::string menu_top = t.row(7);
    EXPECT_NE(menu_top.find("Demo Menu"), std::string::npos) << t.screen();
    EXPECT_NE(menu_top.find("╔"), std::string::npos) << t.screen();
    // The status line is white on blue (PC attribute 0x17): SGR 37 / 44.
    std::string attrs = t.screen_with_attributes();
    EXPECT_NE(attrs.find("44m"), std::string::npos) << attrs;
}

TEST_F(DemoInTerminal, MenuByKeysFormAndDialog) {
    // F10 in the menu is decoded and reported as its PC key code.
    ASSERT_TRUE(t.send_keys({"F10"}));
    ASSERT_TRUE(t.wait_for_text("Key 4400")) << t.error();
    // Down to Dialog, Enter: the dialog; Right then Enter answers NO.
    ASSERT_TRUE(t.send_keys({"Down", "Enter"}));
    ASSERT_TRUE(t.wait_for_text("Create Path C:\\GAMES?")) << t.error();
    ASSERT_TRUE(t.send_keys({"Right", "Enter"}));
    ASSERT_TRUE(t.wait_for_text("Dialog: 2")) << t.error();
    // The hot key F opens the form: type a name, Tab to the check box and
    // tick it, Tab twice to Decending and choose it, F10 confirms.
    ASSERT_TRUE(t.send_keys({"f"}));
    ASSERT_TRUE(t.wait_for_text("Demo Form")) << t.error();
    ASSERT_TRUE(t.send_text("Ada"));
    ASSERT_TRUE(t.send_keys({"Tab", "Space", "Tab", "Tab", "Space", "F10"}));
    ASSERT_TRUE(t.wait_for_text("Form: [Ada                 ] check=1 radio=2 button=5"))
        << t.error();
    // The form's saved window is gone again, the menu is back.
    EXPECT_EQ(t.screen().find("Demo Form"), std::string::npos);
}

TEST_F(DemoInTerminal, MouseClickChoosesAMenuItemAndPressesAButton) {
    // The menu's frame corner is at screen column 30, row 8 (1-based): the
    // item "Dialog" is on 0-based row 9 (8 + 1 for the first item).
    ASSERT_TRUE(t.click(33, 9));
    ASSERT_TRUE(t.wait_for_text("Create Path")) << t.error();
    int col = -1, row = -1;
    std::string s = t.screen();
    // click on " YES "
    size_t line_start = 0;
    for (int r = 0; r < 25; ++r) {
        size_t end = s.find('\n', line_start);
        std::string line = s.substr(line_start, end - line_start);
        size_t at = line.find(" YES ");
        if (at != std::string::npos) {
            row = r;
            // columns count characters, and the line may hold multi-byte glyphs
            col = 0;
            for (size_t i = 0; i < at; ++i)
                if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++col;
            break;
        }
        line_start = end + 1;
    }
    ASSERT_GE(row, 0) << s;
    ASSERT_TRUE(t.click(col + 2, row));
    ASSERT_TRUE(t.wait_for_text("Dialog: 1")) << t.error();
}

TEST_F(DemoInTerminal, EscapeEndsAndTheTerminalIsRestored) {
    ASSERT_TRUE(t.send_keys({"Escape"}));
    int status = -1;
    ASSERT_TRUE(t.wait_exit(&status)) << t.error();
    EXPECT_EQ(status, 0);
    // Full-screen mode was left: the demo's farewell went to the normal
    // screen (the terminal may have scrolled it up) and the menu is gone.
    std::string s = t.screen_and_history();
    EXPECT_NE(s.find("kit_demo: bye"), std::string::npos) << s;
    EXPECT_EQ(s.find("Demo Menu"), std::string::npos) << s;
    EXPECT_EQ(pane_modes(t), RESTORED_MODES);
}

TEST(TerminalSignals, SignalsEndTheProgramAndRestoreTheTerminal) {
    struct Case {
        int sig;
        bool by_key;  // Ctrl-C typed in the terminal, else kill()
    } cases[] = {{SIGINT, true}, {SIGTERM, false}, {SIGHUP, false}};
    for (const Case& c : cases) {
        TerminalSession t;
        ASSERT_TRUE(t.start({KIT_DEMO_PATH})) << t.error();
        ASSERT_TRUE(t.wait_for_text("Demo Menu")) << t.error();
        if (c.by_key) {
            ASSERT_TRUE(t.send_keys({"C-c"}));
        } else {
            int pid = t.program_pid();
            ASSERT_GT(pid, 0) << t.error();
            ASSERT_EQ(kill(pid, c.sig), 0);
        }
        int status = -1;
        ASSERT_TRUE(t.wait_exit(&status)) << t.error();
        EXPECT_EQ(status, 128 + c.sig);
        // the full-screen picture is gone: the alternate screen was left
        EXPECT_EQ(t.screen().find("Demo Menu"), std::string::npos) << c.sig << "\n" << t.screen();
        // keypad transmit, mouse reporting and the hidden cursor are undone too
        EXPECT_EQ(pane_modes(t), RESTORED_MODES) << c.sig;
    }
}

}  // namespace

namespace {

TEST(TerminalRestart, LeavingFullScreenAndStartingTheKitAgainAsAroundADosShell) {
    TerminalSession t;
    ASSERT_TRUE(t.start({KIT_DEMO_PATH})) << t.error();
    ASSERT_TRUE(t.wait_for_text("Demo Menu")) << t.error();
    ASSERT_TRUE(t.send_keys({"p"}));
    ASSERT_TRUE(t.wait_for_text("Paused: press Enter")) << t.error();
    EXPECT_EQ(t.screen().find("Demo Menu"), std::string::npos) << t.screen();
    // the terminal is in its normal mode: typed text is echoed by it
    ASSERT_TRUE(t.send_text("typed"));
    ASSERT_TRUE(t.wait_for_text("typed")) << t.error();
    ASSERT_TRUE(t.send_keys({"Enter"}));
    ASSERT_TRUE(t.wait_for_text("Back")) << t.error();
    ASSERT_TRUE(t.wait_for_text("Demo Menu")) << t.error();
    // keys and the mouse work again
    ASSERT_TRUE(t.send_keys({"F10"}));
    ASSERT_TRUE(t.wait_for_text("Key 4400")) << t.error();
    ASSERT_TRUE(t.click(33, 9));  // Dialog
    ASSERT_TRUE(t.wait_for_text("Create Path")) << t.error();
}

TEST(TerminalRestart, KeysTypedAheadOfLeavingFullScreenReachTheNextReader) {
    // "p" and the line after it arrive together: the demo's button wait after
    // the menu must not take the "a" (as DOS, the command interpreter started
    // next gets every key typed ahead).
    TerminalSession t;
    ASSERT_TRUE(t.start({KIT_DEMO_PATH})) << t.error();
    ASSERT_TRUE(t.wait_for_text("Demo Menu")) << t.error();
    ASSERT_TRUE(t.send_text("pahead"));
    ASSERT_TRUE(t.wait_for_text("Paused: press Enter")) << t.error();
    ASSERT_TRUE(t.send_keys({"Enter"}));
    ASSERT_TRUE(t.wait_for_text("Back [")) << t.error();
    EXPECT_NE(t.screen().find("Back [ahead]"), std::string::npos) << t.screen();
}

TEST(TerminalKeys, ABrokenCharacterCostsOnlyItselfAndWholeOnesAreTyped) {
    TerminalSession t;
    ASSERT_TRUE(t.start({KIT_DEMO_PATH})) << t.error();
    ASSERT_TRUE(t.wait_for_text("Demo Menu")) << t.error();
    // a UTF-8 lead byte with no rest, then Escape: the dialog takes the Escape
    ASSERT_TRUE(t.send_keys({"d"}));
    ASSERT_TRUE(t.wait_for_text("Create Path")) << t.error();
    ASSERT_TRUE(t.send_bytes("\xC3"));
    ASSERT_TRUE(t.send_keys({"Escape"}));
    ASSERT_TRUE(t.wait_for_text("Dialog: 2")) << t.error();
    // whole characters and stray bytes into the form's name field
    ASSERT_TRUE(t.send_keys({"f"}));
    ASSERT_TRUE(t.wait_for_text("Demo Form")) << t.error();
    ASSERT_TRUE(
        t.send_bytes("\xC3\xA9\x80t\xE2\x96\x91\xFF"
                     "e"));
    ASSERT_TRUE(t.send_keys({"F10"}));
    ASSERT_TRUE(t.wait_for_text("Form: [")) << t.error();
    EXPECT_NE(t.screen().find("Form: [\xC3\xA9t\xE2\x96\x91"
                              "e  "),
              std::string::npos)
        << t.screen();
}

TEST(TerminalLocale, GlyphsAreDrawnEvenWhenTheUserLocaleIsNotUtf8) {
    TerminalSession t;
    TerminalSession::Options o;
    o.env = {"LANG=C", "LC_ALL="};
    ASSERT_TRUE(t.start({KIT_DEMO_PATH}, o)) << t.error();
    ASSERT_TRUE(t.wait_for_text("Demo Menu")) << t.error();
    EXPECT_NE(t.row(1).find("☺ ← √ ░▒▓ ╔═╗"), std::string::npos) << t.screen();
}

TEST(TerminalSize, ASmallerTerminalSaysHowLargeItMustBeAndTheScreenComesBack) {
    TerminalSession t;
    TerminalSession::Options o;
    o.cols = 100;
    o.rows = 30;
    ASSERT_TRUE(t.start({KIT_DEMO_PATH}, o)) << t.error();
    // larger: the 80x25 screen at the top left, nothing beyond it
    ASSERT_TRUE(t.wait_for_text("Demo Menu")) << t.error();
    EXPECT_NE(t.row(24).find("Ready"), std::string::npos) << t.screen();
    EXPECT_EQ(t.row(25).find_first_not_of(' '), std::string::npos) << t.screen();
    ASSERT_TRUE(t.resize(60, 20)) << t.error();
    ASSERT_TRUE(t.wait_for_text("must be at least 80x25")) << t.error();
    // keys typed under the notice act on nothing the user cannot see: two
    // Escapes would end the demo from its menu
    ASSERT_TRUE(t.send_keys({"F10", "Escape", "Escape", "q"}));
    ASSERT_TRUE(t.send_bytes("\033[<0;5;5M\033[<0;5;5m"));
    ASSERT_TRUE(t.resize(80, 25)) << t.error();
    // the screen comes back by itself once the terminal is large enough
    ASSERT_TRUE(t.wait_for_text("Demo Menu")) << t.error();
    EXPECT_EQ(t.screen().find("must be at least"), std::string::npos) << t.screen();
    EXPECT_TRUE(t.running());
    EXPECT_EQ(t.screen().find("Key 4400"), std::string::npos) << t.screen();
    // and keys work again
    ASSERT_TRUE(t.send_keys({"F10"}));
    ASSERT_TRUE(t.wait_for_text("Key 4400")) << t.error();
}

TEST(TerminalExit, WithoutAnAlternateScreenTheProgramsScreenIsClearedOnTheWayOut) {
    // vt100 and the Linux console have no alternate screen to leave: the
    // demo's last screen would stay in the terminal. It is cleared, by a
    // normal end and by a signal.
    for (const char* type : {"vt100", "linux"}) {
        for (bool by_signal : {false, true}) {
            TerminalSession t;
            TerminalSession::Options o;
            o.term = type;
            ASSERT_TRUE(t.start({KIT_DEMO_PATH}, o)) << t.error();
            ASSERT_TRUE(t.wait_for_text("Ready")) << type << ": " << t.error();
            if (by_signal) {
                ASSERT_EQ(kill(t.program_pid(), SIGTERM), 0);
            } else {
                ASSERT_TRUE(t.send_keys({"Escape"}));
            }
            int status = -1;
            ASSERT_TRUE(t.wait_exit(&status)) << type << ": " << t.error();
            const std::string s = t.screen();
            EXPECT_EQ(s.find("Demo Menu"), std::string::npos) << type << by_signal << "\n" << s;
            EXPECT_EQ(s.find("Ready"), std::string::npos) << type << by_signal << "\n" << s;
            EXPECT_EQ(s.find("$<"), std::string::npos) << type << ": padding written as text";
            if (!by_signal) {
                EXPECT_NE(s.find("kit_demo: bye"), std::string::npos) << type << "\n" << s;
            }
        }
    }
}

TEST(TerminalUpdates, OnlyChangedCellsAreSent) {
    TerminalSession t;
    ASSERT_TRUE(t.start({KIT_DEMO_PATH})) << t.error();
    ASSERT_TRUE(t.wait_for_text("Ready")) << t.error();
    std::string out_file = "/tmp/kit-updates-" + std::to_string(getpid()) + ".out";
    // The bytes go to a file of another name, renamed when the pipe has
    // ended: the file is there only once it holds all of them.
    ASSERT_TRUE(t.tmux({"pipe-pane", "-t", "t", "-o",
                        "cat > " + out_file + ".part && mv " + out_file + ".part " + out_file}));
    // F10 in the menu changes a few cells of the status line only
    ASSERT_TRUE(t.send_keys({"F10"}));
    ASSERT_TRUE(t.wait_for_text("Key 4400")) << t.error();
    ASSERT_TRUE(t.tmux({"pipe-pane", "-t", "t"}));  // stop piping
    FILE* f = nullptr;
    for (int waited = 0; !f && waited < 20000; waited += 20) {
        f = std::fopen(out_file.c_str(), "rb");
        if (!f) usleep(20000);
    }
    ASSERT_NE(f, nullptr) << "the piped bytes never came";
    std::fseek(f, 0, SEEK_END);
    long bytes = std::ftell(f);
    std::fclose(f);
    std::remove(out_file.c_str());
    // a full repaint of 2000 cells with multi-byte glyphs is well over 5000 bytes
    EXPECT_GT(bytes, 0);
    EXPECT_LT(bytes, 400) << "bytes sent for a one-line change";
}

}  // namespace

namespace {

// The session id of a running process; -1 when it has ended (gone, or a
// zombie nobody has reaped yet).
int session_of(int pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char line[1024] = {0};
    bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* close = got ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    int ppid = 0, pgrp = 0, sid = -1;
    if (!close || std::sscanf(close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &sid) != 4)
        return -1;
    return state == 'Z' ? -1 : sid;
}

// Whether a process is still running after up to wait_ms.
bool still_running(int pid, int wait_ms) {
    for (int waited = 0; session_of(pid) >= 0; waited += 20) {
        if (waited >= wait_ms) return true;
        usleep(20000);
    }
    return false;
}

// The running processes of session sid, after waiting up to wait_ms for
// there to be none.
std::vector<int> session_left(int sid, int wait_ms) {
    for (int waited = 0;; waited += 20) {
        std::vector<int> left;
        for (const auto& e : std::filesystem::directory_iterator("/proc")) {
            int pid = std::atoi(e.path().filename().c_str());
            if (pid > 0 && session_of(pid) == sid) left.push_back(pid);
        }
        if (left.empty() || waited >= wait_ms) return left;
        usleep(20000);
    }
}

TEST(TerminalHangUp, TheProgramEndsWhenItsTerminalGoesAwayWhateverItWaitsIn) {
    // The tmux server (so the terminal) goes away while the demo waits in
    // its menu, a form, a dialog, with a button held, or on the normal
    // screen between two full-screen runs.
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        const char* shown;
    } cases[] = {
        {"menu", {}, "Demo Menu"},
        {"form", {"f"}, "Demo Form"},
        {"dialog", {"d"}, "Create Path"},
        {"button held", {}, "Demo Menu"},
        {"paused", {"p"}, "Paused: press Enter"},
    };
    for (const Case& c : cases) {
        TerminalSession t;
        ASSERT_TRUE(t.start({KIT_DEMO_PATH})) << t.error();
        ASSERT_TRUE(t.wait_for_text("Ready")) << t.error();
        if (!c.keys.empty()) {
            ASSERT_TRUE(t.send_keys(c.keys));
        }
        if (std::string(c.name) == "button held") {
            ASSERT_TRUE(t.mouse_press(40, 2));
        }
        ASSERT_TRUE(t.wait_for_text(c.shown)) << c.name << ": " << t.error();
        int pid = t.program_pid();
        ASSERT_GT(pid, 0) << t.error();
        ASSERT_TRUE(t.tmux({"kill-server"})) << t.error();  // not the destructor's clean-up
        EXPECT_FALSE(still_running(pid, 4000))
            << c.name << ": the program is still running without a terminal";
    }
}

TEST(TerminalSessionDriver, EndingASessionLeavesNoProcessOfItsPane) {
    // The program leaves a child in a process group of its own (as a command
    // interpreter with job control does), which a hang-up does not reach.
    int sid = -1;
    {
        TerminalSession t;
        ASSERT_TRUE(t.start({"/bin/sh", "-c", "set -m; sleep 300 & echo started; wait"}))
            << t.error();
        ASSERT_TRUE(t.wait_for_text("started")) << t.error();
        std::string pane;
        ASSERT_TRUE(t.tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"}, &pane));
        sid = session_of(std::atoi(pane.c_str()));  // tmux made the pane a session
        ASSERT_GT(sid, 0);
        EXPECT_GE(session_left(sid, 0).size(), 4u);  // wrapper, watchdog, program, child
    }
    std::vector<int> left = session_left(sid, 2000);
    EXPECT_TRUE(left.empty()) << left.size() << " processes of the pane's session are left";
    for (int pid : left) kill(pid, SIGKILL);
}

TEST(TerminalKeys, FunctionAndCursorKeysAreDecodedUnderCommonTerminalTypes) {
    struct Key {
        const char* name;
        const char* shown;
    } keys[] = {{"F1", "Key 3B00"},   {"F5", "Key 3F00"},   {"F10", "Key 4400"},
                {"BTab", "Key 0F00"}, {"Left", "Key 4B00"}, {"Right", "Key 4D00"}};
    for (const char* term : {"xterm-256color", "tmux-256color", "screen", "xterm", "linux"}) {
        TerminalSession t;
        TerminalSession::Options o;
        o.term = term;
        ASSERT_TRUE(t.start({KIT_DEMO_PATH}, o)) << t.error();
        ASSERT_TRUE(t.wait_for_text("Demo Menu")) << term << ": " << t.error();
        for (const Key& k : keys) {
            ASSERT_TRUE(t.send_keys({k.name}));
            EXPECT_TRUE(t.wait_for_text(k.shown)) << term << " " << k.name << ": " << t.error();
        }
        // Home and End move the bar: End then Enter chooses Quit
        ASSERT_TRUE(t.send_keys({"Home", "End", "Enter"}));
        int status = -1;
        EXPECT_TRUE(t.wait_exit(&status)) << term << ": " << t.error();
        EXPECT_EQ(status, 0) << term;
    }
}

}  // namespace

namespace {

TEST(TerminalType, ATerminalThatCannotPlaceTheCursorIsRefused) {
    // TERM=dumb is a known type without cursor addressing; the other is
    // unknown. Either way the kit does not start and nothing is drawn.
    for (const char* type : {"dumb", "no-such-terminal-type"}) {
        TerminalSession t;
        TerminalSession::Options o;
        o.env = {std::string("TERM=") + type};  // after the session's own TERM
        ASSERT_TRUE(t.start({KIT_DEMO_PATH}, o)) << t.error();
        int status = -1;
        ASSERT_TRUE(t.wait_exit(&status)) << type << ": " << t.error();
        EXPECT_EQ(status, 3) << type;
        EXPECT_TRUE(t.wait_for_text("kit_demo: the kit cannot start here")) << t.error();
        EXPECT_EQ(t.screen().find("Demo Menu"), std::string::npos) << type << "\n" << t.screen();
    }
}

}  // namespace

namespace {

int cleanup_pipe = -1;
void note_cleanup() {
    ssize_t n = write(cleanup_pipe, "C", 1);
    (void)n;
}

TEST(TerminalSignals, TheProgramsCleanupRunsBeforeTheSignalEndsIt) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            cleanup_pipe = fds[1];
            kit_install_exit_restore();
            kit_set_signal_cleanup(note_cleanup);
            raise(sig);
            _exit(0);  // not reached: the signal is re-raised with its default action
        }
        close(fds[1]);
        char got[4] = {};
        const ssize_t n = read(fds[0], got, sizeof got);
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(n, 1) << sig;
        EXPECT_EQ(got[0], 'C') << sig;
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);
    }
}

}  // namespace

namespace {

// An xterm mouse report in the older encoding: ESC [ M, then the button
// code, column and row (1-based), each plus 32.
std::string x10_mouse(int column, int row, int code) {
    return std::string("\033[M") + static_cast<char>(32 + code) + static_cast<char>(33 + column) +
           static_cast<char>(33 + row);
}

TEST(TerminalMouse, ClicksWorkInBothEncodingsWhateverTheTerminalTypeNames) {
    // tmux-256color and screen name only the older encoding; the kit asks
    // for SGR reports anyway and decodes both. The Dialog item of the demo
    // menu is at column 33, row 9; Escape answers the dialog with button 2.
    struct Case {
        const char* term;
        bool x10;  // the description names the older encoding, which curses decodes
    } cases[] = {{"tmux-256color", true}, {"screen", true}, {"xterm-256color", false}};
    for (const Case& c : cases) {
        TerminalSession t;
        TerminalSession::Options o;
        o.term = c.term;
        ASSERT_TRUE(t.start({KIT_DEMO_PATH}, o)) << t.error();
        ASSERT_TRUE(t.wait_for_text("Ready")) << c.term << ": " << t.error();
        EXPECT_NE(pane_modes(t).find("mouse=1"), std::string::npos) << c.term;
        std::string flag;
        t.tmux({"display-message", "-p", "-t", "t", "#{mouse_sgr_flag}"}, &flag);
        EXPECT_EQ(flag.substr(0, 1), "1") << c.term << ": SGR reports asked for";
        ASSERT_TRUE(t.click(33, 9));  // SGR encoding
        ASSERT_TRUE(t.wait_for_text("Create Path")) << c.term << ": " << t.error();
        ASSERT_TRUE(t.send_keys({"Escape"}));
        ASSERT_TRUE(t.wait_for_text("Dialog: 2")) << c.term << ": " << t.error();
        if (c.x10) {
            ASSERT_TRUE(t.send_bytes(x10_mouse(33, 9, 0) + x10_mouse(33, 9, 3)));
            ASSERT_TRUE(t.wait_for_text("Create Path")) << c.term << ": " << t.error();
            ASSERT_TRUE(t.send_keys({"Escape"}));
            ASSERT_TRUE(t.wait_for_gone("Create Path")) << c.term << ": " << t.error();
        }
        ASSERT_TRUE(t.send_keys({"Escape"}));
        int status = -1;
        EXPECT_TRUE(t.wait_exit(&status)) << c.term << ": " << t.error();
        EXPECT_EQ(pane_modes(t), RESTORED_MODES) << c.term;
    }
}

}  // namespace

namespace {

TEST(TerminalMouse, AClickAndAKeyThatArriveInOneReadAreBothSeen) {
    // A press, its release and a key in one burst: each report must give its
    // own event, or the press is lost and the click with it.
    for (const char* term : {"xterm-256color", "tmux-256color"}) {
        TerminalSession t;
        TerminalSession::Options o;
        o.term = term;
        ASSERT_TRUE(t.start({KIT_DEMO_PATH}, o)) << t.error();
        ASSERT_TRUE(t.wait_for_text("Ready")) << term << ": " << t.error();
        ASSERT_TRUE(t.send_bytes("\033[<0;34;10M\033[<0;34;10mx"));
        ASSERT_TRUE(t.wait_for_text("Create Path")) << term << ": " << t.error();
        ASSERT_TRUE(t.send_keys({"Escape"}));
        ASSERT_TRUE(t.wait_for_text("Dialog: 2")) << term << ": " << t.error();
        ASSERT_TRUE(t.send_keys({"Escape"}));
        int status = -1;
        EXPECT_TRUE(t.wait_exit(&status)) << term << ": " << t.error();
    }
}

}  // namespace
