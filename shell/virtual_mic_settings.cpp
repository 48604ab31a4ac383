// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/virtual_mic_settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace shell {

namespace {
// The group and key each choice is stored under. load() and save() share these constants, so the
// two always agree; a changed key text makes choices saved earlier read as false, the default that
// load() passes.
const QString kSendKey = QStringLiteral("VirtualMicrophone/SendPads");
const QString kPassthroughKey = QStringLiteral("VirtualMicrophone/MixMyMicrophone");
} // namespace

QString VirtualMicSettings::filePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tobermix/tobermix.conf");
}

media::VirtualMicWish VirtualMicSettings::load() {
    const QSettings settings(filePath(), QSettings::IniFormat);
    media::VirtualMicWish wish;
    wish.send = settings.value(kSendKey, false).toBool();
    wish.passthrough = settings.value(kPassthroughKey, false).toBool();
    return wish;
}

bool VirtualMicSettings::save(media::VirtualMicWish wish) {
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(kSendKey, wish.send);
    settings.setValue(kPassthroughKey, wish.passthrough);
    // Writes the pending values now, so that status() below covers the write itself. Left to the
    // destructor, a failed write would come after the result was already decided.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace shell
