// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/window/main_window.h"
#include "board/window/pad_label.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "support/drops.h"
#include "support/fifo_rescuer.h"
#include "support/fixtures.h"
#include "support/pad_probe.h"
#include "support/scripted_prompts.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

using namespace board;
using board::Answer;

namespace {

const QLabel* shownTip() {
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
            return qobject_cast<const QLabel*>(w);
    }
    return nullptr;
}

// What a label puts on screen: its text, or the text its markup renders to.
QString shownText(const QLabel& label) {
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich)
        return label.text();
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

} // namespace

// Assigning, clearing and playing pads on the real main window with the real media layer.
class PadsTest : public QObject {
    Q_OBJECT
private:
    media::AudioEngine m_engine;
    testing::ScriptedPrompts m_prompts;
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_dir;
    bool m_showTimer = true;

    QString fixture(const QString& name, int milliseconds = 150) {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path))
            testing::writeToneWav(path, milliseconds);
        return path;
    }
    testing::PadProbe pad(int n) { return testing::probe(*m_window, PadNumber(n)); }
    void assign(int n, const QString& path) {
        m_prompts.files.push_back(path);
        m_window->chooseFile(PadNumber(n));
    }
    void click(int n) { pad(n).button->click(); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init() {
        m_prompts = {};
        m_showTimer = true;
        m_window = std::make_unique<MainWindow>(m_engine, m_prompts);
        m_window->board().setShowTimerOption([this] { return m_showTimer; });
        m_window->show();
    }
    void cleanup() {
        m_window.reset();
        QVERIFY2(m_prompts.unscripted == 0, "a question or dialog came unasked for");
    }

    void assignShowsNameAndHint() {
        const QString path = fixture("kick.wav");
        assign(3, path);
        QCOMPARE(m_prompts.texts(), QStringList{"OpenDialog3"});
        const FileDialogRequest& request = m_prompts.dialogs.front();
        QCOMPARE(request.filters,
                 (QStringList{"WAV file (*.WAV)", "MP3 file (*.MP3)", "All files (*)"}));
        QCOMPARE(request.selectedFilter, 0);
        QVERIFY(request.title.isEmpty());
        QVERIFY(request.initialPath.isEmpty());
        QCOMPARE(pad(3).player->fileName(), path);
        QVERIFY(pad(3).player->isOpen());
        QCOMPARE(pad(3).label->caption(), QString("kick.wav"));
        QCOMPARE(pad(3).label->hint(), QString("kick.wav"));
        QVERIFY(pad(3).label->showHint());
        QCOMPARE(pad(3).label->toolTip(), QString("kick.wav"));
        QVERIFY(m_window->board().asksBeforeOpeningList());
    }

    // The hint shows the file name as it is: "<i>" belongs to the name, it is no markup.
    void hintIsPlainText() {
        const QString name = QStringLiteral("<i>italic.wav");
        assign(2, fixture(name));
        PadLabel* label = pad(2).label;
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(label, &help);
        const QLabel* tip = nullptr;
        WAIT_UNTIL((tip = shownTip()) != nullptr);
        QCOMPARE(shownText(*tip), name);
    }

    void longNameIsShortened() {
        const QString path = fixture("Thirty_Character_Name_Here.wav");
        assign(1, path);
        QCOMPARE(pad(1).label->caption(), QString("Thirty_Characte..."));
        QCOMPARE(pad(1).label->hint(), QString("Thirty_Character_Name_Here.wav"));
    }

    void cancelledDialogChangesNothing() {
        m_prompts.files.push_back(std::nullopt);
        m_window->chooseFile(PadNumber(2));
        QCOMPARE(pad(2).label->caption(), QString("Select a Pad file 2"));
        QVERIFY(!m_window->board().asksBeforeOpeningList());
        QCOMPARE(m_prompts.texts("message"), QStringList{});
    }

    void reset() {
        assign(4, fixture("snare.wav"));
        m_prompts.answers = {Answer::No};
        m_window->askAndClear(PadNumber(4));
        QCOMPARE(pad(4).player->fileName(), fixture("snare.wav"));
        QCOMPARE(pad(4).label->caption(), QString("snare.wav"));

        m_prompts.answers = {Answer::Yes};
        m_window->askAndClear(PadNumber(4));
        QCOMPARE(m_prompts.texts("yesno"), QStringList(2, "Do You want to Reset The Pad file 4?"));
        QVERIFY(pad(4).player->fileName().isEmpty());
        QVERIFY(!pad(4).player->isOpen());
        QCOMPARE(pad(4).label->caption(), QString("Select a Pad file 4"));
        QVERIFY(!pad(4).label->showHint());
        QVERIFY(pad(4).label->toolTip().isEmpty());
        QCOMPARE(pad(4).label->hint(), QString("snare.wav"));
        QVERIFY(m_window->board().asksBeforeOpeningList());

        // An empty pad is asked about too, and stays empty.
        m_prompts.answers = {Answer::Yes};
        m_window->askAndClear(PadNumber(9));
        QCOMPARE(m_prompts.texts("yesno").last(), QString("Do You want to Reset The Pad file 9?"));
        QCOMPARE(pad(9).label->caption(), QString("Select a Pad file 9"));
    }

    void playsToTheEndAndRewinds() {
        assign(2, fixture("tick.wav", 200));
        click(2);
        QVERIFY(pad(2).playing());
        QCOMPARE(m_window->buttonPointSize(PadNumber(2)), 18);
        QVERIFY(pad(2).timer->isActive());
        QVERIFY(pad(2).timerLabel->isVisible());
        WAIT_UNTIL(pad(2).timerLabel->caption().contains('/'));
        QVERIFY2(QRegularExpression("^\\d{4,}/200$").match(pad(2).timerLabel->caption()).hasMatch(),
                 qPrintable(pad(2).timerLabel->caption()));

        WAIT_UNTIL_IDLE(2);
        QCOMPARE(m_window->buttonPointSize(PadNumber(2)), 11);
        QVERIFY(!pad(2).timer->isActive());
        QVERIFY(!pad(2).timerLabel->isVisible());
        QCOMPARE(pad(2).player->position(), 0);
        QCOMPARE(m_prompts.texts(), QStringList{"OpenDialog2"});
    }

    void clickStopsAndRewinds() {
        assign(1, fixture("long.wav", 3000));
        click(1);
        WAIT_UNTIL(pad(1).player->position() >= 500);
        const std::int64_t stoppedAt = pad(1).player->position();
        click(1);
        QVERIFY(!pad(1).playing());
        QCOMPARE(pad(1).player->position(), 0);
        QVERIFY(!pad(1).timerLabel->isVisible());
        QCOMPARE(m_window->buttonPointSize(PadNumber(1)), 11);
        click(1);
        QVERIFY(pad(1).playing());
        // From the start again, not from where it was stopped.
        QVERIFY(pad(1).player->position() < stoppedAt);
        click(1);
    }

    void playingSizes_data() {
        QTest::addColumn<int>("pad");
        QTest::addColumn<int>("points");
        QTest::newRow("pad 1") << 1 << 18;
        QTest::newRow("pad 6") << 6 << 18;
        QTest::newRow("pad 9") << 9 << 18;
        QTest::newRow("pad 10") << 10 << 16;
    }
    void playingSizes() {
        QFETCH(int, pad);
        QFETCH(int, points);
        assign(pad, fixture("size.wav", 1000));
        click(pad);
        QCOMPARE(m_window->buttonPointSize(PadNumber(pad)), points);
        QCOMPARE(this->pad(pad).button->font().family(), QString("Tahoma"));
        click(pad);
        QCOMPARE(m_window->buttonPointSize(PadNumber(pad)), 11);
    }

    // A playing pad takes no new file and no reset, by a click or right click on its name
    // label, by its handlers or by a drop: no dialog, no question.
    void playingPadKeepsItsFile_data() {
        QTest::addColumn<QString>("attempt");
        QTest::newRow("clicks on the name label") << "mouse";
        QTest::newRow("the board's dialog, reset and drop") << "board";
    }
    void playingPadKeepsItsFile() {
        QFETCH(QString, attempt);
        const QString loop = fixture("loop.wav", 2000);
        assign(7, loop);
        click(7);
        m_prompts.clear();
        if (attempt == "mouse") {
            QTest::mouseClick(pad(7).label, Qt::LeftButton);
            QTest::mouseClick(pad(7).label, Qt::RightButton);
        } else {
            m_window->board().chooseFile(PadNumber(7));
            m_window->board().askAndClear(PadNumber(7));
            m_window->board().drop(PadNumber(7), {QUrl::fromLocalFile(fixture("other.wav"))});
        }
        QVERIFY(m_prompts.shown.empty());
        QCOMPARE(pad(7).player->fileName(), loop);
        click(7);
    }

    void optionOffHidesTimerButStillEnds() {
        assign(3, fixture("quiet.wav", 150));
        m_showTimer = false;
        click(3);
        QVERIFY(pad(3).playing());
        QVERIFY(!pad(3).timerLabel->isVisible());
        WAIT_UNTIL_IDLE(3);
        // Changing the option while a pad plays changes nothing until the pad's next start.
        // Long enough to be still playing after the ticks below.
        assign(3, fixture("quiet-long.wav", 1500));
        m_showTimer = true;
        click(3);
        QVERIFY(pad(3).timerLabel->isVisible());
        m_showTimer = false;
        int ticks = 0;
        const auto counting = connect(pad(3).timer, &QTimer::timeout, this, [&] { ++ticks; });
        WAIT_UNTIL(ticks >= 2);
        disconnect(counting);
        QVERIFY(pad(3).timerLabel->isVisible());
        WAIT_UNTIL_IDLE(3);
    }

    // The file turned bad after assignment: the start fails and the pad comes to rest with its
    // file kept, so mending the file makes the next press play; pads 6 to 9 show their timer
    // label before opening.
    void failedStart_data() {
        QTest::addColumn<int>("pad");
        QTest::addColumn<bool>("timerLabelUpDuringMessage");
        QTest::newRow("pad 2") << 2 << false;
        QTest::newRow("pad 7") << 7 << true;
    }
    void failedStart() {
        QFETCH(int, pad);
        QFETCH(bool, timerLabelUpDuringMessage);
        const QString path = m_dir.filePath(QString("turned%1.wav").arg(pad));
        testing::writeToneWav(path, 100);
        assign(pad, path);
        testing::writeBytes(path, QByteArray(64, 'x'));
        bool labelUp = false;
        bool boardSaysLabelUp = false;
        m_prompts.onShown = [&](const testing::ScriptedPrompts::Shown&) {
            labelUp = this->pad(pad).timerLabel->isVisible();
            boardSaysLabelUp = this->pad(pad).state->timerLabelShown();
        };
        m_prompts.clear();
        click(pad);
        m_prompts.onShown = nullptr;
        QCOMPARE(m_prompts.texts().size(), 1);
        QVERIFY(m_prompts.texts().first().startsWith("Exception message = "));
        QVERIFY(m_prompts.texts().first().size() > QString("Exception message = ").size());
        QCOMPARE(labelUp, timerLabelUpDuringMessage);
        QCOMPARE(boardSaysLabelUp, timerLabelUpDuringMessage);
        QVERIFY(!this->pad(pad).playing());
        QVERIFY(!this->pad(pad).timer->isActive());
        QVERIFY(!this->pad(pad).state->timerRunning());
        QVERIFY(!this->pad(pad).timerLabel->isVisible());
        QVERIFY(!this->pad(pad).state->timerLabelShown());
        QCOMPARE(m_window->buttonPointSize(PadNumber(pad)), 11);
        QCOMPARE(this->pad(pad).player->fileName(), path);
        QCOMPARE(this->pad(pad).label->caption(), QString("turned%1.wav").arg(pad));

        testing::writeToneWav(path, 100);
        m_prompts.clear();
        click(pad);
        QCOMPARE(m_prompts.texts(), QStringList{});
        QVERIFY(this->pad(pad).playing());
        WAIT_UNTIL_IDLE(pad);
    }

    // A FIFO is no sound: opening it would hold the program until something writes to it.
    // Neither picking one for a pad, nor dropping one on it, nor starting a pad whose file
    // became one may wait on it.
    void fifoIsNoSound_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        const QString missing = "The file with this name does not exist in this directory";
        QTest::newRow("picked") << "picked" << missing;
        QTest::newRow("dropped") << "dropped" << missing;
        QTest::newRow("file became a FIFO") << "became"
                                            << "The Pad file 4 is not selected";
    }
    void fifoIsNoSound() {
        QFETCH(QString, how);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(how + ".wav");
        if (how == "became") {
            assign(4, fixture("became.wav"));
            QVERIFY(QFile::remove(path));
        }
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        testing::FifoRescuer rescuer(path);
        m_prompts.clear();
        if (how == "picked")
            assign(4, path);
        else if (how == "dropped")
            m_window->board().drop(PadNumber(4), {QUrl::fromLocalFile(path)});
        else
            click(4);
        QCOMPARE(m_prompts.texts("message"), QStringList{message});
        QVERIFY2(!rescuer.rescued(), "the program waited on the FIFO");
        QVERIFY(!pad(4).playing());
        if (how != "became")
            QVERIFY(pad(4).player->fileName().isEmpty());
    }

    // A sound dropped from a file manager on a pad's button or name label loads that pad as
    // its dialog would; between the pads it is not taken.
    void dropOnAPad_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("taken");
        QTest::newRow("button") << "Button4" << true;
        QTest::newRow("name label") << "Label4" << true;
        QTest::newRow("between the pads") << "ClientArea" << false;
    }
    void dropOnAPad() {
        QFETCH(QString, target);
        QFETCH(bool, taken);
        const QString path = fixture("Dropped From The File Manager.wav");
        auto* widget = m_window->findChild<QWidget*>(target);
        QVERIFY(widget);
        // The client area's corner is no pad.
        const QPoint at = target == "ClientArea" ? QPoint(2, 2) : widget->rect().center();
        QCOMPARE(testing::dropUrls(widget, at, {QUrl::fromLocalFile(path)}),
                 taken ? Qt::CopyAction : Qt::IgnoreAction);
        QCOMPARE(m_prompts.texts(), QStringList{});
        if (!taken) {
            QVERIFY(pad(4).player->fileName().isEmpty());
            return;
        }
        QCOMPARE(pad(4).player->fileName(), path);
        QVERIFY(pad(4).player->isOpen());
        QCOMPARE(pad(4).label->caption(), QString("Dropped From Th..."));
        QCOMPARE(pad(4).label->toolTip(), QString("Dropped From The File Manager.wav"));
        QVERIFY(m_window->board().asksBeforeOpeningList());
        click(4);
        QVERIFY(pad(4).playing());
        WAIT_UNTIL_IDLE(4);
    }

    // Refused drops tell the file manager so and say why in a message box, after the drop has
    // returned to it; a playing pad takes none, silently; a list is handed on wherever it lands,
    // as a copy.
    void refusedAndListDrops() {
        const QUrl one = QUrl::fromLocalFile(fixture("one.wav", 2000));
        const QUrl two = QUrl::fromLocalFile(fixture("two.wav"));
        const QString note = m_dir.filePath("note.wav");
        QVERIFY(testing::writeBytes(note, "Pad 2: the horn, then the drum roll.\n"));
        QPushButton* button = pad(2).button;
        const QPoint at = button->rect().center();
        QCOMPARE(testing::dropUrls(button, at, {one, two}), Qt::IgnoreAction);
        QCOMPARE(testing::dropUrls(button, at, {QUrl("https://example.org/horn.mp3")}),
                 Qt::IgnoreAction);
        QCOMPARE(testing::dropUrls(button, at, {QUrl::fromLocalFile(m_dir.path())}),
                 Qt::IgnoreAction);
        QCOMPARE(testing::dropUrls(button, at, {QUrl::fromLocalFile(note)}), Qt::IgnoreAction);
        QCOMPARE(m_prompts.texts(),
                 (QStringList{"A Pad holds one file. Please drop one file at a time",
                              "Only a file on this computer can be put on a Pad, not "
                              "https://example.org/horn.mp3",
                              "The file with this name does not exist in this directory",
                              "Exception message = Cannot open \"note.wav\": not a sound file "
                              "this program can read (Invalid data found when processing "
                              "input)"}));
        QVERIFY(pad(2).player->fileName().isEmpty());

        assign(2, one.toLocalFile());
        click(2);
        m_prompts.clear();
        QVERIFY(!testing::dropUrls(button, at, {two}));
        QVERIFY(m_prompts.shown.empty());
        QCOMPARE(pad(2).player->fileName(), one.toLocalFile());
        click(2);

        QStringList lists;
        m_window->setListDropped([&](const QString& path) { lists << path; });
        QCOMPARE(testing::dropUrls(m_window->clientArea(), QPoint(2, 2),
                                   {QUrl::fromLocalFile("/shows/Friday.TBMX")}),
                 Qt::CopyAction);
        QCOMPARE(testing::dropUrls(pad(7).label, QPoint(1, 1),
                                   {QUrl::fromLocalFile("/shows/Monday.tbmx")}),
                 Qt::CopyAction);
        QCOMPARE(lists, (QStringList{"/shows/Friday.TBMX", "/shows/Monday.tbmx"}));
        QVERIFY(pad(7).player->fileName().isEmpty());
    }

    // Esc in the main window stops every playing pad at once, each through its stop sequence,
    // whether the window or a pad button has the focus; a second Esc does nothing more.
    void escapeStopsEveryPad() {
        assign(1, fixture("esc1.wav", 5000));
        assign(7, fixture("esc7.wav", 5000));
        assign(10, fixture("esc10.wav", 5000));
        assign(3, fixture("esc3.wav", 5000));
        click(1);
        click(7);
        click(10);
        WAIT_UNTIL(pad(7).timerLabel->caption().contains('/'));
        m_prompts.clear();
        m_window->activateWindow();
        pad(3).button->setFocus();
        QTest::keyClick(pad(3).button, Qt::Key_Escape);
        for (int n : {1, 7, 10}) {
            QVERIFY(!pad(n).playing());
            QCOMPARE(pad(n).player->position(), 0);
            QVERIFY(!pad(n).timer->isActive());
            QVERIFY(!pad(n).timerLabel->isVisible());
            QCOMPARE(m_window->buttonPointSize(PadNumber(n)), 11);
        }
        QVERIFY(!pad(3).playing());
        QVERIFY(m_prompts.shown.empty());
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(m_prompts.shown.empty());
        // Each plays again from its start.
        QTest::keyClick(m_window.get(), Qt::Key_7);
        QVERIFY(pad(7).playing());
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QVERIFY(!pad(7).playing());
    }

    // A press on a pad still shown as playing is a cut, even when its sound ran out before the
    // timer saw it: the pad stops and rewinds, and the sound does not play again.
    void pressRightAfterTheEndCuts() {
        assign(6, fixture("blip.wav", 100));
        click(6);
        pad(6).timer->stop(); // hold the tick back, as a busy moment would
        WAIT_UNTIL(pad(6).player->position() == pad(6).player->trackLength());
        QVERIFY(pad(6).playing());
        click(6);
        QVERIFY(!pad(6).playing());
        QCOMPARE(pad(6).player->position(), std::int64_t{0});
        QCOMPARE(m_window->buttonPointSize(PadNumber(6)), 11);
        QVERIFY(!pad(6).timer->isActive());
        QVERIFY(!pad(6).state->timerRunning());
        QVERIFY(!pad(6).timerLabel->isVisible());
    }
};

QTEST_MAIN(PadsTest)
#include "tst_pads.moc"
