// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/key_bindings.h"

#include <QDialog>

#include <array>
#include <optional>

class QLabel;
class QPushButton;

namespace shell {

// The keys window, reached from Options: a row per pad and one for stopping all, each with its
// key, "Change" (the next key combination pressed becomes the key; Esc keeps the old one),
// "Default", and a note: another program holds the key, the key the desktop bound through its
// portal, or the command to bind in the desktop's own settings where no program may take keys.
// A view of KeyBindings: whoever owns it applies the choices and shows the model again.
//
// Threading: GUI thread only.
class KeysWindow : public QDialog {
    Q_OBJECT
public:
    explicit KeysWindow(QWidget* parent = nullptr);

    void showKeys(const KeyBindings& keys);
    // The action whose key is being pressed, if one is.
    std::optional<KeyAction> capturing() const { return m_capturing; }

    // The controls, named "KeyN" / "ChangeKeyN" / "DefaultKeyN" / "KeyNoteN" (N = 1..10, and
    // "StopAll" for stopping all), "KeysNote" and "KeysClose".
    QLabel* keyLabel(KeyAction action) const { return m_rows[action.index()].key; }
    QPushButton* changeButton(KeyAction action) const { return m_rows[action.index()].change; }
    QPushButton* defaultButton(KeyAction action) const { return m_rows[action.index()].reset; }
    QLabel* noteLabel(KeyAction action) const { return m_rows[action.index()].note; }
    QLabel* wayLabel() const { return m_wayLabel; }
    QPushButton* closeButton() const { return m_closeButton; }

    static QString wayText(const KeyBindings& keys);
    static QString noteText(const KeyBindings& keys, KeyAction action);

signals:
    // Pressing a key for an action begins: keys grabbed from other programs must let it reach
    // this window. It ends with keyChosen() or captureCancelled().
    void captureStarted();
    void keyChosen(KeyAction action, const QKeySequence& key);
    void captureCancelled();
    void keyReset(KeyAction action);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startCapture(KeyAction action);
    void endCapture();

    struct Row {
        QLabel* key = nullptr;
        QPushButton* change = nullptr;
        QPushButton* reset = nullptr;
        QLabel* note = nullptr;
    };
    std::array<Row, KeyAction::kCount> m_rows;
    QLabel* m_wayLabel = nullptr;
    QPushButton* m_closeButton = nullptr;
    std::optional<KeyAction> m_capturing;
    QString m_keyBeforeCapture;
};

} // namespace shell
