// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "front/command_line.h"

#include <optional>

namespace front {

// Names of the actions the running program offers through org.freedesktop.Application's
// ActivateAction; the pad actions take the pad number, 1 to 10, as an int32, open-list an
// absolute path.
inline constexpr const char* kPressPadAction = "press-pad";
inline constexpr const char* kStopPadAction = "stop-pad";
inline constexpr const char* kStopAllAction = "stop-all";
inline constexpr const char* kOpenListAction = "open-list";

// Answers what the command line can answer without the windows: help, version, usage errors,
// the remote commands, and a start (with a list or without) while the program already runs on
// the session bus, which is then brought forward or given the list, so that no second window
// and no second virtual microphone is made. Prints what there is to say and gives the exit
// status; nothing when the program is to start.
//
// Talks to the bus through libdbus alone, with no Qt, so that `tobermix --press 3` is done
// long before the window program would have loaded its libraries. Main thread only.
std::optional<int> answerWithoutWindows(const CommandLine& line);

// Hands a start (a list, or nothing: bring the window forward) to the program that owns the
// application id on the session bus. Gives the exit status: 0 once it took it,
// kRemoteFailedStatus (after saying why) when it refused; nothing when none runs.
std::optional<int> handToRunningProgram(const CommandLine& line);

} // namespace front
