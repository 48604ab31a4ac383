#include "board/model/pad_board.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "support/fifo_rescuer.h"
#include "support/fixtures.h"
#include "support/scripted_prompts.h"
#include "support/wait_until.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

using namespace board;
using board::Answer;

// The pad rules on the board alone, with no window: the real media layer plays real files.
class PadBoardTest : public QObject {
    Q_OBJECT
private:
    media::AudioEngine m_engine;
    testing::ScriptedPrompts m_prompts;
    std::unique_ptr<PadBoard> m_board;
    QTemporaryDir m_dir;
    bool m_showTimer = true;

    QString fixture(const QString& name, int milliseconds = 150) {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path))
            testing::writeToneWav(path, milliseconds);
        return path;
    }
    const Pad& pad(int n) const { return m_board->pad(PadNumber(n)); }
    void assign(int n, const QString& path) {
        m_prompts.files.push_back(path);
        m_board->chooseFile(PadNumber(n));
    }
    void press(int n) { m_board->press(PadNumber(n)); }
    void waitIdle(int n) {
        testing::waitUntil([&] { return !pad(n).playing(); });
    }
    int points(int n) const { return m_board->buttonPointSize(PadNumber(n)); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init() {
        m_prompts = {};
        m_showTimer = true;
        m_board = std::make_unique<PadBoard>(m_engine, m_prompts);
        m_board->setShowTimerOption([this] { return m_showTimer; });
    }
    void cleanup() {
        m_board.reset();
        QVERIFY2(m_prompts.unscripted == 0, "a question or dialog came unasked for");
    }

    void startsEmptyAndIdle() {
        QCOMPARE(m_board->playingPointSize(), 18);
        QVERIFY(!m_board->fileIsOpen());
        QVERIFY(m_board->currentListName().isEmpty());
        QVERIFY(!m_board->listInUse());
        for (PadNumber n : allPads()) {
            const Pad& p = m_board->pad(n);
            QVERIFY(!p.playing());
            QVERIFY(!p.timerRunning());
            QVERIFY(!p.timerLabelShown());
            QCOMPARE(m_board->buttonPointSize(n), 11);
            QCOMPARE(p.caption(), "Select a Pad file " + n.text());
            QVERIFY(!p.showHint());
            QVERIFY(p.fileName().isEmpty());
        }
    }

    // Every refused or failed assignment keeps the pad's previous file, caption and hint.
    void refusedAssignmentKeepsThePrevious_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << m_dir.filePath("nothing-here.wav")
                                      << "The file with this name does not exist in this directory";
        QTest::newRow("folder") << m_dir.path()
                                << "The file with this name does not exist in this directory";
        QTest::newRow("path of 128")
            << QString("128")
            << "The Length of File Name Path for the MediaPlayer can not "
               "be greater than 127. Please change the location of the File";
        QTest::newRow("not audio") << QString("text") << "Exception message = ";
    }
    void refusedAssignmentKeepsThePrevious() {
        QFETCH(QString, chosen);
        QFETCH(QString, message);
        if (chosen == "128") {
            const QString base = m_dir.path() + "/";
            chosen = base + QString(128 - base.size() - 4, u'n') + ".wav";
            QCOMPARE(chosen.size(), 128);
            testing::writeToneWav(chosen, 50);
        } else if (chosen == "text") {
            chosen = m_dir.filePath("notes.wav");
            testing::writeBytes(chosen, "These are my show notes, not audio.\n");
        }
        const QString good = fixture("good.wav");
        assign(5, good);
        m_prompts.clear();

        assign(5, chosen);
        QCOMPARE(m_prompts.texts().size(), 2);
        QVERIFY2(m_prompts.texts("message").value(0).startsWith(message),
                 qPrintable(m_prompts.texts("message").value(0)));
        QCOMPARE(pad(5).fileName(), good);
        QCOMPARE(pad(5).caption(), QString("good.wav"));
        QCOMPARE(pad(5).hint(), QString("good.wav"));
        QCOMPARE(points(5), 11);
        QVERIFY(!pad(5).playing());
        // The restored file plays at the next start.
        press(5);
        QVERIFY(pad(5).playing());
        waitIdle(5);
    }

    void pathOf127IsAccepted() {
        const QString base = m_dir.path() + "/";
        const QString path = base + QString(127 - base.size() - 4, u'm') + ".wav";
        QCOMPARE(path.size(), 127);
        testing::writeToneWav(path, 50);
        assign(8, path);
        QCOMPARE(pad(8).fileName(), path);
        press(8);
        QVERIFY(pad(8).playing());
        waitIdle(8);
        QCOMPARE(m_prompts.texts("message"), QStringList{});
    }

    void reset() {
        assign(4, fixture("snare.wav"));
        m_prompts.answers = {Answer::No};
        m_board->askAndClear(PadNumber(4));
        QCOMPARE(pad(4).fileName(), fixture("snare.wav"));
        QCOMPARE(pad(4).caption(), QString("snare.wav"));

        m_prompts.answers = {Answer::Yes};
        m_board->askAndClear(PadNumber(4));
        QCOMPARE(m_prompts.texts("yesno"), QStringList(2, "Do You want to Reset The Pad file 4?"));
        QVERIFY(pad(4).fileName().isEmpty());
        QVERIFY(!pad(4).player().IsOpen());
        QCOMPARE(pad(4).caption(), QString("Select a Pad file 4"));
        QVERIFY(!pad(4).showHint());
        QCOMPARE(pad(4).hint(), QString("snare.wav"));
        QVERIFY(m_board->fileIsOpen());

        // An empty pad is asked about too, and stays empty.
        m_prompts.answers = {Answer::Yes};
        m_board->askAndClear(PadNumber(9));
        QCOMPARE(m_prompts.texts("yesno").last(), QString("Do You want to Reset The Pad file 9?"));
        QCOMPARE(pad(9).caption(), QString("Select a Pad file 9"));
    }

    // A playing pad takes no new file and no reset, by dialog or by drop: nothing is asked.
    void playingPadKeepsItsFile() {
        const QString loop = fixture("loop.wav", 2000);
        assign(7, loop);
        press(7);
        m_prompts.clear();
        m_board->chooseFile(PadNumber(7));
        m_board->askAndClear(PadNumber(7));
        m_board->drop(PadNumber(7), {QUrl::fromLocalFile(fixture("other.wav"))});
        QVERIFY(m_prompts.shown.empty());
        QCOMPARE(pad(7).fileName(), loop);
        press(7);
    }

    void deletedFileAnswersWithItsPadText() {
        const QString path = m_dir.filePath("gone.wav");
        testing::writeToneWav(path, 100);
        assign(10, path);
        QVERIFY(QFile::remove(path));
        m_prompts.clear();
        press(10);
        QCOMPARE(m_prompts.texts(), QStringList{"The Pad file 10 is not selected"});
        QVERIFY(!pad(10).playing());
        QCOMPARE(pad(10).caption(), QString("gone.wav"));
    }

    // The start's steps in the order the window sees them: pads 6 to 9 put their timer label up
    // before the caption grows and the file opens, the others once the file is open; the timer
    // runs last. The stop undoes all of it.
    void startAndStopSteps_data() {
        QTest::addColumn<int>("pad");
        QTest::addColumn<QStringList>("steps");
        const QStringList before{"playing", "timer label", "raised", "open", "timer"};
        const QStringList after{"playing", "raised", "open", "timer label", "timer"};
        QTest::newRow("pad 1") << 1 << after;
        QTest::newRow("pad 5") << 5 << after;
        QTest::newRow("pad 6") << 6 << before;
        QTest::newRow("pad 9") << 9 << before;
        QTest::newRow("pad 10") << 10 << after;
    }
    void startAndStopSteps() {
        QFETCH(int, pad);
        QFETCH(QStringList, steps);
        assign(pad, fixture("steps.wav", 2000));
        // Closed, so the start's own Open shows.
        m_board->closePlayers();
        QStringList seen;
        const Pad& p = this->pad(pad);
        const auto note = [&](bool now, const QString& step) {
            if (now && !seen.contains(step))
                seen << step;
        };
        connect(m_board.get(), &PadBoard::padChanged, this, [&](PadNumber) {
            note(p.playing(), "playing");
            note(p.captionRaised(), "raised");
            note(p.player().IsOpen() && p.playing(), "open");
            note(p.timerLabelShown(), "timer label");
            note(p.timerRunning(), "timer");
        });
        press(pad);
        QCOMPARE(seen, steps);
        QCOMPARE(points(pad), pad == 10 ? 16 : 18);
        press(pad);
        m_board->disconnect(this);
        QVERIFY(!p.playing());
        QVERIFY(!p.timerRunning());
        QVERIFY(!p.timerLabelShown());
        QCOMPARE(points(pad), 11);
        QCOMPARE(p.player().Position(), 0);
    }

    void threePadsAtOnce() {
        assign(1, fixture("a.wav", 300));
        assign(5, fixture("b.wav", 600));
        assign(9, fixture("c.wav", 900));
        press(1);
        press(5);
        press(9);
        QVERIFY(pad(1).playing() && pad(5).playing() && pad(9).playing());
        waitIdle(1);
        QVERIFY(pad(5).playing() && pad(9).playing());
        waitIdle(5);
        QVERIFY(pad(9).playing());
        waitIdle(9);
        QCOMPARE(m_prompts.texts("message"), QStringList{});
    }

    // The panic stop: every playing pad stops and rewinds through its own stop sequence, idle
    // and empty pads stay as they were, and each pad plays again from its start.
    void stopAllStopsEveryPlayingPad() {
        assign(2, fixture("long2.wav", 5000));
        assign(6, fixture("long6.wav", 5000));
        assign(10, fixture("long10.wav", 5000));
        assign(4, fixture("idle4.wav", 5000));
        press(2);
        press(6);
        press(10);
        testing::waitUntil([&] { return pad(2).player().Position() > 0; });
        m_prompts.clear();
        m_board->stopAll();
        for (int n : {2, 6, 10}) {
            QVERIFY(!pad(n).playing());
            QVERIFY(!pad(n).timerRunning());
            QVERIFY(!pad(n).timerLabelShown());
            QCOMPARE(points(n), 11);
            QCOMPARE(pad(n).player().Position(), 0);
            QVERIFY(pad(n).player().IsOpen());
        }
        QVERIFY(!m_board->anyPadPlaying());
        QCOMPARE(pad(4).fileName(), fixture("idle4.wav"));
        QVERIFY(m_prompts.shown.empty());
        // Nothing playing: nothing happens.
        m_board->stopAll();
        QVERIFY(m_prompts.shown.empty());
        press(6);
        QVERIFY(pad(6).playing());
        m_board->stopAll();
    }

    // A file dropped on a pad goes through the dialog's checks and messages.
    void drop_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("message"); // empty: assigned
        const QString good = QUrl::fromLocalFile(fixture("dropped.wav")).toString();
        QTest::newRow("one local file") << QStringList{good} << QString();
        QTest::newRow("missing file")
            << QStringList{QUrl::fromLocalFile(m_dir.filePath("none.wav")).toString()}
            << "The file with this name does not exist in this directory";
        QTest::newRow("not audio")
            << QStringList{QUrl::fromLocalFile(m_dir.filePath("notes.txt")).toString()}
            << "Exception message = ";
        QTest::newRow("two files")
            << QStringList{good, QUrl::fromLocalFile(fixture("b.wav")).toString()}
            << "A Pad holds one file. Please drop one file at a time";
        QTest::newRow("web address") << QStringList{"https://example.org/horn.mp3"}
                                     << "Only a file on this computer can be put on a Pad, not "
                                        "https://example.org/horn.mp3";
    }
    void drop() {
        QFETCH(QStringList, urls);
        QFETCH(QString, message);
        testing::writeBytes(m_dir.filePath("notes.txt"), "Not a sound.\n");
        const QString kept = fixture("kept.wav");
        assign(3, kept);
        m_prompts.clear();
        QList<QUrl> list;
        for (const QString& u : urls)
            list << QUrl(u);
        m_board->drop(PadNumber(3), list);
        if (message.isEmpty()) {
            QVERIFY(m_prompts.shown.empty());
            QCOMPARE(pad(3).fileName(), fixture("dropped.wav"));
            QCOMPARE(pad(3).caption(), QString("dropped.wav"));
            QVERIFY(pad(3).player().IsOpen());
        } else {
            QCOMPARE(m_prompts.texts().size(), 1);
            QVERIFY2(m_prompts.texts().first().startsWith(message),
                     qPrintable(m_prompts.texts().first()));
            QCOMPARE(pad(3).fileName(), kept);
            QCOMPARE(pad(3).caption(), QString("kept.wav"));
        }
    }

    void droppedList_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QString>("list"); // empty: no list
        QTest::newRow("list") << QStringList{"file:///shows/Friday.tbmx"} << "/shows/Friday.tbmx";
        QTest::newRow("capitals") << QStringList{"file:///shows/OLD.TBMX"} << "/shows/OLD.TBMX";
        QTest::newRow("sound") << QStringList{"file:///s/kick.wav"} << QString();
        QTest::newRow("two lists") << QStringList{"file:///a.tbmx", "file:///b.tbmx"} << QString();
        QTest::newRow("remote list") << QStringList{"https://example.org/a.tbmx"} << QString();
    }
    void droppedList() {
        QFETCH(QStringList, urls);
        QFETCH(QString, list);
        QList<QUrl> l;
        for (const QString& u : urls)
            l << QUrl(u);
        QCOMPARE(PadBoard::droppedList(l).value_or(QString()), list);
    }

    // The file turned bad after assignment: the start fails and the pad comes to rest with its
    // file kept; pads 6 to 9 have their timer label up while the message shows.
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
            labelUp = this->pad(pad).timerLabelShown();
        };
        m_prompts.clear();
        press(pad);
        m_prompts.onShown = nullptr;
        QCOMPARE(m_prompts.texts().size(), 1);
        QVERIFY(m_prompts.texts().first().startsWith("Exception message = "));
        QCOMPARE(labelUp, timerLabelUpDuringMessage);
        QVERIFY(!this->pad(pad).playing());
        QVERIFY(!this->pad(pad).timerRunning());
        QVERIFY(!this->pad(pad).timerLabelShown());
        QCOMPARE(points(pad), 11);
        QCOMPARE(this->pad(pad).fileName(), path);

        testing::writeToneWav(path, 100);
        m_prompts.clear();
        press(pad);
        QCOMPARE(m_prompts.texts(), QStringList{});
        QVERIFY(this->pad(pad).playing());
        waitIdle(pad);
    }

    // A FIFO is no sound: neither picking one nor starting a pad whose file became one waits.
    void fifoIsNoSound() {
        const QString path = m_dir.filePath("fifo.wav");
        QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
        testing::FifoRescuer rescuer(path);
        m_board->drop(PadNumber(4), {QUrl::fromLocalFile(path)});
        QCOMPARE(m_prompts.texts("message"),
                 QStringList{"The file with this name does not exist in this directory"});
        QVERIFY2(!rescuer.rescued(), "the board waited on the FIFO");
        QVERIFY(pad(4).fileName().isEmpty());
    }

    // A press on a pad still playing is a cut even when its sound ran out before the tick saw
    // it; the tick that comes then finds the pad idle.
    void pressRightAfterTheEndCuts() {
        assign(6, fixture("blip.wav", 100));
        press(6);
        // Hold the tick back, as a busy moment would.
        m_board->findChild<QTimer*>("Timer6")->stop();
        testing::waitUntil(
            [&] { return pad(6).player().Position() == pad(6).player().TrackLength(); });
        QVERIFY(pad(6).playing());
        press(6);
        QVERIFY(!pad(6).playing());
        QCOMPARE(pad(6).player().Position(), std::int64_t{0});
        QVERIFY(!pad(6).timerRunning());
    }

    // The list commands' entry: a present file shows its name, a missing one is reported
    // before its pad is emptied, an empty line empties it silently.
    void listEntries() {
        const QString kick = fixture("kick.wav");
        assign(2, fixture("old.wav"));
        m_board->closePlayers();
        int reported = 0;
        QString captionWhenReported;
        m_board->applyListEntry(PadNumber(1), kick, kick, [&] { ++reported; });
        m_board->applyListEntry(PadNumber(2), "/gone/lost.wav", "/gone/lost.wav", [&] {
            ++reported;
            captionWhenReported = pad(2).caption();
        });
        m_board->applyListEntry(PadNumber(3), "", "", [&] { ++reported; });
        QCOMPARE(reported, 1);
        QCOMPARE(captionWhenReported, QString("old.wav"));
        QCOMPARE(pad(1).fileName(), kick);
        QCOMPARE(pad(1).caption(), QString("kick.wav"));
        QVERIFY(pad(1).showHint());
        QVERIFY(!pad(1).player().IsOpen());
        QVERIFY(pad(2).fileName().isEmpty());
        QCOMPARE(pad(2).hint(), QString("lost.wav"));
        QVERIFY(!pad(2).showHint());
        QVERIFY(pad(3).fileName().isEmpty());
        m_board->setCurrentList("show.tbmx");
        QCOMPARE(m_board->currentListName(), QString("show.tbmx"));
        QVERIFY(m_board->listInUse());
        QVERIFY(m_board->fileIsOpen());
    }
};

QTEST_MAIN(PadBoardTest)
#include "tst_pad_board.moc"
