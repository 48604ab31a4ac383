#include "shell/program.h"

#include "board/model/app_texts.h"
#include "board/model/handler_guard.h"
#include "board/model/pad_rules.h"
#include "board/model/prompts.h"
#include "board/window/main_window.h"
#include "presets/preset_commands.h"
#include "rtf/reader.h"
#include "shell/about_window.h"
#include "shell/license_window.h"
#include "shell/manual_window.h"
#include "shell/options_window.h"
#include "shell/url_opener.h"
#include "shell/virtual_mic_settings.h"
#include "shell/window_setup.h"

#include "media/engine/audio_engine.h"

#include <QApplication>
#include <QMenuBar>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

namespace shell {

namespace {
const QString kExitQuestion = QStringLiteral("Do You Really Want to Exit now?");
const QString kMissingTail =
    QStringLiteral(" does not exist. It must be located in the same directory as the exe file of "
                   "Tobermix");
// Shows a non-modal window, or brings it forward when it is already shown or minimised.
void showInFront(QWidget& window) {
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
    m_form2 = std::make_unique<board::TForm2>(engine, prompts);
    m_form1 = std::make_unique<TForm1>(m_urlOpener);
    m_form3 = std::make_unique<TForm3>(m_form2.get());
    m_form4 = std::make_unique<TForm4>();
    m_form5 = std::make_unique<TForm5>(m_form2.get());
    m_presets =
        std::make_unique<presets::PresetCommands>(m_form2->board(), prompts, m_programFolder);

    m_form2->board().setShowTimerOption([this] { return m_form3->showTimer(); });
    m_form2->setListDropped([this](const QString& path) { m_presets->openDroppedList(path); });
    m_form2->setCloseQuery([this] { return FormCloseQuery(); });
    m_form5->setOpenWebPage([this] { m_urlOpener.open(QUrl(board::kWebAddress)); });
    setUpVirtualMic(engine);
    createMenuBar();
    m_form2->placeAtDesignedPosition();
    for (QWidget* window : std::initializer_list<QWidget*>{
             m_form2.get(), m_form1.get(), m_form3.get(), m_form4.get(), m_form5.get()})
        keepWhollyVisible(*window);
}

Program::~Program() = default;

void Program::setUpVirtualMic(media::AudioEngine& engine) {
    const media::VirtualMicWish saved = VirtualMicSettings::load();
    m_form3->setVirtualMicWish(saved);
    engine.setVirtualMicrophone(saved);
    QObject::connect(m_form3.get(), &TForm3::virtualMicChosen, m_form3.get(),
                     [this, &engine](media::VirtualMicWish wish) {
                         engine.setVirtualMicrophone(wish);
                         // The choice still holds for this run; the user learns that it will
                         // not come back at the next start, and why.
                         if (!VirtualMicSettings::save(wish))
                             m_prompts.message(
                                 QStringLiteral("Tobermix cannot keep this choice for its next "
                                                "start: \"%1\" cannot be written.")
                                     .arg(VirtualMicSettings::filePath()));
                         m_form3->showVirtualMic(engine.virtualMicrophone());
                     });
    // The server answers in its own time: the window follows while it is open.
    m_micWatch = std::make_unique<QTimer>();
    m_micWatch->setInterval(kMicWatchMilliseconds);
    QObject::connect(m_micWatch.get(), &QTimer::timeout, m_form3.get(), [this, &engine] {
        if (m_form3->isVisible())
            m_form3->showVirtualMic(engine.virtualMicrophone());
    });
}

namespace {
// The menu's shortcuts work from every window of the program ("Press F1 at any time"); a modal
// box still holds them back, as it blocks the main window they belong to.
void setShortcutEverywhere(QAction* action, const QKeySequence& keys) {
    action->setShortcut(keys);
    action->setShortcutContext(Qt::ApplicationShortcut);
}
} // namespace

QAction* Program::addCommand(QAction* action, const char* name, std::function<void()> handler) {
    action->setObjectName(name);
    QObject::connect(action, &QAction::triggered, m_form2.get(),
                     [this, handler] { board::guarded(m_prompts, handler); });
    return action;
}

void Program::createMenuBar() {
    QMenuBar* bar = m_form2->menuBar();
    presets::PresetCommands* lists = m_presets.get();

    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName("File1");
    setShortcutEverywhere(addCommand(file->addAction(QStringLiteral("&Open PAD Preset List")),
                                     "SavePSDpresetList1",
                                     [lists] { lists->SavePSDpresetList1Click(); }),
                          QKeySequence(Qt::CTRL | Qt::Key_O));
    setShortcutEverywhere(addCommand(file->addAction(QStringLiteral("&Save PAD Preset List")),
                                     "SavePADPresetList1",
                                     [lists] { lists->SavePADPresetList1Click(); }),
                          QKeySequence(Qt::CTRL | Qt::Key_S));
    setShortcutEverywhere(
        addCommand(file->addAction(QStringLiteral("Quit")), "Quit1", [this] { Quit1Click(); }),
        QKeySequence(Qt::CTRL | Qt::Key_Q));

    addCommand(bar->addAction(QStringLiteral("Options")), "Options1", [this] { Options1Click(); });

    QMenu* info = bar->addMenu(QStringLiteral("Info"));
    info->setObjectName("Info1");
    setShortcutEverywhere(addCommand(info->addAction(QStringLiteral("Quick Manual")),
                                     "ShortManual1", [this] { ShortManual1Click(); }),
                          QKeySequence(Qt::Key_F1));
    addCommand(info->addAction(QStringLiteral("Html Manual")), "HtmlManual1",
               [this] { HtmlManual1Click(); });
    addCommand(info->addAction(QStringLiteral("Demo PAD Preset List")), "DemoPADPresetList1",
               [lists] { lists->DemoPADPresetList1Click(); });
    addCommand(info->addAction(QStringLiteral("License")), "License1", [this] { License1Click(); });
    addCommand(info->addAction(QStringLiteral("About")), "About2", [this] { About2Click(); });
}

void Program::openListWhenShown(const QString& path) {
    QTimer::singleShot(0, m_form2.get(), [this, path] {
        board::guarded(m_prompts, [this, &path] { m_presets->openListFile(path); });
    });
}

bool Program::FormCloseQuery() {
    return m_prompts.confirmOkCancel(kExitQuestion) == board::Answer::Ok;
}

void Program::Quit1Click() {
    if (m_prompts.confirmYesNo(kExitQuestion) != board::Answer::Yes)
        return;
    m_terminate();
}

void Program::Options1Click() {
    m_form3->showVirtualMic(m_engine.virtualMicrophone());
    m_micWatch->start();
    m_form3->exec();
    m_micWatch->stop();
}

std::optional<QString> Program::shippedFile(const char* name) {
    const QString path = m_programFolder + name;
    if (board::padFileExists(path))
        return path;
    m_prompts.message(name + kMissingTail);
    return std::nullopt;
}

void Program::ShortManual1Click() {
    const std::optional<QString> path = shippedFile(kQuickManualFile);
    if (!path)
        return;
    rtf::loadDocument(*path, *m_form1->RichEdit1->document());
    QTextCursor start = m_form1->RichEdit1->textCursor();
    start.movePosition(QTextCursor::Start);
    m_form1->RichEdit1->setTextCursor(start);
    m_form1->RichEdit1->ensureCursorVisible();
    showInFront(*m_form1);
}

void Program::HtmlManual1Click() {
    if (const std::optional<QString> path = shippedFile(kHtmlManualFile))
        m_urlOpener.open(QUrl::fromLocalFile(*path));
}

void Program::License1Click() {
    showInFront(*m_form4);
}

void Program::About2Click() {
    m_form5->exec();
}

} // namespace shell
