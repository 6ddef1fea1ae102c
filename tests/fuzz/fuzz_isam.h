// fuzz_isam.h - the start shared by the robustness targets of the ISAM engine.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "host/host.h"
#include "isam/isam.h"

namespace fuzz {

// The host layer and the engine started (the run stops when the engine
// will not). With BMC_FUZZ_ISAM_SEEDS set, `make_seeds` writes the seed
// corpus into the folder it names and the process ends there.
inline void start_isam(void (*make_seeds)(const std::string& out)) {
    host_init();
    if (isam_init(0, ISAM_MIN_BUFFERS_REQUEST) == 0) {
        std::fprintf(stderr, "isam_init: %d\n", int(IsamStatus));
        std::abort();
    }
    if (const char* out = std::getenv("BMC_FUZZ_ISAM_SEEDS")) {
        make_seeds(out);
        std::exit(0);
    }
}

// A pair's three files (data, index, journal) beside the path `base`
// without extension, as they are on disk: present, and their bytes.
struct Files {
    bool present[3] = {};
    std::string bytes[3];
    bool operator==(const Files& o) const {
        for (int i = 0; i < 3; ++i)
            if (present[i] != o.present[i] || bytes[i] != o.bytes[i]) return false;
        return true;
    }
};

inline const char* const PAIR_EXT[3] = {".DAT", ".IX", ".DIA"};

inline Files read_files(const std::string& base) {
    Files f;
    for (int i = 0; i < 3; ++i) {
        std::ifstream in(base + PAIR_EXT[i], std::ios::binary);
        f.present[i] = bool(in);
        if (in)
            f.bytes[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return f;
}

// The files put on disk as `f` has them: an absent one removed.
inline void write_files(const std::string& base, const Files& f) {
    for (int i = 0; i < 3; ++i) {
        std::remove((base + PAIR_EXT[i]).c_str());
        if (f.present[i]) write_file(base + PAIR_EXT[i], f.bytes[i]);
    }
}

// The files beside `base` taken as they stand at the `at`-th operation a
// host hook (capture_hook, given the Capture) sees: the pair caught in the
// middle of a change.
struct Capture {
    std::string base;
    long at = 0;
    long seen = 0;
    Files files = {};
    bool taken = false;
};

inline void capture_hook(unsigned, long, void* ctx) {
    auto* c = static_cast<Capture*>(ctx);
    if (++c->seen == c->at && !c->taken) {
        c->files = read_files(c->base);
        c->taken = true;
    }
}

}  // namespace fuzz
