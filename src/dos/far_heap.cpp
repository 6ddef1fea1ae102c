// The memory arena standing in for the DOS far heap.
#include "dos/far_heap.h"

#include <cstdlib>
#include <unordered_map>

#include "host/host.h"

namespace {

struct Arena {
    bool configured = false;
    size_t budget = 0;
    size_t used = 0;
    // Maps each live block to its charged size; `used` is the sum of these sizes.
    std::unordered_map<void*, size_t> blocks;
};

Arena& arena() {
    static Arena a;
    if (!a.configured) {
        a.configured = true;
        long kb = FAR_DEFAULT_BUDGET_KB;
        if (const char* env = host_getenv("BMC_MEMORY_KB")) {
            char* end = nullptr;
            long v = std::strtol(env, &end, 10);
            // Takes a whole decimal number from 0 to 1048576; "640K" keeps the default because
            // `end` stops at the K.
            if (end != env && *end == '\0' && v >= 0 && v <= 1024L * 1024L) kb = v;
        }
        a.budget = static_cast<size_t>(kb) * 1024;
    }
    return a;
}

}  // namespace

void* far_alloc(size_t size) {
    Arena& a = arena();
    if (size == 0) size = 1;
    // The first test keeps budget - size from wrapping, and subtracting avoids an overflow in used
    // + size.
    if (size > a.budget || a.used > a.budget - size) return nullptr;
    void* p = std::calloc(1, size);
    if (!p) return nullptr;
    a.blocks[p] = size;
    a.used += size;
    return p;
}

void far_free(void* p) {
    if (!p) return;
    Arena& a = arena();
    auto it = a.blocks.find(p);
    if (it == a.blocks.end()) return;  // not ours (or freed already): leave it
    a.used -= it->second;
    a.blocks.erase(it);
    std::free(p);
}

uint32_t far_free_bytes() {
    Arena& a = arena();
    // far_set_budget may have put the budget below `used`; the unsigned difference would then
    // wrap.
    size_t free = a.used < a.budget ? a.budget - a.used : 0;
    return free > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(free);
}

void far_set_budget(size_t bytes) {
    // arena() reads the environment first, so a later call cannot overwrite this budget.
    Arena& a = arena();
    a.budget = bytes;
}
