// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace media {

// What the program does with its sound output: which output it tried, why one failed, when a
// server came back. Silent unless `tobermix --verbose` or QT_LOGGING_RULES switches it on, so it
// logs at info level and below only.
//
// Threading: any thread but an output's real-time one; what happens there is logged later, from
// the thread that learns of it.
Q_DECLARE_LOGGING_CATEGORY(lcOutput)

} // namespace media
