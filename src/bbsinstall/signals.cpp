// Signals during an install run: taken like ESC between files, so that the
// run ends through its normal end and ALLFILES is closed cleanly.
#include <csignal>

#include "bbsinstall/bbsinstall.h"

namespace {

const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int COUNT = 3;
struct sigaction saved[COUNT];
struct sigaction saved_pipe;
volatile sig_atomic_t pending = 0;  // the signal taken, 0 = none
volatile sig_atomic_t seen = 0;     // the run has asked since it came
volatile sig_atomic_t active = 0;

void put_back() {
    for (int i = 0; i < COUNT; i++) sigaction(SIGNALS[i], &saved[i], nullptr);
    sigaction(SIGPIPE, &saved_pipe, nullptr);
}

void on_signal(int sig) {
    if (pending == 0) {
        pending = sig;
        return;
    }
    // A closed terminal hangs up the shell and its jobs, and the shell hangs
    // up its jobs again: a hang-up after the first signal asks nothing new.
    // Nor does one that arrives before the run has seen the first (a key
    // held down, two signals sent together).
    if (sig == SIGHUP || seen == 0) return;
    // A new request (a second Ctrl-C after the first was taken): the program
    // ends as it would have without the run.
    put_back();
    active = 0;
    raise(sig);
}

}  // namespace

void install_signals_begin() {
    pending = 0;
    seen = 0;
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : SIGNALS) sigaddset(&sa.sa_mask, s);
    for (int i = 0; i < COUNT; i++) sigaction(SIGNALS[i], &sa, &saved[i]);
    // A reader that went away (wcinstall | head) is a failed write, told
    // where the write is made, not the end of the program in the middle of
    // a unit.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_pipe);
    active = 1;
}

void install_signals_end() {
    if (active) put_back();
    active = 0;
}

bool install_signal_pending() {
    if (pending == 0) return false;
    seen = 1;
    return true;
}

int install_signal_number() {
    return pending;
}
