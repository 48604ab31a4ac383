// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/settings_file.h"

#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace shell {

namespace {
// Reads and writes the user's choices in one INI file, under the keys below. Each call opens its
// own QSettings on filePath(), so no state is held between calls. Loading replaces missing values
// with defaults, and levels also pass through levelDb(); each save touches its own keys only, then
// syncs and reports whether that worked.
const QString kSendKey = QStringLiteral("VirtualMicrophone/SendPads");
const QString kPassthroughKey = QStringLiteral("VirtualMicrophone/MixMyMicrophone");
const QString kMicrophoneKey = QStringLiteral("VirtualMicrophone/Microphone");
const QString kSpeakersKey = QStringLiteral("VirtualMicrophone/PadsOnSpeakersDb");
const QString kMicPadsKey = QStringLiteral("VirtualMicrophone/PadsOnMicrophoneDb");
const QString kVoiceKey = QStringLiteral("VirtualMicrophone/MyVoiceOnMicrophoneDb");
const QString kMicOnlyKey = QStringLiteral("VirtualMicrophone/PadsOnlyOnMicrophone");
const QString kEvenLoudnessKey = QStringLiteral("Pads/EvenLoudness");

double levelDb(const QSettings& settings, const QString& key) {
    bool ok = false;
    const double db = settings.value(key, 0.0).toDouble(&ok);
    // Text such as "loud" fails the conversion, but "nan" and "inf" can pass it, and a NaN would
    // go through clamp unchanged. All of these become 0 dB.
    if (!ok || !std::isfinite(db))
        return 0.0;
    // A hand-edited 20 becomes 12, and -100 becomes -40.
    return std::clamp(db, RouteLevels::kLowestDb, RouteLevels::kHighestDb);
}
} // namespace

QString SettingsFile::filePath() {
    // The generic location adds no organisation or application name, so the folder is spelled out
    // here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tobermix/tobermix.conf");
}

media::VirtualMicWish SettingsFile::load() {
    const QSettings settings(filePath(), QSettings::IniFormat);
    media::VirtualMicWish wish;
    wish.send = settings.value(kSendKey, false).toBool();
    wish.passthrough = settings.value(kPassthroughKey, false).toBool();
    wish.microphone = settings.value(kMicrophoneKey).toString().toStdString();
    return wish;
}

media::OutputLevels RouteLevels::gains() const {
    // Filled by position, so the order must follow the members of media::OutputLevels. The
    // decibels are converted as they stand; the range is applied only when loading.
    return {media::gainFromDb(speakersDb), media::gainFromDb(micPadsDb), media::gainFromDb(voiceDb),
            micOnly};
}

RouteLevels SettingsFile::loadLevels() {
    const QSettings settings(filePath(), QSettings::IniFormat);
    RouteLevels levels;
    levels.speakersDb = levelDb(settings, kSpeakersKey);
    levels.micPadsDb = levelDb(settings, kMicPadsKey);
    levels.voiceDb = levelDb(settings, kVoiceKey);
    levels.micOnly = settings.value(kMicOnlyKey, false).toBool();
    return levels;
}

bool SettingsFile::saveLevels(const RouteLevels& levels) {
    QSettings settings(filePath(), QSettings::IniFormat);
    // Written without clamping; levelDb() limits the value when it is read back.
    settings.setValue(kSpeakersKey, levels.speakersDb);
    settings.setValue(kMicPadsKey, levels.micPadsDb);
    settings.setValue(kVoiceKey, levels.voiceDb);
    settings.setValue(kMicOnlyKey, levels.micOnly);
    // Forces the write now, so that status() can report its failure. Left to the destructor, an
    // error would go unseen.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool SettingsFile::loadEvenLoudness() {
    const QSettings settings(filePath(), QSettings::IniFormat);
    return settings.value(kEvenLoudnessKey, false).toBool();
}

bool SettingsFile::saveEvenLoudness(bool on) {
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.setValue(kEvenLoudnessKey, on);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool SettingsFile::save(const media::VirtualMicWish& wish) {
    QSettings settings(filePath(), QSettings::IniFormat);
    // Only these three keys change; QSettings merges them into the file, so the levels and other
    // classes' entries survive.
    settings.setValue(kSendKey, wish.send);
    settings.setValue(kPassthroughKey, wish.passthrough);
    settings.setValue(kMicrophoneKey, QString::fromStdString(wish.microphone));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace shell
