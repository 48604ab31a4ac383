#include "shell/url_opener.h"

#include <QDesktopServices>

namespace shell {

void DesktopUrlOpener::open(const QUrl& url) {
    // What the desktop makes of it is its own business: a failure is not reported.
    QDesktopServices::openUrl(url);
}

} // namespace shell
