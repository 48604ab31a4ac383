// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/command_line.h"

#include <optional>

namespace shell {

// Names of the actions the running program offers through org.freedesktop.Application's
// ActivateAction; the pad actions take the pad number, 1 to 10, as an int32.
inline constexpr const char* kPressPadAction = "press-pad";
inline constexpr const char* kStopPadAction = "stop-pad";
inline constexpr const char* kStopAllAction = "stop-all";
inline constexpr const char* kOpenListAction = "open-list";

// Answers what the command line can answer without starting the windows: help, version, usage
// errors, the remote commands, and a plain start or a list while the program already runs on
// the session bus (the running one is brought forward or given the list, and no second window
// is made). Prints what there is to say and gives the exit status; nothing when the program is
// to start. Needs a QCoreApplication; touches neither the window system nor the media
// libraries, so that `tobermix --press 3` is quick.
std::optional<int> answerWithoutWindows(const CommandLine& line);

// Hands the command line's start (a list, or nothing: bring the window forward) to the program
// that owns the application id on the session bus, and gives the exit status: 0 once it took
// it, kRemoteFailedStatus (after saying why) when it refused. Nothing when none runs.
std::optional<int> handToRunningProgram(const CommandLine& line);

} // namespace shell
