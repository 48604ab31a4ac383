// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>

class QPlainTextEdit;

namespace shell {

// The License window: the licence agreement in a read-only, word-wrapping text, non-modal.
class LicenseWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit LicenseWindow(QWidget* parent = nullptr);

    void closeFromMenu();

    // The licence text as shown.
    QPlainTextEdit* textView() const { return m_textView; }

private:
    QPlainTextEdit* m_textView = nullptr; // object name Memo1
};

} // namespace shell
