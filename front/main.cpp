// SPDX-License-Identifier: GPL-3.0-or-later
#include "front/command_line.h"
#include "front/remote_call.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// Answers what needs no window, or becomes the window program beside it with the same arguments
// in the same process: whoever started `tobermix` (a desktop, a test, a shell's job control)
// keeps its process id, and Qt names the windows after the same argv[0].
int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    const front::CommandLine line = front::parseCommandLine(arguments);
    if (const std::optional<int> status = front::answerWithoutWindows(line))
        return *status;
    // The real executable's folder, symbolic links resolved: the program folder, where
    // tobermix-gui and every shipped file sit.
    std::string program(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size());
    if (length <= 0) {
        std::fprintf(stderr, "%s: cannot find its own folder: %s\n", front::kExecutableName,
                     std::strerror(errno));
        return EXIT_FAILURE;
    }
    program.resize(std::size_t(length));
    program.replace(program.rfind('/') + 1, std::string::npos, front::kWindowProgramName);
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "%s: cannot start %s: %s\n", front::kExecutableName, program.c_str(),
                 std::strerror(errno));
    return EXIT_FAILURE;
}
