// fuzz_kit.h - the start shared by the robustness targets of the window kit.
#pragma once

#include <string>

#include "fuzz_support.h"
#include "host/host.h"
#include "kit/kit.h"
#include "kit/kit_headless.h"

namespace fuzz {

// The headless kit on a VGA adapter, with a fresh temporary directory
// (returned) as drive D, the current drive.
inline std::string start_headless_kit(const char* tag) {
    const std::string dir = temp_dir(tag);
    host_init();
    host_set_drive('D', dir.c_str());
    host_set_current_drive(4);
    kit_headless_select();
    kit_headless_set_adapter(KIT_ADAPTER_VGA);
    kit_init();
    return dir;
}

}  // namespace fuzz
