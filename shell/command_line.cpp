// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/command_line.h"

#include <string>
#include <vector>

namespace shell {

// Converts each argument to the local 8-bit encoding, keeping their order, and leaves all
// interpreting to front::parseCommandLine, which reads narrow strings.
CommandLine parseCommandLine(const QStringList& arguments) {
    std::vector<std::string> local;
    local.reserve(std::size_t(arguments.size()));
    for (const QString& argument : arguments)
        local.push_back(argument.toLocal8Bit().toStdString());
    return front::parseCommandLine(local);
}

} // namespace shell
