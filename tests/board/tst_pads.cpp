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
    std::unique_ptr<TForm2> m_form;
    QTemporaryDir m_dir;
    bool m_showTimer = true;

    QString fixture(const QString& name, int milliseconds = 150) {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path))
            testing::writeToneWav(path, milliseconds);
        return path;
    }
    testing::PadProbe pad(int n) { return testing::probe(*m_form, PadNumber(n)); }
    void assign(int n, const QString& path) {
        m_prompts.files.push_back(path);
        m_form->LabelClick(PadNumber(n));
    }
    void click(int n) { pad(n).button->click(); }
    bool waitIdle(int n) {
        testing::waitUntil([&] { return !pad(n).playing(); });
        return true;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init() {
        m_prompts = {};
        m_showTimer = true;
        m_form = std::make_unique<TForm2>(m_engine, m_prompts);
        m_form->board().setShowTimerOption([this] { return m_showTimer; });
        m_form->show();
    }
    void cleanup() {
        m_form.reset();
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
        QCOMPARE(pad(3).player->FileName(), path);
        QVERIFY(pad(3).player->IsOpen());
        QCOMPARE(pad(3).label->caption(), QString("kick.wav"));
        QCOMPARE(pad(3).label->hint(), QString("kick.wav"));
        QVERIFY(pad(3).label->showHint());
        QCOMPARE(pad(3).label->toolTip(), QString("kick.wav"));
        QVERIFY(m_form->board().fileIsOpen());
    }

    // The hint shows the file name as it is: "<i>" belongs to the name, it is no markup.
    void hintIsPlainText() {
        const QString name = QStringLiteral("<i>italic.wav");
        assign(2, fixture(name));
        PadLabel* label = pad(2).label;
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(label, &help);
        const QLabel* tip = nullptr;
        testing::waitUntil([&] { return (tip = shownTip()) != nullptr; });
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
        m_form->LabelClick(PadNumber(2));
        QCOMPARE(pad(2).label->caption(), QString("Select a Pad file 2"));
        QVERIFY(!m_form->board().fileIsOpen());
        QCOMPARE(m_prompts.texts("message"), QStringList{});
    }

    void reset() {
        assign(4, fixture("snare.wav"));
        m_prompts.answers = {Answer::No};
        m_form->LabelContextPopup(PadNumber(4));
        QCOMPARE(pad(4).player->FileName(), fixture("snare.wav"));
        QCOMPARE(pad(4).label->caption(), QString("snare.wav"));

        m_prompts.answers = {Answer::Yes};
        m_form->LabelContextPopup(PadNumber(4));
        QCOMPARE(m_prompts.texts("yesno"), QStringList(2, "Do You want to Reset The Pad file 4?"));
        QVERIFY(pad(4).player->FileName().isEmpty());
        QVERIFY(!pad(4).player->IsOpen());
        QCOMPARE(pad(4).label->caption(), QString("Select a Pad file 4"));
        QVERIFY(!pad(4).label->showHint());
        QVERIFY(pad(4).label->toolTip().isEmpty());
        QCOMPARE(pad(4).label->hint(), QString("snare.wav"));
        QVERIFY(m_form->board().fileIsOpen());

        // An empty pad is asked about too, and stays empty.
        m_prompts.answers = {Answer::Yes};
        m_form->LabelContextPopup(PadNumber(9));
        QCOMPARE(m_prompts.texts("yesno").last(), QString("Do You want to Reset The Pad file 9?"));
        QCOMPARE(pad(9).label->caption(), QString("Select a Pad file 9"));
    }

    void playsToTheEndAndRewinds() {
        assign(2, fixture("tick.wav", 200));
        click(2);
        QVERIFY(pad(2).playing());
        QCOMPARE(m_form->buttonPointSize(PadNumber(2)), 18);
        QVERIFY(pad(2).timer->isActive());
        QVERIFY(pad(2).timerLabel->isVisible());
        testing::waitUntil([&] { return pad(2).timerLabel->caption().contains('/'); });
        QVERIFY2(QRegularExpression("^\\d{4,}/200$").match(pad(2).timerLabel->caption()).hasMatch(),
                 qPrintable(pad(2).timerLabel->caption()));

        QVERIFY(waitIdle(2));
        QCOMPARE(m_form->buttonPointSize(PadNumber(2)), 11);
        QVERIFY(!pad(2).timer->isActive());
        QVERIFY(!pad(2).timerLabel->isVisible());
        QCOMPARE(pad(2).player->Position(), 0);
        QCOMPARE(m_prompts.texts(), QStringList{"OpenDialog2"});
    }

    void clickStopsAndRewinds() {
        assign(1, fixture("long.wav", 3000));
        click(1);
        testing::waitUntil([&] { return pad(1).player->Position() >= 500; });
        const std::int64_t stoppedAt = pad(1).player->Position();
        click(1);
        QVERIFY(!pad(1).playing());
        QCOMPARE(pad(1).player->Position(), 0);
        QVERIFY(!pad(1).timerLabel->isVisible());
        QCOMPARE(m_form->buttonPointSize(PadNumber(1)), 11);
        click(1);
        QVERIFY(pad(1).playing());
        // From the start again, not from where it was stopped.
        QVERIFY(pad(1).player->Position() < stoppedAt);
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
        QCOMPARE(m_form->buttonPointSize(PadNumber(pad)), points);
        QCOMPARE(this->pad(pad).button->font().family(), QString("Tahoma"));
        click(pad);
        QCOMPARE(m_form->buttonPointSize(PadNumber(pad)), 11);
    }

    // A playing pad ignores clicks and right clicks on its name label: no dialog, no question.
    void playingPadKeepsItsFile() {
        assign(7, fixture("loop.wav", 2000));
        click(7);
        m_prompts.clear();
        QTest::mouseClick(pad(7).label, Qt::LeftButton);
        QTest::mouseClick(pad(7).label, Qt::RightButton);
        QVERIFY(m_prompts.shown.empty());
        click(7);
    }

    void optionOffHidesTimerButStillEnds() {
        assign(3, fixture("quiet.wav", 150));
        m_showTimer = false;
        click(3);
        QVERIFY(pad(3).playing());
        QVERIFY(!pad(3).timerLabel->isVisible());
        QVERIFY(waitIdle(3));
        // Changing the option while a pad plays changes nothing until the pad's next start.
        // Long enough to be still playing after the ticks below.
        assign(3, fixture("quiet-long.wav", 1500));
        m_showTimer = true;
        click(3);
        QVERIFY(pad(3).timerLabel->isVisible());
        m_showTimer = false;
        int ticks = 0;
        const auto counting = connect(pad(3).timer, &QTimer::timeout, this, [&] { ++ticks; });
        testing::waitUntil([&] { return ticks >= 2; });
        disconnect(counting);
        QVERIFY(pad(3).timerLabel->isVisible());
        QVERIFY(waitIdle(3));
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
        m_prompts.onShown = [&](const testing::ScriptedPrompts::Shown&) {
            labelUp = this->pad(pad).timerLabel->isVisible();
        };
        m_prompts.clear();
        click(pad);
        m_prompts.onShown = nullptr;
        QCOMPARE(m_prompts.texts().size(), 1);
        QVERIFY(m_prompts.texts().first().startsWith("Exception message = "));
        QVERIFY(m_prompts.texts().first().size() > QString("Exception message = ").size());
        QCOMPARE(labelUp, timerLabelUpDuringMessage);
        QVERIFY(!this->pad(pad).playing());
        QVERIFY(!this->pad(pad).timer->isActive());
        QVERIFY(!this->pad(pad).timerLabel->isVisible());
        QCOMPARE(m_form->buttonPointSize(PadNumber(pad)), 11);
        QCOMPARE(this->pad(pad).player->FileName(), path);
        QCOMPARE(this->pad(pad).label->caption(), QString("turned%1.wav").arg(pad));

        testing::writeToneWav(path, 100);
        m_prompts.clear();
        click(pad);
        QCOMPARE(m_prompts.texts(), QStringList{});
        QVERIFY(this->pad(pad).playing());
        QVERIFY(waitIdle(pad));
    }

    // A FIFO is no sound: opening it would hold the program until something writes to it.
    // Neither picking one for a pad nor starting a pad whose file became one may wait on it.
    void fifoIsNoSound_data() {
        QTest::addColumn<bool>("pickedInTheDialog");
        QTest::newRow("picked") << true;
        QTest::newRow("file became a FIFO") << false;
    }
    void fifoIsNoSound() {
        QFETCH(bool, pickedInTheDialog);
        const QString path = m_dir.filePath(pickedInTheDialog ? "picked.wav" : "became.wav");
        if (!pickedInTheDialog) {
            assign(4, fixture("became.wav"));
            QVERIFY(QFile::remove(path));
        }
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        testing::FifoRescuer rescuer(path);
        m_prompts.clear();
        if (pickedInTheDialog)
            assign(4, path);
        else
            click(4);
        QCOMPARE(m_prompts.texts("message"),
                 QStringList{pickedInTheDialog
                                 ? "The file with this name does not exist in this directory"
                                 : "The Pad file 4 is not selected"});
        QVERIFY2(!rescuer.rescued(), "the program waited on the FIFO");
        QVERIFY(!pad(4).playing());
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
        auto* widget = m_form->findChild<QWidget*>(target);
        QVERIFY(widget);
        // The client area's corner is no pad.
        const QPoint at = target == "ClientArea" ? QPoint(2, 2) : widget->rect().center();
        QCOMPARE(testing::dropUrls(widget, at, {QUrl::fromLocalFile(path)}), taken);
        QCOMPARE(m_prompts.texts(), QStringList{});
        if (!taken) {
            QVERIFY(pad(4).player->FileName().isEmpty());
            return;
        }
        QCOMPARE(pad(4).player->FileName(), path);
        QVERIFY(pad(4).player->IsOpen());
        QCOMPARE(pad(4).label->caption(), QString("Dropped From Th..."));
        QCOMPARE(pad(4).label->toolTip(), QString("Dropped From The File Manager.wav"));
        QVERIFY(m_form->board().fileIsOpen());
        click(4);
        QVERIFY(pad(4).playing());
        QVERIFY(waitIdle(4));
    }

    // Refused drops say why in a message box, after the drop has returned to the file manager;
    // a playing pad takes none, silently; a list is handed on wherever it lands.
    void refusedAndListDrops() {
        const QUrl one = QUrl::fromLocalFile(fixture("one.wav", 2000));
        const QUrl two = QUrl::fromLocalFile(fixture("two.wav"));
        QPushButton* button = pad(2).button;
        const QPoint at = button->rect().center();
        QVERIFY(testing::dropUrls(button, at, {one, two}));
        QVERIFY(testing::dropUrls(button, at, {QUrl("https://example.org/horn.mp3")}));
        QCOMPARE(m_prompts.texts(),
                 (QStringList{"A Pad holds one file. Please drop one file at a time",
                              "Only a file on this computer can be put on a Pad, not "
                              "https://example.org/horn.mp3"}));
        QVERIFY(pad(2).player->FileName().isEmpty());

        assign(2, one.toLocalFile());
        click(2);
        m_prompts.clear();
        QVERIFY(!testing::dropUrls(button, at, {two}));
        QVERIFY(m_prompts.shown.empty());
        QCOMPARE(pad(2).player->FileName(), one.toLocalFile());
        click(2);

        QStringList lists;
        m_form->setListDropped([&](const QString& path) { lists << path; });
        QVERIFY(testing::dropUrls(m_form->clientArea(), QPoint(2, 2),
                                  {QUrl::fromLocalFile("/shows/Friday.TBMX")}));
        QVERIFY(testing::dropUrls(pad(7).label, QPoint(1, 1),
                                  {QUrl::fromLocalFile("/shows/Monday.tbmx")}));
        QCOMPARE(lists, (QStringList{"/shows/Friday.TBMX", "/shows/Monday.tbmx"}));
        QVERIFY(pad(7).player->FileName().isEmpty());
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
        testing::waitUntil([&] { return pad(7).timerLabel->caption().contains('/'); });
        m_prompts.clear();
        m_form->activateWindow();
        pad(3).button->setFocus();
        QTest::keyClick(pad(3).button, Qt::Key_Escape);
        for (int n : {1, 7, 10}) {
            QVERIFY(!pad(n).playing());
            QCOMPARE(pad(n).player->Position(), 0);
            QVERIFY(!pad(n).timer->isActive());
            QVERIFY(!pad(n).timerLabel->isVisible());
            QCOMPARE(m_form->buttonPointSize(PadNumber(n)), 11);
        }
        QVERIFY(!pad(3).playing());
        QVERIFY(m_prompts.shown.empty());
        QTest::keyClick(m_form.get(), Qt::Key_Escape);
        QVERIFY(m_prompts.shown.empty());
        // Each plays again from its start.
        QTest::keyClick(m_form.get(), Qt::Key_7);
        QVERIFY(pad(7).playing());
        QTest::keyClick(m_form.get(), Qt::Key_Escape);
        QVERIFY(!pad(7).playing());
    }

    // A press on a pad still shown as playing is a cut, even when its sound ran out before the
    // timer saw it: the pad stops and rewinds, and the sound does not play again.
    void pressRightAfterTheEndCuts() {
        assign(6, fixture("blip.wav", 100));
        click(6);
        pad(6).timer->stop(); // hold the tick back, as a busy moment would
        testing::waitUntil(
            [&] { return pad(6).player->Position() == pad(6).player->TrackLength(); });
        QVERIFY(pad(6).playing());
        click(6);
        QVERIFY(!pad(6).playing());
        QCOMPARE(pad(6).player->Position(), std::int64_t{0});
        QCOMPARE(m_form->buttonPointSize(PadNumber(6)), 11);
        QVERIFY(!pad(6).timer->isActive());
        QVERIFY(!pad(6).timerLabel->isVisible());
    }
};

QTEST_MAIN(PadsTest)
#include "tst_pads.moc"
