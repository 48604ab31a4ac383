#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QTimer;

namespace board {
class Prompts;
class TForm2;
} // namespace board
namespace media {
class AudioEngine;
} // namespace media
namespace presets {
class PresetCommands;
} // namespace presets

namespace shell {

class TForm1;
class TForm3;
class TForm4;
class TForm5;
class UrlOpener;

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

    board::TForm2& form2() { return *m_form2; }
    TForm1& form1() { return *m_form1; }
    TForm3& form3() { return *m_form3; }
    TForm4& form4() { return *m_form4; }
    TForm5& form5() { return *m_form5; }
    presets::PresetCommands& presetCommands() { return *m_presets; }

    // Opens a preset list named on the command line as File > Open would after its dialog, once
    // the event loop runs: the main window is up by then, and its messages come over it.
    void openListWhenShown(const QString& path);

    // What ends the program at once; tests put a recorder here.
    void setTerminate(std::function<void()> terminate) { m_terminate = std::move(terminate); }

    // The main window's close question; true lets it close.
    bool FormCloseQuery();
    // File > Quit (Ctrl+Q).
    void Quit1Click();
    // The Options command on the menu bar.
    void Options1Click();
    // Info > Quick Manual (F1), Html Manual, License, About.
    void ShortManual1Click();
    void HtmlManual1Click();
    void License1Click();
    void About2Click();

    // How often the Options window, while shown, looks at how the virtual microphone stands.
    static constexpr int kMicWatchMilliseconds = 250;

private:
    void createMenuBar();
    // The virtual microphone's choices: as saved, given to the engine, saved again on a change.
    void setUpVirtualMic(media::AudioEngine& engine);
    // The path of a file shipped in the program folder, or nothing after saying it is missing.
    std::optional<QString> shippedFile(const char* name);
    // Names the menu command and runs its handler inside the error guard.
    QAction* addCommand(QAction* action, const char* name, std::function<void()> handler);

    media::AudioEngine& m_engine;
    board::Prompts& m_prompts;
    UrlOpener& m_urlOpener;
    QString m_programFolder;
    std::unique_ptr<board::TForm2> m_form2;
    std::unique_ptr<TForm1> m_form1;
    std::unique_ptr<TForm3> m_form3;
    std::unique_ptr<TForm4> m_form4;
    std::unique_ptr<TForm5> m_form5;
    std::unique_ptr<presets::PresetCommands> m_presets;
    std::unique_ptr<QTimer> m_micWatch;
    // exit(), not quit(): quitting would close the windows and ask the close question again.
    std::function<void()> m_terminate = [] { QCoreApplication::exit(0); };
};

} // namespace shell
