// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

namespace board {
class PadBoard;
class Prompts;
} // namespace board

namespace presets {

class PresetListReader;

// The name of the demo list, looked for in the program folder.
inline constexpr const char* kDemoListFile = "Tobermix 0308 beta Demo List.tbmx";

// The menu commands that move the whole board to and from preset list files. They work on the
// board alone, whatever window draws it; file system errors escape to the caller's error guard.
class PresetCommands {
public:
    PresetCommands(board::PadBoard& board, board::Prompts& prompts, QString programFolder);

    // File > Save PAD Preset List (Ctrl+S).
    void saveList();
    // File > Open PAD Preset List (Ctrl+O).
    void openList();
    // Info > Demo PAD Preset List.
    void openDemoList();

    // What Open does once its dialog has chosen path: the same checks, messages and outcome.
    // A list named when the program starts comes in here too.
    void openListFile(const QString& path);
    // A list dropped on the main window: Open with the list in place of its dialog's choice,
    // after the same question and check.
    void openDroppedList(const QString& path);

private:
    // Once the board holds assignments, the user is asked before a list replaces them.
    bool mayReplacePads(const QString& question);
    // Where the file a list's line names is looked for.
    using LineResolver = std::function<QString(const QString& line)>;
    // Reads the list at path and, when its header is accepted, refills the pads from it; false
    // when it was refused.
    bool loadList(const QString& path, const LineResolver& whereIs);
    // Refills the ten pads from the reader, each from the file whereIs finds for its line.
    void applyList(PresetListReader& reader, const LineResolver& whereIs);
    // Open's question and its check that no pad plays; false when Open stops there.
    bool mayOpen();
    // name is what the caption shows, path where the list lives (empty: nowhere to save over).
    void setCurrentList(const QString& name, const QString& path);

    board::PadBoard& m_board;
    board::Prompts& m_prompts;
    QString m_programFolder;
    QString m_lastOpened;      // the open dialog starts from the list chosen last
    QString m_currentListPath; // absolute; the save dialog starts there
};

} // namespace presets
