// SPDX-License-Identifier: GPL-3.0-or-later
#include "presets/list_log.h"

namespace presets {

Q_LOGGING_CATEGORY(lcLists, "tobermix.lists", QtWarningMsg)

} // namespace presets
