// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/prompts.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace testing {

// Answers the program's questions from a script and records everything it showed, in order.
// An unscripted question is answered as if the user closed the box, and recorded as such.
class ScriptedPrompts : public board::Prompts {
public:
    struct Shown {
        QString kind; // "message", "yesno", "okcancel", "replace", "error", "open", "save"
        QString text; // the box's text, or the dialog's object name
    };

    std::deque<board::Answer> answers;
    std::deque<std::optional<QString>> files;
    std::vector<Shown> shown;
    std::vector<board::FileDialogRequest> dialogs;
    int unscripted = 0;
    // Runs while a box is up, to look at the program at that moment.
    std::function<void(const Shown&)> onShown;

    QStringList texts(const QString& kind = {}) const {
        QStringList out;
        for (const Shown& s : shown) {
            if (kind.isEmpty() || s.kind == kind)
                out << s.text;
        }
        return out;
    }
    void clear() {
        shown.clear();
        dialogs.clear();
    }

    void message(const QString& text) override { show({"message", text}); }
    void error(const QString& text) override { show({"error", text}); }
    board::Answer confirmYesNo(const QString& text) override {
        return answer("yesno", text, board::Answer::No);
    }
    board::Answer confirmOkCancel(const QString& text) override {
        return answer("okcancel", text, board::Answer::Cancel);
    }
    board::Answer replaceQuestion(const QString& text) override {
        return answer("replace", text, board::Answer::Cancel);
    }
    std::optional<QString> openFile(const board::FileDialogRequest& request) override {
        return file("open", request);
    }
    std::optional<QString> saveFile(const board::FileDialogRequest& request) override {
        return file("save", request);
    }

private:
    void show(const Shown& s) {
        shown.push_back(s);
        if (onShown)
            onShown(s);
    }
    board::Answer answer(const QString& kind, const QString& text, board::Answer closed) {
        show({kind, text});
        if (answers.empty()) {
            ++unscripted;
            return closed;
        }
        const board::Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<QString> file(const QString& kind, const board::FileDialogRequest& request) {
        show({kind, request.objectName});
        dialogs.push_back(request);
        if (files.empty()) {
            ++unscripted;
            return std::nullopt;
        }
        // Taken apart rather than copied whole: gcc 12 believes a copied optional<QString> may
        // be read uninitialized (-Wmaybe-uninitialized), which CI's -Werror would stop on.
        const bool cancelled = !files.front().has_value();
        const QString path = cancelled ? QString() : *files.front();
        files.pop_front();
        if (cancelled)
            return std::nullopt;
        return path;
    }
};

} // namespace testing
