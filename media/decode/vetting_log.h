// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace media {

// What the vetting helpers said of each file: started, verdict, death, stall, retry. Silent
// unless `tobermix --verbose` or QT_LOGGING_RULES switches it on, so it logs at info level and
// below only.
Q_DECLARE_LOGGING_CATEGORY(lcVetting)

} // namespace media
