// bmc: the disc's menu-driven front end.
#include "program.h"

int main(int argc, char** argv) {
    return bmc_main(argc, argv);
}
