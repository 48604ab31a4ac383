// SPDX-License-Identifier: GPL-3.0-or-later
// The real Qt side of messages and dialogs: what a box shows of a megabyte-long line, and what
// Qt's own file dialog leaves in the user's folders.

#include "shell/message_text.h"
#include "shell/qt_prompts.h"
#include "shell/run_settings.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QTemporaryDir* g_config = nullptr; // the user's configuration folder for this run

} // namespace

class QtPromptsTest : public QObject {
    Q_OBJECT
private slots:
    // A list line can be a megabyte of one word; laying that out froze the window for seconds.
    // The box shows the start and the end of it, and fits on the screen.
    void aHugeLineIsElidedInTheBox() {
        shell::QtPrompts prompts;
        const QString line = "/music/" + QString(1'000'000, u'x') + "/end.wav";
        const QString text = "The Pad File 3 " + line + " not found";
        QString shown;
        int width = 0;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY2_WITH_TIMEOUT(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()),
                                      "no message box came up within 20 s", 20000);
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            shown = box->text();
            width = box->width();
            box->defaultButton()->click();
        });
        prompts.message(text);
        QVERIFY2(shown.size() < 200, qPrintable(QString::number(shown.size())));
        QVERIFY(shown.startsWith("The Pad File 3 /music/xxx"));
        QVERIFY(shown.endsWith("x/end.wav not found"));
        QVERIFY(width <= QGuiApplication::primaryScreen()->availableGeometry().width());
    }

    // The program's own messages pass unchanged; only long runs and lines are shortened.
    void fitting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString longest =
            "The Length of File Name Path for the MediaPlayer can not be greater "
            "than 127. Please change the location of the File";
        // clang-format off
        QTest::newRow("own message") << longest << longest;
        QTest::newRow("two lines") << "a\nb c" << "a\nb c";
        QTest::newRow("long word") << "x " + QString(30, u'a') + QString(70, u'b') + " y"
                                   << "x " + QString(30, u'a') + QString(u'\u2026') +
                                          QString(29, u'b') + " y";
        QTest::newRow("many lines") << QString("l\n").repeated(40).chopped(1)
                                    << QString("l\n").repeated(20) + QString(u'\u2026');
        const QString pair = QString::fromUtf8("\xF0\x9F\x8E\xB5"); // one character, two units
        QTest::newRow("surrogate pairs kept whole")
            << pair.repeated(100) << pair.repeated(15) + QString(u'\u2026') + pair.repeated(14);
        // clang-format on
    }
    void fitting() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(shell::fitForMessageBox(text), shown);
    }

    // The program keeps nothing between runs: Qt's file dialog, which writes its history when
    // it closes, writes it where it is removed with the run.
    void fileDialogsLeaveNothingInTheUsersFolders() {
        {
            const shell::RunOnlySettings runOnly;
            QFileDialog dialog(nullptr, "Pick");
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setDirectory(QDir::tempPath());
            QTimer::singleShot(0, &dialog, &QDialog::reject);
            dialog.exec();
        }
        QStringList written;
        QDirIterator it(g_config->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            written << it.next();
        QVERIFY2(written.isEmpty(), qPrintable(written.join(", ")));
    }
};

int main(int argc, char** argv) {
    // Before anything in Qt reads where the user's settings live.
    QTemporaryDir config;
    g_config = &config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication app(argc, argv);
    QtPromptsTest test;
    const int status = QTest::qExec(&test, argc, argv);
    g_config = nullptr; // the folder goes with this scope
    return status;
}

#include "tst_qt_prompts.moc"
