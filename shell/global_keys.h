// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_number.h"
#include "shell/key_bindings.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <optional>

namespace shell {

// Keys that fire the pads while another program has the keyboard, on X11: by default Ctrl+Alt and
// the number row's keys, 1 to 0 for pads 1 to 10, and Ctrl+Alt and the key right of 0 ("-" on a
// US layout) to stop every pad; or the keys the user chose instead (KeyBindings). The default
// keys are the number row's by position (their X key codes), as the window's own digits are, so
// every layout has them in the same place; a chosen key is looked up in the layout. They are
// grabbed on the root window, also with NumLock and CapsLock on; a key held down fires once.
// When the keyboard's layout or mapping changes, every key is let go and grabbed again, so that
// no grab stays on a key code that no longer types the chosen key.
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
    // The keys grabbed from the next setEnabled(true) on; the defaults until then.
    void setKeys(const KeyBindings& keys) { m_keys = keys; }
    // Grabs the keys, or lets them go. Gives the names of the keys another program already
    // holds ("Ctrl+Alt+3"), which cannot fire a pad while it does.
    QStringList setEnabled(bool enabled);
    bool enabled() const { return m_enabled; }
    // The actions whose keys another program held at the last grab.
    QList<KeyAction> heldElsewhere() const { return m_heldElsewhere; }
    // The actions whose chosen keys the keyboard's layout had no key for at the last grab.
    QList<KeyAction> notInLayout() const { return m_notInLayout; }

    // The setting "Fire the pads from other programs", kept in the settings file beside the
    // virtual microphone's choices; off when nothing was saved.
    static bool loadEnabled();
    // False when the file cannot be written.
    static bool saveEnabled(bool enabled);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void padPressed(board::PadNumber number);
    void stopAllPressed();
    // The keyboard's mapping changed and the keys were grabbed again; heldElsewhere() and
    // the names given tell how that went.
    void regrabbed(const QStringList& taken);

private:
    void release();
    void regrabSoon();

    bool m_enabled = false;
    bool m_regrabPending = false;
    KeyBindings m_keys;
    QList<KeyAction> m_heldElsewhere;
    QList<KeyAction> m_notInLayout;
    int m_xkbEvent = -1; // the XKB extension's event code, or -1 without it
    // Key code and modifier mask (code << 16 | mask) -> what it does.
    QHash<quint32, KeyAction> m_grabbed;
    QSet<int> m_codes; // the key codes of m_grabbed
    QSet<int> m_held;
    QHash<int, quint32> m_releasedAt; // key code -> X time of its last release
};

} // namespace shell
