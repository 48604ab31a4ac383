// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/application.h"

#include "board/model/app_texts.h"
#include "board/model/pad_rules.h"
#include "board/window/main_window.h"
#include "front/remote_call.h"
#include "media/engine/audio_engine.h"
#include "shell/app_icon.h"
#include "shell/command_line.h"
#include "shell/hint_style.h"
#include "shell/program.h"
#include "shell/qt_prompts.h"
#include "shell/run_settings.h"
#include "shell/session_bus_service.h"
#include "shell/unix_signals.h"
#include "shell/url_opener.h"
#include "shell/version.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSessionManager>

#include <memory>
#include <optional>

namespace shell {

int runTobermix(int argc, char** argv) {
    QCoreApplication::setApplicationName(QString::fromLatin1(kExecutableName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    // Everything the command line can answer without the windows is answered before the window
    // system is reached, so it needs no display: `tobermix` has done so already, and this covers
    // the window program started on its own.
    const CommandLine line = front::parseCommandLine({argv, argv + argc});
    if (const std::optional<int> status = front::answerWithoutWindows(line))
        return *status;

    // Made before the window system is reached: the server that checks sound files loads its
    // libraries meanwhile, so a list named on the command line is checked as soon as the window
    // is up.
    auto engine = std::make_unique<media::AudioEngine>();
    QApplication app(argc, argv);
    // Ended before the application, since its watches live on the application's event loop.
    const auto endEngine = qScopeGuard([&engine] { engine.reset(); });
    // QT_LOGGING_RULES still wins over this, so it can narrow the log to one category.
    if (line.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("tobermix.*=true"));
    // No display name: Qt would append it to every window title.
    QApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
    QApplication::setStyle(new HintStyle);
    QApplication::setWindowIcon(appIcon());
    // The program ends with the main window, even when a manual window is still open.
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals();
    const RunOnlySettings runOnlySettings;

    QtPrompts prompts;
    DesktopUrlOpener urlOpener;
    Program program(*engine, prompts, urlOpener, board::programFolder());
    // Before the window shows: a program started at the same moment that took the name first
    // gets this command line instead, and only one window is ever seen.
    SessionBusService busService(program);
    if (!busService.publish()) {
        if (const std::optional<int> status =
                SessionBusService::handOver(QString::fromLocal8Bit(line.listFile)))
            return *status;
    }

    // Opened on a helper thread while the window comes up, and kept running from then on, so
    // the first press finds the output ready and a slow or absent sound server never holds the
    // window up.
    engine->openOutputInBackground();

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
    if (!line.listFile.empty())
        program.openListWhenShown(QString::fromLocal8Bit(line.listFile));
    return app.exec();
}

} // namespace shell
