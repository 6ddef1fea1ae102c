// Signals during an install run: taken like ESC between files, so that the
// run ends through its normal end and ALLFILES is closed cleanly.
#include <csignal>

#include "bbsinstall/bbsinstall.h"

namespace {

const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction saved[3];
volatile sig_atomic_t pending = 0;
volatile sig_atomic_t active = 0;

void put_back() {
    for (int i = 0; i < 3; i++) sigaction(SIGNALS[i], &saved[i], nullptr);
}

void on_signal(int sig) {
    if (pending) {
        // A second signal: the program ends as it would have without the run.
        put_back();
        active = 0;
        raise(sig);
        return;
    }
    pending = sig;
}

}  // namespace

void install_signals_begin() {
    pending = 0;
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int s : SIGNALS) sigaddset(&sa.sa_mask, s);
    for (int i = 0; i < 3; i++) sigaction(SIGNALS[i], &sa, &saved[i]);
    active = 1;
}

void install_signals_end() {
    if (active) put_back();
    active = 0;
}

bool install_signal_pending() {
    return pending != 0;
}

int install_signal_number() {
    return pending;
}
