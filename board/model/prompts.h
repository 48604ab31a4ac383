// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace board {

enum class Answer { Yes, No, Ok, Cancel };

// What a file dialog is asked to show. Filters are Qt name filters, e.g. "WAV file (*.WAV)";
// matching ignores letter case.
struct FileDialogRequest {
    QString objectName;
    QString title; // empty: the system's default title
    QStringList filters;
    int selectedFilter = 0;
    QString initialPath; // a file name or a full path to start from
};

// Every question and message the program puts to the user goes through here, so tests can answer
// them. One Qt implementation shows real boxes; a scripted one answers in tests.
class Prompts {
public:
    virtual ~Prompts() = default;

    // Plain message: the text and OK, no icon, captioned with the application title.
    virtual void message(const QString& text) = 0;
    // Captioned "Confirm", information icon, Yes (default) and No; Esc and close mean No.
    virtual Answer confirmYesNo(const QString& text) = 0;
    // Captioned "Confirm", information icon, OK (default) and Cancel; Esc and close mean Cancel.
    virtual Answer confirmOkCancel(const QString& text) = 0;
    // No icon, application title, Yes (default), No and Cancel.
    virtual Answer replaceQuestion(const QString& text) = 0;
    // Error icon, application title, OK.
    virtual void error(const QString& text) = 0;

    // The chosen path, or nothing when the user cancels. Neither checks that the file exists,
    // asks before replacing, nor adds an extension.
    virtual std::optional<QString> openFile(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> saveFile(const FileDialogRequest& request) = 0;
};

} // namespace board
