// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace shell {

// The executable's name, as it appears in the usage lines.
inline constexpr const char* kExecutableName = "tobermix";
// The one name desktops know the program by: its desktop file, AppStream id and Wayland app id.
inline constexpr const char* kApplicationId = "io.github.tobermix.tobermix";
// Exit status of a command line the program does not understand.
inline constexpr int kUsageErrorStatus = 2;

// What the command line asks the program to do.
struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, UsageError };
    Action action = Action::Run;
    // The preset list to open at start, as an absolute path; empty when none was named.
    QString listFile;
    // --verbose: the program's log on stderr (which output it tried and why it failed, what the
    // checks of new files said, where a list's files were looked for).
    bool verbose = false;
    // The usage error is about an option. Before QApplication has taken the window system's
    // options (-platform, -style, ...) out of the arguments, such an error is not final.
    bool optionError = false;
    // What to print: the help or version text (stdout) or the usage error (stderr), each ending
    // in a newline.
    QString text;
};

// Reads the arguments as QCoreApplication::arguments() gives them, the executable first.
// Relative list paths are taken from the current folder.
CommandLine parseCommandLine(const QStringList& arguments);

} // namespace shell
