// faults.cpp - the host layer: fault injection for tests (see host.h).
#include "host/host.h"
#include "host/host_internal.h"

namespace host_detail {

struct Faults {
    unsigned ops = 0;
    long countdown = 0;
    int err_no = 0;
    unsigned hook_ops = 0;
    long hook_seq = 0;
    void (*hook)(unsigned, long, void*) = nullptr;
    void* ctx = nullptr;
};
Faults f_state;

// Runs the hook and the pending fault for one operation. Returns true when
// the operation is to fail; *err_no is the errno to fail with (0 = short
// write).
bool fault_fires(unsigned op, int* err_no) {
    if (f_state.hook && (f_state.hook_ops & op)) f_state.hook(op, ++f_state.hook_seq, f_state.ctx);
    if (f_state.ops & op) {
        if (--f_state.countdown <= 0) {
            f_state.ops = 0;
            *err_no = f_state.err_no;
            return true;
        }
    }
    return false;
}

}  // namespace host_detail

using namespace host_detail;

void host_fault_fail(unsigned ops, long nth, int err_no) {
    f_state.ops = ops;
    f_state.countdown = nth < 1 ? 1 : nth;
    f_state.err_no = err_no;
}

void host_fault_hook(unsigned ops, void (*hook)(unsigned, long, void*), void* ctx) {
    f_state.hook_ops = hook ? ops : 0;
    f_state.hook = hook;
    f_state.ctx = ctx;
    f_state.hook_seq = 0;
}

void host_fault_clear() {
    f_state = Faults{};
}
