// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/model/handler_guard.h"
#include "board/window/main_window.h"
#include "board/window/pad_label.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"
#include "presets/preset_commands.h"
#include "presets/preset_list.h"
#include "support/fifo_rescuer.h"
#include "support/fixtures.h"
#include "support/pad_probe.h"
#include "support/scripted_prompts.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <sys/stat.h>

// Checks saving, opening and the demo list on a real MainWindow, down to the exact texts of the
// boxes and the bytes of the files written. Each test queues file names and answers in m_prompts,
// runs a command through run(), then compares what m_prompts recorded with the state of the board,
// its pads and the caption. Replies must be queued before the command runs, and clear() separates
// the steps of a test so that earlier prompts do not appear in later comparisons. init() builds a
// new window, command object and temporary folder for each test, while the audio engine is shared
// by all of them. cleanup() fails a test in which a prompt appeared that nothing had scripted.
Q_DECLARE_METATYPE(board::Answer)

using namespace board;
using namespace presets;

namespace {

// A Qt message handler gets no context pointer of its own, so what it collects lives in a global.
// It keeps its contents between tests: clear it before installing the handler.
QStringList g_qtMessages;
// Stores the text and prints nothing, so Qt's warnings are missing from the test output for as
// long as this is installed.
void recordQtMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    g_qtMessages << text;
}

} // namespace

// Save, Open and Demo on the real main window, answered through scripted boxes.
class PresetCommandsTest : public QObject {
    Q_OBJECT
private:
    // Members are destroyed in reverse order, so the engine and the prompts, which the window is
    // built on, outlive the window and the commands. Keep them declared first.
    media::AudioEngine m_engine;
    testing::ScriptedPrompts m_prompts;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<PresetCommands> m_commands;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString tone(const QString& name, int ms = 150) {
        const QString p = path(name);
        testing::writeToneWav(p, ms);
        return p;
    }
    // Looks the pad up in the present window at each call. A probe kept from before m_window is
    // replaced would still refer to the old window's widgets. The number counts from 1.
    testing::PadProbe pad(int n) { return testing::probe(*m_window, PadNumber(n)); }
    // Queues the file first, because chooseFile() asks for it through m_prompts while it runs. The
    // prompts this records stay there until clear().
    void assign(int n, const QString& file) {
        m_prompts.files.push_back(file);
        m_window->chooseFile(PadNumber(n));
    }
    // Runs a command as the menu does, inside the error guard.
    void run(void (PresetCommands::*command)()) {
        // std::unique_ptr has no ->* operator, hence the get(). What a command throws is turned
        // into an "error" entry in m_prompts, which the failing saves below read back.
        guarded(m_prompts, [&] { (m_commands.get()->*command)(); });
    }
    void save() { run(&PresetCommands::saveList); }
    void open() { run(&PresetCommands::openList); }
    void demo() { run(&PresetCommands::openDemoList); }
    QString caption() const { return m_window->windowTitle(); }
    void writeList(const QString& file, const PadPaths& paths) {
        QVERIFY(testing::writeBytes(file, presetListBytes(paths)));
    }
    // Ends in a slash because file names are appended to it directly. Other folders handed to
    // PresetCommands in these tests end in one too.
    static QString programDir() { return qEnvironmentVariable("TOBERMIX_PROGRAM_DIR") + "/"; }

private slots:
    void init() {
        // Drops replies a failed test may have left queued, as well as its records, so that one
        // failure does not spill over into the next test.
        m_prompts = {};
        m_dir = std::make_unique<QTemporaryDir>();
        m_window = std::make_unique<MainWindow>(m_engine, m_prompts);
        m_commands = std::make_unique<PresetCommands>(m_window->board(), m_prompts, programDir());
    }
    void cleanup() {
        // The commands were made on the window's board, so they go before the window. The count is
        // checked last, so a prompt raised while the window closes is caught as well.
        m_commands.reset();
        m_window.reset();
        QVERIFY2(m_prompts.unscripted == 0, "a question or dialog came unasked for");
    }

    void saveAppendsExtension_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        // clang-format off
        QTest::newRow("no extension") << "show" << "show.tbmx";
        QTest::newRow("lower case") << "show.tbmx" << "show.tbmx";
        QTest::newRow("upper case") << "show.TBMX" << "show.TBMX";
        // Only the all-lower and all-upper spellings count as the extension. Mixed case is taken
        // for a missing one, so show.Tbmx gets a second: show.Tbmx.tbmx.
        QTest::newRow("mixed case") << "show.Tbmx" << "show.Tbmx.tbmx";
        // The extension need not stand at the end: with .tbmx inside the name, nothing is
        // appended.
        QTest::newRow("inside the name") << "my.tbmx.backup" << "my.tbmx.backup";
        // A folder's name counts too. The .tbmx in lists.tbmx/show is enough, and the list is
        // written as plain "show" in that folder.
        QTest::newRow("in a folder") << "lists.tbmx/show" << "lists.tbmx/show";
        // clang-format on
    }
    void saveAppendsExtension() {
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QVERIFY(QDir(m_dir->path()).mkdir("lists.tbmx"));
        const QString kick = tone("kick.wav");
        assign(1, kick);
        // assign() has gone through a file dialog of its own; without this, texts() and
        // dialogs.front() below would start with that one instead of Save's.
        m_prompts.clear();
        m_prompts.files.push_back(path(typed));
        save();
        // With no argument, texts() lists dialogs by name along with the messages, so a single
        // entry also proves that saving under a new name asks nothing and reports nothing.
        QCOMPARE(m_prompts.texts(), QStringList{"SaveDialog1"});
        const FileDialogRequest& request = m_prompts.dialogs.front();
        QCOMPARE(request.title, QString("Saving PAD Preset list"));
        QCOMPARE(request.filters.first(), QString("PAD Preset file (*.tbmx)"));
        QFile f(path(written));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // PadPaths counts from 0 and pads from 1: index 0 is pad 1, index 9 is pad 10. Entries
        // left unset stand for pads without a file.
        PadPaths expected;
        expected[0] = kick;
        QCOMPARE(f.readAll(), presetListBytes(expected));
        const QString name = QFileInfo(written).fileName();
        QCOMPARE(caption(), name + " - Tobermix v. 0.3 beta");
        QCOMPARE(m_window->board().currentListName(), name);
        QVERIFY(m_window->board().asksBeforeOpeningList());
    }

    void saveEmptyNameIsRefused() {
        // An empty QString is a dialog accepted without a name, which gets a message. A dialog
        // that returns no file at all is scripted with std::nullopt instead.
        m_prompts.files.push_back(QString());
        save();
        QCOMPARE(m_prompts.texts("message"), QStringList{"Please give a name for the file!"});
        QVERIFY(!m_window->board().asksBeforeOpeningList());
    }

    void replaceQuestion_data() {
        // QTest can carry an Answer in a data column, and QFETCH can read it back, because the
        // type is declared to Qt's meta-type system at the top.
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("Yes") << Answer::Yes << true;
        QTest::newRow("No") << Answer::No << false;
        QTest::newRow("Cancel") << Answer::Cancel << false;
    }
    void replaceQuestion() {
        QFETCH(Answer, answer);
        QFETCH(bool, replaced);
        const QString target = path("show.tbmx");
        QVERIFY(testing::writeBytes(target, "old"));
        m_prompts.files.push_back(target);
        m_prompts.answers.push_back(answer);
        save();
        QCOMPARE(m_prompts.texts("replace"),
                 QStringList{"File show.tbmx already exist. Do you want to replace it?"});
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The saved bytes are never "old", so this is true exactly when the file was overwritten.
        // The caption must agree: a refused save does not make the list the current one.
        QCOMPARE(f.readAll() != "old", replaced);
        QCOMPARE(caption().startsWith("show.tbmx"), replaced);
    }

    void failedSaveLeavesListAndCaption() {
        // None of these folders exists, so writing fails after the dialog has been answered. The
        // current list's name, the caption and the question before the next Open must then be as
        // if Save had never been chosen.
        m_prompts.files.push_back(path("no/such/folder/show.tbmx"));
        save();
        QCOMPARE(m_prompts.texts("error").size(), 1);
        QVERIFY2(
            m_prompts.texts("error").first().startsWith("Cannot save the list \"show.tbmx\": "),
            qPrintable(m_prompts.texts("error").first()));
        QVERIFY(m_window->board().currentListName().isEmpty());
        QVERIFY(!caption().contains("show.tbmx"));
        QVERIFY(!m_window->board().asksBeforeOpeningList());
    }

    // A file name with a line break would spread over two lines of the list, and every pad
    // after it would shift when the list is read back: Save refuses, naming the pad, and the
    // list already on disk stays as it was.
    void aPathWithALineBreakIsNotSaved() {
        const QString good = tone("good.wav");
        const QString broken = tone("two\nlines.wav");
        assign(1, good);
        assign(7, broken);
        QCOMPARE(pad(7).player->fileName(), broken);
        const QString target = path("show.tbmx");
        // The target already exists with other contents, so a save that went ahead would show up
        // either as a replace question or as changed bytes.
        writeList(target, PadPaths{good});
        const QByteArray before = presetListBytes(PadPaths{good});
        m_prompts.clear();
        m_prompts.files.push_back(target);
        save();
        // The refusal is the only entry, with no SaveDialog1 before it: the paths are checked
        // before the dialog opens, and the queued target is never asked for.
        QCOMPARE(m_prompts.texts(),
                 QStringList{"The path of Pad file 7 cannot be kept in a PAD Preset List: it holds "
                             "a line break. The list was not saved."});
        QFile written(target);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), before);
        QVERIFY(m_window->board().currentListName().isEmpty());
    }

    void roundTripKeepsEveryPath() {
        // The name mixes two-byte and three-byte UTF-8 characters, and the euro sign is not in
        // Latin-1, so a list written or read in that encoding would not give the same path back.
        const QString nonAscii = tone(QString::fromUtf8("\xC3\xA4\xC3\xA4ni \xE2\x82\xAC.wav"));
        const QString plain = tone("plain.wav");
        // Pad 10 is the last path in the list and pad 1 stays empty, so a path shifted or lost at
        // either end of the list would be noticed.
        assign(2, nonAscii);
        assign(10, plain);
        m_prompts.files.push_back(path("round"));
        save();
        m_window.reset();
        m_window = std::make_unique<MainWindow>(m_engine, m_prompts);
        // The old command object was made on the board of the window just destroyed, so it must be
        // replaced before any command runs.
        m_commands = std::make_unique<PresetCommands>(m_window->board(), m_prompts, programDir());
        m_prompts.clear();
        m_prompts.files.push_back(path("round.tbmx"));
        open();
        QCOMPARE(m_prompts.texts(), QStringList{"OpenDialog11"}); // no question right after start
        QCOMPARE(m_prompts.dialogs.front().title, QString("Tobermix v. 0.3 beta file"));
        QCOMPARE(pad(2).player->fileName(), nonAscii);
        QCOMPARE(pad(2).label->caption(), QString::fromUtf8("\xC3\xA4\xC3\xA4ni \xE2\x82\xAC.wav"));
        QVERIFY(pad(2).label->showHint());
        QCOMPARE(pad(10).player->fileName(), plain);
        QCOMPARE(pad(1).player->fileName(), QString());
        QCOMPARE(pad(1).label->caption(), QString("Select a Pad file 1"));
        QCOMPARE(caption(), QString("round.tbmx - Tobermix v. 0.3 beta"));
        QCOMPARE(m_window->board().currentListName(), QString("round.tbmx"));
        QVERIFY(m_window->board().asksBeforeOpeningList());
        // Players stay closed until their pad starts; then they play.
        QVERIFY(!pad(2).player->isOpen());
        pad(2).button->click();
        QVERIFY(pad(2).playing());
        WAIT_UNTIL_IDLE(2);

        // The next time, the dialog starts from the list chosen last, and asks first.
        m_prompts.clear();
        m_prompts.answers.push_back(Answer::Yes);
        // std::nullopt closes the dialog without a file. The command ends there, and only the
        // question and the proposed path are left to check.
        m_prompts.files.push_back(std::nullopt);
        open();
        QCOMPARE(m_prompts.texts("yesno"),
                 QStringList{"Opening the new Preset Pad List will reset the current Pad Presets. "
                             "Do You Want to Continue?"});
        QCOMPARE(m_prompts.dialogs.front().initialPath, path("round.tbmx"));
    }

    // A pad's level, picked from its button's menu as the user does, is shown on the button,
    // saved with the list and opened again; a board back at 0 dB saves the 13 lines it always
    // did.
    void levelsSurviveSaveAndOpen() {
        const QString file = tone("level.wav");
        assign(3, file);
        // Triggers the entry whose text matches exactly, mnemonic sign included, hence "&Off". If
        // no entry matches, nothing is triggered and the level comparisons that follow fail.
        const auto pick = [this](int n, const QString& text) {
            QMenu* menu = m_window->showLevelMenu(PadNumber(n), QPoint(5, 5));
            for (QAction* action : menu->actions()) {
                if (action->text() == text) {
                    action->trigger();
                    break;
                }
            }
            menu->close();
        };
        pick(3, "-6 dB");
        pick(8, "&Off");
        QCOMPARE(m_window->board().pad(PadNumber(3)).level(), board::PadLevel::decibels(-6));
        QCOMPARE(pad(3).player->gain(), board::PadLevel::decibels(-6).gain());
        QCOMPARE(m_window->findChild<QLabel*>("Level3")->text(), QString("-6 dB"));
        // The window is never shown here, so isVisible() would be false for every label.
        // isVisibleTo() tells whether the label would appear if the window did. A pad at 0 dB
        // shows no level.
        QVERIFY(!m_window->findChild<QLabel*>("Level1")->isVisibleTo(m_window.get()));
        m_prompts.files.push_back(path("levels.tbmx"));
        save();

        m_window = std::make_unique<MainWindow>(m_engine, m_prompts);
        m_commands = std::make_unique<PresetCommands>(m_window->board(), m_prompts, programDir());
        m_prompts.clear();
        m_prompts.files.push_back(path("levels.tbmx"));
        open();
        QCOMPARE(m_window->board().pad(PadNumber(3)).level(), board::PadLevel::decibels(-6));
        QCOMPARE(m_window->board().pad(PadNumber(8)).level(), board::PadLevel::off());
        // Off means a gain of exactly zero. The player must have it as soon as the list is opened,
        // before the pad is ever started.
        QCOMPARE(pad(8).player->gain(), 0.0f);
        QVERIFY(m_window->findChild<QLabel*>("Level8")->isVisibleTo(m_window.get()));

        pick(3, "0 dB");
        pick(8, "0 dB");
        m_prompts.clear();
        m_prompts.answers.push_back(Answer::Yes);
        m_prompts.files.push_back(path("plain.tbmx"));
        save();
        QFile saved(path("plain.tbmx"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        PadPaths paths;
        paths[2] = file;
        // presetListBytes() is given paths only, so equal bytes mean that levels of 0 dB leave no
        // trace in the file.
        QCOMPARE(saved.readAll(), presetListBytes(paths));
    }

    // A list's relative lines name files beside the list, whatever folder the program runs in
    // (a file manager starts it in the home folder); an absolute line is used as written.
    void relativeLinesAreFoundBesideTheList_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("file"); // where the sound is, under the temporary folder
        QTest::newRow("beside the list") << "kick.wav"
                                         << "show/kick.wav";
        QTest::newRow("in a sub-folder") << "sounds/kick.wav"
                                         << "show/sounds/kick.wav";
        // The list lies in show/, so ../kick.wav leads to kick.wav directly in the temporary
        // folder.
        QTest::newRow("a level up") << "../kick.wav"
                                    << "kick.wav";
        // Qt takes a path that starts with a colon for one of its built-in resources. Joined to
        // the list's folder, the colon is an ordinary character of the file name.
        QTest::newRow("a colon first") << ":kick.wav"
                                       << "show/:kick.wav";
        // On Linux a backslash does not separate folders: this is one file in show/ whose whole
        // name is sounds\kick.wav, and the caption shows it in full.
        QTest::newRow("a backslash") << "sounds\\kick.wav"
                                     << "show/sounds\\kick.wav";
    }
    void relativeLinesAreFoundBesideTheList() {
        QFETCH(QString, line);
        QFETCH(QString, file);
        QVERIFY(QDir().mkpath(QFileInfo(path(file)).absolutePath()));
        tone(file);
        const QString absolute = tone("elsewhere.wav");
        PadPaths paths;
        paths[2] = line;
        paths[4] = absolute;
        const QString list = path("show/list.tbmx");
        // In the row "a level up" the sound lies outside show/, so the folder for the list has to
        // be made separately.
        QVERIFY(QDir().mkpath(path("show")));
        writeList(list, paths);
        const QString before = QDir::currentPath();
        // From the root folder, a line looked up relative to the working directory would not be
        // found. The folder is set back right after open(), before the comparisons, since a failed
        // one returns at once and would leave later tests running in "/".
        QVERIFY(QDir::setCurrent(QStringLiteral("/")));
        m_prompts.files.push_back(list);
        open();
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(m_prompts.texts("message"), QStringList{});
        // The folder and the line are joined as they are: for ../kick.wav the player keeps
        // show/../kick.wav, with the ".." still in it.
        QCOMPARE(pad(3).player->fileName(), path("show/") + line);
        QCOMPARE(pad(3).label->caption(), QFileInfo(file).fileName());
        QCOMPARE(pad(5).player->fileName(), absolute);
        pad(3).button->click();
        QVERIFY(pad(3).playing());
        WAIT_UNTIL_IDLE(3);
    }

    // The shipped demo list opened like any list, from the root folder, fills every pad.
    void demoListOpensFromAnywhere() {
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(QStringLiteral("/")));
        m_prompts.files.push_back(programDir() + kDemoListFile);
        open();
        QVERIFY(QDir::setCurrent(before));
        // A pad file that was not found would add a message here, so the lone dialog entry proves
        // that all the demo's sounds were located.
        QCOMPARE(m_prompts.texts(), QStringList{"OpenDialog11"});
        for (PadNumber n : allPads())
            QVERIFY(testing::probe(*m_window, n).label->showHint());
    }

    void openAsksOnlyAfterAnAssignment() {
        const QString list = path("a.tbmx");
        writeList(list, {});
        m_prompts.files.push_back(list);
        open();
        QVERIFY(m_prompts.texts("yesno").isEmpty());
        assign(1, tone("x.wav"));
        m_prompts.clear();
        m_prompts.answers.push_back(Answer::No);
        open();
        // No file is queued, so a dialog opened in spite of the No would also be counted as
        // unscripted and fail in cleanup().
        QCOMPARE(m_prompts.texts().size(), 1); // the question; No stops before the dialog
    }

    void missingPadFilesAreReportedOneByOne() {
        const QString kept = tone("kept.wav");
        PadPaths paths;
        paths[0] = kept;
        paths[3] = path("deleted4.wav");
        paths[4] = ""; // an empty line never produces a message
        paths[6] = path("deleted7.wav");
        paths[9] = kept;
        const QString list = path("holes.tbmx");
        writeList(list, paths);
        m_prompts.files.push_back(list);
        open();
        // The reports come in pad order and are compared word for word; pad 4's text says "The
        // File" where pad 7's says "The Pad File". The empty line of pad 5 lies between them and
        // adds nothing.
        QCOMPARE(m_prompts.texts("message"),
                 (QStringList{"The File 4 " + paths[3] + " not found",
                              "The Pad File 7 " + paths[6] + " not found"}));
        QCOMPARE(pad(1).player->fileName(), kept);
        QCOMPARE(pad(10).player->fileName(), kept);
        for (int n : {4, 5, 7}) {
            QVERIFY(pad(n).player->fileName().isEmpty());
            QCOMPARE(pad(n).label->caption(), "Select a Pad file " + QString::number(n));
            QVERIFY(!pad(n).label->showHint());
        }
        // The label still knows the missing file's name although showHint() is false, so hint()
        // alone does not tell whether a pad has a file.
        QCOMPARE(pad(4).label->hint(), QString("deleted4.wav"));
    }

    void unsuitableListLeavesThePads() {
        const QString kick = tone("kick.wav");
        assign(1, kick);
        const QString bad = path("bad.tbmx");
        QVERIFY(testing::writeBytes(bad, "Tobermix\nsomething\nF0G3H0I2\n/x.wav\n"));
        m_prompts.clear();
        // The pad assigned above makes Open ask first, so a Yes is needed to get as far as the
        // dialog.
        m_prompts.answers.push_back(Answer::Yes);
        m_prompts.files.push_back(bad);
        open();
        QCOMPARE(m_prompts.texts("message"),
                 QStringList{"Data file is not suitable for the current version."});
        // The list is rejected before any pad is touched. Clearing the pads first and reading
        // afterwards would lose the user's files to a bad list.
        QCOMPARE(pad(1).player->fileName(), kick);
        QVERIFY(m_window->board().currentListName().isEmpty());
    }

    // Only a regular file is a list. A FIFO would hold the program in open(2) until something
    // writes to it; a device or socket is no list either.
    void specialFilesAreNoLists_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("demo");
        QTest::newRow("Open a FIFO") << "fifo" << false;
        QTest::newRow("Demo list is a FIFO") << "fifo" << true;
        QTest::newRow("Open a device") << "device" << false;
    }
    void specialFilesAreNoLists() {
        QFETCH(QString, kind);
        QFETCH(bool, demo);
        const QString kick = tone("kick.wav");
        assign(1, kick);
        // The FIFO carries the demo list's name, so the same file serves both the Open row and the
        // Demo row.
        QString special = kind == "device" ? QStringLiteral("/dev/null") : path(kDemoListFile);
        if (kind == "fifo")
            QCOMPARE(::mkfifo(special.toLocal8Bit().constData(), 0600), 0);
        // Declared outside the if so that it lives until the command has returned. Its rescued()
        // then tells whether the program had been stuck opening the FIFO.
        std::unique_ptr<testing::FifoRescuer> rescuer;
        if (kind == "fifo")
            rescuer = std::make_unique<testing::FifoRescuer>(special);
        m_prompts.clear();
        m_prompts.answers.push_back(Answer::Yes);
        if (demo) {
            // Demo takes its list from the folder given to the constructor, so new commands are
            // pointed at the temporary folder, where the FIFO stands in place of the demo list.
            m_commands =
                std::make_unique<PresetCommands>(m_window->board(), m_prompts, m_dir->path() + "/");
            // The fetched bool hides the method of the same name, hence this->.
            this->demo();
        } else {
            m_prompts.files.push_back(special);
            open();
        }
        QCOMPARE(m_prompts.texts("message"),
                 QStringList{"Data file is not suitable for the current version."});
        if (rescuer)
            QVERIFY2(!rescuer->rescued(), "the program waited on the FIFO");
        QCOMPARE(pad(1).player->fileName(), kick);
        QVERIFY(m_window->board().currentListName().isEmpty());
    }

    // A line holding NUL bytes names no file; Qt must not be handed it (it would complain on
    // stderr), and the pad reports its line as not found.
    void lineWithNulPrintsNothing() {
        const QString list = path("nul.tbmx");
        PadPaths paths;
        paths[0] = QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b.wav");
        writeList(list, paths);
        m_prompts.files.push_back(list);
        g_qtMessages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordQtMessage);
        open();
        // Restored before the comparisons, because a failed one returns at once and would leave
        // the recording handler installed for the rest of the run.
        qInstallMessageHandler(previous);
        QCOMPARE(g_qtMessages, QStringList{});
        QCOMPARE(m_prompts.texts("message").size(), 1);
        // Only the part before the NUL is compared. The pad's line is still reported by what it
        // holds, although it is never used as a file name.
        QVERIFY(m_prompts.texts("message").first().startsWith("The Pad File 1 /tmp/a"));
        QVERIFY(pad(1).player->fileName().isEmpty());
    }

    // Ctrl+S then Enter writes over the current list, wherever the dialog was browsed before.
    void saveStartsInTheCurrentListsFolder() {
        QVERIFY(QDir(m_dir->path()).mkpath("lists"));
        const QString list = path("lists/show.tbmx");
        writeList(list, {});
        m_prompts.files.push_back(list);
        open();
        m_prompts.clear();
        // Closing the dialog without a file leaves the current list alone; the test only needs the
        // path that was proposed.
        m_prompts.files.push_back(std::nullopt);
        save();
        QCOMPARE(m_prompts.dialogs.front().initialPath, list);

        const QString other = path("other.tbmx");
        m_prompts.clear();
        m_prompts.files.push_back(other);
        save();
        m_prompts.clear();
        m_prompts.files.push_back(std::nullopt);
        save();
        // After a save elsewhere the proposal follows the new file, other.tbmx, and no longer the
        // list that was opened.
        QCOMPARE(m_prompts.dialogs.front().initialPath, other);
    }

    // A folder named like a list is no file to replace: the error box says it cannot be
    // written, nothing is asked and nothing changes.
    void saveOnAFolderIsRefused() {
        QVERIFY(QDir(m_dir->path()).mkdir("x.tbmx"));
        // The name already ends in the extension, so nothing is appended and the save meets the
        // folder itself.
        m_prompts.files.push_back(path("x.tbmx"));
        save();
        QCOMPARE(m_prompts.texts("replace"), QStringList{});
        QCOMPARE(m_prompts.texts("error").size(), 1);
        QVERIFY2(m_prompts.texts("error").first().contains("cannot be written"),
                 qPrintable(m_prompts.texts("error").first()));
        QVERIFY(QFileInfo(path("x.tbmx")).isDir());
        QVERIFY(m_window->board().currentListName().isEmpty());
        QVERIFY(!m_window->board().asksBeforeOpeningList());
    }

    // The caption shows a list's name as it is, Qt's "[*]" marker included.
    void captionShowsTheNameAsItIs() {
        const QString list = path("star[*]name.tbmx");
        writeList(list, {});
        m_prompts.files.push_back(list);
        open();
        // Only the native window's title shows what Qt makes of "[*]", since windowTitle() returns
        // the text as it was set. The native window exists once the widget has been shown.
        m_window->show();
        QVERIFY(m_window->windowHandle());
        QCOMPARE(m_window->windowHandle()->title(),
                 QString("star[*]name.tbmx - Tobermix v. 0.3 beta"));
        QCOMPARE(m_window->board().currentListName(), QString("star[*]name.tbmx"));
    }

    void openMissingListIsRefused() {
        m_prompts.files.push_back(path("nowhere.tbmx"));
        open();
        QCOMPARE(m_prompts.texts("message"),
                 QStringList{"The file with this name does not exist in this directory"});
    }

    // While a pad plays, every command refuses; Open asks its question first, Demo first checks
    // that the demo list exists.
    void refusalsWhileAPadPlays() {
        // Five seconds instead of the usual 150 ms, so that the pad is still playing when the last
        // command is tried.
        assign(3, tone("long.wav", 5000));
        pad(3).button->click();
        QVERIFY(pad(3).playing());
        m_prompts.clear();

        save();
        // The refusal comes before any dialog. Its text ends in "first", unlike the one Open and
        // Demo give.
        QCOMPARE(m_prompts.texts(), QStringList{"Some Player is on. Stop all Pads first"});

        m_prompts.clear();
        m_prompts.answers.push_back(Answer::Yes);
        open();
        QCOMPARE(m_prompts.texts(),
                 (QStringList{"Opening the new Preset Pad List will reset the current Pad "
                              "Presets. Do You Want to Continue?",
                              "Some Player is on. Stop all Pads"}));

        m_prompts.clear();
        m_prompts.answers.push_back(Answer::Yes);
        demo();
        QCOMPARE(m_prompts.texts().last(), QString("Some Player is on. Stop all Pads"));

        PresetCommands noDemo(m_window->board(), m_prompts, m_dir->path() + "/");
        m_prompts.clear();
        m_prompts.answers.push_back(Answer::Yes);
        noDemo.openDemoList();
        // The pad is still playing, yet the missing file is what gets reported: Demo looks for its
        // list before it looks at the players.
        QCOMPARE(m_prompts.texts().last(),
                 QString("Tobermix 0308 beta Demo List.tbmx does not exist. It must be located in "
                         "the same directory as the exe file of Tobermix"));
        pad(3).button->click();
    }

    // The shipped demo fills all ten pads, each of which plays, and becomes the current list.
    void demoFillsAndPlaysEveryPad() {
        demo();
        // A new board has nothing to lose, so Demo asks no question, and no file of the list is
        // reported as missing.
        QCOMPARE(m_prompts.texts(), QStringList{});
        QCOMPARE(caption(), QString("Tobermix 0308 beta Demo List.tbmx - Tobermix v. 0.3 beta"));
        QCOMPARE(m_window->board().currentListName(), QString("Tobermix 0308 beta Demo List.tbmx"));
        QSet<QString> suffixes;
        for (PadNumber n : allPads()) {
            const testing::PadProbe p = testing::probe(*m_window, n);
            QVERIFY2(p.player->fileName().startsWith(programDir()),
                     qPrintable(p.player->fileName()));
            QVERIFY(p.label->showHint());
            QVERIFY(!p.label->caption().startsWith("Select a Pad file"));
            suffixes << QFileInfo(p.player->fileName()).suffix().toLower();
            p.button->click();
        }
        QCOMPARE(m_prompts.texts(), QStringList{});
        // The demo is meant to exercise several sound formats; at least three different file
        // extensions must be among the ten pads.
        QVERIFY(suffixes.size() >= 3);
        // A second loop, after all the buttons were clicked, so that the ten pads have to be
        // playing at the same time and not just one after another.
        for (PadNumber n : allPads()) {
            QVERIFY(testing::probe(*m_window, n).playing());
            QVERIFY(testing::probe(*m_window, n).player->trackLength() > 0);
        }
        // Save refuses while a pad plays, so its dialog would not appear if this did not wait for
        // all of them to end.
        WAIT_UNTIL(!m_window->board().anyPadPlaying());

        // Save now proposes the demo's name.
        m_prompts.files.push_back(std::nullopt);
        save();
        // The proposal is the bare name without the program's folder, whereas a list the user
        // opened or saved is proposed with its full path.
        QCOMPARE(m_prompts.dialogs.back().initialPath,
                 QString("Tobermix 0308 beta Demo List.tbmx"));
    }
};

// Creates a QApplication, which the real window and its widgets need; a guiless main would not do.
QTEST_MAIN(PresetCommandsTest)
#include "tst_preset_commands.moc"
