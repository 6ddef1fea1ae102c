// terminal_session.cpp - the tmux driver behind TerminalSession.
#include "terminal_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace {

constexpr int TMUX_COMMAND_LIMIT_MS = 10000;
constexpr int POLL_STEP_MS = 20;
constexpr int LIFETIME_S = 900;
constexpr int KEEP_AFTER_EXIT_S = 120;
constexpr int HANG_UP_GRACE_S = 5;

long long now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
    struct timespec ts {
        ms / 1000, (ms % 1000) * 1000000L
    };
    nanosleep(&ts, nullptr);
}

// Runs argv with stdout (and stderr) captured, killing it after limit_ms.
// Returns the exit status, or -1 when it could not run or was killed.
int run_captured(const std::vector<std::string>& argv, std::string* out, int limit_ms) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    std::string data;
    long long deadline = now_ms() + limit_ms;
    bool killed = false;
    for (;;) {
        long long left = deadline - now_ms();
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        struct pollfd p {
            fds[0], POLLIN, 0
        };
        int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        char buf[4096];
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got <= 0) break;
        data.append(buf, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (out) *out = data;
    if (killed || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string sgr_mouse(int column, int row, int button, bool press) {
    int code = button == 3 ? 2 : (button == 2 ? 1 : 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "\033[<%d;%d;%d%c", code, column + 1, row + 1,
                  press ? 'M' : 'm');
    return buf;
}

}  // namespace

TerminalSession::TerminalSession() {
    dir_ = dir_made_.path().string();
    socket_ = dir_ + "/tmux.sock";
    config_ = dir_ + "/tmux.conf";
    status_file_ = dir_ + "/status";
}

namespace {

// Process ids of the processes in session `sid` (from /proc).
std::vector<int> session_members(int sid) {
    std::vector<int> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (struct dirent* e = readdir(d)) {
        int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // pid (comm) state ppid pgrp session ...; comm may hold blanks
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0, pgrp = 0, session = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d %d %d", &state, &ppid, &pgrp, &session) ==
                4 &&
            session == sid && state != 'Z')
            out.push_back(pid);
    }
    closedir(d);
    return out;
}

}  // namespace

TerminalSession::~TerminalSession() {
    if (started_) {
        tmux({"kill-server"});
        // Whatever of the pane is still running (the watchdog, a program that
        // did not end, a child it started in a group of its own) ends now:
        // every process of the pane's session, which tmux made for it. A
        // session id is not reused while any process of it lives.
        if (pane_pid_ > 0)
            for (int pid : session_members(pane_pid_)) kill(pid, SIGKILL);
    }
}

bool TerminalSession::tmux(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> argv = {"tmux", "-S", socket_, "-f", config_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string text;
    int rc = run_captured(argv, &text, TMUX_COMMAND_LIMIT_MS);
    if (out) *out = text;
    if (rc != 0) {
        error_ = "tmux";
        for (const auto& a : args) error_ += " " + a;
        error_ += " failed (" + std::to_string(rc) + "): " + text;
        return false;
    }
    return true;
}

bool TerminalSession::start(const std::vector<std::string>& argv) {
    return start(argv, Options{});
}

bool TerminalSession::start(const std::vector<std::string>& argv, const Options& o) {
    if (dir_.empty()) {
        error_ = "no temporary directory for the tmux socket";
        return false;
    }
    if (started_ || argv.empty()) {
        error_ = started_ ? "session already started" : "no command";
        return false;
    }
    {
        std::ofstream conf(config_);
        conf << "set -g remain-on-exit off\n"
             << "set -g status off\n"
             << "set -g default-terminal " << o.term << "\n"
             << "set -g history-limit 100\n"
             << "set -g escape-time 0\n"
             << "set -g default-size " << o.cols << "x" << o.rows << "\n";
    }
    std::vector<std::string> args = {
        "new-session", "-d", "-x", std::to_string(o.cols), "-y", std::to_string(o.rows), "-s", "t"};
    if (!o.cwd.empty()) {
        args.push_back("-c");
        args.push_back(o.cwd);
    }
    // A shell between tmux and the program records its exit status in a
    // file (tmux does not always learn it) and then keeps the pane, with the
    // program's last screen, for KEEP_AFTER_EXIT seconds. Everything in the
    // pane is killed after LIFETIME seconds whatever happens, so a test that
    // dies without its destructor leaves no tmux server behind for long.
    // The shell ignores only the keyboard's signals; its traps are reset in
    // the program, so signals reach the program as usual.
    args.push_back("/bin/sh");
    args.push_back("-c");
    // Ending kills every process of the pane's session (tmux made the pane
    // a session), also children the program put in process groups of their
    // own; without pkill, the shell's own process group.
    const std::string kill_all = "{ pkill -KILL -s 0 || kill -KILL 0; }";
    // The watchdog also notices a terminal that has gone (the tmux server
    // killed without this object's destructor): it then gives the program
    // HANG_UP_GRACE seconds to end by itself and kills what is left. A test
    // process that has gone (killed by a timeout, crashed) ends the pane at
    // once, and the tmux server with its last session.
    args.push_back("trap true INT QUIT; (n=0; while [ $n -lt " + std::to_string(LIFETIME_S) +
                   " ] && [ -t 2 ] && kill -0 " + std::to_string(getpid()) +
                   " 2>/dev/null; do sleep 1; n=$((n+1)); done; [ -t 2 ] || sleep " +
                   std::to_string(HANG_UP_GRACE_S) + "; " + kill_all +
                   ") & \"$@\"; echo $? > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"; "
                   "sleep " +
                   std::to_string(KEEP_AFTER_EXIT_S) + "; " + kill_all);
    args.push_back(status_file_);
    args.push_back("/usr/bin/env");
    args.push_back("TERM=" + o.term);
    for (const auto& e : o.env) args.push_back(e);
    for (const auto& a : argv) args.push_back(a);
    if (!tmux(args)) return false;
    started_ = true;
    std::string out;
    if (tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"}, &out))
        pane_pid_ = std::atoi(out.c_str());
    return true;
}

bool TerminalSession::send_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    return tmux(args);
}

bool TerminalSession::send_text(const std::string& text) {
    return tmux({"send-keys", "-t", "t", "-l", text});
}

bool TerminalSession::send_bytes(const std::string& bytes) {
    std::vector<std::string> args = {"send-keys", "-t", "t", "-H"};
    char hex[4];
    for (unsigned char c : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", c);
        args.push_back(hex);
    }
    return tmux(args);
}

bool TerminalSession::mouse_press(int column, int row, int button) {
    return send_bytes(sgr_mouse(column, row, button, true));
}

bool TerminalSession::mouse_release(int column, int row, int button) {
    return send_bytes(sgr_mouse(column, row, button, false));
}

bool TerminalSession::click(int column, int row, int button) {
    return send_bytes(sgr_mouse(column, row, button, true) + sgr_mouse(column, row, button, false));
}

bool TerminalSession::resize(int cols, int rows) {
    return tmux(
        {"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

std::string TerminalSession::screen() {
    std::string out;
    if (!tmux({"capture-pane", "-p", "-t", "t"}, &out)) return {};
    return out;
}

std::string TerminalSession::screen_with_attributes() {
    std::string out;
    if (!tmux({"capture-pane", "-p", "-e", "-t", "t"}, &out)) return {};
    return out;
}

std::string TerminalSession::screen_and_history(int lines) {
    std::string out;
    if (!tmux({"capture-pane", "-p", "-S", "-" + std::to_string(lines), "-t", "t"}, &out))
        return {};
    return out;
}

std::string TerminalSession::row(int n) {
    std::string s = screen();
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        start = s.find('\n', start);
        if (start == std::string::npos) return {};
        ++start;
    }
    size_t end = s.find('\n', start);
    return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool TerminalSession::cursor(int* column, int* row) {
    std::string out;
    if (!tmux({"display-message", "-p", "-t", "t", "#{cursor_x} #{cursor_y}"}, &out)) return false;
    return std::sscanf(out.c_str(), "%d %d", column, row) == 2;
}

bool TerminalSession::running() {
    std::string out;
    if (!tmux({"display-message", "-p", "-t", "t", "#{pane_dead}"}, &out)) return false;
    return out.rfind("0", 0) == 0;
}

bool TerminalSession::wait_for_text(const std::string& text, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    std::string s;
    for (;;) {
        s = screen();
        if (s.find(text) != std::string::npos) return true;
        if (now_ms() >= deadline) break;
        sleep_ms(POLL_STEP_MS);
    }
    error_ = "timed out after " + std::to_string(timeout_ms) + " ms waiting for \"" + text +
             "\"; the screen shows:\n" + s;
    return false;
}

bool TerminalSession::wait_for_gone(const std::string& text, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    std::string s;
    for (;;) {
        s = screen();
        if (s.find(text) == std::string::npos) return true;
        if (now_ms() >= deadline) break;
        sleep_ms(POLL_STEP_MS);
    }
    error_ = "timed out after " + std::to_string(timeout_ms) + " ms waiting for \"" + text +
             "\" to go; the screen shows:\n" + s;
    return false;
}

bool TerminalSession::wait_for_row(int n, const std::string& text, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    std::string r;
    for (;;) {
        r = row(n);
        if (r.find(text) != std::string::npos) return true;
        if (now_ms() >= deadline) break;
        sleep_ms(POLL_STEP_MS);
    }
    error_ = "timed out after " + std::to_string(timeout_ms) + " ms waiting for \"" + text +
             "\" on row " + std::to_string(n) + "; the screen shows:\n" + screen();
    return false;
}

bool TerminalSession::wait_for_cursor(int column, int row, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    std::string out;
    for (;;) {
        int shown = 0, c = -1, r = -1;
        if (tmux({"display-message", "-p", "-t", "t", "#{cursor_flag} #{cursor_x} #{cursor_y}"},
                 &out) &&
            std::sscanf(out.c_str(), "%d %d %d", &shown, &c, &r) == 3 && shown == 1 &&
            c == column && r == row)
            return true;
        if (now_ms() >= deadline) break;
        sleep_ms(POLL_STEP_MS);
    }
    error_ = "timed out after " + std::to_string(timeout_ms) +
             " ms waiting for the cursor at column " + std::to_string(column) + ", row " +
             std::to_string(row) + " (shown, column, row: " + out + "); the screen shows:\n" +
             screen();
    return false;
}

bool TerminalSession::wait_exit(int* status, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        std::ifstream in(status_file_);
        int code = -1;
        if (in >> code) {
            if (status) *status = code;
            return true;
        }
        if (now_ms() >= deadline) break;
        sleep_ms(POLL_STEP_MS);
    }
    error_ = "timed out after " + std::to_string(timeout_ms) +
             " ms waiting for the program to end; the screen shows:\n" + screen();
    return false;
}

int TerminalSession::program_pid() {
    std::string out;
    if (!tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"}, &out)) return -1;
    int shell = std::atoi(out.c_str());
    // The shell's children are the program and the shell's own watchdog
    // (a copy of the shell): the program is the one that is not the shell.
    auto exe = [](int p) {
        char buf[4096];
        std::string link = "/proc/" + std::to_string(p) + "/exe";
        ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    };
    std::string shell_exe = exe(shell);
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                           "/children");
    int pid = -1, child = 0;
    while (children >> child)
        if (exe(child) != shell_exe) pid = child;
    if (pid < 0) error_ = "the program under the pane's shell is not running";
    return pid;
}
