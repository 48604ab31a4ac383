#include "presets/preset_commands.h"

#include "board/app_texts.h"
#include "board/pad_label.h"
#include "board/pad_rules.h"
#include "board/pad_table.h"
#include "board/prompts.h"
#include "board/tform2.h"
#include "media/media_player.h"
#include "presets/preset_list.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace presets {

using board::Answer;
using board::PadNumber;

namespace {

const QStringList kListFilters = {QStringLiteral("PAD Preset file (*.tbmx)"),
                                  QStringLiteral("All Files (*)")};
const QString kSomePlayerOn = QStringLiteral("Some Player is on. Stop all Pads");
const QString kNotSuitable = QStringLiteral("Data file is not suitable for the current version.");

void openForReading(QFile& file) {
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open the list \"%1\": %2")
                                     .arg(QFileInfo(file.fileName()).fileName(), file.errorString())
                                     .toStdString());
}

QString notFoundMessage(PadNumber pad, const QString& line) {
    const QString lead = pad.number() == 4 ? QStringLiteral("The File 4 ")
                                           : "The Pad File " + pad.text() + " ";
    return lead + line + " not found";
}

} // namespace

PresetCommands::PresetCommands(board::TForm2& form, board::Prompts& prompts, QString programFolder)
    : m_form(form), m_prompts(prompts), m_programFolder(std::move(programFolder)) {}

bool PresetCommands::mayReplacePads(const QString& question) {
    return !m_form.fileisopenflag || m_prompts.confirmYesNo(question) == Answer::Yes;
}

void PresetCommands::setCurrentList(const QString& name) {
    m_form.kasittelytiedosto = name;
    m_form.setWindowTitle(name + " - " + board::kProgramCaption);
    m_form.fileisopenflag = true;
}

void PresetCommands::SavePADPresetList1Click() {
    if (m_form.anyPadPlaying()) {
        m_prompts.message(kSomePlayerOn + " first");
        return;
    }
    board::FileDialogRequest request;
    request.objectName = QStringLiteral("SaveDialog1");
    request.title = QStringLiteral("Saving PAD Preset list");
    request.filters = kListFilters;
    request.initialPath = m_form.kasittelytiedosto;
    const std::optional<QString> chosen = m_prompts.saveFile(request);
    if (!chosen)
        return;
    QString Tiedostonimi = *chosen;
    if (Tiedostonimi.isEmpty()) {
        m_prompts.message(QStringLiteral("Please give a name for the file!"));
        return;
    }
    if (!Tiedostonimi.contains(QLatin1String(".tbmx")) &&
        !Tiedostonimi.contains(QLatin1String(".TBMX")))
        Tiedostonimi += QLatin1String(".tbmx");
    const QString name = board::fileNamePart(Tiedostonimi);
    if (QFileInfo::exists(Tiedostonimi) &&
        m_prompts.replaceQuestion("File " + name + " already exist. Do you want to replace it?") !=
            Answer::Yes)
        return;

    PadPaths paths;
    for (PadNumber pad : board::allPads())
        paths[pad.index()] = m_form.pad(pad).player->FileName();
    savePresetList(Tiedostonimi, paths);
    setCurrentList(name);
}

void PresetCommands::SavePSDpresetList1Click() {
    if (!mayReplacePads(QStringLiteral("Opening the new Preset Pad List will reset the current Pad "
                                       "Presets. Do You Want to Continue?")))
        return;
    if (m_form.anyPadPlaying()) {
        m_prompts.message(kSomePlayerOn);
        return;
    }
    board::FileDialogRequest request;
    request.objectName = QStringLiteral("OpenDialog11");
    request.title = QStringLiteral("Tobermix v. 0.3 beta file");
    request.filters = kListFilters;
    request.initialPath = m_lastOpened;
    const std::optional<QString> chosen = m_prompts.openFile(request);
    if (!chosen)
        return;
    m_lastOpened = *chosen;
    if (!board::padFileExists(*chosen)) {
        m_prompts.message(
            QStringLiteral("The file with this name does not exist in this directory"));
        return;
    }
    loadList(*chosen, QString(), board::fileNamePart(*chosen));
}

void PresetCommands::DemoPADPresetList1Click() {
    if (!mayReplacePads(QStringLiteral("Opening the Demo Preset Pad List will reset the current Pad "
                                       "Presets. Do You Want to Continue?")))
        return;
    const QString demoPath = m_programFolder + demolista;
    if (!board::padFileExists(demoPath)) {
        m_prompts.message(QString(demolista) + " does not exist. It must be located" +
                          " in the same directory as the exe file of Tobermix");
        return;
    }
    if (m_form.anyPadPlaying()) {
        m_prompts.message(kSomePlayerOn);
        return;
    }
    loadList(demoPath, m_programFolder, demolista);
}

void PresetCommands::loadList(const QString& path, const QString& pathPrefix,
                              const QString& listName) {
    // Held only while it is read: other programs may still read or replace it meanwhile.
    QFile file(path);
    openForReading(file);
    PresetListReader reader(file);
    if (!reader.readHeader()) {
        m_prompts.message(kNotSuitable);
        return;
    }
    applyList(reader, pathPrefix);
    file.close();
    setCurrentList(listName);
}

void PresetCommands::applyList(PresetListReader& reader, const QString& pathPrefix) {
    for (PadNumber pad : board::allPads())
        m_form.pad(pad).player->Close();
    for (PadNumber pad : board::allPads()) {
        board::TForm2::Pad& p = m_form.pad(pad);
        const QString line = reader.nextLine();
        const QString path = pathPrefix + line;
        const QString namePart = board::fileNamePart(line);
        p.player->SetFileName(path);
        p.label->setHint(namePart);
        const QString displayName = board::padDisplayName(namePart);
        if (!namePart.isEmpty() && board::padFileExists(path)) {
            p.label->setCaption(displayName);
            p.label->setShowHint(true);
        } else {
            if (!namePart.isEmpty())
                m_prompts.message(notFoundMessage(pad, line));
            p.label->setCaption(board::emptyPadCaption(pad));
            p.label->setShowHint(false);
            p.player->SetFileName(QString());
        }
    }
    // Decoded in the background now, so the show's first press costs what the hundredth does.
    for (PadNumber pad : board::allPads())
        m_form.pad(pad).player->preload();
}

} // namespace presets
