// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/window/main_window.h"
#include "media/engine/audio_engine.h"
#include "shell/program.h"
#include "shell/url_opener.h"
#include "support/scripted_prompts.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

class NoOpener : public shell::UrlOpener {
public:
    void open(const QUrl&) override {}
};

} // namespace

// Run with QT_SCALE_FACTOR=2 on a 1400 x 1000 screen: 700 x 500 pixels at the program's scale,
// where the main window's designed place would leave most of it off screen.
class SmallScreenTest : public QObject {
    Q_OBJECT
private:
    media::AudioEngine m_engine;
    testing::ScriptedPrompts m_prompts;
    NoOpener m_opener;
    QTemporaryDir m_folder;

private slots:
    void everyWindowIsWhollyVisible_data() {
        QTest::addColumn<QString>("window");
        for (const char* name : {"Form2", "Form1", "Form3", "Form4", "Form5"})
            QTest::newRow(name) << name;
    }
    void everyWindowIsWhollyVisible() {
        QFETCH(QString, window);
        QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(700, 500));
        shell::Program program(m_engine, m_prompts, m_opener, m_folder.path() + "/");
        QWidget* w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == window)
                w = top;
        }
        QVERIFY(w);
        w->show();
        QVERIFY2(QTest::qWaitForWindowExposed(w), "the window was not shown within 5 s");
        const QRect area = w->screen()->availableGeometry();
        QTRY_VERIFY2(area.contains(w->frameGeometry()),
                     qPrintable(QString("frame %1,%2 %3x%4 on %5x%6")
                                    .arg(w->frameGeometry().x())
                                    .arg(w->frameGeometry().y())
                                    .arg(w->frameGeometry().width())
                                    .arg(w->frameGeometry().height())
                                    .arg(area.width())
                                    .arg(area.height())));
        // Moved just enough: the main window, designed far to the right, ends near the right
        // edge (the frame's size is not known beforehand, so a small allowance is left).
        if (window == "Form2")
            QVERIFY(area.right() - w->frameGeometry().right() < 20);
        w->hide();
    }
};

QTEST_MAIN(SmallScreenTest)
#include "tst_small_screen.moc"
