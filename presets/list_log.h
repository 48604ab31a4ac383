// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace presets {

// Which list was opened and where each of its lines was looked for. Silent unless
// `tobermix --verbose` or QT_LOGGING_RULES switches it on, so it logs at info level only.
Q_DECLARE_LOGGING_CATEGORY(lcLists)

} // namespace presets
