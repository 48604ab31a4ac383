// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/model/pad_board.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "support/fixtures.h"
#include "support/scripted_prompts.h"
#include "support/wait_until.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace board;
using board::Answer;

// The pad rules on the board alone, with no window: the real media layer plays real files. What
// a pad does through the main window too (reset, failed starts, FIFOs, a cut right at the end, a
// playing pad keeping its file) is tested once, through the window, in tst_pads.cpp.
class PadBoardTest : public QObject {
    Q_OBJECT
private:
    // The board works on the engine and the prompts, so they are declared before it and destroyed
    // after it. The engine serves all tests; the board is new for each.
    media::AudioEngine m_engine;
    testing::ScriptedPrompts m_prompts;
    std::unique_ptr<PadBoard> m_board;
    QTemporaryDir m_dir;
    bool m_showTimer = true;

    // Writes a tone once per name and then reuses it, so the length counts only on the first
    // request. "b.wav" is asked for with 600 ms in threePadsAtOnce() and with the default 150 in
    // drop_data(), and whichever comes first decides. A test that depends on a length needs a name
    // no other test uses with a different one.
    QString fixture(const QString& name, int milliseconds = 150) {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path))
            testing::writeToneWav(path, milliseconds);
        return path;
    }
    const Pad& pad(int n) const { return m_board->pad(PadNumber(n)); }
    // Goes through the same file choice as a user: the path is queued first, since the scripted
    // prompts answer chooseFile() from that queue. A refusal shows only in the prompts and in the
    // pad's state.
    void assign(int n, const QString& path) {
        m_prompts.files.push_back(path);
        m_board->chooseFile(PadNumber(n));
    }
    void press(int n) { m_board->press(PadNumber(n)); }
    int points(int n) const { return m_board->buttonPointSize(PadNumber(n)); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init() {
        m_prompts = {};
        m_showTimer = true;
        m_board = std::make_unique<PadBoard>(m_engine, m_prompts);
        // The board gets a function, not a value, so it can ask for the option when it needs it.
        // The function reads a member of this test object, which outlives the board.
        m_board->setShowTimerOption([this] { return m_showTimer; });
    }
    void cleanup() {
        // The board goes first, so that a question it asks while closing is still counted by the
        // check below.
        m_board.reset();
        QVERIFY2(m_prompts.unscripted == 0, "a question or dialog came unasked for");
    }

    void startsEmptyAndIdle() {
        QCOMPARE(m_board->playingPointSize(), 18);
        QVERIFY(!m_board->asksBeforeOpeningList());
        QVERIFY(m_board->currentListName().isEmpty());
        QVERIFY(!m_board->listInUse());
        for (PadNumber n : allPads()) {
            const Pad& p = m_board->pad(n);
            QVERIFY(!p.playing());
            QVERIFY(!p.timerRunning());
            QVERIFY(!p.timerLabelShown());
            // 11 points is the resting size of all ten buttons; a playing pad's button grows from
            // it and comes back to it.
            QCOMPARE(m_board->buttonPointSize(n), 11);
            QCOMPARE(p.caption(), "Select a Pad file " + n.text());
            QVERIFY(!p.showHint());
            QVERIFY(p.fileName().isEmpty());
        }
    }

    // Every refused or failed assignment keeps the pad's previous file, caption and hint.
    void refusedAssignmentKeepsThePrevious_data() {
        // "128" and "text" are not paths but marks: refusedAssignmentKeepsThePrevious() replaces
        // them with files it writes itself. The other rows hold the real path to choose.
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
            // Fills the name so that the whole path has 128 characters: with a base of 20 that is
            // 104 letters and the 4 of ".wav". The file is then really written, so its length is
            // the only reason to refuse it.
            chosen = base + QString(128 - base.size() - 4, u'n') + ".wav";
            QCOMPARE(chosen.size(), 128);
            testing::writeToneWav(chosen, 50);
        } else if (chosen == "text") {
            chosen = m_dir.filePath("notes.wav");
            testing::writeBytes(chosen, "These are my show notes, not audio.\n");
        }
        const QString good = fixture("good.wav");
        assign(5, good);
        // Forgets the good assignment, so that only the prompts of the refused one are counted.
        m_prompts.clear();

        assign(5, chosen);
        // The file choice is one of the two texts and the refusal the other. A drop asks for no
        // file, so drop() expects a single text.
        QCOMPARE(m_prompts.texts().size(), 2);
        // value(0) gives an empty string for an empty list, so a missing message fails the check
        // instead of reading past the end.
        QVERIFY2(m_prompts.texts("message").value(0).startsWith(message),
                 qPrintable(m_prompts.texts("message").value(0)));
        QCOMPARE(pad(5).fileName(), good);
        QCOMPARE(pad(5).caption(), QString("good.wav"));
        QCOMPARE(pad(5).hint(), QString("good.wav"));
        QCOMPARE(points(5), 11);
        QVERIFY(!pad(5).playing());
        // The restored file plays at the next start.
        press(5);
        // Having the old name back is not enough: the player must also be able to play the old
        // file after the failed attempt with the new one.
        QVERIFY(pad(5).playing());
        WAIT_UNTIL_IDLE(5);
    }

    void pathOf127IsAccepted() {
        const QString base = m_dir.path() + "/";
        // The last length that is accepted, one below the 128 that is refused above. With a base
        // of 20 characters the name is 103 letters and ".wav".
        const QString path = base + QString(127 - base.size() - 4, u'm') + ".wav";
        QCOMPARE(path.size(), 127);
        testing::writeToneWav(path, 50);
        assign(8, path);
        QCOMPARE(pad(8).fileName(), path);
        press(8);
        QVERIFY(pad(8).playing());
        WAIT_UNTIL_IDLE(8);
        QCOMPARE(m_prompts.texts("message"), QStringList{});
    }

    void deletedFileAnswersWithItsPadText() {
        const QString path = m_dir.filePath("gone.wav");
        testing::writeToneWav(path, 100);
        assign(10, path);
        // The file goes after the assignment has succeeded, so only the start can notice that it
        // is missing.
        QVERIFY(QFile::remove(path));
        m_prompts.clear();
        press(10);
        QCOMPARE(m_prompts.texts(), QStringList{"The Pad file 10 is not selected"});
        QVERIFY(!pad(10).playing());
        // The failed start does not empty the pad: its caption still names the lost file.
        QCOMPARE(pad(10).caption(), QString("gone.wav"));
    }

    // The start's steps in the order the window sees them: pads 6 to 9 put their timer label up
    // before the caption grows and the file opens, the others once the file is open; the timer
    // runs last. The stop undoes all of it.
    void startAndStopSteps_data() {
        QTest::addColumn<int>("pad");
        QTest::addColumn<QStringList>("steps");
        // The two orders differ in one place: "timer label" comes second for pads 6 and 9, and
        // after "open" for pads 1, 5 and 10. The rows take pads on both sides of each change.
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
        // Two seconds, so that the file does not end by itself between the two presses and the
        // second press is what stops it.
        assign(pad, fixture("steps.wav", 2000));
        // Closed, so the start's own open() shows.
        m_board->closePlayers();
        QStringList seen;
        // The fetched number hides the helper of the same name, hence this->.
        const Pad& p = this->pad(pad);
        // Notes each state only the first time it is seen true, so the list gives the order in
        // which states appeared. States that turn true within the same signal are listed in the
        // order of the calls below, so only separate signals can show the order within the board.
        const auto note = [&](bool now, const QString& step) {
            if (now && !seen.contains(step))
                seen << step;
        };
        connect(m_board.get(), &PadBoard::padChanged, this, [&](PadNumber) {
            note(p.playing(), "playing");
            note(p.captionRaised(), "raised");
            // Needs the pad to be playing too, so that only an open player during the start counts
            // as this step.
            note(p.player().isOpen() && p.playing(), "open");
            note(p.timerLabelShown(), "timer label");
            note(p.timerRunning(), "timer");
        });
        press(pad);
        QCOMPARE(seen, steps);
        // Pad 10's button grows to 16 points, the others to 18.
        QCOMPARE(points(pad), pad == 10 ? 16 : 18);
        press(pad);
        // The connected function refers to locals of this test, while the board and this object
        // live on after it. Without the disconnect, a signal sent while cleanup() destroys the
        // board could reach variables that are gone.
        m_board->disconnect(this);
        QVERIFY(!p.playing());
        QVERIFY(!p.timerRunning());
        QVERIFY(!p.timerLabelShown());
        QCOMPARE(points(pad), 11);
        QCOMPARE(p.player().position(), 0);
    }

    void threePadsAtOnce() {
        // The lengths are 300 ms apart, so each pad ends while the longer ones still play. The
        // checks in between show that the end of one pad stops no other.
        assign(1, fixture("a.wav", 300));
        assign(5, fixture("b.wav", 600));
        assign(9, fixture("c.wav", 900));
        press(1);
        press(5);
        press(9);
        QVERIFY(pad(1).playing() && pad(5).playing() && pad(9).playing());
        WAIT_UNTIL_IDLE(1);
        QVERIFY(pad(5).playing() && pad(9).playing());
        WAIT_UNTIL_IDLE(5);
        QVERIFY(pad(9).playing());
        WAIT_UNTIL_IDLE(9);
        QCOMPARE(m_prompts.texts("message"), QStringList{});
    }

    // The panic stop: every playing pad stops and rewinds through its own stop sequence, idle
    // and empty pads stay as they were, and each pad plays again from its start.
    void stopAllStopsEveryPlayingPad() {
        assign(2, fixture("long2.wav", 5000));
        assign(6, fixture("long6.wav", 5000));
        assign(10, fixture("long10.wav", 5000));
        // Loaded but never started: the pad that the panic stop must leave alone.
        assign(4, fixture("idle4.wav", 5000));
        press(2);
        press(6);
        press(10);
        // The sound must have moved on first; otherwise the position of 0 checked after the stop
        // would be true without any rewinding.
        WAIT_UNTIL(pad(2).player().position() > 0);
        m_prompts.clear();
        m_board->stopAll();
        for (int n : {2, 6, 10}) {
            QVERIFY(!pad(n).playing());
            QVERIFY(!pad(n).timerRunning());
            QVERIFY(!pad(n).timerLabelShown());
            QCOMPARE(points(n), 11);
            QCOMPARE(pad(n).player().position(), 0);
            // Stopping keeps the file open, unlike closePlayers().
            QVERIFY(pad(n).player().isOpen());
        }
        QVERIFY(!m_board->anyPadPlaying());
        QCOMPARE(pad(4).fileName(), fixture("idle4.wav"));
        // Stopping is silent: no question and no message, even with three pads playing.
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
        // The addresses are kept as strings in the table and turned back into QUrl in drop().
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
        // Written here and not with the rows, which need only its path. It exists and is not
        // sound, so the refusal comes from opening it and not from a missing file.
        testing::writeBytes(m_dir.filePath("notes.txt"), "Not a sound.\n");
        const QString kept = fixture("kept.wav");
        assign(3, kept);
        m_prompts.clear();
        QList<QUrl> list;
        for (const QString& u : urls)
            list << QUrl(u);
        m_board->drop(PadNumber(3), list);
        if (message.isEmpty()) {
            // A successful drop shows nothing at all, not even a file dialog.
            QVERIFY(m_prompts.shown.empty());
            QCOMPARE(pad(3).fileName(), fixture("dropped.wav"));
            QCOMPARE(pad(3).caption(), QString("dropped.wav"));
            QVERIFY(pad(3).player().isOpen());
        } else {
            // One text for the whole drop: two files bring a single message, not one for each, and
            // neither of them is put on the pad.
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
        // None of these paths is created by the test, so the answer must come from the address
        // alone. One local address ending in .tbmx, in small or capital letters, counts as a list;
        // two at once, or one on the web, do not.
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
        // droppedList() returns an optional; value_or() turns "no list" into the empty string that
        // the rows use for it.
        QCOMPARE(PadBoard::droppedList(l).value_or(QString()), list);
    }

    // The list commands' entry: a present file shows its name, a missing one is reported
    // before its pad is emptied, an empty line empties it silently.
    void listEntries() {
        const QString kick = fixture("kick.wav");
        assign(2, fixture("old.wav"));
        m_board->closePlayers();
        int reported = 0;
        QString captionWhenReported;
        // The last argument is called for a missing file only. All three entries count into the
        // same variable, so the total of 1 below also shows that the present file and the empty
        // line were not reported.
        m_board->applyListEntry(PadNumber(1), kick, kick, [&] { ++reported; });
        // Takes the caption from within the report. It still reads "old.wav" there, which proves
        // that the pad is emptied only after the report.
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
        // Taking an entry sets the file and its caption but does not open it.
        QVERIFY(!pad(1).player().isOpen());
        QVERIFY(pad(2).fileName().isEmpty());
        // The emptied pad still remembers the lost file's name as its hint, though the hint is not
        // shown.
        QCOMPARE(pad(2).hint(), QString("lost.wav"));
        QVERIFY(!pad(2).showHint());
        QVERIFY(pad(3).fileName().isEmpty());
        // Naming a list also switches on the question before another one is opened, which is off
        // on a new board.
        m_board->setCurrentList("show.tbmx");
        QCOMPARE(m_board->currentListName(), QString("show.tbmx"));
        QVERIFY(m_board->listInUse());
        QVERIFY(m_board->asksBeforeOpeningList());
    }
};

QTEST_MAIN(PadBoardTest)
#include "tst_pad_board.moc"
