// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/manual_window.h"

#include "board/window/fonts.h"
#include "shell/info_window_frame.h"
#include "shell/url_opener.h"

#include <QPalette>
#include <QTextBrowser>
#include <QUrl>

namespace shell {

ManualWindow::ManualWindow(UrlOpener& urlOpener, QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("Quick  Manual - Tobermix v. 0.3 beta "));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    auto* view = new QTextBrowser;
    // The manual's web link opens in the browser; the view itself never navigates away. A
    // manual is a file anyone may have edited: nothing but web and mail links leaves it.
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    connect(view, &QTextBrowser::anchorClicked, this, [&urlOpener](const QUrl& url) {
        if (isWebOrMailLink(url))
            urlOpener.open(url);
    });
    m_textView = view;
    m_textView->setObjectName("RichEdit1");
    m_textView->setReadOnly(true);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_textView->setFont(QFont(board::kTahoma, 10));
    // The manual was written for a light page and dark default text, and its own colours only
    // read well there: a dark colour scheme must not put it on a dark page.
    QPalette page = m_textView->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        page.setColor(group, QPalette::Base, Qt::white);
        page.setColor(group, QPalette::Text, Qt::black);
    }
    m_textView->setPalette(page);

    setUpInfoWindow(*this, m_textView, 6, {603, 247}, {524, 321}, "close1",
                    [this] { closeFromMenu(); });
}

void ManualWindow::closeFromMenu() {
    close();
}

} // namespace shell
