// bmc: the disc's menu-driven front end.
#include "host/host.h"
#include "kit/kit_window.h"
#include "shell/program.h"

int main(int argc, char** argv) {
    host_keep_file_size_errors();  // a file-size limit is a full disk, not the end of the run
    host_init();  // the drive table: the disc is the directory bmc is started in
    kit_window_register();  // BMC_VIDEO=vga or ega: the window
    return bmc_main(argc, argv);
}
