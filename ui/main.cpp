// pdf-quirla [FILE]: the desktop program.
#include "frm_Main.h"

int main(int argc, char** argv) {
    return quirla::ApplicationMain(argc, argv);
}
