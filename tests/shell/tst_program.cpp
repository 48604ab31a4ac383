// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/model/app_texts.h"
#include "board/window/main_window.h"
#include "board/window/pad_label.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "presets/preset_commands.h"
#include "presets/preset_list.h"
#include "shell/about_window.h"
#include "shell/keys_window.h"
#include "shell/license_window.h"
#include "shell/manual_window.h"
#include "shell/options_window.h"
#include "shell/program.h"
#include "shell/qt_prompts.h"
#include "shell/url_opener.h"
#include "support/drops.h"
#include "support/fifo_rescuer.h"
#include "support/fixtures.h"
#include "support/pad_probe.h"
#include "support/scripted_prompts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

// QVariant must know the type before QTest::addColumn<Answer> and QFETCH can carry it in the data
// tables of closeQuestion and quit. The macro has to stand at global scope, outside the namespaces
// below.
Q_DECLARE_METATYPE(board::Answer)
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <cmath>

#include <sys/stat.h>

using board::Answer;

namespace {

// Takes the place of the desktop's URL handling: what the program asks to open is noted in call
// order and nothing is started, so a test can compare the list with what it expects.
class RecordingOpener : public shell::UrlOpener {
public:
    // Outlives a test function, as the opener is a member of the test object; init() empties it so
    // that one test does not see the addresses of another.
    QList<QUrl> opened;
    void open(const QUrl& url) override { opened << url; }
};

// Runs check on the next modal window once it is up.
void whenModal(std::function<void(QWidget*)> check) {
    // The timer fires from the next event loop to run, which is the modal window's own. So
    // whenModal has to be called before the blocking call that shows the window. The lambda holds
    // a copy of check, but whatever check captured by reference must live until that blocking call
    // returns.
    QTimer::singleShot(0, [check] {
        // Events keep being handled while this waits. On a timeout the macro fails the test and
        // returns from this lambda, so check is not run without a window.
        QTRY_VERIFY2_WITH_TIMEOUT(QApplication::activeModalWidget() != nullptr,
                                  "no modal window came up within 20 s", 20000);
        // Runs inside the modal window's loop, so check has to close the window itself; until then
        // the call that opened it does not return.
        check(QApplication::activeModalWidget());
    });
}

// WCAG contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance, 0 for black to 1 for white: the three weights add up to 1.
    const auto luminance = [](const QColor& c) {
        // Turns an sRGB channel from 0 to 1 into linear light, since the weights hold for linear
        // values. A channel of 0.5 becomes (0.555 / 1.055) ^ 2.4, about 0.214; very dark values
        // use the straight part of the curve.
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter and the result
    // is at least 1. Black on white gives 1.05 / 0.05 = 21, two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Start-up, the main window's frame and menus, leaving the program, and the secondary windows.
class ProgramTest : public QObject {
    Q_OBJECT
private:
    // Declared before m_program, so it is destroyed after it. One engine serves the whole run and
    // keeps its settings when a program goes, which is why the restart tests clear them by hand.
    media::AudioEngine m_engine;
    // Tests queue answers and file choices here before the action that asks for them, and read
    // afterwards what was shown.
    testing::ScriptedPrompts m_prompts;
    RecordingOpener m_opener;
    // One folder serves the whole run, so files written by one test are still there for the next.
    // Tests that need a name free remove the file first.
    QTemporaryDir m_folder; // stands in for the program folder
    // A pointer, so that a test can destroy the program and build another to play a restart.
    std::unique_ptr<shell::Program> m_program;
    // How often the program asked to be ended, counted by the hook that init() sets.
    int m_terminated = 0;

    // Ends in a slash because tests append a file name straight to it.
    QString folder() const { return m_folder.path() + "/"; }

private slots:
    // Qt Test calls this before each test function and again before each row of its data, so a row
    // starts with a new program and empty records.
    void init() {
        // Cleared before the program is built, so that anything it asks while starting belongs to
        // the new test.
        m_prompts = {};
        m_opener.opened.clear();
        m_terminated = 0;
        m_program = std::make_unique<shell::Program>(m_engine, m_prompts, m_opener, folder());
        // With a counter as the hook, a confirmed quit can be checked by number while the test
        // process goes on.
        m_program->setTerminate([this] { ++m_terminated; });
        m_program->mainWindow().show();
        QVERIFY2(QTest::qWaitForWindowExposed(&m_program->mainWindow()),
                 "the window was not shown within 5 s");
    }
    void cleanup() {
        // The program goes first, so a question asked during its destruction is counted by the
        // check below as well.
        m_program.reset();
        QVERIFY2(m_prompts.unscripted == 0, "a question came unasked for");
    }

    // The first column is the object name by which windows() finds the window. Captions are
    // compared character by character, so the two spaces in "Quick  Manual" and the space at the
    // end of some captions are part of what is expected.
    void windows_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QSize>("client");
        // Options: taller than the timer box alone needed, for the virtual microphone's part
        // the keys from other programs and the levels (and wider where its text needs it, see
        // below).
        // clang-format off
        QTest::newRow("Options") << "Form3" << "Options - Tobermix v.0.3 beta" << QPoint(640, 216)
                                 << QSize(351, 379);
        QTest::newRow("About") << "Form5" << "About - Tobermix v.0.3 beta" << QPoint(688, 233)
                               << QSize(421, 386);
        QTest::newRow("Quick Manual") << "Form1" << "Quick  Manual - Tobermix v. 0.3 beta "
                                      << QPoint(603, 247) << QSize(524, 321);
        QTest::newRow("License") << "Form4" << "License - Tobermix v. 0.3 beta " << QPoint(560, 199)
                                 << QSize(736, 391);
        // clang-format on
    }
    // Expects the window to exist, hidden, as soon as the program is built, already carrying its
    // caption and place. The size is read after showing, once the layout has been applied.
    void windows() {
        QFETCH(QString, window);
        QFETCH(QString, caption);
        QFETCH(QPoint, position);
        QFETCH(QSize, client);
        QWidget* w = nullptr;
        // topLevelWidgets() lists hidden windows too, which is what lets this find one before it
        // has been shown.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == window)
                w = top;
        }
        QVERIFY(w);
        QVERIFY(!w->isVisible());
        QCOMPARE(w->windowTitle(), caption);
        // Read while the window is still hidden, so it is the place the program gave it and not
        // one a window manager chose.
        QCOMPARE(w->pos(), position);
        w->show();
        QVERIFY2(QTest::qWaitForWindowExposed(w), "the window was not shown within 5 s");
        // For a QMainWindow the designed size is that of its central widget, without bars around
        // it; for another kind of window this is null and the window's own size counts.
        auto* main = qobject_cast<QMainWindow*>(w);
        // Options is as wide as the microphone box's text needs, in whatever font stands in
        // for Tahoma here, and never narrower than designed.
        if (auto* options = qobject_cast<shell::OptionsWindow*>(w))
            client.setWidth(std::max(client.width(),
                                     40 + options->sendToVirtualMicBox()->sizeHint().width() + 20));
        // For Options the 40 and 20 are added around the box's text. With a size hint of 300 the
        // expected width is 360; with 280 the sum is 340 and the designed 351 stands.
        QCOMPARE(main ? main->centralWidget()->size() : w->size(), client);
        w->hide();
    }

    // A list named on the command line opens as File > Open opens the file its dialog chose:
    // no question at start, the list's name in the caption, and the dialog starts from it later.
    void listFromCommandLineOpens() {
        const QString kick = m_folder.filePath("kick.wav");
        // A name with spaces and an ampersand, to see that it comes back from the list unchanged.
        const QString snare = m_folder.filePath("snare & clap.wav");
        QVERIFY(testing::writeToneWav(kick, 100));
        QVERIFY(testing::writeToneWav(snare, 100));
        presets::PadPaths paths;
        // PadPaths counts from 0 and PadNumber from 1: index 0 is pad 1 and index 9 is pad 10, as
        // the checks below read them.
        paths[0] = kick;
        paths[9] = snare;
        const QString list = m_folder.filePath("Friday show.tbmx");
        QVERIFY(testing::writeBytes(list, presets::presetListBytes(paths)));

        board::MainWindow& f = m_program->mainWindow();
        // The list need not be open when this returns, so the caption is polled for up to 20 s
        // before the other results are read.
        m_program->openListWhenShown(list);
        QTRY_COMPARE_WITH_TIMEOUT(f.windowTitle(),
                                  QString("Friday show.tbmx - Tobermix v. 0.3 beta"), 20000);
        QCOMPARE(m_prompts.texts(), QStringList{});
        QCOMPARE(f.board().currentListName(), QString("Friday show.tbmx"));
        // An opened list makes the board ask before the next one, which is why Ctrl+O below needs
        // a Yes first.
        QVERIFY(f.board().asksBeforeOpeningList());
        QCOMPARE(testing::probe(f, board::PadNumber(1)).player->fileName(), kick);
        QCOMPARE(f.pad(board::PadNumber(1)).label->caption(), QString("kick.wav"));
        QCOMPARE(testing::probe(f, board::PadNumber(10)).player->fileName(), snare);
        // The list has no entry for pad 5, so its label keeps the text of an empty pad.
        QCOMPARE(f.pad(board::PadNumber(5)).label->caption(), QString("Select a Pad file 5"));

        // Taken in the order they are asked for: Yes to the question, then no file, as when the
        // dialog is cancelled. Both must be queued before the key, because the click is handled
        // before keyClick returns.
        m_prompts.answers.push_back(Answer::Yes);
        m_prompts.files.push_back(std::nullopt);
        QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(m_prompts.texts(), (QStringList{"Opening the new Preset Pad List will reset the "
                                                 "current Pad Presets. Do You Want to Continue?",
                                                 "OpenDialog11"}));
        // The whole path, not just the folder, although the list came from the command line and no
        // dialog had chosen it.
        QCOMPARE(m_prompts.dialogs.front().initialPath, list);
    }

    // A list dropped on the main window opens as File > Open opens the list its dialog chose:
    // the same question once the board holds files, the same check that no pad plays, no
    // dialog; wherever it lands, a pad included.
    void droppedListOpens() {
        // Much longer than the horn, so that pad 1 is still playing when the first two drops
        // arrive.
        const QString kick = m_folder.filePath("kick.wav");
        const QString horn = m_folder.filePath("horn.wav");
        QVERIFY(testing::writeToneWav(kick, 3000));
        QVERIFY(testing::writeToneWav(horn, 100));
        presets::PadPaths paths;
        paths[2] = horn;
        const QString list = m_folder.filePath("Dropped show.tbmx");
        QVERIFY(testing::writeBytes(list, presets::presetListBytes(paths)));
        board::MainWindow& f = m_program->mainWindow();
        // chooseFile takes its file from this queue instead of a dialog; the click on the pad then
        // starts it playing.
        m_prompts.files.push_back(kick);
        f.chooseFile(board::PadNumber(1));
        f.clickPad(board::PadNumber(1));
        // Drops the record of choosing the file, so that the texts compared below are those of the
        // drops alone.
        m_prompts.clear();

        // The first drop gets No and ends at the question. The second gets Yes and goes on to the
        // check for playing pads, which refuses it. That makes two questions and one message in
        // the comparison below.
        m_prompts.answers = {Answer::No, Answer::Yes};
        const QList<QUrl> urls{QUrl::fromLocalFile(list)};
        QVERIFY(testing::dropUrls(f.clientArea(), QPoint(2, 2), urls));
        QVERIFY(testing::dropUrls(f.pad(board::PadNumber(5)).button, QPoint(5, 5), urls));
        const QString question = "Opening the new Preset Pad List will reset the current Pad "
                                 "Presets. Do You Want to Continue?";
        QCOMPARE(m_prompts.texts(),
                 (QStringList{question, question, "Some Player is on. Stop all Pads"}));
        // Neither drop changed the board: the declined one and the refused one both leave pad 1
        // with its file.
        QCOMPARE(testing::probe(f, board::PadNumber(1)).player->fileName(), kick);

        // A second click stops pad 1, so that the next drop gets past the check for playing pads.
        f.clickPad(board::PadNumber(1));
        m_prompts.clear();
        m_prompts.answers = {Answer::Yes};
        QVERIFY(testing::dropUrls(f.pad(board::PadNumber(5)).label, QPoint(1, 1), urls));
        QCOMPARE(m_prompts.texts(), QStringList{question});
        QCOMPARE(f.windowTitle(), QString("Dropped show.tbmx - Tobermix v. 0.3 beta"));
        QCOMPARE(testing::probe(f, board::PadNumber(3)).player->fileName(), horn);
        // The list replaces the whole board. Pad 1 is emptied because the list has no entry for
        // it, and pad 5, where the list was dropped, does not take the list for a sound file.
        QVERIFY(testing::probe(f, board::PadNumber(1)).player->fileName().isEmpty());
        QVERIFY(testing::probe(f, board::PadNumber(5)).player->fileName().isEmpty());
        QCOMPARE(f.pad(board::PadNumber(3)).label->caption(), QString("horn.wav"));
    }

    void unusableListFromCommandLine_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray()
                                 << "The file with this name does not exist in this directory";
        QTest::newRow("not a list") << QByteArray("just some text\r\n")
                                    << "Data file is not suitable for the current version.";
        presets::PadPaths paths;
        paths[0] = "/nowhere/kick.wav";
        // Changes a single character of an otherwise well-formed list and keeps its length, so the
        // row shows that this text decides the refusal and not some damage elsewhere.
        QTest::newRow("older version")
            << presets::presetListBytes(paths).replace("f0g3h0i2", "f0g3h0i1")
            << "Data file is not suitable for the current version.";
    }
    // The program stays up with an empty board and its first caption.
    void unusableListFromCommandLine() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // Named after the row, so "missing" does not find a file that another row has written.
        const QString list = m_folder.filePath(QString(QTest::currentDataTag()) + ".tbmx");
        if (!content.isEmpty())
            QVERIFY(testing::writeBytes(list, content));
        board::MainWindow& f = m_program->mainWindow();
        const QString firstCaption = f.windowTitle();
        m_program->openListWhenShown(list);
        // The whole record is compared, so the wait ends when this message is there and nothing
        // else has been shown with it.
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts.texts(), QStringList{message}, 20000);
        QCOMPARE(m_prompts.shown.front().kind, QString("message"));
        QCOMPARE(f.windowTitle(), firstCaption);
        QVERIFY(f.board().currentListName().isEmpty());
        // A list that failed to open does not count as content, so the next one would open without
        // a question.
        QVERIFY(!f.board().asksBeforeOpeningList());
        for (board::PadNumber pad : board::allPads())
            QVERIFY(testing::probe(f, pad).player->fileName().isEmpty());
        QVERIFY(f.isVisible());
        QCOMPARE(m_terminated, 0);
    }

    void mainWindowFrame() {
        board::MainWindow& f = m_program->mainWindow();
        QCOMPARE(f.windowTitle(), QString("Tobermix v. 0.3 beta - ") + board::kCopyrightNotice);
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(f.clientArea()->size(), QSize(607, 383));
        // Equal smallest and largest sizes are what stop the user from resizing the window; the
        // missing maximise button goes with that.
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QCOMPARE(f.pos(), QPoint(514, 129));
    }

    void menuBar() {
        const QList<QAction*> bar = m_program->mainWindow().menuBar()->actions();
        QStringList titles;
        for (QAction* a : bar)
            titles << a->text();
        QCOMPARE(titles, (QStringList{"File", "Options", "Info"}));
        QVERIFY(!bar[1]->menu()); // Options is a command on the bar itself

        // Gives one "text|shortcut" string for each entry, so a single comparison covers order,
        // wording and keys. An entry without a shortcut ends in the bar, as "License|" does. The
        // action passed in must have a menu, so this is not for bar[1].
        const auto items = [](QAction* menu) {
            QStringList out;
            for (QAction* a : menu->menu()->actions())
                out << a->text() + "|" + a->shortcut().toString();
            return out;
        };
        QCOMPARE(items(bar[0]), (QStringList{"&Open PAD Preset List|Ctrl+O",
                                             "&Save PAD Preset List|Ctrl+S", "Quit|Ctrl+Q"}));
        QCOMPARE(items(bar[2]), (QStringList{"Quick Manual|F1", "Html Manual|",
                                             "Demo PAD Preset List|", "License|", "About|"}));
    }

    void closeQuestion_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("OK") << Answer::Ok << true;
        QTest::newRow("Cancel") << Answer::Cancel << false;
    }
    // Closing the window asks with OK and Cancel, while quit() below gets the same words with Yes
    // and No. close() handles the event before it returns, so visibility can be read at once.
    void closeQuestion() {
        QFETCH(Answer, answer);
        QFETCH(bool, closes);
        m_prompts.answers.push_back(answer);
        m_program->mainWindow().close();
        QCOMPARE(m_prompts.texts("okcancel"), QStringList{"Do You Really Want to Exit now?"});
        QCOMPARE(m_program->mainWindow().isVisible(), !closes);
    }

    void quit_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("terminated");
        QTest::newRow("Yes") << Answer::Yes << 1;
        QTest::newRow("No") << Answer::No << 0;
    }
    void quit() {
        QFETCH(Answer, answer);
        QFETCH(int, terminated);
        m_prompts.answers.push_back(answer);
        QTest::keyClick(&m_program->mainWindow(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(m_prompts.texts(), QStringList{"Do You Really Want to Exit now?"});
        QCOMPARE(m_prompts.shown.front().kind, QString("yesno"));
        QCOMPARE(m_terminated, terminated);
        // Holds for both rows: a Yes reaches the terminate hook, here a counter, and does not hide
        // the window.
        QVERIFY(m_program->mainWindow().isVisible());
    }

    // The option starts checked, Esc leaves the window open, and an unchecked box stays
    // unchecked for the rest of the run.
    void optionsWindow() {
        shell::OptionsWindow& options = m_program->optionsWindow();
        QVERIFY(options.showTimerBox()->isChecked());
        QCOMPARE(options.showTimerBox()->text(), QString("Show Timer when playing the Sample"));
        QVERIFY(!options.closeButton()->isDefault());
        bool stayedOpen = false;
        // Set up before showOptions(), which does not return until the window is closed. What has
        // to be seen while the window is up is stored in locals and checked afterwards.
        whenModal([&](QWidget* w) {
            QTest::keyClick(w, Qt::Key_Escape);
            // Has to be read before "Close" is clicked, since that hides the window whatever Esc
            // did.
            stayedOpen = w->isVisible();
            options.showTimerBox()->click();
            options.closeButton()->click();
        });
        m_program->showOptions();
        QVERIFY(stayedOpen);
        QVERIFY(!options.isVisible());
        QVERIFY(!options.showTimer());
        // Shows the same window a second time: opening it again must not put the box back to its
        // starting state.
        whenModal([&](QWidget*) { options.closeButton()->click(); });
        m_program->showOptions();
        QVERIFY(!options.showTimerBox()->isChecked());
    }

    // "Keys..." beside "Fire the pads from other programs" opens the keys window over Options.
    // Here (offscreen, no session bus) no program may take keys: the window says so and gives
    // the command to bind in the desktop's own settings, and nothing can be changed.
    void keysWindowFromOptions() {
        using shell::KeyAction;
        shell::OptionsWindow& options = m_program->optionsWindow();
        QCOMPARE(options.keysButton()->text(), QString("Keys..."));
        QCOMPARE(options.keysButton()->objectName(), QString("Button2"));
        QVERIFY(options.keysButton()->geometry().left() >
                options.fireFromOtherProgramsBox()->geometry().right());
        bool shown = false;
        QString note, padNote, stopNote, key;
        bool changeable = true;
        // Runs inside the loop of Options. The click on "Keys..." returns with the keys window
        // still up, so its texts can be read here; it is then closed before Options, and
        // showOptions() can return.
        whenModal([&](QWidget*) {
            options.keysButton()->click();
            shell::KeysWindow& keys = m_program->keysWindow();
            shown = keys.isVisible();
            note = keys.wayLabel()->text();
            padNote = keys.noteLabel(KeyAction::pad(board::PadNumber(3)))->text();
            stopNote = keys.noteLabel(KeyAction::stopAll())->text();
            key = keys.keyLabel(KeyAction::pad(board::PadNumber(10)))->text();
            changeable = keys.changeButton(KeyAction::pad(board::PadNumber(3)))->isEnabled();
            keys.closeButton()->click();
            options.closeButton()->click();
        });
        m_program->showOptions();
        QVERIFY(shown);
        QVERIFY(!m_program->keysWindow().isVisible());
        // The keys window repeats the explanation that Options gives, word for word.
        QCOMPARE(note, options.globalKeysLabel()->text());
        QVERIFY(note.contains("bind \"tobermix --press 3\""));
        QCOMPARE(padNote, QString("tobermix --press 3"));
        QCOMPARE(stopNote, QString("tobermix --stop-all"));
        // Pad 10 has the digit 0, as the pads' keys are single digits.
        QCOMPARE(key, QString("Ctrl+Alt+0"));
        QVERIFY(!changeable);
    }

    // The virtual microphone's two boxes sit below the timer box, start unchecked, and are
    // what the next start finds, unlike the timer box; the window says why there is no
    // microphone where the output cannot make one (SDL here).
    void virtualMicChoicesSurviveARestart() {
        QTemporaryDir config;
        // Points the configuration at an empty temporary folder, so the test begins without stored
        // choices and leaves the user's own alone. It has to be set before start() builds the
        // program that reads them.
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        m_program.reset();
        // The engine outlives the program and would keep an earlier wish, which could then pass
        // for one read from the configuration.
        m_engine.setVirtualMicrophone({});
        m_engine.ensureOutput();
        // Builds a program the way a new start would. Callers reset m_program first: make_unique
        // builds the new program before the assignment destroys the old one, and the two would
        // otherwise exist side by side. The pointer returned is good until the next reset, so
        // options is fetched anew after each start.
        const auto start = [this] {
            m_program = std::make_unique<shell::Program>(m_engine, m_prompts, m_opener, folder());
            return &m_program->optionsWindow();
        };
        shell::OptionsWindow* options = start();
        QCOMPARE(options->sendToVirtualMicBox()->text(),
                 QString("Send the pads to the virtual microphone \"Tobermix\""));
        QCOMPARE(options->mixUserMicBox()->text(), QString("Mix my microphone into it"));
        QVERIFY(options->sendToVirtualMicBox()->geometry().top() >
                options->showTimerBox()->geometry().bottom());
        QVERIFY(options->mixUserMicBox()->geometry().top() >
                options->sendToVirtualMicBox()->geometry().bottom());
        QVERIFY(options->closeButton()->geometry().top() >
                options->virtualMicStateLabel()->geometry().bottom());
        QVERIFY(!options->sendToVirtualMicBox()->isChecked());
        QVERIFY(!options->mixUserMicBox()->isChecked());
        // Mixing the microphone in makes sense only when the pads are sent, so the second box
        // waits for the first.
        QVERIFY(!options->mixUserMicBox()->isEnabled());
        QString told;
        // The order of the clicks matters: click() does nothing on a disabled box, and the second
        // is enabled by checking the first. The timer box is changed too, to show below that its
        // choice is not kept.
        whenModal([&](QWidget*) {
            options->sendToVirtualMicBox()->click();
            options->mixUserMicBox()->click();
            options->showTimerBox()->click();
            told = options->virtualMicStateLabel()->text();
            options->closeButton()->click();
        });
        m_program->showOptions();
        QCOMPARE(told, shell::OptionsWindow::virtualMicText(media::VirtualMicState::Unsupported));
        QVERIFY(told.contains("The pads still play here."));
        // The engine is given the wish even though this output cannot fulfil it; the label alone
        // tells the user so.
        QCOMPARE(m_engine.virtualMicrophoneWish(), (media::VirtualMicWish{true, true}));
        // Checked while the program is still running, so the choice is written when it is made and
        // not at exit.
        QVERIFY(QFile::exists(config.filePath("tobermix/tobermix.conf")));

        m_program.reset();
        // With the engine emptied, the wish compared below can have come only from the stored
        // configuration.
        m_engine.setVirtualMicrophone({});
        options = start();
        // Unchecked in the run before, yet checked again here: this choice lasts for one run.
        QVERIFY(options->showTimerBox()->isChecked());
        QVERIFY(options->sendToVirtualMicBox()->isChecked());
        QVERIFY(options->mixUserMicBox()->isChecked());
        QVERIFY(options->mixUserMicBox()->isEnabled());
        QCOMPARE(m_engine.virtualMicrophoneWish(), (media::VirtualMicWish{true, true}));

        // Unchecking the first box takes the second with it and is remembered too.
        whenModal([&](QWidget*) {
            options->sendToVirtualMicBox()->click();
            QVERIFY(!options->mixUserMicBox()->isEnabled());
            // With sending off there is nothing to explain, so the label is empty.
            QCOMPARE(options->virtualMicStateLabel()->text(), QString());
            options->closeButton()->click();
        });
        m_program->showOptions();
        m_program.reset();
        options = start();
        QVERIFY(!options->sendToVirtualMicBox()->isChecked());
        QCOMPARE(m_engine.virtualMicrophoneWish().send, false);

        // A configuration folder that cannot be written (here a file stands where the folder
        // goes, which stops root too): the choice holds for the run, and the user is told.
        QVERIFY(QFile::remove(config.filePath("tobermix/tobermix.conf")));
        // rmdir removes an empty folder only, so the file had to go first; its success also shows
        // that nothing else was kept in there.
        QVERIFY(QDir(config.path()).rmdir("tobermix"));
        QFile blocker(config.filePath("tobermix"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Empties the record, so that the single message counted below is the one about this
        // choice.
        m_prompts.clear();
        whenModal([&](QWidget*) {
            options->sendToVirtualMicBox()->click();
            options->closeButton()->click();
        });
        m_program->showOptions();
        // The failed write does not undo the choice: the engine has it for the rest of this run.
        QCOMPARE(m_engine.virtualMicrophoneWish().send, true);
        QCOMPARE(m_prompts.shown.size(), std::size_t(1));
        // Only the beginning is compared; what follows the quotation mark is left open.
        QVERIFY(m_prompts.shown.front().text.startsWith(
            "Tobermix cannot keep this choice for its next start: \""));
        qputenv("XDG_CONFIG_HOME", oldConfig);
    }

    // The microphone mixed in is chosen from the keyboard among those the server lists, is
    // kept for the next start, and stays chosen (shown as not there) while the server does not
    // list it; the box is for the passthrough only.
    void theChosenMicrophoneIsKept() {
        QTemporaryDir config;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // Restores the variable on every way out, including the early return of a failed check, so
        // later tests do not look in a folder that has been deleted. Declared after config, it
        // runs before that folder is removed.
        const auto restoreConfig = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", oldConfig); });
        m_program.reset();
        m_engine.setVirtualMicrophone({});
        m_program = std::make_unique<shell::Program>(m_engine, m_prompts, m_opener, folder());
        shell::OptionsWindow* options = &m_program->optionsWindow();
        QComboBox* box = options->microphoneBox();
        const auto items = [box] {
            QStringList texts;
            for (int i = 0; i < box->count(); ++i)
                texts << box->itemText(i);
            return texts;
        };
        // Before any microphone has been reported, the default is the one entry.
        QCOMPARE(items(), QStringList{"The desktop's default microphone"});
        QVERIFY(!box->isEnabled());
        // Pairs of an identifier and a text: the box shows the text, while the identifier is what
        // reaches the engine and the configuration.
        options->showMicrophones({{"alsa_input.usb-headset", "USB Headset"},
                                  {"alsa_input.pci-analog", "Built-in Audio Analog Stereo"}});
        QCOMPARE(items(), (QStringList{"The desktop's default microphone", "USB Headset",
                                       "Built-in Audio Analog Stereo"}));
        whenModal([&](QWidget*) {
            options->sendToVirtualMicBox()->click();
            // Sending alone is not enough: the choice of microphone opens up once mixing is
            // checked as well.
            QVERIFY(!box->isEnabled());
            options->mixUserMicBox()->click();
            QVERIFY(box->isEnabled());
            box->setFocus();
            // Two steps down from the first entry, the default, lead to the third, the built-in
            // microphone.
            QTest::keyClick(box, Qt::Key_Down);
            QTest::keyClick(box, Qt::Key_Down);
            options->closeButton()->click();
        });
        m_program->showOptions();
        QCOMPARE(m_engine.virtualMicrophoneWish(),
                 (media::VirtualMicWish{true, true, "alsa_input.pci-analog"}));
        // A list that changes keeps the choice.
        options->showMicrophones({{"alsa_input.pci-analog", "Built-in Audio Analog Stereo"}});
        // The choice is followed by identifier and not by position: the entry has moved from index
        // 2 to index 1 and is still current.
        QCOMPARE(box->currentData().toString(), QString("alsa_input.pci-analog"));

        m_program.reset();
        m_engine.setVirtualMicrophone({});
        m_program = std::make_unique<shell::Program>(m_engine, m_prompts, m_opener, folder());
        options = &m_program->optionsWindow();
        box = options->microphoneBox();
        // The engine learns the stored identifier at start, before the server has listed anything.
        QCOMPARE(m_engine.virtualMicrophoneWish().microphone, std::string("alsa_input.pci-analog"));
        // Until the microphone is listed the box has no readable name for it and shows the
        // identifier instead. It stays enabled, so another can be picked.
        QCOMPARE(box->currentText(), QString("alsa_input.pci-analog (not there)"));
        QVERIFY(box->isEnabled());
        options->showMicrophones({{"alsa_input.pci-analog", "Built-in Audio Analog Stereo"}});
        // Once the microphone is listed its name replaces the identifier on screen, and the wish
        // stays the same.
        QCOMPARE(box->currentText(), QString("Built-in Audio Analog Stereo"));
        QCOMPARE(options->virtualMicWish().microphone, std::string("alsa_input.pci-analog"));
    }

    // The three levels and "Pads only on the microphone" sit below the keys' part, start at
    // 0 dB and off, are reached and changed from the keyboard (Alt and the underlined letter,
    // then the arrows), act on the engine at once and are what the next start finds.
    void levelsAndEvenLoudnessSurviveARestart() {
        QTemporaryDir config;
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        m_program.reset();
        // Clears what an earlier program may have left in the engine, so the 0 dB compared below
        // is what this start sets.
        m_engine.setOutputLevels({});
        const auto start = [this] {
            m_program = std::make_unique<shell::Program>(m_engine, m_prompts, m_opener, folder());
            return &m_program->optionsWindow();
        };
        shell::OptionsWindow* options = start();
        QDoubleSpinBox* boxes[] = {options->speakersLevelBox(), options->micPadsLevelBox(),
                                   options->voiceLevelBox()};
        for (QDoubleSpinBox* box : boxes) {
            QVERIFY(!box->objectName().isEmpty());
            QCOMPARE(box->value(), 0.0);
            QVERIFY(box->geometry().top() > options->globalKeysLabel()->geometry().bottom());
        }
        QVERIFY(!options->padsOnlyOnMicBox()->isChecked());
        QVERIFY(options->closeButton()->geometry().top() >
                options->padsOnlyOnMicBox()->geometry().bottom());
        QCOMPARE(m_engine.outputLevels(), media::OutputLevels{});
        whenModal([&](QWidget* w) {
            // Alt+S: the speakers' level; two steps down. Alt+V: the voice, one step up.
            w->activateWindow();
            // Alt with a letter is handled as a shortcut of the active window, and focusWidget()
            // is null while no window of the program is active, so the keys have to wait for this.
            QVERIFY(QTest::qWaitForWindowActive(w));
            QTest::keyClick(w, Qt::Key_S, Qt::AltModifier);
            // The arrow keys go to whatever has the focus, so this makes sure that they change the
            // speakers' level and not another box.
            QCOMPARE(QApplication::focusWidget(), options->speakersLevelBox());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QTest::keyClick(w, Qt::Key_V, Qt::AltModifier);
            QCOMPARE(QApplication::focusWidget(), options->voiceLevelBox());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
            // These two keys check "Pads only on the microphone" and the box for even loudness, as
            // the results after showOptions() show.
            QTest::keyClick(w, Qt::Key_O, Qt::AltModifier);
            QTest::keyClick(w, Qt::Key_E, Qt::AltModifier);
            QTest::qWait(300); // a mnemonic clicks its box the way a mouse would, a moment later
            options->closeButton()->click();
        });
        // Still before any key has been sent: whenModal has only set a timer, which fires inside
        // showOptions() below.
        QVERIFY(!m_program->mainWindow().board().evenLoudness());
        m_program->showOptions();
        QVERIFY(options->evenLoudnessBox()->isChecked());
        QVERIFY(m_program->mainWindow().board().evenLoudness());
        // In the order speakers, pads on the microphone, voice. A step of the arrows is 0.5 dB, so
        // two down give -1.0 and one up gives 0.5; the middle level was not touched.
        const shell::RouteLevels chosen{-1.0, 0.0, 0.5, true};
        QCOMPARE(options->levels(), chosen);
        // Options keeps the levels in dB, and gains() turns them into the form the engine works
        // with, so the two sides are compared in that form.
        QCOMPARE(m_engine.outputLevels(), chosen.gains());
        QCOMPARE(m_engine.outputLevels().micOnly, true);

        m_program.reset();
        // Emptied so that the levels found after the restart must come from the configuration.
        m_engine.setOutputLevels({});
        options = start();
        QCOMPARE(options->levels(), chosen);
        QCOMPARE(m_engine.outputLevels(), chosen.gains());
        QVERIFY(options->evenLoudnessBox()->isChecked());
        QVERIFY(m_program->mainWindow().board().evenLoudness());
        qputenv("XDG_CONFIG_HOME", oldConfig);
        m_program.reset();
        // The engine goes on to the next test, so its levels are cleared and a program is started
        // on the restored configuration.
        m_engine.setOutputLevels({});
        start();
    }

    // Enter on the focused "Close" clicks it, as on every other focused button.
    void optionsEnterClicksClose() {
        shell::OptionsWindow& options = m_program->optionsWindow();
        bool closedByEnter = false;
        whenModal([&](QWidget* w) {
            QCOMPARE(w, &options);
            options.closeButton()->setFocus();
            QTest::keyClick(options.closeButton(), Qt::Key_Return);
            closedByEnter = !options.isVisible();
            // If Enter did not close the window, this does: otherwise showOptions() would not
            // return and the test would hang instead of failing.
            if (!closedByEnter)
                options.closeButton()->click();
        });
        m_program->showOptions();
        QVERIFY(closedByEnter);
    }

    // With the real dialogs: after a pad's file was picked in the sounds folder, Save's dialog
    // still starts in the current list's folder, so Ctrl+S then Enter saves over that list.
    void saveDialogStartsAtTheCurrentList() {
        // Two separate folders, so the place where the save dialog starts tells which of the two
        // it followed.
        QTemporaryDir sounds;
        QTemporaryDir lists;
        const QString list = lists.filePath("show.tbmx");
        // A valid list without any pad files, enough to become the current list.
        QVERIFY(testing::writeBytes(list, presets::presetListBytes({})));
        const QString kick = sounds.filePath("kick.wav");
        QVERIFY(testing::writeToneWav(kick, 100));
        // The program built by init() answers from the script, so this test sets up its own window
        // and commands around the real dialogs.
        shell::QtPrompts prompts;
        board::MainWindow window(m_engine, prompts);
        presets::PresetCommands commands(window.board(), prompts, folder());
        // Prepares the answer to one dialog, so it is called just before each step that opens one.
        // The path is captured by value because the timer runs after choose has returned.
        const auto choose = [](const QString& path) {
            whenModal([path](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                QVERIFY(dialog);
                dialog->selectFile(path);
                // accept() is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
            });
        };
        choose(list);
        commands.openList();
        QCOMPARE(window.board().currentListName(), QString("show.tbmx"));
        // The step that matters: a save dialog that simply started where the last dialog ended
        // would now start in sounds and fail the check below.
        choose(kick);
        window.chooseFile(board::PadNumber(3));
        QCOMPARE(testing::probe(window, board::PadNumber(3)).player->fileName(), kick);

        QString startedIn;
        QString proposed;
        whenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            startedIn = dialog->directory().absolutePath();
            // value(0) gives an empty string when nothing is selected, so a missing proposal fails
            // the comparison below instead of stopping the program.
            proposed = dialog->selectedFiles().value(0);
            // Cancelled, so nothing is written; the test is about where the dialog starts and what
            // it proposes.
            dialog->reject();
        });
        commands.saveList();
        QCOMPARE(startedIn, QDir(lists.path()).absolutePath());
        QCOMPARE(QFileInfo(proposed).fileName(), QString("show.tbmx"));
    }

    // One real box, to see that the Qt side speaks as the program's boxes must.
    void realConfirmationBox() {
        shell::QtPrompts prompts;
        QString title;
        QStringList buttons;
        QString defaultButton;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        whenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            QVERIFY(box);
            title = box->windowTitle();
            icon = box->icon();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            defaultButton = box->defaultButton()->text();
            // Esc has to come out as No, although Yes is the default button.
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QCOMPARE(prompts.confirmYesNo("Reset?"), Answer::No);
        QCOMPARE(title, QString("Confirm"));
        QCOMPARE(icon, QMessageBox::Information);
        // The order of the buttons depends on the platform's style, so they are sorted before the
        // comparison.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"&No", "&Yes"}));
        QCOMPARE(defaultButton, QString("&Yes"));

        // whenModal serves one window, so the second box needs a call of its own. A plain message
        // differs from the question above: it carries the program's title and no icon.
        whenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            title = box->windowTitle();
            icon = box->icon();
            box->defaultButton()->click();
        });
        prompts.message("Hello");
        QCOMPARE(title, QString(board::kApplicationTitle));
        QCOMPARE(icon, QMessageBox::NoIcon);
    }

    void missingManuals_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("message");
        QTest::newRow("quick") << "ShortManual1"
                               << "Quick Manual Tobermix 0308 beta.rtf does not exist. It must be "
                                  "located in the same directory as the exe file of Tobermix";
        QTest::newRow("html") << "HtmlManual1"
                              << "Manual Tobermix 0308 beta.html does not exist. It must be "
                                 "located in the same directory as the exe file of Tobermix";
    }
    // Needs a folder without either manual. Qt Test runs the functions in the order they are
    // declared, so the tests that put manuals there stand below this one.
    void missingManuals() {
        QFETCH(QString, command);
        QFETCH(QString, message);
        // The command column is the object name of the menu action; trigger() does what choosing
        // the entry would and returns when it is done.
        m_program->mainWindow().findChild<QAction*>(command)->trigger();
        QCOMPARE(m_prompts.texts(), QStringList{message});
        QVERIFY(m_opener.opened.isEmpty());
        QVERIFY(!m_program->manualWindow().isVisible());
    }

    // A FIFO in the manual's place is no manual: reading it would hold the program until
    // something writes to it.
    void quickManualFifoIsNoManual() {
        const QString manual = folder() + shell::kQuickManualFile;
        // mkfifo fails if the name is taken, so a file left by another test is removed first.
        QFile::remove(manual);
        QCOMPARE(::mkfifo(manual.toLocal8Bit().constData(), 0600), 0);
        {
            // Opening a FIFO for reading blocks until there is a writer. The rescuer is there so
            // that a program that does wait ends in a failed check and not in a hung test; the
            // inner block ends it before the FIFO is removed.
            testing::FifoRescuer rescuer(manual);
            m_program->showQuickManual();
            QVERIFY2(!rescuer.rescued(), "the program waited on the FIFO");
        }
        // The next tests write a plain file under this name, and writing to a FIFO without a
        // reader would block.
        QFile::remove(manual);
        QCOMPARE(m_prompts.texts(),
                 QStringList{"Quick Manual Tobermix 0308 beta.rtf does not exist. It must be "
                             "located in the same directory as the exe file of Tobermix"});
    }

    void htmlManualOpensAsFileUrl() {
        const QString manual = folder() + "Manual Tobermix 0308 beta.html";
        QVERIFY(testing::writeBytes(manual, "<html></html>"));
        m_program->openHtmlManual();
        // fromLocalFile takes care of the spaces in the file name, which a plain string would not
        // turn into a file URL.
        QCOMPARE(m_opener.opened, QList<QUrl>{QUrl::fromLocalFile(manual)});
        QVERIFY(m_opener.opened.first().isLocalFile());
    }

    // F1 reloads the file each time and returns to its start.
    void quickManualReloadsAndScrollsBack() {
        const QString manual = folder() + "Quick Manual Tobermix 0308 beta.rtf";
        // Left without its closing brace, so that the same text can be used in both versions of
        // the file.
        QByteArray rtf = "{\\rtf1\\ansi{\\b First} line\\par ";
        // Enough lines to make the view scroll; without that the scroll bar would be at 0 in any
        // case and the check at the end would show nothing.
        for (int i = 0; i < 200; ++i)
            rtf += "More text to scroll through\\par ";
        QVERIFY(testing::writeBytes(manual, rtf + "}"));
        QTest::keyClick(&m_program->mainWindow(), Qt::Key_F1);
        QTextEdit* view = m_program->manualWindow().textView();
        QVERIFY(m_program->manualWindow().isVisible());
        QVERIFY(view->toPlainText().startsWith("First line"));
        // Scroll bar and cursor are both moved to the end, since each has to return to the start
        // by itself.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        QTextCursor end = view->textCursor();
        end.movePosition(QTextCursor::End);
        view->setTextCursor(end);

        // mid(7) drops the opening "{\rtf1\", so the old text follows the new first line and the
        // page stays long enough to scroll.
        QVERIFY(testing::writeBytes(manual, "{\\rtf1 Second version\\par " + rtf.mid(7) + "}"));
        QTest::keyClick(&m_program->mainWindow(), Qt::Key_F1);
        QVERIFY(view->toPlainText().startsWith("Second version"));
        QCOMPARE(view->textCursor().position(), 0);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        QVERIFY(view->isReadOnly());
    }

    // A manual is a file anyone may have edited: only web and mail links leave it.
    void quickManualOpensOnlyWebAndMailLinks() {
        auto* view = qobject_cast<QTextBrowser*>(m_program->manualWindow().textView());
        QVERIFY(view);
        const QList<QUrl> safe{QUrl("https://example.org/tobermix"), QUrl("http://example.org/"),
                               QUrl("mailto:help@example.org")};
        // "http:relative" has an accepted scheme but no host, so it shows that the scheme alone
        // does not let a link through.
        const QList<QUrl> ignored{QUrl("file:///etc/passwd"),   QUrl("/home/user/run.sh"),
                                  QUrl("javascript:alert(1)"),  QUrl("smb://server/share"),
                                  QUrl("ftp://example.org/x"),  QUrl("http:relative"),
                                  QUrl("x-scheme-handler:open")};
        // Emits the browser's signal directly, which reaches the program's handler without a page
        // to click on. Comparing the whole list afterwards shows that the first three were opened,
        // in order, and nothing else.
        for (const QUrl& url : safe + ignored)
            emit view->anchorClicked(url);
        QCOMPARE(m_opener.opened, safe);
    }

    // On a dark colour scheme the shipped manual keeps the page it was written for: every piece
    // of its text reads at 4.5:1 or better.
    void quickManualReadableOnADarkScheme() {
        // The palette belongs to the whole application, so the old one is kept and put back below.
        const QPalette before = QApplication::palette();
        QPalette dark = before;
        dark.setColor(QPalette::Base, QColor(35, 35, 38));
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::Text, QColor(235, 235, 235));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
        QApplication::setPalette(dark);
        // Made anew, so its windows start on the dark scheme.
        m_program = std::make_unique<shell::Program>(m_engine, m_prompts, m_opener, folder());
        // The manual as shipped is found through this environment variable, which whoever runs the
        // test has to set.
        const QString shipped =
            qEnvironmentVariable("TOBERMIX_PROGRAM_DIR") + "/" + shell::kQuickManualFile;
        // QFile::copy does not overwrite, and an earlier test has left its own manual under this
        // name.
        QFile::remove(folder() + shell::kQuickManualFile);
        QVERIFY(QFile::copy(shipped, folder() + shell::kQuickManualFile));
        m_program->showQuickManual();
        QTextEdit* view = m_program->manualWindow().textView();
        // Copied before the application's palette is put back, because that would change the
        // view's colours as well.
        const QPalette palette = view->palette();
        // Put back before the checks, so that one that fails does not leave the dark colours to
        // later tests.
        QApplication::setPalette(before);

        int fragments = 0;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            // A fragment is a run of text in one character format, so one pair of colours holds
            // for all of it.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.text().trimmed().isEmpty())
                    continue;
                const QTextCharFormat format = fragment.charFormat();
                // NoBrush means that the format sets no colour of its own, and the text is drawn
                // in the view's palette colour. The same goes for the background below, with Base
                // as the page.
                const QColor text = format.foreground().style() == Qt::NoBrush
                                        ? palette.color(QPalette::Text)
                                        : format.foreground().color();
                const QColor page = format.background().style() == Qt::NoBrush
                                        ? palette.color(QPalette::Base)
                                        : format.background().color();
                // 4.5 is the ratio WCAG asks for at level AA for text of normal size. The message
                // gives the ratio reached and the first 40 characters, so the place can be found
                // in the manual.
                QVERIFY2(contrast(text, page) >= 4.5,
                         qPrintable(QString("%1:1 for \"%2\"")
                                        .arg(contrast(text, page), 0, 'f', 2)
                                        .arg(fragment.text().left(40))));
                ++fragments;
            }
        }
        // Without this an empty or unread manual would pass, as the loop would have had nothing to
        // check.
        QVERIFY(fragments > 10);
    }

    void licenseWindow() {
        m_program->showLicense();
        QVERIFY(m_program->licenseWindow().isVisible());
        const QStringList lines = m_program->licenseWindow().textView()->toPlainText().split('\n');
        // split() keeps empty parts, so the 35 lines include the 12 blank ones counted next, and
        // 23 carry text.
        QCOMPARE(lines.size(), 35);
        QCOMPARE(lines.count(QString()), 12);
        QVERIFY(m_program->licenseWindow().textView()->toPlainText().contains(
            "for Streamers  and Podcasters"));
        QVERIFY(m_program->licenseWindow().textView()->toPlainText().contains(
            "USER LICENSE AGREEMENT"));
        // The terms are those of the libraries it links: the GPL, version 3 or later.
        QVERIFY(m_program->licenseWindow().textView()->toPlainText().contains(
            "GNU General Public License as\npublished by the Free Software Foundation, either "
            "version 3 of the License, or (at your option) any later version."));
        QVERIFY(m_program->licenseWindow().textView()->isReadOnly());
    }

    void aboutWindow() {
        shell::AboutWindow& about = m_program->aboutWindow();
        QCOMPARE(about.nameLabel()->text(), QString("Tobermix"));
        QCOMPARE(about.versionLabel()->text(), QString("v. 0.3.0.8 beta"));
        QCOMPARE(about.dateLabel()->text(), QString("Date - 202212110238"));
        QCOMPARE(about.webAddressLabel()->text(), QString(board::kWebAddress));
        QCOMPARE(about.okButton()->text(), QString("OK"));
        QVERIFY(!about.okButton()->isDefault());
        QVERIFY(!about.iconLabel()->pixmap().isNull());
        QCOMPARE(about.iconLabel()->size(), QSize(128, 128));

        bool escapeKeptIt = false;
        // The address is clicked first and Esc pressed next; neither may close the window. Enter
        // on the focused "OK" then does, although it is not the default button.
        whenModal([&](QWidget* w) {
            QTest::mouseClick(about.webAddressLabel(), Qt::LeftButton);
            QTest::keyClick(w, Qt::Key_Escape);
            escapeKeptIt = w->isVisible();
            about.okButton()->setFocus();
            QTest::keyClick(about.okButton(), Qt::Key_Return);
        });
        m_program->showAbout();
        QVERIFY(escapeKeptIt);
        QVERIFY(!about.isVisible());
        // One click opens one address; neither Esc nor Enter adds another.
        QCOMPARE(m_opener.opened, QList<QUrl>{QUrl(board::kWebAddress)});
    }
};

// Provides main() with a QApplication, which the widgets need. The class with Q_OBJECT is defined
// in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(ProgramTest)
#include "tst_program.moc"
