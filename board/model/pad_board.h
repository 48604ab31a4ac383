// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_level.h"
#include "board/model/pad_number.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <array>
#include <exception>
#include <functional>
#include <optional>

namespace media {
class AudioEngine;
class MediaPlayer;
} // namespace media

namespace board {

class Prompts;

// One pad's state. Its player's file name is the only record of the pad's file; playing() alone
// says whether the pad plays. The rest is what the start and stop steps leave for the window
// to show.
class Pad {
public:
    const QString& fileName() const;
    bool playing() const { return m_playing; }
    // The button caption's size is raised from the start's step that raises it until the stop.
    bool captionRaised() const { return m_captionRaised; }
    // The 30 ms timer that drives the timer label and finds the end; on only while playing.
    bool timerRunning() const { return m_timer->isActive(); }
    bool timerLabelShown() const { return m_timerLabelShown; }
    // What the timer label reads: its design caption until the first tick writes it.
    const QString& timerText() const { return m_timerText; }
    // The name label: its caption, and the hint that is shown only while showHint() is on.
    const QString& caption() const { return m_caption; }
    const QString& hint() const { return m_hint; }
    bool showHint() const { return m_showHint; }
    // How loud the pad plays; it belongs to the pad, whatever file it holds.
    const PadLevel& level() const { return m_level; }

    const media::MediaPlayer& player() const { return *m_player; }
    const QTimer& timer() const { return *m_timer; }

private:
    friend class PadBoard;

    // Children of the board, found by their names ("MediaPlayer1", "Timer1").
    media::MediaPlayer* m_player = nullptr;
    QTimer* m_timer = nullptr;
    bool m_playing = false; // from the moment the pad starts until it stops
    bool m_captionRaised = false;
    bool m_timerLabelShown = false;
    QString m_timerText;
    QString m_caption;
    QString m_hint;
    bool m_showHint = false;
    PadLevel m_level;
};

// The ten pads and the board-wide state, without a window: assigning, clearing, starting,
// stopping and ticking a pad with every check and message the user meets, and filling the board
// from a preset list. Windows draw it and forward their clicks here; padChanged() tells them
// after every step, so a message shown half-way finds the window as the step left it.
//
// GUI thread only. Exceptions of the media layer that a step catches are shown as
// "Exception message = " and the media layer's text; others reach the caller's guard.
class PadBoard : public QObject {
    Q_OBJECT
public:
    PadBoard(media::AudioEngine& engine, Prompts& prompts, QObject* parent = nullptr);
    ~PadBoard() override;

    // Board start-up: every pad idle and empty, the board-wide state at its start values.
    void reset();

    const Pad& pad(PadNumber number) const { return m_pads[number.index()]; }
    bool anyPadPlaying() const;

    // Font size (points) of a playing pad's caption, pads 1 to 9.
    int playingPointSize() const { return kPlayingCaptionSize; }
    // The font size, in points, that the pad's button caption has now.
    int buttonPointSize(PadNumber number) const;
    // Set once a pad got a file through its dialog or a list was opened or saved: from then on
    // opening a list asks first. Never cleared during the run.
    bool asksBeforeOpeningList() const { return m_asksBeforeOpeningList; }
    // The file name part of the current preset list; empty before the first list
    // command.
    const QString& currentListName() const { return m_currentListName; }
    // A list command has named the current list, so the window caption shows it.
    bool listInUse() const { return m_listInUse; }

    // The pads read the "show timer" option at each start.
    void setShowTimerOption(std::function<bool()> option) { m_showTimerOption = std::move(option); }

    // A click on the pad's button or its digit: starts an idle pad, stops a playing one.
    void press(PadNumber number);
    // A tick of the pad's timer: writes the timer label and stops the pad at the end.
    void tick(PadNumber number);
    // Stops every playing pad at once, each with its own stop sequence.
    void stopAll();

    // A click on the name label: the pad's file dialog, then assign().
    void chooseFile(PadNumber number);
    // Puts path on the pad, with the checks and messages of a file chosen in its dialog; a
    // refused or failed file leaves the pad's previous one. Does nothing while the pad plays.
    void assign(PadNumber number, const QString& path);
    // A right click on the name label: asks, then empties the pad. Not while the pad plays.
    void askAndClear(PadNumber number);
    // Empties the pad without asking.
    void clear(PadNumber number);
    // Sets how loud the pad plays; a playing pad follows at once.
    void setLevel(PadNumber number, PadLevel level);
    // Evens out the pads' loudness: each file, once its loudness is measured, plays at the
    // same integrated loudness before its pad's level; until then, at its pad's level.
    void setEvenLoudness(bool on);
    bool evenLoudness() const { return m_evenLoudness; }

    // Files dropped on the pad from a file manager: one local file is assigned as one chosen in
    // the pad's dialog; several, or anything not on this computer, are refused with a message.
    // Ignored while the pad plays.
    void drop(PadNumber number, const QList<QUrl>& urls);
    // The preset list a drop carries: exactly one local file named *.tbmx, in any letter case.
    static std::optional<QString> droppedList(const QList<QUrl>& urls);
    // Whether a drop on a pad carries something a pad can hold: exactly one local regular file
    // that is not text. What the drop's source is told depends on it, before `drop` says why a
    // refused drop was refused.
    static bool dropHoldsOneSound(const QList<QUrl>& urls);

    // For the preset list commands: close every player before a list refills the pads.
    void closePlayers();
    // Puts a list's line on the pad: path is where the file is looked for, line as written in
    // the list. A named file that is missing is reported through `missing` (before the pad is
    // emptied) and the pad ends up empty, as it does for an empty line.
    void applyListEntry(PadNumber number, const QString& line, const QString& path,
                        const std::function<void()>& missing);
    // Decodes the pads' files in the background, so their first press costs what later ones do.
    void preloadAll();
    // A list was saved or opened under this name.
    void setCurrentList(const QString& name);

signals:
    // Something the windows show of this pad changed.
    void padChanged(board::PadNumber number);
    // The current list's name changed.
    void listChanged();

private:
    Pad& padAt(PadNumber number) { return m_pads[number.index()]; }
    void stopSequence(PadNumber number);
    void stopAfterException(PadNumber number, const std::exception& e);
    void showTimerLabelIfOptionOn(PadNumber number);
    void setCaptionRaised(PadNumber number, bool raised);
    void setLabel(PadNumber number, const QString& caption, bool showHint);
    void changed(PadNumber number) { emit padChanged(number); }
    // Gives the pad's player the gain its level and the loudness choice ask for.
    void applyGain(Pad& p);

    Prompts& m_prompts;
    std::array<Pad, kPadCount> m_pads;
    std::function<bool()> m_showTimerOption = [] { return true; };
    static constexpr int kPlayingCaptionSize = 18;
    bool m_asksBeforeOpeningList = false;
    QString m_currentListName;
    bool m_listInUse = false;
    bool m_evenLoudness = false;
};

} // namespace board
