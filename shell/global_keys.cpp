// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/global_keys.h"

#include "shell/keys_log.h"
#include "shell/settings_file.h"

#include <QGuiApplication>
#include <QSettings>
#include <QTimer>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace shell {

namespace {

// X key codes of the number row (XKB's <AE01> .. <AE10>, then <AE11>) under the evdev key
// codes that every X server of today uses, Xwayland and Xvfb included.
constexpr int kNumberRowOne = 10;
constexpr int kStopAllKey = 20;
// NumLock (Mod2 on every common layout) and CapsLock must not stop the keys from working.
constexpr std::array<std::uint16_t, 4> kLockVariants{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                                     XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr std::uint16_t kIgnored = XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2;
const QString kSettingKey = QStringLiteral("Keys/FireFromOtherPrograms");
// The XKB events that say the keyboard's layout or mapping changed (XkbNewKeyboardNotify,
// XkbMapNotify); the second byte of an XKB event names its kind.
constexpr std::uint8_t kXkbNewKeyboardNotify = 0;
constexpr std::uint8_t kXkbMapNotify = 1;

xcb_connection_t* connection() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

std::uint16_t modifierMask(Qt::KeyboardModifiers mods) {
    std::uint16_t mask = 0;
    if (mods & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    if (mods & Qt::AltModifier)
        mask |= XCB_MOD_MASK_1;
    if (mods & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (mods & Qt::MetaModifier)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

quint32 grabId(int code, std::uint16_t mask) {
    return quint32(code) << 16 | mask;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The keyboard's current mapping: key code -> keysyms, looked up for the chosen keys.
class KeyboardMapping {
public:
    explicit KeyboardMapping(xcb_connection_t* c) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        m_first = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        m_reply.reset(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, m_first, std::uint8_t(count)), nullptr));
    }
    // The key code that types the keysym and whether it needs Shift for it; the lowest code
    // when several do.
    std::optional<std::pair<int, bool>> find(quint32 keysym) const {
        if (!m_reply)
            return std::nullopt;
        const int perCode = m_reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(m_reply.get());
        const int total = xcb_get_keyboard_mapping_keysyms_length(m_reply.get());
        for (int column = 0; column < std::min(perCode, 2); ++column)
            for (int i = column; i < total; i += perCode)
                if (syms[i] == keysym)
                    return std::pair{m_first + i / perCode, column == 1};
        return std::nullopt;
    }

private:
    int m_first = 0;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeDeleter> m_reply;
};

int xkbEventCode(xcb_connection_t* c) {
    const char* name = "XKEYBOARD";
    std::unique_ptr<xcb_query_extension_reply_t, FreeDeleter> reply(xcb_query_extension_reply(
        c, xcb_query_extension(c, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply && reply->present ? reply->first_event : -1;
}

} // namespace

GlobalKeys::GlobalKeys() {
    if (available()) {
        m_xkbEvent = xkbEventCode(connection());
        qApp->installNativeEventFilter(this);
    }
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
    m_heldElsewhere.clear();
    m_notInLayout.clear();
    xcb_connection_t* c = connection();
    if (!enabled || !c)
        return {};
    const xcb_window_t root = rootWindow(c);
    const KeyboardMapping mapping(c);
    QStringList taken;
    for (KeyAction action : allKeyActions()) {
        const QKeyCombination combination = m_keys.key(action)[0];
        std::uint16_t mask = modifierMask(combination.keyboardModifiers());
        int code = 0;
        if (m_keys.isDefault(action)) {
            const auto pad = action.padNumber();
            code = pad ? kNumberRowOne + (pad->digit() + 9) % 10 : kStopAllKey;
        } else if (const auto sym = KeyBindings::keysym(combination.key())) {
            if (const auto found = mapping.find(*sym)) {
                code = found->first;
                if (found->second)
                    mask |= XCB_MOD_MASK_SHIFT;
            }
        }
        if (code == 0) {
            // The layout has no key for it: it fires nothing until a layout that has comes.
            m_notInLayout << action;
            continue;
        }
        bool held = false;
        for (std::uint16_t lock : kLockVariants) {
            xcb_generic_error_t* error = xcb_request_check(
                c, xcb_grab_key_checked(c, true, root, mask | lock, xcb_keycode_t(code),
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            if (error) {
                held = true;
                std::free(error);
            }
        }
        if (held) {
            // Another program holds the key (X says BadAccess): none of its variants is ours.
            for (std::uint16_t lock : kLockVariants)
                xcb_ungrab_key(c, xcb_keycode_t(code), root, mask | lock);
            taken << m_keys.keyText(action);
            m_heldElsewhere << action;
        } else {
            m_grabbed.insert(grabId(code, mask), action);
            m_codes.insert(code);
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
                xcb_ungrab_key(c, xcb_keycode_t(it.key() >> 16), root,
                               std::uint16_t(it.key() & 0xffff) | lock);
        xcb_flush(c);
    }
    m_grabbed.clear();
    m_codes.clear();
    m_held.clear();
    m_releasedAt.clear();
}

void GlobalKeys::regrabSoon() {
    // A layout change sends several events at once; the keys are grabbed again once, after
    // them all.
    if (m_regrabPending || !m_enabled)
        return;
    m_regrabPending = true;
    QTimer::singleShot(0, this, [this] {
        m_regrabPending = false;
        if (!m_enabled)
            return;
        const QStringList taken = setEnabled(true);
        qCInfo(lcKeys).noquote() << "keys grabbed again after a keyboard change;"
                                 << m_grabbed.size() << "of" << KeyAction::kCount << "taken";
        emit regrabbed(taken);
    });
}

bool GlobalKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & ~0x80;
    if (type == XCB_MAPPING_NOTIFY ||
        (m_xkbEvent >= 0 && type == m_xkbEvent &&
         (event->pad0 == kXkbNewKeyboardNotify || event->pad0 == kXkbMapNotify))) {
        regrabSoon();
        return false; // Qt follows the change too
    }
    if (m_grabbed.isEmpty() || (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE))
        return false;
    // Press and release events share one layout.
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (!m_codes.contains(key->detail) || key->event != rootWindow(connection()))
        return false;
    if (type == XCB_KEY_RELEASE) {
        m_held.remove(key->detail);
        m_releasedAt.insert(key->detail, key->time);
        return true;
    }
    const auto grabbed = m_grabbed.constFind(grabId(key->detail, key->state & ~kIgnored & 0xff));
    if (grabbed == m_grabbed.cend())
        return true;
    // A held key repeats: as presses only, or (without detectable auto-repeat) as a release
    // and a press with the same time stamp. Either way it fires once.
    const bool repeat =
        m_held.contains(key->detail) || m_releasedAt.value(key->detail, 0) == key->time;
    m_held.insert(key->detail);
    if (repeat)
        return true;
    if (const auto pad = grabbed.value().padNumber())
        emit padPressed(*pad);
    else
        emit stopAllPressed();
    return true;
}

bool GlobalKeys::loadEnabled() {
    return QSettings(SettingsFile::filePath(), QSettings::IniFormat)
        .value(kSettingKey, false)
        .toBool();
}

bool GlobalKeys::saveEnabled(bool enabled) {
    QSettings settings(SettingsFile::filePath(), QSettings::IniFormat);
    settings.setValue(kSettingKey, enabled);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace shell
