// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/run_settings.h"

#include <QSettings>

namespace shell {

RunOnlySettings::RunOnlySettings() {
    // Without a folder of its own (no writable temporary folder) nothing is redirected: writing
    // a setting is still better than failing to start.
    if (!m_folder.isValid())
        return;
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_folder.path());
}

} // namespace shell
