// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/key_bindings.h"

#include "shell/settings_file.h"

#include <QSettings>

namespace shell {

namespace {

// Settles which key combination belongs to each action and translates it for X11 and the portal.
// key() is the base of the rest: an entry in m_chosen wins, otherwise the default is worked out
// from the pad's digit. setKey() checks a new entry before storing it, and load() passes saved
// text through it, so stored keys meet the same rules as newly picked ones.
const QString kGroup = QStringLiteral("Keys");
constexpr Qt::KeyboardModifiers kDefaultModifiers = Qt::ControlModifier | Qt::AltModifier;

// Keys outside Latin-1 that the program can take: their X keysyms and the names the portal's
// triggers use for them.
struct NamedKey {
    Qt::Key key;
    quint32 keysym;
    const char* name;
};
// Searched before the Latin-1 fallbacks in keysym() and keyName(): punctuation needs its word
// name, and space lies just below the range keysym() accepts.
constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Space, 0x20, "space"},
    {Qt::Key_Minus, 0x2d, "minus"},
    {Qt::Key_Equal, 0x3d, "equal"},
    {Qt::Key_Comma, 0x2c, "comma"},
    {Qt::Key_Period, 0x2e, "period"},
    {Qt::Key_Slash, 0x2f, "slash"},
    {Qt::Key_Semicolon, 0x3b, "semicolon"},
    {Qt::Key_Apostrophe, 0x27, "apostrophe"},
    {Qt::Key_BracketLeft, 0x5b, "bracketleft"},
    {Qt::Key_BracketRight, 0x5d, "bracketright"},
    {Qt::Key_Backslash, 0x5c, "backslash"},
    {Qt::Key_QuoteLeft, 0x60, "grave"},
    {Qt::Key_Plus, 0x2b, "plus"},
    {Qt::Key_Asterisk, 0x2a, "asterisk"},
    {Qt::Key_Home, 0xff50, "Home"},
    {Qt::Key_Left, 0xff51, "Left"},
    {Qt::Key_Up, 0xff52, "Up"},
    {Qt::Key_Right, 0xff53, "Right"},
    {Qt::Key_Down, 0xff54, "Down"},
    {Qt::Key_PageUp, 0xff55, "Prior"},
    {Qt::Key_PageDown, 0xff56, "Next"},
    {Qt::Key_End, 0xff57, "End"},
    {Qt::Key_Insert, 0xff63, "Insert"},
    {Qt::Key_Delete, 0xffff, "Delete"},
    {Qt::Key_Pause, 0xff13, "Pause"},
    {Qt::Key_Print, 0xff61, "Print"},
    {Qt::Key_ScrollLock, 0xff14, "Scroll_Lock"},
    {Qt::Key_Tab, 0xff09, "Tab"},
    {Qt::Key_Backspace, 0xff08, "BackSpace"},
    {Qt::Key_Return, 0xff0d, "Return"},
};

bool isFunctionKey(Qt::Key key) {
    return key >= Qt::Key_F1 && key <= Qt::Key_F35;
}

QString keyName(Qt::Key key) {
    if (isFunctionKey(key))
        return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    for (const NamedKey& named : kNamedKeys)
        if (named.key == key)
            return QString::fromLatin1(named.name);
    // Qt's value for such a key is its character code: Key_A, 0x41, ends up as "a".
    return QString(QChar(key)).toLower();
}

} // namespace

std::optional<KeyAction> KeyAction::fromId(const QString& id) {
    for (KeyAction action : allKeyActions())
        if (action.id() == id)
            return action;
    return std::nullopt;
}

QString KeyAction::id() const {
    const auto pad = padNumber();
    return pad ? QStringLiteral("pad-%1").arg(pad->number()) : QStringLiteral("stop-all");
}

// Names the entry in the settings file, Keys/Pad3 for pad 3; with another spelling, keys already
// saved would no longer be found.
QString KeyAction::settingName() const {
    const auto pad = padNumber();
    return pad ? QStringLiteral("Pad%1").arg(pad->number()) : QStringLiteral("StopAll");
}

QString KeyAction::title() const {
    const auto pad = padNumber();
    return pad ? QStringLiteral("Pad %1").arg(pad->number()) : QStringLiteral("Stop all pads");
}

std::array<KeyAction, KeyAction::kCount> allKeyActions() {
    // Stop-all is only a filler here: each pad then overwrites the slot of its own index, and the
    // slot no pad claims keeps it.
    std::array<KeyAction, KeyAction::kCount> actions{
        KeyAction::stopAll(), KeyAction::stopAll(), KeyAction::stopAll(), KeyAction::stopAll(),
        KeyAction::stopAll(), KeyAction::stopAll(), KeyAction::stopAll(), KeyAction::stopAll(),
        KeyAction::stopAll(), KeyAction::stopAll(), KeyAction::stopAll()};
    for (board::PadNumber pad : board::allPads())
        actions[std::size_t(pad.index())] = KeyAction::pad(pad);
    return actions;
}

QKeySequence KeyBindings::key(KeyAction action) const {
    if (const auto& chosen = m_chosen[action.index()])
        return *chosen;
    const auto pad = action.padNumber();
    // Qt numbers the digit keys in a row, so digit 3 gives Ctrl+Alt+3.
    const int key = pad ? Qt::Key_0 + pad->digit() : Qt::Key_Minus;
    return QKeySequence(QKeyCombination(kDefaultModifiers, Qt::Key(key)));
}

QString KeyBindings::keyText(KeyAction action) const {
    return key(action).toString(QKeySequence::PortableText);
}

bool KeyBindings::usable(const QKeySequence& key) {
    // An empty sequence counts 0 and "Ctrl+K, Ctrl+C" counts 2; preferredTrigger() reads element 0
    // alone.
    if (key.count() != 1)
        return false;
    const QKeyCombination combination = key[0];
    if (!keysym(combination.key()))
        return false;
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    // Ctrl+Alt+F1 ... F12 switch the Linux console: X acts on them before any program sees them.
    const Qt::KeyboardModifiers consoleSwitch = Qt::ControlModifier | Qt::AltModifier;
    // Both modifiers must be present: Ctrl+F5 and Ctrl+Alt+F13 pass, Ctrl+Alt+F5 does not.
    if ((mods & consoleSwitch) == consoleSwitch && combination.key() >= Qt::Key_F1 &&
        combination.key() <= Qt::Key_F12)
        return false;
    // Shift alone is not enough for other keys: a grab on Shift+A would swallow capitals typed in
    // another program.
    return isFunctionKey(combination.key()) ||
           (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

KeyBindings::Outcome KeyBindings::setKey(KeyAction action, const QKeySequence& key) {
    if (!usable(key))
        return {Refusal::Unusable, std::nullopt};
    // Compares the keys in force, defaults included: Ctrl+Alt+3 is refused for pad 5 while pad 3
    // still has its default, and the outcome names pad 3.
    for (KeyAction other : allKeyActions())
        if (other != action && this->key(other) == key)
            return {Refusal::Taken, other};
    // Picking the default is stored as no choice at all, so save() removes the entry instead of
    // writing it.
    KeyBindings defaults;
    if (defaults.key(action) == key)
        m_chosen[action.index()].reset();
    else
        m_chosen[action.index()] = key;
    return {};
}

void KeyBindings::resetKey(KeyAction action) {
    m_chosen[action.index()].reset();
}

// The default stop-all key, for example, becomes "CTRL+ALT+minus".
QString KeyBindings::preferredTrigger(KeyAction action) const {
    const QKeyCombination combination = key(action)[0];
    const Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    QString trigger;
    if (mods & Qt::ControlModifier)
        trigger += QStringLiteral("CTRL+");
    if (mods & Qt::AltModifier)
        trigger += QStringLiteral("ALT+");
    if (mods & Qt::ShiftModifier)
        trigger += QStringLiteral("SHIFT+");
    if (mods & Qt::MetaModifier)
        trigger += QStringLiteral("LOGO+");
    return trigger + keyName(combination.key());
}

std::optional<quint32> KeyBindings::keysym(Qt::Key key) {
    if (isFunctionKey(key))
        return 0xffbe + quint32(key - Qt::Key_F1); // XK_F1 onwards
    for (const NamedKey& named : kNamedKeys)
        if (named.key == key)
            return named.keysym;
    // Latin-1 keys have their code as keysym; Qt names letters by their capitals, X by the
    // letter the key types without Shift.
    if (key > 0x20 && key < 0x7f)
        return key >= Qt::Key_A && key <= Qt::Key_Z ? quint32(key) + 0x20 : quint32(key);
    // Other keys, accented letters among them, have no keysym here, which makes usable() refuse
    // them.
    return std::nullopt;
}

void KeyBindings::clearDesktopState() {
    m_heldElsewhere.fill(false);
    m_notInLayout.fill(false);
    m_portalTrigger.fill(QString());
}

KeyBindings KeyBindings::load() {
    QSettings settings(SettingsFile::filePath(), QSettings::IniFormat);
    settings.beginGroup(kGroup);
    KeyBindings keys;
    for (KeyAction action : allKeyActions()) {
        // A missing entry reads as empty text and leaves the default; so does an entry that
        // setKey() refuses, as its outcome is not looked at.
        const QString text = settings.value(action.settingName()).toString();
        if (!text.isEmpty())
            keys.setKey(action, QKeySequence(text, QKeySequence::PortableText));
    }
    return keys;
}

bool KeyBindings::save() const {
    QSettings settings(SettingsFile::filePath(), QSettings::IniFormat);
    settings.beginGroup(kGroup);
    // Entries go one by one because the group also holds FireFromOtherPrograms, which clearing the
    // whole group would lose.
    for (KeyAction action : allKeyActions()) {
        if (const auto& chosen = m_chosen[action.index()])
            settings.setValue(action.settingName(), chosen->toString(QKeySequence::PortableText));
        else
            settings.remove(action.settingName());
    }
    settings.endGroup();
    // Writes the file now, so that status() can report a failed write to the caller.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace shell
