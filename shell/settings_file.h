// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/output/audio_output.h"

#include <QString>

namespace shell {

// The levels Options sets, in decibels (0 dB leaves the pads and the voice as they are), and
// "Pads only on the microphone".
struct RouteLevels {
    static constexpr double kLowestDb = -40.0;
    static constexpr double kHighestDb = 12.0;
    double speakersDb = 0.0; // the pads on the speakers
    double micPadsDb = 0.0;  // the pads on "Tobermix"
    double voiceDb = 0.0;    // the user's microphone on "Tobermix"
    bool micOnly = false;    // nothing on the speakers
    bool operator==(const RouteLevels&) const = default;
    media::OutputLevels gains() const;
};

// The choices Tobermix keeps between runs (the virtual microphone's, the levels, even loudness;
// the keys and the MIDI controller keep theirs in the same file through their own classes):
// tobermix/tobermix.conf in the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
// Its own file, named outright, so RunOnlySettings' redirection of Qt's own settings does not
// reach it.
class SettingsFile {
public:
    static QString filePath();
    // Off, without passthrough and from the default microphone when nothing was saved or the
    // file cannot be read.
    static media::VirtualMicWish load();
    // Returns false when the file cannot be written (the choice then holds for this run only).
    static bool save(const media::VirtualMicWish& wish);
    // The levels, beside the two choices; 0 dB each and the speakers on when nothing was saved,
    // and a level out of range or not a number taken as the nearest one that is.
    static RouteLevels loadLevels();
    static bool saveLevels(const RouteLevels& levels);
    // "Even out the pads' loudness"; off when nothing was saved.
    static bool loadEvenLoudness();
    static bool saveEvenLoudness(bool on);
};

} // namespace shell
