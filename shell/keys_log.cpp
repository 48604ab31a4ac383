// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/keys_log.h"

namespace shell {

Q_LOGGING_CATEGORY(lcKeys, "tobermix.keys", QtWarningMsg)

} // namespace shell
