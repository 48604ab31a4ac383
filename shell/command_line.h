// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "front/command_line.h"

#include <QStringList>

namespace shell {

// The command line is read by front/, below every Qt library, so that the `tobermix` executable
// answers it without loading them; the window program reads it with the same code.
using front::CommandLine;
using front::kApplicationId;
using front::kApplicationObjectPath;
using front::kExecutableName;
using front::kUsageErrorStatus;

// Reads the arguments as QCoreApplication::arguments() gives them, the executable first.
CommandLine parseCommandLine(const QStringList& arguments);

} // namespace shell
