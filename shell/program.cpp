// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/program.h"

#include "board/model/app_texts.h"
#include "board/model/handler_guard.h"
#include "board/model/pad_rules.h"
#include "board/model/prompts.h"
#include "board/window/main_window.h"
#include "presets/preset_commands.h"
#include "rtf/reader.h"
#include "shell/about_window.h"
#include "shell/global_keys.h"
#include "shell/keys_window.h"
#include "shell/license_window.h"
#include "shell/manual_window.h"
#include "shell/midi_control.h"
#include "shell/midi_window.h"
#include "shell/options_window.h"
#include "shell/portal_shortcuts.h"
#include "shell/settings_file.h"
#include "shell/url_opener.h"
#include "shell/window_setup.h"

#include "media/engine/audio_engine.h"

#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

namespace shell {

namespace {
// Builds the program's windows and ties them to the audio engine, the settings file and the
// sources of pad presses. The constructor creates the windows first and then runs the setUp
// methods, which load a saved choice, apply it and connect the handlers for later changes. Presses
// from grabbed keys, the desktop portal and MIDI pass waitsForAnswer() and end in pressPad(),
// while stops go straight to stopAllPads(). m_keys holds the key choices and the way they reach
// the program; applyGlobalKeys() acts on it, and the keys and Options windows are refreshed from
// it.
const QString kExitQuestion = QStringLiteral("Do You Really Want to Exit now?");
const QString kMissingTail =
    QStringLiteral(" does not exist. It must be located in the same directory as the exe file of "
                   "Tobermix");
// Shows a non-modal window, or brings it forward when it is already shown or minimised.
void showInFront(QWidget& window) {
    // Clears the minimised flag alone, so a maximised window comes back maximised.
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

Program::Program(media::AudioEngine& engine, board::Prompts& prompts, UrlOpener& urlOpener,
                 QString programFolder)
    : m_engine(engine), m_prompts(prompts), m_urlOpener(urlOpener),
      m_programFolder(std::move(programFolder)) {
    // The order matters: the Options and About windows and the preset commands take the main
    // window or its board, and the setUp methods below use the Options window.
    m_mainWindow = std::make_unique<board::MainWindow>(engine, prompts);
    m_manualWindow = std::make_unique<ManualWindow>(m_urlOpener);
    m_optionsWindow = std::make_unique<OptionsWindow>(m_mainWindow.get());
    m_licenseWindow = std::make_unique<LicenseWindow>();
    m_aboutWindow = std::make_unique<AboutWindow>(m_mainWindow.get());
    m_presets =
        std::make_unique<presets::PresetCommands>(m_mainWindow->board(), prompts, m_programFolder);

    // The board gets a function to ask, not a copied value, so a change in Options needs no signal
    // to reach it.
    m_mainWindow->board().setShowTimerOption([this] { return m_optionsWindow->showTimer(); });
    m_mainWindow->setListDropped([this](const QString& path) { m_presets->openDroppedList(path); });
    m_mainWindow->setCloseQuery([this] { return mayClose(); });
    m_aboutWindow->setOpenWebPage([this] { m_urlOpener.open(QUrl(board::kWebAddress)); });
    setUpVirtualMic(engine);
    setUpEvenLoudness();
    setUpGlobalKeys();
    setUpMidi();
    createMenuBar();
    m_mainWindow->placeAtDesignedPosition();
    // The type is spelled out because the pointers have different classes, from which no common
    // element type could be deduced.
    for (QWidget* window : std::initializer_list<QWidget*>{
             m_mainWindow.get(), m_manualWindow.get(), m_optionsWindow.get(), m_licenseWindow.get(),
             m_aboutWindow.get()})
        keepWhollyVisible(*window);
}

// Defined here, where the window classes are complete: the header only declares them, and
// unique_ptr needs the full type to delete. Members go in reverse order of declaration, so the
// main window outlives the windows and connections that use its board.
Program::~Program() = default;

void Program::setUpVirtualMic(media::AudioEngine& engine) {
    const media::VirtualMicWish saved = SettingsFile::load();
    // The saved wish is shown before the signal is connected, so showing it cannot come back as a
    // choice of the user and be saved again.
    m_optionsWindow->setVirtualMicWish(saved);
    engine.setVirtualMicrophone(saved);
    QObject::connect(m_optionsWindow.get(), &OptionsWindow::virtualMicChosen, m_optionsWindow.get(),
                     [this, &engine](const media::VirtualMicWish& wish) {
                         // The engine gets the wish before it is saved, so a settings file that
                         // cannot be written does not keep the choice from working now. The window
                         // then shows what the engine reports, not what was wished.
                         engine.setVirtualMicrophone(wish);
                         if (!SettingsFile::save(wish))
                             sayChoiceNotKept();
                         m_optionsWindow->showVirtualMic(engine.virtualMicrophone());
                     });
    // The output levels follow the same course: saved values to window and engine first, then the
    // handler for changes.
    const RouteLevels levels = SettingsFile::loadLevels();
    m_optionsWindow->setLevels(levels);
    engine.setOutputLevels(levels.gains());
    QObject::connect(m_optionsWindow.get(), &OptionsWindow::levelsChosen, m_optionsWindow.get(),
                     [this, &engine](const RouteLevels& chosen) {
                         engine.setOutputLevels(chosen.gains());
                         if (!SettingsFile::saveLevels(chosen))
                             sayChoiceNotKept();
                     });
    // The server answers in its own time: the window follows while it is open.
    m_micWatch = std::make_unique<QTimer>();
    m_micWatch->setInterval(kMicWatchMilliseconds);
    QObject::connect(m_micWatch.get(), &QTimer::timeout, m_optionsWindow.get(), [this, &engine] {
        if (!m_optionsWindow->isVisible())
            return;
        m_optionsWindow->showVirtualMic(engine.virtualMicrophone());
        m_optionsWindow->showMicrophones(engine.microphones());
    });
}

void Program::setUpEvenLoudness() {
    board::PadBoard& board = m_mainWindow->board();
    const bool on = SettingsFile::loadEvenLoudness();
    // Window and board get the same saved value before the handler is connected; from then on the
    // window's signal carries changes to the board.
    m_optionsWindow->setEvenLoudness(on);
    board.setEvenLoudness(on);
    QObject::connect(m_optionsWindow.get(), &OptionsWindow::evenLoudnessChosen,
                     m_optionsWindow.get(), [this, &board](bool chosen) {
                         board.setEvenLoudness(chosen);
                         if (!SettingsFile::saveEvenLoudness(chosen))
                             sayChoiceNotKept();
                     });
}

void Program::sayChoiceNotKept() {
    // The choice still holds for this run; the user learns that it will not come back at the
    // next start, and why.
    m_prompts.message(QStringLiteral("Tobermix cannot keep this choice for its next start: "
                                     "\"%1\" cannot be written.")
                          .arg(SettingsFile::filePath()));
}

void Program::setUpGlobalKeys() {
    m_keys = KeyBindings::load();
    m_keysWindow = std::make_unique<KeysWindow>(m_optionsWindow.get());
    m_globalKeys = std::make_unique<GlobalKeys>();
    // GlobalKeys works with the keys handed to it here, so keysChanged() must hand them over again
    // after a change.
    m_globalKeys->setKeys(m_keys);
    // A key from another program is a press from outside: held back, as the window's own keys
    // are, while one of the program's windows waits for an answer.
    const auto press = [this](board::PadNumber number) {
        if (!waitsForAnswer())
            pressPad(number);
    };
    QObject::connect(m_globalKeys.get(), &GlobalKeys::padPressed, m_mainWindow.get(), press);
    // Unlike a press, a stop is not held back by an open question, so sound can be silenced at any
    // time.
    QObject::connect(m_globalKeys.get(), &GlobalKeys::stopAllPressed, m_mainWindow.get(),
                     [this] { stopAllPads(); });
    // The grabs can be renewed without a call from here; the report must then be refreshed, as
    // keys may have been lost or gained.
    QObject::connect(m_globalKeys.get(), &GlobalKeys::regrabbed, m_mainWindow.get(),
                     [this](const QStringList& taken) { showGrabs(taken); });
    QObject::connect(m_optionsWindow.get(), &OptionsWindow::fireFromOtherProgramsChosen,
                     m_optionsWindow.get(), [this](bool on) {
                         applyGlobalKeys(on);
                         if (!GlobalKeys::saveEnabled(on))
                             sayChoiceNotKept();
                     });
    QObject::connect(m_optionsWindow.get(), &OptionsWindow::keysWindowWanted, m_optionsWindow.get(),
                     [this] { showKeys(); });

    // While a key is pressed for an action, the grabs would take it before the window.
    QObject::connect(m_keysWindow.get(), &KeysWindow::captureStarted, m_keysWindow.get(), [this] {
        // The grabs are let go, but m_keys.on() keeps its value. That is how keysKept() and
        // keysChanged() know whether to take the keys again when the capture ends.
        if (m_keys.way() == KeysWay::Grabs)
            m_globalKeys->setEnabled(false);
    });
    QObject::connect(m_keysWindow.get(), &KeysWindow::captureCancelled, m_keysWindow.get(),
                     [this] { keysKept(); });
    QObject::connect(m_keysWindow.get(), &KeysWindow::keyChosen, m_keysWindow.get(),
                     [this](KeyAction action, const QKeySequence& key) { chooseKey(action, key); });
    QObject::connect(m_keysWindow.get(), &KeysWindow::keyReset, m_keysWindow.get(),
                     [this](KeyAction action) {
                         m_keys.resetKey(action);
                         keysChanged();
                     });

    // Comes before applyGlobalKeys() below, as it sets the way the keys go until the portal has
    // answered. m_portal stays null where the program can grab keys itself.
    if (!GlobalKeys::available())
        setUpPortal();
    const bool on = GlobalKeys::loadEnabled();
    m_optionsWindow->setFireFromOtherPrograms(on);
    applyGlobalKeys(on);
}

void Program::setUpPortal() {
    m_portal = std::make_unique<PortalShortcuts>();
    const auto press = [this](board::PadNumber number) {
        if (!waitsForAnswer())
            pressPad(number);
    };
    QObject::connect(m_portal.get(), &PortalShortcuts::padPressed, m_mainWindow.get(), press);
    QObject::connect(m_portal.get(), &PortalShortcuts::stopAllPressed, m_mainWindow.get(),
                     [this] { stopAllPads(); });
    // The answer can come long after start-up, so the option is read from m_keys at that moment: a
    // change made by the user meanwhile counts.
    QObject::connect(m_portal.get(), &PortalShortcuts::found, m_mainWindow.get(), [this] {
        m_keys.setWay(KeysWay::Portal);
        applyGlobalKeys(m_keys.on());
    });
    QObject::connect(m_portal.get(), &PortalShortcuts::missing, m_mainWindow.get(),
                     [this] { m_portal.release()->deleteLater(); });
    QObject::connect(m_portal.get(), &PortalShortcuts::bound, m_mainWindow.get(),
                     [this](const QHash<QString, QString>& triggers) {
                         for (KeyAction action : allKeyActions())
                             m_keys.setPortalTrigger(action, triggers.value(action.id()));
                         m_optionsWindow->showGlobalKeys(
                             QStringLiteral("The desktop fires the pads with the keys it bound: "
                                            "see \"Keys...\"."));
                         m_keysWindow->showKeys(m_keys);
                     });
    QObject::connect(m_portal.get(), &PortalShortcuts::failed, m_mainWindow.get(),
                     [this](const QString& reason) {
                         // The way stays Portal after a failure, so switching the option or
                         // changing a key asks the desktop again.
                         m_optionsWindow->showGlobalKeys(
                             QStringLiteral("The desktop did not bind the keys (%1): bind "
                                            "\"tobermix --press 3\" (pads 1 to 10) in its own "
                                            "keyboard shortcut settings.")
                                 .arg(reason));
                     });
    // Until the portal answers, the keys go the way that needs no program to take them.
    m_keys.setWay(KeysWay::DesktopSettings);
    // Must stay last: without a session bus, missing() is emitted inside this call and m_portal is
    // null when it returns.
    m_portal->probe();
}

// Brings the desktop in line with the option and the present keys, by one of three ways: portal, a
// hint to the desktop's own settings, or grabs. It also serves to renew a binding after a key
// change, so it may be called with the value already set.
void Program::applyGlobalKeys(bool on) {
    m_keys.setOn(on);
    // What the desktop said about the earlier keys no longer holds; the chosen way fills it in
    // anew.
    m_keys.clearDesktopState();
    if (m_keys.way() == KeysWay::Portal && m_portal) {
        if (on) {
            m_optionsWindow->showGlobalKeys(QStringLiteral("Asking the desktop for the keys..."));
            // The answer comes later as bound() or failed(), whose handlers replace the text set
            // above. Binding again closes the session before.
            m_portal->bind(m_keys);
        } else {
            m_portal->close();
            m_optionsWindow->showGlobalKeys(QString());
        }
        m_keysWindow->showKeys(m_keys);
        return;
    }
    // The hint is shown whether the option is on or off, since here the program has no keys to
    // take or let go.
    if (!GlobalKeys::available()) {
        m_keys.setWay(KeysWay::DesktopSettings);
        m_optionsWindow->showGlobalKeys(
            QStringLiteral("This desktop lets no program take keys: bind \"tobermix --press 3\" "
                           "(pads 1 to 10) in its own keyboard shortcut settings."));
        m_keysWindow->showKeys(m_keys);
        return;
    }
    m_keys.setWay(KeysWay::Grabs);
    // Switching off goes through here as well; showGrabs() then finds m_keys.on() false and
    // empties the text.
    showGrabs(m_globalKeys->setEnabled(on));
}

void Program::showGrabs(const QStringList& taken) {
    // Reached from the regrabbed signal too, where nothing has cleared the marks before; without
    // this, a key that became free would still be shown as held.
    m_keys.clearDesktopState();
    for (KeyAction action : m_globalKeys->heldElsewhere())
        m_keys.setHeldElsewhere(action, true);
    QStringList missing;
    // These keys are marked for the keys window and also collected as text for the message in
    // Options.
    for (KeyAction action : m_globalKeys->notInLayout()) {
        m_keys.setNotInLayout(action, true);
        missing << m_keys.keyText(action);
    }
    // Decides between the last two messages: the fixed text naming Ctrl+Alt+1 and so on is true
    // only while no action has a key of its own.
    bool allDefault = true;
    for (KeyAction action : allKeyActions())
        allDefault = allDefault && m_keys.isDefault(action);
    // One message fits in Options, so the first case that applies wins. With one key held
    // elsewhere and another absent from the layout, Options names the held one, while the keys
    // window gets both marks.
    if (!m_keys.on())
        m_optionsWindow->showGlobalKeys(QString());
    else if (!taken.isEmpty())
        m_optionsWindow->showGlobalKeys(
            QStringLiteral("Held by another program, so they fire nothing: %1.")
                .arg(taken.join(QStringLiteral(", "))));
    else if (!missing.isEmpty())
        m_optionsWindow->showGlobalKeys(
            QStringLiteral("Not on this keyboard layout, so they fire nothing: %1.")
                .arg(missing.join(QStringLiteral(", "))));
    else if (allDefault)
        m_optionsWindow->showGlobalKeys(
            QStringLiteral("Ctrl+Alt+1 ... Ctrl+Alt+0 fire pads 1 to 10, Ctrl+Alt+- stops them."));
    else
        m_optionsWindow->showGlobalKeys(
            QStringLiteral("The keys in \"Keys...\" fire the pads and stop them."));
    m_keysWindow->showKeys(m_keys);
}

void Program::chooseKey(KeyAction action, const QKeySequence& key) {
    // setKey() decides whether the key can be used. A refusal is explained to the user and then
    // ends like a cancelled capture, through keysKept().
    const KeyBindings::Outcome outcome = m_keys.setKey(action, key);
    const QString text = key.toString(QKeySequence::PortableText);
    switch (outcome.refusal) {
    case KeyBindings::Refusal::None:
        keysChanged();
        return;
    case KeyBindings::Refusal::Unusable:
        m_prompts.message(QStringLiteral("Tobermix cannot take %1 from other programs: choose a "
                                         "key with Ctrl, Alt or Meta, or a function key.")
                              .arg(text));
        break;
    case KeyBindings::Refusal::Taken:
        m_prompts.message(
            QStringLiteral("%1 is the key of \"%2\" already.").arg(text, outcome.owner->title()));
        break;
    }
    // Capturing had let the grabs go; without this call a refused key would leave them off though
    // the option is on.
    keysKept();
}

void Program::keysKept() {
    // The grabs were let go for the key to reach the keys window; the portal's binding stands.
    if (m_keys.way() == KeysWay::Grabs)
        applyGlobalKeys(m_keys.on());
    else
        m_keysWindow->showKeys(m_keys);
}

void Program::keysChanged() {
    // A failed save is reported, but the new keys still take effect below for this run.
    if (!m_keys.save())
        m_prompts.message(QStringLiteral("Tobermix cannot keep this choice for its next "
                                         "start: \"%1\" cannot be written.")
                              .arg(SettingsFile::filePath()));
    // The grabs must know the new keys before applyGlobalKeys() takes them. In the portal's way,
    // that call opens a new session with the new preferred triggers.
    m_globalKeys->setKeys(m_keys);
    applyGlobalKeys(m_keys.on());
}

void Program::showKeys() {
    m_keysWindow->showKeys(m_keys);
    showInFront(*m_keysWindow);
}

void Program::setUpMidi() {
    // A note is a press from outside: held back, as keys from other programs are, while one of
    // the program's windows waits for an answer. Learning takes its note before that.
    m_midiControl = std::make_unique<MidiControl>(
        m_mainWindow->board(), m_prompts, SettingsFile::filePath(),
        [this](board::PadNumber number) {
            if (!waitsForAnswer())
                pressPad(number);
        },
        [this] { stopAllPads(); });
    m_midiWindow = std::make_unique<MidiWindow>(*m_midiControl, m_optionsWindow.get());
    QObject::connect(m_optionsWindow->midiButton(), &QPushButton::clicked, m_optionsWindow.get(),
                     [this] { m_midiWindow->exec(); });
}

namespace {
// The menu's shortcuts work from every window of the program ("Press F1 at any time"); a modal
// box still holds them back, as it blocks the main window they belong to.
void setShortcutEverywhere(QAction* action, const QKeySequence& keys) {
    action->setShortcut(keys);
    action->setShortcutContext(Qt::ApplicationShortcut);
}
} // namespace

// Returns the action so that a call can be wrapped in setShortcutEverywhere(). The handler is
// copied into the connection, because the parameter is gone by the time the command is chosen.
QAction* Program::addCommand(QAction* action, const char* name, std::function<void()> handler) {
    action->setObjectName(name);
    QObject::connect(action, &QAction::triggered, m_mainWindow.get(),
                     [this, handler] { board::guarded(m_prompts, handler); });
    return action;
}

void Program::createMenuBar() {
    QMenuBar* bar = m_mainWindow->menuBar();
    // A plain pointer the handlers can copy; m_presets is made before the menu and is not replaced
    // afterwards.
    presets::PresetCommands* lists = m_presets.get();

    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName("File1");
    setShortcutEverywhere(addCommand(file->addAction(QStringLiteral("&Open PAD Preset List")),
                                     "SavePSDpresetList1", [lists] { lists->openList(); }),
                          QKeySequence(Qt::CTRL | Qt::Key_O));
    setShortcutEverywhere(addCommand(file->addAction(QStringLiteral("&Save PAD Preset List")),
                                     "SavePADPresetList1", [lists] { lists->saveList(); }),
                          QKeySequence(Qt::CTRL | Qt::Key_S));
    setShortcutEverywhere(
        addCommand(file->addAction(QStringLiteral("Quit")), "Quit1", [this] { quit(); }),
        QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Sits on the bar itself without a submenu, so one click opens the window.
    addCommand(bar->addAction(QStringLiteral("Options")), "Options1", [this] { showOptions(); });

    QMenu* info = bar->addMenu(QStringLiteral("Info"));
    info->setObjectName("Info1");
    setShortcutEverywhere(addCommand(info->addAction(QStringLiteral("Quick Manual")),
                                     "ShortManual1", [this] { showQuickManual(); }),
                          QKeySequence(Qt::Key_F1));
    addCommand(info->addAction(QStringLiteral("Html Manual")), "HtmlManual1",
               [this] { openHtmlManual(); });
    addCommand(info->addAction(QStringLiteral("Demo PAD Preset List")), "DemoPADPresetList1",
               [lists] { lists->openDemoList(); });
    addCommand(info->addAction(QStringLiteral("License")), "License1", [this] { showLicense(); });
    addCommand(info->addAction(QStringLiteral("About")), "About2", [this] { showAbout(); });
}

void Program::openListWhenShown(const QString& path) {
    // A delay of 0 runs this on the first turn of the event loop. The path is captured by value,
    // as the caller's string may be gone by then; the main window as context cancels the call if
    // it is destroyed first.
    QTimer::singleShot(0, m_mainWindow.get(), [this, path] {
        board::guarded(m_prompts, [this, &path] { m_presets->openListFile(path); });
    });
}

void Program::bringToFront() {
    showInFront(*m_mainWindow);
}

// Does not look at waitsForAnswer() itself: the handlers for keys and notes ask before they call,
// and a new source of presses has to do the same.
void Program::pressPad(board::PadNumber number) {
    board::guarded(m_prompts, [&] { m_mainWindow->clickPad(number); });
}

void Program::stopPad(board::PadNumber number) {
    board::guarded(m_prompts, [&] {
        // Stopping is done by pressing the pad, so a silent one must be left alone: a press could
        // start it.
        if (m_mainWindow->board().pad(number).playing())
            m_mainWindow->board().press(number);
    });
}

void Program::stopAllPads() {
    board::guarded(m_prompts, [&] { m_mainWindow->board().stopAll(); });
}

void Program::openListFromOutside(const QString& path) {
    // Raised first, so that a question asked while opening the list appears over a visible window.
    bringToFront();
    board::guarded(m_prompts, [&] { m_presets->openDroppedList(path); });
}

bool Program::waitsForAnswer() {
    // Windows shown with showInFront(), such as the manual and the licence, are not modal and hold
    // nothing back; Options and About run through exec() and do.
    return QApplication::activeModalWidget() != nullptr;
}

bool Program::mayClose() {
    // Any answer other than Ok, a dismissed box included, keeps the window open.
    return m_prompts.confirmOkCancel(kExitQuestion) == board::Answer::Ok;
}

void Program::quit() {
    // A Yes/No box here, where closing the window asks Ok/Cancel with the same words. Anything but
    // Yes leaves the program running.
    if (m_prompts.confirmYesNo(kExitQuestion) != board::Answer::Yes)
        return;
    m_terminate();
}

void Program::showOptions() {
    // Shown once by hand, since the timer first fires 250 ms after its start and the window would
    // open with an old state.
    m_optionsWindow->showVirtualMic(m_engine.virtualMicrophone());
    m_micWatch->start();
    // Returns when the window is closed; its nested event loop lets the timer tick meanwhile.
    m_optionsWindow->exec();
    m_micWatch->stop();
}

std::optional<QString> Program::shippedFile(const char* name) {
    // Folder and name are joined as they are, so the program folder must end with a separator:
    // "/apps/" works, "/apps" would give "/appsManual...".
    const QString path = m_programFolder + name;
    if (board::padFileExists(path))
        return path;
    // The user is told here, so a caller that gets nothing back just returns without a message of
    // its own.
    m_prompts.message(name + kMissingTail);
    return std::nullopt;
}

void Program::showQuickManual() {
    const std::optional<QString> path = shippedFile(kQuickManualFile);
    if (!path)
        return;
    // Read from disk at each call, into the document the window already shows.
    rtf::loadDocument(*path, *m_manualWindow->textView()->document());
    // textCursor() returns a copy, so moving it has no effect until it is set back. This makes the
    // manual open at its top even if it was scrolled or left further down before.
    QTextCursor start = m_manualWindow->textView()->textCursor();
    start.movePosition(QTextCursor::Start);
    m_manualWindow->textView()->setTextCursor(start);
    m_manualWindow->textView()->ensureCursorVisible();
    showInFront(*m_manualWindow);
}

void Program::openHtmlManual() {
    // fromLocalFile() makes a proper file URL from the path; the spaces in the manual's name would
    // be a problem in one put together by hand.
    if (const std::optional<QString> path = shippedFile(kHtmlManualFile))
        m_urlOpener.open(QUrl::fromLocalFile(*path));
}

void Program::showLicense() {
    // Not modal, so the pads can still be played while the text is open.
    showInFront(*m_licenseWindow);
}

void Program::showAbout() {
    m_aboutWindow->exec();
}

} // namespace shell
