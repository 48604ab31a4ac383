// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

namespace shell {

// What became of the keys from other programs: grabbed again after a keyboard change, bound and
// activated through the desktop portal. Silent unless `tobermix --verbose` or QT_LOGGING_RULES
// switches it on, so it logs at info level only.
Q_DECLARE_LOGGING_CATEGORY(lcKeys)

} // namespace shell
