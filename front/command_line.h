// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace front {

// The executable's name, as it appears in the usage lines.
inline constexpr const char* kExecutableName = "tobermix";
// The one name desktops know the program by: its desktop file, AppStream id, Wayland app id and
// its well-known name on the session bus.
inline constexpr const char* kApplicationId = "io.github.tobermix.tobermix";
// Where the running program answers on the session bus, made from kApplicationId as
// org.freedesktop.Application wants it.
inline constexpr const char* kApplicationObjectPath = "/io/github/tobermix/tobermix";
// The executable that makes the windows and the sound. `tobermix` answers options and remote
// commands itself and runs this one, from its own folder, when the program is to start.
inline constexpr const char* kWindowProgramName = "tobermix-gui";
// Exit status of a command line the program does not understand.
inline constexpr int kUsageErrorStatus = 2;
// Exit status of a remote command that found no running program or was refused by it.
inline constexpr int kRemoteFailedStatus = 1;

// What the command line asks the program to do.
struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, UsageError, PressPad, StopPad, StopAll };
    Action action = Action::Run;
    // The preset list to open at start, as an absolute path; empty when none was named.
    std::string listFile;
    // The pad of --press and --stop, 1 to 10; 0 for the other actions.
    int pad = 0;
    // --verbose: the program's log on stderr (which output it tried and why it failed, what the
    // checks of new files said, where a list's files were looked for).
    bool verbose = false;
    // The usage error is about an option rather than the lists.
    bool optionError = false;
    // What to print: the help or version text (stdout) or the usage error (stderr), each ending
    // in a newline.
    std::string text;

    // Acts on the program already running, never starts one.
    bool isRemoteCommand() const {
        return action == Action::PressPad || action == Action::StopPad || action == Action::StopAll;
    }
};

// Reads the arguments as main() gets them, the executable first, in the local 8-bit encoding.
// The window system's own options (-platform, -style, -display, ...) are passed over: they are
// for QApplication, which takes them out itself. Relative list paths are taken from the current
// folder. Plain C++: the `tobermix` executable answers without loading Qt.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

} // namespace front
