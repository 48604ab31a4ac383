// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/application.h"

#include "board/model/app_texts.h"
#include "board/model/pad_rules.h"
#include "board/window/main_window.h"
#include "media/engine/audio_engine.h"
#include "shell/app_icon.h"
#include "shell/command_line.h"
#include "shell/hint_style.h"
#include "shell/program.h"
#include "shell/qt_prompts.h"
#include "shell/remote_client.h"
#include "shell/run_settings.h"
#include "shell/session_bus_service.h"
#include "shell/unix_signals.h"
#include "shell/url_opener.h"
#include "shell/version.h"

#include <QApplication>
#include <QSessionManager>

#include <optional>

namespace shell {

int runTobermix(int argc, char** argv) {
    QCoreApplication::setApplicationName(QString::fromLatin1(kExecutableName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    // Help, version and usage errors are answered before the window system is reached, so they
    // need no display. The session bus is left for QApplication's lifetime: a connection made
    // under this early object would not outlive it.
    CommandLine line;
    {
        QCoreApplication early(argc, argv);
        line = parseCommandLine(QCoreApplication::arguments());
        if (line.action != CommandLine::Action::Run && !line.isRemoteCommand())
            return *answerWithoutWindows(line);
    }

    QApplication app(argc, argv);
    // `tobermix` has asked the running program already; this covers the window program started
    // on its own.
    if (const std::optional<int> status = answerWithoutWindows(line))
        return *status;
    // No display name: Qt would append it to every window title.
    QApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
    QApplication::setStyle(new HintStyle);
    QApplication::setWindowIcon(appIcon());
    // The program ends with the main window, even when a manual window is still open.
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals();
    const RunOnlySettings runOnlySettings;

    media::AudioEngine engine;
    QtPrompts prompts;
    DesktopUrlOpener urlOpener;
    Program program(engine, prompts, urlOpener, board::programFolder());
    // Before the window shows: a program started at the same moment that took the name first
    // gets this command line instead, and only one window is ever seen.
    SessionBusService busService(program);
    if (!busService.publish()) {
        if (const std::optional<int> status = handToRunningProgram(line))
            return *status;
    }

    board::MainWindow& main = program.mainWindow();
    QObject::connect(&main, &board::MainWindow::closed, &app, [] { QCoreApplication::exit(0); });
    // At log-off the close question is asked too, and Cancel holds the log-off up.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&program](QSessionManager& manager) {
                         if (manager.allowsInteraction()) {
                             const bool leave = program.mayClose();
                             manager.release();
                             if (!leave)
                                 manager.cancel();
                         }
                     });
    main.show();
    if (!line.listFile.isEmpty())
        program.openListWhenShown(line.listFile);
    // Opened on a helper thread once the window is up, and kept running from then on, so the
    // first press finds the output ready and a slow or absent sound server never holds the
    // window up.
    engine.openOutputInBackground();
    return app.exec();
}

} // namespace shell
