// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/midi_map.h"

#include <QSettings>

namespace shell {

namespace {
const QString kControllerKey = QStringLiteral("Midi/Controller");
const QString kStopAllKey = QStringLiteral("Midi/StopAll");
QString padKey(board::PadNumber number) {
    return QStringLiteral("Midi/Pad") + number.text();
}
} // namespace

// Pad index 0 starts at note 36 and index 9 at 45, while stop-all keeps kNoNote from its
// initializer. load() overwrites only the entries it can read, so these values stand for the rest.
MidiMap::MidiMap() {
    for (const board::PadNumber number : board::allPads())
        m_padNotes[number.index()] = kFirstDefaultNote + number.index();
}

// Hands out a reference so that learn() can write to a pad's note or to stop-all's through one
// expression. A target without a pad means stop-all.
int& MidiMap::slot(MidiTarget target) {
    return target.pad ? m_padNotes[target.pad->index()] : m_stopAllNote;
}

int MidiMap::note(MidiTarget target) const {
    return target.pad ? m_padNotes[target.pad->index()] : m_stopAllNote;
}

std::optional<MidiTarget> MidiMap::targetOf(int note) const {
    // Unassigned entries hold kNoNote themselves, so without this check -1 would match the first
    // pad that has no note, or stop-all.
    if (note == kNoNote)
        return std::nullopt;
    // Pads are searched before stop-all and in pad order. If a settings file gives one note to two
    // targets, the first match wins.
    for (const board::PadNumber number : board::allPads())
        if (m_padNotes[number.index()] == note)
            return MidiTarget::forPad(number);
    if (m_stopAllNote == note)
        return MidiTarget::stopAll();
    return std::nullopt;
}

bool MidiMap::learn(int note) {
    if (!m_learning)
        return false;
    // A note does one thing: whoever had it before gives it up.
    for (int& other : m_padNotes)
        if (other == note)
            other = kNoNote;
    // The old owners are cleared before the new note is written, as the other order would wipe the
    // target's own entry too. With the defaults, teaching 40 to the pad at index 0 sets index 4 to
    // -1, then index 0 from 36 to 40, and note 36 is left without a target.
    if (m_stopAllNote == note)
        m_stopAllNote = kNoNote;
    slot(*m_learning) = note;
    m_learning.reset();
    return true;
}

void MidiMap::load(const QString& filePath) {
    const QSettings settings(filePath, QSettings::IniFormat);
    m_problems.clear();
    m_controller = settings.value(kControllerKey).toString();
    const auto read = [&](const QString& key, int& note) {
        // A missing key is no problem: the value already in the map stays and nothing is reported.
        if (!settings.contains(key))
            return;
        bool ok = false;
        const int value = settings.value(key).toString().toInt(&ok);
        // Both ends count: -1 and 127 are taken, while 128 or text such as "abc" is reported and
        // leaves the entry as it was. The message names the key without its group, so "Midi/Pad3"
        // appears as "Pad3".
        if (ok && value >= kNoNote && value <= 127)
            note = value;
        else
            m_problems << QStringLiteral("%1 in \"%2\" is no MIDI note (0 to 127, or -1 for "
                                         "none): \"%3\" is ignored.")
                              .arg(key.section(QLatin1Char('/'), 1), filePath,
                                   settings.value(key).toString());
    };
    for (const board::PadNumber number : board::allPads())
        read(padKey(number), m_padNotes[number.index()]);
    read(kStopAllKey, m_stopAllNote);
}

bool MidiMap::save(const QString& filePath) const {
    QSettings settings(filePath, QSettings::IniFormat);
    settings.setValue(kControllerKey, m_controller);
    for (const board::PadNumber number : board::allPads())
        settings.setValue(padKey(number), m_padNotes[number.index()]);
    settings.setValue(kStopAllKey, m_stopAllNote);
    // QSettings may hold back its writes, so the status tells about the file only after sync().
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString MidiMap::noteName(int note) {
    if (note == kNoNote)
        return QStringLiteral("none");
    static const char* const kNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
    // Note 36 gives 36 % 12 = 0, "C", and 36 / 12 - 2 = 1, so "36 (C1)"; 127 gives "127 (G8)".
    // Other than kNoNote the note must not be negative, since the remainder indexes the table.
    return QStringLiteral("%1 (%2%3)")
        .arg(note)
        .arg(QLatin1String(kNames[note % 12]))
        .arg(note / 12 - 2);
}

} // namespace shell
