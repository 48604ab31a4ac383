// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/engine/output_log.h"

namespace media {

Q_LOGGING_CATEGORY(lcOutput, "tobermix.output", QtWarningMsg)

} // namespace media
