// SPDX-License-Identifier: GPL-3.0-or-later
// A pad controller on a private PipeWire server: a MIDI node the test makes, linked by the
// program through its "Tobermix MIDI in" and "Tobermix MIDI out" ports. Its notes fire the
// pads (real playback on SDL's dummy driver), and the lights it receives follow the pads.
#include "board/model/pad_board.h"
#include "board/window/main_window.h"
#include "media/engine/audio_engine.h"
#include "shell/midi_control.h"
#include "shell/midi_window.h"
#include "shell/program.h"
#include "shell/settings_file.h"
#include "shell/url_opener.h"
#include "support/fixtures.h"
#include "support/scripted_prompts.h"
#include "support/test_midi_controller.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using board::PadNumber;
using testing::waitUntil;

namespace {

// The same text stands after "Controller=" in the settings the tests write; if the two differ, the
// program looks for another node and the waits run out.
const char* const kControllerName = "tobermix-test-pads";

// Drops every address, so a test run can never start a browser.
class NoOpener : public shell::UrlOpener {
public:
    void open(const QUrl&) override {}
};

// Only a socket under PIPEWIRE_RUNTIME_DIR counts. With the variable unset the answer is no, even
// if the desktop runs a server of its own, so the tests keep off that one.
bool pipewireRunning() {
    const QString dir = qEnvironmentVariable("PIPEWIRE_RUNTIME_DIR");
    return !dir.isEmpty() && QFileInfo::exists(dir + "/pipewire-0");
}

// The velocities a note was sent with, in order.
std::vector<int> lightsOf(testing::TestMidiController& controller, int note) {
    std::vector<int> velocities;
    // The mask drops the channel: 0x90 and 0x99 are both note-ons. Velocity 0 is kept, since that
    // is how a light is switched off.
    for (const auto& e : controller.received())
        if ((e.bytes[0] & 0xf0) == 0x90 && e.bytes[1] == note)
            velocities.push_back(e.bytes[2]);
    return velocities;
}

// True when `sub` occurs in `all` in order (not necessarily adjacent).
bool inOrder(const std::vector<int>& all, const std::vector<int>& sub) {
    // Each search starts just after the last match. In {0, 0, 127, 0} the values {0, 127, 0} are
    // found; in {0, 127} they are not, as no 0 follows the 127.
    auto it = all.begin();
    for (const int v : sub) {
        it = std::find(it, all.end(), v);
        if (it == all.end())
            return false;
        // Steps past the match, so one element cannot stand for two equal values in a row.
        ++it;
    }
    return true;
}

} // namespace

class MidiTest : public QObject {
    Q_OBJECT
private:
    media::AudioEngine m_engine;
    testing::ScriptedPrompts m_prompts;
    NoOpener m_opener;
    QTemporaryDir m_folder;
    QTemporaryDir m_config;
    // Declared after the engine, prompts, opener and folders, so it is destroyed before them. It
    // is null until start() and again after each cleanup().
    std::unique_ptr<shell::Program> m_program;
    QString m_long;
    QString m_short;

    // Valid only between start() and the next reset of m_program.
    board::PadBoard& board() { return m_program->mainWindow().board(); }
    bool playing(int n) { return board().pad(PadNumber(n)).playing(); }

    // The assignment builds the new Program before it destroys an old one, so a test that restarts
    // has to reset m_program first. Pads 1 to 3 get the long tone, to be still playing when
    // checked; pad 5 gets the short one, to end by itself; pad 4 stays empty.
    void start() {
        m_program =
            std::make_unique<shell::Program>(m_engine, m_prompts, m_opener, m_folder.path() + "/");
        for (const int n : {1, 2, 3})
            board().assign(PadNumber(n), m_long);
        board().assign(PadNumber(5), m_short);
    }

    // The program linked the controller once it has set every mapped light.
    static bool allLightsSet(testing::TestMidiController& controller) {
        // 36 to 45 are the default notes of pads 1 to 10. The check looks at all messages since
        // the controller was made, so it says nothing about a second program linked to the same
        // controller.
        for (int note = 36; note <= 45; ++note)
            if (lightsOf(controller, note).empty())
                return false;
        return true;
    }

    void writeSettings(const QByteArray& text) {
        // The folder has to be there first, as opening a file for writing does not create it.
        QDir().mkpath(m_config.path() + "/tobermix");
        QVERIFY(testing::writeBytes(shell::SettingsFile::filePath(), text));
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase() skips every test of the class, not just this slot.
        if (!pipewireRunning())
            QSKIP("no private PipeWire server runs here");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        m_long = m_folder.filePath("long.wav");
        m_short = m_folder.filePath("short.wav");
        QVERIFY(testing::writeToneWav(m_long, 4000));
        QVERIFY(testing::writeToneWav(m_short, 300));
    }

    // Runs after each test. The program goes first, so nothing it might still save can bring the
    // file back for the next test.
    void cleanup() {
        m_program.reset();
        QFile::remove(shell::SettingsFile::filePath());
    }

    void notesFirePadsAndLightThem() {
        writeSettings("[Midi]\nController=tobermix-test-pads\n");
        testing::TestMidiController controller(kControllerName);
        start();
        WAIT_UNTIL(allLightsSet(controller));
        for (int note = 36; note <= 45; ++note)
            QCOMPARE(lightsOf(controller, note), std::vector<int>{0});

        // Any channel fires; a note-on with velocity 0 and a note-off stop nothing. Pad 5's
        // note comes last, so once it plays every note before it was handled.
        controller.noteOn(36, 100, 0);
        controller.noteOn(38, 1, 9);
        WAIT_UNTIL(playing(1) && playing(3));
        QVERIFY(!playing(2));
        controller.noteOn(36, 0);
        controller.noteOff(38);
        controller.noteOn(40, 64, 3);
        WAIT_UNTIL(playing(5));
        QVERIFY(playing(1));
        QVERIFY(playing(3));

        // Pad 5 ends by itself; Esc stops the other two.
        WAIT_UNTIL(!playing(5));
        m_program->stopAllPads();
        // Checked without waiting: the pads have stopped by the time stopAllPads() returns.
        QVERIFY(!playing(1) && !playing(3));
        // Off when linked, on while playing, off at the end. The messages arrive through the
        // server, hence the wait.
        for (const int note : {36, 38, 40})
            WAIT_UNTIL(inOrder(lightsOf(controller, note), {0, 127, 0}));
        // Pad 2 never played, so its light has had the first 0 and nothing more.
        QCOMPARE(lightsOf(controller, 37), std::vector<int>{0});
    }

    void learntNoteFiresAfterRestart() {
        writeSettings("[Midi]\nController=tobermix-test-pads\n");
        testing::TestMidiController controller(kControllerName);
        start();
        WAIT_UNTIL(allLightsSet(controller));
        shell::MidiWindow& window = m_program->midiWindow();
        window.show();
        QPushButton* learn = window.learnButton(PadNumber(2));
        learn->click();
        QCOMPARE(learn->text(), QStringLiteral("Cancel"));
        controller.noteOn(50, 90);
        // The label shows the note's number and then its name, so the space after 50 keeps another
        // number from matching.
        WAIT_UNTIL(window.noteLabel(PadNumber(2))->text().startsWith("50 "));
        QCOMPARE(learn->text(), QStringLiteral("Learn"));
        QVERIFY2(!playing(2), "a learnt note fired its pad");
        window.learnStopAllButton()->click();
        controller.noteOn(60, 90);
        // Waits until 60 has gone to stop-all, and checks that pad 1 still has its own note.
        WAIT_UNTIL(window.noteLabel(PadNumber(1))->text() == "36 (C1)" &&
                   m_program->midiControl().map().note(shell::MidiTarget::stopAll()) == 60);
        window.hide();

        // The old program has to be gone before the new one starts, so that what fires below comes
        // from the settings file and not from the old map.
        m_program.reset();
        start();
        // allLightsSet() would be true at once here, thanks to the first program's messages. Ten
        // more messages, one for each pad's light, show that the new program has linked.
        const auto before = controller.received().size();
        WAIT_UNTIL(controller.received().size() >= before + 10);
        controller.noteOn(50, 90);
        WAIT_UNTIL(playing(2));
        controller.noteOn(60, 90);
        WAIT_UNTIL(!playing(2));
        // 37, pad 2's note before, now fires nothing; 38 still fires pad 3.
        controller.noteOn(37, 90);
        // Sent after 37, so once pad 3 plays, 37 has been handled too and the check on pad 2 is
        // not made too early.
        controller.noteOn(38, 90);
        WAIT_UNTIL(playing(3));
        QVERIFY(!playing(2));
    }

    // A device behind PipeWire's ALSA bridge is found by its node and its sequencer client.
    void controllerFoundAgainByName() {
        writeSettings("[Midi]\nController=tobermix-test-bridge/Test Launchpad\nPad4=oops\n");
        // Each call makes a new controller under the same two names, like the same device plugged
        // in again.
        const auto plug = [] {
            return std::make_unique<testing::TestMidiController>("tobermix-test-bridge",
                                                                 "Test Launchpad");
        };
        auto controller = plug();
        start();
        shell::MidiWindow& window = m_program->midiWindow();
        window.show();
        WAIT_UNTIL(allLightsSet(*controller));
        // The open window follows on its timer.
        WAIT_UNTIL(window.stateLabel()->text().contains(
            "Linked to \"tobermix-test-bridge/Test Launchpad\""));
        QVERIFY2(window.stateLabel()->text().contains("Pad4 in"), "a garbage note went unsaid");
        // The unreadable "oops" leaves pad 4 on its default, 35 + 4 = 39.
        QCOMPARE(window.noteLabel(PadNumber(4))->text(), QStringLiteral("39 (D#1)"));
        QCOMPARE(window.controllerBox()->currentText(), QStringLiteral("Test Launchpad"));

        // Destroying the controller unplugs it. The choice must stay in the box under its full
        // saved name, so that it can be linked again.
        controller.reset();
        WAIT_UNTIL(window.stateLabel()->text().contains("is not there now"));
        QCOMPARE(window.controllerBox()->currentText(),
                 QStringLiteral("tobermix-test-bridge/Test Launchpad (not there)"));

        // A new controller starts with no received messages, so this wait passes only after the
        // program has linked again by itself.
        controller = plug();
        WAIT_UNTIL(allLightsSet(*controller));
        controller->noteOn(36, 100);
        WAIT_UNTIL(playing(1));
        WAIT_UNTIL(window.controllerBox()->currentText() == "Test Launchpad");
        m_program->stopAllPads();

        // "none" unlinks it, and is kept: its notes fire nothing.
        window.controllerBox()->setCurrentIndex(0);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the test emits it.
        emit window.controllerBox()->activated(0);
        WAIT_UNTIL(!window.stateLabel()->text().contains("Linked"));
        window.hide();
        m_program.reset();
        start();
        const auto before = controller->received().size();
        controller->noteOn(36, 100);
        controller->noteOn(38, 100);
        // There is no event to wait for when nothing should happen, so a fixed time gives a wrong
        // link the chance to show itself.
        QTest::qWait(300);
        QVERIFY(!playing(1) && !playing(3));
        QCOMPARE(controller->received().size(), before);
    }

    // Without PipeWire the window reached from Options says so, and the program runs on.
    void withoutPipeWire() {
        const QByteArray dir = qgetenv("PIPEWIRE_RUNTIME_DIR");
        // Points to a folder that does not exist, so no server is found. The real value is put
        // back right after the start, for the tests that follow.
        qputenv("PIPEWIRE_RUNTIME_DIR", QFile::encodeName(m_folder.filePath("none")));
        start();
        qputenv("PIPEWIRE_RUNTIME_DIR", dir);
        QVERIFY(!m_program->midiControl().available());
        QString said;
        // showOptions() does not return while its dialog is open, so the checks are queued
        // beforehand and run inside the dialog's event loop.
        QTimer::singleShot(0, [&] {
            QVERIFY(waitUntil([] { return QApplication::activeModalWidget() != nullptr; }));
            QWidget* options = QApplication::activeModalWidget();
            // Queued before the click for the same reason: the click opens the MIDI window over
            // the options and returns only when that is closed. The inner step closes both,
            // innermost first, which lets showOptions() return.
            QTimer::singleShot(0, [&, options] {
                QVERIFY(waitUntil([&] { return QApplication::activeModalWidget() != options; }));
                auto& window = m_program->midiWindow();
                said = window.stateLabel()->text();
                QVERIFY(!window.controllerBox()->isEnabled());
                QVERIFY(!window.learnButton(PadNumber(1))->isEnabled());
                window.reject();
                options->close();
            });
            options->findChild<QPushButton*>("MidiButton")->click();
        });
        m_program->showOptions();
        // Also proves that the queued steps ran to that point, since the text would otherwise
        // still be empty.
        QCOMPARE(said, QStringLiteral("MIDI needs PipeWire"));
    }
};

QTEST_MAIN(MidiTest)
#include "tst_midi.moc"
