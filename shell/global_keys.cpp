// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/global_keys.h"

#include "shell/virtual_mic_settings.h"

#include <QGuiApplication>
#include <QSettings>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace shell {

namespace {

// X key codes of the number row (XKB's <AE01> .. <AE10>, then <AE11>) under the evdev key
// codes that every X server of today uses, Xwayland and Xvfb included.
constexpr int kNumberRowOne = 10;
constexpr int kStopAllKey = 20;
constexpr std::uint16_t kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1; // Ctrl+Alt
// NumLock (Mod2 on every common layout) and CapsLock must not stop the keys from working.
constexpr std::array<std::uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t kIgnored = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
const QString kSettingKey = QStringLiteral("Keys/FireFromOtherPrograms");

xcb_connection_t* connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

QString keyName(const std::optional<board::PadNumber>& pad) {
    return QStringLiteral("Ctrl+Alt+") +
           (pad ? QString::number(pad->digit()) : QStringLiteral("-"));
}

} // namespace

GlobalKeys::GlobalKeys() {
    if (available())
        qApp->installNativeEventFilter(this);
}

GlobalKeys::~GlobalKeys() {
    release();
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

bool GlobalKeys::available() {
    return connection() != nullptr;
}

QStringList GlobalKeys::setEnabled(bool enabled) {
    release();
    m_enabled = enabled;
    xcb_connection_t* c = connection();
    if (!enabled || !c)
        return {};
    const xcb_window_t root = rootWindow(c);
    QStringList taken;
    std::array<std::pair<int, std::optional<board::PadNumber>>, board::kPadCount + 1> keys;
    for (board::PadNumber pad : board::allPads())
        keys[std::size_t(pad.index())] = {kNumberRowOne + (pad.digit() + 9) % 10, pad};
    keys.back() = {kStopAllKey, std::nullopt};
    for (const auto& [code, pad] : keys) {
        bool held = false;
        for (std::uint16_t lock : kLockVariants) {
            xcb_generic_error_t* error = xcb_request_check(
                c, xcb_grab_key_checked(c, true, root, kModifiers | lock, xcb_keycode_t(code),
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            if (error) {
                held = true;
                std::free(error);
            }
        }
        if (held) {
            // Another program holds the key (X says BadAccess): none of its variants is ours.
            for (std::uint16_t lock : kLockVariants)
                xcb_ungrab_key(c, xcb_keycode_t(code), root, kModifiers | lock);
            taken << keyName(pad);
        } else {
            m_grabbed.insert(code, pad);
        }
    }
    xcb_flush(c);
    return taken;
}

void GlobalKeys::release() {
    xcb_connection_t* c = connection();
    if (c && !m_grabbed.isEmpty()) {
        const xcb_window_t root = rootWindow(c);
        for (auto it = m_grabbed.cbegin(); it != m_grabbed.cend(); ++it)
            for (std::uint16_t lock : kLockVariants)
                xcb_ungrab_key(c, xcb_keycode_t(it.key()), root, kModifiers | lock);
        xcb_flush(c);
    }
    m_grabbed.clear();
    m_held.clear();
    m_releasedAt.clear();
}

bool GlobalKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (m_grabbed.isEmpty() || eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout.
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    const auto grabbed = m_grabbed.constFind(key->detail);
    if (grabbed == m_grabbed.cend() || key->event != rootWindow(connection()))
        return false;
    if (type == XCB_KEY_RELEASE) {
        m_held.remove(key->detail);
        m_releasedAt.insert(key->detail, key->time);
        return true;
    }
    if ((key->state & ~kIgnored & 0xff) != kModifiers)
        return true;
    // A held key repeats: as presses only, or (without detectable auto-repeat) as a release
    // and a press with the same time stamp. Either way it fires once.
    const bool repeat =
        m_held.contains(key->detail) || m_releasedAt.value(key->detail, 0) == key->time;
    m_held.insert(key->detail);
    if (repeat)
        return true;
    if (grabbed.value())
        emit padPressed(*grabbed.value());
    else
        emit stopAllPressed();
    return true;
}

bool GlobalKeys::loadEnabled() {
    return QSettings(VirtualMicSettings::filePath(), QSettings::IniFormat)
        .value(kSettingKey, false)
        .toBool();
}

bool GlobalKeys::saveEnabled(bool enabled) {
    QSettings settings(VirtualMicSettings::filePath(), QSettings::IniFormat);
    settings.setValue(kSettingKey, enabled);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace shell
