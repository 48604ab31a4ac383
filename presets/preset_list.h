// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_level.h"
#include "board/model/pad_number.h"

#include <QByteArray>
#include <QString>

#include <array>

class QIODevice;

namespace presets {

// The three header lines every list starts with; only the tag on line 3 is checked on reading.
inline constexpr const char* kHeaderLine1 = "Tobermix 0.3.0.8.0 beta";
inline constexpr const char* kHeaderLine2 = "a0b3c0d8e0";
inline constexpr const char* kHeaderLine3 = "f0g3h0i2 - data file version";
inline constexpr const char* kVersionTag = "f0g3h0i2";

using PadPaths = std::array<QString, board::kPadCount>;
using PadLevels = std::array<board::PadLevel, board::kPadCount>;

// The pads' levels follow the ten paths, where readers that take 13 lines never look: a line
// with this tag, then one "N=level" line per pad that is not at 0 dB ("3=-6 dB", "7=off").
// A board whose pads are all at 0 dB writes no such lines, so its list is what it always was.
inline constexpr const char* kLevelsTag = "[levels]";

// Why a pad path cannot be kept in a list, one path per line, and read back as it was (it holds
// a line break, or text that is not valid UTF-16 and would not survive UTF-8); empty when it
// can. The words end a sentence about the path.
QString whyNotKeptInAList(const QString& path);

// A whole list as written: the UTF-8 byte-order mark, the header, the ten pad paths and the
// levels that are not 0 dB, every line ended with CR LF.
QByteArray presetListBytes(const PadPaths& paths, const PadLevels& levels = {});

// Writes the whole list to an open device. Throws std::runtime_error with the device's reason
// when it takes less than all of it, and before writing anything when a path cannot be kept
// (see whyNotKeptInAList): the pads after it would shift on reading.
void writePresetList(QIODevice& device, const PadPaths& paths, const PadLevels& levels = {});

// Replaces the file at path with the list in one step: a failed save (read-only folder, full
// disk) leaves the old file as it was. Throws std::runtime_error with the system's reason.
void savePresetList(const QString& path, const PadPaths& paths, const PadLevels& levels = {});

class PresetListReader;
// Reads the levels after the ten paths; pads it names nothing for, a line it cannot read and a
// list without levels leave 0 dB.
PadLevels readPadLevels(PresetListReader& reader);

// Reads a list a line at a time from an open device. Lines end at CR LF, LF or CR; a leading
// byte-order mark is skipped; the text is UTF-8 with or without it. Past the end, and past a
// read budget far beyond any real list, lines read as empty, so an arbitrary file of any size
// costs at most that budget.
class PresetListReader {
public:
    explicit PresetListReader(QIODevice& device);

    // Reads lines 1 to 3; true when line 3 holds the version tag.
    bool readHeader();
    // The next line, or an empty one past the end. Throws std::runtime_error on a read error.
    QString nextLine();

private:
    bool fill();

    QIODevice& m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_budget;
    bool m_atStart = true;
    bool m_exhausted = false;
};

} // namespace presets
