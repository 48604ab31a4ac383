// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>

namespace shell {

// The program's picture: a lit pad with a speaker on it, in a dark pad housing. Drawn in code
// so every size is crisp; shipped/tobermix.svg is the same design for installers and desktops.

// The icon at size x size pixels, premultiplied ARGB with a transparent surround.
QImage drawAppIcon(int size);

// The icon with its images of 16, 32, 64, 128, 256 and 512 pixels.
QIcon appIcon();

} // namespace shell
