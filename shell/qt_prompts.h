// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/prompts.h"

namespace shell {

// The real boxes and dialogs: modal, centred on the work area of the screen that holds the
// active window.
class QtPrompts : public board::Prompts {
public:
    void message(const QString& text) override;
    board::Answer confirmYesNo(const QString& text) override;
    board::Answer confirmOkCancel(const QString& text) override;
    board::Answer replaceQuestion(const QString& text) override;
    void error(const QString& text) override;
    std::optional<QString> openFile(const board::FileDialogRequest& request) override;
    std::optional<QString> saveFile(const board::FileDialogRequest& request) override;
};

} // namespace shell
