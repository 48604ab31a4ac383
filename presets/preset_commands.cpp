// SPDX-License-Identifier: GPL-3.0-or-later
#include "presets/preset_commands.h"

#include "board/model/pad_board.h"
#include "board/model/pad_rules.h"
#include "board/model/prompts.h"
#include "presets/list_log.h"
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

// Something other than a folder is there: a regular file, or a FIFO, device or socket that is
// there but no list.
bool somethingAt(const QString& path) {
    if (board::padFileExists(path))
        return true;
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString notFoundMessage(PadNumber pad, const QString& line) {
    const QString lead =
        pad.number() == 4 ? QStringLiteral("The File 4 ") : "The Pad File " + pad.text() + " ";
    return lead + line + " not found";
}

} // namespace

PresetCommands::PresetCommands(board::PadBoard& board, board::Prompts& prompts,
                               QString programFolder)
    : m_board(board), m_prompts(prompts), m_programFolder(std::move(programFolder)) {}

bool PresetCommands::mayReplacePads(const QString& question) {
    return !m_board.asksBeforeOpeningList() || m_prompts.confirmYesNo(question) == Answer::Yes;
}

void PresetCommands::setCurrentList(const QString& name, const QString& path) {
    m_currentListPath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    m_board.setCurrentList(name);
}

void PresetCommands::saveList() {
    if (m_board.anyPadPlaying()) {
        m_prompts.message(kSomePlayerOn + " first");
        return;
    }
    // A path the list cannot hold would shift every pad after it when the list is read back:
    // say which pad, before anything is asked or written.
    for (PadNumber pad : board::allPads()) {
        const QString why = whyNotKeptInAList(m_board.pad(pad).fileName());
        if (!why.isEmpty()) {
            m_prompts.message(QStringLiteral("The path of Pad file %1 cannot be kept in a PAD "
                                             "Preset List: %2. The list was not saved.")
                                  .arg(pad.number())
                                  .arg(why));
            return;
        }
    }
    board::FileDialogRequest request;
    request.objectName = QStringLiteral("SaveDialog1");
    request.title = QStringLiteral("Saving PAD Preset list");
    request.filters = kListFilters;
    // In the folder of the current list, not in whatever folder was browsed last (the sounds
    // folder of a pad, say): Enter then saves over the list itself.
    request.initialPath =
        m_currentListPath.isEmpty() ? m_board.currentListName() : m_currentListPath;
    const std::optional<QString> chosen = m_prompts.saveFile(request);
    if (!chosen)
        return;
    QString listPath = *chosen;
    if (listPath.isEmpty()) {
        m_prompts.message(QStringLiteral("Please give a name for the file!"));
        return;
    }
    if (!listPath.contains(QLatin1String(".tbmx")) && !listPath.contains(QLatin1String(".TBMX")))
        listPath += QLatin1String(".tbmx");
    const QString name = board::fileNamePart(listPath);
    // A folder is no list to replace; saving cannot write it, so say so before asking.
    if (QFileInfo(listPath).isDir())
        throw std::runtime_error(
            QStringLiteral("Cannot save the list \"%1\": it is a folder and cannot be written")
                .arg(name)
                .toStdString());
    if (QFileInfo::exists(listPath) &&
        m_prompts.replaceQuestion("File " + name + " already exist. Do you want to replace it?") !=
            Answer::Yes)
        return;

    PadPaths paths;
    PadLevels levels;
    for (PadNumber pad : board::allPads()) {
        paths[pad.index()] = m_board.pad(pad).fileName();
        levels[pad.index()] = m_board.pad(pad).level();
    }
    savePresetList(listPath, paths, levels);
    setCurrentList(name, listPath);
}

bool PresetCommands::mayOpen() {
    if (!mayReplacePads(QStringLiteral("Opening the new Preset Pad List will reset the current Pad "
                                       "Presets. Do You Want to Continue?")))
        return false;
    if (m_board.anyPadPlaying()) {
        m_prompts.message(kSomePlayerOn);
        return false;
    }
    return true;
}

void PresetCommands::openList() {
    if (!mayOpen())
        return;
    board::FileDialogRequest request;
    request.objectName = QStringLiteral("OpenDialog11");
    request.title = QStringLiteral("Tobermix v. 0.3 beta file");
    request.filters = kListFilters;
    request.initialPath = m_lastOpened;
    if (const std::optional<QString> chosen = m_prompts.openFile(request))
        openListFile(*chosen);
}

void PresetCommands::openListFile(const QString& path) {
    m_lastOpened = path;
    if (!somethingAt(path)) {
        m_prompts.message(
            QStringLiteral("The file with this name does not exist in this directory"));
        return;
    }
    // A relative line names a file beside the list, wherever the list was opened from: a show
    // folder moved to another machine with its list still finds its sounds. On this system only
    // a leading "/" makes a path absolute (":" is an ordinary character in a file name here).
    const QString listFolder = QFileInfo(path).absolutePath() + u'/';
    const auto whereIs = [&](const QString& line) {
        return line.isEmpty() || line.startsWith(u'/') ? line : listFolder + line;
    };
    if (loadList(path, whereIs))
        setCurrentList(board::fileNamePart(path), path);
}

void PresetCommands::openDroppedList(const QString& path) {
    if (mayOpen())
        openListFile(path);
}

void PresetCommands::openDemoList() {
    if (!mayReplacePads(
            QStringLiteral("Opening the Demo Preset Pad List will reset the current Pad "
                           "Presets. Do You Want to Continue?")))
        return;
    const QString demoPath = m_programFolder + kDemoListFile;
    if (!somethingAt(demoPath)) {
        m_prompts.message(QString(kDemoListFile) + " does not exist. It must be located" +
                          " in the same directory as the exe file of Tobermix");
        return;
    }
    if (m_board.anyPadPlaying()) {
        m_prompts.message(kSomePlayerOn);
        return;
    }
    // The shipped demo list is no list of the user's to save over: after it, Save proposes its
    // name only.
    if (loadList(demoPath, [&](const QString& line) { return m_programFolder + line; }))
        setCurrentList(kDemoListFile, QString());
}

bool PresetCommands::loadList(const QString& path, const LineResolver& whereIs) {
    qCInfo(lcLists) << "Opening list" << path;
    // Only a regular file is read: opening a FIFO would hold the whole program until another
    // program writes to it, and keys pressed meanwhile would fire on the new board.
    if (!board::padFileExists(path)) {
        m_prompts.message(kNotSuitable);
        return false;
    }
    // Held only while it is read: other programs may still read or replace it meanwhile.
    QFile file(path);
    openForReading(file);
    PresetListReader reader(file);
    if (!reader.readHeader()) {
        m_prompts.message(kNotSuitable);
        return false;
    }
    applyList(reader, whereIs);
    file.close();
    return true;
}

void PresetCommands::applyList(PresetListReader& reader, const LineResolver& whereIs) {
    m_board.closePlayers();
    int held = 0;
    for (PadNumber pad : board::allPads()) {
        const QString line = reader.nextLine();
        const QString path = whereIs(line);
        bool found = !line.isEmpty();
        m_board.applyListEntry(pad, line, path, [&] {
            found = false;
            qCInfo(lcLists) << "Pad" << pad.number() << "not found at" << path;
            m_prompts.message(notFoundMessage(pad, line));
        });
        held += found;
    }
    qCInfo(lcLists) << held << "of" << board::kPadCount << "pads hold a file";
    const PadLevels levels = readPadLevels(reader);
    for (PadNumber pad : board::allPads())
        m_board.setLevel(pad, levels[pad.index()]);
    // Decoded in the background now, so the show's first press costs what the hundredth does.
    m_board.preloadAll();
}

} // namespace presets
