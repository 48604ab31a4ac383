// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

class QTextEdit;

namespace shell {

class UrlOpener;

// The Quick Manual window: a read-only rich-text view of the quick manual, shown non-modally.
class ManualWindow : public QMainWindow {
    Q_OBJECT
public:
    // The manual's web and mail links go to `urlOpener`; other links are ignored.
    explicit ManualWindow(UrlOpener& urlOpener, QWidget* parent = nullptr);

    void closeFromMenu();

    // The manual's text as shown.
    QTextEdit* textView() const { return m_textView; }

private:
    QTextEdit* m_textView = nullptr; // object name RichEdit1
};

} // namespace shell
