// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/model/pad_board.h"

#include "board/model/handler_guard.h"
#include "board/model/pad_rules.h"
#include "board/model/pad_table.h"
#include "board/model/prompts.h"
#include "media/engine/audio_engine.h"
#include "media/engine/media_player.h"

#include <QMimeDatabase>
#include <QMimeType>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace board {

namespace {

constexpr int kIdlePointSize = 11;
constexpr int kTimerIntervalMs = 30;

// Evened pads play at this loudness (LUFS) before their level: where streaming platforms and
// podcasts sit, so a pad neither jumps out of nor drowns in the show.
constexpr double kEvenLoudness = -16.0;
// A near-silent file would otherwise be raised until its noise is as loud as a voice.
constexpr double kMostEvenBoostDb = 20.0;

const QString kExceptionPrefix = QStringLiteral("Exception message = ");

QString exceptionText(const std::exception& e) {
    return kExceptionPrefix + QString::fromUtf8(e.what());
}

} // namespace

const QString& Pad::fileName() const {
    return m_player->fileName();
}

PadBoard::PadBoard(media::AudioEngine& engine, Prompts& prompts, QObject* parent)
    : QObject(parent), m_prompts(prompts) {
    for (PadNumber number : allPads()) {
        Pad& p = padAt(number);
        p.m_player = new media::MediaPlayer(engine, this);
        p.m_player->setObjectName("MediaPlayer" + number.text());
        p.m_timer = new QTimer(this);
        p.m_timer->setObjectName("Timer" + number.text());
        p.m_timer->setInterval(kTimerIntervalMs);
        p.m_timer->setTimerType(Qt::PreciseTimer);
        // The timer label's design caption, shown only until the first tick writes it.
        p.m_timerText = number.number() == 1 ? QStringLiteral("0") : traits(number).timerLabelName;
        // A tick's failure reaches the error box, as any handler's does.
        connect(p.m_timer, &QTimer::timeout, this,
                [this, number] { guarded(m_prompts, [&] { tick(number); }); });
    }
    reset();
}

PadBoard::~PadBoard() = default;

void PadBoard::reset() {
    for (Pad& p : m_pads)
        p.m_playing = false;
    for (Pad& p : m_pads)
        p.m_timer->stop();
    for (Pad& p : m_pads)
        p.m_captionRaised = false;
    m_currentListName.clear();
    m_asksBeforeOpeningList = false;
    for (PadNumber number : allPads()) {
        padAt(number).m_caption = emptyPadCaption(number);
        padAt(number).m_showHint = false;
        changed(number);
    }
}

bool PadBoard::anyPadPlaying() const {
    return std::any_of(m_pads.begin(), m_pads.end(), [](const Pad& p) { return p.m_playing; });
}

int PadBoard::buttonPointSize(PadNumber number) const {
    if (!pad(number).m_captionRaised)
        return kIdlePointSize;
    const int own = traits(number).playingPointSize;
    return own != 0 ? own : kPlayingCaptionSize;
}

void PadBoard::setCaptionRaised(PadNumber number, bool raised) {
    padAt(number).m_captionRaised = raised;
    changed(number);
}

void PadBoard::setLabel(PadNumber number, const QString& caption, bool showHint) {
    padAt(number).m_caption = caption;
    padAt(number).m_showHint = showHint;
    changed(number);
}

void PadBoard::showTimerLabelIfOptionOn(PadNumber number) {
    if (m_showTimerOption()) {
        padAt(number).m_timerLabelShown = true;
        changed(number);
    }
}

void PadBoard::stopSequence(PadNumber number) {
    Pad& p = padAt(number);
    p.m_playing = false;
    p.m_player->stop();
    setCaptionRaised(number, false);
    p.m_player->rewind();
    p.m_timer->stop();
    p.m_timerLabelShown = false;
    changed(number);
}

void PadBoard::stopAfterException(PadNumber number, const std::exception& e) {
    changed(number);
    m_prompts.message(exceptionText(e));
    Pad& p = padAt(number);
    p.m_playing = false;
    p.m_captionRaised = false;
    p.m_timer->stop();
    p.m_timerLabelShown = false;
    changed(number);
}

void PadBoard::press(PadNumber number) {
    Pad& p = padAt(number);
    const PadTraits& t = traits(number);
    try {
        // On air a press on a pad shown as playing is a cut, even when its sound ran out a
        // moment before the timer noticed: a cut never plays the sound again.
        if (p.m_playing) {
            stopSequence(number);
            return;
        }
        p.m_playing = true;
        changed(number);
        if (!padFileExists(p.fileName())) {
            m_prompts.message(t.noFileMessage);
            p.m_playing = false;
            changed(number);
            return;
        }
        if (exceedsPathLimit(p.fileName())) {
            m_prompts.message(
                QStringLiteral("The File Name Path is longer than 127. Can not Play"));
            p.m_playing = false;
            changed(number);
            return;
        }
        // Pads 6 to 9 show their timer label before the file is opened, so it is already up
        // while a failed open's message is on screen.
        if (t.timerLabelBeforeOpen)
            showTimerLabelIfOptionOn(number);
        setCaptionRaised(number, true);
        p.m_player->open();
        applyGain(p);
        // The sound starts before the view is redrawn: redrawing first cost a quarter of a
        // millisecond of every press. A failed start redraws before its message.
        if (!t.timerLabelBeforeOpen && m_showTimerOption())
            p.m_timerLabelShown = true;
        p.m_timer->start();
        p.m_player->play();
        changed(number);
    } catch (const std::exception& e) {
        // The pad keeps its file: a passing sound-server glitch must not strip it for the rest
        // of the show, so the next press tries again and Save still lists it.
        stopAfterException(number, e);
    }
}

void PadBoard::tick(PadNumber number) {
    Pad& p = padAt(number);
    // A long file's loudness is known only once the helper has decoded all of it, often while
    // it plays: it then glides to its evened level.
    applyGain(p);
    // A start that found no sound output recorded why rather than raising it: say so once and
    // bring the pad to rest, instead of a pad that shows it plays while nothing sounds.
    if (const std::string failed = p.m_player->lastPlayError(); !failed.empty()) {
        // Held where it is, or the voice would start by itself once an output is back.
        p.m_player->stop();
        p.m_player->rewind();
        stopAfterException(number, std::runtime_error(failed));
        return;
    }
    const std::int64_t position = p.m_player->position();
    const std::int64_t length = p.m_player->trackLength();
    p.m_timerText = timerText(position, length);
    changed(number);
    if (p.m_player->trackLength() == p.m_player->position())
        stopSequence(number);
}

void PadBoard::stopAll() {
    // Each pad's own stop sequence: every Stop ramps its voice down, so all of them fade out
    // within the same few milliseconds rather than cutting with a click.
    for (PadNumber number : allPads()) {
        if (!padAt(number).m_playing)
            continue;
        try {
            stopSequence(number);
        } catch (const std::exception& e) {
            stopAfterException(number, e);
        }
    }
}

void PadBoard::chooseFile(PadNumber number) {
    if (padAt(number).m_playing)
        return;
    FileDialogRequest request;
    request.objectName = "OpenDialog" + number.text();
    request.filters = {QStringLiteral("WAV file (*.WAV)"), QStringLiteral("MP3 file (*.MP3)"),
                       QStringLiteral("All files (*)")};
    if (const std::optional<QString> chosen = m_prompts.openFile(request))
        assign(number, *chosen);
}

void PadBoard::assign(PadNumber number, const QString& path) {
    Pad& p = padAt(number);
    // Kept for the roll-back of a file the media layer refuses.
    const QString keptFileName = p.fileName();
    const QString keptCaption = p.m_caption;
    const QString keptHint = p.m_hint;
    if (p.m_playing)
        return;
    if (!padFileExists(path)) {
        m_prompts.message(
            QStringLiteral("The file with this name does not exist in this directory"));
        return;
    }
    if (exceedsPathLimit(path)) {
        m_prompts.message(QStringLiteral(
            "The Length of File Name Path for the MediaPlayer can not be greater than 127. Please "
            "change the location of the File"));
        return;
    }
    p.m_playing = false;
    setCaptionRaised(number, false);
    try {
        p.m_player->setFileName(path);
        p.m_player->open();
        setLabel(number, padDisplayName(path), true);
        p.m_hint = fileNamePart(path);
        m_asksBeforeOpeningList = true;
        changed(number);
    } catch (const std::exception& e) {
        stopAfterException(number, e);
        p.m_player->setFileName(keptFileName);
        p.m_caption = keptCaption;
        p.m_hint = keptHint;
        changed(number);
    }
}

void PadBoard::askAndClear(PadNumber number) {
    if (padAt(number).m_playing)
        return;
    if (m_prompts.confirmYesNo("Do You want to Reset The Pad file " + number.text() + "?") !=
        Answer::Yes)
        return;
    clear(number);
}

void PadBoard::clear(PadNumber number) {
    Pad& p = padAt(number);
    p.m_player->close();
    p.m_player->setFileName(QString());
    // The hint keeps its text; it is only no longer shown.
    setLabel(number, emptyPadCaption(number), false);
}

void PadBoard::drop(PadNumber number, const QList<QUrl>& urls) {
    if (padAt(number).m_playing || urls.isEmpty())
        return;
    if (urls.size() > 1) {
        m_prompts.message(QStringLiteral("A Pad holds one file. Please drop one file at a time"));
        return;
    }
    const QUrl& url = urls.front();
    if (!url.isLocalFile()) {
        m_prompts.message("Only a file on this computer can be put on a Pad, not " +
                          url.toDisplayString());
        return;
    }
    assign(number, url.toLocalFile());
}

std::optional<QString> PadBoard::droppedList(const QList<QUrl>& urls) {
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return std::nullopt;
    const QString path = urls.front().toLocalFile();
    if (!path.endsWith(QLatin1String(".tbmx"), Qt::CaseInsensitive))
        return std::nullopt;
    return path;
}

bool PadBoard::dropHoldsOneSound(const QList<QUrl>& urls) {
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return false;
    const QString path = urls.front().toLocalFile();
    if (!padFileExists(path))
        return false;
    // Judged by the bytes, not the name: a sound file is never text, and a text file (a note, a
    // playlist) is never a sound, whatever it is called.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    return !type.inherits(QStringLiteral("text/plain"));
}

void PadBoard::closePlayers() {
    for (Pad& p : m_pads)
        p.m_player->close();
}

void PadBoard::applyListEntry(PadNumber number, const QString& line, const QString& path,
                              const std::function<void()>& missing) {
    Pad& p = padAt(number);
    const QString namePart = fileNamePart(line);
    p.m_player->setFileName(path);
    p.m_hint = namePart;
    changed(number);
    if (!namePart.isEmpty() && padFileExists(path)) {
        setLabel(number, padDisplayName(namePart), true);
        return;
    }
    if (!namePart.isEmpty())
        missing();
    setLabel(number, emptyPadCaption(number), false);
    p.m_player->setFileName(QString());
}

void PadBoard::setLevel(PadNumber number, PadLevel level) {
    Pad& p = padAt(number);
    if (p.m_level == level)
        return;
    p.m_level = level;
    applyGain(p);
    changed(number);
}

void PadBoard::setEvenLoudness(bool on) {
    m_evenLoudness = on;
    for (Pad& p : m_pads)
        applyGain(p);
}

void PadBoard::applyGain(Pad& p) {
    double gain = p.m_level.gain();
    if (const std::optional<double> lufs = p.m_player->loudness(); m_evenLoudness && lufs)
        gain *= std::pow(10.0, std::min(kEvenLoudness - *lufs, kMostEvenBoostDb) / 20.0);
    p.m_player->setGain(float(gain));
}

void PadBoard::preloadAll() {
    for (Pad& p : m_pads)
        p.m_player->preload();
}

void PadBoard::setCurrentList(const QString& name) {
    m_currentListName = name;
    m_listInUse = true;
    m_asksBeforeOpeningList = true;
    emit listChanged();
}

} // namespace board
