// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_board.h"
#include "board/model/pad_number.h"
#include "board/window/pad_keys.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <functional>

class QLabel;
class QMenu;
class QPushButton;

namespace media {
class AudioEngine;
} // namespace media

namespace board {

class PadLabel;
class Prompts;

// The main window: it owns the pad board for the whole run and draws it, ten pads of a
// button, a name label and a timer label each. What a pad shows is derived from the board in
// refreshPad(); the pad handlers only forward to the board.
//
// GUI thread only; the players' sound runs in the media layer meanwhile.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // A pad's controls.
    struct Pad {
        QPushButton* button = nullptr;
        PadLabel* label = nullptr;
        PadLabel* timerLabel = nullptr;
        QLabel* levelLabel = nullptr; // on the button, shown while the level is not 0 dB
    };

    MainWindow(media::AudioEngine& engine, Prompts& prompts, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Board start-up, run once by the constructor.
    void resetBoard();
    // Puts the window's frame at its designed place; again once the menu bar is filled in.
    void placeAtDesignedPosition();

    // The pad handlers: a click on the pad's button (or its digit key), a click and a right
    // click on its name label.
    void clickPad(PadNumber pad);
    void chooseFile(PadNumber pad);
    void askAndClear(PadNumber pad);
    // The pad's level menu, from its button's context menu (right click, the Menu key or
    // Shift+F10), at pos in the button's coordinates. Returns the menu, which deletes itself
    // when it closes.
    QMenu* showLevelMenu(PadNumber pad, const QPoint& pos);

    PadBoard& board() { return *m_board; }
    const PadBoard& board() const { return *m_board; }
    const Pad& pad(PadNumber number) const { return m_pads[number.index()]; }
    // The font size of a pad button's caption as shown, in points.
    int buttonPointSize(PadNumber number) const;

    // Asked before the window closes; false keeps it open.
    void setCloseQuery(std::function<bool()> query) { m_closeQuery = std::move(query); }
    // Opens a preset list dropped on the window, as File > Open would after its dialog.
    void setListDropped(std::function<void(const QString&)> open) {
        m_listDropped = std::move(open);
    }

    QWidget* clientArea() const { return m_client; }
    Prompts& prompts() const { return m_prompts; }

signals:
    // The window accepted a close: the program ends.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createPad(PadNumber number);
    // Shows the pad as the board has it: caption size, name label, hint, timer label.
    void refreshPad(PadNumber number);
    void warmPlayingFonts();
    void refreshCaption();
    // The pad whose button or name label is at pos (window coordinates).
    std::optional<PadNumber> padAt(const QPoint& pos) const;
    // Whether a drop at pos would be taken: a list anywhere, other files on a pad.
    bool takesDrop(const QDropEvent& event) const;

    Prompts& m_prompts;
    PadBoard* m_board; // a child, so its players and timers are found by their names
    QWidget* m_client = nullptr;
    std::array<Pad, kPadCount> m_pads;
    KeyPresses m_keyPresses;
    std::function<bool()> m_closeQuery;
    std::function<void(const QString&)> m_listDropped;
};

} // namespace board
