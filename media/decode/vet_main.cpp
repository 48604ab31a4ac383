// SPDX-License-Identifier: GPL-3.0-or-later
// tobermix-vet: the server that forks a helper per file for the player's Vetter; each helper
// decodes its file and reports how far it got. Whatever the file does to the decoder there ends
// that helper only.
#include "media/decode/helper_server.h"
#include "media/decode/vetting.h"

#include <QFile>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    // Unable to take the machine's memory or a core for long whatever the file claims; the
    // helpers the server forks inherit the limits, and their clocks start at nought.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // (The sanitizers reserve terabytes of address space for their own bookkeeping.)
    const rlimit memory{rlim_t(2) << 30, rlim_t(2) << 30};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    const rlimit cpu{600, 600};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // With a file on the command line it checks that one (by hand, for a file in doubt);
    // without, it is the server the program starts, and ends when the program closes its end
    // (a thread's end cannot end it, as a parent-death signal would).
    if (argc == 5 && std::strcmp(argv[1], "--rate") == 0 && std::strcmp(argv[3], "--") == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() == 1)
            return 1;
        const int rate = std::atoi(argv[2]);
        return rate > 0 ? media::vetting::vetFile(QFile::decodeName(argv[4]), rate) : 2;
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: tobermix-vet [--rate HZ -- FILE]\n");
        return 2;
    }
    return media::vetting::serve();
}
