// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_number.h"
#include "shell/key_bindings.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QTimer;

namespace board {
class Prompts;
class MainWindow;
} // namespace board
namespace media {
class AudioEngine;
} // namespace media
namespace presets {
class PresetCommands;
} // namespace presets

namespace shell {

class ManualWindow;
class OptionsWindow;
class LicenseWindow;
class AboutWindow;
class UrlOpener;
class GlobalKeys;
class MidiControl;
class MidiWindow;
class KeysWindow;
class PortalShortcuts;

inline constexpr const char* kQuickManualFile = "Quick Manual Tobermix 0308 beta.rtf";
inline constexpr const char* kHtmlManualFile = "Manual Tobermix 0308 beta.html";

// The program's windows and the main window's frame: the menu bar, the close and quit questions,
// the Options window and the information windows. Everything is created in start-up order by
// the constructor and lives until the program ends.
class Program {
public:
    Program(media::AudioEngine& engine, board::Prompts& prompts, UrlOpener& urlOpener,
            QString programFolder);
    ~Program();

    board::MainWindow& mainWindow() { return *m_mainWindow; }
    ManualWindow& manualWindow() { return *m_manualWindow; }
    OptionsWindow& optionsWindow() { return *m_optionsWindow; }
    LicenseWindow& licenseWindow() { return *m_licenseWindow; }
    AboutWindow& aboutWindow() { return *m_aboutWindow; }
    KeysWindow& keysWindow() { return *m_keysWindow; }
    const KeyBindings& keyBindings() const { return m_keys; }
    presets::PresetCommands& presetCommands() { return *m_presets; }
    MidiControl& midiControl() { return *m_midiControl; }
    MidiWindow& midiWindow() { return *m_midiWindow; }

    // Opens a preset list named on the command line as File > Open would after its dialog, once
    // the event loop runs: the main window is up by then, and its messages come over it.
    void openListWhenShown(const QString& path);

    // Commands from other programs (the session bus, the command line through it). A pad is
    // pressed as its digit key presses it, stopped only when it plays, all pads stop as Esc
    // stops them, and a list opens as one dropped on the window does, with its question. They
    // leave the keyboard where it is, so a streamer's game or call keeps it; only a list,
    // which may ask, and bringToFront() raise the main window.
    void bringToFront();
    void pressPad(board::PadNumber number);
    void stopPad(board::PadNumber number);
    void stopAllPads();
    void openListFromOutside(const QString& path);
    // A modal window of the program waits for the user. The keys of the main window are held
    // back then, and so are presses and lists from outside: each could ask a question of its
    // own on top of the one open. Stopping is never held back.
    static bool waitsForAnswer();

    // What ends the program at once; tests put a recorder here.
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

    // The main window's close question; true lets it close.
    bool mayClose();
    // File > Quit (Ctrl+Q).
    void quit();
    // The Options command on the menu bar.
    void showOptions();
    // "Keys..." in Options.
    void showKeys();
    // Info > Quick Manual (F1), Html Manual, License, About.
    void showQuickManual();
    void openHtmlManual();
    void showLicense();
    void showAbout();

    // How often the Options window, while shown, looks at how the virtual microphone stands.
    static constexpr int kMicWatchMilliseconds = 250;

private:
    void createMenuBar();
    // The virtual microphone's choices: as saved, given to the engine, saved again on a change.
    void setUpVirtualMic(media::AudioEngine& engine);
    // "Fire the pads from other programs": as saved, its keys grabbed, saved again on a change.
    void setUpEvenLoudness();
    // Says that a choice holds for this run only: the settings file cannot be written.
    void sayChoiceNotKept();
    void setUpGlobalKeys();
    void applyGlobalKeys(bool on);
    // The pad controller: its notes press the pads as their keys do, its window from Options.
    void setUpMidi();
    // What the grabs found, in Options and the keys window.
    void showGrabs(const QStringList& taken);
    // Through the desktop portal, where the program cannot grab keys itself.
    void setUpPortal();
    void chooseKey(KeyAction action, const QKeySequence& key);
    void keysChanged();
    // No key was changed after all.
    void keysKept();
    // The path of a file shipped in the program folder, or nothing after saying it is missing.
    std::optional<QString> shippedFile(const char* name);
    // Names the menu command and runs its handler inside the error guard.
    QAction* addCommand(QAction* action, const char* name, std::function<void()> handler);

    media::AudioEngine& m_engine;
    board::Prompts& m_prompts;
    UrlOpener& m_urlOpener;
    QString m_programFolder;
    std::unique_ptr<board::MainWindow> m_mainWindow;
    std::unique_ptr<ManualWindow> m_manualWindow;
    std::unique_ptr<OptionsWindow> m_optionsWindow;
    std::unique_ptr<LicenseWindow> m_licenseWindow;
    std::unique_ptr<AboutWindow> m_aboutWindow;
    std::unique_ptr<presets::PresetCommands> m_presets;
    std::unique_ptr<QTimer> m_micWatch;
    std::unique_ptr<GlobalKeys> m_globalKeys;
    std::unique_ptr<MidiControl> m_midiControl;
    std::unique_ptr<MidiWindow> m_midiWindow;
    std::unique_ptr<PortalShortcuts> m_portal;
    std::unique_ptr<KeysWindow> m_keysWindow;
    KeyBindings m_keys;
    // exit(), not quit(): quitting would close the windows and ask the close question again.
    std::function<void()> m_terminate = [] { QCoreApplication::exit(0); };
};

} // namespace shell
