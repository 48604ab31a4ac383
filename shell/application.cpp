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
#include "shell/run_settings.h"
#include "shell/unix_signals.h"
#include "shell/url_opener.h"
#include "shell/version.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSessionManager>

#include <cstdio>
#include <optional>

namespace shell {

namespace {

// Prints what the command line asked for and gives the exit status; nothing when the program is
// to run.
std::optional<int> answerCommandLine(const CommandLine& line) {
    switch (line.action) {
    case CommandLine::Action::Run:
        return std::nullopt;
    case CommandLine::Action::ShowHelp:
    case CommandLine::Action::ShowVersion:
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::UsageError:
        std::fputs(line.text.toLocal8Bit().constData(), stderr);
        return kUsageErrorStatus;
    }
    return std::nullopt;
}

} // namespace

int runTobermix(int argc, char** argv) {
    QCoreApplication::setApplicationName(QString::fromLatin1(kExecutableName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    // Help, version and a second list are answered before the window system is reached, so
    // they need no display. An unknown option waits for QApplication, which takes its own
    // options (-platform, -style, ...) out of the arguments first.
    {
        QCoreApplication early(argc, argv);
        const CommandLine line = parseCommandLine(QCoreApplication::arguments());
        if (!line.optionError) {
            if (const std::optional<int> status = answerCommandLine(line))
                return *status;
        }
    }

    QApplication app(argc, argv);
    const CommandLine line = parseCommandLine(QCoreApplication::arguments());
    if (const std::optional<int> status = answerCommandLine(line))
        return *status;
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

    media::AudioEngine engine;
    QtPrompts prompts;
    DesktopUrlOpener urlOpener;
    Program program(engine, prompts, urlOpener, board::programFolder());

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
