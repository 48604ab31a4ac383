#include "shell/application.h"

int main(int argc, char** argv) {
    return shell::runTobermix(argc, argv);
}
