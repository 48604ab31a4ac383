// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/decode/vetting_log.h"

namespace media {

Q_LOGGING_CATEGORY(lcVetting, "tobermix.vetting", QtWarningMsg)

} // namespace media
