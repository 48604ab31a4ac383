// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "board/model/pad_number.h"

#include <QKeySequence>
#include <QString>

#include <array>
#include <optional>

namespace shell {

// One of the things a key from another program does: fire a pad, or stop every pad.
class KeyAction {
public:
    static constexpr int kCount = board::kPadCount + 1;

    // Pad 1: Qt's signals and variants want a value to start from.
    constexpr KeyAction() = default;

    static constexpr KeyAction pad(board::PadNumber number) { return KeyAction(number.index()); }
    static constexpr KeyAction stopAll() { return KeyAction(board::kPadCount); }
    static constexpr KeyAction fromIndex(int index) { return KeyAction(index); }
    // The portal's shortcut ids: "pad-1" ... "pad-10", "stop-all".
    static std::optional<KeyAction> fromId(const QString& id);

    constexpr int index() const { return m_index; }
    constexpr std::optional<board::PadNumber> padNumber() const {
        return m_index < board::kPadCount ? std::optional(board::PadNumber::fromIndex(m_index))
                                          : std::nullopt;
    }
    QString id() const;
    // Its key in the settings file: "Pad1" ... "Pad10", "StopAll".
    QString settingName() const;
    // What the user reads beside its key: "Pad 3", "Stop all pads".
    QString title() const;

    friend constexpr bool operator==(KeyAction, KeyAction) = default;

private:
    constexpr explicit KeyAction(int index) : m_index(index) {}
    int m_index = 0;
};

// Every action, pads first, for range-for loops.
std::array<KeyAction, KeyAction::kCount> allKeyActions();

// How keys reach the program from other programs on this desktop.
enum class KeysWay {
    Grabs,           // X11: the program grabs them on the root window
    Portal,          // the desktop portal's global shortcuts, bound by the desktop
    DesktopSettings, // neither: the user binds "tobermix --press N" in the desktop's settings
};

// The keys that fire the pads from other programs: which key each action has, which of them
// are the defaults, which another program holds, and what the desktop portal made of them. The
// keys window shows it and the grabs and the portal read it.
//
// A default key is the number row's by position (Ctrl+Alt and the key that is 3 on a US layout
// fires pad 3 on every layout), as the main window's digits are; a chosen key is a key
// combination by its symbol (QKeySequence), looked up in the keyboard's layout when grabbed.
//
// Threading: GUI thread only (a plain value).
class KeyBindings {
public:
    // The key the action has, as the user reads it: "Ctrl+Alt+3", "Ctrl+Alt+-" for the
    // defaults.
    QKeySequence key(KeyAction action) const;
    QString keyText(KeyAction action) const;
    bool isDefault(KeyAction action) const { return !m_chosen[action.index()].has_value(); }
    // The combination chosen instead of the default; nothing for the default.
    std::optional<QKeySequence> chosen(KeyAction action) const { return m_chosen[action.index()]; }

    // Gives the action another key. Refused, and nothing changes, when the key is not one the
    // program can take from other programs, or when another action has it already.
    enum class Refusal { None, Unusable, Taken };
    struct Outcome {
        Refusal refusal = Refusal::None;
        std::optional<KeyAction> owner; // for Taken: the action that has the key
    };
    Outcome setKey(KeyAction action, const QKeySequence& key);
    void resetKey(KeyAction action);
    // A key can be taken from other programs: a key the layout names (letters, digits,
    // punctuation, function, arrow and editing keys) with Ctrl, Alt or Meta, or a function key
    // alone. Plain typing keys would be lost to every other program; Ctrl+Alt+F1 ... F12 switch
    // the console.
    static bool usable(const QKeySequence& key);

    // The portal's way of writing a key: "CTRL+ALT+3", "CTRL+ALT+minus".
    QString preferredTrigger(KeyAction action) const;
    // The X keysym of a key (its symbol, lower case for letters), or nothing for a key this
    // program does not know.
    static std::optional<quint32> keysym(Qt::Key key);

    // Another program holds the action's key, so it fires nothing.
    bool heldElsewhere(KeyAction action) const { return m_heldElsewhere[action.index()]; }
    void setHeldElsewhere(KeyAction action, bool held) { m_heldElsewhere[action.index()] = held; }
    // The keyboard's layout has no key for the action's chosen key, so it fires nothing.
    bool notInLayout(KeyAction action) const { return m_notInLayout[action.index()]; }
    void setNotInLayout(KeyAction action, bool missing) { m_notInLayout[action.index()] = missing; }
    // What the desktop bound through the portal ("Ctrl+Alt+3", or its own words); empty before
    // it answers.
    QString portalTrigger(KeyAction action) const { return m_portalTrigger[action.index()]; }
    void setPortalTrigger(KeyAction action, const QString& text) {
        m_portalTrigger[action.index()] = text;
    }
    void clearDesktopState();

    KeysWay way() const { return m_way; }
    void setWay(KeysWay way) { m_way = way; }
    // "Fire the pads from other programs" is on.
    bool on() const { return m_on; }
    void setOn(bool on) { m_on = on; }

    // The keys in the settings file beside "FireFromOtherPrograms": [Keys] Pad1 ... Pad10 and
    // StopAll, each a combination such as "Ctrl+Alt+F3"; a missing one is the default. A key
    // the program cannot use is read as the default.
    static KeyBindings load();
    // False when the file cannot be written.
    bool save() const;

private:
    std::array<std::optional<QKeySequence>, KeyAction::kCount> m_chosen;
    std::array<bool, KeyAction::kCount> m_heldElsewhere{};
    std::array<bool, KeyAction::kCount> m_notInLayout{};
    std::array<QString, KeyAction::kCount> m_portalTrigger;
    KeysWay m_way = KeysWay::Grabs;
    bool m_on = false;
};

} // namespace shell
