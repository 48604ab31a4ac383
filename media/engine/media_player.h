// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace media {

class PlayerEngine;

// A pad's player: holds one file name and, once opened, one voice of the engine's mixer.
//
// Threading: every method is called on the GUI thread. Its commands reach the voice through the
// engine's lock-free queue and what the voice does comes back through atomics that the output's
// callback publishes; the player answers at once from what it last commanded while a command is
// on its way. Decoding and file reads happen here (open()), on the engine's preloader or on its
// streaming worker.
// Position and length are whole milliseconds, both derived from the same frame count, so that
// after a natural end position() == trackLength() exactly, and never before it. Before the end,
// a streamed file's length may be the container's estimate until the worker has decoded to its
// end (seconds ahead of the voice); from then on it is the decoded length.
// rewind() on a playing player fades out and plays on from the start; play() after stop()
// fades in from the kept position; a start from the beginning is sample-exact.
class MediaPlayer : public QObject {
    Q_OBJECT
public:
    // The engine (an AudioEngine) must outlive the player.
    explicit MediaPlayer(PlayerEngine& engine, QObject* parent = nullptr);
    ~MediaPlayer() override;

    // Setting the file name only stores it; an empty name means no file.
    const QString& fileName() const noexcept { return m_fileName; }
    void setFileName(const QString& path) { m_fileName = path; }

    // Closes what the player held, then opens fileName() and waits until it can play.
    // Throws MediaError on failure; the player then holds nothing.
    void open();
    // Closes the player; does nothing when nothing is open.
    void close() noexcept;
    bool isOpen() const noexcept;
    // Has the engine decode the head of fileName() in the background, so that a later open() finds
    // it ready. Opens nothing; does nothing for an empty name. Never throws for a bad file: the
    // open() reports it.
    void preload();

    // The level the file plays at, a linear gain (1 as recorded, 0 silent); kept across
    // open() and close(). A playing file glides to a new level without a click.
    void setGain(float gain);
    float gain() const noexcept { return m_gain; }

    // The open file's integrated loudness in LUFS, once the helper that checks each file has
    // measured it (it decodes the whole file in the background); nothing before, or when the
    // file has none.
    std::optional<double> loudness() const;

    // Starts from the current position (rewinding first when it equals the length) and returns
    // at once. Throws MediaError(kNoDeviceOpen) when nothing is open.
    void play();
    // Stops, keeping the position. Throws MediaError(kNoDeviceOpen) when nothing is open.
    void stop();
    // Seeks to the start. Throws MediaError(kNoDeviceOpen) when nothing is open.
    void rewind();
    // Milliseconds played; 0 when nothing is open. Never throws.
    std::int64_t position() const noexcept;
    // Milliseconds in the whole file. Throws MediaError(kNoDeviceOpen) when nothing is open.
    std::int64_t trackLength() const;

    // For benchmarks: the steady-clock time at which the output's callback began the period that
    // carried the first frame of the latest play(), or the epoch before that period has run.
    std::chrono::steady_clock::time_point lastStartPeriodTime() const noexcept;

    // Why the latest play() could not reach a sound output (the output vanished and could not
    // be reopened), or empty. play() records such a failure instead of raising it, as the
    // product's player does; the voice then starts as soon as an output is back.
    const std::string& lastPlayError() const noexcept;

private:
    void sendGain();

    struct Impl;
    PlayerEngine& m_engine;
    QString m_fileName;
    float m_gain = 1.0f;
    std::unique_ptr<Impl> m_impl;
};

} // namespace media
