// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/window/pad_keys.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace board {

namespace {

// X keycodes of the number row "1" .. "0" (evdev codes + 8, as Wayland reports them too).
constexpr quint32 kNumberRowFirst = 10;
constexpr quint32 kNumberRowLast = 19;

bool scanCodesAreXkb() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

// What the keypad's digit keys send with NumLock off, in the order of the digits 0 .. 9 on them:
// a keypad used as a row of show buttons fires its pads whatever the NumLock light says.
constexpr Qt::Key kKeypadWithoutNumLock[] = {
    Qt::Key_Insert, Qt::Key_End,   Qt::Key_Down, Qt::Key_PageDown, Qt::Key_Left,
    Qt::Key_Clear,  Qt::Key_Right, Qt::Key_Home, Qt::Key_Up,       Qt::Key_PageUp};

std::optional<int> keypadDigitWithoutNumLock(int key) {
    for (int digit = 0; digit < 10; ++digit)
        if (kKeypadWithoutNumLock[digit] == key)
            return digit;
    return std::nullopt;
}

bool isChord(const QKeyEvent& event) {
    return event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
}

// The same physical key on press and release, whatever Shift did to its text meanwhile.
quint64 keyIdentity(const QKeyEvent& event) {
    if (event.nativeScanCode() != 0)
        return (quint64{1} << 32) | event.nativeScanCode();
    return quint64(quint32(event.key()));
}

} // namespace

std::optional<PadNumber> padForKey(const QKeyEvent& event) {
    if (isChord(event))
        return std::nullopt;
    const int key = event.key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return padForDigit(key - Qt::Key_0);
    if (event.modifiers() & Qt::KeypadModifier) {
        if (const std::optional<int> digit = keypadDigitWithoutNumLock(key))
            return padForDigit(*digit);
    }
    const quint32 code = event.nativeScanCode();
    if (code >= kNumberRowFirst && code <= kNumberRowLast && scanCodesAreXkb())
        return PadNumber(int(code - kNumberRowFirst) + 1);
    return std::nullopt;
}

bool clicksFocusedButton(const QKeyEvent& event) {
    const int key = event.key();
    return !isChord(event) &&
           (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space);
}

bool KeyPresses::press(const QKeyEvent& event) {
    const quint64 id = keyIdentity(event);
    const bool releasedThisMoment =
        event.timestamp() != 0 && m_releasedAt.value(id, 0) == event.timestamp();
    const bool repeat = event.isAutoRepeat() || m_held.contains(id) || releasedThisMoment;
    m_held.insert(id);
    return !repeat;
}

void KeyPresses::release(const QKeyEvent& event) {
    if (event.isAutoRepeat())
        return;
    const quint64 id = keyIdentity(event);
    m_held.remove(id);
    m_releasedAt.insert(id, event.timestamp());
}

void KeyPresses::forgetAll() {
    m_held.clear();
    m_releasedAt.clear();
}

} // namespace board
