// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTemporaryDir>

namespace shell {

// Qt's own widgets keep settings of their own in the user's folders (the file dialog writes its
// recent folders to QtProject.conf when it closes). Tobermix keeps nothing between runs, so for
// as long as this object lives every such setting goes to a folder of its own that is removed
// with it. Create it before the first dialog.
class RunOnlySettings {
public:
    RunOnlySettings();
    RunOnlySettings(const RunOnlySettings&) = delete;
    RunOnlySettings& operator=(const RunOnlySettings&) = delete;

private:
    QTemporaryDir m_folder;
};

} // namespace shell
