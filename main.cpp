// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/application.h"

// Passes the arguments on and returns runTobermix()'s result as exit status.
int main(int argc, char** argv) {
    return shell::runTobermix(argc, argv);
}
