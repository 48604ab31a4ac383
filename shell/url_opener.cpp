// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/url_opener.h"

#include <QDesktopServices>

namespace shell {

bool isWebOrMailLink(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void DesktopUrlOpener::open(const QUrl& url) {
    // What the desktop makes of it is its own business: a failure is not reported.
    QDesktopServices::openUrl(url);
}

} // namespace shell
