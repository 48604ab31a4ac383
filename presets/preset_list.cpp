// SPDX-License-Identifier: GPL-3.0-or-later
#include "presets/preset_list.h"

#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <stdexcept>

namespace presets {

namespace {

// A list is a few hundred bytes; a megabyte is generous and still reads in no time.
constexpr qint64 kReadBudget = 1 << 20;
constexpr qint64 kChunk = 4096;
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// Only the file's own mark is skipped: a U+FEFF at the start of a line belongs to its path.
QString decodeLine(const char* data, qsizetype size) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, size));
}

[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

} // namespace

QString whyNotKeptInAList(const QString& path) {
    if (path.contains(u'\n') || path.contains(u'\r'))
        return QStringLiteral("it holds a line break");
    if (!path.isValidUtf16())
        return QStringLiteral("it holds characters that are not valid text");
    return {};
}

QByteArray presetListBytes(const PadPaths& paths, const PadLevels& levels) {
    QByteArray out = kBom;
    const auto line = [&out](const QString& text) {
        out += text.toUtf8();
        out += "\r\n";
    };
    line(kHeaderLine1);
    line(kHeaderLine2);
    line(kHeaderLine3);
    for (const QString& path : paths)
        line(path);
    if (std::all_of(levels.begin(), levels.end(), [](const auto& l) { return l.isUnity(); }))
        return out;
    line(kLevelsTag);
    for (board::PadNumber pad : board::allPads()) {
        if (!levels[pad.index()].isUnity())
            line(pad.text() + u'=' + levels[pad.index()].text());
    }
    return out;
}

void writePresetList(QIODevice& device, const PadPaths& paths, const PadLevels& levels) {
    for (const QString& path : paths) {
        if (const QString why = whyNotKeptInAList(path); !why.isEmpty())
            fail(QStringLiteral("A pad path cannot be kept in the list: %1").arg(why));
    }
    const QByteArray bytes = presetListBytes(paths, levels);
    if (device.write(bytes) != bytes.size())
        fail(QStringLiteral("Cannot write the list: %1").arg(device.errorString()));
}

void savePresetList(const QString& path, const PadPaths& paths, const PadLevels& levels) {
    const QString name = QFileInfo(path).fileName();
    const auto cannotSave = [&name](const QString& reason) {
        fail(QStringLiteral("Cannot save the list \"%1\": %2").arg(name, reason));
    };
    QSaveFile file(path);
    // Unbuffered, so a short write shows here: a buffered one fails only inside commit(), which
    // does not check the flush and would put a truncated list in place of the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        cannotSave(file.errorString());
    try {
        writePresetList(file, paths, levels);
    } catch (const std::runtime_error&) {
        cannotSave(file.errorString());
    }
    if (!file.commit())
        cannotSave(file.errorString());
}

PadLevels readPadLevels(PresetListReader& reader) {
    PadLevels levels;
    if (reader.nextLine() != QLatin1String(kLevelsTag))
        return levels;
    // One line a pad at most is written; a few more are read so that a hand-edited list with a
    // stray line still gives its levels, and a huge one costs nothing.
    for (int i = 0; i < 2 * board::kPadCount; ++i) {
        const QString line = reader.nextLine();
        if (line.isEmpty())
            break;
        const qsizetype eq = line.indexOf(u'=');
        bool isNumber = false;
        const int pad = line.left(eq).toInt(&isNumber);
        if (eq < 0 || !isNumber || pad < 1 || pad > board::kPadCount)
            continue;
        if (const auto level = board::PadLevel::fromText(line.mid(eq + 1)))
            levels[size_t(pad - 1)] = *level;
    }
    return levels;
}

PresetListReader::PresetListReader(QIODevice& device) : m_device(device), m_budget(kReadBudget) {}

bool PresetListReader::fill() {
    if (m_exhausted)
        return false;
    if (m_budget <= 0) {
        m_exhausted = true;
        return false;
    }
    char chunk[kChunk];
    const qint64 got = m_device.read(chunk, std::min(kChunk, m_budget));
    if (got < 0)
        fail(QStringLiteral("Cannot read the list: %1").arg(m_device.errorString()));
    if (got == 0) {
        m_exhausted = true;
        return false;
    }
    m_budget -= got;
    m_buffer.remove(0, m_pos);
    m_pos = 0;
    m_buffer.append(chunk, got);
    return true;
}

QString PresetListReader::nextLine() {
    if (m_atStart) {
        while (m_buffer.size() - m_pos < kBom.size() && fill()) {
        }
        if (m_buffer.mid(m_pos, kBom.size()) == kBom)
            m_pos += kBom.size();
        m_atStart = false;
    }
    qsizetype scanFrom = m_pos;
    for (;;) {
        qsizetype end = -1;
        for (qsizetype i = scanFrom; i < m_buffer.size(); ++i) {
            if (m_buffer[i] == '\r' || m_buffer[i] == '\n') {
                end = i;
                break;
            }
        }
        if (end >= 0) {
            // A CR at the end of the buffer may be half of a CR LF.
            if (m_buffer[end] == '\r' && end + 1 == m_buffer.size()) {
                const qsizetype relEnd = end - m_pos;
                fill();
                end = m_pos + relEnd;
            }
            const QString line = decodeLine(m_buffer.constData() + m_pos, end - m_pos);
            qsizetype next = end + 1;
            if (m_buffer[end] == '\r' && next < m_buffer.size() && m_buffer[next] == '\n')
                ++next;
            m_pos = next;
            return line;
        }
        const qsizetype relScan = m_buffer.size() - m_pos;
        if (!fill()) {
            const QString line = decodeLine(m_buffer.constData() + m_pos, m_buffer.size() - m_pos);
            m_pos = m_buffer.size();
            return line;
        }
        scanFrom = m_pos + relScan;
    }
}

bool PresetListReader::readHeader() {
    nextLine();
    nextLine();
    return nextLine().contains(QLatin1String(kVersionTag));
}

} // namespace presets
