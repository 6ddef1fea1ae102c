// terminal_session.h - runs a program in a real terminal emulator (tmux) for
// end-to-end tests: send keys and mouse clicks, wait for text, read the
// screen as text or with its colours, and get the program's exit status.
//
// Each session has its own tmux server on a private socket in a temporary
// directory, so tests never touch a user's tmux and can run in parallel.
// Every operation is bounded in time: a wait that does not succeed returns
// false with error() saying what was expected and what the screen showed;
// nothing waits for ever. The default wait (DEFAULT_WAIT_MS, 20 s) is long
// enough for a loaded machine running the sanitizer build, and still well
// under the time ctest gives one test.
//
// Wait for the effect of each input that the next one depends on, never for
// a fixed time: keys typed ahead are kept by the terminal, but a click that
// reaches the program in one burst with the keys sent after it can be lost
// there (the terminal library reports only the release of a press/release
// pair that a key follows at once). After a click, wait for what it does
// (wait_for_cursor, wait_for_text) before sending anything else. The destructor kills the server
// and every process of the pane that is still running (the program too). A test that wants to see
// how the program takes a vanished terminal kills the server itself: tmux({"kill-server"}).
//
// Typical use:
//   TerminalSession t;
//   ASSERT_TRUE(t.start({"/path/to/prog", "arg"})) << t.error();
//   ASSERT_TRUE(t.wait_for_text("Main Menu")) << t.error();
//   t.send_keys({"Down", "Enter"});
//   t.click(30, 10);                       // 0-based screen column and row
//   int status = -1;
//   ASSERT_TRUE(t.wait_exit(&status)) << t.error();
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

class TerminalSession {
  public:
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Starts argv[0] (a path; run directly, no shell) with argv[1..] in an
    // 80x25 pane (or cols x rows) with TERM=term, in directory cwd ("" = the
    // current one), with extra environment settings NAME=value.
    struct Options {
        int cols = 80;
        int rows = 25;
        std::string term = "xterm-256color";
        std::string cwd;
        std::vector<std::string> env;  // "NAME=value"
    };
    bool start(const std::vector<std::string>& argv);
    bool start(const std::vector<std::string>& argv, const Options& options);

    // Sends keys by tmux key name, one after another: "Enter", "Escape",
    // "Tab", "BTab" (Shift-Tab), "Up", "Down", "Left", "Right", "Home",
    // "End", "PPage", "NPage", "IC", "DC", "BSpace", "F1".."F12", "Space",
    // "C-c", or single characters.
    bool send_keys(const std::vector<std::string>& keys);
    // Sends text literally (each character as typed).
    bool send_text(const std::string& text);
    // Sends raw bytes to the program (escape sequences).
    bool send_bytes(const std::string& bytes);
    // A mouse click (press and release) at a 0-based screen cell, as xterm
    // reports it with SGR mouse encoding; button 1 left, 3 right. The
    // program must have mouse reporting on (the kit does).
    bool click(int column, int row, int button = 1);
    // Press or release only.
    bool mouse_press(int column, int row, int button = 1);
    bool mouse_release(int column, int row, int button = 1);
    // Resizes the pane.
    bool resize(int cols, int rows);

    static constexpr int DEFAULT_WAIT_MS = 20000;
    // Waits until the screen holds text (UTF-8) / no longer holds it.
    bool wait_for_text(const std::string& text, int timeout_ms = DEFAULT_WAIT_MS);
    bool wait_for_gone(const std::string& text, int timeout_ms = DEFAULT_WAIT_MS);
    // Waits until row n (0-based) holds text.
    bool wait_for_row(int n, const std::string& text, int timeout_ms = DEFAULT_WAIT_MS);
    // Waits until the cursor is shown at a 0-based cell (a form shows it in
    // the field that has the focus), e.g. to see that a click has reached the
    // program.
    bool wait_for_cursor(int column, int row, int timeout_ms = DEFAULT_WAIT_MS);
    // Waits until the program has ended; its exit status (128 + the signal
    // when a signal ended it).
    bool wait_exit(int* status, int timeout_ms = DEFAULT_WAIT_MS);
    // Whether the program is still running.
    bool running();
    // The program's process id (-1 when it has ended), e.g. to signal it.
    int program_pid();

    // The screen as text, one line per row, each ending in "\n".
    std::string screen();
    // The screen with SGR escape sequences for colours and attributes.
    std::string screen_with_attributes();
    // The screen with the lines scrolled off above it (up to `lines`).
    std::string screen_and_history(int lines = 100);
    // One row of the screen (0-based), without the line end.
    std::string row(int n);
    // The cursor position (0-based).
    bool cursor(int* column, int* row);
    // What the last failed operation expected and found.
    std::string error() const { return error_; }

    // Runs a tmux command on this session's server; its stdout in *out.
    // Bounded to a few seconds.
    bool tmux(const std::vector<std::string>& args, std::string* out = nullptr);

  private:
    // The socket, the configuration and the status file, removed when the
    // session goes (after the server is ended). Under /tmp: a socket's path
    // must stay short.
    TempDir dir_made_{"tsess", "/tmp"};
    std::string dir_;
    std::string socket_;
    std::string config_;
    std::string status_file_;
    bool started_ = false;
    int pane_pid_ = -1;  // the pane's first process: its session id
    std::string error_;
};
