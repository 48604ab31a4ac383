#pragma once

#include <QUrl>

namespace shell {

// Hands a file or web address to the user's default program without waiting for it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;
};

class DesktopUrlOpener : public UrlOpener {
public:
    void open(const QUrl& url) override;
};

} // namespace shell
