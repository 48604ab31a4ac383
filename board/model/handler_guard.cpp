// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/model/handler_guard.h"

#include "board/model/prompts.h"

namespace board {

// "Disk full" becomes "Disk full."; "Stop!" stays, as '!' (0x21) sorts before '.' (0x2E); an empty
// message gives ".".
QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() <= u'.')
        return message;
    return message + u'.';
}

void guarded(Prompts& prompts, const std::function<void()>& handler) {
    // SilentAbort derives from std::exception, so its handler must stay first.
    try {
        handler();
    } catch (const SilentAbort&) {
    } catch (const std::exception& e) {
        prompts.error(errorBoxText(QString::fromUtf8(e.what())));
    } catch (...) {
        prompts.error(errorBoxText(QStringLiteral("Unknown error")));
    }
}

} // namespace board
