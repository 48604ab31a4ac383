// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/license_window.h"

#include "board/window/fonts.h"
#include "shell/info_window_frame.h"

#include <QFile>
#include <QPlainTextEdit>

// The shell is a static library: its resources are linked in only when asked for by name.
static void initShellResources() {
    // Qt's macro declares the resource's init function where it stands and does not work inside a
    // namespace, hence this global function.
    Q_INIT_RESOURCE(shell);
}

namespace shell {

namespace {

// Registers the resources first, as the ":/" path cannot be found before that. One final newline
// is dropped so the view does not end in an empty line; a text ending in two keeps one.
QString licenceText() {
    initShellResources();
    QFile file(QStringLiteral(":/tobermix/license.txt"));
    file.open(QIODevice::ReadOnly);
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

} // namespace

LicenseWindow::LicenseWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form4");
    setWindowTitle(QStringLiteral("License - Tobermix v. 0.3 beta "));
    // With CustomizeWindowHint only the listed title bar parts are asked for: there is no maximise
    // button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(QFont(board::kTahoma, 8));

    m_textView = new QPlainTextEdit;
    m_textView->setObjectName("Memo1");
    m_textView->setReadOnly(true);
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_textView->setPlainText(licenceText());

    // The callback closes the window through closeFromMenu(), the same public method other code
    // can call.
    setUpInfoWindow(*this, m_textView, 3, {560, 199}, {736, 391}, "Close1",
                    [this] { closeFromMenu(); });
}

void LicenseWindow::closeFromMenu() {
    close();
}

} // namespace shell
