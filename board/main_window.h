#pragma once

#include "board/pad_keys.h"
#include "board/pad_number.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <exception>
#include <functional>

class QPushButton;
class QTimer;

namespace media {
class AudioEngine;
class MediaPlayer;
} // namespace media

namespace board {

class PadLabel;
class Prompts;

// The main window and the pad board it owns for the whole run: ten pads, each a button, a name
// label, a timer label, a player and a 30 ms timer, plus the board-wide state.
//
// All of it lives on the GUI thread; the players' sound runs in the media layer meanwhile.
class TForm2 : public QMainWindow {
    Q_OBJECT
public:
    struct Pad {
        QPushButton* button = nullptr;
        PadLabel* label = nullptr;
        PadLabel* timerLabel = nullptr;
        media::MediaPlayer* player = nullptr;
        QTimer* timer = nullptr;
        bool bPlay = false; // from the moment the pad starts until it stops
    };

    TForm2(media::AudioEngine& engine, Prompts& prompts, QWidget* parent = nullptr);
    ~TForm2() override;

    // Board start-up, run once by the constructor.
    void FormCreate();
    // Puts the window's frame at its designed place; again once the menu bar is filled in.
    void placeAtDesignedPosition();

    // The pad handlers: a click on the pad's button (or its digit key), a tick of its timer, a
    // click and a right click on its name label.
    void ButtonClick(PadNumber pad);
    void TimerTimer(PadNumber pad);
    void LabelClick(PadNumber pad);
    void LabelContextPopup(PadNumber pad);

    Pad& pad(PadNumber number) { return m_pads[number.index()]; }
    const Pad& pad(PadNumber number) const { return m_pads[number.index()]; }
    bool anyPadPlaying() const;
    // The font size of a pad button's caption, in points.
    int buttonPointSize(PadNumber number) const;

    // Font size (points) of a playing pad's caption, pads 1 to 9.
    int buttonplaynrsize = 18;
    // Set once a pad got a file through its dialog or a list was opened or saved; from then on
    // opening a list asks first. Never cleared during the run.
    bool fileisopenflag = false;
    // File name part of the current preset list; empty before the first list command.
    QString kasittelytiedosto;

    // The pads read the "show timer" option at each start.
    void setShowTimerOption(std::function<bool()> option) { m_showTimerOption = std::move(option); }
    // Asked before the window closes; false keeps it open.
    void setCloseQuery(std::function<bool()> query) { m_closeQuery = std::move(query); }

    QWidget* clientArea() const { return m_client; }
    Prompts& prompts() const { return m_prompts; }

signals:
    // The window accepted a close: the program ends.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createPad(PadNumber number);
    void stopSequence(PadNumber number);
    // A pad handler caught the media layer's exception: show it and put the pad at rest.
    void stopAfterException(PadNumber number, const std::exception& e);
    void showTimerLabelIfOptionOn(PadNumber number);
    void setButtonPointSize(PadNumber number, int points);
    int playingPointSize(PadNumber number) const;

    media::AudioEngine& m_engine;
    Prompts& m_prompts;
    QWidget* m_client = nullptr;
    std::array<Pad, kPadCount> m_pads;
    KeyPresses m_keyPresses;
    std::function<bool()> m_showTimerOption = [] { return true; };
    std::function<bool()> m_closeQuery;
};

} // namespace board
