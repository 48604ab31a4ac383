// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_number.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

namespace shell {

// Keys that fire the pads while another program has the keyboard, on X11: Ctrl+Alt and the
// number row's keys, 1 to 0 for pads 1 to 10, and Ctrl+Alt and the key right of 0 ("-" on a US
// layout) to stop every pad. The keys are the number row's by position (their X key codes), as
// the window's own digits are, so every layout has them in the same place and a layout change
// leaves the grabs valid. They are grabbed on the root window, also with NumLock and CapsLock
// on; a key held down fires once.
//
// Threading: GUI thread only. The key events come through Qt's own X connection, whose events
// Qt hands to this filter on the GUI thread.
class GlobalKeys : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    GlobalKeys();
    ~GlobalKeys() override;

    // An X11 display is there to grab keys on.
    static bool available();
    // Grabs the keys, or lets them go. Gives the names of the keys another program already
    // holds ("Ctrl+Alt+3"), which cannot fire a pad while it does.
    QStringList setEnabled(bool enabled);
    bool enabled() const { return m_enabled; }

    // The setting "Fire the pads from other programs", kept in the settings file beside the
    // virtual microphone's choices; off when nothing was saved.
    static bool loadEnabled();
    // False when the file cannot be written.
    static bool saveEnabled(bool enabled);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void padPressed(board::PadNumber number);
    void stopAllPressed();

private:
    void release();

    bool m_enabled = false;
    // Key code -> what it does: the pad, or nothing for stop-all.
    QHash<int, std::optional<board::PadNumber>> m_grabbed;
    QSet<int> m_held;
    QHash<int, quint32> m_releasedAt; // key code -> X time of its last release
};

} // namespace shell
