// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/output/audio_output.h"

#include <QString>

namespace shell {

// The two choices of the virtual microphone, the only settings Tobermix keeps between runs:
// tobermix/tobermix.conf in the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
// Its own file, named outright, so RunOnlySettings' redirection of Qt's own settings does not
// reach it.
class VirtualMicSettings {
public:
    static QString filePath();
    // Off and without passthrough when nothing was saved or the file cannot be read.
    static media::VirtualMicWish load();
    // Returns false when the file cannot be written (the choice then holds for this run only).
    static bool save(media::VirtualMicWish wish);
};

} // namespace shell
