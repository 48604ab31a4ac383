// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/command_line.h"
#include "shell/remote_client.h"
#include "shell/version.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Answers what needs no window, or becomes the window program beside it, with the same
// arguments and the same process: whoever started `tobermix` (a desktop, a test, a shell's job
// control) keeps its process id.
int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QString::fromLatin1(shell::kExecutableName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(shell::kVersion));
    QCoreApplication app(argc, argv);
    const shell::CommandLine line = shell::parseCommandLine(QCoreApplication::arguments());
    if (const std::optional<int> status = shell::answerWithoutWindows(line))
        return *status;
    // The real executable's folder (symbolic links resolved), which is the program folder.
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationDirPath() + u'/' +
                                                 QLatin1String(shell::kWindowProgramName));
    ::execv(program.constData(), argv);
    std::fprintf(stderr, "%s: cannot start %s: %s\n", shell::kExecutableName, program.constData(),
                 std::strerror(errno));
    return 127;
}
