// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/qt_prompts.h"

#include "board/model/app_texts.h"
#include "shell/message_text.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <utility>
#include <vector>

namespace shell {

using board::Answer;

namespace {

// Shows the program's modal notices, questions and file dialogs, and turns what the user did into
// a board::Answer or an optional path. The five box methods choose icon, title, buttons and the
// answers for Enter and Escape, then go through ask(), which blocks until the box closes and maps
// the clicked button back to its answer. The two file methods share runFileDialog() and differ in
// the accept mode alone. Nothing is kept between calls.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // The base handler has to run first: it sizes and places the box, so an earlier move would use
    // a stale size and then be overridden.
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        const QWidget* active = QApplication::activeWindow();
        // The box may itself be the active window by now and would then name its own screen, so
        // that case falls back to the primary screen.
        QScreen* screen =
            active && active != this ? active->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = frameGeometry();
            // On a 1920x1040 work area at (0,0) the centre is (959,519), so a 400x200 frame goes
            // to (760,420). The rectangle includes the window frame, as move() expects.
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};

// Window managers cut a caption that does not fit the title bar ("Toberm... .7 beta"), and a
// short text makes a narrow box: it is made at least as wide as its caption in a bold title
// font, with room for the title bar's icon and buttons.
void makeRoomForCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const QFontMetrics metrics(titleFont);
    // With a font height of 20 this is 6 * (20 + 6) = 156, so a caption 300 pixels wide asks for
    // 456.
    const int titleBarItems = 6 * (metrics.height() + 6);
    const int wanted = metrics.horizontalAdvance(box.windowTitle()) + titleBarItems;
    // QMessageBox takes its size from its layout, so the width is forced by an item in it: a
    // spacer of no height in a new last row, across all columns. The grid owns the spacer.
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

struct Choice {
    Answer answer;
    QString caption;
    // The role decides where the platform's button order puts the button; the result comes from
    // answer.
    QMessageBox::ButtonRole role;
};

Answer ask(QMessageBox::Icon icon, const QString& title, const QString& text,
           const std::vector<Choice>& choices, Answer defaultAnswer, Answer escapeAnswer) {
    CentredMessageBox box(icon, title, fitForMessageBox(text), QMessageBox::NoButton,
                          QApplication::activeWindow());
    // Without this Qt guesses the format, and a text that looks like HTML would lose its tags
    // instead of showing them.
    box.setTextFormat(Qt::PlainText);
    std::vector<std::pair<QAbstractButton*, Answer>> buttons;
    for (const Choice& choice : choices) {
        QPushButton* button = box.addButton(choice.caption, choice.role);
        buttons.emplace_back(button, choice.answer);
        if (choice.answer == defaultAnswer)
            box.setDefaultButton(button);
        // Escape and the title bar's close button then count as a click on this button. One button
        // may be both default and escape, as the single OK is.
        if (choice.answer == escapeAnswer)
            box.setEscapeButton(button);
    }
    makeRoomForCaption(box);
    box.exec();
    // For buttons added by caption, exec()'s return value is not a usable code, so the result is
    // found by comparing button pointers.
    for (const auto& [button, answer] : buttons) {
        if (box.clickedButton() == button)
            return answer;
    }
    return escapeAnswer;
}

const Choice kYes{Answer::Yes, QStringLiteral("&Yes"), QMessageBox::YesRole};
const Choice kNo{Answer::No, QStringLiteral("&No"), QMessageBox::NoRole};
const Choice kOk{Answer::Ok, QStringLiteral("OK"), QMessageBox::AcceptRole};
const Choice kCancel{Answer::Cancel, QStringLiteral("Cancel"), QMessageBox::RejectRole};
const QString kConfirm = QStringLiteral("Confirm");

// Gives the first selected path, or nothing when the user cancels. An existing file is accepted
// without a question, so asking before an overwrite is the caller's job.
std::optional<QString> runFileDialog(const board::FileDialogRequest& request,
                                     QFileDialog::AcceptMode mode) {
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setObjectName(request.objectName);
    // Qt's own dialog everywhere: its filters ignore letter case, so *.WAV lists kick.wav too.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(mode);
    // AnyFile also accepts a name that does not exist, so even openFile() can return the path of a
    // missing file.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.filters);
    // The index counts from 0: with three filters 0 to 2 are used, while -1 or 3 leaves the
    // dialog's own choice.
    if (request.selectedFilter >= 0 && request.selectedFilter < request.filters.size())
        dialog.selectNameFilter(request.filters[request.selectedFilter]);
    if (!request.initialPath.isEmpty())
        dialog.selectFile(request.initialPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

void QtPrompts::message(const QString& text) {
    ask(QMessageBox::NoIcon, board::kApplicationTitle, text, {kOk}, Answer::Ok, Answer::Ok);
}

Answer QtPrompts::confirmYesNo(const QString& text) {
    return ask(QMessageBox::Information, kConfirm, text, {kYes, kNo}, Answer::Yes, Answer::No);
}

Answer QtPrompts::confirmOkCancel(const QString& text) {
    return ask(QMessageBox::Information, kConfirm, text, {kOk, kCancel}, Answer::Ok,
               Answer::Cancel);
}

// Escape means Cancel here, not No, so closing the box stays distinct from declining the
// replacement.
Answer QtPrompts::replaceQuestion(const QString& text) {
    return ask(QMessageBox::NoIcon, board::kApplicationTitle, text, {kYes, kNo, kCancel},
               Answer::Yes, Answer::Cancel);
}

void QtPrompts::error(const QString& text) {
    ask(QMessageBox::Critical, board::kApplicationTitle, text, {kOk}, Answer::Ok, Answer::Ok);
}

std::optional<QString> QtPrompts::openFile(const board::FileDialogRequest& request) {
    return runFileDialog(request, QFileDialog::AcceptOpen);
}

std::optional<QString> QtPrompts::saveFile(const board::FileDialogRequest& request) {
    return runFileDialog(request, QFileDialog::AcceptSave);
}

} // namespace shell
