// bmc: the disc's menu-driven front end.
#include "host/host.h"
#include "program.h"

int main(int argc, char** argv) {
    host_init();  // the drive table: the disc is the directory bmc is started in
    return bmc_main(argc, argv);
}
