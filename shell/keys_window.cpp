// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/keys_window.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {

namespace {

const QString kPressPrompt = QStringLiteral("Press the keys (Esc: keep the key)");

// The suffix the constructor puts on the object names of a row's widgets, as in
// "ChangeKeyStopAll". Code that finds widgets by object name depends on it.
QString rowName(KeyAction action) {
    const auto pad = action.padNumber();
    return pad ? pad->text() : QStringLiteral("StopAll");
}

// Keys that cannot complete a combination by themselves. keyPressEvent() swallows them and goes on
// waiting, so Ctrl, then Alt, then 3 ends the capture once, at the 3, with both modifiers set.
// Events without a known key (0 or Key_unknown) are passed over in the same way.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case 0:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

} // namespace

KeysWindow::KeysWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("KeysWindow");
    setWindowTitle(QStringLiteral("Keys from other programs - Tobermix"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    m_wayLabel = new QLabel(this);
    m_wayLabel->setObjectName("KeysNote");
    m_wayLabel->setWordWrap(true);
    m_wayLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_wayLabel);

    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    // The action's index is both its grid line and its place in m_rows, here as in showKeys() and
    // during a capture.
    for (KeyAction action : allKeyActions()) {
        const int line = action.index();
        Row& row = m_rows[std::size_t(line)];
        grid->addWidget(new QLabel(action.title(), this), line, 0);
        row.key = new QLabel(this);
        row.key->setObjectName("Key" + rowName(action));
        // Room for the prompt from the start, so the column need not widen when a capture puts it
        // in place of the key.
        row.key->setMinimumWidth(row.key->fontMetrics().horizontalAdvance(kPressPrompt));
        grid->addWidget(row.key, line, 1);
        row.change = new QPushButton(QStringLiteral("Change"), this);
        row.change->setObjectName("ChangeKey" + rowName(action));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // click one of them.
        row.change->setAutoDefault(false);
        grid->addWidget(row.change, line, 2);
        row.reset = new QPushButton(QStringLiteral("Default"), this);
        row.reset->setObjectName("DefaultKey" + rowName(action));
        row.reset->setAutoDefault(false);
        grid->addWidget(row.reset, line, 3);
        row.note = new QLabel(this);
        row.note->setObjectName("KeyNote" + rowName(action));
        row.note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(row.note, line, 4);
        connect(row.change, &QPushButton::clicked, this, [this, action] { startCapture(action); });
        connect(row.reset, &QPushButton::clicked, this, [this, action] {
            // Ignored during a capture: showKeys() leaves the capturing row's label alone, so
            // endCapture() would put back the text from before the reset.
            if (m_capturing)
                return;
            emit keyReset(action);
        });
    }

    m_closeButton = new QPushButton(QStringLiteral("Close"), this);
    m_closeButton->setObjectName("KeysClose");
    m_closeButton->setAutoDefault(false);
    layout->addWidget(m_closeButton, 0, Qt::AlignRight);
    // accept() hides the dialog, so a capture still open is ended by hideEvent().
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

QString KeysWindow::wayText(const KeyBindings& keys) {
    switch (keys.way()) {
    case KeysWay::Grabs:
        return keys.on() ? QStringLiteral("These keys fire the pads while another program has "
                                          "the keyboard.")
                         : QStringLiteral("These keys fire the pads while another program has "
                                          "the keyboard, once \"Fire the pads from other "
                                          "programs\" is on in Options.");
    case KeysWay::Portal:
        return keys.on() ? QStringLiteral("The desktop binds these keys through its portal and "
                                          "may choose others: the keys it bound are on the "
                                          "right, and its own settings can change them.")
                         : QStringLiteral("The desktop binds these keys through its portal once "
                                          "\"Fire the pads from other programs\" is on in "
                                          "Options.");
    case KeysWay::DesktopSettings:
        return QStringLiteral("This desktop lets no program take keys: bind \"tobermix --press "
                              "3\" (pads 1 to 10) in its own keyboard shortcut settings.");
    }
    // Reached only by a value outside the enumeration. With no default label above, a compiler can
    // warn when a new KeysWay is not handled.
    return QString();
}

// The way decides which state counts. With grabs, a key that is both held elsewhere and missing
// from the layout shows only the first note. With the portal, nothing is said while the keys are
// off; once on, a trigger "Ctrl+Alt+3" reads "Bound: Ctrl+Alt+3" and an empty one reads as not
// bound.
QString KeysWindow::noteText(const KeyBindings& keys, KeyAction action) {
    switch (keys.way()) {
    case KeysWay::Grabs:
        if (keys.heldElsewhere(action))
            return QStringLiteral("Held by another program: it fires nothing");
        if (keys.notInLayout(action))
            return QStringLiteral("Not on this keyboard layout: it fires nothing");
        return QString();
    case KeysWay::Portal: {
        if (!keys.on())
            return QString();
        const QString trigger = keys.portalTrigger(action);
        return trigger.isEmpty() ? QStringLiteral("Not bound by the desktop")
                                 : QStringLiteral("Bound: %1").arg(trigger);
    }
    case KeysWay::DesktopSettings: {
        const auto pad = action.padNumber();
        return pad ? QStringLiteral("tobermix --press %1").arg(pad->number())
                   : QStringLiteral("tobermix --stop-all");
    }
    }
    return QString();
}

// Copies the model into the widgets and keeps no reference to it, so it has to be called again
// after each change to the bindings.
void KeysWindow::showKeys(const KeyBindings& keys) {
    m_wayLabel->setText(wayText(keys));
    const bool changeable = keys.way() != KeysWay::DesktopSettings;
    for (KeyAction action : allKeyActions()) {
        const Row& row = m_rows[std::size_t(action.index())];
        // The capturing row keeps its prompt. With no capture running the optional is empty and
        // differs from every action, so all rows are written.
        if (m_capturing != action)
            row.key->setText(keys.keyText(action));
        row.change->setEnabled(changeable);
        row.reset->setEnabled(changeable && !keys.isDefault(action));
        row.note->setText(noteText(keys, action));
    }
}

// A click on "Change" in another row during a capture restarts it there. The first capture then
// ends without captureCancelled(), so a listener can get captureStarted() twice before one closing
// signal.
void KeysWindow::startCapture(KeyAction action) {
    if (m_capturing)
        endCapture();
    m_capturing = action;
    QLabel* key = m_rows[std::size_t(action.index())].key;
    m_keyBeforeCapture = key->text();
    key->setText(kPressPrompt);
    // Sent before the keyboard is grabbed, so a directly connected listener has had its turn to
    // let go of its own grabs by then.
    emit captureStarted();
    grabKeyboard();
}

// Undoes startCapture() but emits nothing; the caller sends the closing signal. The old text comes
// back even when a key was chosen: the new one appears with the next showKeys(), and a refused key
// leaves the label right.
void KeysWindow::endCapture() {
    releaseKeyboard();
    if (m_capturing)
        m_rows[std::size_t(m_capturing->index())].key->setText(m_keyBeforeCapture);
    m_capturing.reset();
}

bool KeysWindow::event(QEvent* event) {
    // While a key is pressed for an action, no shortcut of the program's may take it.
    if (m_capturing && event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the combination as an ordinary key press, which
        // then reaches keyPressEvent().
        event->accept();
        return true;
    }
    return QDialog::event(event);
}

void KeysWindow::keyPressEvent(QKeyEvent* event) {
    if (!m_capturing) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Accepted before anything else, so that no key of a capture gets to QDialog, where Esc would
    // close the window.
    event->accept();
    if (isModifierKey(event->key()))
        return;
    // Copied first because endCapture() empties m_capturing. The capture is over before either
    // signal goes out, so a listener may call showKeys() at once and have this row's label written
    // too.
    const KeyAction action = *m_capturing;
    endCapture();
    // Only a bare Esc cancels; Ctrl+Esc goes on as a chosen combination.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit captureCancelled();
        return;
    }
    // Drops the keypad and group-switch flags, so Ctrl+3 typed on the keypad gives the same
    // sequence as Ctrl+3 on the number row.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier |
                                                             Qt::ShiftModifier | Qt::MetaModifier);
    // Not checked here for being usable or free: KeyBindings::setKey() is what refuses a key.
    emit keyChosen(action, QKeySequence(QKeyCombination(mods, Qt::Key(event->key()))));
}

// Hiding the window in mid-capture must release the keyboard and still send a closing signal to
// whoever acted on captureStarted().
void KeysWindow::hideEvent(QHideEvent* event) {
    if (m_capturing) {
        endCapture();
        emit captureCancelled();
    }
    QDialog::hideEvent(event);
}

} // namespace shell
