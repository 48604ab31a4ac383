#include "shell/application.h"

#include "board/app_texts.h"
#include "board/pad_rules.h"
#include "board/tform2.h"
#include "media/audio_engine.h"
#include "shell/app_icon.h"
#include "shell/hint_style.h"
#include "shell/program.h"
#include "shell/qt_prompts.h"
#include "shell/unix_signals.h"
#include "shell/url_opener.h"

#include <QApplication>
#include <QSessionManager>

namespace shell {

int runTobermix(int argc, char** argv) {
    QApplication app(argc, argv);
    // No display name: Qt would append it to every window title.
    QApplication::setApplicationName(QStringLiteral("tobermix"));
    QApplication::setApplicationVersion(QStringLiteral("0.3.0.8"));
    QApplication::setDesktopFileName(QStringLiteral("tobermix"));
    QApplication::setStyle(new HintStyle);
    QApplication::setWindowIcon(appIcon());
    // The program ends with the main window, even when a manual window is still open.
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals();

    media::AudioEngine engine;
    QtPrompts prompts;
    DesktopUrlOpener urlOpener;
    Program program(engine, prompts, urlOpener, board::programFolder());

    board::TForm2& main = program.form2();
    QObject::connect(&main, &board::TForm2::closed, &app, [] { QCoreApplication::exit(0); });
    // At log-off the close question is asked too, and Cancel holds the log-off up.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&program](QSessionManager& manager) {
                         if (manager.allowsInteraction()) {
                             const bool leave = program.FormCloseQuery();
                             manager.release();
                             if (!leave)
                                 manager.cancel();
                         }
                     });
    main.show();
    // Opened on a helper thread once the window is up, and kept running from then on, so the
    // first press finds the output ready and a slow or absent sound server never holds the
    // window up.
    engine.openOutputInBackground();
    return app.exec();
}

} // namespace shell
