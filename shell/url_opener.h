// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>

namespace shell {

// Hands a file or web address to the user's default program without waiting for it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;
};

// True for the links a document of ours may hand to the desktop: web pages and mail. A file,
// a script or any other scheme in a manual is ignored.
bool isWebOrMailLink(const QUrl& url);

class DesktopUrlOpener : public UrlOpener {
public:
    void open(const QUrl& url) override;
};

} // namespace shell
